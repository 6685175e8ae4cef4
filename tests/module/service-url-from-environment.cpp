// The module built for the tests talks to the server the test started, on the port the
// system gave it. The released module never reads this.

#include "vantiro-service-url.hpp"

QUrl vantiroServiceUrl()
{
	return QUrl(qEnvironmentVariable("VANTIRO_TEST_SERVICE_URL"));
}
