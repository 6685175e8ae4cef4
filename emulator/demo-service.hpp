// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The emulator as the demo's service: the showcase account, a chat audience
// while the stream is live, pushes that fail now and then, and a newer release
// whose installer is served over HTTPS. Only the program uses it; the tests
// keep the plain, deterministic emulator.

#include "emulator-http.hpp"
#include "vantiro-emulator.hpp"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class VantiroDemoService : public QObject {
	Q_OBJECT

public:
	explicit VantiroDemoService(VantiroEmulator &service, QObject *parent = nullptr);

	// Writes the installer and a certificate made now into folder, serves the
	// installer over HTTPS on address:port and publishes the release. On failure
	// the service keeps offering no update and error says why.
	bool publishRelease(const QString &folder, quint16 port, const QHostAddress &address, QString *error);
	QString certificateFile() const; // PEM of the download host, for clients to trust
	QUrl installerUrl() const;

	// How often a viewer writes on one of the live channels; 0 stops the audience.
	void setChatInterval(int milliseconds);

private:
	void prepareReply(const VantiroEmulator::RecordedRequest &request);
	bool carriesSession(const VantiroEmulator::RecordedRequest &request) const;
	void showLiveChannels();
	void chooseSyncFailures(const QJsonObject &profile);
	QString syncFailure(const QJsonObject &channel, const QJsonObject &profile) const;
	void postViewerMessage();
	void answerStreamer(const QJsonObject &sent);
	QJsonArray liveChatAdapters() const;
	void serveDownload(emulatorhttp::Connection *connection, const VantiroEmulator::RecordedRequest &request);

	VantiroEmulator &service;
	emulatorhttp::Server downloads;
	QByteArray installer;
	QByteArray installerPath;
	QString certificatePath;
	QTimer audience;
};
