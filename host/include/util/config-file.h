/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Stand-in for libobs's configuration files: only what the Vantiro plug-in calls. */
#pragma once

#include "../obs-module.h"

typedef struct config_data config_t;

OBS_STANDIN_API bool config_get_bool(config_t *config, const char *section, const char *name);
OBS_STANDIN_API void config_set_bool(config_t *config, const char *section, const char *name, bool value);
OBS_STANDIN_API const char *config_get_string(config_t *config, const char *section, const char *name);
