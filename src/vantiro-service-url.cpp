// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-service-url.hpp"

#include <QHostAddress>

#ifndef VANTIRO_SERVICE_URL
#define VANTIRO_SERVICE_URL "https://vantiro.com"
#endif

namespace {

// A literal loopback address only: a host name could be made to resolve anywhere.
bool isLoopbackService(const QUrl &url)
{
	const QString scheme = url.scheme();
	return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
	       QHostAddress(url.host()).isLoopback();
}

} // namespace

QUrl serviceUrlFor(const QUrl &built, const QString &override)
{
	if (!isLoopbackService(built))
		return built;
	const QUrl wanted(override, QUrl::StrictMode);
	return isLoopbackService(wanted) ? wanted : built;
}

QUrl vantiroServiceUrl()
{
	const QUrl built(QStringLiteral(VANTIRO_SERVICE_URL));
	// A build for any other service never reads the environment.
	if (!isLoopbackService(built))
		return built;
	return serviceUrlFor(built, qEnvironmentVariable("VANTIRO_TEST_SERVICE_URL"));
}
