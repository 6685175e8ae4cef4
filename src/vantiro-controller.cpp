// SPDX-License-Identifier: GPL-2.0-or-later
// Construction, start-up, wiring, timers, session, failure routing and shutdown.

#include "vantiro-controller.hpp"
#include "credential-store.hpp"
#include "vantiro-account-dock.hpp"
#include "vantiro-channels-dock.hpp"
#include "vantiro-chat-dock.hpp"
#include "vantiro-dock-host.hpp"
#include "vantiro-dock.hpp"
#include "vantiro-health-dock.hpp"
#include "vantiro-module-copies.hpp"
#include "vantiro-service-url.hpp"
#include "vantiro-stream-info-dock.hpp"
#include "vantiro-text.hpp"

#include <obs-frontend-api.h>

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTimer>

#include <memory>

using vantiro::FailureDock;
using vantiro::Operation;

namespace {

const char sessionKey[] = "sessionToken";

// Older versions kept the token here, in plain text.
std::unique_ptr<QSettings> legacySettings()
{
	return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vantiro"),
					   QStringLiteral("OBS Plugin"));
}

QTimer *makeTimer(QObject *owner, int intervalMs, Qt::TimerType type, bool singleShot)
{
	auto *timer = new QTimer(owner);
	timer->setInterval(intervalMs);
	timer->setTimerType(type);
	timer->setSingleShot(singleShot);
	return timer;
}

} // namespace

VantiroController::VantiroController(QObject *parent)
    : VantiroController(VantiroDockHost::forThisObs(), vantiroServiceUrl(), parent)
{
}

VantiroController::VantiroController(std::unique_ptr<VantiroDockHost> host, const QUrl &service, QObject *parent)
    : QObject(parent), dockHost(std::move(host))
{
	downloadManager = new QNetworkAccessManager(this);
	api.setBaseUrl(service);
}

VantiroController::~VantiroController()
{
	runShutdownSteps();
}

