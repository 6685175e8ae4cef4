// SPDX-License-Identifier: GPL-2.0-or-later
// What a hostile text from the service costs once it reaches the docks: one letter followed by
// 30,000 combining accents (60 KB of JSON), beside an ordinary text. Measured: the text guard
// itself, a repaint of the channel list whose one row has such a name and status, the account
// page shown for an account of such a name and plan, a failure line carrying such a message, a
// save report, category suggestions and the chat's targets naming such a channel.

#include "dock-scenes.hpp"
#include "vantiro-channel-list.hpp"
#include "vantiro-operations.hpp"
#include "vantiro-ui.hpp"

#include <QDockWidget>
#include <QJsonArray>
#include <QJsonObject>

namespace {

QString textOf(int kind)
{
	if (kind == 0)
		return QStringLiteral("Friday night stream with the whole community");
	return QStringLiteral("a") + QString(30000, QChar(0x0301));
}

const char *labelOf(int kind)
{
	return kind == 0 ? "ordinary" : "a letter and 30,000 combining marks";
}

void BM_TextGuard(benchmark::State &state)
{
	const QString text = textOf(int(state.range(0)));
	for (auto _ : state)
		benchmark::DoNotOptimize(vantiro::shownText(text));
	state.SetLabel(labelOf(int(state.range(0))));
}

void BM_ChannelRowRepaint(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const QString text = textOf(int(state.range(0)));
	emit running.api().channelsLoaded(QJsonArray{QJsonObject{{"id", "c1"},
								 {"name", text},
								 {"providerName", "Twitch"},
								 {"status", text},
								 {"selected", true}}},
					  scenes::user());
	scenes::settle();
	VantiroChannelList *list = running.access().channelList();
	if (!list || !list->isVisible() || list->model()->rowCount() != 1) {
		state.SkipWithError("the channel row is not on screen");
		return;
	}
	int painted = 0;
	state.counters["ms"] = scenes::measure(
		state, [list](int) { list->viewport()->repaint(); }, &painted);
	state.SetLabel(labelOf(int(state.range(0))));
}

// The account and stream information docks on screen as well, signed in.
struct AccountShown : scenes::ShownController {
	AccountShown()
	{
		for (const char *id : {"vantiro.account", "vantiro.stream-information"})
			if (QWidget *root = access().docks().value(QLatin1String(id)))
				if (auto *dock = qobject_cast<QDockWidget *>(root->parentWidget()))
					dock->show();
		emit api().accountLoaded(scenes::user());
		scenes::settle();
	}
};

void BM_AccountPageShown(benchmark::State &state)
{
	AccountShown running;
	if (!running.readyFor(state))
		return;
	const QString text = textOf(int(state.range(0)));
	const QJsonObject accounts[2] = {
		scenes::user(),
		QJsonObject{{"name", text}, {"email", "e@vantiro.test"}, {"plan", QJsonObject{{"name", text}}}}};
	int painted = 0;
	state.counters["ms"] = scenes::measure(
		state, [&](int i) { emit running.api().accountLoaded(accounts[1 - i % 2]); }, &painted);
	state.SetLabel(labelOf(int(state.range(0))));
}

void BM_FailureLine(benchmark::State &state)
{
	AccountShown running;
	if (!running.readyFor(state))
		return;
	const QString messages[2] = {QStringLiteral("Connection refused"), textOf(int(state.range(0)))};
	int painted = 0;
	state.counters["ms"] = scenes::measure(
		state,
		[&](int i) {
			emit running.api().requestFailed(QStringLiteral("Load channels"), messages[1 - i % 2],
							 vantiro::Operation::LoadChannels);
		},
		&painted);
	state.SetLabel(labelOf(int(state.range(0))));
}

// A save whose one failed push names such a channel with such a reason.
void BM_SaveReport(benchmark::State &state)
{
	AccountShown running;
	if (!running.readyFor(state))
		return;
	const QString text = textOf(int(state.range(0)));
	const QJsonArray results[2] = {QJsonArray{QJsonObject{{"ok", true}}},
				       QJsonArray{QJsonObject{{"channel", text}, {"error", text}}}};
	int painted = 0;
	state.counters["ms"] = scenes::measure(
		state, [&](int i) { emit running.api().streamProfileSaved(QJsonObject(), results[1 - i % 2]); },
		&painted);
	state.SetLabel(labelOf(int(state.range(0))));
}

// Category suggestions while the user types, one of them such a name.
void BM_CategoryList(benchmark::State &state)
{
	AccountShown running;
	if (!running.readyFor(state))
		return;
	const QString text = textOf(int(state.range(0)));
	const QJsonArray replies[2] = {QJsonArray{QJsonObject{{"name", "Just Chatting"}}},
				       QJsonArray{QJsonObject{{"name", text}}, QJsonObject{{"name", "IRL"}}}};
	int painted = 0;
	state.counters["ms"] = scenes::measure(
		state,
		[&](int i) { emit running.api().categoriesLoaded(QStringLiteral("twitch"), replies[1 - i % 2]); },
		&painted);
	state.SetLabel(labelOf(int(state.range(0))));
}

// The chat's targets rebuilt for a connected channel of such a name.
void BM_ChatTargets(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const QString text = textOf(int(state.range(0)));
	const QJsonArray adapters[2] = {
		QJsonArray{QJsonObject{
			{"connected", true}, {"provider", "twitch"}, {"channel", "Main"}, {"channelId", "c1"}}},
		QJsonArray{QJsonObject{
			{"connected", true}, {"provider", "twitch"}, {"channel", text}, {"channelId", "c2"}}}};
	int painted = 0;
	state.counters["ms"] = scenes::measure(
		state, [&](int i) { emit running.api().chatLoaded(QJsonArray(), adapters[1 - i % 2]); }, &painted);
	state.SetLabel(labelOf(int(state.range(0))));
}

} // namespace

BENCHMARK(BM_TextGuard)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChannelRowRepaint)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccountPageShown)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FailureLine)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveReport)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategoryList)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatTargets)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
