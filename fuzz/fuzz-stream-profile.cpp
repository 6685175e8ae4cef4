// SPDX-License-Identifier: GPL-2.0-or-later
// The stream profile reply: the profile handler fills the six fields.

#include "harness.hpp"

#include <QJsonArray>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzzharness::start();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QJsonObject reply =
		fuzzharness::replyObject(vantiro::Operation::LoadStreamInformation, fuzzharness::bytes(data, size));
	// A reply without a "profile" object yields an empty one, and the handler still has to accept
	// it and report the sync.
	const QJsonObject profile = reply.value(QStringLiteral("profile")).toObject();
	auto c = fuzzharness::controller();
	emit c.api().streamProfileLoaded(profile);

	// A missing or non-string title reads as empty, so the field must then be cleared, not keep
	// the previous input's title. A longer one is cut at the field's maxLength.
	const QString title = profile.value(QStringLiteral("title")).toString();
	fuzzharness::require(c.titleEdit()->text() == title.left(c.titleEdit()->maxLength()),
			     "the title shows the profile's title");
	fuzzharness::require(c.streamInfoStatusLabel()->text() == QStringLiteral("Synced with Vantiro."),
			     "the status line says the profile was loaded");
	fuzzharness::settle();
	return 0;
}
