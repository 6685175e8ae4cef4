#pragma once

#include "vantiro-api.hpp"
#include "vantiro-ui.hpp"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QNetworkAccessManager;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QTimer;
class QVBoxLayout;
class QToolButton;
class QWidget;
class VantiroChannelList;
class VantiroChatList;
class VantiroInstallerTransfer;

// Holds the plug-in together while OBS Studio runs: the service client, the
// five docks, the timers and the stored session. Lives on the UI thread only.
class VantiroController : public QObject {
	Q_OBJECT

public:
	explicit VantiroController(QObject *parent = nullptr);
	~VantiroController() override;

	bool initialize();
	// The same, with each dock built in a pass of the event loop of its own, so that none stalls OBS
	// Studio for long; failed() runs if OBS Studio refuses a dock, after the steps have been undone.
	void initializeInSteps(std::function<void()> failed);
	void shutdown();
	void handleFrontendEvent(int event);

	// The five docks, registered by initialize() unless already done; where the
	// host restores its layout after the modules load, the module registers
	// them at load instead (docksAddedAtLoad()).
	bool registerDocks();
	static bool hostCanAddDocks();
	static bool docksAddedAtLoad();

private:
	friend struct VantiroControllerTestAccess;

	// Dock registration and visibility.
	struct DockEntry;
	static const DockEntry dockEntries[];
	static const int dockCount;
	// Registers the dock of that entry, and builds its content where the host needs it before.
	bool registerDockAt(int index);
	// Registers the dock if that is not done yet, and builds its content if that is not done yet.
	bool prepareDock(int index);
	// The first of the docks prepareDock() built before handing them to OBS Studio, handed over now.
	bool registerNextBuiltDock();
	// OBS Studio's window unpainted while the docks come in one by one, so that it relays out and
	// repaints once; afterwards one dock painted per pass.
	void holdHostPaint();
	void releaseHostPaint();
	void releaseNextDockPaint();
	void releaseAllPaint();
	using Step = std::function<bool()>;
	// What initialize() does before wiring: each dock prepared, then each handed to OBS Studio.
	QList<Step> dockSteps();
	void takeNextStep(const std::function<void()> &failed);
	void deleteUnregisteredDocks();
	void finishInitializing();
	static bool contentBeforeRegistration();
	void holdInDock(const char *id, const char *title, QWidget *root);
	bool registerDock(const char *id, const char *title, QWidget *widget);
	void rememberDock(const char *id, QWidget *widget);
	void showDocks();
	void removeDocks();
	// Docks without a place saved by OBS Studio: placed one by one, then remembered as placed.
	static bool docksNeedPlacing();
	void placeDockWithoutSavedPlace(int index);
	void placeDocksWithoutSavedPlace();
	void runShutdownSteps();
	void forgetDockWidgets(); // nulls the dock widget pointers
	void wireServiceSignals();
	void startTimers();

	// Session.
	void continueStartUp(const QString &stored);
	// What start-up restores from the credential store's entry (moving an older plain-text copy).
	QString loadSession(const QString &stored) const;
	void saveSession(const QString &token);
	void clearSession();
	void refreshAll();
	void refreshPeriodically();
	bool signedIn() const;

	// Theme helpers.
	QFrame *makePanel(QWidget *parent) const;
	QLabel *makeValueLabel(const QString &text, QWidget *parent) const;

	// Account dock and session handlers.
	void buildAccountDock(QWidget *root, QVBoxLayout *layout);
	void setSignedInUi(bool signedIn);
	void signIn();
	void handleSignedIn(const QJsonObject &user, const QString &sessionToken);
	void handleSignedOut();
	void handleSessionEnded();
	void handleAccountLoaded(const QJsonObject &user);
	void handleRequestFailed(const QString &operation, const QString &message);
	// The account status line, and the status line of the dock where the user acted
	// while the account page hides the account status line.
	void showNotice(const QString &text, QLabel *dockLine);
	QLabel *statusLineOf(const QString &operation) const;

	// Channels dock.
	void buildChannelsDock(QWidget *root, QVBoxLayout *layout);
	void renderChannels(const QJsonArray &channels);
	QString channelSummary() const;
	void handleChannelsLoaded(const QJsonArray &channels, const QJsonObject &user);
	void handleProviderAuthorizationReady(const QString &provider, const QUrl &url);
	void addManualDestination(const QString &displayName);
	void askToRemoveChannel(const QString &id, const QString &name);

	// Stream information dock.
	void buildStreamInfoDock(QWidget *root, QVBoxLayout *layout);
	void saveStreamInfo();
	void searchCategories(const QString &provider, const QString &text);
	void handleStreamProfileLoaded(const QJsonObject &profile);
	void handleStreamProfileSaved(const QJsonObject &profile, const QJsonArray &syncResults);
	void handleCategoriesLoaded(const QString &provider, const QJsonArray &categories);

	// Stream health dock.
	void buildHealthDock(QWidget *root, QVBoxLayout *layout);
	void refreshHealth();
	void toggleStreaming();
	void handleLiveStatsLoaded(const QJsonArray &stats);

	// Chat dock.
	void buildChatDock(QWidget *root, QVBoxLayout *layout);
	void sendChat();
	void handleChatLoaded(const QJsonArray &messages, const QJsonArray &adapters);
	void handleChatMessageSent();

