// SPDX-License-Identifier: GPL-2.0-or-later
// The development host: loads the built module the way OBS Studio does, shows
// the main window with its docks and simulates a streaming output.

#include "obs-frontend-api.h"
#include "obs-host-controls.hpp"

#include <QApplication>
#include <QCommandLineParser>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStatusBar>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// While "streaming", the output's counters grow like a 6 Mbps stream at 30 fps.
class StreamSimulator : public QObject {
public:
	explicit StreamSimulator(QObject *parent) : QObject(parent)
	{
		tick.setInterval(500);
		connect(&tick, &QTimer::timeout, this, [this]() { advance(); });
		tick.start();
	}

private:
	void advance()
	{
		if (!obshost::streamingActive()) {
			bytes = frames = dropped = 0;
			return;
		}
		bytes += 6'000'000 / 8 / 2;
		frames += 15;
		if (frames % 600 == 0)
			++dropped;
		obshost::setOutputCounters(bytes, int(frames), int(dropped));
	}

	QTimer tick;
	quint64 bytes = 0;
	qint64 frames = 0;
	qint64 dropped = 0;
};

int signalPipe[2] = {-1, -1};

void forwardSignal(int)
{
	const char byte = 1;
	// Only async-signal-safe work here; the event loop picks the byte up.
	[[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM close the window, so the module is unloaded as at a normal exit.
bool closeOnTerminationSignals(QMainWindow *window)
{
	if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
		return false;
	auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
	QObject::connect(notifier, &QSocketNotifier::activated, window, [notifier, window]() {
		notifier->setEnabled(false);
		window->close();
	});
	struct sigaction action {};
	action.sa_handler = forwardSignal;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// Adds the certificates in file to the ones every new connection trusts, next to the system's.
bool trustCertificates(const QString &file)
{
	const QList<QSslCertificate> extra = QSslCertificate::fromPath(file, QSsl::Pem);
	if (extra.isEmpty())
		return false;
	QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
	// Setting the list stops the lazy loading of the system roots: name them too.
	configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
	QSslConfiguration::setDefaultConfiguration(configuration);
	return true;
}

// The docks in three columns beside the preview, as OBS Studio shows them: the first three open the
// columns, the others go under them in turn.
void arrangeDocksInColumns(QMainWindow *window)
{
	QList<QDockWidget *> docks;
	for (const QString &id : obshost::dockIds()) {
		auto *dock = window->findChild<QDockWidget *>(id);
		if (dock && !dock->isFloating() && window->dockWidgetArea(dock) == Qt::RightDockWidgetArea)
			docks.append(dock);
	}
	const int columns = 3;
	for (int i = 1; i < docks.size(); ++i) {
		if (i < columns)
			window->splitDockWidget(docks.at(i - 1), docks.at(i), Qt::Horizontal);
		else
			window->splitDockWidget(docks.at(i - columns), docks.at(i), Qt::Vertical);
	}
	QList<QDockWidget *> firstRow = docks.mid(0, columns);
	window->resizeDocks(firstRow, QList<int>(firstRow.size(), 420), Qt::Horizontal);
}

} // namespace

int main(int argc, char **argv)
{
	QApplication app(argc, argv);
	QApplication::setApplicationName(QStringLiteral("vantiro-devhost"));

	QCommandLineParser parser;
	parser.setApplicationDescription(QStringLiteral("Loads the Vantiro module into a stand-in OBS Studio window."));
	parser.addHelpOption();
	QCommandLineOption moduleOption(QStringLiteral("module"), QStringLiteral("Path of the module to load."),
					QStringLiteral("path"), QStringLiteral(VANTIRO_DEFAULT_MODULE));
	QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
					    QStringLiteral("Save the window as a PNG once the docks are up."),
					    QStringLiteral("file"));
	QCommandLineOption quitOption(QStringLiteral("quit-after"), QStringLiteral("Close the window after MS."),
				      QStringLiteral("ms"));
	QCommandLineOption trustOption(QStringLiteral("trust-cert"),
				       QStringLiteral("Also trust the PEM certificate(s) in FILE for HTTPS, e.g. the "
						      "demo service's download host."),
				       QStringLiteral("FILE"));
	QCommandLineOption localeOption(
		QStringLiteral("locale"),
		QStringLiteral("The language OBS Studio would be set to, e.g. de-DE (default en-US)."),
		QStringLiteral("LOCALE"), QStringLiteral("en-US"));
	parser.addOptions({moduleOption, screenshotOption, quitOption, trustOption, localeOption});
	parser.process(app);
	if (parser.isSet(trustOption) && !trustCertificates(parser.value(trustOption))) {
		std::fprintf(stderr, "vantiro-devhost: no certificate in %s\n", qPrintable(parser.value(trustOption)));
		return 2;
	}

	QMainWindow *window = obshost::mainWindow();
	auto *central = new QLabel(QStringLiteral("Stand-in OBS Studio: preview"), window);
	central->setAlignment(Qt::AlignCenter);
	central->setMinimumSize(480, 270);
	central->setStyleSheet(QStringLiteral("background:#111; color:#777;"));
	window->setCentralWidget(central);
	auto *streamButton = new QPushButton(QStringLiteral("Start Streaming (host)"), window);
	window->statusBar()->addPermanentWidget(streamButton);
	QObject::connect(streamButton, &QPushButton::clicked, []() {
		if (obs_frontend_streaming_active())
			obs_frontend_streaming_stop();
		else
			obs_frontend_streaming_start();
	});
	new StreamSimulator(window);
	if (!closeOnTerminationSignals(window))
		std::fprintf(stderr, "vantiro-devhost: cannot install the signal handlers\n");

	// OBS Studio tells a module its locale before it loads it.
	obshost::setLocale(parser.value(localeOption).toUtf8());
	QString error;
	if (!obshost::loadModule(parser.value(moduleOption), &error)) {
		std::fprintf(stderr, "vantiro-devhost: cannot load module: %s\n", qPrintable(error));
		return 1;
	}
	window->resize(1600, 960);
	window->show();
	window->activateWindow();
	obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
	// The module adds its docks 250 ms after finished loading.
	QTimer::singleShot(1000, window, [window]() { arrangeDocksInColumns(window); });

	if (parser.isSet(screenshotOption)) {
		const QString file = parser.value(screenshotOption);
		// The docks appear 250 ms after finished loading; give replies a moment too.
		QTimer::singleShot(3000, window, [window, file]() {
			if (!window->grab().save(file))
				std::fprintf(stderr, "vantiro-devhost: cannot write %s\n", qPrintable(file));
			else
				std::printf("screenshot written to %s\n", qPrintable(file));
		});
	}
	if (parser.isSet(quitOption))
		QTimer::singleShot(parser.value(quitOption).toInt(), window, &QMainWindow::close);

	const int status = app.exec();
	obshost::unloadModule();
	return status;
}
