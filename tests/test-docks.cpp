// SPDX-License-Identifier: GPL-2.0-or-later
// Handing the panels to OBS Studio, bringing them forward and taking them back.

#include "controller-access.hpp"
#include "obs-host-controls.hpp"
#include "vantiro-ui.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QIconEngine>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTest>

#include <memory>

namespace {

// The docks' style sheet as it was written out by hand before its colours came from the palette.
const char handWrittenSheet[] = R"css(
QWidget#VantiroRoot {
  background: qradialgradient(cx:0.10, cy:0.05, radius:1.05, fx:0.10, fy:0.05, stop:0 rgb(24, 88, 72), stop:0.36 rgb(7, 28, 26), stop:1 rgb(3, 11, 11));
  color: #f5fffd;
  font-family: "Segoe UI Variable", "Segoe UI", sans-serif;
  font-size: 13px;
}
#VantiroRoot QLabel {
  color: #f5fffd;
  background: transparent;
}
#VantiroRoot QScrollArea#VantiroDockView, #VantiroRoot QWidget#VantiroDockContent {
  background: transparent;
  border: 0;
}
#VantiroRoot QFrame#VantiroPanel {
  background: rgba(20, 47, 44, 208);
  border: 1px solid rgba(186, 255, 239, 54);
  border-radius: 12px;
}
#VantiroRoot QLabel#VantiroBrand {
  color: #43f5ce;
  font-size: 11px;
  font-weight: 800;
}
#VantiroRoot QLabel#VantiroHeading {
  color: #f9fffe;
  font-size: 19px;
  font-weight: 800;
}
#VantiroRoot QLabel#VantiroValue {
  color: #f9fffe;
  font-size: 16px;
  font-weight: 800;
}
#VantiroRoot QLabel#VantiroMuted {
  color: #b3ccc7;
}
#VantiroRoot QLineEdit, #VantiroRoot QTextEdit, #VantiroRoot QComboBox, #VantiroRoot QListWidget {
  background: rgba(1, 14, 13, 205);
  color: #f5fffd;
  border: 1px solid rgba(186, 255, 239, 48);
  border-radius: 10px;
  padding: 9px;
  selection-background-color: #218d78;
  selection-color: #010e0d;
}
#VantiroRoot QComboBox::drop-down {
  subcontrol-origin: padding;
  subcontrol-position: center right;
  width: 18px;
  border: 0;
  background: transparent;
}
#VantiroRoot QComboBox::down-arrow, #VantiroRoot QComboBox::down-arrow:editable {
  image: url(:/vantiro/down-arrow.png);
  width: 10px;
  height: 6px;
}
#VantiroRoot QLineEdit:focus, #VantiroRoot QTextEdit:focus, #VantiroRoot QComboBox:focus {
  border: 1px solid #43f5ce;
}
#VantiroRoot QListWidget::item, #VantiroRoot QListWidget::item:hover {
  color: #f5fffd;
  background: transparent;
}
#VantiroRoot QListWidget::item:selected, #VantiroRoot QListWidget::item:selected:hover {
  color: #010e0d;
  background: #218d78;
}
#VantiroRoot QComboBox QAbstractItemView {
  background: rgb(3, 17, 16);
  color: #f5fffd;
  selection-background-color: #218d78;
  selection-color: #010e0d;
}
#VantiroRoot QPushButton, #VantiroRoot QToolButton {
  background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgb(30, 128, 108), stop:1 rgba(19, 94, 80, 205));
  color: #ffffff;
  border: 1px solid rgba(120, 255, 226, 118);
  border-radius: 10px;
  padding: 9px 13px;
  font-weight: 700;
}
#VantiroRoot QPushButton:hover, #VantiroRoot QToolButton:hover {
  background: rgb(26, 118, 99);
  border-color: #75ffe1;
}
#VantiroRoot QPushButton:pressed, #VantiroRoot QToolButton:pressed {
  background: rgba(20, 105, 89, 230);
}
#VantiroRoot QPushButton:disabled, #VantiroRoot QToolButton:disabled {
  background: rgba(31, 45, 43, 185);
  color: #8ca5a0;
  border-color: rgba(183, 216, 210, 28);
}
#VantiroRoot QTableView#VantiroChannelList {
  border: 0;
  background: transparent;
  font-family: "Segoe UI Variable", "Segoe UI", sans-serif;
  font-size: 13px;
}
#VantiroRoot QScrollBar:vertical {
  background: rgba(2, 13, 12, 120);
  width: 9px;
  margin: 2px;
}
#VantiroRoot QScrollBar::handle:vertical {
  background: rgba(125, 196, 181, 105);
  border: 0;
  border-radius: 4px;
  min-height: 24px;
}
#VantiroRoot QScrollBar::add-line:vertical, #VantiroRoot QScrollBar::sub-line:vertical {
  height: 0;
}
#VantiroRoot QScrollBar:horizontal {
  background: rgba(2, 13, 12, 120);
  height: 9px;
  margin: 2px;
}
#VantiroRoot QScrollBar::handle:horizontal {
  background: rgba(125, 196, 181, 105);
  border: 0;
  border-radius: 4px;
  min-width: 24px;
}
#VantiroRoot QScrollBar::add-line:horizontal, #VantiroRoot QScrollBar::sub-line:horizontal {
  width: 0;
}
#VantiroRoot QAbstractScrollArea::corner {
  background: transparent;
  border: 0;
}
#VantiroRoot QDialog {
  background: rgb(7, 28, 26);
  color: #f5fffd;
}
)css";

