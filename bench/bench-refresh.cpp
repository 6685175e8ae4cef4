// SPDX-License-Identifier: GPL-2.0-or-later
// What the channel list and a whole 10-second refresh round cost the user: the
// handlers of the replies (channel list, live statistics, chat) and then the
// deferred deletions, layout and paint that the event loop does with them before
// the next frame. Every size is measured with replies that changed (the same
// channels with new statuses, the chat moved on by one message), with replies that
// are all new (nothing on screen can be reused), and, for the round, unchanged.
// Each figure carries, as parse_ms, what parsing the same reply bodies with
// QJsonDocument costs, and as x_parse the ratio of the two.

#include "compact-json.hpp"
#include "dock-scenes.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <functional>
#include <string>

#include <malloc.h>

namespace {

QByteArray channelsBody(const QJsonArray &channels)
{
	return compactJson({{QStringLiteral("channels"), channels}, {QStringLiteral("user"), scenes::user()}});
}

QList<QByteArray> roundBodies(const scenes::Round &round)
{
	return {channelsBody(round.channels), compactJson({{QStringLiteral("stats"), round.stats}}),
		compactJson(
			{{QStringLiteral("messages"), round.messages}, {QStringLiteral("adapters"), round.adapters}})};
}

void reportAgainstParse(benchmark::State &state, const QList<QByteArray> &bodies, double perIterationMs, int painted)
{
	const double parseMs = meanParseMilliseconds(bodies, 5);
	state.counters["parse_ms"] = parseMs;
	state.counters["x_parse"] = parseMs > 0 ? perIterationMs / parseMs : 0;
	state.counters["painted"] = painted;
}

// The shared loop, reported against the parse cost of the bodies.
void measure(benchmark::State &state, const QList<QByteArray> &bodies, const std::function<void(int)> &step)
{
	int painted = 0;
	const double ms = scenes::measure(state, step, &painted);
	reportAgainstParse(state, bodies, ms, painted);
}

// The same channels as on screen, with statuses and live counts that moved on.
void BM_ChannelListChanged(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const int count = int(state.range(0));
	const QJsonArray lists[2] = {scenes::channels(count, 1), scenes::channels(count, 2)};
	emit running.api().channelsLoaded(lists[1], scenes::user());
	scenes::settle();
	measure(state, {channelsBody(lists[0])},
		[&](int i) { emit running.api().channelsLoaded(lists[i % 2], scenes::user()); });
}

// Channels never seen before: every row must be made.
void BM_ChannelListAllNew(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const int count = int(state.range(0));
	QList<QJsonArray> lists;
	for (int variant = 1; variant <= 4; ++variant)
		lists.append(scenes::channels(count, variant, true));
	measure(state, {channelsBody(lists[0])},
		[&](int i) { emit running.api().channelsLoaded(lists[i % 4], scenes::user()); });
}

// The round as it comes while streaming: statuses, live counts, one chat message and the adapters changed.
void BM_RefreshRoundChanged(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const int channelCount = int(state.range(0));
	const int messageCount = int(state.range(1));
	const scenes::Round rounds[2] = {scenes::round(channelCount, messageCount, 1),
					 scenes::round(channelCount, messageCount, 2)};
	running.handleRound(rounds[1]);
	scenes::settle();
	measure(state, roundBodies(rounds[0]), [&](int i) { running.handleRound(rounds[i % 2]); });
}

// A round in which every channel and every message is new.
void BM_RefreshRoundAllNew(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const int channelCount = int(state.range(0));
	const int messageCount = int(state.range(1));
	QList<scenes::Round> rounds;
	for (int variant = 1; variant <= 4; ++variant)
		rounds.append(scenes::round(channelCount, messageCount, variant, true));
	measure(state, roundBodies(rounds[0]), [&](int i) { running.handleRound(rounds[i % 4]); });
}

// The usual round: the service answers what it answered ten seconds ago, byte for byte.
void BM_RefreshRoundUnchanged(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const int channelCount = int(state.range(0));
	const int messageCount = int(state.range(1));
	const scenes::RoundBodies bodies = scenes::bodiesOf(scenes::round(channelCount, messageCount, 1));
	// The same bytes again, each time in buffers of their own, as the client receives them.
	const auto copy = [](const scenes::RoundBodies &round) {
		return scenes::RoundBodies{scenes::copied(round.channels), scenes::copied(round.stats),
					   scenes::copied(round.chat)};
	};
	const scenes::RoundBodies again[2] = {copy(bodies), copy(bodies)};
	running.deliverRound(bodies);
	scenes::settle();
	measure(state, {bodies.channels, bodies.stats, bodies.chat},
		[&](int i) { running.deliverRound(again[i % 2]); });
}

// Heap the rows of 1,000 channels hold once they are on screen, per row.
void BM_ChannelRowMemory(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const int count = int(state.range(0));
	const QJsonArray empty;
	const QJsonArray list = scenes::channels(count, 1, true);
	double perRow = 0;
	for (auto _ : state) {
		emit running.api().channelsLoaded(empty, scenes::user());
		scenes::settle();
		const size_t before = mallinfo2().uordblks;
		emit running.api().channelsLoaded(list, scenes::user());
		scenes::settle();
		perRow = (double(mallinfo2().uordblks) - double(before)) / count;
	}
	state.counters["bytes_per_row"] = perRow;
}

// Parsing alone, for reference.
void BM_ParseRoundReplies(benchmark::State &state)
{
	const QList<QByteArray> bodies = roundBodies(scenes::round(50, 500, 1));
	qint64 bytes = 0;
	for (const QByteArray &body : bodies)
		bytes += body.size();
	for (auto _ : state)
		for (const QByteArray &body : bodies)
			benchmark::DoNotOptimize(QJsonDocument::fromJson(body).isObject());
	state.SetBytesProcessed(state.iterations() * bytes);
}

// The changed round reply by reply: each handler with the layout and paint it causes, on the
// wall clock and in the UI thread's processor time; no one of them may take a frame.
void BM_RefreshRoundPerReply(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const scenes::Round rounds[2] = {scenes::round(int(state.range(0)), int(state.range(1)), 1),
					 scenes::round(int(state.range(0)), int(state.range(1)), 2)};
	running.handleRound(rounds[1]);
	scenes::settle();
	VantiroApi &client = running.api();
	double wall[3] = {0, 0, 0};
	double cpu[3] = {0, 0, 0};
	const auto add = [&](int reply, const std::function<void()> &handle) {
		QElapsedTimer clock;
		clock.start();
		cpu[reply] += scenes::timedOnThread(handle);
		wall[reply] += double(clock.nsecsElapsed()) / 1e6;
	};
	int next = 0;
	for (auto _ : state) {
		const scenes::Round &round = rounds[next++ % 2];
		running.access().liveStatsPending() = true;
		add(0, [&]() { emit client.channelsLoaded(round.channels, scenes::user()); });
		add(1, [&]() { emit client.liveStatsLoaded(round.stats); });
		add(2, [&]() { emit client.chatLoaded(round.messages, round.adapters); });
	}
	const char *names[3] = {"channels", "stats", "chat"};
	for (int reply = 0; reply < 3; ++reply) {
		state.counters[std::string(names[reply]) + "_ms"] = wall[reply] / double(state.iterations());
		state.counters[std::string(names[reply]) + "_cpu_ms"] = cpu[reply] / double(state.iterations());
	}
}

void sizes(benchmark::internal::Benchmark *b)
{
	for (int count : {10, 50, 100, 1000, 10000})
		b->Arg(count);
	b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ChannelListChanged)->Apply(sizes);
BENCHMARK(BM_ChannelListAllNew)->Apply(sizes);
// Rounds of N channels and N messages, and the streamer's usual 50 channels with 500 messages.
void roundSizes(benchmark::internal::Benchmark *b)
{
	for (int count : {10, 100, 1000, 10000})
		b->Args({count, count});
	b->Args({50, 500});
	b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RefreshRoundChanged)->Apply(roundSizes);
BENCHMARK(BM_RefreshRoundAllNew)->Apply(roundSizes);
BENCHMARK(BM_RefreshRoundUnchanged)->Apply(roundSizes);
BENCHMARK(BM_ChannelRowMemory)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRoundReplies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshRoundPerReply)->Args({50, 500})->Unit(benchmark::kMillisecond);

} // namespace
