// OBS Studio's custom streaming service: the account's ingest server and key.

#include "vantiro-controller.hpp"

void VantiroController::configureObsIngest(const QJsonObject &) {}

void VantiroController::clearObsIngest() {}
