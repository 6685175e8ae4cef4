// SPDX-License-Identifier: GPL-2.0-or-later
// One hostile reply within the byte bound: 8,000,000 bytes of empty objects in the list a dock
// shows (about 2.7 million chat messages or channels). Timed from the body to the finished frame
// on the UI thread: the client's reading of the body, the dock's handler, layout and paint. Beside
// it, what parsing the same body alone costs (parse_ms, x_parse), and the resident memory each
// peaks at above what was resident before (peak_mb for the whole reply, parse_peak_mb for the
// parse alone). Between two floods a small reply of another shape is shown, untimed, so that each
// flood finds something else on screen, as the first one does.

#include "dock-scenes.hpp"

#include <QFile>
#include <QJsonDocument>

#include <malloc.h>

#include <algorithm>
#include <functional>

namespace {

const int floodBytes = 8000000;

// A body of exactly floodBytes: {"<key>":[{},{},...]}.
QByteArray floodBody(const char *key)
{
	const QByteArray head = QByteArray("{\"") + key + "\":[";
	const QByteArray tail = "{}]}";
	const int elements = (floodBytes - head.size() - tail.size()) / 3;
	QByteArray body = head;
	body.reserve(floodBytes);
	for (int i = 0; i < elements; ++i)
		body.append("{},", 3);
	body.append(tail);
	// Filled up to the size with blanks, which JSON allows between tokens.
	body.insert(head.size(), QByteArray(floodBytes - body.size(), ' '));
	return body;
}

qint64 statusKilobytes(const char *field)
{
	QFile status(QStringLiteral("/proc/self/status"));
	if (!status.open(QIODevice::ReadOnly))
		return 0;
	for (const QByteArray &line : status.readAll().split('\n'))
		if (line.startsWith(field))
			return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
	return 0;
}

// The resident memory now, with freed memory handed back and the peak set back to it.
qint64 residentBaseline()
{
	malloc_trim(0);
	QFile refs(QStringLiteral("/proc/self/clear_refs"));
	if (refs.open(QIODevice::WriteOnly))
		refs.write("5");
	return statusKilobytes("VmRSS:");
}

double peakMegabytesAbove(qint64 baselineKb)
{
	return double(statusKilobytes("VmHWM:") - baselineKb) / 1024.0;
}

void floodReply(benchmark::State &state, const QByteArray &body, const std::function<void(const QByteArray &)> &deliver,
		const std::function<void()> &showSmall)
{
	double uiMs = 0;
	double peakMb = 0;
	for (auto _ : state) {
		state.PauseTiming();
		showSmall();
		scenes::settle();
		const qint64 baseline = residentBaseline();
		state.ResumeTiming();
		uiMs += scenes::timedOnThread([&]() {
			deliver(body);
			scenes::settle();
		});
		state.PauseTiming();
		peakMb = std::max(peakMb, peakMegabytesAbove(baseline));
		state.ResumeTiming();
	}
	uiMs /= double(std::max<benchmark::IterationCount>(state.iterations(), 1));

	const qint64 baseline = residentBaseline();
	double parseMs = 0;
	const int parses = 3;
	for (int i = 0; i < parses; ++i)
		parseMs += scenes::timedOnThread([&]() {
			const QJsonDocument document = QJsonDocument::fromJson(body);
			benchmark::DoNotOptimize(document.isObject());
		});
	parseMs /= parses;
	state.counters["parse_peak_mb"] = peakMegabytesAbove(baseline);
	state.counters["ui_ms"] = uiMs;
	state.counters["parse_ms"] = parseMs;
	state.counters["x_parse"] = parseMs > 0 ? uiMs / parseMs : 0;
	state.counters["beyond_parse_ms"] = uiMs - parseMs;
	state.counters["peak_mb"] = peakMb;
}

void BM_FloodOfChatMessages(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const QByteArray body = floodBody("messages");
	const QJsonArray adapters = scenes::adapters(4, 1);
	const QByteArray small = scenes::chatBody(scenes::messages(10, 1), adapters);
	floodReply(
		state, body, [&](const QByteArray &bytes) { running.deliverChat(bytes); },
		[&]() { running.deliverChat(small); });
	state.counters["rows"] = running.access().chatList()->count();
}

void BM_FloodOfChannels(benchmark::State &state)
{
	scenes::ShownController running;
	if (!running.readyFor(state))
		return;
	const QByteArray body = floodBody("channels");
	const QByteArray small = scenes::bodiesOf(scenes::round(10, 0, 1)).channels;
	floodReply(
		state, body, [&](const QByteArray &bytes) { running.deliverChannels(bytes); },
		[&]() { running.deliverChannels(small); });
	state.counters["rows"] = running.access().channelList()->model()->rowCount();
}

} // namespace

BENCHMARK(BM_FloodOfChatMessages)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodOfChannels)->Iterations(3)->Unit(benchmark::kMillisecond);
