// SPDX-License-Identifier: GPL-2.0-or-later
// The ingest reply: the ingest handler writes OBS Studio's custom streaming
// service from "server" (or "ingestUrl") and "streamKey", only when the server
// is a stream URL and neither holds a control character.

#include "harness.hpp"

#include "obs-host-controls.hpp"
#include "vantiro-ingest-model.hpp"

#include <QUrl>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzzharness::start();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QJsonObject reply =
		fuzzharness::replyObject(vantiro::Operation::ConfigureObs, fuzzharness::bytes(data, size));
	auto c = fuzzharness::controller();
	emit c.api().ingestLoaded(reply);

	QString server = reply.value(QStringLiteral("server")).toString().trimmed();
	if (server.isEmpty())
		server = reply.value(QStringLiteral("ingestUrl")).toString().trimmed();
	const QString key = reply.value(QStringLiteral("streamKey")).toString().trimmed();
	fuzzharness::require(c.ingestReady() ==
				     (!server.isEmpty() && !key.isEmpty() && vantiro::isUsableIngest(server, key)),
			     "ready exactly when a usable server and key came");
	if (c.ingestReady()) {
		const obshost::ServiceRecord saved = obshost::savedStreamingService();
		const QString savedServer = saved.settings.value(QStringLiteral("server")).toString();
		const QString savedKey = saved.settings.value(QStringLiteral("key")).toString();
		// As UTF-8 holds it: a lone surrogate arrives as a replacement character.
		fuzzharness::require(savedServer == QString::fromUtf8(server.toUtf8()) &&
					     savedKey == QString::fromUtf8(key.toUtf8()),
				     "what came is what OBS Studio keeps");
		fuzzharness::require(!vantiro::hasControlCharacter(savedServer) &&
					     !vantiro::hasControlCharacter(savedKey),
				     "no control character reaches OBS Studio");
		const QString scheme = QUrl(savedServer).scheme().toLower();
		fuzzharness::require(scheme == QLatin1String("rtmp") || scheme == QLatin1String("rtmps") ||
					     scheme == QLatin1String("srt") || scheme == QLatin1String("rist"),
				     "OBS Studio streams only to a stream URL");
	}
	// Every settings object and every service reference except OBS Studio's own is given back.
	fuzzharness::require(obshost::liveDataObjects() == 0, "no settings object leaks");
	fuzzharness::require(obshost::liveServiceObjects() <= 1, "no service reference leaks");
	fuzzharness::settle();
	return 0;
}
