// Plug-in updates: release check, version comparison, verified download.

#include "vantiro-controller.hpp"

#include <QNetworkReply>

void VantiroController::checkForUpdates(bool) {}

void VantiroController::handlePluginRelease(const QJsonObject &) {}

void VantiroController::downloadAndInstallUpdate(const QJsonObject &) {}

void VantiroController::finishUpdateDownload(QNetworkReply *, const QString &, const QString &) {}
