// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// More than one copy of the module in one OBS Studio (a package's and one built from source):
// the first to load runs, any later one adds nothing. Modules are loaded with their symbols
// private, so the copies meet on what they share, the process's Qt application object.

#include <QString>
#include <QStringList>

namespace vantiro {

// The file this code was loaded from.
QString thisModuleFile();
// The file of the copy that runs in this process, or empty.
QString runningModuleCopy();
void markRunningModuleCopy(const QString &file);
// Forgets the running copy and the copies it made inactive, if file is the running one.
void unmarkRunningModuleCopy(const QString &file);
void addInactiveModuleCopy(const QString &file);
QStringList inactiveModuleCopies();

} // namespace vantiro
