// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-view-access.hpp"
#include "vantiro-access-support.hpp"

#include <QScrollArea>
#include <QScrollBar>

namespace {

const char dockViewName[] = "VantiroDockView";

// Qt's own interface for a scroll area reads past its list of children when asked for one by an
// index counted before a scroll bar was hidden, and OBS Studio crashes: a screen reader asks for
// children one index at a time over AT-SPI while the docks are laid out, and a dock's scroll bars
// come and go as its size changes. This one lists the same children and answers nothing beyond them.
class DockViewAccessible : public vantiro::ListedChildrenAccessible {
public:
	explicit DockViewAccessible(QAbstractScrollArea *view) : ListedChildrenAccessible(view, QAccessible::Client) {}

	QAccessibleInterface *childAt(int x, int y) const override
	{
		if (!view()->isVisible())
			return nullptr;
		for (QWidget *shown : listedChildren())
			if (QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()).contains(x, y))
				return QAccessible::queryAccessibleInterface(shown);
		return nullptr;
	}

protected:
	// As Qt lists them: the viewport, the bars' containers while the bars show, the corner.
	QList<QWidget *> listedChildren() const override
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

private:
	QAbstractScrollArea *view() const { return static_cast<QAbstractScrollArea *>(widget()); }
};

QAccessibleInterface *dockViewInterface(const QString &className, QObject *object)
{
	if (className != QLatin1String("QScrollArea") || !object || object->objectName() != QLatin1String(dockViewName))
		return nullptr;
	return new DockViewAccessible(static_cast<QScrollArea *>(object));
}

vantiro::AccessibleFactoryInUse dockViewFactory(dockViewInterface);

} // namespace

namespace vantiro {

void dockViewCreated()
{
	dockViewFactory.acquire();
}

void dockViewDestroyed()
{
	dockViewFactory.release();
}

} // namespace vantiro
