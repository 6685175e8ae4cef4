// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-kept-service.hpp"

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace vantiro {

namespace {

// Moves streaming services between the OBS Studio frontend and a JSON record in a profile folder.
// currentStreamingService turns the live service into a type and its settings; writeIngestRecord
// can store such a pair under "own", and useStreamingService makes a live service from one again.
// The written ingest is recorded as a server and a digest, so holdsWrittenIngest recognises it by
// hashing the service's present server and key. Nothing is cached between calls.
const char recordFileName[] = "vantiro-own-service.json";
// Far above any service's settings; our own file, read back only by us.
const qint64 recordByteLimit = 1024 * 1024;

QString recordPath(const QString &folder)
{
	return folder.isEmpty() ? QString() : QDir(folder).filePath(QString::fromLatin1(recordFileName));
}

QString settingText(const StreamingService &service, const char *name)
{
	return service.settings.value(QLatin1String(name)).toString();
}

bool isCustom(const StreamingService &service)
{
	return service.type == QLatin1String("rtmp_custom");
}

} // namespace

QString ingestDigest(const QString &server, const QString &key)
{
	QCryptographicHash hash(QCryptographicHash::Sha256);
	hash.addData(server.toUtf8());
	// The separator keeps the boundary between the two texts in the hash: without it, "ab" with
	// "c" and "a" with "bc" would give the same digest.
	hash.addData(QByteArray(1, '\n'));
	hash.addData(key.toUtf8());
	return QString::fromLatin1(hash.result().toHex());
}

bool holdsIngest(const StreamingService &service, const QString &server, const QString &key)
{
	return isCustom(service) && settingText(service, "server") == server && settingText(service, "key") == key;
}

bool holdsWrittenIngest(const StreamingService &service, const IngestRecord &record)
{
	if (!record.exists || !isCustom(service))
		return false;
	const QString server = settingText(service, "server");
	// Either match is enough: the digest covers an unchanged server and key, the server alone a
	// changed key. The empty check stops a service without a server from matching a record whose
	// server is missing.
	return ingestDigest(server, settingText(service, "key")) == record.writtenDigest ||
	       (!server.isEmpty() && server == record.writtenServer);
}

bool isOwnService(const StreamingService &service)
{
	if (service.type.isEmpty())
		return false;
	// A key or token counts for every service type; a server alone counts only for a custom one.
	if (!settingText(service, "key").isEmpty() || !settingText(service, "bearer_token").isEmpty())
		return true;
	return isCustom(service) && !settingText(service, "server").isEmpty();
}

QString currentProfileFolder()
{
	char *path = obs_frontend_get_current_profile_path();
	if (!path)
		return QString();
	const QString folder = QString::fromUtf8(path);
	// The frontend hands this string over to the caller, so it is freed once copied.
	bfree(path);
	return folder;
}

StreamingService currentStreamingService()
{
	StreamingService service;
	// The frontend keeps this reference.
	obs_service_t *current = obs_frontend_get_streaming_service();
	if (!current)
		return service;
	const char *id = obs_service_get_id(current);
	service.type = QString::fromUtf8(id ? id : "");
	if (obs_data_t *settings = obs_service_get_settings(current)) {
		// The JSON text belongs to the settings object, so it is parsed before the release.
		const char *json = obs_data_get_json(settings);
		service.settings = QJsonDocument::fromJson(QByteArray(json ? json : "{}")).object();
		obs_data_release(settings);
	}
	return service;
}

IngestRecord readIngestRecord(const QString &folder)
{
	IngestRecord record;
	QFile file(recordPath(folder));
	// An absent, unreadable or oversized file gives the default record, with exists false.
	if (folder.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > recordByteLimit)
		return record;
	const QJsonObject root = QJsonDocument::fromJson(file.read(recordByteLimit)).object();
	const QJsonObject written = root.value(QStringLiteral("written")).toObject();
	// A damaged record still marks a profile the ingest was written into.
	record.exists = true;
	record.writtenServer = written.value(QStringLiteral("server")).toString();
	record.writtenDigest = written.value(QStringLiteral("digest")).toString();
	const QJsonObject own = root.value(QStringLiteral("own")).toObject();
	record.own.type = own.value(QStringLiteral("type")).toString();
	record.own.settings = own.value(QStringLiteral("settings")).toObject();
	// Derived from the type: an "own" entry without one counts as no service to put back.
	record.hasOwn = !record.own.type.isEmpty();
	return record;
}

bool writeIngestRecord(const QString &folder, const IngestRecord &record)
{
	if (folder.isEmpty())
		return false;
	QJsonObject root{{QStringLiteral("written"), QJsonObject{{QStringLiteral("server"), record.writtenServer},
								 {QStringLiteral("digest"), record.writtenDigest}}}};
	if (record.hasOwn)
		root.insert(QStringLiteral("own"), QJsonObject{{QStringLiteral("type"), record.own.type},
							       {QStringLiteral("settings"), record.own.settings}});
	QSaveFile file(recordPath(folder));
	if (!file.open(QIODevice::WriteOnly))
		return false;
	// It may hold the streamer's own key: for their account only.
	file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
	file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
	// The data goes to a temporary file that replaces the record only here, so a failed write
	// leaves the previous record whole.
	return file.commit();
}

void removeIngestRecord(const QString &folder)
{
	if (!folder.isEmpty())
		QFile::remove(recordPath(folder));
}

bool useStreamingService(const StreamingService &service, const char *name)
{
	const QByteArray json = QJsonDocument(service.settings).toJson(QJsonDocument::Compact);
	obs_data_t *settings = obs_data_create_from_json(json.constData());
	if (!settings)
		return false;
	obs_service_t *created = obs_service_create(service.type.toUtf8().constData(), name, settings, nullptr);
	obs_data_release(settings);
	if (!created)
		return false;
	obs_frontend_set_streaming_service(created);
	obs_frontend_save_streaming_service();
	// The frontend holds its own reference by now; this drops the one from obs_service_create.
	obs_service_release(created);
	return true;
}

} // namespace vantiro