// The sheet with every colour spelled #aarrggbb, however it was written; count tells how many.
QString coloursSpelledAlike(const QString &sheet, int *count)
{
	// Groups 1 to 5 are the six hex digits, then red, green, blue and an optional alpha. The word
	// boundary and the six digits keep object names such as #VantiroRoot out. The rgb form needs
	// exactly one space after each comma, so a sheet written with other spacing would leave its
	// colours unconverted and fail the comparison.
	static const QRegularExpression colour(
		QStringLiteral("#([0-9a-fA-F]{6})\\b|rgba?\\((\\d+), (\\d+), (\\d+)(?:, (\\d+))?\\)"));
	QString spelled;
	qsizetype done = 0;
	*count = 0;
	for (auto it = colour.globalMatch(sheet); it.hasNext();) {
		const QRegularExpressionMatch match = it.next();
		// A group that took no part in the match has length 0, which tells the two spellings
		// apart. QColor made from a QRgb ignores the alpha bits, so #43f5ce becomes #ff43f5ce. An
		// rgb() without a fourth number gets 255, and rgba(20, 47, 44, 208) becomes #d0142f2c.
		const QColor value = match.capturedLength(1)
					     ? QColor(QRgb(match.captured(1).toUInt(nullptr, 16)))
					     : QColor(match.captured(2).toInt(), match.captured(3).toInt(),
						      match.captured(4).toInt(),
						      match.capturedLength(5) ? match.captured(5).toInt() : 255);
		// The text between two colours is copied unchanged, so a differing selector, property or
		// space still makes the sheets unequal.
		spelled += sheet.mid(done, match.capturedStart() - done) + value.name(QColor::HexArgb);
		done = match.capturedEnd();
		++*count;
	}
	// The rest after the last colour. With no colour in the sheet, done is still 0 and the whole
	// text comes back as it was.
	return spelled + sheet.mid(done);
}

} // namespace

// A style whose title-bar icons count how often their size is asked for, as OBS Studio's theme
// icons read their file each time on Qt 6.
class CountingIcon : public QIconEngine {
public:
	// The counter belongs to the style that made the icon. The engine only points at it, so it
	// must not be asked for a size once that style is gone.
	explicit CountingIcon(int *counter) : asked(counter) {}
	void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
	{
		painter->fillRect(rect, Qt::red);
	}
	QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
	{
		// Only this question is counted. Painting and making a pixmap leave the number alone.
		++*asked;
		return size;
	}
	QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
	{
		QPixmap pixmap(size);
		pixmap.fill(Qt::red);
		return pixmap;
	}
	// A copy keeps the same counter, so askings made through a copied icon are added to the same
	// total.
	QIconEngine *clone() const override { return new CountingIcon(asked); }

private:
	int *asked;
};

// Hands out a new counting icon at each call, with one counter for the whole style. A caller that
// fetches the icon again and asks its size again is therefore counted too, however many icon
// objects there are.
class CountingIconStyle : public QProxyStyle {
public:
	QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
	{
		// The two icons Qt puts on a dock's close and float buttons. The others come from the base
		// style and are not counted.
		if (icon == SP_TitleBarCloseButton || icon == SP_TitleBarNormalButton)
			return QIcon(new CountingIcon(&asked));
		return QProxyStyle::standardIcon(icon, option, widget);
	}
	// Mutable because standardIcon is const, yet must give the icons a pointer through which they
	// can write.
	mutable int asked = 0;
};

// Each test gets a fresh controller and a reset host, registers plain labels as panels through
// VantiroControllerTestAccess, and then looks at both sides: the controller's list of docks and
// what the host in obshost says it holds.
class DocksTest : public QObject {
	Q_OBJECT

private slots:
	// Qt Test runs this before each test. The host is reset first, so that the new controller
	// meets no docks or counts from the test before.
	void init()
	{
		obshost::reset();
		controller = std::make_unique<VantiroController>(nullptr);
	}

	// The docks go while the controller that registered them still exists. A test that has removed
	// them already loses nothing, since a second removal does nothing.
	void cleanup()
	{
		VantiroControllerTestAccess(controller.get()).removeDocks();
		controller.reset();
	}

