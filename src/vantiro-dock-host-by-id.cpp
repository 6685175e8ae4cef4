// SPDX-License-Identifier: GPL-2.0-or-later
// OBS Studio 30 and newer: each dock's root goes to OBS Studio under its identifier, and OBS Studio
// keeps the dock, its place and its Docks menu entry.

#include "vantiro-dock-host.hpp"
#include "vantiro-dock-placement.hpp"
#include "vantiro-dock-title.hpp"

#include <obs-frontend-api.h>
#include <util/config-file.h>

#include <QDockWidget>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace {

using AddById = bool (*)(const char *, const char *, void *);
using RemoveById = void (*)(const char *);

// Where OBS Studio keeps its dock layout: the user configuration from 31, the global one in 30.
config_t *dockLayoutConfig()
{
	using Getter = config_t *(*)();
	for (const char *name : {"obs_frontend_get_user_config", "obs_frontend_get_global_config"})
		if (auto getter = reinterpret_cast<Getter>(vantiro::frontendFunction(name)))
			return getter();
	return nullptr;
}

// Set when the docks are placed, beside the layout: OBS Studio saves both together at quit.
const char layoutSection[] = "Vantiro";
const char docksPlacedKey[] = "DocksPlaced";

QDockWidget *dockOf(QWidget *root)
{
	return root ? qobject_cast<QDockWidget *>(root->parentWidget()) : nullptr;
}

class DockHostById : public VantiroDockHost {
public:
	bool addsDocksAtLoad() const override { return true; }

	bool add(const char *id, const char *title, QWidget *root) override
	{
		const auto addDock =
			reinterpret_cast<AddById>(vantiro::frontendFunction("obs_frontend_add_dock_by_id"));
		if (!root || !addDock || !addDock(id, title, root)) {
			delete root;
			return false;
		}
		if (QDockWidget *dock = dockOf(root)) {
			vantiro::applyDockSettings(dock);
			vantiro::useMeasuredOnceTitleBar(dock);
		}
		ids.append(QString::fromUtf8(id));
		roots.append(root);
		return true;
	}

	// Without a layout saved with these docks (the first start, or a layout an earlier version
	// saved with them hidden) they are placed once; after that the saved layout decides, closed
	// docks included.
	bool docksNeedPlacing() const override
	{
		config_t *config = dockLayoutConfig();
		return !config || !config_get_bool(config, layoutSection, docksPlacedKey);
	}

	void placeWithoutSavedPlace(QWidget *root) override
	{
		QDockWidget *dock = dockOf(root);
		auto *window = dock ? qobject_cast<QMainWindow *>(dock->parentWidget()) : nullptr;
		if (!window)
			return;
		dock->setFloating(false);
		layout.place(window, dock);
		placedAny = true;
		dock->show();
		dock->raise();
	}

	void finishPlacing() override
	{
		if (!placedAny)
			return;
		placedAny = false;
		layout.finish();
		if (config_t *config = dockLayoutConfig())
			config_set_bool(config, layoutSection, docksPlacedKey, true);
	}

	void showAll() override
	{
		for (const QPointer<QWidget> &root : std::as_const(roots)) {
			if (QDockWidget *dock = dockOf(root)) {
				dock->show();
				dock->raise();
			}
		}
	}

	void removeAll() override
	{
		const auto removeDock =
			reinterpret_cast<RemoveById>(vantiro::frontendFunction("obs_frontend_remove_dock"));
		const QStringList added = ids;
		ids.clear();
		roots.clear();
		layout = vantiro::FirstStartLayout();
		placedAny = false;
		if (removeDock)
			for (const QString &id : added)
				removeDock(id.toUtf8().constData());
	}

private:
	QStringList ids;
	QList<QPointer<QWidget>> roots;
	vantiro::FirstStartLayout layout; // this start-up's docks without a saved place
	bool placedAny = false;
};

} // namespace

std::unique_ptr<VantiroDockHost> makeDockHostById()
{
	return std::make_unique<DockHostById>();
}
