// SPDX-License-Identifier: GPL-2.0-or-later
// The built module through many lives in one process: load, sign in through the
// account dock, a refresh round, a stream started and stopped, sign out, and an
// unload with replies still on their way. Nothing may run after an unload,
// nothing may stay behind, and memory must stay flat. It is the build's own module,
// told the test's own server through VANTIRO_TEST_SERVICE_URL.

#include "credential-store.hpp"
#include "modal-answerer.hpp"
#include "obs-frontend-api.h"
#include "obs-host-controls.hpp"
#include "tls-file-server.hpp"
#include "vantiro-emulator.hpp"
#include "vantiro-service-url.hpp"
#include "wait-until.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmapCache>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <functional>

#include <malloc.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTIRO_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VANTIRO_UNDER_ASAN 1
#endif

namespace {

const int replyDelayMs = 30;

int cycleCount()
{
	bool ok = false;
	const int fromEnvironment = qEnvironmentVariableIntValue("VANTIRO_LIFETIME_CYCLES", &ok);
	if (ok && fromEnvironment > 0)
		return fromEnvironment;
#ifdef VANTIRO_UNDER_ASAN
	return 40;
#else
	return 200;
#endif
}

// Resident memory with the freed pages given back to the system.
qint64 residentBytes()
{
	malloc_trim(0);
	QFile statm(QStringLiteral("/proc/self/statm"));
	if (!statm.open(QIODevice::ReadOnly))
		return -1;
	const QList<QByteArray> fields = statm.readAll().split(' ');
	return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// Lets a precise timer of this length run out, as a marker that everything due before it has run.
void letTimePass(int ms)
{
	QTimer marker;
	marker.setSingleShot(true);
	marker.setTimerType(Qt::PreciseTimer);
	QSignalSpy fired(&marker, &QTimer::timeout);
	marker.start(ms);
	QVERIFY(fired.wait(ms + 5000));
}

QWidget *dock(const char *id)
{
	auto *widget = obshost::mainWindow()->findChild<QDockWidget *>(QString::fromLatin1(id));
	return widget ? widget->widget() : nullptr;
}

template<typename W> W *find(QWidget *root, const std::function<bool(W *)> &matches)
{
	if (!root)
		return nullptr;
	for (W *widget : root->findChildren<W *>())
		if (matches(widget))
			return widget;
	return nullptr;
}

QPushButton *button(const char *dockId, const QString &text)
{
	return find<QPushButton>(dock(dockId), [&text](QPushButton *b) { return b->text() == text; });
}

QLineEdit *edit(const char *dockId, const QString &placeholder)
{
	return find<QLineEdit>(dock(dockId),
			       [&placeholder](QLineEdit *e) { return e->placeholderText() == placeholder; });
}

// A list in the dock shows a row of that text.
bool dockListShows(const char *dockId, const QString &text)
{
	return find<QAbstractItemView>(dock(dockId), [&text](QAbstractItemView *view) {
		       const QAbstractItemModel *model = view->model();
		       return model && model->rowCount() > 0 &&
			      !model->match(model->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly).isEmpty();
	       }) != nullptr;
}

QStackedWidget *accountPages()
{
	return find<QStackedWidget>(dock("vantiro.account"), [](QStackedWidget *) { return true; });
}

bool chatShows(const QString &text)
{
	QListWidget *list = find<QListWidget>(dock("vantiro.chat"), [](QListWidget *) { return true; });
	return list && !list->findItems(text, Qt::MatchContains).isEmpty();
}

// The offscreen platform warns about every window it shows; hundreds of cycles would drown the log.
QtMessageHandler testMessageHandler = nullptr;

void dropPlatformNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
	if (message.startsWith(QLatin1String("This plugin does not support")))
		return;
	if (testMessageHandler)
		testMessageHandler(type, context, message);
}

// Asked outside this process's event loop, which would let a pending removal finish.
QByteArray storedTokenOutsideThisProcess()
{
	QProcess lookup;
	lookup.start(QStringLiteral("secret-tool"),
		     {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("Vantiro/OBS Plugin"),
		      QStringLiteral("user"), QStringLiteral("sessionToken")});
	if (!lookup.waitForFinished(10000))
		return "secret-tool did not answer";
	return lookup.readAllStandardOutput();
}

int liveWidgets()
{
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	return QApplication::allWidgets().size();
}

} // namespace

