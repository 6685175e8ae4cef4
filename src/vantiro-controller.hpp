// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "vantiro-api.hpp"
#include "vantiro-install-location.hpp"
#include "vantiro-operations.hpp"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class VantiroAccountDock;
class VantiroChannelsDock;
class VantiroChatDock;
class VantiroDock;
class VantiroDockHost;
class VantiroHealthDock;
class VantiroInstallerTransfer;
class VantiroStreamInfoDock;

// Holds the plug-in together while OBS Studio runs: the service client, the session, the timers,
// OBS Studio's streaming service and the updater, and the wiring between the client and the five
// docks, which keep their own widgets. Lives on the UI thread only.
class VantiroController : public QObject {
	Q_OBJECT

public:
	// For the OBS Studio that loaded the module and the service this build talks to.
	explicit VantiroController(QObject *parent = nullptr);
	// With the given way of adding docks (null: none can be added) and service address.
	VantiroController(std::unique_ptr<VantiroDockHost> dockHost, const QUrl &service, QObject *parent = nullptr);
	~VantiroController() override;

	bool initialize();
	// The same, with each dock handed over in a pass of the event loop of its own, so that none
	// stalls OBS Studio for long; failed() runs if OBS Studio refuses a dock, after the steps have
	// been undone.
	void initializeInSteps(std::function<void()> failed);
	// The credential store's last writes (a sign-out just before quitting) are waited for here, or
	// left to the caller: a wait runs the event loop, which must not happen inside an event that
	// OBS Studio is in the middle of handling.
	enum class StoreWrites { Wait, LeaveToCaller };
	void shutdown(StoreWrites storeWrites = StoreWrites::Wait);
	void handleFrontendEvent(int event);

	// The five docks handed to OBS Studio, unless done already: at load where the host wants them then.
	bool registerDocks();

private:
	friend struct VantiroControllerTestAccess;

	// Docks.
	VantiroAccountDock *buildAccountDock();
	VantiroChannelsDock *buildChannelsDock();
	VantiroStreamInfoDock *buildStreamInfoDock();
	VantiroHealthDock *buildHealthDock();
	VantiroChatDock *buildChatDock();
	// Makes the dock of that place in the order and hands it to OBS Studio.
	bool registerDockAt(int index);
	bool registerDock(VantiroDock *dock);
	QList<VantiroDock *> registeredDocks() const;
	void showDocks();
	void removeDocks();

	// Start and stop, each step undone in reverse.
	using Step = std::function<bool()>;
	QList<Step> startSteps();
	void takeNextStep(const std::function<void()> &failed);
	void finishInitializing();
	void wireServiceSignals();
	void startTimers();
	void stopTimers();
	void runShutdownSteps(StoreWrites storeWrites = StoreWrites::Wait);

	// Session.
	void continueStartUp(const QString &stored);
	void showSignedOutWhileStoreAnswers();
	void showOtherModuleCopies();
	// What start-up restores from the credential store's entry (moving an older plain-text copy).
	QString loadSession(const QString &stored);
	void saveSession(const QString &token);
	void storeToken(const QString &token);
	void reportSessionNotRemembered();
	void clearSession();
	void refreshAll();
	void refreshPeriodically();
	// Asks again for what this session has not loaded yet.
	void retryMissingLoads();
	bool signedIn() const;

	// Service results and failures.
	void setSignedInUi(bool signedIn);
	// The docks other than the account dock, signed in or out.
	void setSessionUi(bool signedIn);
	void handleSignedIn(const QJsonObject &user, const QString &sessionToken);
	void handleSignedOut();
	void handleSessionEnded();
	void handleAccountLoaded(const QJsonObject &user);
	void handleChannelsLoaded(const QJsonArray &channels, const QJsonObject &user);
	void handleLiveStatsLoaded(const QJsonArray &stats);
	void handleChatMessageSent();
	void handleRequestFailed(const QString &label, const QString &message, vantiro::Operation operation);
	void handleRequestSucceeded(vantiro::Operation operation);
	void showAccountUnreachable(const QString &message);
	void rememberFailure(vantiro::Operation operation, const QString &text, vantiro::FailureDock dock);
	void clearFailuresOf(vantiro::Operation operation);
	QString dockLine(vantiro::FailureDock dock) const;
	// The account status line, and the status line of the dock the failure belongs to while the
	// account page hides the account status line.
	void showNotice(const QString &text, vantiro::FailureDock dock);
	void setDockLine(vantiro::FailureDock dock, const QString &text);

