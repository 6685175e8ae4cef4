// What a chat reply and a category reply cost on the UI thread once they have
// changed: the chat list rebuilt (rows, badges, layout and the scroll to the
// bottom) and the category suggestions refilled. Each figure carries, as
// parse_ms, what parsing the same reply bytes with QJsonDocument costs.

#include "bench-support.hpp"
#include "compact-json.hpp"

namespace {

struct RunningController : BenchController {
	RunningController()
	{
		require(access().chatList() && access().twitchCategoryCombo(), "the docks were not built");
		// Shown, so that the list really lays out its rows as it does in OBS Studio.
		showMainWindow();
	}
};

const char *const providers[] = {"twitch", "youtube", "kick", "TikTok"};

// Messages as a busy stream shows them; `variant` changes the newest one so two replies differ,
// or every one of them when `allNew` is set.
QJsonArray chatMessages(int count, int variant, bool allNew = false)
{
	QJsonArray messages;
	for (int i = 0; i < count; ++i) {
		messages.append(QJsonObject{
			{QStringLiteral("id"), QStringLiteral("m-%1").arg(i)},
			{QStringLiteral("provider"), QLatin1String(providers[i % 4])},
			{QStringLiteral("channel"), QStringLiteral("Main channel %1").arg(i % 3)},
			{QStringLiteral("author"), QStringLiteral("viewer_%1").arg(i * 7919 % 10007)},
			{QStringLiteral("text"),
			 QStringLiteral("message %1 with a few words of chat, emotes and a link %2")
				 .arg(i)
				 .arg(allNew || i == count - 1 ? variant : 0)},
		});
	}
	return messages;
}

QJsonArray chatAdapters()
{
	QJsonArray adapters;
	for (int i = 0; i < 4; ++i)
		adapters.append(QJsonObject{{QStringLiteral("provider"), QLatin1String(providers[i])},
					    {QStringLiteral("channel"), QStringLiteral("Main channel %1").arg(i)},
					    {QStringLiteral("channelId"), QStringLiteral("ch-%1").arg(i)},
					    {QStringLiteral("connected"), i != 3},
					    {QStringLiteral("detail"), QStringLiteral("Reconnecting")}});
	return adapters;
}

QJsonArray categories(int count, int variant)
{
	QJsonArray list;
	for (int i = 0; i < count; ++i)
		list.append(QJsonObject{
			{QStringLiteral("id"), QString::number(100000 + i)},
			{QStringLiteral("name"), QStringLiteral("Category %1 of search %2").arg(i).arg(variant)},
			{QStringLiteral("boxArtUrl"), QStringLiteral("https://static.example/%1.jpg").arg(i)}});
	return list;
}

// Mean time of QJsonDocument::fromJson on the bytes, in milliseconds.
double parseMilliseconds(const QByteArray &bytes)
{
	return meanParseMilliseconds({bytes}, 20);
}

QByteArray chatReplyBytes(int count)
{
	return compactJson(
		{{QStringLiteral("messages"), chatMessages(count, 1)}, {QStringLiteral("adapters"), chatAdapters()}});
}

// Every reply differs from the one before, so each one rebuilds the whole list.
void BM_ChatRebuildChanged(benchmark::State &state)
{
	RunningController running;
	if (!running.readyFor(state))
		return;
	const int count = int(state.range(0));
	const QJsonArray replies[2] = {chatMessages(count, 1), chatMessages(count, 2)};
	const QJsonArray adapters = chatAdapters();
	VantiroApi &api = running.access().api();
	emit api.chatLoaded(replies[1], adapters);
	int next = 0;
	for (auto _ : state) {
		emit api.chatLoaded(replies[next], adapters);
		next ^= 1;
	}
	if (running.access().chatList()->count() != count)
		state.SkipWithError("the list was not rebuilt");
	state.counters["parse_ms"] = parseMilliseconds(chatReplyBytes(count));
	state.SetItemsProcessed(state.iterations() * count);
}

// The worst case: every row of every reply is new, nothing measured before can be reused.
void BM_ChatRebuildAllNew(benchmark::State &state)
{
	RunningController running;
	if (!running.readyFor(state))
		return;
	const int count = int(state.range(0));
	QList<QJsonArray> replies;
	for (int variant = 1; variant <= 64; ++variant)
		replies.append(chatMessages(count, variant, true));
	const QJsonArray adapters = chatAdapters();
	VantiroApi &api = running.access().api();
	int next = 0;
	for (auto _ : state) {
		emit api.chatLoaded(replies[next], adapters);
		next = (next + 1) % replies.size();
	}
	state.counters["parse_ms"] = parseMilliseconds(chatReplyBytes(count));
	state.SetItemsProcessed(state.iterations() * count);
}

// The same as a changed reply, with the visible rows painted as the next frame would.
void BM_ChatRebuildChangedAndPaint(benchmark::State &state)
{
	RunningController running;
	if (!running.readyFor(state))
		return;
	const int count = int(state.range(0));
	const QJsonArray replies[2] = {chatMessages(count, 1), chatMessages(count, 2)};
	const QJsonArray adapters = chatAdapters();
	VantiroApi &api = running.access().api();
	QWidget *viewport = running.access().chatList()->viewport();
	int next = 0;
	for (auto _ : state) {
		emit api.chatLoaded(replies[next], adapters);
		viewport->repaint();
		next ^= 1;
	}
	state.counters["parse_ms"] = parseMilliseconds(chatReplyBytes(count));
	state.SetItemsProcessed(state.iterations() * count);
}

// The periodic reply that repeats itself: compared, nothing rebuilt.
void BM_ChatUnchanged(benchmark::State &state)
{
	RunningController running;
	if (!running.readyFor(state))
		return;
	const int count = int(state.range(0));
	const QJsonArray messages = chatMessages(count, 1);
	const QJsonArray adapters = chatAdapters();
	VantiroApi &api = running.access().api();
	emit api.chatLoaded(messages, adapters);
	QListWidgetItem *first = running.access().chatList()->item(0);
	for (auto _ : state)
		emit api.chatLoaded(messages, adapters);
	if (running.access().chatList()->item(0) != first)
		state.SkipWithError("an unchanged reply rebuilt the list");
	state.counters["parse_ms"] = parseMilliseconds(chatReplyBytes(count));
	state.SetItemsProcessed(state.iterations() * count);
}

// A category reply refilling the suggestions while the user types in the field.
void BM_CategoryRefill(benchmark::State &state)
{
	RunningController running;
	if (!running.readyFor(state))
		return;
	const int count = int(state.range(0));
	const QJsonArray replies[2] = {categories(count, 1), categories(count, 2)};
	VantiroApi &api = running.access().api();
	QComboBox *combo = running.access().twitchCategoryCombo();
	combo->setEditText(QStringLiteral("categ"));
	int next = 0;
	for (auto _ : state) {
		emit api.categoriesLoaded(QStringLiteral("twitch"), replies[next]);
		next ^= 1;
	}
	if (combo->count() != count || combo->currentText() != QLatin1String("categ"))
		state.SkipWithError("the suggestions were not refilled");
	state.counters["parse_ms"] = parseMilliseconds(compactJson({{QStringLiteral("categories"), replies[0]}}));
	state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_ChatRebuildChanged)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatRebuildAllNew)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatRebuildChangedAndPaint)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatUnchanged)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategoryRefill)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
