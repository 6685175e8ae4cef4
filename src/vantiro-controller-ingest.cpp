// SPDX-License-Identifier: GPL-2.0-or-later
// OBS Studio's custom streaming service: the account's ingest server and key.

#include "vantiro-controller.hpp"
#include "vantiro-ingest-model.hpp"
#include "vantiro-kept-service.hpp"
#include "vantiro-text.hpp"
#include "vantiro-ui.hpp"

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <QJsonValue>
#include <QUrl>

using vantiro::jsonString;

namespace vantiro {

bool hasControlCharacter(const QString &text)
{
	for (const QChar c : text) {
		if (c.category() == QChar::Other_Control)
			return true;
	}
	return false;
}

bool isUsableIngestServer(const QString &server)
{
	if (hasControlCharacter(server))
		return false;
	const QUrl url(server, QUrl::StrictMode);
	if (!url.isValid() || url.host().isEmpty())
		return false;
	static const char *const schemes[] = {"rtmp", "rtmps", "srt", "rist"};
	for (const char *scheme : schemes) {
		if (url.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0)
			return true;
	}
	return false;
}

bool isUsableIngest(const QString &server, const QString &key)
{
	// A lone surrogate has no UTF-8 form: OBS Studio would keep another key than the one sent.
	const bool validKey = QString::fromUtf8(key.toUtf8()) == key;
	return isUsableIngestServer(server) && !hasControlCharacter(key) && validKey;
}

} // namespace vantiro

namespace {

vantiro::StreamingService customService(const QString &server, const QString &key)
{
	return {QStringLiteral("rtmp_custom"), QJsonObject{{QStringLiteral("server"), server},
							   {QStringLiteral("key"), key},
							   {QStringLiteral("use_auth"), false}}};
}

} // namespace

void VantiroController::configureObsIngest(const QJsonObject &ingest)
{
	// An ingest reply still on its way at sign-out must not put the key back into OBS Studio.
	if (!signedIn()) {
		ingestReady = false;
		return;
	}

	const QString server = jsonString(ingest, QStringLiteral("server"),
					  jsonString(ingest, QStringLiteral("ingestUrl"), QString()));
	const QString key = jsonString(ingest, QStringLiteral("streamKey"), QString());
	if (server.isEmpty() || key.isEmpty()) {
		ingestReady = false;
		return;
	}
	// Written into OBS Studio's settings and used to stream: a stream URL and a key on one line only.
	if (!vantiro::isUsableIngest(server, key)) {
		ingestReady = false;
		showNotice(vantiro::text("Session.IngestUnusable"), vantiro::FailureDock::Health);
		return;
	}

	const QString folder = vantiro::currentProfileFolder();
	vantiro::IngestRecord record = vantiro::readIngestRecord(folder);
	const vantiro::StreamingService current = vantiro::currentStreamingService();
	const bool holdsOurs =
		vantiro::holdsIngest(current, server, key) || vantiro::holdsWrittenIngest(current, record);
	// A profile with a service of the streamer's own gets the ingest only when asked for in it.
	if (!holdsOurs && !ingestWanted && vantiro::isOwnService(current)) {
		showProfileStreamsElsewhere();
		return;
	}
	if (!holdsOurs) {
		record.hasOwn = vantiro::isOwnService(current);
		record.own = record.hasOwn ? current : vantiro::StreamingService();
	}
	record.exists = true;
	record.writtenServer = server;
	record.writtenDigest = vantiro::ingestDigest(server, key);
	// Kept before it is replaced, so that a crash in between loses nothing.
	if (!vantiro::writeIngestRecord(folder, record)) {
		ingestReady = false;
		showNotice(vantiro::text("Session.OwnServiceNotKept"), vantiro::FailureDock::Health);
		return;
	}
	if (!vantiro::useStreamingService(customService(server, key), "Vantiro")) {
		ingestReady = false;
		return;
	}
	ingestReady = true;
	ingestWanted = false;
	setProfileStreamsElsewhere(false);
	showNotice(vantiro::text("Session.IngestReady"), vantiro::FailureDock::Health);
}

void VantiroController::clearObsIngest()
{
	ingestReady = false;
	ingestWanted = false;
	setProfileStreamsElsewhere(false);
	// A reconnect during the stream needs the key: the service changes once the stream has stopped.
	if (obs_frontend_streaming_active()) {
		serviceRestorePending = true;
		return;
	}
	serviceRestorePending = false;
	restoreProfileService();
}

void VantiroController::restoreProfileService()
{
	const QString folder = vantiro::currentProfileFolder();
	const vantiro::IngestRecord record = vantiro::readIngestRecord(folder);
	// A profile the ingest never went into is not touched.
	if (!record.exists)
		return;
	// One the streamer has set up anew since keeps what they set up.
	if (vantiro::holdsWrittenIngest(vantiro::currentStreamingService(), record)) {
		const bool restored =
			record.hasOwn ? vantiro::useStreamingService(record.own, "default_service")
				      : vantiro::useStreamingService(customService(QString(), QString()), "Vantiro");
		// Tried again at the next sign-out, start or profile switch.
		if (!restored)
			return;
	}
	vantiro::removeIngestRecord(folder);
}

void VantiroController::handleStreamingStoppedForService()
{
	if (!serviceRestorePending)
		return;
	serviceRestorePending = false;
	if (!signedIn())
		restoreProfileService();
}

void VantiroController::handleProfileChanged()
{
	ingestWanted = false;
	if (!signedIn()) {
		// A profile left holding the ingest (signed out in another one, or a crash) gets its own back.
		clearObsIngest();
		return;
	}
	const vantiro::IngestRecord record = vantiro::readIngestRecord(vantiro::currentProfileFolder());
	const vantiro::StreamingService current = vantiro::currentStreamingService();
	if (vantiro::holdsWrittenIngest(current, record)) {
		ingestReady = true;
		setProfileStreamsElsewhere(false);
		showNotice(vantiro::text("Session.IngestReady"), vantiro::FailureDock::Health);
		return;
	}
	if (vantiro::isOwnService(current)) {
		showProfileStreamsElsewhere();
		return;
	}
	// Nothing of the streamer's to lose here: the ingest goes in as at sign-in.
	ingestReady = false;
	setProfileStreamsElsewhere(false);
	api.fetchIngest();
}

void VantiroController::showProfileStreamsElsewhere()
{
	ingestReady = false;
	setProfileStreamsElsewhere(true);
	showNotice(vantiro::text("Session.ProfileStreamsElsewhere"), vantiro::FailureDock::Health);
}

// The stream button says what it does in this profile.
void VantiroController::setProfileStreamsElsewhere(bool elsewhere)
{
	if (profileStreamsElsewhere == elsewhere)
		return;
	profileStreamsElsewhere = elsewhere;
	refreshHealth();
}
