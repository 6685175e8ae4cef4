// SPDX-License-Identifier: GPL-2.0-or-later
// The docks the way OBS Studio before 30 takes them: our own QDockWidget handed
// over with obs_frontend_add_dock, and taken back by us, also after OBS Studio 29
// has deleted its main window.

#include "controller-access.hpp"
#include "obs-host-controls.hpp"
#include "plugin-fixture.hpp"
#include "wait-until.hpp"

#include <QApplication>
#include <QDockWidget>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

QDockWidget *dockOf(QWidget *panel)
{
	return panel ? qobject_cast<QDockWidget *>(panel->parentWidget()) : nullptr;
}

int mainWindowsAlive()
{
	int count = 0;
	for (QWidget *widget : QApplication::topLevelWidgets())
		count += qobject_cast<QMainWindow *>(widget) ? 1 : 0;
	return count;
}

bool docksMenuHas(const QString &title)
{
	for (QMenu *menu : obshost::mainWindow()->menuBar()->findChildren<QMenu *>())
		for (QAction *action : menu->actions())
			if (action->text() == title)
				return true;
	return false;
}

} // namespace

class OwnDockWidgetsTest : public QObject {
	Q_OBJECT

private slots:
	void init()
	{
		obshost::reset();
		controller = std::make_unique<VantiroController>(makeDockHostWithOwnWidgets(), QUrl());
	}

	void cleanup()
	{
		if (controller)
			VantiroControllerTestAccess(controller.get()).removeDocks();
		controller.reset();
	}

	void panelGoesIntoADockNamedByItsIdentifier()
	{
		VantiroControllerTestAccess access(controller.get());
		auto *panel = new QLabel(QStringLiteral("panel"));
		QVERIFY(access.registerDock("vantiro.test", "Test Dock", panel));
		QDockWidget *dock = dockOf(panel);
		QVERIFY(dock);
		QCOMPARE(dock->objectName(), QStringLiteral("vantiro.test"));
		QCOMPARE(dock->windowTitle(), QStringLiteral("Test Dock"));
		QCOMPARE(dock->parentWidget(), obshost::mainWindow());
		QVERIFY(obshost::mainWindow()->dockWidgetArea(dock) != Qt::NoDockWidgetArea);
		QCOMPARE(dock->features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
						   QDockWidget::DockWidgetFloatable);
		QCOMPARE(dock->allowedAreas(), Qt::AllDockWidgetAreas);
		QVERIFY(!dock->isFloating());
		QVERIFY(docksMenuHas(QStringLiteral("Test Dock")));
		QCOMPARE(obshost::dockIds(), QStringList{QStringLiteral("vantiro.test")});
		QVERIFY(!access.registerDock("vantiro.null", "Null", nullptr));
	}

	void removeDocksDeletesTheDocksWeBuilt()
	{
		VantiroControllerTestAccess access(controller.get());
		QPointer<QWidget> first = new QLabel(QStringLiteral("first"));
		QPointer<QWidget> second = new QLabel(QStringLiteral("second"));
		QVERIFY(access.registerDock("vantiro.first", "First", first));
		QVERIFY(access.registerDock("vantiro.second", "Second", second));
		QPointer<QDockWidget> firstDock = dockOf(first);
		QPointer<QDockWidget> secondDock = dockOf(second);

		access.removeDocks();
		QVERIFY(firstDock.isNull() && secondDock.isNull());
		QVERIFY(first.isNull() && second.isNull());
		QVERIFY(access.docks().isEmpty());
		QVERIFY(obshost::dockIds().isEmpty());
		QVERIFY(!docksMenuHas(QStringLiteral("First")));
		access.removeDocks();
		QVERIFY(access.docks().isEmpty());
	}

