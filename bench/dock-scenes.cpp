// SPDX-License-Identifier: GPL-2.0-or-later
#include "dock-scenes.hpp"

#include "compact-json.hpp"

#include <QCoreApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QUrl>

#include <ctime>

namespace scenes {

namespace {

// Makes replies of any size from plain arithmetic, hands them to a controller whose docks are on
// screen, and times what follows. A round reaches the docks either as JSON values, emitted
// directly by handleRound(), or as bytes from bodiesOf(), which the deliver methods parse before
// they emit the same signals. The handlers leave deletions, layout and painting queued in Qt, so
// the timing functions call settle() after each change, before they read the clock.
const char *const providers[] = {"twitch", "youtube", "kick", "facebook", "instagram"};
const char *const providerNames[] = {"Twitch", "YouTube", "Kick", "Facebook", "Instagram"};

// Counts the paint events that reach any widget while installed.
class PaintCounter : public QObject {
public:
	// A filter on the application object sees the events of the widgets too, so the application
	// must exist before a counter is made.
	PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
	~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
	int painted = 0;

protected:
	bool eventFilter(QObject *, QEvent *event) override
	{
		if (event->type() == QEvent::Paint)
			++painted;
		// False lets the event go on to its widget; true would swallow it, and nothing would be
		// painted.
		return false;
	}
};

} // namespace

QJsonArray channels(int count, int variant, bool allNew)
{
	QJsonArray list;
	for (int i = 0; i < count; ++i) {
		const int p = i % 5;
		// Every third channel is live, and the variant shifts which: with variant 1 they are
		// channels 2, 5, 8, with variant 2 channels 1, 4, 7. Variants that differ by a multiple of
		// 3 give the same statuses.
		const bool live = (i + variant) % 3 == 0;
		// Without allNew the id leaves the variant out, so channel 0 stays "ch-twitch-0" from
		// reply to reply; with allNew and variant 2 it is "ch-twitch-0-v2".
		const QString id =
			allNew ? QStringLiteral("ch-%1-%2-v%3").arg(QLatin1String(providers[p])).arg(i).arg(variant)
			       : QStringLiteral("ch-%1-%2").arg(QLatin1String(providers[p])).arg(i);
		list.append(QJsonObject{
			{QStringLiteral("id"), id},
			{QStringLiteral("provider"), QLatin1String(providers[p])},
			{QStringLiteral("providerName"), QLatin1String(providerNames[p])},
			{QStringLiteral("name"), allNew ? QStringLiteral("Streamer channel %1 (%2)").arg(i).arg(variant)
							: QStringLiteral("Streamer channel %1").arg(i)},
			{QStringLiteral("status"), live ? QStringLiteral("Live") : QStringLiteral("Connected")},
			{QStringLiteral("selected"), (i + (allNew ? variant : 0)) % 4 != 0},
		});
	}
	return list;
}

QJsonArray liveStats(int count, int variant)
{
	QJsonArray stats;
	for (int i = 0; i < count; ++i) {
		const bool live = (i + variant) % 3 == 0;
		stats.append(QJsonObject{{QStringLiteral("channelId"), QStringLiteral("ch-%1").arg(i)},
					 {QStringLiteral("provider"), QLatin1String(providers[i % 5])},
					 {QStringLiteral("status"), live ? "live" : "offline"},
					 {QStringLiteral("viewers"), live ? 100 + i + variant : 0}});
	}
	return stats;
}

QJsonArray messages(int count, int variant, bool allNew)
{
	QJsonArray list;
	for (int i = 0; i < count; ++i) {
		// A changed reply moves the window of recent messages on by one; an all-new one by all of them.
		const int n = i + (allNew ? variant * count : variant);
		// With 100 messages, variants 1 and 2 give m-1 to m-100 and m-2 to m-101, so 99 are
		// shared; all new, they give m-100 to m-199 and m-200 to m-299. The author's product must
		// fit in an int, which holds for n up to 271,181.
		list.append(QJsonObject{
			{QStringLiteral("id"), QStringLiteral("m-%1").arg(n)},
			{QStringLiteral("provider"), QLatin1String(providers[n % 3])},
			{QStringLiteral("channel"), QStringLiteral("Streamer channel %1").arg(n % 20)},
			{QStringLiteral("author"), QStringLiteral("viewer_%1").arg(n * 7919 % 10007)},
			{QStringLiteral("text"),
			 QStringLiteral("message %1 with a few words of chat, emotes and a link").arg(n)},
		});
	}
	return list;
}

QJsonArray adapters(int count, int variant)
{
	QJsonArray list;
	for (int i = 0; i < count; ++i)
		list.append(QJsonObject{
			{QStringLiteral("provider"), QLatin1String(providers[i % 5])},
			{QStringLiteral("channel"), QStringLiteral("Streamer channel %1").arg(i)},
			{QStringLiteral("channelId"), QStringLiteral("ch-%1").arg(i)},
			{QStringLiteral("connected"), (i + variant) % 7 != 0},
			{QStringLiteral("detail"), QStringLiteral("Reconnecting")},
		});
	return list;
}

QJsonObject user()
{
	return QJsonObject{{QStringLiteral("id"), QStringLiteral("user-bench")},
			   {QStringLiteral("name"), QStringLiteral("Bench Streamer")},
			   {QStringLiteral("email"), QStringLiteral("bench@vantiro.test")}};
}

Round round(int channelCount, int messageCount, int variant, bool allNew)
{
	// Channels and statistics get the same count and variant, so the same indexes are live in
	// both.
	return Round{channels(channelCount, variant, allNew), liveStats(channelCount, variant),
		     messages(messageCount, variant, allNew), adapters(qMin(channelCount, 20), variant)};
}

QByteArray chatBody(const QJsonArray &messages, const QJsonArray &adapters)
{
	return compactJson({{QStringLiteral("messages"), messages}, {QStringLiteral("adapters"), adapters}});
}

RoundBodies bodiesOf(const Round &round)
{
	// The deliver methods look these keys up by name; a key renamed only here would reach the
	// docks as an empty list.
	return {compactJson({{QStringLiteral("channels"), round.channels}, {QStringLiteral("user"), user()}}),
		compactJson({{QStringLiteral("stats"), round.stats}}), chatBody(round.messages, round.adapters)};
}

QByteArray copied(const QByteArray &bytes)
{
	// Returning the argument itself would only share its buffer, as Qt's implicit sharing does;
	// this constructor copies the bytes.
	return QByteArray(bytes.constData(), bytes.size());
}

ShownController::ShownController()
{
	require(access().channelsContainer() && access().chatList() && access().platformsLabel(),
		"the docks were not built");
	// Signed in, as during a stream; no request leaves (no service listens at the base URL).
	access().api().setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:9")));
	access().api().setSessionToken(QStringLiteral("bench-session"));
	// A running timer could fire in the processEvents() call of showMainWindow() and mix its work
	// into the scene.
	for (QTimer *timer : {access().healthTimer(), access().refreshTimer(), access().updateTimer()})
		if (timer)
			timer->stop();
	// On screen, so that rows are polished, laid out and painted as in OBS Studio.
	// The docks that a refresh round changes, each tall enough to show several rows, as a
	// streamer keeps them; the account and stream information docks are closed to make room. As wide as a dock
	// beside the preview.
	for (const char *id : {"vantiro.account", "vantiro.stream-information"})
		if (QWidget *root = access().docks().value(QLatin1String(id)))
			if (auto *dock = qobject_cast<QDockWidget *>(root->parentWidget()))
				dock->hide();
	showMainWindow(QSize(480, 1000));
	// Finishes the first layout and paint here, so that they are not charged to the first measured
	// change.
	settle();
}

void ShownController::handleRound(const Round &round) const
{
	VantiroApi &client = api();
	// As the periodic refresh leaves it: the statistics asked for with the list are on their way.
	access().liveStatsPending() = true;
	emit client.channelsLoaded(round.channels, user());
	emit client.liveStatsLoaded(round.stats);
	emit client.chatLoaded(round.messages, round.adapters);
}

void ShownController::deliverChat(const QByteArray &body)
{
	bool parsed = false;
	const QJsonObject reply =
		parsedBodies.objectOf(vantiro::Operation::LoadChat, QStringLiteral("Load chat"), body, &parsed);
	// A key that is absent or not an array gives an empty array, and the signal is emitted all the
	// same.
	emit api().chatLoaded(reply.value(QStringLiteral("messages")).toArray(),
			      reply.value(QStringLiteral("adapters")).toArray());
}

void ShownController::deliverChannels(const QByteArray &body)
{
	bool parsed = false;
	const QJsonObject reply =
		parsedBodies.objectOf(vantiro::Operation::LoadChannels, QStringLiteral("Load channels"), body, &parsed);
	emit api().channelsLoaded(reply.value(QStringLiteral("channels")).toArray(),
				  reply.value(QStringLiteral("user")).toObject());
}

void ShownController::deliverRound(const RoundBodies &bodies)
{
	bool parsed = false;
	// Set before the channels are delivered, as in handleRound(); the rest keeps that order too,
	// but here parsing is part of the cost.
	access().liveStatsPending() = true;
	deliverChannels(bodies.channels);
	const QJsonObject stats = parsedBodies.objectOf(vantiro::Operation::LoadPlatformStatus,
							QStringLiteral("Load platform status"), bodies.stats, &parsed);
	emit api().liveStatsLoaded(stats.value(QStringLiteral("stats")).toArray());
	deliverChat(bodies.chat);
}

int settle()
{
	PaintCounter paints;
	// Asked for by type, because without a running event loop a plain sendPostedEvents() can leave
	// deferred deletions queued.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	// Layout requests post further events (moves, resizes, the window's update request): go on until none is left.
	for (int pass = 0; pass < 8; ++pass)
		QCoreApplication::sendPostedEvents();
	return paints.painted;
}

double measure(benchmark::State &state, const std::function<void(int)> &step, int *painted)
{
	QElapsedTimer clock;
	clock.start();
	// The index starts at 0 in each call and rises by one, so a step that picks its reply by i % 2
	// replaces the previous one in every iteration.
	int next = 0;
	for (auto _ : state) {
		step(next++);
		*painted = settle();
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
	// Covers the steps and their settling in wall-clock time: 50 iterations in 100 ms give 2.0.
	return double(clock.nsecsElapsed()) / double(state.iterations()) / 1e6;
}

double timed(const std::function<void()> &change)
{
	QElapsedTimer clock;
	clock.start();
	change();
	settle();
	return double(clock.nsecsElapsed()) / 1e6;
}

double timedOnThread(const std::function<void()> &change)
{
	timespec start{};
	timespec end{};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
	change();
	settle();
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
	// The nanosecond difference may be negative and still adds up: from 1 s 900,000,000 ns to 2 s
	// 100,000,000 ns is 1000 - 800 = 200 ms.
	return double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6;
}

} // namespace scenes
