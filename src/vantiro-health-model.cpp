// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-health-model.hpp"
#include "vantiro-text.hpp"

#include <algorithm>

namespace vantiro {

// Turns one sample of the output's counters into the texts and the streaming flag the dock shows,
// keeping no state: the previous byte count comes in with the sample.
HealthFigures computeHealth(const HealthSample &sample)
{
	const double percent =
		sample.totalFrames != 0 ? double(sample.droppedFrames) * 100.0 / double(sample.totalFrames) : 0.0;
	// A new output after a restart starts counting from zero again.
	const quint64 delta =
		sample.totalBytes >= sample.previousBytes ? sample.totalBytes - sample.previousBytes : quint64(0);
	// At least 1 ms, so a zero or negative interval can't divide by zero or turn the rate
	// negative.
	const qint64 divisor = std::max<qint64>(sample.elapsedMs, 1);
	// Bits per millisecond, then thousands of those: 1,500,000 bytes in 2000 ms give 6.00.
	const double rate = double(delta) * 8.0 / double(divisor) / 1000.0;

	HealthFigures figures;
	figures.streaming = sample.active;
	if (sample.active)
		figures.button = text("Health.StopStreaming");
	else if (sample.otherService)
		figures.button = text("Health.UseVantiroHere");
	else
		figures.button = text("Health.StartStreaming");
	figures.upload = text("Health.UploadRate").arg(rate, 0, 'f', 2);
	figures.dropped = text("Health.DroppedFramesValue")
				  .arg(QString::number(sample.droppedFrames), QString::number(percent, 'f', 2));
	// Judged on the unrounded percentage: 0.496 shows as 0.50 yet is still Excellent, while
	// exactly 2.0 needs attention.
	if (!sample.active)
		figures.status = text("Health.Ready");
	else if (percent < 0.5)
		figures.status = text("Health.Excellent");
	else if (percent < 2.0)
		figures.status = text("Health.Good");
	else
		figures.status = text("Health.NeedsAttention");
	return figures;
}

} // namespace vantiro
