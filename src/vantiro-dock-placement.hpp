// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What both ways of adding docks share: the dock's settings, and where docks without a saved
// place go.

#include <QList>
#include <QPointer>

class QDockWidget;
class QMainWindow;

namespace vantiro {

// Movable, floatable and closable, in any area, docked.
void applyDockSettings(QDockWidget *dock);

// Docks without a saved place go into three columns of the right area, in the order they come:
// the first two (account, channels) share the first column, the third (stream information) has
// the second, the last two (health, chat) share the third, the widest, where a chat line fits.
// Once all are in, a window narrower than its screen grows to the screen's width and the columns
// take a share of that width each, so they grow with the screen; what does not fit a dock scrolls
// in it.
class FirstStartLayout {
public:
	// Puts the dock into the main window beside the ones placed before it.
	void place(QMainWindow *window, QDockWidget *dock);
	// Gives the columns their widths; the placed docks are forgotten.
	void finish();

private:
	QPointer<QMainWindow> window;
	QList<QPointer<QDockWidget>> placed;
	// OBS Studio's own columns beside the preview and their widths before ours came: adding ours
	// takes from them, and they get those widths back with ours.
	QList<QPointer<QDockWidget>> ownColumns;
	QList<int> ownWidths;
};

// A function of OBS Studio's frontend looked up at run time: a host that lacks it would end the
// process at a call through a missing symbol.
void *frontendFunction(const char *name);

} // namespace vantiro
