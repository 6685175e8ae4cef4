/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Stand-in for OBS Studio's frontend interface: only what the Vantiro plug-in
 * calls, with the same names, signatures and event values. */
#pragma once

#include "obs-module.h"
#include "util/config-file.h"

enum obs_frontend_event {
	OBS_FRONTEND_EVENT_STREAMING_STARTING = 0,
	OBS_FRONTEND_EVENT_STREAMING_STARTED = 1,
	OBS_FRONTEND_EVENT_STREAMING_STOPPING = 2,
	OBS_FRONTEND_EVENT_STREAMING_STOPPED = 3,
	OBS_FRONTEND_EVENT_RECORDING_STARTING = 4,
	OBS_FRONTEND_EVENT_RECORDING_STARTED = 5,
	OBS_FRONTEND_EVENT_RECORDING_STOPPING = 6,
	OBS_FRONTEND_EVENT_RECORDING_STOPPED = 7,
	OBS_FRONTEND_EVENT_PROFILE_CHANGED = 15,
	OBS_FRONTEND_EVENT_EXIT = 17,
	OBS_FRONTEND_EVENT_FINISHED_LOADING = 26,
	OBS_FRONTEND_EVENT_PROFILE_CHANGING = 35,
};

typedef void (*obs_frontend_event_cb)(enum obs_frontend_event event, void *private_data);

OBS_STANDIN_API void obs_frontend_add_event_callback(obs_frontend_event_cb callback, void *private_data);
OBS_STANDIN_API void obs_frontend_remove_event_callback(obs_frontend_event_cb callback, void *private_data);

OBS_STANDIN_API bool obs_frontend_add_dock_by_id(const char *id, const char *title, void *widget);
OBS_STANDIN_API void obs_frontend_remove_dock(const char *id);
/* The older way (before OBS Studio 30): takes a QDockWidget, returns its Docks-menu QAction. */
OBS_STANDIN_API void *obs_frontend_add_dock(void *dock);

OBS_STANDIN_API void *obs_frontend_get_main_window(void);
/* Where OBS Studio keeps its dock layout: the user configuration (31 and newer), the global one before. */
OBS_STANDIN_API config_t *obs_frontend_get_user_config(void);
OBS_STANDIN_API config_t *obs_frontend_get_global_config(void);

OBS_STANDIN_API bool obs_frontend_streaming_active(void);
OBS_STANDIN_API bool obs_frontend_recording_active(void);
OBS_STANDIN_API void obs_frontend_streaming_start(void);
OBS_STANDIN_API void obs_frontend_streaming_stop(void);
OBS_STANDIN_API obs_output_t *obs_frontend_get_streaming_output(void);

/* The current profile's streaming service; the frontend keeps its reference. */
OBS_STANDIN_API obs_service_t *obs_frontend_get_streaming_service(void);
OBS_STANDIN_API void obs_frontend_set_streaming_service(obs_service_t *service);
/* Stores the current profile's streaming service (its service.json). */
OBS_STANDIN_API void obs_frontend_save_streaming_service(void);
/* The current profile's folder, to be freed with bfree(). */
OBS_STANDIN_API char *obs_frontend_get_current_profile_path(void);
