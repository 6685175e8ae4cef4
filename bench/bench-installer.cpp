// SPDX-License-Identifier: GPL-2.0-or-later
// The installer download as the user waits for it: a 200 MiB installer served
// over HTTPS from 127.0.0.1 by a server on its own thread, downloaded, verified,
// saved and handed to the desktop. Reports the longest stall of the UI thread
// (wall time between two ticks of a 1 ms timer, and the UI thread's CPU time in
// that gap, which the machine's load does not lengthen) and how far the process's
// memory rose above its figure at the start.

#include "bench-support.hpp"
#include "tls-file-server.hpp"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonObject>
#include <QMessageBox>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <QApplication>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

constexpr qint64 installerSize = 200 * 1024 * 1024;
constexpr int blockSize = 64 * 1024;

// The installer's bytes: one block repeated, varied by its index so that the digest covers order.
QByteArray block(qint64 index)
{
	QByteArray bytes(blockSize, char(index & 0x7f));
	std::memcpy(bytes.data(), &index, sizeof index);
	return bytes;
}

QString installerDigest()
{
	QCryptographicHash hash(QCryptographicHash::Sha256);
	for (qint64 i = 0; i < installerSize / blockSize; ++i)
		hash.addData(block(i));
	return QString::fromLatin1(hash.result().toHex());
}

// Serves the installer on its own thread, generated block by block as the socket drains, so
// that neither its memory nor its encryption counts against the UI thread.
class InstallerServer : public QObject {
public:
	explicit InstallerServer(const TestCertificate &certificate)
	{
		config = QSslConfiguration::defaultConfiguration();
		config.setLocalCertificate(QSslCertificate(certificate.certificatePem, QSsl::Pem));
		config.setPrivateKey(QSslKey(certificate.keyPem, QSsl::Ec, QSsl::Pem));
		config.setPeerVerifyMode(QSslSocket::VerifyNone);
	}

	// On the server's thread, which then owns the listening socket.
	quint16 listen()
	{
		server = new QSslServer(this);
		server->setSslConfiguration(config);
		connect(server, &QSslServer::pendingConnectionAvailable, this, [this]() {
			while (server->hasPendingConnections())
				if (auto *socket = qobject_cast<QSslSocket *>(server->nextPendingConnection()))
					serve(socket);
		});
		server->listen(QHostAddress::LocalHost, 0);
		return server->serverPort();
	}

private:
	void serve(QSslSocket *socket)
	{
		auto sent = std::make_shared<qint64>(-1);
		auto request = std::make_shared<QByteArray>();
		auto feed = [socket, sent, request]() {
			if (*sent < 0) {
				*request += socket->readAll();
				if (!request->contains("\r\n\r\n"))
					return;
				socket->write("HTTP/1.1 200 OK\r\nContent-Type: "
					      "application/octet-stream\r\nContent-Length: " +
					      QByteArray::number(installerSize) + "\r\nConnection: close\r\n\r\n");
				*sent = 0;
			}
			while (*sent < installerSize &&
			       socket->encryptedBytesToWrite() + socket->bytesToWrite() < 1 << 20) {
				socket->write(block(*sent / blockSize));
				*sent += blockSize;
			}
			if (*sent >= installerSize && socket->bytesToWrite() == 0)
				socket->disconnectFromHost();
		};
		connect(socket, &QSslSocket::readyRead, socket, feed);
		connect(socket, &QSslSocket::encryptedBytesWritten, socket, feed);
		connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
		feed();
	}

	QSslConfiguration config;
	QSslServer *server = nullptr;
};

// What the plug-in hands to the desktop: the end of the download.
class DesktopStandIn : public QObject {
	Q_OBJECT

public:
	QEventLoop *loop = nullptr;
	QList<QUrl> opened;

public slots:
	void open(const QUrl &url)
	{
		opened.append(url);
		if (loop)
			loop->quit();
	}
};

