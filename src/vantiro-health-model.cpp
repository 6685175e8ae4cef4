// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-health-model.hpp"

#include <algorithm>

namespace vantiro {

HealthFigures computeHealth(const HealthSample &sample)
{
	const double percent =
		sample.totalFrames != 0 ? double(sample.droppedFrames) * 100.0 / double(sample.totalFrames) : 0.0;
	// A new output after a restart starts counting from zero again.
	const quint64 delta =
		sample.totalBytes >= sample.previousBytes ? sample.totalBytes - sample.previousBytes : quint64(0);
	const qint64 divisor = std::max<qint64>(sample.elapsedMs, 1);
	const double rate = double(delta) * 8.0 / double(divisor) / 1000.0;

	HealthFigures figures;
	figures.streaming = sample.active;
	if (sample.active)
		figures.button = QStringLiteral("Stop Streaming");
	else if (sample.otherService)
		figures.button = QStringLiteral("Use Vantiro in This Profile");
	else
		figures.button = QStringLiteral("Start Streaming");
	figures.upload = QStringLiteral("%1 Mbps").arg(rate, 0, 'f', 2);
	figures.dropped = QStringLiteral("%1 (%2%)").arg(sample.droppedFrames).arg(percent, 0, 'f', 2);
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