	// OBS Studio 29's SIGINT handler closes the window wherever the event loop was, also inside a
	// paint of the main window that measures our docks: at the exit event they stay until the
	// event loop has its turn again.
	void removeDocksAtTheExitEventLeavesTheDocksToTheEventLoop()
	{
		VantiroControllerTestAccess access(controller.get());
		QPointer<QWidget> panel = new QLabel(QStringLiteral("panel"));
		QVERIFY(access.registerDock("vantiro.first", "First", panel));
		QPointer<QDockWidget> dock = dockOf(panel);
		QVERIFY(dock);

		bool aliveAfterRemoval = false;
		QEventLoop loop;
		QTimer::singleShot(0, &loop, [&]() {
			access.removeDocks();
			aliveAfterRemoval = dock && panel && dock->sizeHint().isValid();
			loop.quit();
		});
		loop.exec();
		QVERIFY(aliveAfterRemoval);
		QVERIFY(access.docks().isEmpty());
		QTRY_VERIFY(dock.isNull() && panel.isNull());
		QVERIFY(!docksMenuHas(QStringLiteral("First")));
		QVERIFY(obshost::dockIds().isEmpty());
	}

	// OBS Studio 29 deletes its main window with the docks in it before it
	// unloads modules; the frontend still answers, but nothing of the window may
	// be touched, nor a new one brought up.
	void removeDocksAfterTheMainWindowIsGone()
	{
		VantiroControllerTestAccess access(controller.get());
		QVERIFY(access.registerDock("vantiro.first", "First", new QLabel(QStringLiteral("first"))));
		QVERIFY(access.registerDock("vantiro.second", "Second", new QLabel(QStringLiteral("second"))));
		QCOMPARE(mainWindowsAlive(), 1);

		obshost::destroyMainWindow();
		QCOMPARE(mainWindowsAlive(), 0);
		access.removeDocks();
		QVERIFY(access.docks().isEmpty());
		QCOMPARE(mainWindowsAlive(), 0);
		QCOMPARE(obshost::dockRemoveCount(), 0);
	}

	void wholeControllerOutlivesTheMainWindow()
	{
		PluginFixture fixture;
		fixture.makeDockHost = makeDockHostWithOwnWidgets;
		fixture.start();
		QCOMPARE(fixture.access().docks().size(), 5);
		for (const QPointer<QWidget> &panel : fixture.access().docks())
			QVERIFY(dockOf(panel));

		obshost::destroyMainWindow();
		// OBS Studio 29's event loop runs on until the unload: the timers' work finds no widget.
		auto access = fixture.access();
		QVERIFY(!access.accountStatusLabel() && !access.channelsContainer() && !access.titleEdit());
		QVERIFY(!access.healthStatusLabel() && !access.streamButton() && !access.chatList());
		access.runHealthRefresh();
		fixture.stop();
		QCOMPARE(mainWindowsAlive(), 0);
	}

	// The docks come in one per pass, and nothing is left unpainted, also when shut down halfway.
	void handOverLeavesNothingUnpainted_data()
	{
		QTest::addColumn<int>("shutdownAfterDocks");
		QTest::newRow("all steps") << -1;
		QTest::newRow("shut down during the hand-over") << 2;
		QTest::newRow("shut down with the last dock in") << 5;
	}

	void handOverLeavesNothingUnpainted()
	{
		QFETCH(int, shutdownAfterDocks);
		QMainWindow *window = obshost::mainWindow();
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));
		VantiroControllerTestAccess access(controller.get());
		controller->initializeInSteps([]() { QFAIL("no dock was refused"); });
		bool oneAtATime = true;
		int seen = 0;
		const bool ended = waitUntil([&]() {
			const int count = int(obshost::dockIds().size());
			oneAtATime = oneAtATime && count - seen <= 1;
			seen = count;
			if (count == shutdownAfterDocks) {
				controller->shutdown();
				return true;
			}
			return access.healthTimer() != nullptr;
		});
		QVERIFY(ended);
		QVERIFY(oneAtATime);
		QVERIFY(window->updatesEnabled());
		for (QWidget *widget : window->findChildren<QWidget *>())
			QVERIFY2(widget->updatesEnabled(), qPrintable(widget->objectName()));
		if (shutdownAfterDocks < 0)
			QCOMPARE(window->findChildren<QDockWidget *>().size(), 5);
	}

private:
	std::unique_ptr<VantiroController> controller;
};

QTEST_MAIN(OwnDockWidgetsTest)
#include "test-own-dock-widgets.moc"
