// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Every signal of the service client, in the order it was emitted, with its arguments.

#include "vantiro-api.hpp"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>

#include "operation-of.hpp"

#include <type_traits>

class ApiSignalLog : public QObject {
public:
	struct Entry {
		QString signal;
		// For requestFailed the label and the message; the operation apart.
		QVariantList arguments;
		vantiro::Operation operation = vantiro::Operation::SignIn;

		bool isFailure() const { return signal == QLatin1String("requestFailed"); }
		// The operation and the message of a requestFailed; empty for any other signal.
		QString label() const { return isFailure() ? arguments.value(0).toString() : QString(); }
		QString message() const { return isFailure() ? arguments.value(1).toString() : QString(); }
	};

	QList<Entry> entries;

	explicit ApiSignalLog(VantiroApi *api)
	{
		record(api, &VantiroApi::signedIn, "signedIn");
		record(api, &VantiroApi::signedOut, "signedOut");
		record(api, &VantiroApi::accountLoaded, "accountLoaded");
		record(api, &VantiroApi::channelsLoaded, "channelsLoaded");
		record(api, &VantiroApi::ingestLoaded, "ingestLoaded");
		record(api, &VantiroApi::pluginReleaseLoaded, "pluginReleaseLoaded");
		record(api, &VantiroApi::streamProfileLoaded, "streamProfileLoaded");
		record(api, &VantiroApi::streamProfileSaved, "streamProfileSaved");
		record(api, &VantiroApi::categoriesLoaded, "categoriesLoaded");
		record(api, &VantiroApi::liveStatsLoaded, "liveStatsLoaded");
		record(api, &VantiroApi::chatLoaded, "chatLoaded");
		record(api, &VantiroApi::chatMessageSent, "chatMessageSent");
		record(api, &VantiroApi::providerAuthorizationReady, "providerAuthorizationReady");
		// Every failure's label is its operation's, filled in.
		connect(api, &VantiroApi::requestFailed, this,
			[this](const QString &label, const QString &message, vantiro::Operation operation) {
				Entry entry{QStringLiteral("requestFailed"), {label, message}, operation};
				QVERIFY2(operationOf(label) == operation, qPrintable(label));
				entries.append(entry);
			});
		record(api, &VantiroApi::sessionEnded, "sessionEnded");
	}

	QStringList names() const
	{
		QStringList list;
		for (const Entry &entry : entries)
			list.append(entry.signal);
		return list;
	}

	const Entry &last() const { return entries.last(); }

	int count(const QString &signal) const
	{
		int n = 0;
		for (const Entry &entry : entries)
			n += entry.signal == signal;
		return n;
	}

	// Every one of these signals came at least once.
	bool countsAll(const QStringList &wanted) const
	{
		for (const QString &signal : wanted)
			if (count(signal) == 0)
				return false;
		return true;
	}

	QList<Entry> failuresOf(const QString &label) const
	{
		QList<Entry> found;
		for (const Entry &entry : entries)
			if (entry.isFailure() && entry.label() == label)
				found.append(entry);
		return found;
	}

private:
	template<typename... Args> void record(VantiroApi *api, void (VantiroApi::*signal)(Args...), const char *name)
	{
		connect(api, signal, this, [this, name](Args... arguments) {
			entries.append(
				{QString::fromLatin1(name), {QVariant::fromValue(std::decay_t<Args>(arguments))...}});
		});
	}
};
