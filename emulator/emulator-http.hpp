// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The emulator's HTTP/1.1 wire: a TCP (or TLS) server that parses requests byte
// for byte and writes whatever reply it is handed, faults included.

#include "vantiro-emulator.hpp"

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class QTcpSocket;

namespace emulatorhttp {

using Request = VantiroEmulator::RecordedRequest;
using Reply = VantiroEmulator::ScriptedReply;

// One client connection. Requests on it are answered one after the other.
class Connection : public QObject {
	Q_OBJECT

public:
	Connection(QTcpSocket *socket, QObject *parent);

	// Answers the request last announced by requestReady.
	void respond(const Reply &reply);
	void drop();

signals:
	void requestReady(emulatorhttp::Connection *connection, const VantiroEmulator::RecordedRequest &request);

private:
	void readIncoming();
	bool takeRequest(Request &request);
	void writeReply(const Reply &reply);
	void writeBadRequest();
	void resetConnection();
	void pumpEndlessBody();

	QTcpSocket *socket;
	QByteArray buffer;
	bool awaitingReply = false;
	bool closeAfterReply = false;
	bool broken = false;
	bool endless = false;
};

class Server : public QTcpServer {
	Q_OBJECT

public:
	explicit Server(QObject *parent = nullptr);

	void useTls(const QSslCertificate &certificate, const QSslKey &key);
	void usePlainHttp();
	bool usesTls() const;
	void dropConnections();

signals:
	void requestReady(emulatorhttp::Connection *connection, const VantiroEmulator::RecordedRequest &request);

protected:
	void incomingConnection(qintptr handle) override;

private:
	QSslCertificate certificate;
	QSslKey key;
	bool tls = false;
};

QByteArray reasonPhrase(int status);

} // namespace emulatorhttp
