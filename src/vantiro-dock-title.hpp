// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// OBS Studio's main window measures every dock's title bar at each of its relayouts (once a second
// while it streams) and at each of its paints: the standard title bar asks its buttons, the style and
// the icons each time. The title bar of our docks is measured once and again only when what it
// depends on changes; it looks and acts as the standard one: the dock paints the title as it would,
// and Qt's own float and close buttons stay, placed where Qt would place them.

class QDockWidget;

namespace vantiro {

// Gives the dock that title bar; a floating dock gets it once it is docked.
void useMeasuredOnceTitleBar(QDockWidget *dock);

} // namespace vantiro
