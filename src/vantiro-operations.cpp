// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-operations.hpp"

namespace vantiro {

namespace {

using D = FailureDock;

// In the order of the enumeration.
const OperationInfo operations[] = {
	{Operation::SignIn, "Sign in", D::None, false},
	{Operation::SignOut, "Sign out", D::None, false},
	// A failed sign-out comes once the session has ended here, on the sign-in page.
	{Operation::LoadAccount, "Load account", D::Account, false},
	{Operation::LoadChannels, "Load channels", D::Channels, false},
	{Operation::ConfigureObs, "Configure OBS", D::Health, false},
	{Operation::CheckForUpdates, "Check for updates", D::None, false},
	{Operation::LoadStreamInformation, "Load stream information", D::None, true},
	{Operation::SaveStreamInformation, "Save stream information", D::None, true},
	{Operation::SearchCategories, "Search %1 categories", D::None, true},
	{Operation::UpdateChannel, "Update channel", D::Channels, false},
	{Operation::ConnectChannel, "Connect %1", D::Channels, false},
	{Operation::RemoveChannel, "Remove channel", D::Channels, false},
	{Operation::AddManualChannel, "Add %1 Live", D::Channels, false},
	{Operation::LoadPlatformStatus, "Load platform status", D::Health, false},
	{Operation::StartStreamSession, "Start stream session", D::Health, true},
	{Operation::StopStreamSession, "Stop stream session", D::Health, true},
	{Operation::LoadChat, "Load chat", D::Chat, false},
	{Operation::SendChat, "Send chat", D::Chat, false},
};

static_assert(sizeof(operations) / sizeof(operations[0]) == int(Operation::SendChat) + 1, "one entry per operation");

} // namespace

const OperationInfo &operationInfo(Operation operation)
{
	return operations[int(operation)];
}

QString operationLabel(Operation operation, const QString &subject)
{
	const QString label = QString::fromLatin1(operationInfo(operation).label);
	return label.contains(QLatin1String("%1")) ? label.arg(subject) : label;
}

} // namespace vantiro
