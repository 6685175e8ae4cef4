// How long one health refresh takes on the UI thread while streaming.

#include "bench-support.hpp"

namespace {

struct StreamingController : BenchController {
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
	for (auto _ : state) {
		bytes += 312500;
		frames += 60;
		obshost::setOutputCounters(bytes, frames, frames / 250);
		access.runHealthRefresh();
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefreshHealthStreaming);

// Not streaming: no output is sampled and the texts stay the same.
void BM_RefreshHealthIdle(benchmark::State &state)
{
	StreamingController fixture;
	if (!fixture.readyFor(state))
		return;
	obshost::setStreamingActive(false);
	const auto access = fixture.access();
	for (auto _ : state)
		access.runHealthRefresh();
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefreshHealthIdle);

} // namespace
