// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-dock-host.hpp"
#include "vantiro-dock-placement.hpp"
#include "vantiro-dock.hpp"

#include <QDockWidget>
#include <QMainWindow>

#include <dlfcn.h>
#include <obs-module.h>

namespace vantiro {

void applyDockSettings(QDockWidget *dock)
{
	// Each change relays the dock out: only what differs is set.
	if (dock->allowedAreas() != Qt::AllDockWidgetAreas)
		dock->setAllowedAreas(Qt::AllDockWidgetAreas);
	const QDockWidget::DockWidgetFeatures features =
		QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
	if (dock->features() != features)
		dock->setFeatures(features);
	if (dock->isFloating())
		dock->setFloating(false);
}

namespace {

// A dock is measured with its content: built later, it would grow past the screen's height.
int measuredHeight(QDockWidget *dock)
{
	if (auto *content = qobject_cast<VantiroDock *>(dock->widget()))
		content->buildContent();
	return dock->minimumSizeHint().height();
}

} // namespace

void DockColumns::add(QDockWidget *dock, int column)
{
	columns[column].last = dock;
	columns[column].height += measuredHeight(dock);
}

int DockColumns::place(QMainWindow *window, QDockWidget *dock)
{
	int empty = -1;
	int shortest = 0;
	for (int i = 0; i < count; ++i) {
		if (!columns[i].last) {
			if (empty < 0)
				empty = i;
		} else if (columns[i].height < columns[shortest].height) {
			shortest = i;
		}
	}
	int column = shortest;
	if (empty == 0) {
		window->addDockWidget(Qt::RightDockWidgetArea, dock);
		column = 0;
	} else if (empty > 0) {
		window->splitDockWidget(columns[empty - 1].last, dock, Qt::Horizontal);
		column = empty;
	} else {
		window->splitDockWidget(columns[shortest].last, dock, Qt::Vertical);
	}
	add(dock, column);
	return column;
}

void *frontendFunction(const char *name)
{
	return dlsym(RTLD_DEFAULT, name);
}

} // namespace vantiro

std::unique_ptr<VantiroDockHost> VantiroDockHost::forThisObs()
{
	if (vantiro::frontendFunction("obs_frontend_add_dock_by_id") &&
	    vantiro::frontendFunction("obs_frontend_remove_dock"))
		return makeDockHostById();
#if defined(LIBOBS_API_MAJOR_VER) && LIBOBS_API_MAJOR_VER < 30
	// Built for OBS Studio 29: its dock widgets are ours to make.
	if (vantiro::frontendFunction("obs_frontend_add_dock"))
		return makeDockHostWithOwnWidgets();
#endif
	return nullptr;
}
