// SPDX-License-Identifier: GPL-2.0-or-later
// The built module loaded the way OBS Studio 30 and newer load it: entry points,
// the docks registered before the host restores its layout, the finished-loading
// wait, one controller per load, a quiet exit and clean unloads.

#include "credential-store.hpp"
#include "obs-frontend-api.h"
#include "obs-host-controls.hpp"
#include "vantiro-service-url.hpp"
#include "wait-until.hpp"

#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLibrary>
#include <QMainWindow>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QStringList allDocks = {
	QStringLiteral("vantiro.account"),
	QStringLiteral("vantiro.channels"),
	QStringLiteral("vantiro.stream-information"),
	QStringLiteral("vantiro.stream-health"),
	QStringLiteral("vantiro.chat"),
};

// What a module built with this build's service address logs at load besides its load line.
QStringList testServiceWarning()
{
	const QUrl built(QStringLiteral(VANTIRO_SERVICE_URL_FOR_TESTS));
	if (isVantiroService(built))
		return {};
	return {QStringLiteral("[Vantiro] This build talks to a test service at %1, not to Vantiro")
			.arg(built.toString())};
}

QStringList logTexts(int level)
{
	QStringList texts;
	for (const obshost::LogLine &line : obshost::logLines())
		if (line.level == level)
			texts << line.text;
	return texts;
}

QDockWidget *dockOf(const QString &id)
{
	return obshost::mainWindow()->findChild<QDockWidget *>(id);
}

QStringList shownDocks()
{
	QStringList shown;
	for (const QString &id : allDocks)
		if (dockOf(id) && dockOf(id)->isVisibleTo(obshost::mainWindow()))
			shown << id;
	return shown;
}

// One run of OBS Studio up to the running controller: load (the host restores its
// layout), finished loading, the creation step.
void startRun()
{
	QString error;
	QVERIFY2(obshost::loadModule(QStringLiteral(VANTIRO_MODULE_PATH), &error), qPrintable(error));
	obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
	QVERIFY(waitPastCreationStep());
}

} // namespace

class ModuleTest : public QObject {
	Q_OBJECT

private slots:
	void init()
	{
		obshost::reset();
		obshost::mainWindow();
		QString error;
		QVERIFY2(obshost::loadModule(QStringLiteral(VANTIRO_MODULE_PATH), &error), qPrintable(error));
	}

	void cleanup() { obshost::unloadModule(); }

	void entryPointsDescribeTheModule()
	{
		QLibrary library(QStringLiteral(VANTIRO_MODULE_PATH));
		QVERIFY(library.load());
		auto ver = reinterpret_cast<uint32_t (*)()>(library.resolve("obs_module_ver"));
		auto description = reinterpret_cast<const char *(*)()>(library.resolve("obs_module_description"));
		auto getString = reinterpret_cast<bool (*)(const char *, const char **)>(
			library.resolve("obs_module_get_string"));
		QVERIFY(ver && description && getString);
		QCOMPARE(ver(), uint32_t(0x20010002));
		QCOMPARE(
			QString::fromUtf8(description()),
			QStringLiteral("Vantiro native account, channels, stream information, health, and chat docks"));
		const char *out = nullptr;
		QVERIFY(!getString("NoSuchKey", &out));
	}

