// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What may be written into OBS Studio's streaming service from the service's ingest reply.

#include <QString>

namespace vantiro {

// Any C0 or C1 control character, DEL and NUL included.
bool hasControlCharacter(const QString &text);

// An rtmp, rtmps, srt or rist URL with a host and no control character.
bool isUsableIngestServer(const QString &server);

// The server as above and a key without control characters; both already trimmed and not empty.
bool isUsableIngest(const QString &server, const QString &key);

} // namespace vantiro
