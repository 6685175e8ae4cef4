// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QUrl>

// The service the module talks to: the address fixed when it is built, or for a build made
// for a local test service, the loopback address VANTIRO_TEST_SERVICE_URL names.
QUrl vantiroServiceUrl();

// The address a build fixed to `built` talks to when VANTIRO_TEST_SERVICE_URL holds `override`.
// Only a build for a loopback service takes it, and only a loopback http(s) address, so that no
// environment variable can send a real sign-in elsewhere.
QUrl serviceUrlFor(const QUrl &built, const QString &override);

// False for a build made for the tests or the demo: a local or plain-http service.
inline bool isVantiroService(const QUrl &url)
{
	return url == QUrl(QStringLiteral("https://vantiro.com"));
}
