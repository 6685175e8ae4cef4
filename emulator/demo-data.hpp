// SPDX-License-Identifier: GPL-2.0-or-later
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

// The demo program's account: a channel on every platform, a few hundred
// categories per searchable platform and a chat audience.
QJsonArray showcaseChannels();
QJsonArray showcaseChatMessages();
QJsonArray showcaseCategories(const QString &provider); // empty for providers without categories
// A viewer name and a chat line that fit the platform; category may be empty.
QString viewerName(const QString &provider, quint32 pick);
QString viewerLine(const QString &category, quint32 pick);
QString viewerReply(const QString &streamer, quint32 pick);
// Why a push of stream information to a platform fails now and then.
QString transientSyncError(const QString &provider);

// The newer release the demo offers.
extern const char releaseVersion[];
QString installerName();
QByteArray installerScript();

} // namespace emulatordemo
