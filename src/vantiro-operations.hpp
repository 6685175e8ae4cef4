// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Every request the client sends, with the label a failure shows and the dock it belongs to.

#include <QMetaType>
#include <QObject>
#include <QString>

namespace vantiro {
Q_NAMESPACE

enum class Operation {
	SignIn,
	SignOut,
	LoadAccount,
	LoadChannels,
	ConfigureObs,
	CheckForUpdates,
	LoadStreamInformation,
	SaveStreamInformation,
	SearchCategories,
	UpdateChannel,
	ConnectChannel,
	RemoveChannel,
	AddManualChannel,
	LoadPlatformStatus,
	StartStreamSession,
	StopStreamSession,
	LoadChat,
	SendChat,
};
Q_ENUM_NS(Operation)

// Where a failure shows besides the account dock's status line.
enum class FailureDock { None, Account, Channels, StreamInformation, Health, Chat };

struct OperationInfo {
	Operation operation;
	// The English label, for the log; %1 is the subject (a provider) where the operation has one.
	const char *label;
	// The key of the label a failure shows, in the streamer's language.
	const char *labelKey;
	// The dock whose status line repeats the failure while the account page is shown.
	FailureDock dock;
	// Stream and category operations also show in the stream information dock.
	bool alsoStreamInformation;
};

const OperationInfo &operationInfo(Operation operation);
// The label as the docks show it, and as the log writes it.
QString operationLabel(Operation operation, const QString &subject = QString());
QString operationLogLabel(Operation operation, const QString &subject = QString());

} // namespace vantiro
