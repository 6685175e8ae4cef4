#pragma once

// The replies that drive the docks' lists at any size, and the one measure every
// dock benchmark and the scaling check take: a change handed to its handler, then
// what the event loop does with it before the user sees it (deferred deletions,
// layout, and the paint of the window's dirty region).

#include "bench-support.hpp"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>

namespace scenes {

// `variant` changes what a live stream changes (statuses, live counts); `allNew` gives
// every element an identity never seen before, so nothing earlier can be reused.
QJsonArray channels(int count, int variant, bool allNew = false);
QJsonArray liveStats(int count, int variant);
QJsonArray messages(int count, int variant, bool allNew = false);
QJsonArray adapters(int count, int variant);
QJsonObject user();

// One refresh round: the channels with their live statistics, the messages, at most 20 adapters.
struct Round {
	QJsonArray channels;
	QJsonArray stats;
	QJsonArray messages;
	QJsonArray adapters;
};
Round round(int channelCount, int messageCount, int variant, bool allNew = false);

// The controller signed in and on screen, its timers stopped, as during a stream.
struct ShownController : BenchController {
	ShownController();
	VantiroApi &api() const { return access().api(); }
	// The replies of one round, in the order the periodic refresh asks for them.
	void handleRound(const Round &round) const;
};

// The event loop's work after a handler, up to the finished frame; returns the number of
// widgets painted, so a benchmark can tell that the change reached the screen.
int settle();

// Milliseconds that `change` and its settling take.
double timed(const std::function<void()> &change);

// The same in this thread's processor time, which other programs on a busy machine hardly change.
double timedOnThread(const std::function<void()> &change);

} // namespace scenes
