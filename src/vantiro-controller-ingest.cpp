// SPDX-License-Identifier: GPL-2.0-or-later
// OBS Studio's custom streaming service: the account's ingest server and key.

#include "vantiro-controller.hpp"
#include "vantiro-ingest-model.hpp"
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
	return isUsableIngestServer(server) && !hasControlCharacter(key);
}

} // namespace vantiro

namespace {

// Creates the custom service; the settings are released here either way.
obs_service_t *createCustomService(const QString &server, const QString &key)
{
	obs_data_t *settings = obs_data_create();
	obs_data_set_string(settings, "server", server.toUtf8().constData());
	obs_data_set_string(settings, "key", key.toUtf8().constData());
	obs_data_set_bool(settings, "use_auth", false);
	obs_service_t *service = obs_service_create("rtmp_custom", "Vantiro", settings, nullptr);
	obs_data_release(settings);
	return service;
}

void useAndSaveService(obs_service_t *service)
{
	obs_frontend_set_streaming_service(service);
	obs_frontend_save_streaming_service();
	obs_service_release(service);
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
		showNotice(QStringLiteral("Configure OBS: Vantiro sent a stream server or key that OBS cannot use."),
			   vantiro::FailureDock::Health);
		return;
	}

	obs_service_t *service = createCustomService(server, key);
	if (!service) {
		ingestReady = false;
		return;
	}
	useAndSaveService(service);
	ingestReady = true;
	showNotice(QStringLiteral("OBS is ready with this account's unique stream key."), vantiro::FailureDock::Health);
}

void VantiroController::clearObsIngest()
{
	ingestReady = false;
	if (obs_service_t *service = createCustomService(QString(), QString()))
		useAndSaveService(service);
}
