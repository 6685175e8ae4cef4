// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

class QSslCertificate;
class QSslKey;

// A local stand-in for the Vantiro service: tests run it in-process on
// 127.0.0.1, the demo runs it as a program. It keeps in-memory state, records
// every request as it came off the wire and can be told how to answer next.
class VantiroEmulator : public QObject {
	Q_OBJECT

public:
	struct RecordedRequest {
		QByteArray method;                            // "GET", "POST"
		QByteArray path;                              // raw path as sent, still percent-encoded
		QByteArray query;                             // raw query after '?', empty when none
		QList<QPair<QByteArray, QByteArray>> headers; // in wire order, names as sent
		QByteArray body;                              // raw body bytes

		bool hasHeader(const QByteArray &name) const;    // case-insensitive
		QByteArray header(const QByteArray &name) const; // case-insensitive, empty when absent
		QJsonObject json() const;                        // body parsed as an object, empty otherwise
	};

	struct ScriptedReply {
		int status = 200;
		QByteArray body; // sent as is
		QByteArray contentType = "application/json";
		QList<QPair<QByteArray, QByteArray>> headers; // extra headers (e.g. Location)
		int delayMs = 0;                              // answer after this long
		bool neverAnswer = false;                     // keep the connection open and silent
		bool held = false;                            // answer when releaseHeldReplies() is called
		bool closeBeforeReply = false;                // drop the connection without a byte
		bool closeMidBody = false;                    // announce the full length, send half the body, then drop
		bool endlessBody = false; // announce no length, send the body, then filler bytes until the peer goes
	};

	explicit VantiroEmulator(QObject *parent = nullptr);
	~VantiroEmulator() override;

	// Listens on address:port (0 picks a free port). Returns false when it cannot.
	bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
	quint16 port() const;
	QUrl baseUrl() const; // http://127.0.0.1:<port>

	// Listens with HTTPS (TLS with this certificate and key); baseUrl() then says https.
	bool listenTls(const QSslCertificate &certificate, const QSslKey &key, quint16 port = 0,
		       const QHostAddress &address = QHostAddress::LocalHost);
	bool usesTls() const;
	// Stops listening and drops every open connection; listen() may be called again.
	void close();

	// Every request received so far, in arrival order.
	QList<RecordedRequest> requests() const;
	QList<RecordedRequest> requestsTo(const QByteArray &method, const QByteArray &path) const;
	void clearRequests();

	// The next request whose method and path (raw, without query) match gets this
	// reply instead of the emulated one. Several scripts for one path queue up.
	void scriptNext(const QByteArray &method, const QByteArray &path, const ScriptedReply &reply);
	int scriptedRepliesLeft() const;
	// Sends the held replies of the requests that came so far, in their order; returns how many went out.
	int releaseHeldReplies();

	// Serves these bytes to GET requests for path (raw, without query), e.g. an installer download.
	void setFile(const QByteArray &path, const QByteArray &bytes,
		     const QByteArray &contentType = "application/octet-stream");

	// Demo state the emulated paths read and change.
	QString demoEmail() const;    // "demo@vantiro.test"
	QString demoPassword() const; // "demo-password"
	QString demoToken() const;    // session token handed out by a good login
	void setChannels(const QJsonArray &channels);
	QJsonArray channels() const;
	void setChat(const QJsonArray &messages, const QJsonArray &adapters);
	void setChatMessages(const QJsonArray &messages); // adapters stay as they are
	void setRelease(const QJsonObject &release);      // reply of the latest-release paths
	void setIngest(const QJsonObject &ingest);        // reply of the ingest path
	bool streamActive() const;

	void setAccount(const QJsonObject &user); // the "user" object of sign-in, account and channel replies
	QJsonObject account() const;
	// False refuses the demo token as after a sign-out; a good sign-in makes it true again.
	void setSessionActive(bool active);
	bool sessionActive() const;
	void setStreamProfile(const QJsonObject &profile);
	QJsonObject streamProfile() const;
	// Saves report this channel's push as failed with this reason; an empty reason clears it.
	void setSyncError(const QString &channelId, const QString &error);
	// Replaces the category list that searches for this provider run over.
	void setCategories(const QString &provider, const QJsonArray &categories);
	QJsonArray chatMessages() const;
	// Adds a message at the end of the chat, with an identifier when it has none; the oldest go beyond 100.
	void appendChatMessage(const QJsonObject &message);
	QJsonArray chatAdapters() const; // those set with setChat, else one per channel
	QJsonObject release() const;
	QJsonObject ingest() const;

signals:
	// Emitted when a request has fully arrived, before its reply is chosen: a handler may still script it.
	void requestReceived(const VantiroEmulator::RecordedRequest &request);

private:
	struct Private;
	std::unique_ptr<Private> d;
};