bool VantiroController::initialize()
{
	if (initialized)
		return true;
	initialized = true;
	for (const Step &step : startSteps()) {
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
	pendingSteps = startSteps();
	QTimer::singleShot(0, this, [this, failed]() { takeNextStep(failed); });
}

void VantiroController::takeNextStep(const std::function<void()> &failed)
{
	// Shut down in between: nothing more to do.
	if (!initialized)
		return;
	if (!pendingSteps.isEmpty()) {
		const Step step = pendingSteps.takeFirst();
		if (!step()) {
			pendingSteps.clear();
			runShutdownSteps();
			// Last: it may destroy this controller.
			failed();
			return;
		}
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
	if (dockHost)
		dockHost->finishPlacing();

	// The session follows the store's answer, however late: a locked store can wait for the user,
	// and the UI thread must not wait with it.
	startUpPending = true;
	if (accountDock)
		accountDock->setStatus(vantiro::text("Account.SigningIn"));
	storeSlowTimer->start();
	VantiroCredentialStore::read(QString::fromLatin1(sessionKey), this,
				     [this](const QString &stored) { continueStartUp(stored); });

	refreshHealth();
	secondHealthRefresh->start();
}

// The store is slow to answer: the sign-in form is the user's meanwhile.
void VantiroController::showSignedOutWhileStoreAnswers()
{
	if (initialized && startUpPending && !signedIn() && !api.requestInFlight(Operation::SignIn))
		setSignedInUi(false);
}

void VantiroController::continueStartUp(const QString &stored)
{
	if (!initialized || !startUpPending)
		return;
	startUpPending = false;
	const bool answeredInTime = storeSlowTimer->isActive();
	storeSlowTimer->stop();
	// An automatic update question held for the start-up is asked once the session is back.
	offerHeldReleaseSoon();
	const QString token = loadSession(stored);
	// Someone who signed in while the store was answering keeps that session.
	if (!signedIn() && !api.requestInFlight(Operation::SignIn)) {
		if (!token.isEmpty()) {
			api.setSessionToken(token);
			setSessionUi(true);
			api.fetchAccount();
			refreshAll();
		} else {
			if (answeredInTime)
				setSignedInUi(false);
			// Signed out since the last run (or it ended in a crash): the profile gets its own service
			// back.
			clearObsIngest();
		}
	}
	showOtherModuleCopies();
}

// Told once per run, after start-up has set the account dock's lines.
void VantiroController::showOtherModuleCopies()
{
	const QStringList others = vantiro::inactiveModuleCopies();
	if (others.isEmpty() || otherCopiesShown)
		return;
	otherCopiesShown = true;
	showNotice(vantiro::text("Session.OtherCopyFound")
			   .arg(others.join(QStringLiteral(", ")), vantiro::thisModuleFile()),
		   FailureDock::Account);
}

void VantiroController::wireServiceSignals()
{
	connect(&api, &VantiroApi::signedIn, this, &VantiroController::handleSignedIn);
	connect(&api, &VantiroApi::signedOut, this, &VantiroController::handleSignedOut);
	connect(&api, &VantiroApi::accountLoaded, this, &VantiroController::handleAccountLoaded);
	connect(&api, &VantiroApi::channelsLoaded, this, &VantiroController::handleChannelsLoaded);
	connect(&api, &VantiroApi::ingestLoaded, this, &VantiroController::configureObsIngest);
	connect(&api, &VantiroApi::pluginReleaseLoaded, this, &VantiroController::handlePluginRelease);
	if (streamInfoDock) {
		connect(&api, &VantiroApi::streamProfileLoaded, streamInfoDock, &VantiroStreamInfoDock::showProfile);
		connect(&api, &VantiroApi::streamProfileSaved, streamInfoDock,
			[dock = streamInfoDock.data()](const QJsonObject &, const QJsonArray &results) {
				dock->showSaveResults(results);
			});
		connect(&api, &VantiroApi::categoriesLoaded, streamInfoDock, &VantiroStreamInfoDock::showCategories);
	}
	connect(&api, &VantiroApi::providerAuthorizationReady, this,
		[](const QString &, const QUrl &url) { QDesktopServices::openUrl(url); });
	connect(&api, &VantiroApi::liveStatsLoaded, this, &VantiroController::handleLiveStatsLoaded);
	if (chatDock)
		connect(&api, &VantiroApi::chatLoaded, chatDock, &VantiroChatDock::showChat);
	connect(&api, &VantiroApi::chatMessageSent, this, &VantiroController::handleChatMessageSent);
	connect(&api, &VantiroApi::requestFailed, this, &VantiroController::handleRequestFailed);
	connect(&api, &VantiroApi::requestSucceeded, this, &VantiroController::handleRequestSucceeded);
	connect(&api, &VantiroApi::sessionEnded, this, &VantiroController::handleSessionEnded);
}

void VantiroController::startTimers()
{
	healthTimer = makeTimer(this, 2000, Qt::CoarseTimer, false);
	connect(healthTimer, &QTimer::timeout, this, &VantiroController::refreshHealth);
	healthTimer->start();
	healthClock.start();

	refreshTimer = makeTimer(this, 10000, Qt::CoarseTimer, false);
	connect(refreshTimer, &QTimer::timeout, this, &VantiroController::refreshPeriodically);
	refreshTimer->start();

	updateTimer = makeTimer(this, 21600000, Qt::CoarseTimer, false);
	connect(updateTimer, &QTimer::timeout, this, [this]() {
		if (!api.requestInFlight(Operation::CheckForUpdates))
			checkForUpdates(false);
	});
	updateTimer->start();

	firstUpdateCheck = makeTimer(this, 10000, Qt::CoarseTimer, true);
	connect(firstUpdateCheck, &QTimer::timeout, this, [this]() { checkForUpdates(false); });
	firstUpdateCheck->start();

	secondHealthRefresh = makeTimer(this, 1000, Qt::PreciseTimer, true);
	connect(secondHealthRefresh, &QTimer::timeout, this, &VantiroController::refreshHealth);

	storeSlowTimer = makeTimer(this, 2000, Qt::CoarseTimer, true);
	storeSlowTimer->setObjectName(QStringLiteral("credentialStoreSlowTimer"));
	connect(storeSlowTimer, &QTimer::timeout, this, &VantiroController::showSignedOutWhileStoreAnswers);
}

void VantiroController::stopTimers()
{
	for (QTimer **timer :
	     {&storeSlowTimer, &secondHealthRefresh, &firstUpdateCheck, &updateTimer, &refreshTimer, &healthTimer}) {
		delete *timer;
		*timer = nullptr;
	}
	healthClock.invalidate();
}

void VantiroController::shutdown(StoreWrites storeWrites)
{
	runShutdownSteps(storeWrites);
}

// The start in reverse; safe to run at any point of it, and again.
void VantiroController::runShutdownSteps(StoreWrites storeWrites)
{
	const bool wasRunning = initialized || docksRegistered;
	startUpPending = false;
	pendingSteps.clear();
	// The wait for the credential store below runs the event loop: no question may open in it.
	heldRelease = QJsonObject();
	disconnect(&api, nullptr, this, nullptr);
	for (VantiroDock *dock : registeredDocks())
		disconnect(&api, nullptr, dock, nullptr);
	api.abortAll();
	stopTimers();
	removeDocks();
	if (wasRunning && storeWrites == StoreWrites::Wait) {
		// A sign-out just before quitting must not leave the token stored for the next start.
		VantiroCredentialStore::waitForPendingJobs();
	}
	initialized = false;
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
		handleStreamingStoppedForService();
		offerHeldReleaseSoon();
		break;
	case OBS_FRONTEND_EVENT_PROFILE_CHANGED:
		handleProfileChanged();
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

QString VantiroController::loadSession(const QString &stored)
{
	const QString key = QString::fromLatin1(sessionKey);
	QString token = stored;
	const auto settings = legacySettings();
	if (token.isEmpty()) {
		const QString legacy = settings->value(key).toString();
		if (!legacy.isEmpty()) {
			storeToken(legacy);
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
	storeToken(token);
}

void VantiroController::storeToken(const QString &token)
{
	// A missing or refusing store still lets the user work signed in; the user learns once that
	// the next start will ask again.
	VantiroCredentialStore::write(QString::fromLatin1(sessionKey), token, this,
				      [this]() { reportSessionNotRemembered(); });
}

void VantiroController::reportSessionNotRemembered()
{
	if (sessionNotRememberedReported)
		return;
	sessionNotRememberedReported = true;
	showNotice(vantiro::text("Session.NotRemembered"), FailureDock::Account);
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
	missingLoads = {Operation::LoadAccount, Operation::ConfigureObs, Operation::LoadStreamInformation};
	api.fetchAccount();
	api.fetchChannels();
	api.fetchIngest();
	api.fetchStreamProfile();
	api.fetchLiveStats();
	liveStatsPending = true;
	api.fetchChatMessages();
}

// What is loaded once per session comes back with the service after an outage, with no sign-in.
void VantiroController::retryMissingLoads()
{
	for (const Operation operation : QList<Operation>(missingLoads)) {
		if (api.requestInFlight(operation))
			continue;
		switch (operation) {
		case Operation::LoadAccount:
			api.fetchAccount();
			break;
		case Operation::ConfigureObs:
			api.fetchIngest();
			break;
		case Operation::LoadStreamInformation:
			api.fetchStreamProfile();
			break;
		default:
			break;
		}
	}
}

void VantiroController::refreshPeriodically()
{
	if (!signedIn())
		return;
	// A round never stacks a request on one of its kind still on its way: a silent service would
	// otherwise collect them without end.
	if (!api.requestInFlight(Operation::LoadChannels))
		api.fetchChannels();
	if (!api.requestInFlight(Operation::LoadPlatformStatus))
		api.fetchLiveStats();
	// A reply is on its way either way.
	liveStatsPending = true;
	if (!api.requestInFlight(Operation::LoadChat))
		api.fetchChatMessages();
	retryMissingLoads();
}

// ---- results ---------------------------------------------------------------

void VantiroController::setSignedInUi(bool signedInNow)
{
	if (signedInNow) {
		if (accountDock)
			accountDock->showSignedIn(account);
		return;
	}
	if (accountDock)
		accountDock->showSignedOut();
	for (FailureDock dock : {FailureDock::Channels, FailureDock::Health, FailureDock::Chat})
		setDockLine(dock, QString());
	shownFailures.clear();
	setSessionUi(false);
}

void VantiroController::setSessionUi(bool on)
{
	if (!on)
		missingLoads.clear();
	if (channelsDock)
		channelsDock->setSignedIn(on);
	if (streamInfoDock)
		streamInfoDock->setSignedIn(on);
	if (healthDock)
		healthDock->setSignedIn(on);
	if (chatDock)
		chatDock->setSignedIn(on);
	// What the stream button offers depends on the session as well as on the profile.
	refreshHealth();
}

void VantiroController::handleSignedIn(const QJsonObject &user, const QString &sessionToken)
{
	account = user;
	ingestReady = false;
	// Signing in asks for the ingest in the current profile, even one of the streamer's own.
	ingestWanted = true;
	serviceRestorePending = false;
	saveSession(sessionToken);
	if (accountDock)
		accountDock->clearPassword();
	setSessionUi(true);
	setSignedInUi(true);
	refreshAll();
	showDocks();
	offerHeldReleaseSoon();
}

void VantiroController::handleSignedOut()
{
	clearSession();
	clearObsIngest();
	account = QJsonObject();
	channels = QJsonArray();
	setSignedInUi(false);
	if (channelsDock)
		channelsDock->showChannels(channels, false);
}

void VantiroController::handleSessionEnded()
{
	handleSignedOut();
	if (accountDock)
		accountDock->setStatus(vantiro::text("Session.Ended"));
}

void VantiroController::handleAccountLoaded(const QJsonObject &user)
{
	account = user;
	setSignedInUi(true);
}

void VantiroController::handleChannelsLoaded(const QJsonArray &list, const QJsonObject &user)
{
	channels = list;
	if (!user.isEmpty())
		account = user;
	if (channelsDock)
		channelsDock->showChannels(channels, signedIn());
	if (healthDock)
		healthDock->showChannelSummary(channels, liveStatsPending);
}

void VantiroController::handleLiveStatsLoaded(const QJsonArray &stats)
{
	liveStatsPending = false;
	if (healthDock)
		healthDock->showLiveStats(stats);
}

void VantiroController::handleChatMessageSent()
{
	if (chatDock)
		chatDock->messageSent();
	api.fetchChatMessages();
}

// ---- failures -------------------------------------------------------------

void VantiroController::handleRequestFailed(const QString &label, const QString &message, Operation operation)
{
	const vantiro::OperationInfo &info = vantiro::operationInfo(operation);
	// The session ended here already; the line says the service may still hold it.
	const QString text = operation == Operation::SignOut
				     ? vantiro::text("Session.SignOutNotTold").arg(message.simplified())
				     : vantiro::text("Session.RequestFailed").arg(label, message);
	// While an installer downloads, the version line and the button are the download's.
	if (operation == Operation::CheckForUpdates && !downloadRunning()) {
		manualUpdateCheck = false;
		setUpdateCheckEnabled(true);
		setUpdateLine(vantiro::text("Update.CheckFailed"));
	}
	// A failed live statistics request writes no line; the channel list's summary shows again.
	if (operation == Operation::LoadPlatformStatus)
		liveStatsPending = false;
	if (operation == Operation::LoadAccount && missingLoads.contains(Operation::LoadAccount) && signedIn()) {
		showAccountUnreachable(message);
	} else {
		showNotice(text, info.dock);
		rememberFailure(operation, text, info.dock);
	}
	if (info.alsoStreamInformation && streamInfoDock) {
		streamInfoDock->setStatus(text);
		rememberFailure(operation, text, FailureDock::StreamInformation);
	}
}

// A stored session outlives an outage: the account page says so, and the periodic refresh
// brings the account and the rest once the service answers.
void VantiroController::showAccountUnreachable(const QString &message)
{
	if (!accountDock)
		return;
	if (!accountDock->accountPageShown())
		accountDock->showSignedInAccountUnknown();
	const QString text = vantiro::text("Session.Unreachable").arg(message.simplified());
	showNotice(text, FailureDock::Account);
	rememberFailure(Operation::LoadAccount, text, FailureDock::Account);
}

void VantiroController::handleRequestSucceeded(Operation operation)
{
	missingLoads.removeAll(operation);
	clearFailuresOf(operation);
}

void VantiroController::rememberFailure(Operation operation, const QString &text, FailureDock dock)
{
	shownFailures.insert(int(FailureDock::None), {operation, text});
	if (dock != FailureDock::None)
		shownFailures.insert(int(dock), {operation, text});
}

// A line that still shows a failure of this kind goes: the same request has worked since.
void VantiroController::clearFailuresOf(Operation operation)
{
	for (auto it = shownFailures.begin(); it != shownFailures.end();) {
		if (it->operation != operation) {
			++it;
			continue;
		}
		const auto dock = static_cast<FailureDock>(it.key());
		if (dockLine(dock) == it->text) {
			if (dock == FailureDock::None)
				accountDock->setStatus(QString());
			else
				setDockLine(dock, QString());
		}
		it = shownFailures.erase(it);
	}
}

QString VantiroController::dockLine(FailureDock dock) const
{
	switch (dock) {
	case FailureDock::None:
		return accountDock ? accountDock->statusText() : QString();
	case FailureDock::Account:
		return accountDock ? accountDock->pageStatusText() : QString();
	case FailureDock::Channels:
		return channelsDock ? channelsDock->statusText() : QString();
	case FailureDock::StreamInformation:
		return streamInfoDock ? streamInfoDock->statusText() : QString();
	case FailureDock::Health:
		return healthDock ? healthDock->noticeText() : QString();
	case FailureDock::Chat:
		return chatDock ? chatDock->statusText() : QString();
	}
	return QString();
}

void VantiroController::showNotice(const QString &text, FailureDock dock)
{
	if (!accountDock)
		return;
	accountDock->setStatus(text);
	// On the sign-in page the account status line itself is in view.
	if (accountDock->accountPageShown())
		setDockLine(dock, text);
}

void VantiroController::setDockLine(FailureDock dock, const QString &text)
{
	switch (dock) {
	case FailureDock::Account:
		if (accountDock)
			accountDock->setPageStatus(text);
		break;
	case FailureDock::Channels:
		if (channelsDock)
			channelsDock->setStatusLine(text);
		break;
	case FailureDock::Health:
		if (healthDock)
			healthDock->setNotice(text);
		break;
	case FailureDock::Chat:
		if (chatDock)
			chatDock->setStatusLine(text);
		break;
	case FailureDock::StreamInformation:
		if (streamInfoDock)
			streamInfoDock->setStatus(text);
		break;
	case FailureDock::None:
		break;
	}
}
