// The built module loaded the way OBS Studio loads it: entry points, the
// finished-loading wait, one controller per load, and clean unloads.

#include "obs-frontend-api.h"
#include "obs-host-controls.hpp"

#include <QApplication>
#include <QLibrary>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const QStringList allDocks = {
	QStringLiteral("vantiro.account"),      QStringLiteral("vantiro.channels"),
	QStringLiteral("vantiro.stream-information"), QStringLiteral("vantiro.stream-health"),
	QStringLiteral("vantiro.chat"),
};

QStringList logTexts(int level)
{
	QStringList texts;
	for (const obshost::LogLine &line : obshost::logLines())
		if (line.level == level)
			texts << line.text;
	return texts;
}

// Qt fires precise timers of equal interval in the order they were started, so
// once this one has fired the module's 250 ms creation step has run too.
void waitPastCreationStep()
{
	QTimer marker;
	marker.setSingleShot(true);
	marker.setTimerType(Qt::PreciseTimer);
	QSignalSpy fired(&marker, &QTimer::timeout);
	marker.start(250);
	QVERIFY(fired.wait(5000));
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
		QCOMPARE(QString::fromUtf8(description()),
			 QStringLiteral("Vantiro native account, channels, stream information, health, and chat docks"));
		const char *out = nullptr;
		QVERIFY(!getString("NoSuchKey", &out));
	}

	void loadWaitsForTheFrontend()
	{
		QCOMPARE(logTexts(LOG_INFO), QStringList{QStringLiteral("[Vantiro] Native plugin loaded; waiting for the frontend")});
		QCOMPARE(obshost::eventCallbackCount(), 1);
		QVERIFY(obshost::dockIds().isEmpty());
		// Events before the controller exists are ignored.
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STARTED);
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STOPPED);
		QVERIFY(obshost::dockIds().isEmpty());
	}

	void finishedLoadingCreatesOneControllerWithFiveDocks()
	{
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QVERIFY(obshost::dockIds().isEmpty()); // not before the single shot
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		waitPastCreationStep();
		QCOMPARE(obshost::dockIds(), allDocks);
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		waitPastCreationStep();
		QCOMPARE(obshost::dockAddCount(), 5);
		QVERIFY(logTexts(LOG_ERROR).isEmpty());
	}

	void unloadRemovesDocksAndCallback()
	{
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		waitPastCreationStep();
		QCOMPARE(obshost::dockIds().size(), 5);
		obshost::unloadModule();
		QVERIFY(obshost::dockIds().isEmpty());
		QCOMPARE(obshost::dockRemoveCount(), 5);
		QCOMPARE(obshost::eventCallbackCount(), 0);
		QCOMPARE(logTexts(LOG_INFO).last(), QStringLiteral("[Vantiro] Native plugin unloaded"));
	}

	void unloadBeforeTheCreationStepCreatesNothing()
	{
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		obshost::unloadModule();
		waitPastCreationStep();
		QVERIFY(obshost::dockIds().isEmpty());
		QCOMPARE(obshost::dockAddCount(), 0);
		QCOMPARE(logTexts(LOG_INFO).last(), QStringLiteral("[Vantiro] Native plugin unloaded"));
	}

	void loadAgainWaitsForANewFinishedLoading()
	{
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		waitPastCreationStep();
		obshost::unloadModule();
		QVERIFY(obshost::loadModule(QStringLiteral(VANTIRO_MODULE_PATH)));
		waitPastCreationStep();
		QVERIFY(obshost::dockIds().isEmpty());
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		waitPastCreationStep();
		QCOMPARE(obshost::dockIds(), allDocks);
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
		obshost::refuseDockRegistration(refused);
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		waitPastCreationStep();
		QVERIFY(obshost::dockIds().isEmpty());
		QCOMPARE(obshost::dockRemoveCount(), obshost::dockAddCount());
		QCOMPARE(logTexts(LOG_ERROR), QStringList{QStringLiteral("[Vantiro] Native dock initialization failed")});

		// No second attempt until the module loads again; later events are ignored.
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STARTED);
		waitPastCreationStep();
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
		waitPastCreationStep();
		obshost::destroyMainWindow();
		obshost::unloadModule();
		QCOMPARE(logTexts(LOG_INFO).last(), QStringLiteral("[Vantiro] Native plugin unloaded"));
	}

	void nothingElseIsLogged()
	{
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		waitPastCreationStep();
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STARTING);
		obshost::unloadModule();
		QCOMPARE(obshost::logLines().size(), 2);
	}
};

QTEST_MAIN(ModuleTest)
#include "test-module.moc"
