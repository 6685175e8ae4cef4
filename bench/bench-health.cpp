// How long one health refresh takes on the UI thread while streaming.

#include "controller-access.hpp"
#include "obs-host-controls.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardPaths>

#include <memory>

namespace {

struct StreamingController {
	std::unique_ptr<VantiroController> controller;
	bool ready = false;

	StreamingController()
	{
		obshost::reset();
		controller = std::make_unique<VantiroController>(nullptr);
		ready = controller->initialize() && fixtureHasHealthDock();
		obshost::setStreamingActive(true);
		obshost::setOutputAvailable(true);
	}

	~StreamingController() { controller->shutdown(); }

	VantiroControllerTestAccess access() const { return VantiroControllerTestAccess(controller.get()); }
	bool fixtureHasHealthDock() const { return access().uploadLabel() && access().healthStatusLabel(); }
};

// Counters that move on every call, so each refresh writes new label texts.
void BM_RefreshHealthStreaming(benchmark::State &state)
{
	StreamingController fixture;
	if (!fixture.ready) {
		state.SkipWithError("the health dock was not built");
		return;
	}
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
	if (!fixture.ready) {
		state.SkipWithError("the health dock was not built");
		return;
	}
	obshost::setStreamingActive(false);
	const auto access = fixture.access();
	for (auto _ : state)
		access.runHealthRefresh();
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefreshHealthIdle);

} // namespace

int main(int argc, char **argv)
{
	if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "offscreen");
	// Keeps the controller's settings look-up away from the user's own files.
	QStandardPaths::setTestModeEnabled(true);
	QApplication app(argc, argv);
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
