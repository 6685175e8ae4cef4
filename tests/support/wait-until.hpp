// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Waits for events, not for time: the event loop runs until condition holds, waking
// on each event rather than every 50 ms as a QTRY loop does.

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

// What becomes of the objects handed to deleteLater() while the wait runs.
enum class DeferredDeletes {
	Wait,    // left to the event loop (processEvents() alone may keep them)
	Deliver, // deleted after every round
};

inline bool waitUntil(const std::function<bool()> &condition, DeferredDeletes deletes = DeferredDeletes::Wait,
		      int timeoutMs = 5000)
{
	QTimer guard;
	guard.setSingleShot(true);
	guard.start(timeoutMs);
	while (!condition()) {
		if (!guard.isActive())
			return false;
		QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
		if (deletes == DeferredDeletes::Deliver)
			QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}
	return true;
}

// Waits until spy holds count emissions in all, those recorded before the call included.
// QSignalSpy::wait() waits for one more, and so times out when the signal came while the
// test was waiting for something else. Deferred deletes are delivered as wait() would.
inline bool waitForCount(const QSignalSpy &spy, int count = 1, int timeoutMs = 5000)
{
	return waitUntil([&spy, count]() { return spy.count() >= count; }, DeferredDeletes::Deliver, timeoutMs);
}

// The module creates its controller 250 ms after the finished-loading event. Qt fires precise
// timers of equal interval in the order they were started, so once this one, started after the
// event, has fired, that step has run too; and zero-time single shots started in the same pass
// fire in the order they were started.
inline bool waitPastCreationStep()
{
	QTimer marker;
	marker.setSingleShot(true);
	marker.setTimerType(Qt::PreciseTimer);
	// The creation step goes on in zero-time single shots, one step per pass of the event loop: ten for
	// the docks, ten more at a first start, which places them, then the wiring. A chain of as many
	// single shots, and a few more, started after it ends after them, each link in the pass after that
	// of its step.
	constexpr int passesAfterCreation = 24;
	int links = 0;
	// The marker as context: no link outlives this function.
	std::function<void()> nextLink = [&links, &nextLink, &marker]() {
		if (++links < passesAfterCreation)
			QTimer::singleShot(0, &marker, nextLink);
	};
	QObject::connect(&marker, &QTimer::timeout,
			 [&nextLink, &marker]() { QTimer::singleShot(0, &marker, nextLink); });
	marker.start(250);
	return waitUntil([&links]() { return links >= passesAfterCreation; });
}