// CPU time of the calling thread: a gap between two ticks that the machine's load made
// longer shows as wall time, not as this.
qint64 threadCpuNanoseconds()
{
	timespec now{};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Resident memory of this process in bytes.
qint64 residentBytes()
{
	QFile statm(QStringLiteral("/proc/self/statm"));
	if (!statm.open(QIODevice::ReadOnly))
		return 0;
	const QList<QByteArray> fields = statm.readAll().split(' ');
	return fields.value(1).toLongLong() * 4096;
}

// Resets the kernel's peak of resident memory to the present figure; false where it cannot.
bool resetPeakResident()
{
	QFile clear(QStringLiteral("/proc/self/clear_refs"));
	return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

qint64 peakResidentBytes()
{
	QFile status(QStringLiteral("/proc/self/status"));
	if (!status.open(QIODevice::ReadOnly))
		return 0;
	for (const QByteArray &line : status.readAll().split('\n'))
		if (line.startsWith("VmHWM:"))
			return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
	return 0;
}

struct Setup {
	TestCertificate certificate;
	QString digest;
	std::unique_ptr<QThread> thread;
	InstallerServer *server = nullptr;
	quint16 port = 0;
	bool ready = false;

	Setup()
	{
		certificate = makeTestCertificate();
		if (!certificate.valid())
			return;
		trustCertificateInThisProcess(certificate.certificatePem);
		digest = installerDigest();
		thread = std::make_unique<QThread>();
		server = new InstallerServer(certificate);
		server->moveToThread(thread.get());
		QObject::connect(thread.get(), &QThread::finished, server, &QObject::deleteLater);
		thread->start();
		QMetaObject::invokeMethod(
			server, [this]() { port = server->listen(); }, Qt::BlockingQueuedConnection);
		ready = port != 0;
	}

	~Setup()
	{
		if (thread) {
			thread->quit();
			thread->wait();
		}
	}
};

void BM_InstallerDownload200MiB(benchmark::State &state)
{
	// Before the controller: its download manager must trust the server's certificate.
	Setup s;
	if (!s.ready) {
		state.SkipWithError("no HTTPS server (openssl missing?)");
		return;
	}
	BenchController bench;
	if (!bench.readyFor(state))
		return;
	bench.access().updateTimer()->stop();
	DesktopStandIn desktop;
	QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
	const QString name = QStringLiteral("vantiro-bench-installer.sh");
	const QJsonObject release{
		{QStringLiteral("available"), true},
		{QStringLiteral("version"), QStringLiteral("0.3.4")},
		{QStringLiteral("url"), QStringLiteral("https://127.0.0.1:%1/installer.sh").arg(s.port)},
		{QStringLiteral("sha256"), s.digest},
		{QStringLiteral("name"), name},
	};

	double longestStall = 0;
	double longestStallCpu = 0;
	double peakMegabytes = 0;
	QStringList boxes;
	for (auto _ : state) {
		QEventLoop loop;
		desktop.loop = &loop;
		desktop.opened.clear();
		// Any box means the download failed: note it and close it.
		QTimer boxCloser;
		QObject::connect(&boxCloser, &QTimer::timeout, [&]() {
			if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
				boxes.append(box->text());
				box->done(QMessageBox::Ok);
				loop.quit();
			}
		});
		boxCloser.start(100);

		const bool kernelPeak = resetPeakResident();
		const qint64 before = residentBytes();
		qint64 sampledPeak = before;
		QElapsedTimer gap;
		double stall = 0;
		double stallCpu = 0;
		qint64 cpuAtTick = threadCpuNanoseconds();
		QTimer probe;
		probe.setTimerType(Qt::PreciseTimer);
		QObject::connect(&probe, &QTimer::timeout, [&]() {
			stall = std::max(stall, double(gap.nsecsElapsed()) / 1e6);
			const qint64 cpu = threadCpuNanoseconds();
			stallCpu = std::max(stallCpu, double(cpu - cpuAtTick) / 1e6);
			cpuAtTick = cpu;
			gap.restart();
			sampledPeak = std::max(sampledPeak, residentBytes());
		});
		probe.start(1);
		gap.start();

		bench.access().downloadUpdate(release);
		loop.exec();
		// The reply's deletion through the event loop belongs to the download.
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QCoreApplication::processEvents();
		// The stall that ended with the hand-over to the desktop has seen no tick after it.
		stall = std::max(stall, double(gap.nsecsElapsed()) / 1e6);
		stallCpu = std::max(stallCpu, double(threadCpuNanoseconds() - cpuAtTick) / 1e6);
		probe.stop();
		const qint64 peak = kernelPeak ? std::max(peakResidentBytes(), sampledPeak) : sampledPeak;
		longestStall = std::max(longestStall, stall);
		longestStallCpu = std::max(longestStallCpu, stallCpu);
		peakMegabytes = std::max(peakMegabytes, double(peak - before) / (1024.0 * 1024.0));
		if (desktop.opened.isEmpty() && boxes.isEmpty())
			boxes.append(QStringLiteral("nothing opened"));
		QFile::remove(QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
				      .filePath(QStringLiteral("VantiroUpdates/") + name));
	}
	QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
	if (!boxes.isEmpty()) {
		state.SkipWithError(qPrintable(boxes.constFirst()));
		return;
	}
	state.counters["stall_ms"] = longestStall;
	state.counters["stall_cpu_ms"] = longestStallCpu;
	state.counters["peak_MB"] = peakMegabytes;
	state.counters["MB/s"] = benchmark::Counter(double(installerSize) / (1024.0 * 1024.0) * state.iterations(),
						    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InstallerDownload200MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

#include "bench-installer.moc"
