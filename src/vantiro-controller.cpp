// Construction, initialisation, wiring, timers, session, failure routing and shutdown.

#include "vantiro-controller.hpp"
#include "credential-store.hpp"
#include "startup-probe.hpp"
#include "vantiro-service-url.hpp"
#include "vantiro-ui.hpp"

#include <obs-frontend-api.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>

#include <memory>

using vantiro::setStatusLine;

namespace {

const char sessionKey[] = "sessionToken";

// Older versions kept the token here, in plain text.
std::unique_ptr<QSettings> legacySettings()
{
	return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vantiro"),
					   QStringLiteral("OBS Plugin"));
}

} // namespace

VantiroController::VantiroController(QObject *parent) : QObject(parent)
{
	downloadManager = new QNetworkAccessManager(this);
	api.setBaseUrl(vantiroServiceUrl());
	VantiroStartupProbe::addOwnObjects(this);
	VantiroStartupProbe::addOwnObjects(&api);
}

VantiroController::~VantiroController()
{
	if (initialized || !docks.isEmpty())
		runShutdownSteps();
}

bool VantiroController::initialize()
{
	if (initialized)
		return true;
	initialized = true;

	for (const Step &step : dockSteps()) {
		if (!step()) {
			runShutdownSteps();
			return false;
		}
	}
	finishInitializing();
	return true;
}

void VantiroController::initializeInSteps(std::function<void()> failed)
{
	if (initialized)
		return;
	initialized = true;
	pendingSteps = dockSteps();
	QTimer::singleShot(0, this, [this, failed]() { takeNextStep(failed); });
}

void VantiroController::takeNextStep(const std::function<void()> &failed)
{
	const VantiroStartupProbe::Scope measured;
	// Shut down in between: nothing more to do.
	if (!initialized || pendingSteps.isEmpty())
		return;
	const Step step = pendingSteps.takeFirst();
	if (!step()) {
		pendingSteps.clear();
		runShutdownSteps();
		// Last: it may destroy this controller.
		failed();
		return;
	}
	if (!pendingSteps.isEmpty()) {
		QTimer::singleShot(0, this, [this, failed]() { takeNextStep(failed); });
		return;
	}
	finishInitializing();
}

void VantiroController::finishInitializing()
{
	wireServiceSignals();
	startTimers();

	placeDocksWithoutSavedPlace();

	// The rest follows the store's answer: a locked store can take its time, and the UI thread must not wait.
	startUpPending = true;
	VantiroCredentialStore::read(QString::fromLatin1(sessionKey), this,
				     [this](const QString &stored) { continueStartUp(stored); });
}

void VantiroController::continueStartUp(const QString &stored)
{
	const VantiroStartupProbe::Scope measured;
	if (!initialized || !startUpPending)
		return;
	startUpPending = false;
	const QString token = loadSession(stored);
	// Someone who signed in while the store was answering keeps that session.
	if (!signedIn() && !api.requestInFlight(QStringLiteral("Sign in"))) {
		if (!token.isEmpty()) {
			api.setSessionToken(token);
			api.fetchAccount();
			refreshAll();
		} else {
			setSignedInUi(false);
			VantiroStartupProbe::shown(VantiroStartupProbe::ShownSignInPage);
		}
	}

	refreshHealth();
	QTimer::singleShot(1000, Qt::PreciseTimer, this, [this]() { refreshHealth(); });
}

void VantiroController::wireServiceSignals()
{
	connect(&api, &VantiroApi::signedIn, this, &VantiroController::handleSignedIn);
	connect(&api, &VantiroApi::signedOut, this, &VantiroController::handleSignedOut);
	connect(&api, &VantiroApi::accountLoaded, this, &VantiroController::handleAccountLoaded);
	connect(&api, &VantiroApi::channelsLoaded, this, &VantiroController::handleChannelsLoaded);
	connect(&api, &VantiroApi::ingestLoaded, this, &VantiroController::configureObsIngest);
	connect(&api, &VantiroApi::pluginReleaseLoaded, this, &VantiroController::handlePluginRelease);
	connect(&api, &VantiroApi::streamProfileLoaded, this, &VantiroController::handleStreamProfileLoaded);
	connect(&api, &VantiroApi::streamProfileSaved, this, &VantiroController::handleStreamProfileSaved);
	connect(&api, &VantiroApi::categoriesLoaded, this, &VantiroController::handleCategoriesLoaded);
	connect(&api, &VantiroApi::providerAuthorizationReady, this,
		&VantiroController::handleProviderAuthorizationReady);
	connect(&api, &VantiroApi::liveStatsLoaded, this, &VantiroController::handleLiveStatsLoaded);
	connect(&api, &VantiroApi::chatLoaded, this, &VantiroController::handleChatLoaded);
	connect(&api, &VantiroApi::chatMessageSent, this, &VantiroController::handleChatMessageSent);
	connect(&api, &VantiroApi::requestFailed, this, &VantiroController::handleRequestFailed);
	connect(&api, &VantiroApi::sessionEnded, this, &VantiroController::handleSessionEnded);
}

