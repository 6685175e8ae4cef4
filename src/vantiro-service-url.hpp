#pragma once

#include <QUrl>

// The service the module talks to, fixed when it is built. Kept in a file of its own so
// that a module built for the tests can link its own definition in place of this one.
QUrl vantiroServiceUrl();

// False for a build made for the tests or the demo: a local or plain-http service.
// Inline: a test module links its own definition of vantiroServiceUrl in place of that file's.
inline bool isVantiroService(const QUrl &url)
{
	return url == QUrl(QStringLiteral("https://vantiro.com"));
}
