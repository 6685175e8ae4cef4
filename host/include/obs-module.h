/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Stand-in for OBS Studio's module header: only what the Vantiro plug-in calls,
 * with the same names, signatures and values, so the plug-in builds unchanged
 * against OBS Studio's own headers. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* Plain C names let QLibrary::resolve() find a module's entry points by the exact string, such as
   "obs_module_load". */
#define OBS_STANDIN_EXTERN_C extern "C"
#else
#define OBS_STANDIN_EXTERN_C
#endif

/* The libobs version these headers stand for. */
#define LIBOBS_API_MAJOR_VER 32
#define LIBOBS_API_MINOR_VER 1
#define LIBOBS_API_PATCH_VER 2
/* Major sits from bit 24 up, minor in bits 16 to 23, patch in the low 16 bits: 32.1.2 gives
   0x20010002, so versions compare as plain integers while minor stays below 256 and patch below
   65536. */
#define MAKE_SEMANTIC_VERSION(major, minor, patch) ((major << 24) | (minor << 16) | patch)
#define LIBOBS_API_VER MAKE_SEMANTIC_VERSION(LIBOBS_API_MAJOR_VER, LIBOBS_API_MINOR_VER, LIBOBS_API_PATCH_VER)

#define MODULE_EXPORT OBS_STANDIN_EXTERN_C __attribute__((visibility("default")))
#define OBS_STANDIN_API OBS_STANDIN_EXTERN_C __attribute__((visibility("default")))

enum {
	LOG_ERROR = 100,
	LOG_WARNING = 200,
	LOG_INFO = 300,
	LOG_DEBUG = 400,
};

typedef struct obs_module obs_module_t;
typedef struct text_lookup lookup_t;
typedef struct obs_data obs_data_t;
typedef struct obs_output obs_output_t;
typedef struct obs_service obs_service_t;

/* The format attribute has the compiler check the arguments from the third on against the printf
   format in the second. */
OBS_STANDIN_API void blog(int log_level, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* The caller owns the returned table and ends it with text_lookup_destroy(); null means that the
   default locale could not be read. */
OBS_STANDIN_API lookup_t *obs_module_load_locale(obs_module_t *module, const char *default_locale, const char *locale);
/* On success out points into the table and is valid only as long as the table; on failure out is
   left as it was. */
OBS_STANDIN_API bool text_lookup_getstr(lookup_t *lookup, const char *lookup_val, const char **out);
OBS_STANDIN_API void text_lookup_destroy(lookup_t *lookup);

OBS_STANDIN_API void bfree(void *ptr);

OBS_STANDIN_API obs_data_t *obs_data_create(void);
OBS_STANDIN_API obs_data_t *obs_data_create_from_json(const char *json_string);
/* Owned by the data; valid until it changes or goes. */
OBS_STANDIN_API const char *obs_data_get_json(obs_data_t *data);
/* The text belongs to the data, and the next call on the same data replaces it, whatever the name.
   A missing name gives an empty string. */
OBS_STANDIN_API const char *obs_data_get_string(obs_data_t *data, const char *name);
OBS_STANDIN_API void obs_data_release(obs_data_t *data);
OBS_STANDIN_API void obs_data_set_string(obs_data_t *data, const char *name, const char *val);
OBS_STANDIN_API void obs_data_set_bool(obs_data_t *data, const char *name, bool val);

/* Returns one reference, which the caller must release, or null on failure. The settings are
   copied, so the caller still owns its own reference to them. */
OBS_STANDIN_API obs_service_t *obs_service_create(const char *id, const char *name, obs_data_t *settings,
						  obs_data_t *hotkey_data);
OBS_STANDIN_API void obs_service_release(obs_service_t *service);
OBS_STANDIN_API const char *obs_service_get_id(const obs_service_t *service);
/* A new reference. */
OBS_STANDIN_API obs_data_t *obs_service_get_settings(const obs_service_t *service);

OBS_STANDIN_API uint64_t obs_output_get_total_bytes(const obs_output_t *output);
OBS_STANDIN_API int obs_output_get_total_frames(const obs_output_t *output);
OBS_STANDIN_API int obs_output_get_frames_dropped(const obs_output_t *output);
OBS_STANDIN_API void obs_output_release(obs_output_t *output);

/* Entry points a module provides. */
MODULE_EXPORT void obs_module_set_pointer(obs_module_t *module);
MODULE_EXPORT uint32_t obs_module_ver(void);
MODULE_EXPORT bool obs_module_load(void);
MODULE_EXPORT void obs_module_unload(void);
MODULE_EXPORT void obs_module_set_locale(const char *locale);
MODULE_EXPORT void obs_module_free_locale(void);
MODULE_EXPORT bool obs_module_get_string(const char *val, const char **out);
MODULE_EXPORT const char *obs_module_description(void);
