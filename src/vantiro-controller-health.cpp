// The stream health dock: output figures, the stream button and live platforms.

#include "startup-probe.hpp"
#include "vantiro-controller.hpp"
#include "vantiro-health-model.hpp"
#include "vantiro-ui.hpp"

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <QFormLayout>
#include <QJsonValue>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace vantiro;

namespace vantiro {

// Works from the sample alone, with no widget or OBS Studio call, so the same sample gives the
// same four texts. refreshHealth fills the sample and shows the result.
HealthFigures computeHealth(const HealthSample &sample)
{
	// No frames yet counts as no loss instead of dividing by zero. 50 dropped of 10000 give
	// exactly 0.5, which the strict comparison below already rates as Good.
	const double percent =
		sample.totalFrames != 0 ? double(sample.droppedFrames) * 100.0 / double(sample.totalFrames) : 0.0;
	// A new output after a restart starts counting from zero again.
	const quint64 delta =
		sample.totalBytes >= sample.previousBytes ? sample.totalBytes - sample.previousBytes : quint64(0);
	// At least 1 ms, because a first refresh passes 0 and two refreshes can fall within the same
	// millisecond.
	const qint64 divisor = std::max<qint64>(sample.elapsedMs, 1);
	// Bits per millisecond are kilobits per second, and the last division makes them megabits:
	// 750000 bytes in 1000 ms give 6.00 Mbps.
	const double rate = double(delta) * 8.0 / double(divisor) / 1000.0;

	HealthFigures figures;
	figures.button = sample.active ? QStringLiteral("Stop Streaming") : QStringLiteral("Start Streaming");
	figures.upload = QStringLiteral("%1 Mbps").arg(rate, 0, 'f', 2);
	figures.dropped = QStringLiteral("%1 (%2%)").arg(sample.droppedFrames).arg(percent, 0, 'f', 2);
	// Tested first, because an idle output has 0 percent loss and would otherwise read as
	// Excellent.
	if (!sample.active)
		figures.status = QStringLiteral("Ready");
	else if (percent < 0.5)
		figures.status = QStringLiteral("Excellent");
	else if (percent < 2.0)
		figures.status = QStringLiteral("Good");
	else
		figures.status = QStringLiteral("Needs attention");
	return figures;
}

} // namespace vantiro

namespace {

// Reads the streaming output's counters into sample; all stay 0 without a main window or output.
void sampleStreamingOutput(HealthSample &sample)
{
	// The caller must set sample.active before this call; when it is false, no output is looked
	// up.
	if (!sample.active || !obs_frontend_get_main_window())
		return;
	// The frontend hands out a new reference, so each path that gets an output has to release it.
	obs_output_t *output = obs_frontend_get_streaming_output();
	if (!output)
		return;
	sample.totalBytes = obs_output_get_total_bytes(output);
	sample.totalFrames = obs_output_get_total_frames(output);
	sample.droppedFrames = obs_output_get_frames_dropped(output);
	obs_output_release(output);
}

// The channels the statistics report as connected or live.
int liveCount(const QJsonArray &stats)
{
	int live = 0;
	for (const QJsonValue &value : stats) {
		// An entry that is no object, or has no status string, yields an empty text and is not
		// counted. Lower case makes "LIVE" match too.
		const QString status = value.toObject().value(QStringLiteral("status")).toString().toLower();
		if (status == QLatin1String("connected") || status == QLatin1String("live"))
			++live;
	}
	return live;
}

void addHealthRow(QFormLayout *form, const QString &title, QLabel *value)
{
	// The title gets the same parent as its value, so both are deleted with the panel.
	auto *label = new QLabel(title, value->parentWidget());
	label->setTextFormat(Qt::PlainText);
	form->addRow(label, value);
}

} // namespace

