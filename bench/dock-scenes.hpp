// SPDX-License-Identifier: GPL-2.0-or-later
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

// The bodies of a round's replies as the service writes them.
struct RoundBodies {
	QByteArray channels;
	QByteArray stats;
	QByteArray chat;
};
QByteArray chatBody(const QJsonArray &messages, const QJsonArray &adapters);
RoundBodies bodiesOf(const Round &round);
// The same bytes in a buffer of their own, so that comparing them with the last ones reads them all.
QByteArray copied(const QByteArray &bytes);

// The controller signed in and on screen, its timers stopped, as during a stream.
struct ShownController : BenchController {
	ShownController();
	VantiroApi &api() const { return access().api(); }
	// The replies of one round, in the order the periodic refresh asks for them.
	void handleRound(const Round &round) const;
	// Reply bodies handed on as the client does: through its parsed bodies (an identical body is
	// not parsed again), then to the dock's handler.
	void deliverChat(const QByteArray &body);
	void deliverChannels(const QByteArray &body);
	void deliverRound(const RoundBodies &bodies);

private:
	VantiroParsedBodies parsedBodies;
};

// The event loop's work after a handler, up to the finished frame; returns the number of
// widgets painted, so a benchmark can tell that the change reached the screen.
int settle();

// The loop of every dock benchmark: `step(i)` once per iteration, each settled. Returns the mean
// milliseconds per iteration; the benchmark's processor time is that of this, the UI, thread.
// `painted` receives the widgets the last iteration painted.
double measure(benchmark::State &state, const std::function<void(int)> &step, int *painted);

// Milliseconds that `change` and its settling take.
double timed(const std::function<void()> &change);

// The same in this thread's processor time, which other programs on a busy machine hardly change.
double timedOnThread(const std::function<void()> &change);

} // namespace scenes
