#pragma once

// The demo account's starting data: what a fresh emulator serves.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace emulatordemo {

extern const char email[];
extern const char password[];
extern const char sessionToken[];

QJsonObject user();
QJsonArray channels();
QJsonObject streamProfile();
QJsonArray chatMessages();
QJsonObject ingest();
QJsonObject release();

// Category names the search runs over; empty for providers without categories.
QJsonArray categories(const QString &provider);

// "twitch" -> "Twitch"; unknown identifiers come back capitalised.
QString providerName(const QString &provider);
// Providers whose channels are connected through the browser.
bool connectsThroughBrowser(const QString &provider);
// Providers whose chat the service can read and write.
bool hasChat(const QString &provider);

} // namespace emulatordemo
