// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The streaming service an OBS Studio profile had before the account's ingest took its place,
// kept in the profile's folder beside OBS Studio's own service.json, and put back afterwards.

#include <QJsonObject>
#include <QString>

namespace vantiro {

struct StreamingService {
	QString type;         // the service type's identifier: "rtmp_common", "rtmp_custom", ...
	QJsonObject settings; // as OBS Studio stores them in the profile's service.json
};

// What a profile's folder records once the ingest has been written there.
struct IngestRecord {
	bool exists = false;
	bool hasOwn = false; // the profile had a service of its own before
	StreamingService own;
	QString writtenServer;
	// SHA-256 of the server and key written: the key itself stays where OBS Studio keeps it.
	QString writtenDigest;
};

QString ingestDigest(const QString &server, const QString &key);
// A custom service with this server and key.
bool holdsIngest(const StreamingService &service, const QString &server, const QString &key);
// A custom service with what the record says was written, or with its server (a newer key).
bool holdsWrittenIngest(const StreamingService &service, const IngestRecord &record);
// A stream key, a token or a custom server: something of the streamer's worth putting back.
bool isOwnService(const StreamingService &service);

// OBS Studio's current profile and its streaming service.
QString currentProfileFolder();
StreamingService currentStreamingService();

IngestRecord readIngestRecord(const QString &folder);
bool writeIngestRecord(const QString &folder, const IngestRecord &record);
void removeIngestRecord(const QString &folder);

// Makes the service OBS Studio's streaming service and saves it; false if it cannot be created.
bool useStreamingService(const StreamingService &service, const char *name);

} // namespace vantiro
