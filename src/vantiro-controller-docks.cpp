// SPDX-License-Identifier: GPL-2.0-or-later
// The five docks: made, wired to the client, handed to OBS Studio, brought forward and taken back.

#include "vantiro-account-dock.hpp"
#include "vantiro-channels-dock.hpp"
#include "vantiro-chat-dock.hpp"
#include "vantiro-controller.hpp"
#include "vantiro-dock-host.hpp"
#include "vantiro-health-dock.hpp"
#include "vantiro-stream-info-dock.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace {

// Made and handed over in this order: account, channels, stream information, health, chat.
constexpr int dockCount = 5;

QUrl accountPageUrl(const QUrl &base)
{
	QUrl url = base;
	url.setPath(QStringLiteral("/account/"));
	url.setQuery(QString());
	url.setFragment(QString());
	return url;
}

} // namespace

VantiroAccountDock *VantiroController::buildAccountDock()
{
	auto *dock = new VantiroAccountDock;
	connect(dock, &VantiroAccountDock::signInRequested, &api, &VantiroApi::login);
	connect(dock, &VantiroAccountDock::signOutRequested, &api, &VantiroApi::logout);
	connect(dock, &VantiroAccountDock::accountPageRequested, this,
		[this]() { QDesktopServices::openUrl(accountPageUrl(api.baseUrl())); });
	connect(dock, &VantiroAccountDock::updateCheckRequested, this, [this]() { checkForUpdates(true); });
	return dock;
}

VantiroChannelsDock *VantiroController::buildChannelsDock()
{
	auto *dock = new VantiroChannelsDock;
	connect(dock, &VantiroChannelsDock::connectRequested, &api, &VantiroApi::startProviderConnection);
	connect(dock, &VantiroChannelsDock::manualChannelRequested, &api, &VantiroApi::addManualLiveDestination);
	connect(dock, &VantiroChannelsDock::selectionToggled, &api, &VantiroApi::setChannelSelected);
	connect(dock, &VantiroChannelsDock::removalConfirmed, &api, &VantiroApi::removeChannel);
	connect(dock, &VantiroChannelsDock::refreshRequested, &api, &VantiroApi::fetchChannels);
	return dock;
}

VantiroStreamInfoDock *VantiroController::buildStreamInfoDock()
{
	auto *dock = new VantiroStreamInfoDock;
	connect(dock, &VantiroStreamInfoDock::saveRequested, &api, &VantiroApi::saveStreamProfile);
	connect(dock, &VantiroStreamInfoDock::categorySearchRequested, &api, &VantiroApi::fetchCategories);
	return dock;
}

VantiroHealthDock *VantiroController::buildHealthDock()
{
	auto *dock = new VantiroHealthDock;
	connect(dock, &VantiroHealthDock::streamToggleRequested, this, &VantiroController::toggleStreaming);
	return dock;
}

VantiroChatDock *VantiroController::buildChatDock()
{
	auto *dock = new VantiroChatDock;
	connect(dock, &VantiroChatDock::sendRequested, &api, &VantiroApi::sendChatMessage);
	return dock;
}

bool VantiroController::registerDockAt(int index)
{
	switch (index) {
	case 0:
		return registerDock(accountDock = buildAccountDock());
	case 1:
		return registerDock(channelsDock = buildChannelsDock());
	case 2:
		return registerDock(streamInfoDock = buildStreamInfoDock());
	case 3:
		return registerDock(healthDock = buildHealthDock());
	case 4:
		return registerDock(chatDock = buildChatDock());
	default:
		return false;
	}
}

bool VantiroController::registerDock(VantiroDock *dock)
{
	// A refused dock is deleted by the host.
	return dockHost && dockHost->add(dock->dockId(), dock->dockTitle().toUtf8().constData(), dock);
}

bool VantiroController::registerDocks()
{
	if (docksRegistered)
		return true;
	docksRegistered = true;
	for (int i = 0; i < dockCount; ++i) {
		if (!registerDockAt(i)) {
			removeDocks();
			return false;
		}
	}
	return true;
}

QList<VantiroDock *> VantiroController::registeredDocks() const
{
	QList<VantiroDock *> docks;
	for (VantiroDock *dock :
	     std::initializer_list<VantiroDock *>{accountDock, channelsDock, streamInfoDock, healthDock, chatDock})
		if (dock)
			docks.append(dock);
	return docks;
}

// Each its own step, so that initializeInSteps() spreads them over passes of the event loop: a dock
// handed to OBS Studio costs a relayout of its main window, a dock placed and shown a paint.
QList<VantiroController::Step> VantiroController::startSteps()
{
	QList<Step> steps;
	if (!dockHost) {
		steps.append([]() { return false; });
		return steps;
	}
	if (!docksRegistered) {
		docksRegistered = true;
		for (int i = 0; i < dockCount; ++i)
			steps.append([this, i]() { return registerDockAt(i); });
	}
	if (!dockHost->docksNeedPlacing())
		return steps;
	for (int i = 0; i < dockCount; ++i)
		steps.append([this, i]() {
			const QList<VantiroDock *> docks = registeredDocks();
			if (i < docks.size())
				dockHost->placeWithoutSavedPlace(docks.at(i));
			return true;
		});
	return steps;
}

void VantiroController::showDocks()
{
	if (dockHost)
		dockHost->showAll();
}

void VantiroController::removeDocks()
{
	if (dockHost)
		dockHost->removeAll();
	// OBS Studio deleted them, or they go later with the docks holding them; any others are ours.
	const bool rootsGoLater = dockHost && dockHost->deletesRootsLater();
	for (VantiroDock *dock : registeredDocks())
		if (!rootsGoLater || !dock->parentWidget())
			delete dock;
	docksRegistered = false;
}
