// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-install-location.hpp"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#endif

namespace vantiro {

// Matches the module's resolved path against fixed prefixes to pick an update command;
// thisModulePath supplies such a path from the dynamic linker.
QString packageManagerUpdateCommand(const QString &modulePath)
{
	const QFileInfo file(modulePath);
	// Symbolic links are resolved so that the prefixes test the real location; a missing file has
	// no canonical path and falls back to the absolute one.
	const QString path = file.canonicalFilePath().isEmpty() ? file.absoluteFilePath() : file.canonicalFilePath();
	if (modulePath.isEmpty())
		return QString();
	if (path.startsWith(QLatin1String("/usr/")) && !path.startsWith(QLatin1String("/usr/local/")))
		return QStringLiteral("sudo apt update && sudo apt upgrade");
	if (path.startsWith(QLatin1String("/app/")))
		return QStringLiteral("flatpak update");
	return QString();
}

QString thisModulePath()
{
#ifdef Q_OS_UNIX
	Dl_info info{};
	if (::dladdr(reinterpret_cast<void *>(&thisModulePath), &info) != 0 && info.dli_fname)
		return QFile::decodeName(info.dli_fname);
#endif
	return QString();
}

} // namespace vantiro
