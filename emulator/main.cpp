// SPDX-License-Identifier: GPL-2.0-or-later
// The Vantiro service emulator as a program, for the demo and manual runs:
//   vantiro-emulator --port N [--bind ADDR] [--tls-cert FILE --tls-key FILE] [--log FILE]
//                    [--demo DIR [--downloads-port N] [--chat-interval MS]]
// SIGUSR1 takes the service off the network (connections are refused), SIGUSR2 brings it back.

#include "demo-service.hpp"
#include "vantiro-emulator.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads the command line, sets up the emulator and, if asked, the demo around it, and runs the
// event loop until SIGINT or SIGTERM. Signals cross into the loop through this socket pair: the
// handler writes the signal number to one end, and a notifier on the other end acts on it. A
// single startListening closure serves both the first start and the return from offline, so both
// use the same port, address and TLS setup. Exit code 2 stands for unusable option values or
// files, 1 for a failed start.
int signalPipe[2] = {-1, -1};

void forwardSignal(int number)
{
	const char byte = static_cast<char>(number);
	// Only async-signal-safe work here; the event loop picks the byte up.
	[[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Quits on SIGINT and SIGTERM; SIGUSR1 and SIGUSR2 run offline and online.
bool handleSignals(QCoreApplication &app, std::function<void()> offline, std::function<void()> online)
{
	// The pair must exist before the handlers are installed, since forwardSignal writes to it.
	if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
		return false;
	auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
	// The callbacks are captured by value because they are called long after this function has
	// returned.
	QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier, offline, online]() {
		char number = 0;
		// Takes one signal per activation; if more bytes wait, the notifier fires again.
		if (::read(signalPipe[0], &number, 1) != 1)
			return;
		if (number == SIGUSR1) {
			offline();
		} else if (number == SIGUSR2) {
			online();
		} else {
			// Later signals are then left unread while the program shuts down.
			notifier->setEnabled(false);
			QCoreApplication::quit();
		}
	});
	struct sigaction action {};
	action.sa_handler = forwardSignal;
	sigemptyset(&action.sa_mask);
	// System calls interrupted by a signal are resumed instead of failing with EINTR.
	action.sa_flags = SA_RESTART;
	for (const int number : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2})
		if (::sigaction(number, &action, nullptr) != 0)
			return false;
	return true;
}

// A file that cannot be opened gives empty bytes, which main then notices as a null certificate or
// key.
QByteArray readFile(const QString &path)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		return {};
	return file.readAll();
}

// One JSON line per request: method, path, query, whether it carried the demo
// session, and the body with any password or stream key blanked. No header is written.
void logRequest(QFile &log, const VantiroEmulator &emulator, const VantiroEmulator::RecordedRequest &request)
{
	// Empty when the body is not a JSON object; the raw body text is logged in that case.
	QJsonObject body = request.json();
	// A stream key pasted for a manual destination is as secret as a password.
	for (const QString &secret : {QStringLiteral("password"), QStringLiteral("streamKey")})
		if (body.contains(secret))
			body.insert(secret, QStringLiteral("***"));
	const QJsonObject line{
		{QStringLiteral("method"), QString::fromLatin1(request.method)},
		{QStringLiteral("path"), QString::fromUtf8(request.path)},
		{QStringLiteral("query"), QString::fromUtf8(request.query)},
		{QStringLiteral("authorized"),
		 request.header("Authorization") == "Bearer " + emulator.demoToken().toLatin1()},
		{QStringLiteral("body"),
		 body.isEmpty() ? QString::fromUtf8(request.body)
				: QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact))},
	};
	log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
	// Flushed per line, so a reader following the file sees requests while the program runs.
	log.flush();
}

