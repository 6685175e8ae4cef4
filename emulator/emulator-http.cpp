// SPDX-License-Identifier: GPL-2.0-or-later
#include "emulator-http.hpp"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace emulatorhttp {

namespace {

// Accepts sockets, cuts the incoming bytes into requests and writes the replies it is handed,
// planned faults such as resets, half bodies and endless bodies included. A Server wraps an
// accepted socket in a Connection child and passes its requestReady on; the receiver answers
// through respond, at once or much later. Bytes gather in buffer, and awaitingReply holds back
// parsing until the current reply is written, so requests sent back to back are answered in order.
// Once broken is set, no further request is parsed and no new reply starts.
const int maxHeaderBytes = 64 * 1024;
const qint64 maxBodyBytes = 64 * 1024 * 1024;

bool headerIs(const QPair<QByteArray, QByteArray> &header, const char *name)
{
	return header.first.compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray reasonPhrase(int status)
{
	switch (status) {
	case 200:
		return "OK";
	case 201:
		return "Created";
	case 204:
		return "No Content";
	case 301:
		return "Moved Permanently";
	case 302:
		return "Found";
	case 303:
		return "See Other";
	case 307:
		return "Temporary Redirect";
	case 308:
		return "Permanent Redirect";
	case 400:
		return "Bad Request";
	case 401:
		return "Unauthorized";
	case 403:
		return "Forbidden";
	case 404:
		return "Not Found";
	case 405:
		return "Method Not Allowed";
	case 409:
		return "Conflict";
	case 413:
		return "Payload Too Large";
	case 422:
		return "Unprocessable Entity";
	case 429:
		return "Too Many Requests";
	case 500:
		return "Internal Server Error";
	case 502:
		return "Bad Gateway";
	case 503:
		return "Service Unavailable";
	default:
		return "Status";
	}
}

// The connection owns the socket and deletes itself once the socket disconnects, so a pointer kept
// across event loop turns can go stale and needs a QPointer.
Connection::Connection(QTcpSocket *tcpSocket, QObject *parent) : QObject(parent), socket(tcpSocket)
{
	socket->setParent(this);
	connect(socket, &QTcpSocket::readyRead, this, &Connection::readIncoming);
	connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
}

void Connection::readIncoming()
{
	if (broken)
		return;
	// Bytes are collected even while a reply is due; writeReply calls back here if some are left
	// over.
	buffer += socket->readAll();
	if (awaitingReply)
		return;
	Request request;
	if (!takeRequest(request))
		return;
	// Set before the signal, because a receiver may respond inside it and writeReply then clears
	// the flag; setting it afterwards would block the connection for good.
	awaitingReply = true;
	emit requestReady(this, request);
}

// Cuts one complete request off the front of the buffer. False while it is incomplete or malformed.
bool Connection::takeRequest(Request &request)
{
	// A TLS hello or other binary on the plain port is refused at once rather than waited on.
	if (!buffer.isEmpty() && (buffer.at(0) < 'A' || buffer.at(0) > 'Z')) {
		writeBadRequest();
		return false;
	}
	const int headerEnd = buffer.indexOf("\r\n\r\n");
	if (headerEnd < 0) {
		// Without the blank line the request is just incomplete: nothing is consumed, and the next
		// readyRead parses from the start again.
		if (buffer.size() > maxHeaderBytes)
			writeBadRequest();
		return false;
	}
	const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
	const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
	if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
		writeBadRequest();
		return false;
	}
	request.method = requestLine.at(0);
	const QByteArray target = requestLine.at(1);
	const int queryStart = target.indexOf('?');
	// "/a?b=1" gives path "/a" and query "b=1"; both stay percent-encoded.
	request.path = queryStart < 0 ? target : target.left(queryStart);
	request.query = queryStart < 0 ? QByteArray() : target.mid(queryStart + 1);

	qint64 contentLength = 0;
	bool keepAlive = requestLine.at(2) != "HTTP/1.0";
	for (int i = 1; i < lines.size(); ++i) {
		// Splitting at '\n' leaves a '\r' on the header lines except the last, whose line end
		// belongs to the blank line.
		const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
		const int colon = line.indexOf(':');
		if (colon <= 0) {
			writeBadRequest();
			return false;
		}
		const QPair<QByteArray, QByteArray> header(line.left(colon), line.mid(colon + 1).trimmed());
		request.headers.append(header);
		if (headerIs(header, "Content-Length")) {
			bool ok = false;
			contentLength = header.second.toLongLong(&ok);
			if (!ok || contentLength < 0 || contentLength > maxBodyBytes) {
				writeBadRequest();
				return false;
			}
		} else if (headerIs(header, "Transfer-Encoding")) {
			// The plug-in always sends a length; anything else is a client fault here.
			writeBadRequest();
			return false;
		} else if (headerIs(header, "Connection")) {
			const QByteArray value = header.second.toLower();
			// Persistence is the default for HTTP/1.1 but not for 1.0; "keep-alive" turns it on
			// for either, "close" turns it off.
			keepAlive = value.contains("keep-alive") || (keepAlive && !value.contains("close"));
		}
	}
	// Skips the four bytes of the blank line. With headerEnd 50 and a length of 10, the request is
	// complete at 64 bytes; until then the buffer stays untouched.
	const qint64 bodyStart = headerEnd + 4;
	if (buffer.size() < bodyStart + contentLength)
		return false;
	request.body = buffer.mid(bodyStart, contentLength);
	buffer.remove(0, bodyStart + contentLength);
	closeAfterReply = !keepAlive;
	return true;
}

void Connection::respond(const Reply &reply)
{
	// awaitingReply stays set, so later requests on this connection are buffered but not
	// announced.
	if (reply.neverAnswer)
		return;
	if (reply.delayMs > 0) {
		// With this as context, the timer's call is dropped if the connection is deleted first.
		QTimer::singleShot(reply.delayMs, this, [this, reply]() { writeReply(reply); });
		return;
	}
	writeReply(reply);
}

void Connection::writeReply(const Reply &reply)
{
	// The peer may have left during a delay, so the state is checked at the moment of writing.
	if (broken || socket->state() != QAbstractSocket::ConnectedState)
		return;
	if (reply.closeBeforeReply) {
		resetConnection();
		return;
	}
	// A body of 10 bytes cut midway announces 10 and sends 5. An empty one announces 16 and sends
	// none, so the peer still sees a truncated body.
	const qint64 announced = reply.closeMidBody && reply.body.isEmpty() ? 16 : reply.body.size();
	QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
	if (!reply.contentType.isEmpty())
		head += "Content-Type: " + reply.contentType + "\r\n";
	if (reply.endlessBody) {
		// The body ends with the connection, which never comes.
		head += "Connection: close\r\n\r\n";
		broken = true;
		endless = true;
		socket->write(head + reply.body);
		// Each time the socket has sent something, the queue is filled up again.
		connect(socket, &QTcpSocket::bytesWritten, this, &Connection::pumpEndlessBody);
		pumpEndlessBody();
		return;
	}
	head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
	head += closeAfterReply ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
	for (const auto &header : reply.headers)
		head += header.first + ": " + header.second + "\r\n";
	head += "\r\n";

	if (reply.closeMidBody) {
		broken = true;
		socket->write(head + reply.body.left(reply.body.size() / 2));
		// Closes only after the queued bytes have gone out, unlike abort.
		socket->disconnectFromHost();
		return;
	}
	socket->write(head + reply.body);
	awaitingReply = false;
	if (closeAfterReply) {
		broken = true;
		socket->disconnectFromHost();
		return;
	}
	// A request that arrived behind this one is taken up on the next turn of the event loop.
	if (!buffer.isEmpty())
		QTimer::singleShot(0, this, &Connection::readIncoming);
}

// Keeps a little queued so the peer always has more to read, without ever holding much here.
void Connection::pumpEndlessBody()
{
	const qint64 chunk = 64 * 1024;
	if (!endless || socket->state() != QAbstractSocket::ConnectedState)
		return;
	// Adds 64 KiB blocks until at least 128 KiB are waiting.
	while (socket->bytesToWrite() < 2 * chunk)
		socket->write(QByteArray(chunk, 'x'));
}

void Connection::writeBadRequest()
{
	broken = true;
	const QByteArray body = "{\"error\":\"Malformed request.\"}";
	socket->write("HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nConnection: close\r\n"
		      "Content-Length: " +
		      QByteArray::number(body.size()) + "\r\n\r\n" + body);
	socket->disconnectFromHost();
}

void Connection::drop()
{
	// A socket that is already unconnected emits no further disconnected signal, so the deletion
	// has to be started here.
	if (socket->state() == QAbstractSocket::UnconnectedState)
		deleteLater();
	else
		resetConnection();
}

// Drops the connection at once; with a zero linger time the peer sees a reset rather than an orderly close.
void Connection::resetConnection()
{
	broken = true;
	endless = false;
#ifdef Q_OS_UNIX
	// Read before abort, which closes the descriptor.
	const qintptr descriptor = socket->socketDescriptor();
	if (descriptor >= 0) {
		linger option{};
		option.l_onoff = 1;
		option.l_linger = 0;
		::setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_LINGER, &option, sizeof option);
	}
#endif
	socket->abort();
}

