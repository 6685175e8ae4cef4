// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The module's texts for code that runs without loading the module: the source tree's locale files
// through the stand-in host's locale lookup, as OBS Studio hands them to a loaded module.

// Every test program starts with en-US; a test may switch, and switch back.
void useModuleTexts(const char *locale);
