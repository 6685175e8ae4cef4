// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What a screen reader finds in a dock's scroll area: what Qt's own interface lists, answered
// safely for any index (see the .cpp for why).

namespace vantiro {

// Each dock's scroll area counts itself, so that the interface is offered to Qt while one exists.
void dockViewCreated();
void dockViewDestroyed();

} // namespace vantiro