	// The host restores its saved layout after the load: the docks must be there by then, hidden
	// until the layout or the first start shows them; the rest waits for the frontend.
	void loadRegistersTheDocksAndWaitsForTheFrontend()
	{
		QCOMPARE(logTexts(LOG_INFO),
			 QStringList{QStringLiteral("[Vantiro] Native plugin loaded; waiting for the frontend")});
		QCOMPARE(obshost::eventCallbackCount(), 1);
		QCOMPARE(obshost::dockIds(), allDocks);
		QCOMPARE(shownDocks(), QStringList());
		// Events before the creation step are ignored.
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STARTED);
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STOPPED);
		QCOMPARE(shownDocks(), QStringList());
	}

	void finishedLoadingStartsOneControllerWithTheFiveDocks()
	{
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QCOMPARE(shownDocks(), QStringList()); // not before the single shot
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QVERIFY(waitPastCreationStep());
		QCOMPARE(obshost::dockIds(), allDocks);
		QCOMPARE(shownDocks(), allDocks); // the first start shows them
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QVERIFY(waitPastCreationStep());
		QCOMPARE(obshost::dockAddCount(), 5);
		QVERIFY(logTexts(LOG_ERROR).isEmpty());
	}

	// OBS Studio 30 and newer drop their frontend callbacks right after the exit event: everything
	// goes at that event, and the unload calls nothing of the frontend (a call would log an error).
	void exitRemovesDocksAndCallbackWhileTheFrontendAnswers()
	{
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QVERIFY(waitPastCreationStep());
		QCOMPARE(obshost::dockIds().size(), 5);
		obshost::fireEvent(OBS_FRONTEND_EVENT_EXIT);
		QVERIFY(obshost::dockIds().isEmpty());
		QCOMPARE(obshost::dockRemoveCount(), 5);
		QCOMPARE(obshost::eventCallbackCount(), 0);
		obshost::unloadModule();
		QVERIFY(logTexts(LOG_ERROR).isEmpty());
		QCOMPARE(logTexts(LOG_INFO).last(), QStringLiteral("[Vantiro] Native plugin unloaded"));
	}

	void exitBeforeTheCreationStepCreatesNothing()
	{
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		obshost::exitFrontend();
		QVERIFY(waitPastCreationStep());
		QCOMPARE(obshost::dockRemoveCount(), 5);
		obshost::unloadModule();
		QCOMPARE(obshost::dockAddCount(), 5);
		QVERIFY(logTexts(LOG_ERROR).isEmpty());
		QCOMPARE(logTexts(LOG_INFO).last(), QStringLiteral("[Vantiro] Native plugin unloaded"));
	}

	// A host that unloads without the exit event: the unload removes what is left.
	void unloadWithoutExitRemovesDocksAndCallback()
	{
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QVERIFY(waitPastCreationStep());
		auto unload = reinterpret_cast<void (*)()>(
			QLibrary(QStringLiteral(VANTIRO_MODULE_PATH)).resolve("obs_module_unload"));
		QVERIFY(unload);
		unload();
		QVERIFY(obshost::dockIds().isEmpty());
		QCOMPARE(obshost::eventCallbackCount(), 0);
		QCOMPARE(logTexts(LOG_INFO).last(), QStringLiteral("[Vantiro] Native plugin unloaded"));
	}

	void loadAgainWaitsForANewFinishedLoading()
	{
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QVERIFY(waitPastCreationStep());
		obshost::unloadModule();
		QVERIFY(obshost::loadModule(QStringLiteral(VANTIRO_MODULE_PATH)));
		QCOMPARE(obshost::dockIds(), allDocks);
		QCOMPARE(obshost::dockAddCount(), 10);
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QVERIFY(waitPastCreationStep());
		QCOMPARE(obshost::dockIds(), allDocks);
		QCOMPARE(obshost::dockAddCount(), 10);
	}

	// Restarts as the streamer makes them: the layout OBS Studio saved at exit comes back in
	// either start path, a closed dock stays closed.
	void layoutKeptAcrossRestarts_data()
	{
		QTest::addColumn<bool>("storedSession");
		QTest::newRow("signed out") << false;
		QTest::newRow("stored session") << true;
	}

	void layoutKeptAcrossRestarts()
	{
		QFETCH(bool, storedSession);
		obshost::unloadModule();
		obshost::reset();
		QMainWindow *window = obshost::mainWindow();
		window->resize(1920, 1080);
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));
		if (storedSession)
			VantiroCredentialStore::write(QStringLiteral("sessionToken"),
						      QStringLiteral("vtr_test_session"));

		// First start: the five docks shown side by side in columns that fit the screen.
		startRun();
		QCOMPARE(shownDocks(), allDocks);
		QSet<int> columns;
		for (const QString &id : allDocks) {
			QDockWidget *dock = dockOf(id);
			QVERIFY(!dock->isFloating());
			QCOMPARE(window->dockWidgetArea(dock), Qt::RightDockWidgetArea);
			QTRY_VERIFY(window->rect().contains(dock->geometry()));
			columns << dock->geometry().x();
		}
		QVERIFY2(columns.size() > 1, "the docks stack in one column");
		dockOf(QStringLiteral("vantiro.chat"))->close();
		window->layout()->activate();
		QHash<QString, QRect> places;
		for (const QString &id : shownDocks())
			places.insert(id, dockOf(id)->geometry());
		obshost::unloadModule();

		for (int run = 2; run <= 3; ++run) {
			startRun();
			QStringList open = allDocks;
			open.removeAll(QStringLiteral("vantiro.chat"));
			QCOMPARE(shownDocks(), open);
			for (const QString &id : open)
				QTRY_COMPARE(dockOf(id)->geometry(), places.value(id));
			obshost::unloadModule();
		}
		QVERIFY(logTexts(LOG_ERROR).isEmpty());
		if (storedSession)
			VantiroCredentialStore::remove(QStringLiteral("sessionToken"));
		VantiroCredentialStore::waitForPendingJobs();
		QVERIFY(obshost::loadModule(QStringLiteral(VANTIRO_MODULE_PATH)));
	}

	// The first start uses the screen: a narrower window grows to its width, and the chat is in
	// the widest of three columns.
	void firstStartGrowsTheWindowAndGivesTheChatItsColumn()
	{
		obshost::unloadModule();
		obshost::reset();
		QMainWindow *window = obshost::mainWindow();
		const QRect available = window->screen()->availableGeometry();
		window->resize(available.width() / 2, available.height());
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));

		startRun();
		QCOMPARE(shownDocks(), allDocks);
		QTRY_COMPARE(window->frameGeometry().width(), available.width());
		const auto x = [](const char *id) {
			return dockOf(QString::fromLatin1(id))->x();
		};
		const auto width = [](const char *id) {
			return dockOf(QString::fromLatin1(id))->width();
		};
		QCOMPARE(x("vantiro.channels"), x("vantiro.account"));
		QCOMPARE(x("vantiro.chat"), x("vantiro.stream-health"));
		QVERIFY(x("vantiro.account") < x("vantiro.stream-information"));
		QVERIFY(x("vantiro.stream-information") < x("vantiro.chat"));
		// The widths follow once the window has grown.
		QTRY_VERIFY(width("vantiro.chat") > width("vantiro.stream-information") &&
			    width("vantiro.chat") > width("vantiro.account"));
		for (const QString &id : allDocks)
			QVERIFY(window->rect().contains(dockOf(id)->geometry()));
		obshost::unloadModule();
		QVERIFY(obshost::loadModule(QStringLiteral(VANTIRO_MODULE_PATH)));
	}

	// As OBS Studio 31 and newer lay out: its scenes column runs down the left beside the bottom
	// docks, whose minimums leave little room. Our columns take what is left, and the scenes column
	// keeps the width it had before our docks came (adding them had taken some of it).
	void firstStartLeavesASideColumnItsWidth()
	{
		obshost::unloadModule();
		obshost::reset();
		// A window of its own, left with none of the earlier tests' docks and layout.
		obshost::destroyMainWindow();
		QMainWindow *window = obshost::mainWindow();
		const QRect available = window->screen()->availableGeometry();
		auto *preview = new QWidget;
		preview->setMinimumWidth(40);
		window->setCentralWidget(preview);
		window->setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
		window->setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
		const auto ownDock = [window](const char *name, int least, Qt::DockWidgetArea area) {
			auto *dock = new QDockWidget(QString::fromLatin1(name), window);
			dock->setObjectName(QString::fromLatin1(name));
			auto *content = new QLabel(QString::fromLatin1(name));
			content->setMinimumWidth(least);
			dock->setWidget(content);
			window->addDockWidget(area, dock, Qt::Horizontal);
			return dock;
		};
		QDockWidget *scenes = ownDock("scenesDock", 80, Qt::LeftDockWidgetArea);
		const int bottomLeast = available.width() / 5;
		ownDock("mixerDock", bottomLeast, Qt::BottomDockWidgetArea);
		ownDock("controlsDock", bottomLeast, Qt::BottomDockWidgetArea);
		window->resize(available.width(), available.height());
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));
		QTRY_COMPARE(window->width(), available.width());
		const int sideWidth = available.width() / 5;
		QTRY_VERIFY(scenes->width() > 0);
		window->resizeDocks({scenes}, {sideWidth}, Qt::Horizontal);
		QTRY_COMPARE(scenes->width(), sideWidth);

		startRun();
		QCOMPARE(shownDocks(), allDocks);
		QTRY_VERIFY(dockOf(QStringLiteral("vantiro.chat"))->width() >
			    dockOf(QStringLiteral("vantiro.stream-information"))->width());
		QCOMPARE(scenes->width(), sideWidth);
		for (const QString &id : allDocks)
			QVERIFY(window->rect().contains(dockOf(id)->geometry()));
		obshost::unloadModule();
		obshost::destroyMainWindow();
		obshost::mainWindow();
		QVERIFY(obshost::loadModule(QStringLiteral(VANTIRO_MODULE_PATH)));
	}

	// An earlier version registered the docks after the layout was restored, so OBS Studio saved
	// them hidden: they are shown once, and from then on closed ones stay closed.
	void layoutSavedHiddenByAnEarlierVersionShownOnce()
	{
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QVERIFY(waitPastCreationStep());
		for (const QString &id : allDocks)
			dockOf(id)->close();
		obshost::unloadModule();
		obshost::setConfigBool(QStringLiteral("Vantiro"), QStringLiteral("DocksPlaced"), false);

		startRun();
		QCOMPARE(shownDocks(), allDocks);
		dockOf(QStringLiteral("vantiro.account"))->close();
		obshost::unloadModule();
		startRun();
		QCOMPARE(shownDocks(), allDocks.mid(1));
	}

	void failedInitialisationRunsWithoutDocks_data()
	{
		QTest::addColumn<QString>("refused");
		for (const QString &id : allDocks)
			QTest::newRow(qPrintable(id)) << id;
	}

	void failedInitialisationRunsWithoutDocks()
	{
		QFETCH(QString, refused);
		obshost::unloadModule();
		obshost::reset();
		obshost::refuseDockRegistration(refused);
		QVERIFY(obshost::loadModule(QStringLiteral(VANTIRO_MODULE_PATH)));
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QVERIFY(waitPastCreationStep());
		QVERIFY(obshost::dockIds().isEmpty());
		QCOMPARE(obshost::dockRemoveCount(), obshost::dockAddCount());
		QCOMPARE(logTexts(LOG_ERROR),
			 QStringList{QStringLiteral("[Vantiro] Native dock initialization failed")});

		// No second attempt until the module loads again; later events are ignored.
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STARTED);
		QVERIFY(waitPastCreationStep());
		QCOMPARE(logTexts(LOG_ERROR).size(), 1);
		obshost::unloadModule();
		QCOMPARE(logTexts(LOG_INFO),
			 (QStringList{QStringLiteral("[Vantiro] Native plugin loaded; waiting for the frontend"),
				      QStringLiteral("[Vantiro] Native plugin unloaded")}));
	}

	// OBS Studio 29 deletes its main window before it unloads modules.
	void unloadAfterTheHostDeletedTheDocks()
	{
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QVERIFY(waitPastCreationStep());
		obshost::destroyMainWindow();
		obshost::unloadModule();
		QCOMPARE(logTexts(LOG_INFO).last(), QStringLiteral("[Vantiro] Native plugin unloaded"));
	}

	// A second copy of the module in the same OBS Studio (a package's and one built from source): it
	// adds no dock and no callback and touches no setting, and says in one line which file runs; the
	// copy that runs says so once in the account dock.
	void secondCopyStaysInactive()
	{
		QTemporaryDir folder;
		const QString copy = folder.filePath(QStringLiteral("vantiro.so"));
		QVERIFY(QFile::copy(QStringLiteral(VANTIRO_MODULE_PATH), copy));
		obshost::clearLog();
		QString error;
		QVERIFY2(obshost::loadModule(copy, &error), qPrintable(error));
		QCOMPARE(obshost::dockIds(), allDocks);
		QCOMPARE(obshost::dockAddCount(), 5);
		QCOMPARE(obshost::eventCallbackCount(), 1);
		const QList<obshost::LogLine> lines = obshost::logLines();
		QCOMPARE(lines.size(), 1);
		QCOMPARE(lines.first().level, int(LOG_WARNING));
		QVERIFY2(lines.first().text.contains(QStringLiteral(VANTIRO_MODULE_PATH)) &&
				 lines.first().text.contains(copy),
			 qPrintable(lines.first().text));

		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QVERIFY(waitPastCreationStep());
		QCOMPARE(obshost::dockIds(), allDocks);
		QCOMPARE(obshost::streamingServiceSaveCount(), 0);
		QVERIFY(!obshost::hasStreamingService());
		// Once the start-up has read the credential store.
		const auto told = [&copy]() {
			int labels = 0;
			for (const QLabel *label : dockOf(QStringLiteral("vantiro.account"))->findChildren<QLabel *>())
				if (label->text().startsWith(QLatin1String("Another copy")) &&
				    label->text().contains(copy))
					++labels;
			return labels;
		};
		QTRY_COMPARE(told(), 1);

		// Both unloaded, the next load of either runs again.
		obshost::unloadModule();
		QVERIFY(obshost::loadModule(copy, &error));
		QCOMPARE(obshost::dockIds(), allDocks);
	}

	void nothingElseIsLogged()
	{
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QVERIFY(waitPastCreationStep());
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STARTING);
		obshost::unloadModule();
		QCOMPARE(obshost::logLines().size(), 2 + testServiceWarning().size());
	}

	// A module built for the tests or the demo says so, and where it talks to, when it loads.
	void testServiceBuildSaysSoAtLoad()
	{
		QVERIFY(QUrl(QStringLiteral(VANTIRO_SERVICE_URL_FOR_TESTS)) !=
			QUrl(QStringLiteral("https://vantiro.com")));
		QCOMPARE(testServiceWarning().size(), 1);
		QCOMPARE(logTexts(LOG_WARNING), testServiceWarning());
		QVERIFY(!isVantiroService(QUrl(QStringLiteral("http://127.0.0.1:18480"))));
		QVERIFY(!isVantiroService(QUrl(QStringLiteral("http://vantiro.com"))));
		QVERIFY(isVantiroService(QUrl(QStringLiteral("https://vantiro.com"))));
	}

	// VANTIRO_TEST_SERVICE_URL moves only a build for a loopback service, and only to another loopback address.
	void serviceAddressFromTheEnvironment_data()
	{
		QTest::addColumn<QString>("built");
		QTest::addColumn<QString>("override");
		QTest::addColumn<QString>("expected");
		const QString real = QStringLiteral("https://vantiro.com");
		const QString local = QStringLiteral("http://127.0.0.1:18480");
		QTest::newRow("real service, loopback") << real << "http://127.0.0.1:41234" << real;
		QTest::newRow("real service, elsewhere") << real << "https://example.com" << real;
		QTest::newRow("other remote service") << "https://staging.example.com"
						      << "http://127.0.0.1:41234"
						      << "https://staging.example.com";
		QTest::newRow("test build, no override") << local << "" << local;
		QTest::newRow("test build, http") << local << "http://127.0.0.1:41234"
						  << "http://127.0.0.1:41234";
		QTest::newRow("test build, https") << local << "https://127.0.0.1:41234"
						   << "https://127.0.0.1:41234";
		QTest::newRow("test build, IPv6") << local << "http://[::1]:41234"
						  << "http://[::1]:41234";
		QTest::newRow("test build, remote") << local << "http://192.168.1.10:41234" << local;
		QTest::newRow("test build, host name") << local << "http://localhost:41234" << local;
		QTest::newRow("test build, loopback-looking name") << local << "http://127.0.0.1.example.com" << local;
		QTest::newRow("test build, user info") << local << "http://127.0.0.1:80@example.com/" << local;
		QTest::newRow("test build, other scheme") << local << "ftp://127.0.0.1:41234" << local;
		QTest::newRow("test build, no scheme") << local << "127.0.0.1:41234" << local;
	}

	void serviceAddressFromTheEnvironment()
	{
		QFETCH(QString, built);
		QFETCH(QString, override);
		QFETCH(QString, expected);
		QCOMPARE(serviceUrlFor(QUrl(built), override), QUrl(expected));
	}

	// This build's module reads the variable at load and says where it talks to.
	void testBuildTakesTheServiceFromTheEnvironment()
	{
		obshost::unloadModule();
		obshost::clearLog();
		const QString override = QStringLiteral("http://127.0.0.1:41234");
		qputenv("VANTIRO_TEST_SERVICE_URL", override.toUtf8());
		QString error;
		const bool loaded = obshost::loadModule(QStringLiteral(VANTIRO_MODULE_PATH), &error);
		qunsetenv("VANTIRO_TEST_SERVICE_URL");
		QVERIFY2(loaded, qPrintable(error));
		QCOMPARE(
			logTexts(LOG_WARNING),
			QStringList{QStringLiteral("[Vantiro] This build talks to a test service at %1, not to Vantiro")
					    .arg(override)});
	}
};

QTEST_MAIN(ModuleTest)
#include "test-module.moc"