void VantiroController::startTimers()
{
	healthTimer = new QTimer(this);
	healthTimer->setInterval(2000);
	connect(healthTimer, &QTimer::timeout, this, &VantiroController::refreshHealth);
	healthTimer->start();
	healthClock.start();

	refreshTimer = new QTimer(this);
	refreshTimer->setInterval(10000);
	connect(refreshTimer, &QTimer::timeout, this, &VantiroController::refreshPeriodically);
	refreshTimer->start();

	updateTimer = new QTimer(this);
	updateTimer->setInterval(21600000);
	connect(updateTimer, &QTimer::timeout, this, [this]() {
		if (!api.requestInFlight(QStringLiteral("Check for updates")))
			checkForUpdates(false);
	});
	updateTimer->start();

	QTimer::singleShot(10000, Qt::CoarseTimer, this, [this]() { checkForUpdates(false); });
}

void VantiroController::shutdown()
{
	if (!initialized && docks.isEmpty())
		return;
	runShutdownSteps();
}

void VantiroController::runShutdownSteps()
{
	disconnect(&api, nullptr, this, nullptr);
	api.abortAll();
	delete healthTimer;
	healthTimer = nullptr;
	delete refreshTimer;
	refreshTimer = nullptr;
	removeDocks();
	forgetDockWidgets();
	// A sign-out just before quitting must not leave the token stored for the next start.
	VantiroCredentialStore::waitForPendingJobs();

	initialized = false;
}

void VantiroController::forgetDockWidgets()
{
	accountStack = nullptr;
	emailEdit = nullptr;
	passwordEdit = nullptr;
	accountStatusLabel = nullptr;
	accountNameLabel = nullptr;
	accountPlanLabel = nullptr;
	updateStatusLabel = nullptr;
	updateButton = nullptr;
	accountPageStatusLabel = nullptr;
	channelsContainer = nullptr;
	channelCountLabel = nullptr;
	channelsEmptyLabel = nullptr;
	channelsStatusLabel = nullptr;
	channelList = nullptr;
	titleEdit = nullptr;
	descriptionEdit = nullptr;
	notificationEdit = nullptr;
	twitchCategoryCombo = nullptr;
	kickCategoryCombo = nullptr;
	tagsEdit = nullptr;
	streamInfoStatusLabel = nullptr;
	healthStatusLabel = nullptr;
	uploadLabel = nullptr;
	droppedFramesLabel = nullptr;
	optimizationLabel = nullptr;
	platformsLabel = nullptr;
	streamButton = nullptr;
	healthNoticeLabel = nullptr;
	chatList = nullptr;
	chatTargetCombo = nullptr;
	chatInput = nullptr;
	chatSendButton = nullptr;
	chatStatusLabel = nullptr;
}

void VantiroController::handleFrontendEvent(int event)
{
	switch (event) {
	case OBS_FRONTEND_EVENT_STREAMING_STARTING:
		if (signedIn())
			api.fetchChannels();
		break;
	case OBS_FRONTEND_EVENT_STREAMING_STARTED:
		refreshHealth();
		if (signedIn())
			api.setStreamActive(true);
		break;
	case OBS_FRONTEND_EVENT_STREAMING_STOPPED:
		refreshHealth();
		if (signedIn())
			api.setStreamActive(false);
		offerHeldReleaseSoon();
		break;
	case OBS_FRONTEND_EVENT_RECORDING_STOPPED:
		offerHeldReleaseSoon();
		break;
	default:
		break;
	}
}

// ---- session --------------------------------------------------------------

bool VantiroController::signedIn() const
{
	return !api.sessionToken().isEmpty();
}

