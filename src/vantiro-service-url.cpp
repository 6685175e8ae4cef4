#include "vantiro-service-url.hpp"

#ifndef VANTIRO_SERVICE_URL
#define VANTIRO_SERVICE_URL "https://vantiro.com"
#endif

QUrl vantiroServiceUrl()
{
	return QUrl(QStringLiteral(VANTIRO_SERVICE_URL));
}
