// What one 10-second refresh round costs on the UI thread: the handlers of its
// three replies (channel list, live statistics, chat) with 50 channels, 20 chat
// adapters and 500 chat messages, once unchanged and once changed, including the
// deferred deletions and the layout the event loop does right after. Each figure
// carries, as parse_ms, what parsing the same three reply bodies with
// QJsonDocument costs, and as x_parse the ratio of the two.

#include "bench-support.hpp"
#include "compact-json.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>

namespace {

const int channelCount = 50;
const int adapterCount = 20;
const int messageCount = 500;

const char *const providers[] = {"twitch", "youtube", "kick", "facebook", "instagram"};
const char *const providerNames[] = {"Twitch", "YouTube", "Kick", "Facebook", "Instagram"};

struct RunningController : BenchController {
	RunningController()
	{
		require(access().channelsContainer() && access().chatList(), "the docks were not built");
		// Signed in, as during a stream; no request leaves (no service listens at the base URL).
		access().api().setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:9")));
		access().api().setSessionToken(QStringLiteral("bench-session"));
		for (QTimer *timer : {access().healthTimer(), access().refreshTimer(), access().updateTimer()})
			timer->stop();
		// Shown, so that rows are polished and laid out as in OBS Studio.
		showMainWindow(QSize(1400, 1000));
	}
};

// One round's three replies as the service sends them; `variant` changes what a live stream changes.
struct Round {
	QByteArray channelsBody;
	QByteArray statsBody;
	QByteArray chatBody;
	QJsonArray channels;
	QJsonObject user;
	QJsonArray stats;
	QJsonArray messages;
	QJsonArray adapters;
};

Round makeRound(int variant)
{
	Round round;
	for (int i = 0; i < channelCount; ++i) {
		const int p = i % 5;
		const bool live = (i + variant) % 3 == 0;
		round.channels.append(QJsonObject{
			{QStringLiteral("id"), QStringLiteral("ch-%1-%2").arg(QLatin1String(providers[p])).arg(i)},
			{QStringLiteral("provider"), QLatin1String(providers[p])},
			{QStringLiteral("providerName"), QLatin1String(providerNames[p])},
			{QStringLiteral("name"), QStringLiteral("Streamer channel %1").arg(i)},
			{QStringLiteral("status"), live ? QStringLiteral("Live") : QStringLiteral("Connected")},
			{QStringLiteral("selected"), i % 4 != 0},
		});
		round.stats.append(QJsonObject{{QStringLiteral("channelId"), QStringLiteral("ch-%1").arg(i)},
					       {QStringLiteral("provider"), QLatin1String(providers[p])},
					       {QStringLiteral("status"), live ? "live" : "offline"},
					       {QStringLiteral("viewers"), live ? 100 + i + variant : 0}});
	}
	round.user = QJsonObject{{QStringLiteral("id"), QStringLiteral("user-bench")},
				 {QStringLiteral("name"), QStringLiteral("Bench Streamer")},
				 {QStringLiteral("email"), QStringLiteral("bench@vantiro.test")}};
	for (int i = 0; i < messageCount; ++i)
		round.messages.append(QJsonObject{
			{QStringLiteral("id"), QStringLiteral("m-%1").arg(i + variant)},
			{QStringLiteral("provider"), QLatin1String(providers[(i + variant) % 3])},
			{QStringLiteral("channel"),
			 QStringLiteral("Streamer channel %1").arg((i + variant) % adapterCount)},
			{QStringLiteral("author"), QStringLiteral("viewer_%1").arg((i + variant) * 7919 % 10007)},
			{QStringLiteral("text"),
			 QStringLiteral("message %1 with a few words of chat, emotes and a link").arg(i + variant)},
		});
	for (int i = 0; i < adapterCount; ++i)
		round.adapters.append(QJsonObject{
			{QStringLiteral("provider"), QLatin1String(providers[i % 5])},
			{QStringLiteral("channel"), QStringLiteral("Streamer channel %1").arg(i)},
			{QStringLiteral("channelId"), QStringLiteral("ch-%1").arg(i)},
			{QStringLiteral("connected"), (i + variant) % 7 != 0},
			{QStringLiteral("detail"), QStringLiteral("Reconnecting")},
		});
	round.channelsBody =
		compactJson({{QStringLiteral("channels"), round.channels}, {QStringLiteral("user"), round.user}});
	round.statsBody = compactJson({{QStringLiteral("stats"), round.stats}});
	round.chatBody = compactJson(
		{{QStringLiteral("messages"), round.messages}, {QStringLiteral("adapters"), round.adapters}});
	return round;
}

const int parseRuns = 50;

// Mean time of QJsonDocument::fromJson on the round's three bodies together, in milliseconds.
double parseMilliseconds(const Round &round)
{
	return meanParseMilliseconds({round.channelsBody, round.statsBody, round.chatBody}, parseRuns);
}

// The handlers of one round, then what the event loop does with their results before the next frame.
void handleRound(VantiroApi &api, const Round &round)
{
	emit api.channelsLoaded(round.channels, round.user);
	emit api.liveStatsLoaded(round.stats);
	emit api.chatLoaded(round.messages, round.adapters);
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QCoreApplication::sendPostedEvents();
}

// Kept out of line so that a profiler can tell one rebuild apart.
__attribute__((noinline)) void handleChannelList(VantiroApi &api, const Round &round)
{
	emit api.channelsLoaded(round.channels, round.user);
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QCoreApplication::sendPostedEvents();
}

void reportAgainstParse(benchmark::State &state, const Round &round, double roundMs)
{
	const double parseMs = parseMilliseconds(round);
	state.counters["parse_ms"] = parseMs;
	state.counters["x_parse"] = parseMs > 0 ? roundMs / parseMs : 0;
}

// The usual round: the service answers what it answered ten seconds ago.
void BM_RefreshRoundUnchanged(benchmark::State &state)
{
	RunningController running;
	if (!running.readyFor(state))
		return;
	const Round round = makeRound(1);
	VantiroApi &api = running.access().api();
	handleRound(api, round);
	QElapsedTimer clock;
	clock.start();
	for (auto _ : state)
		handleRound(api, round);
	const double roundMs = double(clock.nsecsElapsed()) / double(state.iterations()) / 1e6;
	if (running.access().chatList()->count() != messageCount)
		state.SkipWithError("the chat list does not show the messages");
	reportAgainstParse(state, round, roundMs);
}

// A round in which statuses, live counts, every chat message and the adapters changed.
void BM_RefreshRoundChanged(benchmark::State &state)
{
	RunningController running;
	if (!running.readyFor(state))
		return;
	const Round rounds[2] = {makeRound(1), makeRound(2)};
	VantiroApi &api = running.access().api();
	handleRound(api, rounds[1]);
	int next = 0;
	QElapsedTimer clock;
	clock.start();
	for (auto _ : state) {
		handleRound(api, rounds[next]);
		next ^= 1;
	}
	const double roundMs = double(clock.nsecsElapsed()) / double(state.iterations()) / 1e6;
	reportAgainstParse(state, rounds[0], roundMs);
}

// The channel list on its own, changed by every reply: all 50 rows are rebuilt.
void BM_ChannelListRebuild(benchmark::State &state)
{
	RunningController running;
	if (!running.readyFor(state))
		return;
	const Round rounds[2] = {makeRound(1), makeRound(2)};
	const Round &round = rounds[0];
	VantiroApi &api = running.access().api();
	QElapsedTimer clock;
	clock.start();
	int next = 0;
	for (auto _ : state) {
		handleChannelList(api, rounds[next]);
		next ^= 1;
	}
	const double listMs = double(clock.nsecsElapsed()) / double(state.iterations()) / 1e6;
	const double parseMs = meanParseMilliseconds({round.channelsBody}, parseRuns);
	state.counters["parse_ms"] = parseMs;
	state.counters["x_parse"] = parseMs > 0 ? listMs / parseMs : 0;
}

// Parsing alone, for reference.
void BM_ParseRoundReplies(benchmark::State &state)
{
	const Round round = makeRound(1);
	for (auto _ : state)
		for (const QByteArray *body : {&round.channelsBody, &round.statsBody, &round.chatBody})
			benchmark::DoNotOptimize(QJsonDocument::fromJson(*body).isObject());
	state.SetBytesProcessed(state.iterations() *
				(round.channelsBody.size() + round.statsBody.size() + round.chatBody.size()));
}

BENCHMARK(BM_RefreshRoundUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshRoundChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelListRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRoundReplies)->Unit(benchmark::kMillisecond);

} // namespace
