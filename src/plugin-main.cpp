// SPDX-License-Identifier: GPL-2.0-or-later
// The seam with OBS Studio: entry points, the frontend callback, and the one
// controller's creation and destruction.

#include "credential-store.hpp"
#include "vantiro-controller.hpp"
#include "vantiro-dock-host.hpp"
#include "vantiro-module-copies.hpp"
#include "vantiro-service-url.hpp"
#include "vantiro-text.hpp"

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <QTimer>

#include <memory>

#define VANTIRO_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

std::unique_ptr<VantiroController> controller;
bool controllerStarted = false; // the creation step has initialised it
bool unloading = false;
bool initializationScheduled = false;
bool givenUp = false;        // no docks this load: the host cannot take them, or it refused one
bool frontendExited = false; // OBS Studio 30 and newer answer no frontend call after the exit event
bool inactiveCopy = false;   // another copy of the module runs in this OBS Studio
QString moduleFile;
obs_module_t *modulePointer = nullptr;
lookup_t *localeLookup = nullptr;

void destroyController()
{
	std::unique_ptr<VantiroController> finished = std::move(controller);
	controllerStarted = false;
	finished.reset();
}

void giveUp()
{
	blog(LOG_ERROR, "[Vantiro] Native dock initialization failed");
	givenUp = true;
	destroyController();
}

// The docks must exist when the host restores its saved layout; on OBS Studio 30 and
// newer that happens after every module's load and before the finished-loading event.
void registerDocksAtLoad()
{
	std::unique_ptr<VantiroDockHost> docks = VantiroDockHost::forThisObs();
	if (!docks) {
		blog(LOG_ERROR,
		     "[Vantiro] This OBS Studio cannot add docks by identifier "
		     "(obs_frontend_add_dock_by_id, OBS Studio 30 and newer); the Vantiro docks are not added");
		givenUp = true;
		return;
	}
	// Before 30 the controller is made once OBS Studio has finished loading.
	if (!docks->addsDocksAtLoad())
		return;
	controller = std::make_unique<VantiroController>(std::move(docks), vantiroServiceUrl());
	if (!controller->registerDocks())
		giveUp();
}

void createController()
{
	if (unloading || givenUp || frontendExited || controllerStarted)
		return;
	if (!controller)
		controller = std::make_unique<VantiroController>(nullptr);
	controllerStarted = true;
	// The docks come one per pass of the event loop; OBS Studio stays responsive meanwhile.
	controller->initializeInSteps(giveUp);
}

void frontendEvent(enum obs_frontend_event event, void *);

// While the frontend still answers: the layout is saved by now, the docks, the timers and the
// callback go, so that nothing of ours calls into a frontend that is gone.
void stopAtExit()
{
	frontendExited = true;
	if (controller) {
		// OBS Studio is halfway through closing its window: the store's last writes are waited for at unload.
		controller->shutdown(VantiroController::StoreWrites::LeaveToCaller);
		destroyController();
	}
	obs_frontend_remove_event_callback(frontendEvent, nullptr);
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
	if (event == OBS_FRONTEND_EVENT_EXIT) {
		stopAtExit();
		return;
	}
	if (controller && controllerStarted)
		controller->handleFrontendEvent(static_cast<int>(event));
}

// A second copy must add no dock and touch no setting: one line says which file runs.
bool stayInactiveBeside(const QString &running)
{
	if (running.isEmpty() || running == moduleFile)
		return false;
	inactiveCopy = true;
	vantiro::addInactiveModuleCopy(moduleFile);
	blog(LOG_WARNING,
	     "[Vantiro] Another copy of the Vantiro plug-in already runs from %s; this copy, %s, stays inactive "
	     "(no docks, no settings). Remove one of the two files and restart OBS Studio.",
	     running.toUtf8().constData(), moduleFile.toUtf8().constData());
	return true;
}

} // namespace

VANTIRO_ENTRY void obs_module_set_pointer(obs_module_t *module)
{
	modulePointer = module;
}

VANTIRO_ENTRY uint32_t obs_module_ver(void)
{
	return LIBOBS_API_VER;
}

VANTIRO_ENTRY void obs_module_set_locale(const char *locale)
{
	vantiro::useTexts(nullptr);
	if (localeLookup)
		text_lookup_destroy(localeLookup);
	localeLookup = obs_module_load_locale(modulePointer, "en-US", locale);
	vantiro::useTexts(localeLookup);
}

VANTIRO_ENTRY void obs_module_free_locale(void)
{
	vantiro::useTexts(nullptr);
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
	moduleFile = vantiro::thisModuleFile();
	inactiveCopy = false;
	if (stayInactiveBeside(vantiro::runningModuleCopy()))
		return true;
	vantiro::markRunningModuleCopy(moduleFile);
	unloading = false;
	initializationScheduled = false;
	givenUp = false;
	frontendExited = false;
	obs_frontend_add_event_callback(frontendEvent, nullptr);
	blog(LOG_INFO, "[Vantiro] Native plugin loaded; waiting for the frontend");
	// Sign-in and session would go to this address, maybe in the clear: whoever installed it should know.
	const QUrl service = vantiroServiceUrl();
	if (!isVantiroService(service))
		blog(LOG_WARNING, "[Vantiro] This build talks to a test service at %s, not to Vantiro",
		     service.toString().toUtf8().constData());
	registerDocksAtLoad();
	return true;
}

VANTIRO_ENTRY void obs_module_unload(void)
{
	if (inactiveCopy)
		return;
	vantiro::unmarkRunningModuleCopy(moduleFile);
	unloading = true;
	if (!frontendExited)
		obs_frontend_remove_event_callback(frontendEvent, nullptr);
	if (controller) {
		controller->shutdown();
		destroyController();
	}
	// Those the exit event left: a sign-out just before quitting must not leave the token stored.
	VantiroCredentialStore::waitForPendingJobs();
	initializationScheduled = false;
	blog(LOG_INFO, "[Vantiro] Native plugin unloaded");
}
