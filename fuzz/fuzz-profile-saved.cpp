// SPDX-License-Identifier: GPL-2.0-or-later
// The saved profile reply: the profile-saved handler reports the sync results.

#include "harness.hpp"

#include <QJsonArray>
#include <QLabel>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzzharness::start();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QJsonObject reply =
		fuzzharness::replyObject(vantiro::Operation::SaveStreamInformation, fuzzharness::bytes(data, size));
	// A missing or non-array "syncResults" reads as an empty array, and the signal is still
	// emitted, so the handler must report a status for no results too.
	const QJsonArray results = reply.value(QStringLiteral("syncResults")).toArray();
	auto c = fuzzharness::controller();
	// One controller serves every input, so the title is compared with its value just before the
	// signal, not with a fixed text.
	const QString titleBefore = c.titleEdit()->text();
	emit c.api().streamProfileSaved(reply.value(QStringLiteral("profile")).toObject(), results);

	// Read before settle() turns the event loop, so the handler must have finished within the
	// emit.
	const QString status = c.streamInfoStatusLabel()->text();
	fuzzharness::require(status.startsWith(QStringLiteral("Stream information pushed to ")) ||
				     status.startsWith(QStringLiteral("Updated ")),
			     "the status line reports the push");
	fuzzharness::require(c.titleEdit()->text() == titleBefore, "the fields keep what the user saved");
	fuzzharness::settle();
	return 0;
}
