// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-operations.hpp"
#include "vantiro-text.hpp"

namespace vantiro {

namespace {

using D = FailureDock;

// In the order of the enumeration.
const OperationInfo operations[] = {
	{Operation::SignIn, "Sign in", "Operation.SignIn", D::None, false},
	{Operation::SignOut, "Sign out", "Operation.SignOut", D::None, false},
	// A failed sign-out comes once the session has ended here, on the sign-in page.
	{Operation::LoadAccount, "Load account", "Operation.LoadAccount", D::Account, false},
	{Operation::LoadChannels, "Load channels", "Operation.LoadChannels", D::Channels, false},
	{Operation::ConfigureObs, "Configure OBS", "Operation.ConfigureObs", D::Health, false},
	{Operation::CheckForUpdates, "Check for updates", "Operation.CheckForUpdates", D::None, false},
	{Operation::LoadStreamInformation, "Load stream information", "Operation.LoadStreamInformation", D::None, true},
	{Operation::SaveStreamInformation, "Save stream information", "Operation.SaveStreamInformation", D::None, true},
	{Operation::SearchCategories, "Search %1 categories", "Operation.SearchCategories", D::None, true},
	{Operation::UpdateChannel, "Update channel", "Operation.UpdateChannel", D::Channels, false},
	{Operation::ConnectChannel, "Connect %1", "Operation.ConnectChannel", D::Channels, false},
	{Operation::RemoveChannel, "Remove channel", "Operation.RemoveChannel", D::Channels, false},
	{Operation::AddManualChannel, "Add %1 Live", "Operation.AddManualChannel", D::Channels, false},
	{Operation::LoadPlatformStatus, "Load platform status", "Operation.LoadPlatformStatus", D::Health, false},
	{Operation::StartStreamSession, "Start stream session", "Operation.StartStreamSession", D::Health, true},
	{Operation::StopStreamSession, "Stop stream session", "Operation.StopStreamSession", D::Health, true},
	{Operation::LoadChat, "Load chat", "Operation.LoadChat", D::Chat, false},
	{Operation::SendChat, "Send chat", "Operation.SendChat", D::Chat, false},
};

// The enumeration counts from 0, so SendChat is 17 and the table needs 18 rows. Only the count is
// checked: a new operation needs its row at the same position, and SendChat must stay last or this
// sum has to change with it.
static_assert(sizeof(operations) / sizeof(operations[0]) == int(Operation::SendChat) + 1, "one entry per operation");

} // namespace

// Looks the row up by position, not by its operation field, so a row out of order would give
// another operation's labels and dock. The reference points into a static table and stays valid.
const OperationInfo &operationInfo(Operation operation)
{
	// There is no range check: the value must be one of the enumerators.
	return operations[int(operation)];
}

namespace {

// The subject goes in after the label is looked up, so a translation may place %1 where its
// grammar wants it.
QString withSubject(const QString &label, const QString &subject)
{
	// QString::arg warns when it finds no marker, so labels without %1 skip it. "Connect %1" with
	// "Twitch" gives "Connect Twitch".
	return label.contains(QLatin1String("%1")) ? label.arg(subject) : label;
}

} // namespace

QString operationLabel(Operation operation, const QString &subject)
{
	return withSubject(vantiro::text(operationInfo(operation).labelKey), subject);
}

QString operationLogLabel(Operation operation, const QString &subject)
{
	return withSubject(QString::fromLatin1(operationInfo(operation).label), subject);
}

} // namespace vantiro