void VantiroController::buildHealthDock(QWidget *root, QVBoxLayout *layout)
{
	layout->addWidget(heading(QStringLiteral("Stream Health"), root));

	QFrame *panel = makePanel(root);
	auto *form = new QFormLayout(panel);
	healthStatusLabel = makeValueLabel(QStringLiteral("Ready"), panel);
	uploadLabel = makeValueLabel(QStringLiteral("0 Mbps"), panel);
	droppedFramesLabel = makeValueLabel(QStringLiteral("0"), panel);
	optimizationLabel = makeValueLabel(QStringLiteral("Automatic routing (source quality)"), panel);
	platformsLabel = makeValueLabel(QStringLiteral("0 selected"), panel);
	addHealthRow(form, QStringLiteral("Connection Health"), healthStatusLabel);
	addHealthRow(form, QStringLiteral("Upload"), uploadLabel);
	addHealthRow(form, QStringLiteral("Dropped Frames"), droppedFramesLabel);
	addHealthRow(form, QStringLiteral("Optimization"), optimizationLabel);
	addHealthRow(form, QStringLiteral("Platforms"), platformsLabel);
	layout->addWidget(panel);

	streamButton = new QPushButton(QStringLiteral("Start Streaming"), root);
	streamButton->setAccessibleName(streamButton->text());
	layout->addWidget(streamButton);
	healthNoticeLabel = statusLine(root);
	layout->addWidget(healthNoticeLabel);
	layout->addStretch(1);

	connect(streamButton, &QPushButton::clicked, this, &VantiroController::toggleStreaming);
	// A failed live statistics request writes no line; the channel list's summary shows again.
	connect(&api, &VantiroApi::requestFailed, this, [this](const QString &operation) {
		// The request is recognised by its exact label; a changed label would leave the pending
		// flag set after a failure.
		if (operation == QLatin1String("Load platform status"))
			liveStatsPending = false;
	});
	// The account dock is built first; its update button is wired here.
	if (updateButton)
		connect(updateButton, &QPushButton::clicked, this, [this]() { checkForUpdates(true); });
}

void VantiroController::refreshHealth()
{
	const VantiroStartupProbe::Scope measured;
	HealthSample sample;
	// Set before the sampling call, which reads it to decide whether there is anything to count.
	sample.active = obs_frontend_streaming_active();
	sampleStreamingOutput(sample);

	// The clock is started with the timers; a refresh before that counts as no time passed.
	if (healthClock.isValid()) {
		// Restarting returns the time since the previous refresh, so the rate covers that interval
		// and not the whole stream.
		sample.elapsedMs = healthClock.restart();
	} else {
		healthClock.start();
		sample.elapsedMs = 0;
	}
	// The old total must be taken before it is overwritten, or the difference would be zero each
	// time. While idle the total is 0, so the next stream is measured from zero.
	sample.previousBytes = lastTotalBytes;
	lastTotalBytes = sample.totalBytes;

	const HealthFigures figures = computeHealth(sample);
	if (streamButton) {
		streamButton->setText(figures.button);
		streamButton->setAccessibleName(figures.button);
	}
	if (uploadLabel)
		uploadLabel->setText(figures.upload);
	if (droppedFramesLabel)
		droppedFramesLabel->setText(figures.dropped);
	if (healthStatusLabel)
		healthStatusLabel->setText(figures.status);
}

void VantiroController::toggleStreaming()
{
	// OBS Studio's own state decides, not the button's text, which may be out of date until the
	// next refresh.
	if (obs_frontend_streaming_active()) {
		obs_frontend_streaming_stop();
		return;
	}
	if (ingestReady) {
		obs_frontend_streaming_start();
		return;
	}
	// This press does not start the stream later: the user presses again once the ingest has
	// arrived.
	showNotice(QStringLiteral("Preparing this account's unique stream key. Try again in a moment."),
		   healthNoticeLabel);
	if (signedIn())
		api.fetchIngest();
}

void VantiroController::handleLiveStatsLoaded(const QJsonArray &stats)
{
	liveStatsPending = false;
	const ListKey key(stats);
	// The count is kept with the key of the list it came from, so an unchanged list is not walked
	// again.
	if (key != countedStatsKey) {
		countedLive = liveCount(stats);
		countedStatsKey = key;
	}
	// An empty list leaves the label's present text standing, though the count above has been
	// updated.
	if (!platformsLabel || stats.isEmpty())
		return;
	platformsLabel->setText(QStringLiteral("%1 live / %2").arg(countedLive).arg(channelSummary()));
}
