// SPDX-License-Identifier: GPL-2.0-or-later
#include "module-texts.hpp"

#include "obs-host-controls.hpp"
#include "vantiro-text.hpp"

#include <obs-module.h>

#include <QCoreApplication>

namespace {

lookup_t *current = nullptr;

void useEnglishTexts()
{
	useModuleTexts("en-US");
}

} // namespace

void useModuleTexts(const char *locale)
{
	vantiro::useTexts(nullptr);
	if (current)
		text_lookup_destroy(current);
	current = obs_module_load_locale(obshost::sourceDataModule(), "en-US", locale);
	vantiro::useTexts(current);
}

Q_COREAPP_STARTUP_FUNCTION(useEnglishTexts)
