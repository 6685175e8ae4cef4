// SPDX-License-Identifier: GPL-2.0-or-later
// OBS Studio before 30: it takes a QDockWidget of ours, lists it in its Docks menu and leaves the
// rest to us: putting it into the main window, where the place saved under its identifier may be
// waiting for it, and removing it again.

#include "vantiro-dock-host.hpp"
#include "vantiro-dock-placement.hpp"
#include "vantiro-dock-title.hpp"

#include <obs-frontend-api.h>

#include <QAction>
#include <QDockWidget>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QThread>

namespace {

using AddDock = void *(*)(void *);

class DockHostWithOwnWidgets : public VantiroDockHost {
public:
	// OBS Studio 29 has restored its layout before modules could add docks: restoreDockWidget
	// finds each dock's saved place when it comes.
	bool addsDocksAtLoad() const override { return false; }

	bool add(const char *id, const char *title, QWidget *root) override
	{
		const auto addDock = reinterpret_cast<AddDock>(vantiro::frontendFunction("obs_frontend_add_dock"));
		if (!root || !addDock) {
			delete root;
			return false;
		}
		auto *window = static_cast<QWidget *>(obs_frontend_get_main_window());
		auto *dock = new QDockWidget(QString::fromUtf8(title), window);
		dock->setObjectName(QString::fromUtf8(id));
		dock->setWidget(root);
		auto *action = static_cast<QAction *>(addDock(dock));
		if (!action) {
			delete dock;
			return false;
		}
		int column = -1;
		auto *mainWindow = qobject_cast<QMainWindow *>(dock->parentWidget());
		if (mainWindow && mainWindow->dockWidgetArea(dock) == Qt::NoDockWidgetArea &&
		    !mainWindow->restoreDockWidget(dock)) {
			vantiro::DockColumns columns;
			for (const Added &earlier : std::as_const(added))
				if (earlier.dock && earlier.column >= 0)
					columns.add(earlier.dock, earlier.column);
			column = columns.place(mainWindow, dock);
		}
		vantiro::applyDockSettings(dock);
		vantiro::rememberTitleButtonSizes(dock);
		added.append({dock, action, column});
		return true;
	}

	// Docks without a saved place were put into columns, visible, as they came.
	bool docksNeedPlacing() const override { return false; }
	void placeWithoutSavedPlace(QWidget *) override {}
	void finishPlacing() override {}

	void showAll() override
	{
		for (const Added &entry : std::as_const(added)) {
			if (entry.dock) {
				entry.dock->show();
				entry.dock->raise();
			}
		}
	}

	// OBS Studio 29 may already have deleted its main window, and the docks with it: delete only
	// what is still there and never reach for the main window.
	void removeAll() override
	{
		const auto docks = added;
		added.clear();
		// At the exit event OBS Studio 29 may be inside a paint of its main window that its SIGINT
		// handler interrupted to close it, measuring our docks: they go once that has returned.
		// Without a running event loop (at unload) nothing would delete them later.
		deferred = QThread::currentThread()->loopLevel() > 0;
		for (const Added &entry : docks) {
			// The dock goes first: its toggle still talks to the menu action.
			if (deferred) {
				if (entry.dock)
					entry.dock->deleteLater();
				if (entry.action)
					entry.action->deleteLater();
			} else {
				delete entry.dock.data();
				delete entry.action.data();
			}
		}
	}

	bool deletesRootsLater() const override { return deferred; }

private:
	struct Added {
		QPointer<QDockWidget> dock;
		QPointer<QAction> action;
		int column = -1; // where it went for want of a saved place
	};
	QList<Added> added;
	bool deferred = false;
};

} // namespace

std::unique_ptr<VantiroDockHost> makeDockHostWithOwnWidgets()
{
	return std::make_unique<DockHostWithOwnWidgets>();
}