	// Streaming: OBS Studio's output figures and the stream button.
	void refreshHealth();
	void toggleStreaming();

	// OBS Studio's streaming service: the ingest written into the current profile, and the profile's
	// own service put back.
	void configureObsIngest(const QJsonObject &ingest);
	void clearObsIngest();
	void restoreProfileService();
	void handleStreamingStoppedForService();
	void handleProfileChanged();
	void showProfileStreamsElsewhere();
	void setProfileStreamsElsewhere(bool elsewhere);

	// Updates.
	void checkForUpdates(bool manual);
	void handlePluginRelease(const QJsonObject &release);
	void setUpdateLine(const QString &text);
	void setUpdateCheckEnabled(bool enabled);
	bool obsIsLive() const; // streaming or recording
	void offerAutomatically(const QJsonObject &release);
	bool automaticOfferWelcome() const;
	bool wasDeclined(const QJsonObject &release) const;
	void rememberDeclined(const QJsonObject &release);
	void offerRelease(const QJsonObject &release);
	void offerPackageManagerUpdate(const QString &latest);
	void offerHeldReleaseSoon();
	void offerHeldRelease();
	bool downloadRunning() const;
	void downloadAndInstallUpdate(const QJsonObject &release);
	void receiveInstallerBytes(QNetworkReply *reply, VantiroInstallerTransfer *transfer);
	void finishUpdateDownload(QNetworkReply *reply, VantiroInstallerTransfer *transfer,
				  const QString &expectedDigest, const QString &fileName);
	QString installerTooLargeText() const;

	VantiroApi api;
	std::unique_ptr<VantiroDockHost> dockHost;
	QJsonArray channels;
	QJsonObject account;

	// The docks; OBS Studio owns them once they are registered, and deletes them when it likes.
	QPointer<VantiroAccountDock> accountDock;
	QPointer<VantiroChannelsDock> channelsDock;
	QPointer<VantiroStreamInfoDock> streamInfoDock;
	QPointer<VantiroHealthDock> healthDock;
	QPointer<VantiroChatDock> chatDock;
	bool docksRegistered = false;

	QList<Step> pendingSteps; // of initializeInSteps()
	bool initialized = false;
	bool startUpPending = false; // waiting for the credential store's answer
	bool sessionNotRememberedReported = false;
	bool ingestReady = false;
	bool otherCopiesShown = false;
	// The streamer asked for the ingest in this profile (signed in, or pressed the stream button).
	bool ingestWanted = false;
	// The current profile has a service other than the ingest, which the plug-in must not stream to.
	bool profileStreamsElsewhere = false;
	// Signed out while live: the profile's own service comes back once the stream has stopped.
	bool serviceRestorePending = false;
	bool manualUpdateCheck = false;
	bool updatePromptOpen = false;
	// Set for a package install: the offer then points at the package manager instead of downloading.
	QString packageUpdateCommand = vantiro::packageManagerUpdateCommand(vantiro::thisModulePath());
	// A live statistics request of this round is on its way (it follows the channel list).
	bool liveStatsPending = false;
	// What this session has not loaded yet; the periodic refresh asks for it again.
	QList<vantiro::Operation> missingLoads;
	// The failure each status line shows, until a request of its kind succeeds. Keyed by the dock
	// line; FailureDock::None stands for the account dock's own status line.
	struct ShownFailure {
		vantiro::Operation operation;
		QString text;
	};
	QHash<int, ShownFailure> shownFailures;
	// An automatic offer that came while it was not welcome (starting up, signed out, streaming or
	// recording), asked once it is.
	QJsonObject heldRelease;

	QTimer *healthTimer = nullptr;
	QTimer *refreshTimer = nullptr;
	QTimer *updateTimer = nullptr;
	QTimer *firstUpdateCheck = nullptr;
	QTimer *secondHealthRefresh = nullptr;
	QTimer *storeSlowTimer = nullptr; // the store's answer is long in coming
	QNetworkAccessManager *downloadManager = nullptr;
	QPointer<QNetworkReply> installerDownload; // the one download at a time
	// The installer download: far above any real installer, no byte for this long ends it, the
	// whole download may take this long, and what the network stack may hold for us at a time.
	qint64 installerByteLimit = qint64(1024) * 1024 * 1024;
	int installerStallMs = 60000;
	int installerDeadlineMs = 30 * 60000;
	static constexpr qint64 installerReadBuffer = 128 * 1024;
	QElapsedTimer healthClock;
	quint64 lastTotalBytes = 0;
};
