// The channels dock: the list, selection, removal and new connections.

#include "vantiro-controller.hpp"
#include "vantiro-ui.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMultiHash>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVector>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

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

// Restyling a label costs a style sheet parse and a relayout: a style it already has is kept.
void setOwnStyleSheet(QLabel *label, const QString &styleSheet)
{
	if (label && label->styleSheet() != styleSheet)
		label->setStyleSheet(styleSheet);
}

void setChannelTextEnabled(QLabel *name, QLabel *detail, bool enabled)
{
	setOwnStyleSheet(name, enabled ? QStringLiteral("font-size: 14px; color: #f9fffe;")
				       : QStringLiteral("font-size: 14px; color: #8fa8a3;"));
	setOwnStyleSheet(detail, enabled ? QStringLiteral("color: #9ebbb6;") : QStringLiteral("color: #8ca6a1;"));
}

// A row's word-wrapped label. QLabel measures its text anew each time a layout asks for its height,
// and a layout pass asks every row: with the measure kept per width, a list whose rows did not
// change is laid out without shaping any text again.
class RowLabel : public QLabel {
public:
	RowLabel(const char *objectName, const QString &text, QWidget *parent) : QLabel(text, parent)
	{
		setObjectName(QLatin1String(objectName));
		setTextFormat(Qt::PlainText);
		setWordWrap(true);
	}