	void refusedRegistrationDeletesThePanel()
	{
		VantiroControllerTestAccess access(controller.get());
		// A QPointer becomes null when its object is destroyed, which is how the deletion is seen
		// without touching freed memory. The child is guarded as well, because it must go with its
		// parent.
		QPointer<QWidget> panel = new QLabel(QStringLiteral("panel"));
		auto *child = new QLabel(panel);
		QPointer<QWidget> childGuard = child;
		obshost::refuseNextDockRegistration();
		QVERIFY(!access.registerDock("vantiro.test", "Test", panel));
		QVERIFY(panel.isNull());
		QVERIFY(childGuard.isNull());
		QVERIFY(access.docks().isEmpty());
		// A null panel is refused with false, like a registration the host turns down.
		QVERIFY(!access.registerDock("vantiro.null", "Null", nullptr));
	}

	void registeredDockHasOnlyTheAllowedFeatures()
	{
		VantiroControllerTestAccess access(controller.get());
		auto *panel = new QLabel(QStringLiteral("panel"));
		QVERIFY(access.registerDock("vantiro.test", "Test Dock", panel));
		// The panel's parent is the dock itself, with no widget between them. The other tests rely
		// on this to get from a panel to its dock.
		auto *dock = qobject_cast<QDockWidget *>(panel->parentWidget());
		QVERIFY(dock);
		QCOMPARE(dock->objectName(), QStringLiteral("vantiro.test"));
		QCOMPARE(dock->windowTitle(), QStringLiteral("Test Dock"));
		// The comparison is exact, so an additional feature such as a vertical title bar fails
		// here as much as a missing one.
		QCOMPARE(dock->features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
						   QDockWidget::DockWidgetFloatable);
		QCOMPARE(dock->allowedAreas(), Qt::AllDockWidgetAreas);
		QVERIFY(!dock->isFloating());
		QCOMPARE(obshost::dockIds(), QStringList{QStringLiteral("vantiro.test")});
	}

	// The title bar of a dock of ours is measured at every relayout of the main window: its buttons'
	// icon sizes are asked of the style's icons once, also after the style changes.
	void titleButtonsAskTheirIconSizeOnce()
	{
		// QApplication deletes the style it is given a replacement for, so the old one cannot be
		// kept by pointer. Its name is kept instead and used to create it anew at the end.
		const QString appStyle = QApplication::style()->name();
		auto *style = new CountingIconStyle;
		QApplication::setStyle(style);
		VantiroControllerTestAccess access(controller.get());
		auto *panel = new QLabel(QStringLiteral("panel"));
		QVERIFY(access.registerDock("vantiro.test", "Test Dock", panel));
		auto *dock = qobject_cast<QDockWidget *>(panel->parentWidget());
		QVERIFY(dock);
		(void)dock->sizeHint();
		// Waits until the count has left zero. Without this the limit below could be met by a
		// title bar that never used the counting icons at all.
		QTRY_VERIFY(style->asked > 0);
		QApplication::processEvents();
		const int afterStyleChange = style->asked;
		for (int i = 0; i < 20; ++i) {
			// Makes the layout drop the sizes it remembers, so that each round really measures the
			// title bar again, as a relayout of the main window does.
			dock->layout()->invalidate();
			(void)dock->minimumSizeHint();
			(void)dock->sizeHint();
		}
		// Twenty rounds with two size questions each make 40 measurements, and in all of them
		// together the icons may be asked twice more. Asking at each measurement would go far
		// beyond that.
		QVERIFY2(style->asked <= afterStyleChange + 2,
			 qPrintable(QString::number(style->asked - afterStyleChange)));
		// A new style gives the buttons new icons: they are remembered again.
		auto *second = new CountingIconStyle;
		// This deletes the first counting style, so its pointer must not be read from here on. The
		// second starts with its own count of 0.
		QApplication::setStyle(second);
		(void)dock->sizeHint();
		// A title bar that kept the sizes of the old icons would never ask the new ones, and the
		// count would stay at 0 until the wait gives up.
		QTRY_VERIFY(second->asked > 0);
		QApplication::processEvents();
		const int afterSecondStyle = second->asked;
		for (int i = 0; i < 20; ++i) {
			dock->layout()->invalidate();
			(void)dock->sizeHint();
		}
		QVERIFY2(second->asked <= afterSecondStyle + 2,
			 qPrintable(QString::number(second->asked - afterSecondStyle)));
		// The icons still draw as the style's.
		for (QAbstractButton *button : dock->findChildren<QAbstractButton *>())
			if (button->objectName() == QLatin1String("qt_dockwidget_closebutton"))
				QCOMPARE(button->icon().pixmap(QSize(8, 8)).toImage().pixelColor(4, 4),
					 QColor(Qt::red));
		// The application's style outlives this test, so the next ones get the usual style back.
		QApplication::setStyle(QStyleFactory::create(appStyle));
	}

