// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The health dock's figures, computed from one sample of the streaming output.

#include <QString>
#include <QtGlobal>

namespace vantiro {

struct HealthSample {
	bool active = false;       // the streaming output runs
	quint64 totalBytes = 0;    // bytes sent since the output started
	quint64 previousBytes = 0; // byte total of the previous refresh
	qint64 elapsedMs = 0;      // since the previous refresh
	qint64 totalFrames = 0;
	qint64 droppedFrames = 0;
	bool otherService = false; // the current profile streams to a service of its own, not the ingest
};

struct HealthFigures {
	QString button;  // the stream button's text
	QString upload;  // megabits per second, two decimals
	QString dropped; // frames dropped and their share in percent, two decimals
	QString status;  // the connection rating
	bool streaming = false;
};

HealthFigures computeHealth(const HealthSample &sample);

} // namespace vantiro
