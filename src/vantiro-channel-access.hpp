// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What a screen reader finds in the channel list: a table of the rows' cells, each of which does
// what its one action says (see the .cpp for why this is not Qt's own table interface).

namespace vantiro {

// Each channel list counts itself, so that our interfaces are offered to Qt while one exists.
void channelListCreated();
void channelListDestroyed();

// A cell's place among the list's accessible children.
int channelCellIndex(int row, int column);

} // namespace vantiro