	void showDocksBringsClosedPanelsBack()
	{
		VantiroControllerTestAccess access(controller.get());
		access.showDocks(); // nothing registered: nothing happens
		// A widget counts as visible only if its window is shown too. With a hidden main window
		// the checks on isVisible below would fail whatever showDocks did.
		obshost::mainWindow()->show();
		auto *first = new QLabel(QStringLiteral("first"));
		auto *second = new QLabel(QStringLiteral("second"));
		QVERIFY(access.registerDock("vantiro.first", "First", first));
		QVERIFY(access.registerDock("vantiro.second", "Second", second));
		auto *firstDock = qobject_cast<QDockWidget *>(first->parentWidget());
		// Closing a dock only hides it. The dock and its panel live on, so showDocks can bring the
		// same ones back.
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
		// Deleting the dock deletes the panel in it, so panel dangles from here on. The controller
		// was not told, and showDocks must notice by itself that the dock is gone.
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
		// One removal for each of the two docks. The second call below must leave the number at 2,
		// which shows that no dock is handed to the host for removal twice.
		QCOMPARE(obshost::dockRemoveCount(), 2);
		access.removeDocks();
		QCOMPARE(obshost::dockRemoveCount(), 2);
	}

	// The sheet made from the palette says what the hand-written one said, rule by rule and colour by colour.
	void styleSheetMadeFromThePaletteIsTheHandWrittenOne()
	{
		int made = 0;
		int written = 0;
		const QString sheet = vantiro::styleSheet();
		// The two counts are filled in by these calls, so they mean something only after this
		// line.
		QCOMPARE(coloursSpelledAlike(sheet, &made),
			 coloursSpelledAlike(QString::fromUtf8(handWrittenSheet), &written));
		QCOMPARE(made, written);
		// Guards the test itself: if the expression matched nothing, both counts would be 0 and
		// equal.
		QVERIFY(written > 20);
		// An @ left in the finished sheet is a colour name that was never replaced by its value.
		QVERIFY2(!sheet.contains(QLatin1Char('@')), "a colour was left out of the palette");
		QCOMPARE(vantiro::styleSheet(), sheet);
	}

	// The background drawn by the docks' roots is the style sheet's gradient, pixel for pixel, at
	// every size and device pixel ratio, also after a resize; the style sheet does not draw it again.
	void dockBackgroundLooksLikeTheStyleSheetGradient()
	{
		// Qt paints this plain widget from the style sheet, which makes it the model. Both widgets
		// carry the object name VantiroRoot, so the same rule with the gradient applies to both.
		QWidget styled;
		vantiro::DockBackground drawn;
		for (QWidget *widget : {&styled, static_cast<QWidget *>(&drawn)}) {
			widget->setObjectName(QStringLiteral("VantiroRoot"));
			widget->setStyleSheet(vantiro::styleSheet());
			widget->ensurePolished();
		}
		// Qt draws no styled background under a widget that paints all of itself.
		QVERIFY(styled.testAttribute(Qt::WA_StyledBackground));
		// The attribute promises Qt that the widget fills all its pixels itself, so DockBackground
		// must leave no gap in what it paints.
		QVERIFY(drawn.testAttribute(Qt::WA_OpaquePaintEvent));
		// The first size comes back at ratio 2 and again at the end at ratio 1, after other sizes.
		// A background remembered for the wrong size or ratio would show up there.
		const struct {
			QSize size;
			qreal ratio;
		} cases[] = {{{367, 523}, 1.0}, {{532, 981}, 1.0}, {{367, 523}, 2.0}, {{551, 40}, 1.5},
			     {{1, 1}, 1.0},     {{40, 900}, 1.25}, {{367, 523}, 1.0}};
		for (const auto &c : cases) {
			// A corner is painted first, as when a child repaints, then the whole.
			const auto look = [&c](QWidget *widget) {
				widget->resize(c.size);
				// Each side is rounded to whole device pixels: 551x40 at 1.5 becomes 827x60.
				QPixmap pixmap(c.size * c.ratio);
				pixmap.setDevicePixelRatio(c.ratio);
				// Any pixel a widget leaves unpainted stays magenta and makes the pictures differ.
				pixmap.fill(Qt::magenta);
				// For 367x523 this is a piece of 122x174. A gradient laid out over the painted
				// piece instead of the whole widget, and then remembered, would spoil the full
				// picture that follows.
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
	// Made anew by init and destroyed by cleanup, so no test sees the docks of another.
	std::unique_ptr<VantiroController> controller;
};

// Makes the QApplication that widgets need and runs the private slots. The moc file is included
// because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(DocksTest)
#include "test-docks.moc"
