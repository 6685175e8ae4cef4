// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-text.hpp"

#include <obs-module.h>

namespace {

// Finds display texts by key in one shared table, which useTexts only borrows and never frees.
lookup_t *texts = nullptr;

} // namespace

namespace vantiro {

void useTexts(lookup_t *lookup)
{
	texts = lookup;
}

QString text(const char *key)
{
	const char *found = nullptr;
	// Testing texts first keeps the lookup from running before a table is set or after it is
	// cleared.
	if (texts && text_lookup_getstr(texts, key, &found) && found)
		return QString::fromUtf8(found);
	return QString::fromUtf8(key);
}

} // namespace vantiro
