#pragma once

// Release decisions that need no widget: version parts, their comparison and
// the check of the installer's file name.

#include <QJsonObject>
#include <QList>
#include <QString>

namespace vantiro {

// "v0.3.3-beta.2" gives 0, 3, 3, 2; a part that is not a 32-bit number gives 0; at least three parts.
QList<int> versionParts(const QString &text);

// Part by part, the shorter list padded with zeros; an equal version is not newer.
bool isNewerVersion(const QString &latest, const QString &current);

// Only a release whose "available" is JSON true and whose "version" is newer counts.
bool releaseIsNewer(const QJsonObject &release, const QString &current);

// The installer's name on disk: the part after the last "/" or "\", or empty
// when that is no plain file name (empty, "." or "..", control or reserved characters).
QString installerFileName(const QString &name);

} // namespace vantiro
