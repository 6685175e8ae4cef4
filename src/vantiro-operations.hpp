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
	// The text a failure shows; %1 is the subject (a provider) where the operation has one.
	const char *label;
	// The dock whose status line repeats the failure while the account page is shown.
	FailureDock dock;
	// Stream and category operations also show in the stream information dock.
	bool alsoStreamInformation;
};

const OperationInfo &operationInfo(Operation operation);
QString operationLabel(Operation operation, const QString &subject = QString());

} // namespace vantiro
