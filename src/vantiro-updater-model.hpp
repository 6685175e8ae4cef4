// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Release decisions that need no widget: version parts, their comparison, the
// version's form and the checks of the installer's file name.

#include <QJsonObject>
#include <QList>
#include <QString>

namespace vantiro {

// "v0.3.3-beta.2" gives 0, 3, 3, 2; a part that is not a 64-bit number gives 0; at least three parts.
QList<qint64> versionParts(const QString &text);

// Part by part, the shorter list padded with zeros; an equal version is not newer.
bool isNewerVersion(const QString &latest, const QString &current);

// Only a release whose "available" is JSON true and whose "version" is newer counts.
bool releaseIsNewer(const QJsonObject &release, const QString &current);

// A version fit to show and compare: after trimming, an optional "v", numbers
// joined by points and an optional short suffix after "-" of letters, digits, "-" and ".".
bool isWellFormedVersion(const QString &text);

// The installer's name on disk: the part after the last "/" or "\", or empty
// when that is no plain file name (empty, "." or "..", control or reserved characters).
QString installerFileName(const QString &name);

// Whether the file's type is one this platform's installer handlers take.
bool isInstallableFileName(const QString &fileName);

} // namespace vantiro
