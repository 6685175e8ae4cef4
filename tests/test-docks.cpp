// Handing the panels to OBS Studio, bringing them forward and taking them back.

#include "controller-access.hpp"
#include "obs-host-controls.hpp"

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <memory>

class DocksTest : public QObject {
	Q_OBJECT

private slots:
	void init()
	{
		obshost::reset();
		controller = std::make_unique<VantiroController>(nullptr);
	}

	void cleanup()
	{
		VantiroControllerTestAccess(controller.get()).removeDocks();
		controller.reset();
	}

	void refusedRegistrationDeletesThePanel()
	{
		VantiroControllerTestAccess access(controller.get());
		QPointer<QWidget> panel = new QLabel(QStringLiteral("panel"));
		auto *child = new QLabel(panel);
		QPointer<QWidget> childGuard = child;
		obshost::refuseNextDockRegistration();
		QVERIFY(!access.registerDock("vantiro.test", "Test", panel));
		QVERIFY(panel.isNull());
		QVERIFY(childGuard.isNull());
		QVERIFY(access.docks().isEmpty());
		QVERIFY(!access.registerDock("vantiro.null", "Null", nullptr));
	}

	void registeredDockHasOnlyTheAllowedFeatures()
	{
		VantiroControllerTestAccess access(controller.get());
		auto *panel = new QLabel(QStringLiteral("panel"));
		QVERIFY(access.registerDock("vantiro.test", "Test Dock", panel));
		auto *dock = qobject_cast<QDockWidget *>(panel->parentWidget());
		QVERIFY(dock);
		QCOMPARE(dock->objectName(), QStringLiteral("vantiro.test"));
		QCOMPARE(dock->windowTitle(), QStringLiteral("Test Dock"));
		QCOMPARE(dock->features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
						   QDockWidget::DockWidgetFloatable);
		QCOMPARE(dock->allowedAreas(), Qt::AllDockWidgetAreas);
		QVERIFY(!dock->isFloating());
		QCOMPARE(access.docks().value(QStringLiteral("vantiro.test")).data(), panel);
	}

	void showDocksBringsClosedPanelsBack()
	{
		VantiroControllerTestAccess access(controller.get());
		access.showDocks(); // nothing registered: nothing happens
		obshost::mainWindow()->show();
		auto *first = new QLabel(QStringLiteral("first"));
		auto *second = new QLabel(QStringLiteral("second"));
		QVERIFY(access.registerDock("vantiro.first", "First", first));
		QVERIFY(access.registerDock("vantiro.second", "Second", second));
		auto *firstDock = qobject_cast<QDockWidget *>(first->parentWidget());
		firstDock->close();
		QVERIFY(!firstDock->isVisible());
		access.showDocks();
		QVERIFY(firstDock->isVisible());
		QVERIFY(second->parentWidget()->isVisible());
	}

	void showDocksSkipsPanelsTheHostDeleted()
	{
		VantiroControllerTestAccess access(controller.get());
		auto *panel = new QLabel(QStringLiteral("gone"));
		QVERIFY(access.registerDock("vantiro.gone", "Gone", panel));
		delete panel->parentWidget();
		access.showDocks();
		QCOMPARE(access.docks().size(), 1);
	}

	void removeDocksEmptiesAndRemovesEveryDock()
	{
		VantiroControllerTestAccess access(controller.get());
		QPointer<QWidget> panel = new QLabel(QStringLiteral("panel"));
		QVERIFY(access.registerDock("vantiro.test", "Test", panel));
		QVERIFY(access.registerDock("vantiro.other", "Other", new QLabel));
		access.removeDocks();
		QVERIFY(access.docks().isEmpty());
		QVERIFY(panel.isNull());
		QVERIFY(obshost::dockIds().isEmpty());
		QCOMPARE(obshost::dockRemoveCount(), 2);
		access.removeDocks();
		QCOMPARE(obshost::dockRemoveCount(), 2);
	}

private:
	std::unique_ptr<VantiroController> controller;
};

QTEST_MAIN(DocksTest)
#include "test-docks.moc"
