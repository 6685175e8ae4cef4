// SPDX-License-Identifier: GPL-2.0-or-later
// The title bar our docks get looks and acts as the standard one in every theme OBS Studio ships:
// a dock with it beside a dock without, the same pictures and sizes docked, floating and locked,
// and the buttons and the double click doing what Qt's do. It runs on X11 (Xvfb), where Qt draws
// floating docks itself; offscreen, Qt leaves that to the window system and the docks keep the
// standard title bar.

#include "obs-themes.hpp"
#include "vantiro-dock-title.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDockWidget>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QWindow>

#include <memory>

// OBS Studio 30 puts a plug-in's dock widget into a dock of this class; its themes style it by name.
class OBSDock : public QDockWidget {
	Q_OBJECT

public:
	using QDockWidget::QDockWidget;
};

namespace {

const char title[] = "Vantiro Stream Health";

struct Docks {
	std::unique_ptr<QMainWindow> window;
	QDockWidget *standard = nullptr;
	QDockWidget *ours = nullptr;
};

QDockWidget *makeDock(bool obs30, QMainWindow *window, const QString &name)
{
	QDockWidget *dock = obs30 ? new OBSDock(QString::fromLatin1(title), window)
				  : new QDockWidget(QString::fromLatin1(title), window);
	dock->setObjectName(name);
	auto *content = new QWidget(dock);
	content->setMinimumSize(320, 140);
	dock->setWidget(content);
	window->addDockWidget(Qt::LeftDockWidgetArea, dock);
	return dock;
}

QImage picture(QWidget *widget, const QRect &area)
{
	return widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// The dock's part above its content: the title bar with its buttons.
QRect titleArea(QDockWidget *dock)
{
	return QRect(0, 0, dock->width(), dock->widget()->geometry().top());
}

QAbstractButton *button(QDockWidget *dock, const char *name)
{
	return dock->findChild<QAbstractButton *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

// A press or a double click where the streamer's pointer would be: delivered by the window as a
// real one is, to whatever widget is under it.
QPoint inWindow(QDockWidget *dock, const QPoint &at)
{
	return dock->mapTo(dock->window(), at);
}

} // namespace

class DockTitleTest : public QObject {
	Q_OBJECT

	QList<ObsTheme> themes;

	Docks docksIn(const ObsTheme &theme)
	{
		qApp->setPalette(theme.palette);
		qApp->setStyleSheet(theme.styleSheet);
		Docks docks;
		docks.window = std::make_unique<QMainWindow>();
		docks.window->setCentralWidget(new QWidget);
		docks.standard = makeDock(theme.obs30, docks.window.get(), QStringLiteral("standard"));
		docks.ours = makeDock(theme.obs30, docks.window.get(), QStringLiteral("ours"));
		vantiro::useMeasuredOnceTitleBar(docks.ours);
		docks.window->resize(900, 700);
		docks.window->move(40, 40);
		docks.window->show();
		return docks;
	}

	static void compareDocked(const Docks &docks, const QString &where)
	{
		QCoreApplication::processEvents();
		QCOMPARE(docks.ours->size(), docks.standard->size());
		QVERIFY2(docks.ours->sizeHint() == docks.standard->sizeHint(), qPrintable(where));
		QVERIFY2(docks.ours->minimumSizeHint() == docks.standard->minimumSizeHint(), qPrintable(where));
		QVERIFY2(docks.ours->widget()->geometry() == docks.standard->widget()->geometry(), qPrintable(where));
		QVERIFY2(picture(docks.ours, titleArea(docks.ours)) ==
				 picture(docks.standard, titleArea(docks.standard)),
			 qPrintable(where + QStringLiteral(": the title bars look different")));
	}

private slots:
	void initTestCase()
	{
		if (!QGuiApplication::platformName().startsWith(QLatin1String("xcb")))
			QSKIP("Qt draws floating docks itself only on X11 here: run under Xvfb with "
			      "QT_QPA_PLATFORM=xcb");
		QApplication::setStyle(QStringLiteral("Fusion"));
		const QPalette defaultPalette = QApplication::palette();
		QString folders = qEnvironmentVariable("VANTIRO_OBS_THEMES");
		if (folders.isEmpty())
			folders = QStringLiteral("/usr/share/obs/obs-studio/themes");
		for (const QString &folder : folders.split(QLatin1Char(':'), Qt::SkipEmptyParts))
			themes += loadObsThemes(folder, defaultPalette);
		QVERIFY(!themes.isEmpty());
		// Away from the windows: a button under the pointer would be drawn hovered.
		QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
	}

	void cleanup() { qApp->setStyleSheet(QString()); }

	void looksAsTheStandardOneInEveryTheme()
	{
		for (qsizetype t = 0; t < themes.size(); ++t) {
			const ObsTheme &theme = themes.at(t);
			const Docks docks = docksIn(theme);
			QVERIFY(QTest::qWaitForWindowExposed(docks.window.get()));
			QVERIFY2(docks.ours->titleBarWidget(), qPrintable(theme.name));
			QVERIFY(!docks.standard->titleBarWidget());
			compareDocked(docks, theme.name + QStringLiteral(", docked"));

			// A new title, and the docks locked as OBS Studio's Lock Docks does: no buttons, a narrower
			// minimum.
			for (QDockWidget *dock : {docks.standard, docks.ours}) {
				dock->setWindowTitle(QStringLiteral("Vantiro Chat"));
				dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
			}
			compareDocked(docks, theme.name + QStringLiteral(", locked"));
			QVERIFY(button(docks.ours, "qt_dockwidget_closebutton")->isHidden());
			for (QDockWidget *dock : {docks.standard, docks.ours})
				dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
						  QDockWidget::DockWidgetFloatable);
			QTRY_VERIFY(button(docks.ours, "qt_dockwidget_closebutton")->isVisible());
			compareDocked(docks, theme.name + QStringLiteral(", unlocked"));

			// Floating: Qt's frame around it, the same title, a window the window manager keeps.
			for (QDockWidget *dock : {docks.standard, docks.ours}) {
				dock->setFloating(true);
				dock->resize(360, 220);
			}
			QVERIFY(QTest::qWaitForWindowExposed(docks.ours));
			QVERIFY(QTest::qWaitForWindowExposed(docks.standard));
			QCoreApplication::processEvents();
			QVERIFY(!docks.ours->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
			QVERIFY2(picture(docks.ours, docks.ours->rect()) ==
					 picture(docks.standard, docks.standard->rect()),
				 qPrintable(theme.name + QStringLiteral(": the floating docks look different")));
			for (QDockWidget *dock : {docks.standard, docks.ours})
				dock->setFloating(false);
			compareDocked(docks, theme.name + QStringLiteral(", docked again"));

			// The streamer picks another theme while OBS Studio runs.
			const ObsTheme &next = themes.at((t + 1) % themes.size());
			qApp->setPalette(next.palette);
			qApp->setStyleSheet(next.styleSheet);
			compareDocked(docks, theme.name + QStringLiteral(" then ") + next.name);
		}
	}

	void buttonsAndDoubleClickActAsTheStandardOnes()
	{
		const Docks docks = docksIn(themes.first());
		QVERIFY(QTest::qWaitForWindowExposed(docks.window.get()));
		QDockWidget *dock = docks.ours;
		QWindow *window = docks.window->windowHandle();
		const int titleMiddle = titleArea(dock).height() / 2;

		// A double click on the title floats the dock, another docks it again.
		QTest::mouseDClick(window, Qt::LeftButton, {}, inWindow(dock, QPoint(12, titleMiddle)));
		QTRY_VERIFY(dock->isFloating());
		QTest::mouseDClick(dock->windowHandle(), Qt::LeftButton, {}, QPoint(12, titleMiddle + 1));
		QTRY_VERIFY(!dock->isFloating());

		// What a screen reader finds in the dock: its title bar with Qt's two buttons.
		QStringList named;
		QAccessibleInterface *docked = QAccessible::queryAccessibleInterface(dock);
		for (int i = 0; docked && i < docked->childCount(); ++i) {
			QAccessibleInterface *part = docked->child(i);
			if (!part || part->role() != QAccessible::TitleBar)
				continue;
			for (int j = 0; j < part->childCount(); ++j)
				if (part->child(j)->role() == QAccessible::Button && !part->child(j)->state().invisible)
					named.append(part->child(j)->text(QAccessible::Name));
		}
		named.sort();
		QCOMPARE(named, QStringList({QStringLiteral("Close"), QStringLiteral("Float")}));

		QAbstractButton *floater = button(dock, "qt_dockwidget_floatbutton");
		QTRY_VERIFY(floater->isVisible());
		QCOMPARE(floater->accessibleName(), QStringLiteral("Float"));
		QTest::mouseClick(window, Qt::LeftButton, {}, inWindow(dock, floater->geometry().center()));
		QTRY_VERIFY(dock->isFloating());
		dock->setFloating(false);

		QAbstractButton *close = button(dock, "qt_dockwidget_closebutton");
		QTRY_VERIFY(close->isVisible());
		QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
		QTest::mouseClick(window, Qt::LeftButton, {}, inWindow(dock, close->geometry().center()));
		QTRY_VERIFY(dock->isHidden());
	}

	void aFloatingDockGetsItOnceDocked()
	{
		const ObsTheme &theme = themes.first();
		qApp->setPalette(theme.palette);
		qApp->setStyleSheet(theme.styleSheet);
		QMainWindow window;
		window.setCentralWidget(new QWidget);
		QDockWidget *dock = makeDock(theme.obs30, &window, QStringLiteral("restored floating"));
		dock->setFloating(true);
		window.show();
		vantiro::useMeasuredOnceTitleBar(dock);
		QVERIFY(!dock->titleBarWidget());
		QVERIFY(!dock->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
		dock->setFloating(false);
		QVERIFY(dock->titleBarWidget());
	}
};

QTEST_MAIN(DockTitleTest)
#include "test-dock-title.moc"
