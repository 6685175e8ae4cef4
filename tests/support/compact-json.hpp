// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A JSON object as the service writes it on the wire: compact, no spaces.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

inline QByteArray compactJson(const QJsonObject &object)
{
	return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
