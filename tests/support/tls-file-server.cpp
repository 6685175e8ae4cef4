// SPDX-License-Identifier: GPL-2.0-or-later
#include "tls-file-server.hpp"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

namespace {

// Serves scripted HTTPS replies from a table keyed by path, under a throwaway certificate made
// with the openssl command. The bytes of a connection gather in buffers until its headers are
// complete; readRequest then records the request, emits requestReceived and passes the reply it
// looked up to answer. The same certificate goes to listen for the server's side and to
// trustCertificateInThisProcess for the clients'.
QByteArray readAll(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray reasonPhrase(int status)
{
	switch (status) {
	case 200:
		return "OK";
	case 301:
		return "Moved Permanently";
	case 302:
		return "Found";
	case 403:
		return "Forbidden";
	case 404:
		return "Not Found";
	case 500:
		return "Internal Server Error";
	default:
		return "Status";
	}
}

} // namespace

TestCertificate makeTestCertificate()
{
	TestCertificate result;
	QTemporaryDir dir;
	if (!dir.isValid()) {
		result.error = QStringLiteral("no temporary folder");
		return result;
	}
	const QString key = dir.filePath(QStringLiteral("key.pem"));
	const QString cert = dir.filePath(QStringLiteral("cert.pem"));
	QProcess openssl;
	// -nodes leaves the key unencrypted, so listen can load it without a passphrase. The key type
	// must stay in step with QSsl::Ec there, and the subjectAltName lets clients match the
	// certificate to the address in url().
	openssl.start(QStringLiteral("openssl"),
		      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
		       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
		       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
		       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
		       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
		       QStringLiteral("-out"), cert});
	// False also when openssl could not be started; the message then carries no error output.
	if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
	    openssl.exitCode() != 0) {
		result.error = QStringLiteral("openssl failed: %1")
				       .arg(QString::fromLocal8Bit(openssl.readAllStandardError()));
		return result;
	}
	// Read into memory now, because dir deletes both files when this function returns.
	result.certificatePem = readAll(cert);
	result.keyPem = readAll(key);
	if (!result.valid())
		result.error = QStringLiteral("openssl wrote no certificate");
	return result;
}

// Starts from the system's roots on each call, so a second certificate replaces the first instead
// of joining it.
void trustCertificateInThisProcess(const QByteArray &certificatePem)
{
	QSslConfiguration config = QSslConfiguration::defaultConfiguration();
	// Setting the list stops the lazy loading of the system roots: keep them.
	QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
	authorities += QSslCertificate::fromData(certificatePem, QSsl::Pem);
	config.setCaCertificates(authorities);
	QSslConfiguration::setDefaultConfiguration(config);
}

bool TlsFileServer::Request::hasHeader(const QByteArray &name) const
{
	for (const auto &h : headers) {
		if (h.first.compare(name, Qt::CaseInsensitive) == 0)
			return true;
	}
	return false;
}

QByteArray TlsFileServer::Request::header(const QByteArray &name) const
{
	for (const auto &h : headers) {
		if (h.first.compare(name, Qt::CaseInsensitive) == 0)
			return h.second;
	}
	return QByteArray();
}

TlsFileServer::TlsFileServer(QObject *parent) : QObject(parent), server(std::make_unique<QSslServer>()) {}

// Members are destroyed in reverse order of declaration: left to itself, server would go after
// buffers, which the disconnected handler changes.
TlsFileServer::~TlsFileServer()
{
	// Its connections report their end while they go; what that touches must still be there.
	server.reset();
}