	int heightForWidth(int width) const override
	{
		if (text() != measuredText || font() != measuredFont) {
			measured.fill({-1, 0});
			measuredText = text();
			measuredFont = font();
		}
		// Layouts ask at a few widths in turn (with and without the scroll bar, for instance).
		for (const Measure &m : measured)
			if (m.width == width)
				return m.height;
		std::rotate(measured.rbegin(), measured.rbegin() + 1, measured.rend());
		measured.front() = {width, QLabel::heightForWidth(width)};
		return measured.front().height;
	}

private:
	struct Measure {
		int width;
		int height;
	};
	mutable std::array<Measure, 4> measured{{{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};
	mutable QString measuredText;
	mutable QFont measuredFont;
};

// Hides the list while its rows change and shows it again when done: it is laid out and painted
// once, and the keyboard focus stays on the switch or button that had it, if that is still there.
class ListPause {
public:
	explicit ListPause(QWidget *paused) : list(paused), wasHidden(paused->isHidden())
	{
		QWidget *focused = QApplication::focusWidget();
		if (focused && paused->isAncestorOf(focused))
			focus = focused;
		paused->hide();
	}
	~ListPause()
	{
		if (!list || wasHidden)
			return;
		list->show();
		if (focus && focus->isVisible())
			focus->setFocus(Qt::OtherFocusReason);
	}
	ListPause(const ListPause &) = delete;
	ListPause &operator=(const ListPause &) = delete;

private:
	QPointer<QWidget> list;
	QPointer<QWidget> focus;
	bool wasHidden;
};

// What a screen reader says for a row's switch: the channel and its platform.
QString switchName(const QString &name, const QString &provider)
{
	return QStringLiteral("%1 (%2)").arg(name, provider);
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

QWidget *VantiroController::buildChannelsDock()
{
	QVBoxLayout *layout = nullptr;
	QWidget *root = makeDockRoot(10, 8, &layout);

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

	auto *scroll = new QScrollArea(root);
	scroll->setWidgetResizable(true);
	channelsContainer = new QWidget(scroll);
	channelsContainer->setObjectName(QStringLiteral("VantiroRoot"));
	auto *list = new QVBoxLayout(channelsContainer);
	list->setContentsMargins(0, 0, 0, 0);
	list->setSpacing(7);
	channelsEmptyLabel = muted(QStringLiteral("Sign in to load your connected channels."), channelsContainer);
	list->addWidget(channelsEmptyLabel);
	list->addStretch(1);
	scroll->setWidget(channelsContainer);
	layout->addWidget(scroll, 1);
	channelsStatusLabel = statusLine(root);
	layout->addWidget(channelsStatusLabel);
	return root;
}

// What one channel's row shows, read from its channel object.
struct VantiroController::ChannelView {
	QString id;
	QString name;
	QString detail;
	QString provider;
	bool selected = false;
};

VantiroController::ChannelRow VantiroController::makeChannelRow(const ChannelView &view)
{
	ChannelRow row;
	row.id = view.id;
	row.name = view.name;
	QFrame *panel = makePanel(channelsContainer);
	row.panel = panel;
	panel->setEnabled(true);
	auto *layout = new QHBoxLayout(panel);
	layout->setContentsMargins(10, 8, 10, 8);
	layout->setSpacing(9);

	auto *text = new QVBoxLayout;
	// As makeValueLabel and muted make them.
	row.nameLabel = new RowLabel("VantiroValue", view.name, panel);
	row.detailLabel = new RowLabel("VantiroMuted", view.detail, panel);
	text->addWidget(row.nameLabel);
	text->addWidget(row.detailLabel);
	layout->addLayout(text, 1);

	row.check = new QCheckBox(panel);
	row.check->setChecked(view.selected);
	row.check->setToolTip(QStringLiteral("Include this channel in the next stream"));
	row.check->setAccessibleName(switchName(view.name, view.provider));
	layout->addWidget(row.check);
	connect(row.check, &QCheckBox::toggled, this, [this, panel](bool on) {
		ChannelRow *shown = channelRowOf(panel);
		if (!shown)
			return;
		shown->touched = true;
		setChannelTextEnabled(shown->nameLabel, shown->detailLabel, on);
		api.setChannelSelected(shown->id, on);
	});

	row.remove = new QToolButton(panel);
	row.remove->setText(QString(QChar(0x00D7)));
	row.remove->setToolTip(QStringLiteral("Remove this connected channel"));
	row.remove->setAccessibleName(QStringLiteral("Remove %1").arg(view.name));
	layout->addWidget(row.remove);
	connect(row.remove, &QToolButton::clicked, this, [this, panel]() {
		ChannelRow *shown = channelRowOf(panel);
		if (!shown)
			return;
		shown->touched = true;
		const QString id = shown->id;
		const QString name = shown->name;
		askToRemoveChannel(id, name);
	});

	setChannelTextEnabled(row.nameLabel, row.detailLabel, view.selected);
	return row;
}

void VantiroController::updateChannelRow(ChannelRow &row, const ChannelView &view)
{
	if (row.name != view.name) {
		row.name = view.name;
		row.nameLabel->setText(view.name);
		row.remove->setAccessibleName(QStringLiteral("Remove %1").arg(view.name));
	}
	row.detailLabel->setText(view.detail);
	const QString name = switchName(view.name, view.provider);
	if (row.check->accessibleName() != name)
		row.check->setAccessibleName(name);
	if (row.check->isChecked() != view.selected) {
		// Shows the service's state; nothing goes back to the service.
		const QSignalBlocker quiet(row.check);
		row.check->setChecked(view.selected);
	}
	setChannelTextEnabled(row.nameLabel, row.detailLabel, view.selected);
	row.touched = false;
}

VantiroController::ChannelRow *VantiroController::channelRowOf(const QWidget *panel)
{
	for (ChannelRow &row : channelRows)
		if (row.panel == panel)
			return &row;
	return nullptr;
}

void VantiroController::renderChannels(const QJsonArray &list)
{
	if (!channelsContainer)
		return;
	auto *rows = qobject_cast<QVBoxLayout *>(channelsContainer->layout());
	if (!rows)
		return;
	// The 10-second refresh mostly brings the same list: it leaves the rows alone. A row the
	// user toggled or asked to remove since is made anew, so it shows the service's state again.
	bool touched = false;
	for (const ChannelRow &row : channelRows)
		touched = touched || row.touched || !row.panel;
	const ListKey key(list, signedIn());
	if (key == renderedChannelsKey && !touched)
		return;
	renderedChannelsKey = key;

	QList<ChannelView> views;
	views.reserve(list.size());
	int selected = 0;
	for (const QJsonValue &value : list) {
		const QJsonObject channel = value.toObject();
		ChannelView view;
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

	bool sameChannels = !touched && !views.isEmpty() && views.size() == channelRows.size();
	for (int i = 0; sameChannels && i < views.size(); ++i)
		sameChannels = channelRows.at(i).id == views.at(i).id;
	if (sameChannels) {
		// The usual change while streaming: statuses and selections of the same channels. Rows
		// scrolled out of view are not marked for repaint (they are painted when they scroll in):
		// Qt checks every marked widget against all rows below it, which grows with the square of
		// the rows.
		const QRect inView = channelsContainer->visibleRegion().boundingRect();
		for (int i = 0; i < views.size(); ++i) {
			ChannelRow &row = channelRows[i];
			const bool hidden = !row.panel->geometry().intersects(inView);
			const QList<QWidget *> parts{row.nameLabel, row.detailLabel, row.check, row.remove};
			if (hidden)
				for (QWidget *part : parts)
					part->setAttribute(Qt::WA_UpdatesDisabled, true);
			updateChannelRow(row, views.at(i));
			if (hidden)
				for (QWidget *part : parts)
					part->setAttribute(Qt::WA_UpdatesDisabled, false);
		}
	} else {
		rebuildChannelRows(rows, views);
	}

	if (channelCountLabel)
		channelCountLabel->setText(QStringLiteral("%1 of %2 selected").arg(selected).arg(list.size()));
}

void VantiroController::rebuildChannelRows(QVBoxLayout *rows, const QList<ChannelView> &views)
{
	// Each row shown inside a visible list lays out all rows again: the list is hidden while
	// its rows are put together and shown once, which lays them out once.
	std::optional<ListPause> pause(std::in_place, channelsContainer);
	while (QLayoutItem *item = rows->takeAt(rows->count() - 1)) {
		if (QWidget *widget = item->widget()) {
			// Rows that stay are laid out again below; an old row is hidden first so that showing
			// the list does not bring it back before the event loop deletes it.
			widget->setAttribute(Qt::WA_LaidOut, false);
			if (widget != channelsEmptyLabel)
				widget->hide();
		}
		delete item;
	}
	if (channelsEmptyLabel) {
		channelsEmptyLabel->hide();
		channelsEmptyLabel->deleteLater();
		channelsEmptyLabel = nullptr;
	}

	// Untouched rows of channels still listed are kept, in the new order.
	QMultiHash<QString, int> reusable;
	for (int i = channelRows.size() - 1; i >= 0; --i)
		if (!channelRows.at(i).touched && channelRows.at(i).panel)
			reusable.insert(channelRows.at(i).id, i);
	QVector<int> reused;
	reused.reserve(views.size());
	QVector<bool> kept(channelRows.size(), false);
	for (const ChannelView &view : views) {
		auto found = reusable.find(view.id);
		int index = -1;
		if (found != reusable.end()) {
			index = found.value();
			reusable.erase(found);
			kept[index] = true;
		}
		reused.append(index);
	}
	// Rows that go are deleted while the list holds no rows: a widget leaving the list makes its
	// layout look for it among all rows there. Only a row whose switch or button the user used
	// since the last list waits for the event loop, as its handler may still be running.
	for (int i = 0; i < channelRows.size(); ++i) {
		if (kept.at(i) || !channelRows.at(i).panel)
			continue;
		if (channelRows.at(i).touched)
			channelRows.at(i).panel->deleteLater();
		else
			delete channelRows.at(i).panel.data();
	}

	QList<ChannelRow> shown;
	shown.reserve(views.size());
	for (int i = 0; i < views.size(); ++i) {
		if (reused.at(i) >= 0) {
			ChannelRow row = channelRows.at(reused.at(i));
			updateChannelRow(row, views.at(i));
			row.panel->show();
			shown.append(row);
		} else {
			shown.append(makeChannelRow(views.at(i)));
		}
		rows->addWidget(shown.last().panel);
	}
	channelRows = shown;

	if (views.isEmpty()) {
		channelsEmptyLabel =
			muted(signedIn() ? QStringLiteral("No channels connected yet. Use Add Channel to connect one.")
					 : QStringLiteral("Sign in to load your connected channels."),
			      channelsContainer);
		rows->addWidget(channelsEmptyLabel);
	}
	// Showing the list asks every row to repaint itself, in view or not, and Qt checks each such
	// row against all rows below it: the rows hold their repaints until those requests (posted by
	// the show) are through, and the list then repaints what is in view once.
	QList<QPointer<QWidget>> held;
	for (const ChannelRow &row : channelRows)
		for (QWidget *part : std::initializer_list<QWidget *>{row.panel, row.nameLabel, row.detailLabel,
								      row.check, row.remove}) {
			part->setAttribute(Qt::WA_UpdatesDisabled, true);
			held.append(part);
		}
	rows->addStretch(1);
	pause.reset();
	QMetaObject::invokeMethod(
		this,
		[this, held]() {
			for (const QPointer<QWidget> &part : held)
				if (part)
					part->setAttribute(Qt::WA_UpdatesDisabled, false);
			if (channelsContainer)
				channelsContainer->update();
		},
		Qt::QueuedConnection);
}

QString VantiroController::channelSummary() const
{
	return QStringLiteral("%1 selected").arg(selectedCount(channels));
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
