#pragma once

#include <QUrl>

// The service the module talks to, fixed when it is built. Kept in a file of its own so
// that a module built for the tests can link its own definition in place of this one.
QUrl vantiroServiceUrl();
