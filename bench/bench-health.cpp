// SPDX-License-Identifier: GPL-2.0-or-later
// What one health refresh costs the user while streaming: the refresh itself and
// the layout and paint of the labels it changed, before the next frame; and how often
// it had OBS Studio's main window laid out again (its figures keep the dock's size).

#include "dock-scenes.hpp"

#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>

namespace {

// Counts the layout requests the main window is sent.
class MainWindowRelayouts : public QObject {
public:
	MainWindowRelayouts() { obshost::mainWindow()->installEventFilter(this); }
	int count = 0;

protected:
	bool eventFilter(QObject *, QEvent *event) override
	{
		if (event->type() == QEvent::LayoutRequest)
			++count;
		return false;
	}
};

struct StreamingController : scenes::ShownController {
	StreamingController()
	{
		require(access().uploadLabel() && access().healthStatusLabel(), "the health dock was not built");
		obshost::setStreamingActive(true);
		obshost::setOutputAvailable(true);
	}
};

// Counters that move on every call, so each refresh writes new label texts.
void BM_RefreshHealthStreaming(benchmark::State &state)
{
	StreamingController fixture;
	if (!fixture.readyFor(state))
		return;
	const auto access = fixture.access();
	quint64 bytes = 0;
	int frames = 0;
	int painted = 0;
	access.runHealthRefresh();
	scenes::settle();
	const MainWindowRelayouts relayouts;
	for (auto _ : state) {
		bytes += 312500 + quint64(frames % 7) * 1000;
		frames += 60;
		obshost::setOutputCounters(bytes, frames, frames / 250);
		access.runHealthRefresh();
		painted = scenes::settle();
	}
	state.counters["painted"] = painted;
	state.counters["window_relayouts"] = double(relayouts.count) / double(state.iterations());
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefreshHealthStreaming)->Unit(benchmark::kMicrosecond);

// Not streaming: no output is sampled and the texts stay the same.
void BM_RefreshHealthIdle(benchmark::State &state)
{
	StreamingController fixture;
	if (!fixture.readyFor(state))
		return;
	obshost::setStreamingActive(false);
	const auto access = fixture.access();
	access.runHealthRefresh();
	scenes::settle();
	int painted = 0;
	for (auto _ : state) {
		access.runHealthRefresh();
		painted = scenes::settle();
	}
	state.counters["painted"] = painted;
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefreshHealthIdle)->Unit(benchmark::kMicrosecond);

} // namespace
