// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-dock-title.hpp"
#include "vantiro-access-support.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionDockWidget>
#include <QStylePainter>
#include <QTimer>
#include <QVariant>

namespace {

// The style's icon, drawn as the style draws it; only the sizes it reports are kept.
class SizeRememberingIcon : public QIconEngine {
public:
	explicit SizeRememberingIcon(const QIcon &styleIcon) : icon(styleIcon) {}

	void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
	{
		icon.paint(painter, rect, Qt::AlignCenter, mode, state);
	}

	QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
	{
		return icon.pixmap(size, mode, state);
	}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
	QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
	{
		// Qt asks with the size in device pixels.
		return icon.pixmap(size / scale, scale, mode, state);
	}
#endif

	QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
	{
		const quint64 key = (quint64(quint32(size.width()) & 0xffffff) << 40) |
				    (quint64(quint32(size.height()) & 0xffffff) << 16) | (quint64(mode) << 8) |
				    quint64(state);
		const auto found = sizes.constFind(key);
		if (found != sizes.constEnd())
			return *found;
		// A handful of sizes at most: the button's icon size on the screens it has been on.
		if (sizes.size() >= 16)
			sizes.clear();
		const QSize actual = icon.actualSize(size, mode, state);
		sizes.insert(key, actual);
		return actual;
	}

	QString key() const override
	{
		return QStringLiteral("vantiro-title-button");
	}
	QIconEngine *clone() const override
	{
		return new SizeRememberingIcon(icon);
	}

private:
	QIcon icon;
	QHash<quint64, QSize> sizes;
};

const char wrappedProperty[] = "vantiroTitleIcon";
const char watchedProperty[] = "vantiroTitleWatched";

void wrapButtonIcons(QDockWidget *dock)
{
	for (QAbstractButton *button : dock->findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly)) {
		if (!button->objectName().startsWith(QLatin1String("qt_dockwidget_")))
			continue;
		const QIcon current = button->icon();
		// Already ours, unless the dock set the style's icon again since.
		if (current.cacheKey() == button->property(wrappedProperty).toLongLong())
			continue;
		const QIcon remembering(new SizeRememberingIcon(current));
		button->setIcon(remembering);
		button->setProperty(wrappedProperty, remembering.cacheKey());
	}
}

// The dock sets the style's icons again when it is polished, and after a change of style, parent or
// direction.
class TitleButtonWatcher : public QObject {
public:
	explicit TitleButtonWatcher(QDockWidget *dock) : QObject(dock) { dock->installEventFilter(this); }

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		switch (event->type()) {
		case QEvent::Polish:
		case QEvent::Show:
		case QEvent::StyleChange:
		case QEvent::ParentChange:
		case QEvent::LayoutDirectionChange:
		case QEvent::ApplicationLayoutDirectionChange: {
			// Seen before the dock handles it: wrapped once the dock has set its icons.
			const QPointer<QDockWidget> dock = static_cast<QDockWidget *>(watched);
			QTimer::singleShot(0, this, [dock]() {
				if (dock)
					wrapButtonIcons(dock);
			});
			break;
		}
		default:
			break;
		}
		return false;
	}
};

// Where the standard title bar stays: its buttons at least stop reading their icons from file.
void rememberTitleButtonSizes(QDockWidget *dock)
{
	if (!dock)
		return;
	if (!dock->property(watchedProperty).toBool()) {
		dock->setProperty(watchedProperty, true);
		new TitleButtonWatcher(dock);
	}
	wrapButtonIcons(dock);
}

const char closeButtonName[] = "qt_dockwidget_closebutton";
const char floatButtonName[] = "qt_dockwidget_floatbutton";

