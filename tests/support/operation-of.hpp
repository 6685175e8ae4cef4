// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The operation whose label, its subject filled in, is this text: tests name failures as users read them.

#include "vantiro-operations.hpp"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

inline vantiro::Operation operationOf(const QString &label)
{
	for (int i = 0; i <= int(vantiro::Operation::SendChat); ++i) {
		const auto operation = vantiro::Operation(i);
		QStringList parts =
			QString::fromLatin1(vantiro::operationInfo(operation).label).split(QStringLiteral("%1"));
		for (QString &part : parts)
			part = QRegularExpression::escape(part);
		const QString pattern = parts.join(QStringLiteral(".*"));
		if (QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(label).hasMatch())
			return operation;
	}
	qWarning("no operation is labelled %s", qPrintable(label));
	return vantiro::Operation::SignIn;
}
