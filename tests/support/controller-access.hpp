// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What tests cannot see from outside the controller: the service client, its state flags and the
// timers' work. The widgets are the docks' own, reached through each dock's accessors; a dock's
// content is built on the way, as when the streamer opens it.

#include "credential-store.hpp"
#include "vantiro-account-dock.hpp"
#include "vantiro-channel-list.hpp"
#include "vantiro-channels-dock.hpp"
#include "vantiro-chat-dock.hpp"
#include "vantiro-chat-list.hpp"
#include "vantiro-controller.hpp"
#include "vantiro-dock-host.hpp"
#include "vantiro-health-dock.hpp"
#include "vantiro-stream-info-dock.hpp"

#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>

struct VantiroControllerTestAccess {
	explicit VantiroControllerTestAccess(VantiroController *controller) : c(controller) {}
	VantiroController *c;

	VantiroApi &api() const { return c->api; }
	const QJsonArray &channels() const { return c->channels; }
	const QJsonObject &account() const { return c->account; }
	bool initialized() const { return c->initialized; }
	bool ingestReady() const { return c->ingestReady; }
	bool manualUpdateCheck() const { return c->manualUpdateCheck; }
	bool updatePromptOpen() const { return c->updatePromptOpen; }
	QString &packageUpdateCommand() const { return c->packageUpdateCommand; }
	bool &liveStatsPending() const { return c->liveStatsPending; }
	bool startUpPending() const { return c->startUpPending; }

	// The docks by identifier, as registered.
	QHash<QString, QPointer<QWidget>> docks() const
	{
		QHash<QString, QPointer<QWidget>> byId;
		for (VantiroDock *dock : c->registeredDocks())
			byId.insert(QString::fromUtf8(dock->dockId()), dock);
		return byId;
	}
	template<class Dock> static Dock *opened(const QPointer<Dock> &dock)
	{
		if (dock)
			dock->buildContent();
		return dock.data();
	}
	VantiroAccountDock *accountDock() const { return opened(c->accountDock); }
	VantiroChannelsDock *channelsDock() const { return opened(c->channelsDock); }
	VantiroStreamInfoDock *streamInfoDock() const { return opened(c->streamInfoDock); }
	VantiroHealthDock *healthDock() const { return opened(c->healthDock); }
	VantiroChatDock *chatDock() const { return opened(c->chatDock); }

#define VANTIRO_DOCK_WIDGET(Type, dock, name)                                                                          \
	Type *name() const                                                                                             \
	{                                                                                                              \
		auto *d = dock();                                                                                      \
		return d ? d->name() : nullptr;                                                                        \
	}
	VANTIRO_DOCK_WIDGET(QStackedWidget, accountDock, accountStack)
	VANTIRO_DOCK_WIDGET(QLineEdit, accountDock, emailEdit)
	VANTIRO_DOCK_WIDGET(QLineEdit, accountDock, passwordEdit)
	VANTIRO_DOCK_WIDGET(QLabel, accountDock, accountStatusLabel)
	VANTIRO_DOCK_WIDGET(QLabel, accountDock, accountNameLabel)
	VANTIRO_DOCK_WIDGET(QLabel, accountDock, accountPlanLabel)
	VANTIRO_DOCK_WIDGET(QLabel, accountDock, updateStatusLabel)
	VANTIRO_DOCK_WIDGET(QPushButton, accountDock, updateButton)
	VANTIRO_DOCK_WIDGET(QLabel, accountDock, accountPageStatusLabel)
	VANTIRO_DOCK_WIDGET(QLabel, channelsDock, channelsStatusLabel)
	VANTIRO_DOCK_WIDGET(QWidget, channelsDock, channelsContainer)
	VANTIRO_DOCK_WIDGET(VantiroChannelList, channelsDock, channelList)
	VANTIRO_DOCK_WIDGET(QLabel, channelsDock, channelCountLabel)
	VANTIRO_DOCK_WIDGET(QLineEdit, streamInfoDock, titleEdit)
	VANTIRO_DOCK_WIDGET(QTextEdit, streamInfoDock, descriptionEdit)
	VANTIRO_DOCK_WIDGET(QLineEdit, streamInfoDock, notificationEdit)
	VANTIRO_DOCK_WIDGET(QComboBox, streamInfoDock, twitchCategoryCombo)
	VANTIRO_DOCK_WIDGET(QComboBox, streamInfoDock, kickCategoryCombo)
	VANTIRO_DOCK_WIDGET(QLineEdit, streamInfoDock, tagsEdit)
	VANTIRO_DOCK_WIDGET(QLabel, streamInfoDock, streamInfoStatusLabel)
	VANTIRO_DOCK_WIDGET(QLabel, healthDock, healthStatusLabel)
	VANTIRO_DOCK_WIDGET(QLabel, healthDock, uploadLabel)
	VANTIRO_DOCK_WIDGET(QLabel, healthDock, droppedFramesLabel)
	VANTIRO_DOCK_WIDGET(QLabel, healthDock, optimizationLabel)
	VANTIRO_DOCK_WIDGET(QLabel, healthDock, platformsLabel)
	VANTIRO_DOCK_WIDGET(QPushButton, healthDock, streamButton)
	VANTIRO_DOCK_WIDGET(QLabel, healthDock, healthNoticeLabel)
	VANTIRO_DOCK_WIDGET(VantiroChatList, chatDock, chatList)
	VANTIRO_DOCK_WIDGET(QComboBox, chatDock, chatTargetCombo)
	VANTIRO_DOCK_WIDGET(QLineEdit, chatDock, chatInput)
	VANTIRO_DOCK_WIDGET(QPushButton, chatDock, chatSendButton)
	VANTIRO_DOCK_WIDGET(QLabel, chatDock, chatStatusLabel)
#undef VANTIRO_DOCK_WIDGET

	// What the Platforms line says of the last channel list, counted here.
	QString channelSummary() const
	{
		int selected = 0;
		for (const QJsonValue &value : c->channels)
			selected += value.toObject().value(QStringLiteral("selected")).toBool(false) ? 1 : 0;
		return QStringLiteral("%1 selected").arg(selected);
	}

	QTimer *healthTimer() const
	{
		return c->healthTimer;
	}
	QTimer *refreshTimer() const
	{
		return c->refreshTimer;
	}
	QTimer *updateTimer() const
	{
		return c->updateTimer;
	}

	// What the timers and single shots would run, without waiting for them.
	void runPeriodicRefresh() const
	{
		c->refreshPeriodically();
	}
	void runHealthRefresh() const
	{
		c->refreshHealth();
	}
	void runUpdateCheck(bool manual) const
	{
		c->checkForUpdates(manual);
	}
	void downloadUpdate(const QJsonObject &release) const
	{
		c->downloadAndInstallUpdate(release);
	}
	void setInstallerByteLimit(qint64 bytes) const
	{
		c->installerByteLimit = bytes;
	}
	void setSignedInUi(bool on) const
	{
		c->setSignedInUi(on);
	}
	void showDocks() const
	{
		c->showDocks();
	}
	void removeDocks() const
	{
		c->removeDocks();
	}
	// A widget handed to OBS Studio the way the controller hands its docks.
	bool registerDock(const char *id, const char *title, QWidget *w) const
	{
		return c->dockHost && c->dockHost->add(id, title, w);
	}
	QString loadSession() const
	{
		return c->loadSession(VantiroCredentialStore::read(QStringLiteral("sessionToken")));
	}
	void saveSession(const QString &token) const
	{
		c->saveSession(token);
	}
	void clearSession() const
	{
		c->clearSession();
	}
};
