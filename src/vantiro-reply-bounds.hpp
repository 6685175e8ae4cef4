// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// How many elements each list of a reply may hold. A streamer's lists stay far below these; a flood
// from the service would otherwise become as many rows, each costing the UI thread and memory.

#include "vantiro-operations.hpp"

#include <QJsonObject>
#include <QString>

namespace vantiro {

struct ReplyBounds {
	static constexpr int channels = 1000;
	static constexpr int chatMessages = 1000; // the newest, at the end of the list
	static constexpr int chatAdapters = 100;
	static constexpr int categories = 100;
	static constexpr int liveStats = 1000;
	static constexpr int syncResults = 1000;
	static constexpr int tags = 100;
};

// The reply as its operation reads it: each list cut to its bound, with one log line per list that
// was cut (`label` names the request there). The periodic reads keep only the keys they read.
// Replies without lists are handed on unchanged.
QJsonObject boundedReply(Operation operation, const QString &label, const QJsonObject &reply);

} // namespace vantiro