QString VantiroController::loadSession(const QString &stored) const
{
	const QString key = QString::fromLatin1(sessionKey);
	QString token = stored;
	const auto settings = legacySettings();
	if (token.isEmpty()) {
		const QString legacy = settings->value(key).toString();
		if (!legacy.isEmpty()) {
			VantiroCredentialStore::write(key, legacy);
			token = legacy;
		}
	}
	// Never leave a token in plain text, whether the credential store took it, had it or refused it.
	if (settings->contains(key))
		settings->remove(key);
	if (!token.isEmpty() && !VantiroApi::isUsableToken(token)) {
		VantiroCredentialStore::remove(key);
		return QString();
	}
	return token.trimmed();
}

void VantiroController::saveSession(const QString &token)
{
	api.setSessionToken(token);
	VantiroCredentialStore::write(QString::fromLatin1(sessionKey), token);
}

void VantiroController::clearSession()
{
	api.setSessionToken(QString());
	const QString key = QString::fromLatin1(sessionKey);
	VantiroCredentialStore::remove(key);
	const auto settings = legacySettings();
	if (settings->contains(key))
		settings->remove(key);
}

void VantiroController::refreshAll()
{
	if (!signedIn())
		return;
	api.fetchAccount();
	api.fetchChannels();
	api.fetchIngest();
	api.fetchStreamProfile();
	api.fetchLiveStats();
	liveStatsPending = true;
	api.fetchChatMessages();
}

void VantiroController::refreshPeriodically()
{
	if (!signedIn())
		return;
	// A round never stacks a request on one of its kind still on its way: a silent service would
	// otherwise collect them without end.
	if (!api.requestInFlight(QStringLiteral("Load channels")))
		api.fetchChannels();
	if (!api.requestInFlight(QStringLiteral("Load platform status")))
		api.fetchLiveStats();
	// A reply is on its way either way.
	liveStatsPending = true;
	if (!api.requestInFlight(QStringLiteral("Load chat")))
		api.fetchChatMessages();
}

// ---- failures -------------------------------------------------------------

void VantiroController::handleRequestFailed(const QString &operation, const QString &message)
{
	// The session ended here already; the line says the service may still hold it.
	const QString text = operation == QLatin1String("Sign out")
				     ? QStringLiteral("Signed out on this computer, but Vantiro could not be told: %1")
					       .arg(message.simplified())
				     : QStringLiteral("%1: %2").arg(operation, message);
	if (operation == QLatin1String("Check for updates")) {
		manualUpdateCheck = false;
		if (updateButton)
			updateButton->setEnabled(true);
		if (updateStatusLabel)
			updateStatusLabel->setText(QStringLiteral("Update check failed. Try again later."));
	}
	showNotice(text, statusLineOf(operation));
	if (streamInfoStatusLabel && (operation.contains(QLatin1String("stream"), Qt::CaseInsensitive) ||
				      operation.contains(QLatin1String("categor"), Qt::CaseInsensitive)))
		streamInfoStatusLabel->setText(text);
}

// The dock whose action the operation belongs to; its status line repeats the account's.
QLabel *VantiroController::statusLineOf(const QString &operation) const
{
	static const char *const channelOperations[] = {"Load channels", "Update channel", "Remove channel"};
	for (const char *label : channelOperations) {
		if (operation == QLatin1String(label))
			return channelsStatusLabel;
	}
	if (operation.startsWith(QLatin1String("Connect ")) ||
	    (operation.startsWith(QLatin1String("Add ")) && operation.endsWith(QLatin1String(" Live"))))
		return channelsStatusLabel;
	static const char *const healthOperations[] = {"Configure OBS", "Load platform status", "Start stream session",
						       "Stop stream session"};
	for (const char *label : healthOperations) {
		if (operation == QLatin1String(label))
			return healthNoticeLabel;
	}
	if (operation == QLatin1String("Load chat") || operation == QLatin1String("Send chat"))
		return chatStatusLabel;
	// A failed sign-out comes once the session has ended here, on the sign-in page.
	if (operation == QLatin1String("Load account"))
		return accountPageStatusLabel;
	return nullptr;
}

void VantiroController::showNotice(const QString &text, QLabel *dockLine)
{
	if (accountStatusLabel)
		accountStatusLabel->setText(text);
	// On the sign-in page the account status line itself is in view.
	if (dockLine && accountStack && accountStack->currentIndex() == 1)
		setStatusLine(dockLine, text);
}
