#pragma once

// Reaches the controller's private members from tests, the way a debugger would:
// widgets, the service client, state flags and the timers' work.

#include "credential-store.hpp"
#include "vantiro-channel-list.hpp"
#include "vantiro-chat-list.hpp"
#include "vantiro-controller.hpp"

#include <QComboBox>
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
	const QHash<QString, QPointer<QWidget>> &docks() const { return c->docks; }
	bool initialized() const { return c->initialized; }
	bool ingestReady() const { return c->ingestReady; }
	bool manualUpdateCheck() const { return c->manualUpdateCheck; }
	bool updatePromptOpen() const { return c->updatePromptOpen; }
	bool &liveStatsPending() const { return c->liveStatsPending; }

	QStackedWidget *accountStack() const { return c->accountStack; }
	QLineEdit *emailEdit() const { return c->emailEdit; }
	QLineEdit *passwordEdit() const { return c->passwordEdit; }
	QLabel *accountStatusLabel() const { return c->accountStatusLabel; }
	QLabel *accountNameLabel() const { return c->accountNameLabel; }
	QLabel *accountPlanLabel() const { return c->accountPlanLabel; }
	QLabel *updateStatusLabel() const { return c->updateStatusLabel; }
	QPushButton *updateButton() const { return c->updateButton; }
	QLabel *accountPageStatusLabel() const { return c->accountPageStatusLabel; }
	QLabel *channelsStatusLabel() const { return c->channelsStatusLabel; }
	QLabel *healthNoticeLabel() const { return c->healthNoticeLabel; }
	QLabel *chatStatusLabel() const { return c->chatStatusLabel; }
	QWidget *channelsContainer() const { return c->channelsContainer; }
	VantiroChannelList *channelList() const { return c->channelList; }
	QLabel *channelCountLabel() const { return c->channelCountLabel; }
	QLineEdit *titleEdit() const { return c->titleEdit; }
	QTextEdit *descriptionEdit() const { return c->descriptionEdit; }
	QLineEdit *notificationEdit() const { return c->notificationEdit; }
	QComboBox *twitchCategoryCombo() const { return c->twitchCategoryCombo; }
	QComboBox *kickCategoryCombo() const { return c->kickCategoryCombo; }
	QLineEdit *tagsEdit() const { return c->tagsEdit; }
	QLabel *streamInfoStatusLabel() const { return c->streamInfoStatusLabel; }
	QLabel *healthStatusLabel() const { return c->healthStatusLabel; }
	QLabel *uploadLabel() const { return c->uploadLabel; }
	QLabel *droppedFramesLabel() const { return c->droppedFramesLabel; }
	QLabel *optimizationLabel() const { return c->optimizationLabel; }
	QLabel *platformsLabel() const { return c->platformsLabel; }
	QPushButton *streamButton() const { return c->streamButton; }
	QListWidget *chatList() const { return c->chatList; }
	QComboBox *chatTargetCombo() const { return c->chatTargetCombo; }
	QLineEdit *chatInput() const { return c->chatInput; }
	QPushButton *chatSendButton() const { return c->chatSendButton; }
	QTimer *healthTimer() const { return c->healthTimer; }
	QTimer *refreshTimer() const { return c->refreshTimer; }
	QTimer *updateTimer() const { return c->updateTimer; }

	// What the timers and single shots would run, without waiting for them.
	void runPeriodicRefresh() const { c->refreshPeriodically(); }
	void runHealthRefresh() const { c->refreshHealth(); }
	void runUpdateCheck(bool manual) const { c->checkForUpdates(manual); }
	void downloadUpdate(const QJsonObject &release) const { c->downloadAndInstallUpdate(release); }
	void setInstallerByteLimit(qint64 bytes) const { c->installerByteLimit = bytes; }
	QString channelSummary() const { return c->channelSummary(); }
	void setSignedInUi(bool on) const { c->setSignedInUi(on); }
	void showDocks() const { c->showDocks(); }
	void removeDocks() const { c->removeDocks(); }
	bool registerDock(const char *id, const char *title, QWidget *w) const { return c->registerDock(id, title, w); }
	QString loadSession() const
	{
		return c->loadSession(VantiroCredentialStore::read(QStringLiteral("sessionToken")));
	}
	bool startUpPending() const { return c->startUpPending; }
	void saveSession(const QString &token) const { c->saveSession(token); }
	void clearSession() const { c->clearSession(); }
};
