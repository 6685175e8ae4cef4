// SPDX-License-Identifier: GPL-2.0-or-later
// What a chat reply and a category reply cost the user once they have changed:
// the handler (rows, badges, the scroll to the bottom, the suggestions refilled)
// and then the layout and paint the event loop does before the next frame. The
// chat is measured moved on by one message (most rows seen before), one message
// after 10,000 (the rows kept, one added) and all new (nothing seen before). Each figure carries, as parse_ms, what
// parsing the same reply bytes with QJsonDocument costs. The reply that repeats itself is measured as the client hands
// it on (the same bytes again) and with the same content in other bytes.

#include "compact-json.hpp"
#include "dock-scenes.hpp"

#include <QComboBox>
#include <QDockWidget>
#include <QJsonDocument>

#include <functional>

namespace {

// The shared loop, reported against what parsing the reply body costs.
void measure(benchmark::State &state, const QByteArray &body, const std::function<void(int)> &step)
{
	int painted = 0;
	const double ms = scenes::measure(state, step, &painted);
	const double parseMs = meanParseMilliseconds({body}, 5);
	state.counters["parse_ms"] = parseMs;
	state.counters["x_parse"] = parseMs > 0 ? ms / parseMs : 0;
	state.counters["painted"] = painted;
}

// Each reply moves the recent messages on by one: one row is new, the others were shown before.
void BM_ChatChanged(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const int count = int(state.range(0));
	const QJsonArray adapters = scenes::adapters(4, 1);
	const QJsonArray replies[2] = {scenes::messages(count, 1), scenes::messages(count, 2)};
	emit running.api().chatLoaded(replies[1], adapters);
	scenes::settle();
	measure(state, scenes::chatBody(replies[0], adapters),
		[&](int i) { emit running.api().chatLoaded(replies[i % 2], adapters); });
	if (running.access().chatList()->count() != count)
		state.SkipWithError("the list was not rebuilt");
}

// 10,000 messages shown, then the next reply: one message more, or the window of recent messages
// moved on by one (the oldest gone). Only that reply and its settling are timed; each reply is
// made anew while the clock stands, as parsing a reply would, so it shares nothing with the last.
void BM_ChatOneNew(benchmark::State &state, bool slides)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const int count = int(state.range(0));
	const QJsonArray adapters = scenes::adapters(4, 1);
	const auto reply = [&](int step) {
		return slides ? scenes::messages(count, 1 + step) : scenes::messages(count + step, 1);
	};
	emit running.api().chatLoaded(reply(0), adapters);
	scenes::settle();
	int step = 0;
	int painted = 0;
	for (auto _ : state) {
		state.PauseTiming();
		const QJsonArray next = reply(++step);
		state.ResumeTiming();
		emit running.api().chatLoaded(next, adapters);
		painted = scenes::settle();
	}
	state.SetItemsProcessed(state.iterations());
	const double parseMs = meanParseMilliseconds({scenes::chatBody(reply(1), adapters)}, 5);
	state.counters["parse_ms"] = parseMs;
	state.counters["painted"] = painted;
	QListWidget *list = running.access().chatList();
	const int expected = slides ? count : count + step;
	const QJsonObject newest = reply(step).last().toObject();
	const QString newestRow = newest.value(QStringLiteral("channel")).toString() + QStringLiteral(" \u2022 ") +
				  newest.value(QStringLiteral("author")).toString() + QStringLiteral(": ") +
				  newest.value(QStringLiteral("text")).toString();
	if (list->count() != expected || list->item(expected - 1)->text() != newestRow)
		state.SkipWithError("the list does not show the newest reply");
}

// The worst case: every row of every reply is new, nothing measured before can be reused.
void BM_ChatAllNew(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const int count = int(state.range(0));
	const QJsonArray adapters = scenes::adapters(4, 1);
	QList<QJsonArray> replies;
	for (int variant = 1; variant <= 8; ++variant)
		replies.append(scenes::messages(count, variant, true));
	measure(state, scenes::chatBody(replies[0], adapters),
		[&](int i) { emit running.api().chatLoaded(replies[i % 8], adapters); });
}

