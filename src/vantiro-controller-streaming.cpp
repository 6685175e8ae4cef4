// SPDX-License-Identifier: GPL-2.0-or-later
// Streaming: OBS Studio's output figures for the health dock, and starting or stopping the stream.

#include "vantiro-controller.hpp"
#include "vantiro-health-dock.hpp"
#include "vantiro-health-model.hpp"
#include "vantiro-text.hpp"

#include <obs-frontend-api.h>
#include <obs-module.h>

using vantiro::HealthSample;

namespace {

// Reads the streaming output's counters into sample; all stay 0 without a main window or output.
void sampleStreamingOutput(HealthSample &sample)
{
	if (!sample.active || !obs_frontend_get_main_window())
		return;
	obs_output_t *output = obs_frontend_get_streaming_output();
	if (!output)
		return;
	sample.totalBytes = obs_output_get_total_bytes(output);
	sample.totalFrames = obs_output_get_total_frames(output);
	sample.droppedFrames = obs_output_get_frames_dropped(output);
	obs_output_release(output);
}

} // namespace

void VantiroController::refreshHealth()
{
	HealthSample sample;
	sample.active = obs_frontend_streaming_active();
	sample.otherService = profileStreamsElsewhere && signedIn();
	sampleStreamingOutput(sample);

	// The clock is started with the timers; a refresh before that counts as no time passed.
	if (healthClock.isValid()) {
		sample.elapsedMs = healthClock.restart();
	} else {
		healthClock.start();
		sample.elapsedMs = 0;
	}
	sample.previousBytes = lastTotalBytes;
	lastTotalBytes = sample.totalBytes;

	if (healthDock)
		healthDock->showFigures(vantiro::computeHealth(sample));
}

void VantiroController::toggleStreaming()
{
	if (obs_frontend_streaming_active()) {
		obs_frontend_streaming_stop();
		return;
	}
	if (ingestReady) {
		obs_frontend_streaming_start();
		return;
	}
	if (!signedIn()) {
		showNotice(vantiro::text("Health.SignInToStream"), vantiro::FailureDock::Health);
		return;
	}
	showNotice(vantiro::text("Health.PreparingStreamKey"), vantiro::FailureDock::Health);
	// Pressed in a profile with a service of its own: the ingest goes in, and that service is kept.
	ingestWanted = true;
	api.fetchIngest();
}
