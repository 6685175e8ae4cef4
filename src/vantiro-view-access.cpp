// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-view-access.hpp"

#include <QAccessibleWidget>
#include <QScrollArea>
#include <QScrollBar>

namespace {

const char dockViewName[] = "VantiroDockView";

// Qt's own interface for a scroll area reads past its list of children when asked for one by an
// index counted before a scroll bar was hidden, and OBS Studio crashes: a screen reader asks for
// children one index at a time over AT-SPI while the docks are laid out, and a dock's scroll bars
// come and go as its size changes. This one lists the same children and answers nothing beyond them.
class DockViewAccessible : public QAccessibleWidget {
public:
	explicit DockViewAccessible(QAbstractScrollArea *view) : QAccessibleWidget(view, QAccessible::Client) {}

	int childCount() const override { return int(children().size()); }

	QAccessibleInterface *child(int index) const override
	{
		const QList<QWidget *> list = children();
		return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index))
							 : nullptr;
	}

	int indexOfChild(const QAccessibleInterface *child) const override
	{
		if (!child || !child->object() || !child->object()->isWidgetType())
			return -1;
		return int(children().indexOf(static_cast<QWidget *>(child->object())));
	}

	QAccessibleInterface *childAt(int x, int y) const override
	{
		if (!view()->isVisible())
			return nullptr;
		for (QWidget *shown : children())
			if (QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()).contains(x, y))
				return QAccessible::queryAccessibleInterface(shown);
		return nullptr;
	}

private:
	QAbstractScrollArea *view() const { return static_cast<QAbstractScrollArea *>(widget()); }

	// As Qt lists them: the viewport, the bars' containers while the bars show, the corner.
	QList<QWidget *> children() const
	{
		QList<QWidget *> list;
		if (QWidget *viewport = view()->viewport())
			list.append(viewport);
		for (QScrollBar *bar : {view()->horizontalScrollBar(), view()->verticalScrollBar()})
			if (bar && bar->isVisible() && bar->parentWidget())
				list.append(bar->parentWidget());
		if (QWidget *corner = view()->cornerWidget(); corner && corner->isVisible())
			list.append(corner);
		return list;
	}
};

QAccessibleInterface *dockViewInterface(const QString &className, QObject *object)
{
	if (className != QLatin1String("QScrollArea") || !object || object->objectName() != QLatin1String(dockViewName))
		return nullptr;
	return new DockViewAccessible(static_cast<QScrollArea *>(object));
}

int viewsAlive = 0;

} // namespace

namespace vantiro {

void dockViewCreated()
{
	// Qt keeps the factory until it is removed: it goes with the last view, before the module can be unloaded.
	if (viewsAlive++ == 0)
		QAccessible::installFactory(dockViewInterface);
}

void dockViewDestroyed()
{
	if (--viewsAlive == 0)
		QAccessible::removeFactory(dockViewInterface);
}

} // namespace vantiro
