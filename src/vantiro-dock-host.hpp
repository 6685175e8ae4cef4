// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// How docks reach OBS Studio's main window. OBS Studio 30 and newer take a widget and an identifier
// and keep the dock themselves; OBS Studio 29 takes a QDockWidget that we make and remove. Each
// way lives in a file of its own; which one a start uses is chosen at load.

#include <memory>

class QWidget;

class VantiroDockHost {
public:
	virtual ~VantiroDockHost() = default;

	// The host for the OBS Studio that loaded the module; null when it cannot take our docks.
	static std::unique_ptr<VantiroDockHost> forThisObs();
	// Whether this OBS Studio can take docks at all, and whether it wants them at load: OBS
	// Studio 30 and newer restore their saved layout once, after every module's load, and only
	// docks that exist by then come back where the streamer left them.
	virtual bool addsDocksAtLoad() const = 0;

	// Hands the dock's root to OBS Studio; false, with the root deleted, when OBS Studio refuses it.
	virtual bool add(const char *id, const char *title, QWidget *root) = 0;
	// Without a layout saved with our docks (the first start), they go into columns beside OBS
	// Studio's own and are shown, one at a time; afterwards OBS Studio's saved layout decides.
	virtual bool docksNeedPlacing() const = 0;
	virtual void placeWithoutSavedPlace(QWidget *root) = 0;
	virtual void finishPlacing() = 0;
	// Brings every dock forward.
	virtual void showAll() = 0;
	// Takes every dock out of OBS Studio again, deleting it.
	virtual void removeAll() = 0;
	// Whether the last removeAll() left the docks, with their roots, to be deleted by the event loop.
	virtual bool deletesRootsLater() const { return false; }
};

// OBS Studio 30 and newer: docks by identifier.
std::unique_ptr<VantiroDockHost> makeDockHostById();
// OBS Studio before 30: dock widgets of our own.
std::unique_ptr<VantiroDockHost> makeDockHostWithOwnWidgets();
