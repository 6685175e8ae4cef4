// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What both ways of adding docks share: the dock's settings, and the columns that docks without a
// saved place go into.

class QDockWidget;
class QMainWindow;

namespace vantiro {

// Movable, floatable and closable, in any area, docked.
void applyDockSettings(QDockWidget *dock);

// Docks without a saved place go into columns of the right area, each first dock opening a column
// and later ones going under the shortest, so that together they fit the height of a screen
// beside OBS Studio's own docks.
class DockColumns {
public:
	// A dock already in that column.
	void add(QDockWidget *dock, int column);
	// Puts the dock into the main window; returns the column taken.
	int place(QMainWindow *window, QDockWidget *dock);

private:
	static constexpr int count = 3;
	struct Column {
		QDockWidget *last = nullptr;
		int height = 0;
	};
	Column columns[count];
};

// A function of OBS Studio's frontend looked up at run time: a host that lacks it would end the
// process at a call through a missing symbol.
void *frontendFunction(const char *name);

} // namespace vantiro
