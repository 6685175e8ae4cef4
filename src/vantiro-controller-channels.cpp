// The channels dock: the list, selection, removal and new connections.

#include "startup-probe.hpp"
#include "vantiro-channel-list.hpp"
#include "vantiro-controller.hpp"
#include "vantiro-ui.hpp"

#include <QDesktopServices>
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
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using namespace vantiro;

namespace {

const char channelsDockId[] = "vantiro.channels";

// Where Facebook Live Producer's RTMPS ingest lives; the manual flow starts from it.
const char facebookIngestHost[] = "live-api-s.facebook.com";

QString facebookIngestUrl()
{
	return QStringLiteral("rtmps://%1:443/rtmp/").arg(QLatin1String(facebookIngestHost));
}

QString providerLabel(const QJsonObject &channel)
{
	return jsonString(channel, QStringLiteral("providerName"),
			  jsonString(channel, QStringLiteral("provider"), QStringLiteral("Platform")));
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

int selectedCount(const QJsonArray &channels)
{
	int count = 0;
	for (const QJsonValue &value : channels) {
		if (channelSelected(value.toObject()))
			++count;
	}
	return count;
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

void VantiroController::buildChannelsDock(QWidget *root, QVBoxLayout *layout)
{
	auto *header = new QHBoxLayout;
	header->addWidget(heading(QStringLiteral("Your Channels"), root));
	header->addStretch(1);
	channelCountLabel = muted(QStringLiteral("0 selected"), root);
	header->addWidget(channelCountLabel);
	layout->addLayout(header);

	auto *actions = new QHBoxLayout;
	auto *addButton = new QToolButton(root);
	addButton->setText(QStringLiteral("+ Add Channel"));
	addButton->setPopupMode(QToolButton::InstantPopup);
	auto *menu = new QMenu(addButton);
	for (const char *label : {"Twitch", "YouTube", "Kick", "Facebook"}) {
		const QString entry = QString::fromLatin1(label);
		QAction *action = menu->addAction(entry);
		connect(action, &QAction::triggered, this,
			[this, entry]() { api.startProviderConnection(entry.toLower()); });
	}
	menu->addSeparator();
	QAction *facebookManual = menu->addAction(QStringLiteral("Facebook Live Producer (manual fallback)"));
	connect(facebookManual, &QAction::triggered, this,
		[this]() { addManualDestination(QStringLiteral("Facebook")); });
	QAction *instagramManual = menu->addAction(QStringLiteral("Instagram Live Producer"));
	connect(instagramManual, &QAction::triggered, this,
		[this]() { addManualDestination(QStringLiteral("Instagram")); });
	addButton->setMenu(menu);
	actions->addWidget(addButton, 1);
	auto *refreshButton = new QPushButton(QStringLiteral("Refresh"), root);
	connect(refreshButton, &QPushButton::clicked, &api, &VantiroApi::fetchChannels);
	actions->addWidget(refreshButton, 0);
	layout->addLayout(actions);

	// The list scrolls itself and draws only the rows in view; the empty-list text stands above it.
	channelsContainer = new vantiro::DockBackground(root);
	channelsContainer->setObjectName(QStringLiteral("VantiroRoot"));
	auto *list = new QVBoxLayout(channelsContainer);
	list->setContentsMargins(0, 0, 0, 0);
	list->setSpacing(7);
	channelsEmptyLabel = muted(QStringLiteral("Sign in to load your connected channels."), channelsContainer);
	list->addWidget(channelsEmptyLabel);
	channelList = new VantiroChannelList(channelsContainer);
	list->addWidget(channelList, 1);
	connect(channelList->channels(), &VantiroChannelModel::selectionToggled, this,
		[this](const QString &id, bool on) { api.setChannelSelected(id, on); });
	// The question runs a nested event loop in which the dock may go away: it is asked from the
	// event loop, not from inside the list's own mouse or key handler.
	connect(
		channelList, &VantiroChannelList::removalAsked, this,
		[this](const QString &id, const QString &name) { askToRemoveChannel(id, name); }, Qt::QueuedConnection);
	layout->addWidget(channelsContainer, 1);
	channelsStatusLabel = statusLine(root);
	layout->addWidget(channelsStatusLabel);
}

void VantiroController::renderChannels(const QJsonArray &list)
{
	if (!channelList)
		return;
	// The 10-second refresh mostly brings the same list: it leaves the rows alone. After the user
	// toggled a row or asked to remove one, the same list shows the service's state again.
	const bool touched = channelList->channels()->touched();
	const ListKey key(list, signedIn());
	if (key == renderedChannelsKey && !touched)
		return;
	renderedChannelsKey = key;

	QList<VantiroChannelView> views;
	views.reserve(list.size());
	int selected = 0;
	for (const QJsonValue &value : list) {
		const QJsonObject channel = value.toObject();
		VantiroChannelView view;
		view.selected = channelSelected(channel);
		view.provider = displayText(providerLabel(channel));
		view.name = displayText(jsonString(channel, QStringLiteral("name"), providerLabel(channel)));
		view.detail = QStringLiteral("%1  |  %2")
				      .arg(view.provider, displayText(jsonString(channel, QStringLiteral("status"),
										 QStringLiteral("Offline"))));
		view.id = channelId(channel.value(QStringLiteral("id")));
		if (view.selected)
			++selected;
		views.append(view);
	}
	channelList->showChannels(views);

	if (channelsEmptyLabel) {
		channelsEmptyLabel->setText(
			signedIn() ? QStringLiteral("No channels connected yet. Use Add Channel to connect one.")
				   : QStringLiteral("Sign in to load your connected channels."));
		channelsEmptyLabel->setVisible(views.isEmpty());
	}
	if (channelCountLabel)
		channelCountLabel->setText(QStringLiteral("%1 of %2 selected").arg(selected).arg(list.size()));
}

QString VantiroController::channelSummary() const
{
	const ListKey key(channels);
	if (key != countedChannelsKey) {
		countedSelected = selectedCount(channels);
		countedChannelsKey = key;
	}
	return QStringLiteral("%1 selected").arg(countedSelected);
}

void VantiroController::handleChannelsLoaded(const QJsonArray &list, const QJsonObject &user)
{
	channels = list;
	if (!user.isEmpty())
		account = user;
	renderChannels(channels);
	if (platformsLabel) {
		// In a refresh round the live statistics follow the list and write the line again: a line
		// that already ends in this summary is left for them, so that it changes (and is laid out)
		// once per round, not twice.
		const QString summary = channelSummary();
		const bool statsWillSetIt =
			liveStatsPending && platformsLabel->text().endsWith(QStringLiteral(" live / ") + summary);
		if (!statsWillSetIt)
			platformsLabel->setText(summary);
	}
	VantiroStartupProbe::shown(VantiroStartupProbe::ShownChannels);
}

void VantiroController::handleProviderAuthorizationReady(const QString &, const QUrl &url)
{
	QDesktopServices::openUrl(url);
}

void VantiroController::addManualDestination(const QString &displayName)
{
	// The dialogs run nested event loops: a refresh may rebuild the list, and even the
	// controller may go away, before they return. Only copies are used afterwards.
	const QString provider = displayName;
	const QPointer<VantiroController> self(this);
	const QPointer<QWidget> root(docks.value(QString::fromLatin1(channelsDockId)));

	const ManualStep steps[] = {
		{QStringLiteral("Add %1 Live").arg(provider), QStringLiteral("Channel or account name:"),
		 QLineEdit::Normal, provider},
		{QStringLiteral("%1 Live Server").arg(provider),
		 QStringLiteral("Paste the Server URL from %1 Live Producer:").arg(provider), QLineEdit::Normal,
		 provider == QLatin1String("Facebook") ? facebookIngestUrl() : QString()},
		{QStringLiteral("%1 Stream Key").arg(provider),
		 QStringLiteral("Paste the stream key. Vantiro encrypts it before storage:"), QLineEdit::Password,
		 QString()},
	};
	QString answers[3];
	for (int i = 0; i < 3; ++i) {
		answers[i] = askManualStep(root.data(), steps[i]);
		if (!self || answers[i].isEmpty())
			return;
	}
	api.addManualLiveDestination(provider.toLower(), answers[0], answers[1], answers[2]);
}

void VantiroController::askToRemoveChannel(const QString &id, const QString &name)
{
	// Copies: the row that asked may be deleted by a refresh while the question is open.
	const QString channel = id;
	const QPointer<VantiroController> self(this);
	QWidget *root = docks.value(QString::fromLatin1(channelsDockId)).data();

	// Built by hand so the channel's name shows as plain text, and on the heap so a
	// dock removed while it is open takes the box with it instead of freeing it twice.
	QPointer<QMessageBox> box = new QMessageBox(root);
	box->setIcon(QMessageBox::Question);
	box->setWindowTitle(QStringLiteral("Remove Channel"));
	box->setTextFormat(Qt::PlainText);
	box->setText(QStringLiteral("Remove %1 from Vantiro? You can connect it again later.").arg(name));
	box->setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
	box->setDefaultButton(QMessageBox::Cancel);
	const int answer = box->exec();
	delete box.data();
	if (self && answer == QMessageBox::Yes)
		api.removeChannel(channel);
}
