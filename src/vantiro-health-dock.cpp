// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-health-dock.hpp"
#include "vantiro-text.hpp"

#include <QFormLayout>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

using namespace vantiro;

namespace {

// The channels the statistics report as connected or live.
int liveCount(const QJsonArray &stats)
{
	int live = 0;
	for (const QJsonValue &value : stats) {
		const QString status = value.toObject().value(QStringLiteral("status")).toString().toLower();
		if (status == QLatin1String("connected") || status == QLatin1String("live"))
			++live;
	}
	return live;
}

QString signInToStreamText()
{
	return vantiro::text("Health.SignInToStream");
}

QString selectedLine(int selected)
{
	return vantiro::text("Health.SelectedChannels").arg(selected);
}

int selectedCount(const QJsonArray &channels)
{
	int count = 0;
	for (const QJsonValue &value : channels) {
		if (value.toObject().value(QStringLiteral("selected")).toBool(false))
			++count;
	}
	return count;
}

// Qt's form layout keeps a row side by side while its field has room for its minimum but not for
// the spacing before it as well, and then gives the field that much less than its minimum: a
// figure asks for the spacing too, so that its row goes under its title instead of being cut.
class FigureLabel : public QLabel {
public:
	explicit FigureLabel(QWidget *parent) : QLabel(parent)
	{
		setObjectName(QStringLiteral("VantiroValue"));
		setTextFormat(Qt::PlainText);
		// A figure reads as one: it never breaks over two lines, whatever the theme's font.
		setWordWrap(false);
	}

	QSize minimumSizeHint() const override { return QLabel::minimumSizeHint() + QSize(spacingBefore(), 0); }

private:
	// The spacing the form puts between a title and its field, worked out as the form does.
	int spacingBefore() const
	{
		QWidget *panel = parentWidget();
		const auto *form = panel ? qobject_cast<const QFormLayout *>(panel->layout()) : nullptr;
		if (!form)
			return 0;
		int gap = form->horizontalSpacing();
		if (gap < 0)
			gap = panel->style()->combinedLayoutSpacing(QSizePolicy::Label, QSizePolicy::LineEdit,
								    Qt::Horizontal, nullptr, panel);
		return std::max(0, gap);
	}
};

QLabel *makeFigureLabel(const QString &text, QWidget *parent)
{
	auto *figure = new FigureLabel(parent);
	figure->setText(text);
	return figure;
}

void addHealthRow(QFormLayout *form, const QString &title, QLabel *value)
{
	auto *label = new QLabel(title, value->parentWidget());
	label->setTextFormat(Qt::PlainText);
	form->addRow(label, value);
}

} // namespace

VantiroHealthDock::VantiroHealthDock()
    : VantiroDock("vantiro.stream-health", "Health.Title", 12, 8), keptPlatforms(selectedLine(0))
{
}

void VantiroHealthDock::build(QWidget *content, QVBoxLayout *box)
{
	QFrame *panel = makePanel(content);
	auto *form = new QFormLayout(panel);
	statusValue = makeFigureLabel(vantiro::text("Health.Ready"), panel);
	uploadValue = makeFigureLabel(vantiro::text("Health.UploadRate").arg(QStringLiteral("0")), panel);
	droppedValue = makeFigureLabel(QStringLiteral("0"), panel);
	optimizationValue = makeValueLabel(vantiro::text("Health.OptimizationValue"), panel);
	platformsValue = makeFigureLabel(QString(), panel);
	// Where a row has no room for its figure beside its title, the figure goes under the title.
	form->setRowWrapPolicy(QFormLayout::WrapLongRows);
	addHealthRow(form, vantiro::text("Health.ConnectionRow"), statusValue);
	addHealthRow(form, vantiro::text("Health.UploadRow"), uploadValue);
	addHealthRow(form, vantiro::text("Health.DroppedFramesRow"), droppedValue);
	addHealthRow(form, vantiro::text("Health.OptimizationRow"), optimizationValue);
	addHealthRow(form, vantiro::text("Health.PlatformsRow"), platformsValue);
	box->addWidget(panel);

	streamToggle = new QPushButton(vantiro::text("Health.StartStreaming"), content);
	streamToggle->setAccessibleName(streamToggle->text());
	box->addWidget(streamToggle);
	noticeLabel = statusLine(content);
	box->addWidget(noticeLabel);
	box->addStretch(1);

	connect(streamToggle, &QPushButton::clicked, this, &VantiroHealthDock::streamToggleRequested);
}

void VantiroHealthDock::showKeptState()
{
	if (figuresKept)
		showFigures(keptFigures);
	platformsValue->setText(keptPlatforms);
	vantiro::setStatusLine(noticeLabel, keptNotice);
	updateStreamButton();
}

void VantiroHealthDock::showFigures(const HealthFigures &figures)
{
	keptFigures = figures;
	figuresKept = true;
	if (!contentBuilt())
		return;
	streamToggle->setText(figures.button);
	streamToggle->setAccessibleName(figures.button);
	updateStreamButton();
	uploadValue->setText(figures.upload);
	droppedValue->setText(figures.dropped);
	statusValue->setText(figures.status);
}

QString VantiroHealthDock::channelSummary()
{
	const ListKey key(channels);
	if (key != countedChannelsKey) {
		countedSelected = selectedCount(channels);
		countedChannelsKey = key;
	}
	return selectedLine(countedSelected);
}

void VantiroHealthDock::showChannelSummary(const QJsonArray &list, bool liveStatsFollow)
{
	channels = list;
	const QString summary = channelSummary();
	const bool statsWillSetIt = liveStatsFollow && liveLineSummary == summary;
	if (!statsWillSetIt)
		setPlatformsLine(summary);
}

void VantiroHealthDock::showLiveStats(const QJsonArray &stats)
{
	const ListKey key(stats);
	if (key != countedStatsKey) {
		countedLive = liveCount(stats);
		countedStatsKey = key;
	}
	if (stats.isEmpty())
		return;
	const QString summary = channelSummary();
	setPlatformsLine(vantiro::text("Health.LiveOfSelected").arg(QString::number(countedLive), summary), summary);
}

void VantiroHealthDock::setPlatformsLine(const QString &text, const QString &liveOn)
{
	keptPlatforms = text;
	liveLineSummary = liveOn;
	if (contentBuilt())
		platformsValue->setText(text);
}

void VantiroHealthDock::setSignedIn(bool now)
{
	const bool changed = !sessionKnown || now != signedIn;
	sessionKnown = true;
	signedIn = now;
	if (!signedIn) {
		channels = QJsonArray();
		countedChannelsKey = ListKey();
		countedStatsKey = ListKey();
		countedSelected = 0;
		countedLive = 0;
		setPlatformsLine(channelSummary());
		setNotice(signInToStreamText());
	} else if (changed && keptNotice == signInToStreamText()) {
		setNotice(QString());
	}
	updateStreamButton();
}

void VantiroHealthDock::updateStreamButton()
{
	if (!contentBuilt())
		return;
	// Signed out there is no ingest to stream to; a stream that runs can still be stopped.
	const bool usable = signedIn || keptFigures.streaming;
	streamToggle->setEnabled(usable);
	streamToggle->setToolTip(usable ? QString() : signInToStreamText());
	streamToggle->setAccessibleDescription(usable ? QString() : signInToStreamText());
}

void VantiroHealthDock::setNotice(const QString &text)
{
	keptNotice = text;
	if (contentBuilt())
		vantiro::setStatusLine(noticeLabel, text);
}
