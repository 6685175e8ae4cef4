// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness.hpp"

#include "obs-host-controls.hpp"
#include "vantiro-reply-bounds.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzzharness {

namespace {

// Nothing listens here: a request that a handler or a timer starts fails at once.
const char closedServiceUrl[] = "http://127.0.0.1:9";

// Set once by start(true) and kept for the whole process; after start(false) it stays null, and
// controller() then wraps a null pointer.
VantiroController *theController = nullptr;

// Opening URLs must never reach the desktop from a fuzz run.
class UrlSink : public QObject {
	Q_OBJECT
public slots:
	void open(const QUrl &) {}
};

} // namespace

void start(bool withController)
{
	// Both variables must be set before the QApplication is constructed, because Qt picks its
	// platform plug-in there.
	qputenv("QT_QPA_PLATFORM", "offscreen");
	qputenv("QT_LOGGING_RULES", "*.debug=false;qt.qpa.*=false");
	// QApplication keeps references to argc and argv for its whole life, so they are static, not
	// locals of this call.
	static int argc = 1;
	static char name[] = "vantiro-fuzz";
	static char *argv[] = {name, nullptr};
	new QApplication(argc, argv);

	static UrlSink sink;
	// The handler is called by slot name through the meta-object, and the static sink outlives
	// every registration.
	for (const char *scheme : {"http", "https", "file"})
		QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink, "open");

	if (!withController)
		return;
	obshost::reset();
	QMainWindow *window = obshost::mainWindow();
	theController = new VantiroController(nullptr);
	VantiroControllerTestAccess access(theController);
	// Set before initialize(), so that requests started during it already go to the closed port.
	access.api().setBaseUrl(QUrl(QString::fromLatin1(closedServiceUrl)));
	require(theController->initialize(), "the controller initialises");
	for (QTimer *timer : {access.healthTimer(), access.refreshTimer(), access.updateTimer()})
		if (timer)
			timer->stop();
	access.api().setSessionToken(QStringLiteral("fuzz-session"));
	window->show();
	window->activateWindow();
	settle();
}

VantiroControllerTestAccess controller()
{
	return VantiroControllerTestAccess(theController);
}

QJsonObject replyObject(vantiro::Operation operation, const QByteArray &body)
{
	// A body that does not parse gives a null document, which is no object and so becomes an empty
	// reply.
	const QJsonDocument document = QJsonDocument::fromJson(body);
	return vantiro::boundedReply(operation, vantiro::operationLabel(operation, QStringLiteral("twitch")),
				     document.isObject() ? document.object() : QJsonObject());
}

QByteArray bytes(const uint8_t *data, size_t size)
{
	// Copies the fuzzer's buffer by length, so zero bytes inside the input survive.
	return QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size));
}

void settle()
{
	QCoreApplication::processEvents();
	// processEvents() leaves deleteLater() objects alone, so they are flushed here, after the
	// events that may have queued them.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void declineNextDialog()
{
	// The zero timer fires inside the dialog's own nested event loop, so this must be called
	// before the dialog opens. A message box is also a QDialog, hence it is tried first.
	QTimer::singleShot(0, qApp, []() {
		if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
			box->done(QMessageBox::No);
		else if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
			dialog->reject();
	});
}

void require(bool condition, const char *what)
{
	if (condition)
		return;
	std::fprintf(stderr, "vantiro-fuzz: invariant broken: %s\n", what);
	// Aborting makes libFuzzer record the current input as a crash.
	std::abort();
}

} // namespace fuzzharness

#include "harness.moc"
