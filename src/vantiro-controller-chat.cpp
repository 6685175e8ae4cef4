// The chat dock: the merged message list, send targets and sending.

#include "vantiro-chat-list.hpp"
#include "vantiro-controller.hpp"
#include "vantiro-ui.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <cmath>

using namespace vantiro;

namespace {

// Turns each chat reply into list rows, send targets and an enabled or disabled input, and sends
// what the user types. handleChatLoaded compares a reply with the keys kept from the last one, so
// a repeated reply rebuilds neither the notice nor the target list. The target chosen in the combo
// box travels as a prefixed string in the item's data: rebuildTargets writes it and sendChat takes
// it apart, so the two must agree on the prefixes. A sent message stays in the input until
// handleChatMessageSent clears it.
QString textOf(const QJsonObject &object, const char *key)
{
	return object.value(QLatin1String(key)).toString();
}

QString wholeNumberText(const QJsonValue &value)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
	// Integers the JSON reader kept exactly must not lose digits through a double.
	const qint64 whole = value.toInteger(0);
	// toInteger returns its argument when the value is not a whole number, so two different
	// defaults tell a real result from a fallback: 42 gives 42 twice, while 1.5 gives 0 and then 1
	// and falls through.
	if (whole == value.toInteger(1))
		return QString::number(whole);
#endif
	const double truncated = std::trunc(value.toDouble());
	// The bound is 2^63. Casting a double outside the 64-bit range is undefined, so larger values
	// are printed from the double itself, without an exponent. Within the range, 1.5 becomes "1".
	if (std::fabs(truncated) < 9223372036854775808.0)
		return QString::number(static_cast<qint64>(truncated));
	return QString::number(truncated, 'f', 0);
}

// The id may be a string or a number; both end up as text, so that it can follow the "channel:"
// prefix. Any other type gives an empty string.
QString channelIdOf(const QJsonObject &adapter)
{
	const QJsonValue id = adapter.value(QStringLiteral("channelId"));
	if (id.isString())
		return id.toString().trimmed();
	if (id.isDouble())
		return wholeNumberText(id);
	return QString();
}

// A missing flag, or one that is not a JSON boolean, counts as not connected.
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
	for (const QJsonValue &value : adapters) {
		const QJsonObject adapter = value.toObject();
		if (!isConnected(adapter))
			lines.append(QStringLiteral("%1: %2").arg(displayText(textOf(adapter, "channel")),
								  displayText(textOf(adapter, "detail"))));
	}
	return lines.join(QLatin1Char('\n'));
}

void rebuildTargets(QComboBox *combo, const QJsonArray &adapters)
{
	// Read before clear(), which drops the items together with their data.
	const QString remembered = combo->currentData().toString();
	combo->setUpdatesEnabled(false);
	combo->clear();
	combo->addItem(QStringLiteral("All connected channels"), QStringLiteral("all"));

	// Holds each provider once, in order of first appearance, however many of its channels are
	// connected.
	QStringList providers;
	for (const QJsonValue &value : adapters) {
		const QJsonObject adapter = value.toObject();
		if (!isConnected(adapter))
			continue;
		const QString provider = textOf(adapter, "provider").toLower();
		if (!providers.contains(provider))
			providers.append(provider);
		combo->addItem(QStringLiteral("%1 \u2022 %2")
				       .arg(displayText(provider.toUpper()), displayText(textOf(adapter, "channel"))),
			       QStringLiteral("channel:%1").arg(channelIdOf(adapter)));
	}
	// Provider entries go in from position 1, between the "all" entry and the channels already
	// added. With two Twitch channels and one YouTube channel the order is: all, all Twitch, all
	// YouTube, then the three channels.
	int position = 1;
	for (const QString &provider : providers)
		combo->insertItem(position++, QStringLiteral("All %1 channels").arg(displayText(provider.toUpper())),
				  QStringLiteral("provider:%1").arg(provider));

	// The choice is found again by its data, because its position may have shifted. If that target
	// is no longer connected, the selection falls back to entry 0, which is every connected
	// channel.
	const int kept = combo->findData(remembered, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
	combo->setCurrentIndex(kept >= 0 ? kept : 0);
	combo->setUpdatesEnabled(true);
}

} // namespace

