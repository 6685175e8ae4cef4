// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A small HTTPS server on 127.0.0.1 for download tests: serves fixed files or
// scripted replies under a certificate made at test time, and records what it
// was asked.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

class QSslServer;
class QSslSocket;

// A self-signed certificate for 127.0.0.1, made with openssl; error says why when it is empty.
struct TestCertificate {
	QByteArray certificatePem;
	QByteArray keyPem;
	QString error;

	bool valid() const { return !certificatePem.isEmpty() && !keyPem.isEmpty(); }
};
TestCertificate makeTestCertificate();

// Lets every network access manager created afterwards in this process trust the
// certificate, beside the system's roots. Tests only.
void trustCertificateInThisProcess(const QByteArray &certificatePem);

class TlsFileServer : public QObject {
	Q_OBJECT

public:
	struct Request {
		QByteArray method;
		QByteArray path;
		QList<QPair<QByteArray, QByteArray>> headers; // in wire order, names as sent

		bool hasHeader(const QByteArray &name) const;    // case-insensitive
		QByteArray header(const QByteArray &name) const; // case-insensitive, empty when absent
	};

	struct Reply {
		int status = 200;
		QByteArray body;
		QList<QPair<QByteArray, QByteArray>> headers; // extra headers, e.g. Location
		// The Content-Length sent, when not the body's: with a larger one the connection stays
		// open after the body, silent; with none (-2) the body ends when the connection closes.
		qint64 declaredLength = -1;
	};

	explicit TlsFileServer(QObject *parent = nullptr);
	~TlsFileServer() override;

	bool listen(const TestCertificate &certificate);
	quint16 port() const;
	QUrl url(const QString &path) const; // https://127.0.0.1:<port><path>

	void setFile(const QByteArray &path, const QByteArray &body); // 200 with the body
	void setReply(const QByteArray &path, const Reply &reply);    // any other path answers 404
	void clear();                                                 // files, replies and records

	int connectionCount() const; // TLS handshakes started, plain-text attempts included
	QList<Request> requests() const;

signals:
	void requestReceived(const TlsFileServer::Request &request); // before it is answered

private:
	void readRequest(QSslSocket *socket);
	void answer(QSslSocket *socket, const Reply &reply);

	std::unique_ptr<QSslServer> server;
	QHash<QByteArray, Reply> replies;
	QHash<QSslSocket *, QByteArray> buffers;
	QList<Request> received;
	int connections = 0;
};
