// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The title bars of our docks are measured at every relayout of OBS Studio's main window, once a
// second while it streams; on Qt 6 each measure of a title button reads its icon from file again.
// The buttons of our docks keep the icon the style gives them, with its sizes remembered.

class QDockWidget;

namespace vantiro {

void rememberTitleButtonSizes(QDockWidget *dock);

} // namespace vantiro
