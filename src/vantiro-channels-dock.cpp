// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-channels-dock.hpp"
#include "vantiro-channel-list.hpp"
#include "vantiro-text.hpp"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using namespace vantiro;

namespace {

// Where Facebook Live Producer's RTMPS ingest lives; the manual flow starts from it.
const char facebookIngestHost[] = "live-api-s.facebook.com";

QString facebookIngestUrl()
{
	return QStringLiteral("rtmps://%1:443/rtmp/").arg(QLatin1String(facebookIngestHost));
}

// The platform as the service names it; unnamed where it does not.
QString providerLabel(const QJsonObject &channel, const QString &unnamed)
{
	return jsonString(channel, QStringLiteral("providerName"),
			  jsonString(channel, QStringLiteral("provider"), unnamed));
}

// Truncates towards zero; values beyond the 64-bit range saturate rather than overflow.
qint64 truncatedToInt64(double number)
{
	if (std::isnan(number))
		return 0;
	if (number >= 9223372036854775808.0)
		return std::numeric_limits<qint64>::max();
	if (number < -9223372036854775808.0)
		return std::numeric_limits<qint64>::min();
	return static_cast<qint64>(number);
}

QString channelId(const QJsonValue &value)
{
	if (!value.isDouble())
		return value.toString();
	qint64 id = truncatedToInt64(value.toDouble());
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
	// Whole numbers beyond 2^53 keep every digit.
	id = value.toInteger(id);
#endif
	return QString::number(id);
}

bool channelSelected(const QJsonObject &channel)
{
	return channel.value(QStringLiteral("selected")).toBool(false);
}

struct ManualStep {
	QString title;
	QString label;
	QLineEdit::EchoMode echo;
	QString initial;
};

// Shows one step of the manual flow; an empty result means stop.
QString askManualStep(QWidget *parent, const ManualStep &step)
{
	bool ok = false;
	const QString text = QInputDialog::getText(parent, step.title, step.label, step.echo, step.initial, &ok);
	if (!ok || text.trimmed().isEmpty())
		return QString();
	return text;
}

} // namespace

VantiroChannelsDock::VantiroChannelsDock() : VantiroDock("vantiro.channels", "Channels.Title", 10, 8) {}

void VantiroChannelsDock::build(QWidget *content, QVBoxLayout *box)
{
	auto *header = new QHBoxLayout;
	countLabel = muted(text("Channels.NoneSelected"), content);
	header->addWidget(countLabel);
	header->addStretch(1);
	box->addLayout(header);

	auto *actions = new QHBoxLayout;
	auto *addChannel = new QToolButton(content);
	addButton = addChannel;
	addChannel->setText(text("Channels.AddChannelButton"));
	addChannel->setPopupMode(QToolButton::InstantPopup);
	auto *menu = new QMenu(addChannel);
	for (const char *label : {"Twitch", "YouTube", "Kick", "Facebook"}) {
		const QString entry = QString::fromLatin1(label);
		QAction *action = menu->addAction(entry);
		connect(action, &QAction::triggered, this, [this, entry]() { emit connectRequested(entry.toLower()); });
	}
	menu->addSeparator();
	QAction *facebookManual = menu->addAction(text("Channels.FacebookManualEntry"));
	connect(facebookManual, &QAction::triggered, this,
		[this]() { askForManualChannel(QStringLiteral("Facebook")); });
	QAction *instagramManual = menu->addAction(text("Channels.InstagramManualEntry"));
	connect(instagramManual, &QAction::triggered, this,
		[this]() { askForManualChannel(QStringLiteral("Instagram")); });
	addChannel->setMenu(menu);
	actions->addWidget(addChannel, 1);
	auto *refreshButton = new QPushButton(text("Channels.RefreshButton"), content);
	refresh = refreshButton;
	connect(refreshButton, &QPushButton::clicked, this, &VantiroChannelsDock::refreshRequested);
	actions->addWidget(refreshButton, 0);
	box->addLayout(actions);

	// The list scrolls itself and draws only the rows in view; the empty-list text stands above it.
	container = new DockBackground(content);
	container->setObjectName(QStringLiteral("VantiroRoot"));
	auto *rows = new QVBoxLayout(container);
	rows->setContentsMargins(0, 0, 0, 0);
	rows->setSpacing(7);
	emptyLabel = muted(text("Channels.SignInToLoad"), container);
	rows->addWidget(emptyLabel);
	list = new VantiroChannelList(container);
	rows->addWidget(list, 1);
	connect(list->channels(), &VantiroChannelModel::selectionToggled, this, &VantiroChannelsDock::selectionToggled);
	// The question runs a nested event loop in which the dock may go away: it is asked from the
	// event loop, not from inside the list's own mouse or key handler.
	connect(
		list, &VantiroChannelList::removalAsked, this,
		[this](const QString &id, const QString &name, const QString &platform) {
			askToRemoveChannel(id, name, platform);
		},
		Qt::QueuedConnection);
	box->addWidget(container, 1);
	statusLabel = statusLine(content);
	box->addWidget(statusLabel);
}

