// SPDX-License-Identifier: GPL-2.0-or-later
// OBS Studio before 30: it takes a QDockWidget of ours, lists it in its Docks menu and leaves the
// rest to us: putting it into the main window, where the place saved under its identifier may be
// waiting for it, and removing it again.

#include "vantiro-dock-host.hpp"
#include "vantiro-dock-placement.hpp"
#include "vantiro-dock-title.hpp"

#include <obs-frontend-api.h>
#include <util/config-file.h>

#include <QAction>
#include <QByteArray>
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
		// While the dock is out of sight: given to a dock on screen, the title bar would have the
		// main window laid out again as it comes.
		vantiro::useMeasuredOnceTitleBar(dock);
		auto *action = static_cast<QAction *>(addDock(dock));
		if (!action) {
			delete dock;
			return false;
		}
		auto *mainWindow = qobject_cast<QMainWindow *>(dock->parentWidget());
		if (mainWindow && mainWindow->dockWidgetArea(dock) == Qt::NoDockWidgetArea) {
			if (mainWindow->restoreDockWidget(dock))
				restoredAny = true;
			else
				layout.place(mainWindow, dock);
		}
		vantiro::applyDockSettings(dock);
		added.append({dock, action});
		return true;
	}

	// Docks without a saved place were put into columns, visible, as they came; the columns get
	// their widths once all are in.
	bool docksNeedPlacing() const override { return false; }
	void placeWithoutSavedPlace(QWidget *) override {}
	void finishPlacing() override
	{
		layout.finish();
		if (restoredAny)
			applySavedLayoutAgain();
		restoredAny = false;
	}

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
		layout = vantiro::FirstStartLayout();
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
	// Docks put back one by one share out the room as each comes and end up with other widths than
	// they were saved with; the layout OBS Studio restored at its start, applied again now that all
	// are there, gives every dock its saved place and size.
	static void applySavedLayoutAgain()
	{
		using Getter = config_t *(*)();
		const auto globalConfig =
			reinterpret_cast<Getter>(vantiro::frontendFunction("obs_frontend_get_global_config"));
		config_t *config = globalConfig ? globalConfig() : nullptr;
		const char *saved = config ? config_get_string(config, "BasicWindow", "DockState") : nullptr;
		auto *window = qobject_cast<QMainWindow *>(static_cast<QWidget *>(obs_frontend_get_main_window()));
		if (saved && *saved && window)
			window->restoreState(QByteArray::fromBase64(QByteArray(saved)));
	}

	struct Added {
		QPointer<QDockWidget> dock;
		QPointer<QAction> action;
	};
	QList<Added> added;
	vantiro::FirstStartLayout layout; // this start-up's docks without a saved place
	bool restoredAny = false;
	bool deferred = false;
};

} // namespace

std::unique_ptr<VantiroDockHost> makeDockHostWithOwnWidgets()
{
	return std::make_unique<DockHostWithOwnWidgets>();
}
