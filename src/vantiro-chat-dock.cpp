// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-chat-dock.hpp"
#include "vantiro-chat-list.hpp"
#include "vantiro-text.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <cmath>

using namespace vantiro;

namespace {

QString textOf(const QJsonObject &object, const char *key)
{
	return object.value(QLatin1String(key)).toString();
}

QString wholeNumberText(const QJsonValue &value)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
	// Integers the JSON reader kept exactly must not lose digits through a double.
	const qint64 whole = value.toInteger(0);
	// toInteger returns its argument when the value is no exact 64-bit integer, so two different
	// defaults tell the cases apart: 5 gives 5 and 5, while 2.5 gives 0 and 1 and falls through to
	// the truncation below.
	if (whole == value.toInteger(1))
		return QString::number(whole);
#endif
	const double truncated = std::trunc(value.toDouble());
	// Casting a double outside the 64-bit range is undefined, so from 2^63 up the digits are
	// printed from the double itself, without an exponent.
	if (std::fabs(truncated) < 9223372036854775808.0)
		return QString::number(static_cast<qint64>(truncated));
	return QString::number(truncated, 'f', 0);
}

// The id may arrive as a string or a number; both become text, and a missing id or one of another
// type becomes an empty string.
QString channelIdOf(const QJsonObject &adapter)
{
	const QJsonValue id = adapter.value(QStringLiteral("channelId"));
	if (id.isString())
		return id.toString().trimmed();
	if (id.isDouble())
		return wholeNumberText(id);
	return QString();
}

bool isConnected(const QJsonObject &adapter)
{
	return adapter.value(QStringLiteral("connected")).toBool(false);
}

int connectedAdapters(const QJsonArray &adapters)
{
	int connected = 0;
	for (const QJsonValue &value : adapters)
		if (isConnected(value.toObject()))
			++connected;
	return connected;
}

// Why each chat that is not connected is not, a line each.
QString adapterStatusLines(const QJsonArray &adapters)
{
	QStringList lines;
	const QString line = vantiro::text("Chat.ChannelNotConnected");
	for (const QJsonValue &value : adapters) {
		const QJsonObject adapter = value.toObject();
		if (!isConnected(adapter))
			lines.append(
				line.arg(shownText(textOf(adapter, "channel")), shownText(textOf(adapter, "detail"))));
	}
	return cutText(lines.join(QLatin1Char('\n')), TextRoom::Paragraph);
}

// Refills the combo as everything, then one entry per platform, then the single channels.
// Connected adapters twitch A, youtube B, twitch C give: all, all TWITCH, all YOUTUBE, A, B, C.
// The data strings set here are what send() takes apart.
void rebuildTargets(QComboBox *combo, const QJsonArray &adapters)
{
	// Read before clear(), which drops the current entry and its data.
	const QString remembered = combo->currentData().toString();
	combo->setUpdatesEnabled(false);
	combo->clear();
	combo->addItem(vantiro::text("Chat.AllConnectedChannels"), QStringLiteral("all"));

	QStringList providers;
	for (const QJsonValue &value : adapters) {
		const QJsonObject adapter = value.toObject();
		if (!isConnected(adapter))
			continue;
		// Lower case makes "Twitch" and "twitch" share one platform entry.
		const QString provider = textOf(adapter, "provider").toLower();
		if (!providers.contains(provider))
			providers.append(provider);
		combo->addItem(QStringLiteral("%1 \u2022 %2")
				       .arg(shownText(provider.toUpper()), shownText(textOf(adapter, "channel"))),
			       QStringLiteral("channel:%1").arg(channelIdOf(adapter)));
	}
	// Index 0 holds the entry for all, so platforms go in from 1 and push the channels down.
	int position = 1;
	const QString allOfPlatform = vantiro::text("Chat.AllPlatformChannels");
	for (const QString &provider : providers)
		combo->insertItem(position++, allOfPlatform.arg(shownText(provider.toUpper())),
				  QStringLiteral("provider:%1").arg(provider));

	// findData gives -1 when the remembered target is no longer connected; the choice then falls
	// back to the entry for all.
	const int kept = combo->findData(remembered, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
	combo->setCurrentIndex(kept >= 0 ? kept : 0);
	combo->setUpdatesEnabled(true);
}

} // namespace

VantiroChatDock::VantiroChatDock() : VantiroDock("vantiro.chat", "Chat.Title", 10, 8) {}

