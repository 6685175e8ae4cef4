// SPDX-License-Identifier: GPL-2.0-or-later
// The reply pipeline: any body with any status or transport fault, for every
// operation of the service client, against the in-process emulator. Every
// request must end in exactly one outcome.
//
// Input: byte 0 picks the reply (bits 0-3 the status, bits 4-5 the transport:
// normal, reset before the reply, cut in the body, no answer at all (then
// abortAll); bit 6 marks the body as gzip-encoded); byte 1 picks the operation; the rest is the body. A sign-in's token
// comes from the body too: whatever it holds, no token with a control character is ever taken.

#include "harness.hpp"
#include "operation-of.hpp"
#include "vantiro-emulator.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>

#include <functional>

namespace {

struct Operation {
	QByteArray method;
	QByteArray path;
	QString label;
	int followUps; // requests a success starts instead of a result of its own
	std::function<void(VantiroApi &)> start;
};

const QList<Operation> &operations()
{
	static const QList<Operation> list = {
		{"POST", "/api/auth/login", "Sign in", 0,
		 [](VantiroApi &api) {
			 api.login(QStringLiteral("demo@vantiro.test"), QStringLiteral("pw"));
		 }},
		{"POST", "/api/auth/logout", "Sign out", 0,
		 [](VantiroApi &api) {
			 api.logout();
		 }},
		{"GET", "/api/me", "Load account", 0,
		 [](VantiroApi &api) {
			 api.fetchAccount();
		 }},
		{"GET", "/api/channels", "Load channels", 0,
		 [](VantiroApi &api) {
			 api.fetchChannels();
		 }},
		{"GET", "/api/stream-engine/ingest", "Configure OBS", 0,
		 [](VantiroApi &api) {
			 api.fetchIngest();
		 }},
		{"GET", "/api/plugin/releases/latest/linux", "Check for updates", 0,
		 [](VantiroApi &api) {
			 api.fetchLatestPluginRelease();
		 }},
		{"GET", "/api/stream-profile", "Load stream information", 0,
		 [](VantiroApi &api) {
			 api.fetchStreamProfile();
		 }},
		{"POST", "/api/stream-profile", "Save stream information", 0,
		 [](VantiroApi &api) {
			 api.saveStreamProfile(QJsonObject{{"title", "t"}});
		 }},
		{"GET", "/api/categories", "Search Twitch categories", 0,
		 [](VantiroApi &api) {
			 api.fetchCategories(QStringLiteral("Twitch"), QStringLiteral("ju"));
		 }},
		{"POST", "/api/channels/ch-twitch-1/selection", "Update channel", 1,
		 [](VantiroApi &api) {
			 api.setChannelSelected(QStringLiteral("ch-twitch-1"), true);
		 }},
		{"POST", "/api/connections/kick/start", "Connect kick", 0,
		 [](VantiroApi &api) {
			 api.startProviderConnection(QStringLiteral("kick"));
		 }},
		{"POST", "/api/channels/ch-kick-1/remove", "Remove channel", 1,
		 [](VantiroApi &api) {
			 api.removeChannel(QStringLiteral("ch-kick-1"));
		 }},
		{"POST", "/api/connections/manual", "Add Instagram Live", 1,
		 [](VantiroApi &api) {
			 api.addManualLiveDestination(QStringLiteral("Instagram"), QStringLiteral("me"),
						      QStringLiteral("rtmps://x/"), QStringLiteral("k"));
		 }},
		{"GET", "/api/live/stats", "Load platform status", 0,
		 [](VantiroApi &api) {
			 api.fetchLiveStats();
		 }},
		{"POST", "/api/stream/state", "Start stream session", 2,
		 [](VantiroApi &api) {
			 api.setStreamActive(true);
		 }},
		{"GET", "/api/chat/messages", "Load chat", 0,
		 [](VantiroApi &api) {
			 api.fetchChatMessages();
		 }},
		{"POST", "/api/chat/send", "Send chat", 0,
		 [](VantiroApi &api) {
			 api.sendChatMessage(QStringLiteral("hi"), QString(), QString());
		 }},
	};
	return list;
}

const int statuses[16] = {200, 200, 200, 201, 204, 301, 400, 401, 403, 404, 409, 422, 429, 500, 502, 503};

VantiroEmulator *emulator = nullptr;
VantiroApi *api = nullptr;

// What the client reported for the current input.
struct Outcomes {
	QStringList failures; // labels of requestFailed
	int results = 0;      // every other signal
	int sessionEnds = 0;  // of them, sessionEnded
};
Outcomes seen;

void countOutcomes(VantiroApi *client)
{
	auto result = []() {
		++seen.results;
	};
	QObject::connect(client, &VantiroApi::signedIn, result);
	QObject::connect(client, &VantiroApi::signedOut, result);
	QObject::connect(client, &VantiroApi::accountLoaded, result);
	QObject::connect(client, &VantiroApi::channelsLoaded, result);
	QObject::connect(client, &VantiroApi::ingestLoaded, result);
	QObject::connect(client, &VantiroApi::pluginReleaseLoaded, result);
	QObject::connect(client, &VantiroApi::streamProfileLoaded, result);
	QObject::connect(client, &VantiroApi::streamProfileSaved, result);
	QObject::connect(client, &VantiroApi::categoriesLoaded, result);
	QObject::connect(client, &VantiroApi::liveStatsLoaded, result);
	QObject::connect(client, &VantiroApi::chatLoaded, result);
	QObject::connect(client, &VantiroApi::chatMessageSent, result);
	QObject::connect(client, &VantiroApi::providerAuthorizationReady, result);
	QObject::connect(client, &VantiroApi::sessionEnded, [result]() {
		result();
		++seen.sessionEnds;
	});
	QObject::connect(client, &VantiroApi::requestFailed,
			 [](const QString &operation, const QString &) { seen.failures.append(operation); });
}

// True once the operation has ended: its own failure, or as many outcomes as a success brings.
bool ended(const Operation &operation)
{
	if (seen.failures.contains(operation.label) || seen.sessionEnds > 0)
		return true;
	const int others = seen.results + int(seen.failures.size());
	return others >= (operation.followUps > 0 ? operation.followUps : 1);
}

bool waitUntil(const std::function<bool()> &condition)
{
	QElapsedTimer clock;
	clock.start();
	while (!condition()) {
		if (clock.elapsed() > 5000)
			return false;
		QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
	}
	return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzzharness::start(false);
	emulator = new VantiroEmulator;
	fuzzharness::require(emulator->listen(), "the emulator listens");
	api = new VantiroApi;
	api->setBaseUrl(emulator->baseUrl());
	// Small, so that oversized bodies are among the inputs.
	api->setReplyLimit(64 * 1024);
	// A body the network layer drops unseen (a redirect's) ends by the time bound instead.
	api->setReplyTimeout(2000);
	countOutcomes(api);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	const Operation &operation = operations().at(data[1] % operations().size());
	const int transport = (data[0] >> 4) & 3;

	VantiroEmulator::ScriptedReply reply;
	reply.status = statuses[data[0] & 15];
	reply.body = fuzzharness::bytes(data + 2, size - 2);
	reply.closeBeforeReply = transport == 1;
	reply.closeMidBody = transport == 2;
	reply.neverAnswer = transport == 3;
	if (data[0] & 0x40)
		reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));

	const bool signOut = operation.label == QLatin1String("Sign out");
	seen = Outcomes();
	emulator->clearRequests();
	api->setSessionToken(emulator->demoToken());
	emulator->scriptNext(operation.method, operation.path, reply);
	operation.start(*api);

	if (reply.neverAnswer) {
		fuzzharness::require(waitUntil([]() { return !emulator->requests().isEmpty(); }),
				     "the request reaches the emulator");
		api->abortAll();
		// A sign-out has ended the session here before its request went.
		fuzzharness::require(seen.failures == QStringList{operation.label} && seen.results == (signOut ? 1 : 0),
				     "abortAll ends the request with its own failure, at once");
	} else {
		fuzzharness::require(waitUntil([&operation]() { return ended(operation); }),
				     "every request ends in an outcome");
		// Signed out at once; the request to the service goes on after it.
		fuzzharness::require(waitUntil([&operation]() { return !api->requestInFlight(operationOf(operation.label)); }),
				     "the request ends");
	}
	fuzzharness::settle();

	// Exactly one outcome: the operation's failure alone, or its result (or its refresh's) alone.
	// A sign-out is signedOut at once, and then maybe the service's failure; a 401 ends the session
	// (the release check, not the account's, reports its own failure as well).
	const bool failed = seen.failures.contains(operation.label);
	const bool release = operation.label == QLatin1String("Check for updates");
	if (signOut)
		fuzzharness::require(seen.results == 1 && seen.failures.size() <= 1, "sign-out ends the session once");
	else if (seen.sessionEnds > 0)
		fuzzharness::require(seen.sessionEnds == 1 && seen.results == 1 &&
					     seen.failures.size() == (release ? 1 : 0) && api->sessionToken().isEmpty(),
				     "a 401 ends the session, once");
	else if (failed)
		fuzzharness::require(seen.failures.size() == 1 && seen.results == 0, "a failure is the only outcome");
	else
		fuzzharness::require(seen.results + seen.failures.size() == qMax(operation.followUps, 1),
				     "a success is the only outcome");
	fuzzharness::require(api->sessionToken().isEmpty() || VantiroApi::isUsableToken(api->sessionToken()),
			     "no token with a control character");
	for (const VantiroEmulator::RecordedRequest &request : emulator->requests())
		fuzzharness::require(!request.header("Authorization").contains('\n') &&
					     !request.header("Authorization").contains('\r'),
				     "no header line from a token");
	fuzzharness::require(emulator->scriptedRepliesLeft() == 0, "the scripted reply was used");
	return 0;
}