QAbstractButton *standardButton(const QDockWidget *dock, const char *name)
{
	return dock->findChild<QAbstractButton *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

// Qt's accessibility reads a dock with a title bar widget as its content and that widget, and no
// longer lists Qt's own buttons: the title bar lists them, as the dock did, so that a screen reader
// still finds "Float" and "Close".
class TitleBarAccessible : public vantiro::ListedChildrenAccessible {
public:
	explicit TitleBarAccessible(QWidget *bar) : ListedChildrenAccessible(bar, QAccessible::TitleBar) {}

protected:
	QList<QWidget *> listedChildren() const override
	{
		QList<QWidget *> list;
		if (const auto *dock = qobject_cast<const QDockWidget *>(widget()->parentWidget()))
			for (const char *name : {closeButtonName, floatButtonName})
				if (QAbstractButton *button = standardButton(dock, name))
					list.append(button);
		return list;
	}
};

const char titleBarName[] = "VantiroDockTitle";

QAccessibleInterface *titleBarAccessible(const QString &, QObject *object)
{
	if (object && object->isWidgetType() && object->objectName() == QLatin1String(titleBarName))
		return new TitleBarAccessible(static_cast<QWidget *>(object));
	return nullptr;
}

vantiro::AccessibleFactoryInUse titleBarFactory(titleBarAccessible);

// Transparent to the mouse, so that a press, a drag or a double click on it reaches the dock, which
// moves or floats as with its standard title bar; the dock paints the title under it as it would,
// and Qt's own buttons stay above it where Qt would put them.
class MeasuredTitleBar : public QWidget {
public:
	explicit MeasuredTitleBar(QDockWidget *titled) : QWidget(titled), dock(titled)
	{
		titleBarFactory.acquire();
		setObjectName(QLatin1String(titleBarName));
		setAttribute(Qt::WA_TransparentForMouseEvents);
		setAttribute(Qt::WA_NoSystemBackground);
		dock->installEventFilter(this);
		for (const char *name : {closeButtonName, floatButtonName})
			if (QAbstractButton *button = standardButton(dock, name))
				button->installEventFilter(this);
		connect(dock, &QDockWidget::featuresChanged, this, &MeasuredTitleBar::remeasure);
	}

	~MeasuredTitleBar() override { titleBarFactory.release(); }

	QSize sizeHint() const override
	{
		measure();
		return measured;
	}
	QSize minimumSizeHint() const override
	{
		measure();
		return measured;
	}

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		if (watched == dock) {
			switch (event->type()) {
			case QEvent::Paint:
				paintTitle();
				break;
			case QEvent::Polish:
			case QEvent::StyleChange:
			case QEvent::FontChange:
			case QEvent::LayoutDirectionChange:
			case QEvent::ApplicationLayoutDirectionChange:
			case QEvent::ParentChange:
			case QEvent::ScreenChangeInternal:
				remeasure();
				break;
			default:
				break;
			}
		} else {
			switch (event->type()) {
			case QEvent::HideToParent:
				// Qt hides its buttons whenever it sets them up again while the dock has a
				// title bar widget: shown again at once, where the features allow them.
				if (!placing)
					showButtonIfWanted(static_cast<QAbstractButton *>(watched));
				break;
			// A button's size follows its own style and screen, which may change after the dock's.
			case QEvent::Polish:
			case QEvent::StyleChange:
			case QEvent::FontChange:
			case QEvent::ScreenChangeInternal:
				remeasure();
				break;
			default:
				break;
			}
		}
		return false;
	}

	void resizeEvent(QResizeEvent *event) override
	{
		QWidget::resizeEvent(event);
		placeButtons();
	}

	void moveEvent(QMoveEvent *event) override
	{
		QWidget::moveEvent(event);
		placeButtons();
	}

private:
	// What changed is read the next time the dock is measured (the dock handles the event after
	// this filter saw it); the buttons are placed once it has.
	void remeasure()
	{
		stale = true;
		updateGeometry();
		QTimer::singleShot(0, this, &MeasuredTitleBar::placeButtons);
	}

	// The standard title bar's measure, taken once.
	void measure() const
	{
		if (!stale)
			return;
		stale = false;
		const QAbstractButton *close = standardButton(dock, closeButtonName);
		const QAbstractButton *floater = standardButton(dock, floatButtonName);
		const QSize closeSize = close ? close->sizeHint() : QSize(0, 0);
		const QSize floatSize = floater ? floater->sizeHint() : QSize(0, 0);
		const QStyle *style = dock->style();
		const int margin = style->pixelMetric(QStyle::PM_DockWidgetTitleMargin, nullptr, dock);
		const int frame = style->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, dock);
		const int height = qMax(qMax(closeSize.height(), floatSize.height()) + 2,
					dock->fontMetrics().height() + 2 * margin);
		const QDockWidget::DockWidgetFeatures features = dock->features();
		const int width = (features.testFlag(QDockWidget::DockWidgetClosable) ? closeSize.width() : 0) +
				  (features.testFlag(QDockWidget::DockWidgetFloatable) ? floatSize.width() : 0) +
				  height + 2 * frame + 3 * margin;
		measured = QSize(width, height);
	}

	void titleOption(QStyleOptionDockWidget *option) const
	{
		option->initFrom(dock);
		option->rect = geometry();
		option->title = dock->windowTitle();
		const QDockWidget::DockWidgetFeatures features = dock->features();
		option->closable = features.testFlag(QDockWidget::DockWidgetClosable);
		option->movable = features.testFlag(QDockWidget::DockWidgetMovable);
		option->floatable = features.testFlag(QDockWidget::DockWidgetFloatable);
		option->verticalTitleBar = false;
	}

	// As the dock paints its standard title bar.
	void paintTitle() const
	{
		QStylePainter painter(dock);
		if (dock->isFloating()) {
			QStyleOptionFrame frame;
			frame.initFrom(dock);
			painter.drawPrimitive(QStyle::PE_FrameDockWidget, frame);
		}
		QStyleOptionDockWidget option;
		titleOption(&option);
		if (dock->font() == QApplication::font("QDockWidget")) {
			const QFont titleFont = QApplication::font("QDockWidgetTitle");
			option.fontMetrics = QFontMetrics(titleFont);
			painter.setFont(titleFont);
		}
		painter.drawControl(QStyle::CE_DockWidgetTitle, option);
	}

	// The dock drops its layout first when it is deleted, and asks it for its title bar widget.
	bool dockInPlace() const { return dock->layout() && dock->titleBarWidget() == this; }

	bool wanted(const QAbstractButton *button) const
	{
		const auto feature = button->objectName() == QLatin1String(closeButtonName)
					     ? QDockWidget::DockWidgetClosable
					     : QDockWidget::DockWidgetFloatable;
		return dockInPlace() && dock->features().testFlag(feature);
	}

	void showButtonIfWanted(QAbstractButton *button)
	{
		if (!wanted(button) || !button->isHidden())
			return;
		placing = true;
		button->show();
		button->raise();
		placing = false;
	}

	void placeButtons()
	{
		if (!dockInPlace())
			return;
		QStyleOptionDockWidget option;
		titleOption(&option);
		const struct {
			const char *name;
			QStyle::SubElement element;
		} buttons[] = {{closeButtonName, QStyle::SE_DockWidgetCloseButton},
			       {floatButtonName, QStyle::SE_DockWidgetFloatButton}};
		for (const auto &entry : buttons) {
			QAbstractButton *button = standardButton(dock, entry.name);
			if (!button)
				continue;
			if (!wanted(button)) {
				placing = true;
				button->hide();
				placing = false;
				continue;
			}
			const QRect place = dock->style()->subElementRect(entry.element, &option, dock);
			if (!place.isNull())
				button->setGeometry(place);
			showButtonIfWanted(button);
		}
	}

	QDockWidget *const dock;
	mutable QSize measured;
	mutable bool stale = true;
	bool placing = false;
};

