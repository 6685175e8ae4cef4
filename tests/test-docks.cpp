// Handing the panels to OBS Studio, bringing them forward and taking them back.

#include "controller-access.hpp"
#include "obs-host-controls.hpp"
#include "vantiro-ui.hpp"

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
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
		QCOMPARE(obshost::dockIds(), QStringList{QStringLiteral("vantiro.test")});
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
		QVERIFY(obshost::dockIds().isEmpty());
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

	// The background drawn by the docks' roots is the style sheet's gradient, pixel for pixel, at
	// every size and device pixel ratio, also after a resize; the style sheet does not draw it again.
	void dockBackgroundLooksLikeTheStyleSheetGradient()
	{
		QWidget styled;
		vantiro::DockBackground drawn;
		for (QWidget *widget : {&styled, static_cast<QWidget *>(&drawn)}) {
			widget->setObjectName(QStringLiteral("VantiroRoot"));
			widget->setStyleSheet(vantiro::styleSheet());
			widget->ensurePolished();
		}
		// Qt draws no styled background under a widget that paints all of itself.
		QVERIFY(styled.testAttribute(Qt::WA_StyledBackground));
		QVERIFY(drawn.testAttribute(Qt::WA_OpaquePaintEvent));
		const struct {
			QSize size;
			qreal ratio;
		} cases[] = {{{367, 523}, 1.0}, {{532, 981}, 1.0}, {{367, 523}, 2.0}, {{551, 40}, 1.5},
			     {{1, 1}, 1.0},     {{40, 900}, 1.25}, {{367, 523}, 1.0}};
		for (const auto &c : cases) {
			// A corner is painted first, as when a child repaints, then the whole.
			const auto look = [&c](QWidget *widget) {
				widget->resize(c.size);
				QPixmap pixmap(c.size * c.ratio);
				pixmap.setDevicePixelRatio(c.ratio);
				pixmap.fill(Qt::magenta);
				widget->render(&pixmap, QPoint(), QRegion(QRect(QPoint(3, 5), c.size / 3)));
				widget->render(&pixmap);
				return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
			};
			const QImage expected = look(&styled);
			const QImage shown = look(&drawn);
			QVERIFY2(shown == expected, qPrintable(QStringLiteral("%1x%2 at %3")
								       .arg(c.size.width())
								       .arg(c.size.height())
								       .arg(c.ratio)));
		}
	}

private:
	std::unique_ptr<VantiroController> controller;
};

QTEST_MAIN(DocksTest)
#include "test-docks.moc"