void VantiroChannelsDock::showKeptState()
{
	vantiro::setStatusLine(statusLabel, keptStatus);
	addButton->setEnabled(signedIn);
	refresh->setEnabled(signedIn);
	if (keptSet)
		renderChannels();
}

void VantiroChannelsDock::showChannels(const QJsonArray &channels, bool listSignedIn)
{
	kept = channels;
	keptSignedIn = listSignedIn;
	keptSet = true;
	if (contentBuilt())
		renderChannels();
}

void VantiroChannelsDock::setSignedIn(bool now)
{
	signedIn = now;
	if (!contentBuilt())
		return;
	addButton->setEnabled(now);
	refresh->setEnabled(now);
}

void VantiroChannelsDock::setStatusLine(const QString &text)
{
	keptStatus = text;
	if (contentBuilt())
		vantiro::setStatusLine(statusLabel, text);
}

void VantiroChannelsDock::renderChannels()
{
	// The 10-second refresh mostly brings the same list: it leaves the rows alone. After the user
	// toggled a row or asked to remove one, the same list shows the service's state again.
	const bool touched = list->channels()->touched();
	const ListKey key(kept, keptSignedIn);
	if (key == renderedKey && !touched)
		return;
	renderedKey = key;

	QList<VantiroChannelView> views;
	views.reserve(kept.size());
	int selected = 0;
	const QString unnamedPlatform = text("Channels.UnnamedPlatform");
	const QString noStatus = text("Channels.NoStatus");
	for (const QJsonValue &value : std::as_const(kept)) {
		const QJsonObject channel = value.toObject();
		VantiroChannelView view;
		view.selected = channelSelected(channel);
		const QString provider = providerLabel(channel, unnamedPlatform);
		const QString name = jsonString(channel, QStringLiteral("name"), provider);
		view.provider = shownText(provider);
		view.name = shownText(name);
		view.wholeName = shownText(name, TextRoom::Paragraph);
		view.detail =
			QStringLiteral("%1  |  %2")
				.arg(view.provider, shownText(jsonString(channel, QStringLiteral("status"), noStatus)));
		view.id = channelId(channel.value(QStringLiteral("id")));
		if (view.selected)
			++selected;
		views.append(view);
	}
	list->showChannels(views);

	emptyLabel->setText(keptSignedIn ? text("Channels.NoChannelsYet") : text("Channels.SignInToLoad"));
	emptyLabel->setVisible(views.isEmpty());
	countLabel->setText(text("Channels.SelectedCount").arg(selected).arg(kept.size()));
}

void VantiroChannelsDock::askForManualChannel(const QString &displayName)
{
	// The dialogs run nested event loops: a refresh may rebuild the list, and even the dock may go
	// away, before they return. Only copies are used afterwards.
	const QString provider = displayName;
	const QPointer<VantiroChannelsDock> self(this);

	const ManualStep steps[] = {
		{text("Channels.ManualNameTitle").arg(provider), text("Channels.ManualNameLabel"), QLineEdit::Normal,
		 provider},
		{text("Channels.ManualServerTitle").arg(provider), text("Channels.ManualServerLabel").arg(provider),
		 QLineEdit::Normal, provider == QLatin1String("Facebook") ? facebookIngestUrl() : QString()},
		{text("Channels.ManualKeyTitle").arg(provider), text("Channels.ManualKeyLabel"), QLineEdit::Password,
		 QString()},
	};
	QString answers[3];
	for (int i = 0; i < 3; ++i) {
		answers[i] = askManualStep(self.data(), steps[i]);
		if (!self || answers[i].isEmpty())
			return;
	}
	emit manualChannelRequested(provider.toLower(), answers[0], answers[1], answers[2]);
}

void VantiroChannelsDock::askToRemoveChannel(const QString &id, const QString &name, const QString &platform)
{
	// Copies: the row that asked may be deleted by a refresh while the question is open.
	const QString channel = id;
	const QPointer<VantiroChannelsDock> self(this);

	// Built by hand so the channel's name shows as plain text, and on the heap so a
	// dock removed while it is open takes the box with it instead of freeing it twice.
	QPointer<QMessageBox> box = new QMessageBox(this);
	box->setIcon(QMessageBox::Question);
	box->setWindowTitle(text("Channels.RemoveTitle"));
	box->setTextFormat(Qt::PlainText);
	// Two channels may share a name; the platform tells them apart.
	box->setText(text("Channels.RemoveQuestion").arg(name, platform));
	box->setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
	box->setDefaultButton(QMessageBox::Cancel);
	const int answer = box->exec();
	delete box.data();
	if (self && answer == QMessageBox::Yes)
		emit removalConfirmed(channel);
}