void VantiroController::buildChatDock(QWidget *root, QVBoxLayout *layout)
{
	chatList = new VantiroChatList(root);
	chatList->showNotice(QStringLiteral("Loading connected platform chats..."));
	layout->addWidget(chatList, 1);

	auto *row = new QHBoxLayout;
	chatTargetCombo = new QComboBox(root);
	// This first entry carries no data, so sendChat would treat it like "all". It stands until the
	// first reply whose adapters differ from the stored key.
	chatTargetCombo->addItem(QStringLiteral("All channels"));
	row->addWidget(chatTargetCombo, 0);
	chatInput = new QLineEdit(root);
	chatInput->setPlaceholderText(QStringLiteral("Send to the selected live chat"));
	chatInput->setAccessibleName(QStringLiteral("Chat message"));
	chatInput->setEnabled(false);
	row->addWidget(chatInput, 1);
	chatSendButton = new QPushButton(QStringLiteral("Send"), root);
	chatSendButton->setEnabled(false);
	row->addWidget(chatSendButton, 0);
	layout->addLayout(row, 0);
	chatStatusLabel = statusLine(root);
	layout->addWidget(chatStatusLabel);

	connect(chatSendButton, &QPushButton::clicked, this, &VantiroController::sendChat);
	// click() does nothing while the button is disabled, so Return cannot send then either.
	connect(chatInput, &QLineEdit::returnPressed, chatSendButton, &QPushButton::click);
}

void VantiroController::sendChat()
{
	if (!chatInput)
		return;
	const QString text = chatInput->text().trimmed();
	if (text.isEmpty())
		return;
	const QString target = chatTargetCombo ? chatTargetCombo->currentData().toString() : QString();
	// The numbers passed to mid() are the prefix lengths, 8 for "channel:" and 9 for "provider:",
	// so "channel:42" sends to channel "42". Changing a prefix means changing its number too.
	if (target.startsWith(QLatin1String("channel:")))
		api.sendChatMessage(text, target.mid(8), QString());
	else if (target.startsWith(QLatin1String("provider:")))
		api.sendChatMessage(text, QString(), target.mid(9));
	else
		api.sendChatMessage(text, QString(), QString());
}

void VantiroController::handleChatLoaded(const QJsonArray &messages, const QJsonArray &adapters)
{
	if (!chatList || !chatTargetCombo)
		return;

	// Replies repeat every few seconds; leave the list alone unless it really changed. An empty
	// reply after an empty one keeps its notice, even when the adapters changed since.
	const ListKey messagesKey(messages);
	// For an empty reply, only a change of key counts, and the notice is written further down,
	// once the connected adapters are counted. For other replies, showMessages updates the rows
	// here and reports whether they changed.
	const bool rendered = messages.isEmpty() ? messagesKey != chatMessagesKey : chatList->showMessages(messages);
	chatMessagesKey = messagesKey;

	const int connectedCount = connectedAdapters(adapters);
	const ListKey adaptersKey(adapters);
	// Rebuilding only on a change keeps a repeated reply from clearing the combo box while the
	// user is choosing from it.
	if (adaptersKey != chatAdaptersKey) {
		rebuildTargets(chatTargetCombo, adapters);
		chatAdaptersKey = adaptersKey;
	}

	if (rendered && messages.isEmpty())
		chatList->showNotice(connectedCount > 0 ? QStringLiteral("Chat connected. Waiting for viewer messages.")
							: adapterStatusLines(adapters));

	const bool canSend = connectedCount > 0;
	if (chatInput)
		chatInput->setEnabled(canSend);
	if (chatSendButton)
		chatSendButton->setEnabled(canSend);

	if (rendered && !messages.isEmpty())
		chatList->scrollToBottom();
}

// Fetches at once, so the sent message need not wait for the next regular reply to appear.
void VantiroController::handleChatMessageSent()
{
	if (chatInput)
		chatInput->clear();
	api.fetchChatMessages();
}
