// SPDX-License-Identifier: GPL-2.0-or-later
// The live statistics reply: "stats", or "platforms" when that is empty, feeds
// the live count of the health dock.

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
		fuzzharness::replyObject(vantiro::Operation::LoadPlatformStatus, fuzzharness::bytes(data, size));
	QJsonArray stats = reply.value(QStringLiteral("stats")).toArray();
	if (stats.isEmpty())
		stats = reply.value(QStringLiteral("platforms")).toArray();
	auto c = fuzzharness::controller();
	const QString before = c.platformsLabel()->text();
	emit c.api().liveStatsLoaded(stats);

	const QString after = c.platformsLabel()->text();
	if (stats.isEmpty())
		fuzzharness::require(after == before, "empty statistics leave the platform line alone");
	else
		fuzzharness::require(after.endsWith(QStringLiteral(" live / ") + c.channelSummary()),
				     "the platform line shows the live count and the summary");
	fuzzharness::settle();
	return 0;
}