Server::Server(QObject *parent) : QTcpServer(parent) {}

void Server::useTls(const QSslCertificate &serverCertificate, const QSslKey &serverKey)
{
	certificate = serverCertificate;
	key = serverKey;
	tls = true;
}

void Server::usePlainHttp()
{
	certificate = QSslCertificate();
	key = QSslKey();
	tls = false;
}

bool Server::usesTls() const
{
	return tls;
}

void Server::dropConnections()
{
	const QList<Connection *> connections = findChildren<Connection *>(QString(), Qt::FindDirectChildrenOnly);
	for (Connection *connection : connections)
		connection->drop();
}

void Server::incomingConnection(qintptr handle)
{
	QTcpSocket *socket = nullptr;
	if (tls) {
		auto *sslSocket = new QSslSocket;
		if (!sslSocket->setSocketDescriptor(handle)) {
			// No Connection owns the socket yet, so it is deleted by hand.
			delete sslSocket;
			return;
		}
		sslSocket->setLocalCertificate(certificate);
		sslSocket->setPrivateKey(key);
		sslSocket->setPeerVerifyMode(QSslSocket::VerifyNone);
		sslSocket->startServerEncryption();
		socket = sslSocket;
	} else {
		socket = new QTcpSocket;
		if (!socket->setSocketDescriptor(handle)) {
			delete socket;
			return;
		}
	}
	// Being a direct child of the server is what lets dropConnections find it.
	auto *connection = new Connection(socket, this);
	connect(connection, &Connection::requestReady, this, &Server::requestReady);
}

} // namespace emulatorhttp