// The periodic reply that repeats itself byte for byte, as the client hands it on: the body is
// compared with the last one and not parsed again; nothing is rebuilt.
void BM_ChatUnchanged(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const int count = int(state.range(0));
	const QByteArray body = scenes::chatBody(scenes::messages(count, 1), scenes::adapters(4, 1));
	const QByteArray bodies[2] = {scenes::copied(body), scenes::copied(body)};
	running.deliverChat(body);
	scenes::settle();
	QListWidgetItem *first = running.access().chatList()->item(0);
	measure(state, body, [&](int i) { running.deliverChat(bodies[i % 2]); });
	if (running.access().chatList()->item(0) != first)
		state.SkipWithError("an unchanged reply rebuilt the list");
}

// A reply with the same content in other bytes (the service wrote its keys in another order):
// parsed anew (parse_ms), then compared by content in the handler; nothing is rebuilt.
void BM_ChatUnchangedOtherBytes(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const int count = int(state.range(0));
	const QJsonArray adapters = scenes::adapters(4, 1);
	const QByteArray body = scenes::chatBody(scenes::messages(count, 1), adapters);
	// Each parsed on its own, so that no two share what they hold.
	QList<QJsonObject> replies;
	for (int i = 0; i < 4; ++i)
		replies.append(QJsonDocument::fromJson(body).object());
	const auto deliver = [&](const QJsonObject &reply) {
		emit running.api().chatLoaded(reply.value(QStringLiteral("messages")).toArray(),
					      reply.value(QStringLiteral("adapters")).toArray());
	};
	deliver(replies[0]);
	scenes::settle();
	QListWidgetItem *first = running.access().chatList()->item(0);
	measure(state, body, [&](int i) { deliver(replies[1 + i % 3]); });
	if (running.access().chatList()->item(0) != first)
		state.SkipWithError("an unchanged reply rebuilt the list");
}

// A repaint of the whole list (the user scrolls, or a window uncovers it) while the newest
// message is a hostile 200,000 characters long: a row draws what fits, whatever the text holds.
void BM_ChatRepaintWithHugeMessage(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	QJsonArray list = scenes::messages(500, 1);
	QJsonObject huge = list.last().toObject();
	huge.insert(QStringLiteral("text"), QString(int(state.range(0)), QLatin1Char('w')));
	list.append(huge);
	emit running.api().chatLoaded(list, scenes::adapters(4, 1));
	scenes::settle();
	QWidget *viewport = running.access().chatList()->viewport();
	measure(state, scenes::chatBody(list, scenes::adapters(4, 1)), [&](int) { viewport->update(); });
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

// A category reply refilling the suggestions while the user types in the field.
void BM_CategoryRefill(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const int count = int(state.range(0));
	const QJsonArray replies[2] = {categories(count, 1), categories(count, 2)};
	QComboBox *combo = running.access().twitchCategoryCombo();
	if (auto *dock = qobject_cast<QDockWidget *>(
		    running.access().docks().value(QStringLiteral("vantiro.stream-information"))->parentWidget()))
		dock->show();
	scenes::settle();
	combo->setEditText(QStringLiteral("categ"));
	measure(state, compactJson({{QStringLiteral("categories"), replies[0]}}),
		[&](int i) { emit running.api().categoriesLoaded(QStringLiteral("twitch"), replies[i % 2]); });
	if (combo->count() != count || combo->currentText() != QLatin1String("categ"))
		state.SkipWithError("the suggestions were not refilled");
}

void sizes(benchmark::internal::Benchmark *b)
{
	for (int count : {10, 100, 500, 1000, 10000})
		b->Arg(count);
	b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ChatChanged)->Apply(sizes);
BENCHMARK(BM_ChatAllNew)->Apply(sizes);
BENCHMARK_CAPTURE(BM_ChatOneNew, more, false)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChatOneNew, sliding, true)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatUnchanged)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatUnchangedOtherBytes)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatRepaintWithHugeMessage)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategoryRefill)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