class LifetimeTest : public QObject {
	Q_OBJECT

	VantiroEmulator emulator;
	TestCertificate certificate;
	TlsFileServer downloads;

	void signInThroughAccountDock()
	{
		QLineEdit *email = edit("vantiro.account", QStringLiteral("Email address"));
		QLineEdit *password = edit("vantiro.account", QStringLiteral("Password"));
		QPushButton *signIn = button("vantiro.account", QStringLiteral("Sign In"));
		QVERIFY(email && password && signIn);
		email->clear();
		QTest::keyClicks(email, emulator.demoEmail());
		password->clear();
		QTest::keyClicks(password, emulator.demoPassword());
		QTest::mouseClick(signIn, Qt::LeftButton);
		QVERIFY(waitUntil([]() { return accountPages() && accountPages()->currentIndex() == 1; }));
		// The sign-in's ingest reply points OBS Studio at the service.
		const QString key = emulator.ingest().value(QStringLiteral("streamKey")).toString();
		QVERIFY(waitUntil([&key]() {
			return obshost::streamingService().settings.value(QStringLiteral("key")).toString() == key;
		}));
	}

	void refreshRound(int cycle)
	{
		QJsonArray channels = emulator.channels();
		QJsonObject first = channels.at(0).toObject();
		const QString name = QStringLiteral("Cycle %1").arg(cycle);
		first.insert(QStringLiteral("name"), name);
		channels.replace(0, first);
		emulator.setChannels(channels);
		QPushButton *refresh = button("vantiro.channels", QStringLiteral("Refresh"));
		QVERIFY(refresh);
		QTest::mouseClick(refresh, Qt::LeftButton);
		QVERIFY(waitUntil([&name]() { return dockListShows("vantiro.channels", name); }));

		QPushButton *save = button("vantiro.stream-information", QStringLiteral("Save Stream Information"));
		QVERIFY(save);
		QTest::mouseClick(save, Qt::LeftButton);
		QVERIFY(waitUntil([]() {
			return find<QLabel>(dock("vantiro.stream-information"), [](QLabel *l) {
				       return l->text().startsWith(QLatin1String("Stream information pushed to"));
			       }) != nullptr;
		}));

		const QString text = QStringLiteral("hello from cycle %1").arg(cycle);
		QLineEdit *input = edit("vantiro.chat", QStringLiteral("Send to the selected live chat"));
		QPushButton *send = button("vantiro.chat", QStringLiteral("Send"));
		QVERIFY(input && send);
		QVERIFY(waitUntil([input]() { return input->isEnabled(); }));
		QTest::keyClicks(input, text);
		QTest::mouseClick(send, Qt::LeftButton);
		QVERIFY(waitUntil([&text]() { return chatShows(text); }));
	}

	void streamStartedAndStopped()
	{
		const int before = emulator.requestsTo("POST", "/api/stream/state").size();
		obs_frontend_streaming_start();
		QVERIFY(waitUntil([this]() { return emulator.streamActive(); }));
		obs_frontend_streaming_stop();
		QVERIFY(waitUntil([this, before]() {
			return emulator.requestsTo("POST", "/api/stream/state").size() == before + 2 &&
			       !emulator.streamActive();
		}));
	}

