// Handing the docks to OBS Studio, bringing them forward, taking them back.

#include "vantiro-controller.hpp"

#include <obs-frontend-api.h>

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>

// OBS Studio before 30 takes a ready QDockWidget and leaves its removal to us.
#if defined(VANTIRO_DOCK_WIDGETS_OF_OUR_OWN) || (defined(LIBOBS_API_MAJOR_VER) && LIBOBS_API_MAJOR_VER < 30)
#define VANTIRO_OWN_DOCK_WIDGETS 1
#endif

namespace {

void applyDockSettings(QDockWidget *dock)
{
	dock->setAllowedAreas(Qt::AllDockWidgetAreas);
	dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
			  QDockWidget::DockWidgetFloatable);
	dock->setFloating(false);
}

#ifdef VANTIRO_OWN_DOCK_WIDGETS
struct DockColumn {
	QDockWidget *last = nullptr;
	int height = 0;
};
constexpr int dockColumns = 3;
using DockColumns = DockColumn[dockColumns];

// OBS Studio 29 only lists the dock in its Docks menu: put it into the main
// window, where the place saved under its identifier may be waiting for it.
// Without one, the docks go into columns of the right area, each first dock
// opening a column and later ones going under the shortest, so that together
// they fit the height of a screen. Returns the column taken, or -1.
int placeInMainWindow(QDockWidget *dock, const DockColumns &columns)
{
	auto *window = qobject_cast<QMainWindow *>(dock->parentWidget());
	if (!window || window->dockWidgetArea(dock) != Qt::NoDockWidgetArea || window->restoreDockWidget(dock))
		return -1;
	int empty = -1;
	int shortest = 0;
	for (int i = 0; i < dockColumns; ++i) {
		if (!columns[i].last) {
			if (empty < 0)
				empty = i;
		} else if (columns[i].height < columns[shortest].height) {
			shortest = i;
		}
	}
	if (empty == 0) {
		window->addDockWidget(Qt::RightDockWidgetArea, dock);
		return 0;
	}
	if (empty > 0) {
		window->splitDockWidget(columns[empty - 1].last, dock, Qt::Horizontal);
		return empty;
	}
	window->splitDockWidget(columns[shortest].last, dock, Qt::Vertical);
	return shortest;
}
#endif

} // namespace

#ifdef VANTIRO_OWN_DOCK_WIDGETS

bool VantiroController::registerDock(const char *id, const char *title, QWidget *widget)
{
	if (!widget)
		return false;
	auto *window = static_cast<QWidget *>(obs_frontend_get_main_window());
	auto *dock = new QDockWidget(QString::fromUtf8(title), window);
	dock->setObjectName(QString::fromUtf8(id));
	dock->setWidget(widget);
	auto *action = static_cast<QAction *>(obs_frontend_add_dock(dock));
	if (!action) {
		delete dock;
		return false;
	}
	DockColumns columns;
	for (const OwnDockWidget &entry : ownDockWidgets) {
		if (!entry.dock || entry.column < 0)
			continue;
		columns[entry.column].last = entry.dock;
		columns[entry.column].height += entry.dock->minimumSizeHint().height();
	}
	const int column = placeInMainWindow(dock, columns);
	applyDockSettings(dock);
	ownDockWidgets.append({dock, action, column});
	rememberDock(id, widget);
	return true;
}

// OBS Studio 29 may already have deleted its main window, and the docks with it:
// delete only what is still there and never reach for the main window.
void VantiroController::removeDocks()
{
	const auto added = ownDockWidgets;
	ownDockWidgets.clear();
	for (const OwnDockWidget &entry : added) {
		// The dock goes first: its toggle still talks to the menu action.
		delete entry.dock.data();
		delete entry.action.data();
	}
	docks.clear();
}

#else

bool VantiroController::registerDock(const char *id, const char *title, QWidget *widget)
{
	if (!widget)
		return false;
	if (!obs_frontend_add_dock_by_id(id, title, widget)) {
		delete widget;
		return false;
	}
	if (auto *dock = qobject_cast<QDockWidget *>(widget->parentWidget()))
		applyDockSettings(dock);
	rememberDock(id, widget);
	return true;
}

void VantiroController::removeDocks()
{
	const auto ids = docks.keys();
	for (const QString &id : ids)
		obs_frontend_remove_dock(id.toUtf8().constData());
	docks.clear();
}

#endif

// OBS Studio deletes its main window, and the panels with it, before it
// unloads the module, and its event loop runs on in between: from then on
// timers and replies must find no widget to write to.
void VantiroController::rememberDock(const char *id, QWidget *widget)
{
	docks.insert(QString::fromUtf8(id), widget);
	connect(widget, &QObject::destroyed, this, &VantiroController::forgetDockWidgets);
}

void VantiroController::showDocks()
{
	const auto widgets = docks.values();
	for (const QPointer<QWidget> &widget : widgets) {
		if (!widget)
			continue;
		QWidget *target = widget->parentWidget() ? widget->parentWidget() : widget.data();
		target->show();
		target->raise();
	}
}
