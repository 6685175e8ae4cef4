// The ingest reply: the ingest handler writes OBS Studio's custom streaming
// service from "server" (or "ingestUrl") and "streamKey".

#include "harness.hpp"

#include "obs-host-controls.hpp"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzzharness::start();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QJsonObject reply = fuzzharness::replyObject(fuzzharness::bytes(data, size));
	auto c = fuzzharness::controller();
	emit c.api().ingestLoaded(reply);

	QString server = reply.value(QStringLiteral("server")).toString().trimmed();
	if (server.isEmpty())
		server = reply.value(QStringLiteral("ingestUrl")).toString().trimmed();
	const QString key = reply.value(QStringLiteral("streamKey")).toString().trimmed();
	fuzzharness::require(c.ingestReady() == (!server.isEmpty() && !key.isEmpty()),
			     "ready exactly when a server and a key came");
	// Every settings object and every service reference except OBS Studio's own is given back.
	fuzzharness::require(obshost::liveDataObjects() == 0, "no settings object leaks");
	fuzzharness::require(obshost::liveServiceObjects() <= 1, "no service reference leaks");
	fuzzharness::settle();
	return 0;
}