void VantiroChatDock::build(QWidget *content, QVBoxLayout *box)
{
	list = new VantiroChatList(content);
	box->addWidget(list, 1);

	// The target over the input, each as wide as the dock: side by side, a dock as wide as a chat
	// line would cut both.
	targetCombo = new QComboBox(content);
	box->addWidget(targetCombo, 0);
	auto *row = new QHBoxLayout;
	input = new QLineEdit(content);
	input->setPlaceholderText(vantiro::text("Chat.InputPlaceholder"));
	input->setAccessibleName(vantiro::text("Chat.InputName"));
	row->addWidget(input, 1);
	sendButton = new QPushButton(vantiro::text("Chat.SendButton"), content);
	row->addWidget(sendButton, 0);
	box->addLayout(row, 0);
	statusLabel = statusLine(content);
	box->addWidget(statusLabel);

	connect(sendButton, &QPushButton::clicked, this, &VantiroChatDock::send);
	// click() does nothing while the button is disabled, so Return cannot send then either.
	connect(input, &QLineEdit::returnPressed, sendButton, &QPushButton::click);
}

// Brings freshly built widgets up to what showChat, setStatusLine and setSignedIn stored while
// there were none.
void VantiroChatDock::showKeptState()
{
	vantiro::setStatusLine(statusLabel, keptStatus);
	if (chatKept)
		renderChat();
	else
		showEmptyChat();
}

// As built, and after a sign-out: no rows, no targets, nothing to send.
void VantiroChatDock::showEmptyChat()
{
	list->showNotice(signedIn ? vantiro::text("Chat.Loading") : vantiro::text("Chat.SignInToSee"));
	targetCombo->clear();
	targetCombo->addItem(vantiro::text("Chat.AllChannels"));
	// With the old adaptersKey kept, the same adapters coming back would skip rebuildTargets and
	// leave only the placeholder entry.
	adaptersKey = ListKey();
	emptyMessagesKey = ListKey();
	input->setEnabled(false);
	sendButton->setEnabled(false);
}

void VantiroChatDock::setSignedIn(bool now)
{
	// A repeated report of the same state must not throw away the chat on screen.
	if (now == signedIn)
		return;
	signedIn = now;
	// The chats of a session never show in the next.
	keptMessages = QJsonArray();
	keptAdapters = QJsonArray();
	chatKept = false;
	if (contentBuilt())
		showEmptyChat();
}

void VantiroChatDock::send()
{
	// The input is not emptied here: the text stays until messageSent().
	const QString text = input->text().trimmed();
	if (text.isEmpty())
		return;
	// "channel:42" gives channel id "42" and "provider:twitch" gives provider "twitch"; 8 and 9
	// are the prefix lengths. Other data, such as "all", leaves both empty.
	const QString target = targetCombo->currentData().toString();
	if (target.startsWith(QLatin1String("channel:")))
		emit sendRequested(text, target.mid(8), QString());
	else if (target.startsWith(QLatin1String("provider:")))
		emit sendRequested(text, QString(), target.mid(9));
	else
		emit sendRequested(text, QString(), QString());
}

void VantiroChatDock::showChat(const QJsonArray &messages, const QJsonArray &adapters)
{
	keptMessages = messages;
	keptAdapters = adapters;
	// Set even for empty arrays: it separates a reply without messages from no reply yet, which
	// shows the loading notice.
	chatKept = true;
	if (contentBuilt())
		renderChat();
}

void VantiroChatDock::renderChat()
{
	// Replies repeat every few seconds; the list changes only where they do. An empty list after an
	// empty one keeps its notice.
	const ListKey messagesKey(keptMessages);
	const bool sameEmpty = keptMessages.isEmpty() && messagesKey == emptyMessagesKey;
	const bool rendered = !sameEmpty && list->showMessages(keptMessages);
	// A list with messages resets the key, so the next empty reply puts up a notice again.
	emptyMessagesKey = keptMessages.isEmpty() ? messagesKey : ListKey();

	const int connectedCount = connectedAdapters(keptAdapters);
	const ListKey key(keptAdapters);
	if (key != adaptersKey) {
		rebuildTargets(targetCombo, keptAdapters);
		adaptersKey = key;
	}

	// Must follow showMessages, which has just emptied the list; the notice then fills it.
	if (rendered && keptMessages.isEmpty())
		list->showNotice(connectedCount > 0 ? vantiro::text("Chat.WaitingForMessages")
						    : adapterStatusLines(keptAdapters));

	const bool canSend = connectedCount > 0;
	input->setEnabled(canSend);
	sendButton->setEnabled(canSend);
}

void VantiroChatDock::messageSent()
{
	if (contentBuilt())
		input->clear();
}

void VantiroChatDock::setStatusLine(const QString &text)
{
	keptStatus = text;
	// Inside the class the bare name would find this method, hence the namespace.
	if (contentBuilt())
		vantiro::setStatusLine(statusLabel, text);
}