	// OBS Studio's streaming service.
	void configureObsIngest(const QJsonObject &ingest);
	void clearObsIngest();

	// Updates.
	void checkForUpdates(bool manual);
	void handlePluginRelease(const QJsonObject &release);
	bool obsIsLive() const; // streaming or recording
	void offerRelease(const QJsonObject &release);
	void offerHeldReleaseSoon();
	void offerHeldRelease();
	void downloadAndInstallUpdate(const QJsonObject &release);
	void receiveInstallerBytes(QNetworkReply *reply, VantiroInstallerTransfer *transfer);
	void finishUpdateDownload(QNetworkReply *reply, VantiroInstallerTransfer *transfer,
				  const QString &expectedDigest, const QString &fileName);
	QString installerTooLargeText() const;

	VantiroApi api;
	QJsonArray channels;
	QJsonObject account;
	QHash<QString, QPointer<QWidget>> docks;
	QStringList dockOrder; // the identifiers in registration order
	struct BuiltDock {
		int index;
		QPointer<QWidget> root;
	};
	QList<BuiltDock> docksBuiltUnregistered;
	QList<Step> pendingSteps; // of initializeInSteps()
	struct PlacedDock {
		QPointer<QDockWidget> dock;
		int column;
	};
	QList<PlacedDock> placedDocks; // this start-up, in columns for want of a saved place
	// Docks built here for OBS Studio before 30, which leaves their removal to us.
	struct OwnDockWidget {
		QPointer<QDockWidget> dock;
		QPointer<QAction> action;
		int column = -1; // where it went for want of a saved place
	};
	QList<OwnDockWidget> ownDockWidgets;
	QPointer<QWidget> paintHeldWindow;
	QList<QPointer<QWidget>> paintHeldDocks;
	// What the chat's rows and send targets were last built from.
	vantiro::ListKey chatMessagesKey;
	vantiro::ListKey chatAdaptersKey;
	bool initialized = false;
	bool startUpPending = false; // waiting for the credential store's answer
	bool ingestReady = false;
	bool manualUpdateCheck = false;
	bool updatePromptOpen = false;
	// An automatic offer that came while streaming or recording, asked once both have stopped.
	QJsonObject heldRelease;

	// Account dock.
	QStackedWidget *accountStack = nullptr;
	QLineEdit *emailEdit = nullptr;
	QLineEdit *passwordEdit = nullptr;
	QLabel *accountStatusLabel = nullptr;
	QLabel *accountNameLabel = nullptr;
	QLabel *accountPlanLabel = nullptr;
	QLabel *updateStatusLabel = nullptr;
	QPushButton *updateButton = nullptr;
	QLabel *accountPageStatusLabel = nullptr;
	// Channels dock.
	QWidget *channelsContainer = nullptr;
	QLabel *channelCountLabel = nullptr;
	QLabel *channelsEmptyLabel = nullptr;
	QLabel *channelsStatusLabel = nullptr;
	// The rows, drawn from their model; it keeps the last list shown and what the user did since.
	VantiroChannelList *channelList = nullptr;
	// What the rows on screen were built from; an identical list leaves them alone.
	vantiro::ListKey renderedChannelsKey;
	// Stream information dock.
	QLineEdit *titleEdit = nullptr;
	QTextEdit *descriptionEdit = nullptr;
	QLineEdit *notificationEdit = nullptr;
	QComboBox *twitchCategoryCombo = nullptr;
	QComboBox *kickCategoryCombo = nullptr;
	QLineEdit *tagsEdit = nullptr;
	QLabel *streamInfoStatusLabel = nullptr;
	// Stream health dock.
	QLabel *healthStatusLabel = nullptr;
	QLabel *uploadLabel = nullptr;
	QLabel *droppedFramesLabel = nullptr;
	QLabel *optimizationLabel = nullptr;
	QLabel *platformsLabel = nullptr;
	QPushButton *streamButton = nullptr;
	QLabel *healthNoticeLabel = nullptr;
	// A live statistics request of this round is on its way (it follows the channel list).
	bool liveStatsPending = false;
	// What the counts on the Platforms line were made from: a repeated list is not counted again.
	mutable vantiro::ListKey countedChannelsKey;
	mutable int countedSelected = 0;
	vantiro::ListKey countedStatsKey;
	int countedLive = 0;
	// Chat dock.
	VantiroChatList *chatList = nullptr;
	QComboBox *chatTargetCombo = nullptr;
	QLineEdit *chatInput = nullptr;
	QPushButton *chatSendButton = nullptr;
	QLabel *chatStatusLabel = nullptr;

	QTimer *healthTimer = nullptr;
	QTimer *refreshTimer = nullptr;
	QTimer *updateTimer = nullptr;
	QNetworkAccessManager *downloadManager = nullptr;
	// The installer download: far above any real installer, no byte for this long ends it,
	// and what the network stack may hold for us at a time.
	qint64 installerByteLimit = qint64(1024) * 1024 * 1024;
	int installerStallMs = 60000;
	static constexpr qint64 installerReadBuffer = 128 * 1024;
	QElapsedTimer healthClock;
	quint64 lastTotalBytes = 0;
};
