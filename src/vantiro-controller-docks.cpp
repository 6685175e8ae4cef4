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
// OBS Studio 29 only lists the dock in its Docks menu: put it into the main
// window, where the place saved under its identifier is waiting for it.
void placeInMainWindow(QDockWidget *dock)
{
	auto *window = qobject_cast<QMainWindow *>(dock->parentWidget());
	if (!window || window->dockWidgetArea(dock) != Qt::NoDockWidgetArea)
		return;
	if (!window->restoreDockWidget(dock))
		window->addDockWidget(Qt::RightDockWidgetArea, dock);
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
	placeInMainWindow(dock);
	applyDockSettings(dock);
	ownDockWidgets.append({dock, action});
	docks.insert(QString::fromUtf8(id), widget);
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
	docks.insert(QString::fromUtf8(id), widget);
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