void fail(const QString &message)
{
	std::fprintf(stderr, "vantiro-emulator: %s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	QCoreApplication::setApplicationName(QStringLiteral("vantiro-emulator"));

	QCommandLineParser parser;
	parser.setApplicationDescription(QStringLiteral("Local stand-in for the Vantiro service."));
	parser.addHelpOption();
	const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
					    QStringLiteral("N"), QStringLiteral("18480"));
	const QCommandLineOption bindOption(QStringLiteral("bind"), QStringLiteral("Address to listen on."),
					    QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
	const QCommandLineOption certOption(QStringLiteral("tls-cert"),
					    QStringLiteral("PEM certificate: serve HTTPS instead of HTTP."),
					    QStringLiteral("FILE"));
	const QCommandLineOption keyOption(QStringLiteral("tls-key"), QStringLiteral("PEM private key for --tls-cert."),
					   QStringLiteral("FILE"));
	const QCommandLineOption logOption(QStringLiteral("log"),
					   QStringLiteral("Append one JSON line per request received to FILE."),
					   QStringLiteral("FILE"));
	const QCommandLineOption demoOption(
		QStringLiteral("demo"),
		QStringLiteral("Run as the demo service: the showcase account, a live chat audience and a newer "
			       "release whose installer and download certificate are made in DIR."),
		QStringLiteral("DIR"));
	const QCommandLineOption downloadsPortOption(QStringLiteral("downloads-port"),
						     QStringLiteral("HTTPS port of the demo's installer downloads."),
						     QStringLiteral("N"), QStringLiteral("18443"));
	const QCommandLineOption chatIntervalOption(QStringLiteral("chat-interval"),
						    QStringLiteral("Milliseconds between viewer messages while live."),
						    QStringLiteral("MS"), QStringLiteral("2500"));
	parser.addOptions({portOption, bindOption, certOption, keyOption, logOption, demoOption, downloadsPortOption,
			   chatIntervalOption});
	// Handles --help and unknown options itself by ending the program.
	parser.process(app);

	bool portOk = false;
	const uint port = parser.value(portOption).toUInt(&portOk);
	// Checked before the casts to quint16 further down, where 65536 would turn into 0. Port 0 is
	// allowed and lets the system pick a free one.
	if (!portOk || port > 65535) {
		fail(QStringLiteral("invalid port '%1'").arg(parser.value(portOption)));
		return 2;
	}
	const QHostAddress address(parser.value(bindOption));
	if (address.isNull()) {
		fail(QStringLiteral("invalid address '%1'").arg(parser.value(bindOption)));
		return 2;
	}
	// True when exactly one of the two is given.
	if (parser.isSet(certOption) != parser.isSet(keyOption)) {
		fail(QStringLiteral("--tls-cert and --tls-key go together"));
		return 2;
	}

	bool downloadsPortOk = false;
	const uint downloadsPort = parser.value(downloadsPortOption).toUInt(&downloadsPortOk);
	bool intervalOk = false;
	const int chatInterval = parser.value(chatIntervalOption).toInt(&intervalOk);
	// Checked even without --demo, where the defaults pass. An interval of 0 is valid and means no
	// audience.
	if (!downloadsPortOk || downloadsPort > 65535 || !intervalOk || chatInterval < 0) {
		fail(QStringLiteral("invalid --downloads-port or --chat-interval"));
		return 2;
	}

	VantiroEmulator emulator;
	// Declared after the emulator it refers to, so it is destroyed first.
	std::unique_ptr<VantiroDemoService> demo;
	if (parser.isSet(demoOption)) {
		demo = std::make_unique<VantiroDemoService>(emulator);
		QString error;
		// Runs before the emulator listens, so the first client to ask already finds the release.
		if (!demo->publishRelease(parser.value(demoOption), static_cast<quint16>(downloadsPort), address,
					  &error)) {
			fail(error);
			return 1;
		}
		demo->setChatInterval(chatInterval);
	}
	// The lambda below holds a reference to this file, so it has to live in main until the event
	// loop ends.
	QFile requestLog(parser.value(logOption));
	if (parser.isSet(logOption)) {
		if (!requestLog.open(QIODevice::WriteOnly | QIODevice::Append)) {
			fail(QStringLiteral("cannot write the log '%1'").arg(parser.value(logOption)));
			return 2;
		}
		// The signal comes before a reply is chosen, so requests that end in an error are logged
		// as well. "authorized" compares the header with the token only and stays true after a
		// logout.
		QObject::connect(&emulator, &VantiroEmulator::requestReceived, &app,
				 [&](const VantiroEmulator::RecordedRequest &request) {
					 logRequest(requestLog, emulator, request);
				 });
	}
	// A std::function, because the TLS branch replaces it with another closure.
	std::function<bool()> startListening = [&]() {
		return emulator.listen(static_cast<quint16>(port), address);
	};
	if (parser.isSet(certOption)) {
		const QSslCertificate certificate(readFile(parser.value(certOption)), QSsl::Pem);
		// QSslKey must be told the algorithm, so EC is tried first and RSA when that gives a null
		// key.
		QSslKey key(readFile(parser.value(keyOption)), QSsl::Ec, QSsl::Pem);
		if (key.isNull())
			key = QSslKey(readFile(parser.value(keyOption)), QSsl::Rsa, QSsl::Pem);
		if (certificate.isNull() || key.isNull()) {
			fail(QStringLiteral("cannot read the TLS certificate or key"));
			return 2;
		}
		// Certificate and key are copied into the closure, since it is called again after this
		// block has ended.
		startListening = [&emulator, certificate, key, port, address]() {
			return emulator.listenTls(certificate, key, static_cast<quint16>(port), address);
		};
	}
	if (!startListening()) {
		fail(QStringLiteral("cannot listen on %1:%2").arg(address.toString()).arg(port));
		return 1;
	}
	const auto offline = [&emulator]() {
		// Also drops the open connections. Channels, chat and session stay in memory for when the
		// service returns.
		emulator.close();
		std::printf("Offline: connections are refused\n");
		std::fflush(stdout);
	};
	const auto online = [&]() {
		// A port other than 0 means it is already listening, so a repeated SIGUSR2 does nothing.
		if (emulator.port())
			return;
		if (!startListening())
			fail(QStringLiteral("cannot listen on %1:%2 again").arg(address.toString()).arg(port));
		std::printf("Online again\n");
		std::fflush(stdout);
	};
	if (!handleSignals(app, offline, online)) {
		fail(QStringLiteral("cannot install the signal handlers"));
		return 1;
	}

	// Printed only after listening has begun: baseUrl is empty before that, and with --port 0 it
	// shows the port really taken.
	std::printf("Vantiro emulator listening on %s\n", qPrintable(emulator.baseUrl().toString()));
	std::printf("Demo account: %s / %s\n", qPrintable(emulator.demoEmail()), qPrintable(emulator.demoPassword()));
	if (demo) {
		std::printf("Release %s offered; installer at %s\n",
			    qPrintable(emulator.release().value(QStringLiteral("version")).toString()),
			    qPrintable(demo->installerUrl().toString()));
		std::printf("Download host certificate: %s\n", qPrintable(demo->certificateFile()));
	}
	// Output to a pipe is buffered, so a script waiting for these lines would otherwise see
	// nothing yet.
	std::fflush(stdout);
	return app.exec();
}
