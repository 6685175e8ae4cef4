// The seam with OBS Studio: entry points, the frontend callback, and the one
// controller's creation and destruction.

#include "vantiro-controller.hpp"

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <QTimer>

#include <memory>

#define VANTIRO_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

std::unique_ptr<VantiroController> controller;
bool unloading = false;
bool initializationScheduled = false;
obs_module_t *modulePointer = nullptr;
lookup_t *localeLookup = nullptr;

void createController()
{
	if (unloading || controller)
		return;
	controller = std::make_unique<VantiroController>(nullptr);
	if (controller->initialize())
		return;
	blog(LOG_ERROR, "[Vantiro] Native dock initialization failed");
	std::unique_ptr<VantiroController> failed = std::move(controller);
	failed.reset();
}

void frontendEvent(enum obs_frontend_event event, void *)
{
	if (event == OBS_FRONTEND_EVENT_FINISHED_LOADING) {
		if (initializationScheduled)
			return;
		initializationScheduled = true;
		QTimer::singleShot(250, Qt::PreciseTimer, createController);
		return;
	}
	if (controller)
		controller->handleFrontendEvent(static_cast<int>(event));
}

} // namespace

VANTIRO_ENTRY void obs_module_set_pointer(obs_module_t *module)
{
	modulePointer = module;
}

VANTIRO_ENTRY uint32_t obs_module_ver(void)
{
	return (32u << 24) | (1u << 16) | 2u;
}

VANTIRO_ENTRY void obs_module_set_locale(const char *locale)
{
	if (localeLookup)
		text_lookup_destroy(localeLookup);
	localeLookup = obs_module_load_locale(modulePointer, "en-US", locale);
}

VANTIRO_ENTRY void obs_module_free_locale(void)
{
	if (localeLookup)
		text_lookup_destroy(localeLookup);
	localeLookup = nullptr;
}

VANTIRO_ENTRY bool obs_module_get_string(const char *val, const char **out)
{
	return text_lookup_getstr(localeLookup, val, out);
}

VANTIRO_ENTRY const char *obs_module_description(void)
{
	return "Vantiro native account, channels, stream information, health, and chat docks";
}

VANTIRO_ENTRY bool obs_module_load(void)
{
	unloading = false;
	initializationScheduled = false;
	obs_frontend_add_event_callback(frontendEvent, nullptr);
	blog(LOG_INFO, "[Vantiro] Native plugin loaded; waiting for the frontend");
	return true;
}

VANTIRO_ENTRY void obs_module_unload(void)
{
	unloading = true;
	obs_frontend_remove_event_callback(frontendEvent, nullptr);
	if (controller) {
		controller->shutdown();
		std::unique_ptr<VantiroController> finished = std::move(controller);
		finished.reset();
	}
	initializationScheduled = false;
	blog(LOG_INFO, "[Vantiro] Native plugin unloaded");
}
