// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The texts the plug-in shows, in the language OBS Studio is set to: the module's locale files
// (data/locale/<locale>.ini), where en-US fills in what a translation lacks. Log lines stay English.

#include <QString>

typedef struct text_lookup lookup_t;

namespace vantiro {

// The lookup OBS Studio's locale gave the module; null until then and after it is freed.
void useTexts(lookup_t *lookup);

// The text kept under key; the key itself where no locale file has it, as obs_module_text answers.
QString text(const char *key);

} // namespace vantiro