bool TlsFileServer::listen(const TestCertificate &certificate)
{
	QSslConfiguration config = QSslConfiguration::defaultConfiguration();
	config.setLocalCertificate(QSslCertificate(certificate.certificatePem, QSsl::Pem));
	config.setPrivateKey(QSslKey(certificate.keyPem, QSsl::Ec, QSsl::Pem));
	// Clients are not asked for a certificate of their own.
	config.setPeerVerifyMode(QSslSocket::VerifyNone);
	server->setSslConfiguration(config);
	connect(server.get(), &QSslServer::startedEncryptionHandshake, this, [this]() { ++connections; });
	connect(server.get(), &QSslServer::pendingConnectionAvailable, this, [this]() {
		while (server->hasPendingConnections()) {
			auto *socket = qobject_cast<QSslSocket *>(server->nextPendingConnection());
			if (!socket)
				continue;
			connect(socket, &QSslSocket::readyRead, this, [this, socket]() { readRequest(socket); });
			connect(socket, &QSslSocket::disconnected, this, [this, socket]() {
				// The key is a bare pointer: a later socket at the same address would otherwise
				// inherit these bytes.
				buffers.remove(socket);
				socket->deleteLater();
			});
			// Bytes that came before readyRead was connected may bring no further signal, so they
			// are read here.
			if (socket->bytesAvailable() > 0)
				readRequest(socket);
		}
	});
	// Port 0 lets the system pick a free port, which port() then reports.
	return server->listen(QHostAddress::LocalHost, 0);
}

quint16 TlsFileServer::port() const
{
	return server->serverPort();
}

QUrl TlsFileServer::url(const QString &path) const
{
	return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path));
}

void TlsFileServer::setFile(const QByteArray &path, const QByteArray &body)
{
	Reply reply;
	reply.body = body;
	replies.insert(path, reply);
}

void TlsFileServer::setReply(const QByteArray &path, const Reply &reply)
{
	replies.insert(path, reply);
}

// The server goes on listening, and open connections stay open.
void TlsFileServer::clear()
{
	replies.clear();
	received.clear();
	connections = 0;
}

int TlsFileServer::connectionCount() const
{
	return connections;
}

QList<TlsFileServer::Request> TlsFileServer::requests() const
{
	return received;
}

void TlsFileServer::readRequest(QSslSocket *socket)
{
	QByteArray &buffer = buffers[socket];
	buffer += socket->readAll();
	const int end = buffer.indexOf("\r\n\r\n");
	// The rest of the headers is still to come; the next readyRead continues with what is
	// buffered.
	if (end < 0)
		return;
	const QList<QByteArray> lines = buffer.left(end).split('\n');
	// The reference must not be used after answer(), as disconnecting can remove its entry.
	buffer.clear();

	Request request;
	// "GET /a?x=1 HTTP/1.1" gives the path "/a?x=1": a query is part of the key looked up in
	// replies.
	const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
	request.method = start.value(0);
	request.path = start.value(1);
	for (int i = 1; i < lines.size(); ++i) {
		const QByteArray line = lines.at(i).trimmed();
		const int colon = line.indexOf(':');
		if (colon > 0)
			request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
	}
	received.append(request);
	// Emitted before the lookup, so a directly connected slot can still set the reply to this very
	// request.
	emit requestReceived(request);

	Reply missing;
	missing.status = 404;
	missing.body = "not found";
	answer(socket, replies.value(request.path, missing));
}

void TlsFileServer::answer(QSslSocket *socket, const Reply &reply)
{
	QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
	head += "Content-Type: application/octet-stream\r\n";
	// For a body of 5 bytes, -1 sends 5, 10 sends 10, and -2 sends no such header.
	if (reply.declaredLength != -2)
		head += "Content-Length: " +
			QByteArray::number(reply.declaredLength >= 0 ? reply.declaredLength : reply.body.size()) +
			"\r\n";
	head += "Connection: close\r\n";
	for (const auto &h : reply.headers)
		head += h.first + ": " + h.second + "\r\n";
	socket->write(head + "\r\n" + reply.body);
	// With 10 declared for 5 bytes the client is left waiting; otherwise the socket closes once
	// the pending bytes are written.
	if (reply.declaredLength <= reply.body.size())
		socket->disconnectFromHost();
}