	void signOutThroughAccountDock()
	{
		QPushButton *signOut = button("vantiro.account", QStringLiteral("Sign Out"));
		QVERIFY(signOut);
		QTest::mouseClick(signOut, Qt::LeftButton);
		QVERIFY(waitUntil([]() { return accountPages()->currentIndex() == 0; }));
		QVERIFY(waitUntil([]() {
			return obshost::streamingService().settings.value(QStringLiteral("key")).toString().isEmpty();
		}));
	}

	// A channel list that the service answers only after the sign-out, which needs a session to ask.
	void leaveChannelListInFlight()
	{
		VantiroEmulator::ScriptedReply late;
		late.delayMs = replyDelayMs;
		late.body =
			QJsonDocument(QJsonObject{{"channels", emulator.channels()}}).toJson(QJsonDocument::Compact);
		emulator.scriptNext("GET", "/api/channels", late);
		const int channelRequests = emulator.requestsTo("GET", "/api/channels").size();
		QTest::mouseClick(button("vantiro.channels", QStringLiteral("Refresh")), Qt::LeftButton);
		QVERIFY(waitUntil(
			[&]() { return emulator.requestsTo("GET", "/api/channels").size() > channelRequests; }));
	}

	// A sign-in that the service answers only after the unload.
	void leaveSignInInFlight()
	{
		VantiroEmulator::ScriptedReply late;
		late.delayMs = replyDelayMs;
		late.body =
			QJsonDocument(QJsonObject{{"sessionToken", emulator.demoToken()}, {"user", emulator.account()}})
				.toJson(QJsonDocument::Compact);
		emulator.scriptNext("POST", "/api/auth/login", late);

		const int loginRequests = emulator.requestsTo("POST", "/api/auth/login").size();
		QTest::keyClicks(edit("vantiro.account", QStringLiteral("Password")), emulator.demoPassword());
		QTest::mouseClick(button("vantiro.account", QStringLiteral("Sign In")), Qt::LeftButton);
		QVERIFY(waitUntil(
			[&]() { return emulator.requestsTo("POST", "/api/auth/login").size() > loginRequests; }));
		QCOMPARE(emulator.scriptedRepliesLeft(), 0);
	}

	void checkNothingLeftAfterUnload(int widgetsBefore)
	{
		const QList<obshost::LogLine> log = obshost::logLines();
		QVERIFY(!log.isEmpty());
		QCOMPARE(log.last().text, QStringLiteral("[Vantiro] Native plugin unloaded"));
		QCOMPARE(obshost::eventCallbackCount(), 0);
		QVERIFY(obshost::dockIds().isEmpty());
		QCOMPARE(obshost::liveDataObjects(), 0);
		QCOMPARE(obshost::outputReferencesHeld(), 0);
		QVERIFY(obshost::liveServiceObjects() <= 1); // the one OBS Studio itself holds
		QCOMPARE(liveWidgets(), widgetsBefore);

		// The late replies come and go; nothing of the module answers them.
		letTimePass(replyDelayMs + 10);
		QCOMPARE(obshost::logLines().size(), log.size());
		QCOMPARE(liveWidgets(), widgetsBefore);
		QVERIFY(VantiroCredentialStore::read(QStringLiteral("sessionToken")).isEmpty());
	}

	// An accepted update whose installer never finishes downloading.
	void leaveDownloadInFlight()
	{
		TlsFileServer::Reply stalled;
		stalled.body = "#!/bin/sh\n";
		stalled.declaredLength = 1024 * 1024; // the rest never comes
		downloads.setReply("/stalled.sh", stalled);
		emulator.setRelease(QJsonObject{{"available", true},
						{"version", "9.9.9"},
						{"url", downloads.url(QStringLiteral("/stalled.sh")).toString()},
						{"sha256", QString(64, QLatin1Char('0'))},
						{"name", "stalled.sh"}});
		const int before = downloads.requests().size();
		const auto yes = ModalAnswerer::forEveryDialog([](QWidget *dialog) {
			auto *box = qobject_cast<QMessageBox *>(dialog);
			if (!box || !box->button(QMessageBox::Yes))
				return false;
			box->button(QMessageBox::Yes)->click();
			return true;
		});
		QPushButton *check = button("vantiro.account", QStringLiteral("Check for Updates"));
		QVERIFY(check);
		QTest::mouseClick(check, Qt::LeftButton);
		QVERIFY(waitUntil([this, before]() { return downloads.requests().size() > before; }));
	}