// Only where Qt draws a floating dock's frame and title itself (X11; Wayland in newer Qt) does a
// title bar widget leave a floating dock as it was: elsewhere it takes the window system's frame
// away. Asked of Qt as it decides it, on a dock of its own.
bool floatingDocksDrawnByQt()
{
	static const bool drawn = [] {
		QDockWidget probe;
		probe.setFloating(true);
		return probe.windowFlags().testFlag(Qt::FramelessWindowHint);
	}();
	return drawn;
}

const char titledProperty[] = "vantiroMeasuredTitle";

void setMeasuredTitleBar(QDockWidget *dock)
{
	if (!dock->titleBarWidget() && !dock->isFloating())
		dock->setTitleBarWidget(new MeasuredTitleBar(dock));
}

} // namespace

namespace vantiro {

void useMeasuredOnceTitleBar(QDockWidget *dock)
{
	if (!dock || dock->property(titledProperty).toBool())
		return;
	dock->setProperty(titledProperty, true);
	if (!floatingDocksDrawnByQt() || dock->features().testFlag(QDockWidget::DockWidgetVerticalTitleBar)) {
		rememberTitleButtonSizes(dock);
		return;
	}
	if (!dock->isFloating()) {
		setMeasuredTitleBar(dock);
		return;
	}
	// Given to a floating dock, a title bar widget would have Qt treat the dock as being dragged out.
	QObject::connect(dock, &QDockWidget::topLevelChanged, dock, [dock](bool floating) {
		if (!floating)
			setMeasuredTitleBar(dock);
	});
}

} // namespace vantiro
