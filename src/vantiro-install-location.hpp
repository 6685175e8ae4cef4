// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Whether this module was installed by a package manager, which then also updates it.

#include <QString>

namespace vantiro {

// The command that updates a module installed at that path by a package manager: apt for the system's
// plug-in folders under /usr (not /usr/local, where nothing but a hand install goes), flatpak for an
// extension of OBS Studio's Flatpak (/app). Empty for the user's own plug-in folder or any other place.
QString packageManagerUpdateCommand(const QString &modulePath);

// The file this module was loaded from, as the dynamic linker knows it; empty where it cannot tell.
QString thisModulePath();

} // namespace vantiro