	// A channel list and a chat message that the service answers only after the unload.
	void leaveSignedInRepliesInFlight()
	{
		VantiroEmulator::ScriptedReply late;
		late.delayMs = replyDelayMs;
		late.body =
			QJsonDocument(QJsonObject{{"channels", emulator.channels()}}).toJson(QJsonDocument::Compact);
		emulator.scriptNext("GET", "/api/channels", late);
		late.body = "{}";
		emulator.scriptNext("POST", "/api/chat/send", late);
		const int sent = emulator.requestsTo("POST", "/api/chat/send").size();
		QTest::mouseClick(button("vantiro.channels", QStringLiteral("Refresh")), Qt::LeftButton);
		QLineEdit *input = edit("vantiro.chat", QStringLiteral("Send to the selected live chat"));
		QVERIFY(input && waitUntil([input]() { return input->isEnabled(); }));
		QTest::keyClicks(input, QStringLiteral("sent at quit"));
		QTest::mouseClick(button("vantiro.chat", QStringLiteral("Send")), Qt::LeftButton);
		QVERIFY(waitUntil([&]() { return emulator.requestsTo("POST", "/api/chat/send").size() > sent; }));
	}

private slots:
	void initTestCase()
	{
		// Trusted before any network access manager of the module exists.
		certificate = makeTestCertificate();
		QVERIFY2(certificate.valid(), qPrintable(certificate.error));
		trustCertificateInThisProcess(certificate.certificatePem);
		QVERIFY(downloads.listen(certificate));
		testMessageHandler = qInstallMessageHandler(dropPlatformNoise);
		// The module of a build for a local test service (the dev preset) asks the server this
		// variable names; one built for the real service would ignore it.
		QVERIFY(emulator.listen());
		QVERIFY2(serviceUrlFor(QUrl(QStringLiteral(VANTIRO_SERVICE_URL_FOR_TESTS)),
				       emulator.baseUrl().toString()) == emulator.baseUrl(),
			 "this build does not take a test service's address: configure it with the dev preset");
		qputenv("VANTIRO_TEST_SERVICE_URL", emulator.baseUrl().toString().toUtf8());
		obshost::reset();
		obshost::mainWindow()->show();
		QVERIFY(QTest::qWaitForWindowExposed(obshost::mainWindow()));
	}

	// A failed test leaves nothing loaded for the next one.
	void cleanup() { obshost::unloadModule(); }

	void loadUseAndUnloadManyTimes()
	{
		const int cycles = cycleCount();
		const int warmUp = qMin(10, cycles / 2);
		const int widgetsBefore = liveWidgets();
		qint64 rssAfterWarmUp = 0;
		QElapsedTimer clock;
		clock.start();

		for (int cycle = 1; cycle <= cycles; ++cycle) {
			obshost::clearLog();
			emulator.clearRequests();
			QString error;
			QVERIFY2(obshost::loadModule(QStringLiteral(VANTIRO_MODULE_PATH), &error), qPrintable(error));
			obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
			QVERIFY(waitPastCreationStep());
			QVERIFY(waitUntil([]() { return obshost::dockIds().size() == 5 && accountPages(); }));

			signInThroughAccountDock();
			refreshRound(cycle);
			streamStartedAndStopped();
			leaveChannelListInFlight();
			signOutThroughAccountDock();
			leaveSignInInFlight();

			obshost::unloadModule();
			checkNothingLeftAfterUnload(widgetsBefore);
			// Qt's pixmap cache keeps up to 10 MB of painted controls; new docks painted every
			// cycle would fill it, which is no leak of ours.
			QPixmapCache::clear();
			if (QTest::currentTestFailed())
				QFAIL(qPrintable(QStringLiteral("cycle %1 failed").arg(cycle)));
			if (cycle == warmUp)
				rssAfterWarmUp = residentBytes();
		}

		const qint64 rssAtEnd = residentBytes();
		qInfo("%d cycles in %lld ms; resident memory after %d cycles %.1f MB, at the end %.1f MB", cycles,
		      clock.elapsed(), warmUp, rssAfterWarmUp / 1048576.0, rssAtEnd / 1048576.0);
#ifndef VANTIRO_UNDER_ASAN
		// Qt's own style and accessibility caches still grow by some kilobytes a cycle; a leak of a
		// dock's widgets or of a controller (tens of kilobytes and more) goes well beyond this bound.
		QVERIFY2(rssAtEnd - rssAfterWarmUp < 6 * 1048576, "resident memory grows with the cycles");
#endif
	}

	// OBS Studio quits while replies, an installer download and a credential store job are under
	// way. OBS Studio 30 and newer send the exit event and unload; OBS Studio 29 sends the exit
	// event, runs its event loop on, deletes its main window with the docks, then unloads.
	void quitWithWorkInFlight_data()
	{
		QTest::addColumn<bool>("mainWindowGoesFirst");
		QTest::newRow("OBS Studio 30") << false;
		QTest::newRow("OBS Studio 29") << true;
	}

	void quitWithWorkInFlight()
	{
		QFETCH(bool, mainWindowGoesFirst);
		obshost::mainWindow()->show();
		QVERIFY(QTest::qWaitForWindowExposed(obshost::mainWindow()));
		const int widgetsBefore = liveWidgets();
		obshost::clearLog();
		emulator.clearRequests();
		QString error;
		QVERIFY2(obshost::loadModule(QStringLiteral(VANTIRO_MODULE_PATH), &error), qPrintable(error));
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QVERIFY(waitPastCreationStep());
		QVERIFY(waitUntil([]() { return obshost::dockIds().size() == 5 && accountPages(); }));

		signInThroughAccountDock();
		leaveDownloadInFlight();
		leaveSignedInRepliesInFlight();
		// The sign-out starts its request and the credential store's removal; neither has ended.
		QTest::mouseClick(button("vantiro.account", QStringLiteral("Sign Out")), Qt::LeftButton);

		// OBS Studio's own work queued before the exit event must wait for its event loop: inside the
		// exit event OBS Studio is halfway through closing its window.
		bool queuedWorkRan = false;
		QTimer::singleShot(0, obshost::mainWindow(), [&queuedWorkRan]() { queuedWorkRan = true; });
		if (mainWindowGoesFirst)
			obshost::fireEvent(OBS_FRONTEND_EVENT_EXIT);
		else
			obshost::exitFrontend();
		QVERIFY2(!queuedWorkRan, "the exit event ran OBS Studio's queued work");
		if (mainWindowGoesFirst) {
			QCoreApplication::processEvents();
			obshost::destroyMainWindow();
			QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		}
		obshost::unloadModule();
		QVERIFY2(storedTokenOutsideThisProcess().isEmpty(), "the sign-out's removal had not reached the store");
		if (mainWindowGoesFirst) {
			const QList<obshost::LogLine> log = obshost::logLines();
			QVERIFY(!log.isEmpty());
			QCOMPARE(log.last().text, QStringLiteral("[Vantiro] Native plugin unloaded"));
			QCOMPARE(obshost::eventCallbackCount(), 0);
			letTimePass(replyDelayMs + 10);
			QCOMPARE(obshost::logLines().size(), log.size());
			return;
		}
		checkNothingLeftAfterUnload(widgetsBefore);
	}
};

QTEST_MAIN(LifetimeTest)
#include "test-lifetime.moc"
