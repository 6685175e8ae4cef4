// SPDX-License-Identifier: GPL-2.0-or-later
// The service client on the wire: every request as the emulator received it, and
// every reply shape turned into exactly one outcome.

#include "api-signal-log.hpp"
#include "compact-json.hpp"
#include "emulator-http.hpp"
#include "module-texts.hpp"
#include "obs-host-controls.hpp"
#include "operation-of.hpp"
#include "tls-file-server.hpp"
#include "vantiro-api.hpp"
#include "vantiro-emulator.hpp"
#include "vantiro-version.hpp"
#include "wait-until.hpp"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QTest>
#include <QTimer>

#include <functional>

using ApiCall = std::function<void(VantiroApi &)>;
using Reply = VantiroEmulator::ScriptedReply;
// QTest data tables find columns by meta-type, so these two declarations let a row hold a whole
// client call or a whole scripted reply, and let QFETCH take it out again.
Q_DECLARE_METATYPE(ApiCall)
Q_DECLARE_METATYPE(Reply)

// Reaches the client's internal pipeline for the path rules.
class VantiroApiTestAccess {
public:
	// Sends a bare path through the same get() that the operations use. The operation is fixed to
	// LoadAccount, so the path and the base URL are the only things that vary in the URL tests,
	// and a failure would be reported under that operation.
	static void get(VantiroApi &api, const QString &path, VantiroApi::SuccessCallback onSuccess)
	{
		api.get(path, {vantiro::Operation::LoadAccount, {}}, std::move(onSuccess));
	}
};

namespace {

// These four texts are compared for equality with the second argument of requestFailed, so a
// change of wording in the client has to be made here as well. This first one covers both a body
// that does not parse and a body beyond the reply limit.
const QString invalidResponse = QStringLiteral("Vantiro returned an invalid response.");
const QString noAuthorizationUrl = QStringLiteral("No authorization URL was returned.");
// Expected for a missing, blank or non-string token, and also for one that holds control
// characters.
const QString noSession = QStringLiteral("The account response did not include a session.");
const QString redirectRefused = QStringLiteral("Vantiro redirected the request to another site; it was not followed.");

#if defined(Q_OS_MACOS)
// The last path segment follows the platform the test is built for, because the client asks for
// the release of its own platform. Tests script and compare this constant instead of a literal
// path, so they hold on each of the three branches.
const QByteArray releasePath = "/api/plugin/releases/latest/macos";
#elif defined(Q_OS_WIN)
const QByteArray releasePath = "/api/plugin/releases/latest/windows";
#else
const QByteArray releasePath = "/api/plugin/releases/latest/linux";
#endif

// One emulator, one client pointed at it and one log of the client's signals. Member order
// matters: the log is built from &api and so comes after it, and since destruction runs backwards
// the client goes before the servers it may still have requests open to. A test can therefore end
// while a reply is still outstanding.
struct ApiFixture {
	VantiroEmulator emulator;
	VantiroEmulator pacer; // a second server, only to let the event loop run a full round trip
	// Separate from the client's own network manager, so the extra request made by settle() takes
	// none of the client's connections and does not show up in emulator.requests().
	QNetworkAccessManager pacerNetwork;
	VantiroApi api;
	ApiSignalLog log{&api};

	// Starts both servers before the client takes the emulator's base URL. No token is set here: a
	// test that needs a session calls signIn(), and one that does not sends its requests without
	// an Authorization header.
	ApiFixture()
	{
		emulator.listen();
		pacer.listen();
		api.setBaseUrl(emulator.baseUrl());
	}

	// Runs the event loop until the log holds at least `count` entries. The count runs from the
	// start of the fixture, not from the call, so a second fetch in the same test waits for 2.
	// Reaching the count does not rule out a further outcome; tests that need an exact number call
	// settle() and then compare.
	bool waitForOutcomes(int count = 1, int timeoutMs = 10000)
	{
		return QTest::qWaitFor([&]() { return log.entries.size() >= count; }, timeoutMs);
	}

	// The same kind of wait, on what the emulator has received. It is the one to use when no
	// outcome will come, as with a silent reply, or when a request has to be on the wire before
	// the next step. The count is cumulative here too.
	bool waitForRequests(int count, int timeoutMs = 10000)
	{
		return QTest::qWaitFor([&]() { return emulator.requests().size() >= count; }, timeoutMs);
	}

	// Lets anything still queued for the client surface: a late second outcome would show up here.
	void settle()
	{
		// A full round trip to the second server takes the event loop through socket work as well
		// as queued events, which a fixed sleep or a single processEvents() would not ensure.
		QNetworkReply *reply = pacerNetwork.get(QNetworkRequest(pacer.baseUrl().resolved(QUrl("/settle"))));
		waitUntil([reply]() { return reply->isFinished(); }, DeferredDeletes::Wait, 10000);
		delete reply;
		// Qt holds back deleteLater() objects while control stays at the level where they were
		// posted, and a test function does not return to an outer loop. Sending the DeferredDelete
		// events by hand destroys them now, and processEvents() then delivers whatever the
		// destruction set off.
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QCoreApplication::processEvents();
	}

	// Puts the emulator's token straight into the client without a login request, so the request
	// list and the log both start empty. It does not revive a session on the emulator: after a
	// sign-out the same token is refused.
	void signIn() { api.setSessionToken(emulator.demoToken()); }

	// The failure text the network layer gives for an HTTP error status.
	QString networkErrorText(const QByteArray &path, const QByteArray &reason) const
	{
		// The three-argument arg() replaces the markers in one pass, so a percent sequence inside
		// a URL or path is not taken for another marker. The base URL must have no trailing slash,
		// as `path` brings its own. `reason` has to be the phrase the emulator puts on its status
		// line.
		return QStringLiteral("Error transferring %1%2 - server replied: %3")
			.arg(emulator.baseUrl().toString(), QString::fromLatin1(path), QString::fromLatin1(reason));
	}
};

// Sets the parts of a reply that nearly any test cares about and leaves the remaining fields at
// their defaults. Callers switch on delays and faults afterwards, on the returned value.
Reply replyWith(int status, const QByteArray &body, const QByteArray &contentType = "application/json")
{
	Reply reply;
	reply.status = status;
	reply.body = body;
	reply.contentType = contentType;
	return reply;
}

// A redirect with an empty body and Location as its one extra header. The location is written as
// given, so a row can pass a relative path or an odd spelling of the scheme.
Reply redirectTo(int status, const QByteArray &location)
{
	Reply reply = replyWith(status, QByteArray());
	reply.headers = {{"Location", location}};
	return reply;
}

// Turns an expected literal into a value that compares by content, whatever the spacing. Text that
// does not parse, or whose top level is not an array, gives an empty array, so the literal has to
// be a valid JSON array for the comparison to mean something.
QJsonArray parsedArray(const QByteArray &json)
{
	return QJsonDocument::fromJson(json).array();
}

// Filled once in initTestCase() and then read by the tests that start a TLS server, so the
// certificate is made a single time for the whole run.
struct TlsMaterial {
	QSslCertificate certificate;
	QSslKey key;
};

} // namespace

// QTest runs the private slots in the order they are declared, and calls a slot once for each row
// of the `_data` slot of the same name. Tests build their own emulator and client, so `tls` is the
// only member they share. State of the process, such as the host log and the module language, does
// outlive a test and is reset where a test depends on it.
class TestApi : public QObject {
	Q_OBJECT

	TlsMaterial tls;

private slots:
	void initTestCase();

	// Pipeline: requests
	void standardHeaders_data();
	void standardHeaders();
	void tokenIsTakenWhenTheRequestIsBuilt();
	void postBodiesAreCompact();
	void requestBodies_data();
	void requestBodies();
	void pathArgumentsAreEncoded_data();
	void pathArgumentsAreEncoded();
	void categoryQuery_data();
	void categoryQuery();
	void requestUrlKeepsOnlyTheOrigin_data();
	void requestUrlKeepsOnlyTheOrigin();
	void baseUrlWithoutHostIsIgnored_data();
	void baseUrlWithoutHostIsIgnored();

	// Pipeline: replies
	void errorMessage_data();
	void errorMessage();
	void successBody_data();
	void successBody();
	void faultsEndInOneOutcome_data();
	void faultsEndInOneOutcome();
	void replyLimitHoldsHoweverFastTheBodyArrives_data();
	void replyLimitHoldsHoweverFastTheBodyArrives();
	void abortAllReportsEveryRequestBeforeReturning();
	void neverAnsweringServerLeavesTheLoopRunning();
	void serverGoingAwayEndsTheWait();

	// Redirects and the bearer token
	void sameOriginRedirectIsFollowed_data();
	void sameOriginRedirectIsFollowed();
	void redirectToAnotherOriginIsRefused_data();
	void redirectToAnotherOriginIsRefused();

	// Operations
	void failureLabels_data();
	void failureLabels();
	void login_data();
	void login();
	void signedInHandlerAlreadySeesTheToken();
	void logoutWithoutTokenSignsOutAtOnce();
	void logoutClearsTheSession();
	void failedLogoutStillEndsTheSession();
	void logoutIsNotStuckBehindSilentRequests();
	void silentServiceEndsInTime_data();
	void silentServiceEndsInTime();
	void tokenWithControlCharactersIsRefused_data();
	void tokenWithControlCharactersIsRefused();
	void unauthorizedEndsTheSession_data();
	void unauthorizedEndsTheSession();
	void repliesOfAnEarlierSessionAreDropped_data();
	void repliesOfAnEarlierSessionAreDropped();
	void requestsInFlightAreCounted();
	void outcomeHandlerMayDestroyTheClient_data();
	void outcomeHandlerMayDestroyTheClient();
	void changesRefreshAfterSuccessOnly_data();
	void changesRefreshAfterSuccessOnly();
	void liveStatsFallBackToPlatforms_data();
	void liveStatsFallBackToPlatforms();
	void listsAreCutToTheirBounds_data();
	void listsAreCutToTheirBounds();
	void logNamesTheOperationInEnglish();
	void providerConnectionNeedsAWebUrl_data();
	void providerConnectionNeedsAWebUrl();

	// The emulator's service, driven through the client
	void accountPathsNeedTheSession();
	void accountChannelsAndIngest();
	void releaseMetadata();
	void channelSelectionAndRemoval();
	void browserConnectionAddsAChannel();
	void manualDestination_data();
	void manualDestination();
	void streamProfileRoundTrip();
	void categorySearch_data();
	void categorySearch();
	void liveStatsFollowTheStreamState();
	void chatSendReachesItsTargets_data();
	void chatSendReachesItsTargets();
	void httpsAndStaticFiles();
};

// Runs once, before the other slots. If a check fails here QTest does not go on to the tests, so
// they can rely on a usable certificate and key.
void TestApi::initTestCase()
{
	const TestCertificate made = makeTestCertificate();
	QVERIFY2(made.valid(), qPrintable(made.error));
	tls.certificate = QSslCertificate(made.certificatePem, QSsl::Pem);
	// The key is parsed as an elliptic-curve key. PEM text of another algorithm would give a null
	// key, which the next check catches before a TLS server is started with it.
	tls.key = QSslKey(made.keyPem, QSsl::Ec, QSsl::Pem);
	QVERIFY(!tls.certificate.isNull() && !tls.key.isNull());
	// Trusted, so that a redirect the client wrongly followed to https would really arrive.
	trustCertificateInThisProcess(made.certificatePem);
}

// An empty `authorization` column means that the header must be absent, not that it is present
// with no value.
void TestApi::standardHeaders_data()
{
	QTest::addColumn<bool>("post");
	QTest::addColumn<QString>("token");
	QTest::addColumn<QByteArray>("authorization");

	QTest::newRow("GET without token") << false << QString() << QByteArray();
	QTest::newRow("GET with token") << false << QStringLiteral("tok-123") << QByteArray("Bearer tok-123");
	// Only the outer white space goes. The token \" \t tok 123 \n\" becomes \"tok 123\", with its
	// inner space kept, because that space belongs to the token.
	QTest::newRow("GET with padded token")
		<< false << QStringLiteral(" \t tok 123 \n") << QByteArray("Bearer tok 123");
	// Trimming leaves nothing of a blank token, so it counts as no token and no Authorization
	// header is sent.
	QTest::newRow("GET with blank token") << false << QStringLiteral("   ") << QByteArray();
	QTest::newRow("POST without token") << true << QString() << QByteArray();
	QTest::newRow("POST with token") << true << QStringLiteral("tok-123") << QByteArray("Bearer tok-123");
	QTest::newRow("POST with padded token")
		<< true << QStringLiteral("  tok-123  ") << QByteArray("Bearer tok-123");
}

// Sends one GET or one POST and checks what they have in common. Whether the call succeeds is not
// looked at: without a token the emulator refuses the account, but it has recorded the request by
// then.
void TestApi::standardHeaders()
{
	QFETCH(bool, post);
	QFETCH(QString, token);
	QFETCH(QByteArray, authorization);

	ApiFixture f;
	f.api.setSessionToken(token);
	// Trimming happens when the token is stored, so sessionToken() already returns the form that
	// goes on the wire.
	QCOMPARE(f.api.sessionToken(), token.trimmed());
	if (post)
		f.api.saveStreamProfile(QJsonObject());
	else
		f.api.fetchAccount();
	QVERIFY(f.waitForOutcomes());

	// Neither of the two calls is followed by a refresh, so exactly one request is expected and
	// first() is the one under test.
	QCOMPARE(f.emulator.requests().size(), 1);
	const auto request = f.emulator.requests().first();
	QCOMPARE(request.method, post ? QByteArray("POST") : QByteArray("GET"));
	// Content-Type is expected on the GET as well, although that request has no body.
	QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
	QCOMPARE(request.header("Accept"), QByteArray("application/json"));
	// The project's version, from the one version source.
	QVERIFY(qstrlen(vantiro::pluginVersion) > 0);
	QCOMPARE(request.header("User-Agent"), QByteArray("Vantiro-OBS-Plugin/") + vantiro::pluginVersion);
	// Presence is checked apart from the value: header() is compared with an empty array in the
	// rows without a token, and an Authorization header with nothing in it would pass that
	// comparison alone.
	QCOMPARE(request.hasHeader("Authorization"), !authorization.isEmpty());
	QCOMPARE(request.header("Authorization"), authorization);
	QCOMPARE(request.body, post ? QByteArray("{}") : QByteArray());
}

// Three requests under three tokens: \"first\", \"second\" and none. The first two are left
// unanswered, so they are still open when the token changes under them, and the recorded headers
// show which token each one was built with.
void TestApi::tokenIsTakenWhenTheRequestIsBuilt()
{
	ApiFixture f;
	Reply silent;
	silent.neverAnswer = true;
	f.emulator.scriptNext("GET", "/api/me", silent);
	f.emulator.scriptNext("GET", "/api/channels", silent);
	f.api.setSessionToken(QStringLiteral("first"));
	f.api.fetchAccount();
	// The request has to arrive before the token changes. A change of token ends the requests of
	// the session before it, and one that was still waiting to be sent would never be recorded.
	QVERIFY(f.waitForRequests(1));
	f.api.setSessionToken(QStringLiteral("second"));
	f.api.fetchChannels();
	QVERIFY(f.waitForRequests(2));
	f.api.setSessionToken(QString());
	f.api.fetchIngest();
	// The single outcome comes from the ingest request, which went out without a token and which
	// the emulator refuses. The two silent requests add nothing to the log.
	QVERIFY(f.waitForOutcomes(1));

	QCOMPARE(f.emulator.requestsTo("GET", "/api/me").value(0).header("Authorization"), QByteArray("Bearer first"));
	QCOMPARE(f.emulator.requestsTo("GET", "/api/channels").value(0).header("Authorization"),
		 QByteArray("Bearer second"));
	QVERIFY(!f.emulator.requestsTo("GET", "/api/stream-engine/ingest").value(0).hasHeader("Authorization"));
	// The requests of the earlier tokens ended with them, unreported.
	f.settle();
	QCOMPARE(f.log.names(), QStringList{"requestFailed"});
	QVERIFY(!f.api.requestInFlight(operationOf(QStringLiteral("Load account"))));
	QVERIFY(!f.api.requestInFlight(operationOf(QStringLiteral("Load channels"))));
}

// Compares the raw bytes of POST bodies, both for a call with data and for three calls that have
// nothing to say and still send an empty object.
void TestApi::postBodiesAreCompact()
{
	ApiFixture f;
	f.signIn();
	// Holds what a serialiser could treat differently: a line break, characters outside ASCII and
	// outside the basic plane, a nested list, a fraction and a null.
	const QJsonObject profile{{"title", "Line one\nline two"},
				  {"description", QString::fromUtf8("caf\u00e9 \U0001F3AE")},
				  {"tags", QJsonArray{"a", "b"}},
				  {"nested", QJsonObject{{"deep", QJsonArray{1, 2.5, true, QJsonValue()}}}}};
	f.api.saveStreamProfile(profile);
	f.api.removeChannel(QStringLiteral("ch-kick-1"));
	f.api.startProviderConnection(QStringLiteral("twitch"));
	// Sign-out ends the session's requests still on their way; these have arrived first.
	QVERIFY(f.waitForRequests(3));
	f.api.logout();
	QVERIFY(f.waitForRequests(4));

	// Bodies are looked up by method and path, not by position, because a successful removal is
	// followed by a refresh that may be recorded in between.
	const QByteArray saved = f.emulator.requestsTo("POST", "/api/stream-profile").value(0).body;
	QCOMPARE(saved, compactJson(profile));
	// An independent check beside compactJson(). The line break in the title is escaped inside the
	// JSON string, so a raw one could only come from indented output, and no value in the profile
	// contains two spaces in a row.
	QVERIFY(!saved.contains('\n') && !saved.contains("  "));
	QCOMPARE(f.emulator.requestsTo("POST", "/api/channels/ch-kick-1/remove").value(0).body, QByteArray("{}"));
	QCOMPARE(f.emulator.requestsTo("POST", "/api/connections/twitch/start").value(0).body, QByteArray("{}"));
	QCOMPARE(f.emulator.requestsTo("POST", "/api/auth/logout").value(0).body, QByteArray("{}"));
}

// The expected bodies list their keys alphabetically, since QJsonObject keeps keys sorted and the
// comparison is byte for byte. A field added to a request has to be written at its sorted place
// here.
void TestApi::requestBodies_data()
{
	QTest::addColumn<ApiCall>("call");
	QTest::addColumn<QByteArray>("path");
	QTest::addColumn<QByteArray>("body");

	// Spaces around an address are typing slips, but in a password they may be part of it, so \" p
	// w \" has to reach the service with both of its outer spaces.
	QTest::newRow("login trims the address, not the password") << ApiCall([](VantiroApi &api) {
		api.login(QStringLiteral("  demo@vantiro.test \t"), QStringLiteral(" p w "));
	}) << QByteArray("/api/auth/login") << QByteArray(R"({"email":"demo@vantiro.test","password":" p w "})");
	QTest::newRow("login sends empty fields")
		<< ApiCall([](VantiroApi &api) { api.login(QString(), QString()); }) << QByteArray("/api/auth/login")
		<< QByteArray(R"({"email":"","password":""})");
	QTest::newRow("select") << ApiCall([](VantiroApi &api) {
		api.setChannelSelected(QStringLiteral("ch-kick-1"), true);
	}) << QByteArray("/api/channels/ch-kick-1/selection")
				<< QByteArray(R"({"selected":true})");
	QTest::newRow("deselect") << ApiCall([](VantiroApi &api) {
		api.setChannelSelected(QStringLiteral("ch-kick-1"), false);
	}) << QByteArray("/api/channels/ch-kick-1/selection")
				  << QByteArray(R"({"selected":false})");
	// The platform name \" Facebook \" becomes \"facebook\", and the other fields are trimmed. A
	// display name made of blanks is sent as an empty string instead of being left out.
	QTest::newRow("manual destination trims and lower-cases")
		<< ApiCall([](VantiroApi &api) {
			   api.addManualLiveDestination(QStringLiteral(" Facebook "), QStringLiteral("  "),
							QStringLiteral(" rtmps://live-api-s.facebook.com:443/rtmp/ "),
							QStringLiteral(" FB-1-key "));
		   })
		<< QByteArray("/api/connections/manual")
		<< QByteArray(R"({"displayName":"","provider":"facebook",)"
			      R"("serverUrl":"rtmps://live-api-s.facebook.com:443/rtmp/","streamKey":"FB-1-key"})");
	QTest::newRow("stream on") << ApiCall([](VantiroApi &api) { api.setStreamActive(true); })
				   << QByteArray("/api/stream/state") << QByteArray(R"({"active":true})");
	QTest::newRow("stream off") << ApiCall([](VantiroApi &api) { api.setStreamActive(false); })
				    << QByteArray("/api/stream/state") << QByteArray(R"({"active":false})");
	// A blank channel and a blank platform are left out of the body altogether, and a message that
	// names neither goes to all connected chats.
	QTest::newRow("chat to all, blank target") << ApiCall([](VantiroApi &api) {
		api.sendChatMessage(QStringLiteral(" hi "), QStringLiteral(" "), QStringLiteral("\t"));
	}) << QByteArray("/api/chat/send") << QByteArray(R"({"text":"hi"})");
	QTest::newRow("chat to one channel") << ApiCall([](VantiroApi &api) {
		api.sendChatMessage(QStringLiteral("hi"), QStringLiteral(" 42 "), QString());
	}) << QByteArray("/api/chat/send") << QByteArray(R"({"channelId":"42","text":"hi"})");
	// The platform is trimmed but keeps its capitals, unlike in the manual destination above. An
	// empty text is still sent as an empty string, so the service is the one to judge it.
	QTest::newRow("chat to a platform keeps its case") << ApiCall([](VantiroApi &api) {
		api.sendChatMessage(QString(), QString(), QStringLiteral(" Twitch "));
	}) << QByteArray("/api/chat/send") << QByteArray(R"({"provider":"Twitch","text":""})");
}

// Waits for the request only, as the outcome plays no part here. first() picks the change itself,
// ahead of any refresh that a success sets off.
void TestApi::requestBodies()
{
	QFETCH(ApiCall, call);
	QFETCH(QByteArray, path);
	QFETCH(QByteArray, body);

	ApiFixture f;
	f.signIn();
	call(f.api);
	QVERIFY(f.waitForRequests(1));
	const auto request = f.emulator.requests().first();
	QCOMPARE(request.method, QByteArray("POST"));
	QCOMPARE(request.path, path);
	QCOMPARE(request.body, body);
}

void TestApi::pathArgumentsAreEncoded_data()
{
	QTest::addColumn<ApiCall>("call");
	QTest::addColumn<QByteArray>("path");

	// The helpers capture the argument by value, because the stored call runs in the test function
	// after this data function has returned.
	const auto select = [](const QString &id) {
		return ApiCall([id](VantiroApi &api) { api.setChannelSelected(id, true); });
	};
	const auto remove = [](const QString &id) {
		return ApiCall([id](VantiroApi &api) { api.removeChannel(id); });
	};
	const auto connectTo = [](const QString &provider) {
		return ApiCall([provider](VantiroApi &api) { api.startProviderConnection(provider); });
	};

	// An unencoded slash would split the identifier into two segments and address another
	// resource, so \"a/b\" has to travel as a%2Fb.
	QTest::newRow("slash stays in its segment")
		<< select(QStringLiteral("a/b")) << QByteArray("/api/channels/a%2Fb/selection");
	QTest::newRow("colon") << remove(QStringLiteral("yt:UC123")) << QByteArray("/api/channels/yt%3AUC123/remove");
	QTest::newRow("unreserved kept") << select(QStringLiteral("Az09-._~"))
					 << QByteArray("/api/channels/Az09-._~/selection");
	QTest::newRow("spaces kept, encoded")
		<< remove(QStringLiteral(" id 1 ")) << QByteArray("/api/channels/%20id%201%20/remove");
	// Encoding works on the UTF-8 bytes: U+00FC is C3 BC and U+20AC is E2 82 AC, which gives five
	// escapes for two characters.
	QTest::newRow("UTF-8, upper-case hex")
		<< remove(QString::fromUtf8("\u00fc\u20ac")) << QByteArray("/api/channels/%C3%BC%E2%82%AC/remove");
	// The percent sign is encoded like any other delimiter, so \"%41\" in an identifier becomes
	// %2541. Left alone, it would be read as an escaped \"A\" by the service.
	QTest::newRow("delimiters") << select(QStringLiteral("?#&=+%41;@"))
				    << QByteArray("/api/channels/%3F%23%26%3D%2B%2541%3B%40/selection");
	// An empty identifier is not refused by the client. It leaves an empty segment, seen as two
	// slashes in a row.
	QTest::newRow("empty") << remove(QString()) << QByteArray("/api/channels//remove");
	QTest::newRow("provider as passed")
		<< connectTo(QStringLiteral("YouTube")) << QByteArray("/api/connections/YouTube/start");
	// The dots stay, but with both slashes encoded the whole text is one segment, so \"..\" cannot
	// act as a step up in the path.
	QTest::newRow("provider with slash")
		<< connectTo(QStringLiteral("kick/../x")) << QByteArray("/api/connections/kick%2F..%2Fx/start");
}

// The path is compared in its encoded form. The empty query shows that a question mark in an
// identifier did not end the path early.
void TestApi::pathArgumentsAreEncoded()
{
	QFETCH(ApiCall, call);
	QFETCH(QByteArray, path);

	ApiFixture f;
	f.signIn();
	call(f.api);
	QVERIFY(f.waitForRequests(1));
	QCOMPARE(f.emulator.requests().first().path, path);
	QCOMPARE(f.emulator.requests().first().query, QByteArray());
}

// The query is compared as raw bytes, so the rows fix the order of the two parameters and the
// escapes used: a space is %20, not a plus sign.
void TestApi::categoryQuery_data()
{
	QTest::addColumn<QString>("provider");
	QTest::addColumn<QString>("text");
	QTest::addColumn<QByteArray>("query");

	QTest::newRow("plain") << QStringLiteral("twitch") << QStringLiteral("just chatting")
			       << QByteArray("provider=twitch&q=just%20chatting");
	QTest::newRow("provider trimmed and lower-cased, text trimmed")
		<< QStringLiteral(" KiCk ") << QStringLiteral("  slots  ") << QByteArray("provider=kick&q=slots");
	// The search text is trimmed to nothing, yet the q parameter is kept, so the service sees an
	// empty search and not a missing one.
	QTest::newRow("empty text still sent")
		<< QStringLiteral("twitch") << QStringLiteral("   ") << QByteArray("provider=twitch&q=");
	QTest::newRow("query delimiters encoded") << QStringLiteral("twitch") << QStringLiteral("a&b=c#d+e%f?g/h")
						  << QByteArray("provider=twitch&q=a%26b%3Dc%23d%2Be%25f%3Fg%2Fh");
	QTest::newRow("UTF-8") << QStringLiteral("twitch") << QString::fromUtf8("Pok\u00e9mon")
			       << QByteArray("provider=twitch&q=Pok%C3%A9mon");
	// With the ampersand and the equals sign encoded, the text of a platform name cannot add a
	// second q parameter to the query.
	QTest::newRow("provider delimiters encoded")
		<< QStringLiteral("a&q=x") << QStringLiteral("y") << QByteArray("provider=a%26q%3Dx&q=y");
}

void TestApi::categoryQuery()
{
	QFETCH(QString, provider);
	QFETCH(QString, text);
	QFETCH(QByteArray, query);

	ApiFixture f;
	f.signIn();
	// The answer is scripted because some rows name a platform that the emulator's own search
	// would turn down, and this test is about the query.
	f.emulator.scriptNext("GET", "/api/categories", replyWith(200, R"({"categories":[{"name":"X"}]})"));
	f.api.fetchCategories(provider, text);
	QVERIFY(f.waitForOutcomes());
	const auto request = f.emulator.requests().first();
	QCOMPARE(request.path, QByteArray("/api/categories"));
	QCOMPARE(request.query, query);
	QCOMPARE(f.log.names(), QStringList{"categoriesLoaded"});
	// The signal carries the platform in lower case but with its padding. For \" KiCk \" the query
	// says \"kick\" while the signal says \" kick \", since only the query form is trimmed.
	QCOMPARE(f.log.last().arguments.at(0).toString(), provider.toLower());
	QCOMPARE(f.log.last().arguments.at(1).toJsonArray(), parsedArray(R"([{"name":"X"}])"));
}

// `baseSuffix` is put after the emulator's base URL. From the result the client keeps scheme, host
// and port; path, query and fragment come from the operation or are dropped.
void TestApi::requestUrlKeepsOnlyTheOrigin_data()
{
	QTest::addColumn<QString>("baseSuffix");
	QTest::addColumn<QString>("path");
	QTest::addColumn<QByteArray>("wirePath");
	QTest::addColumn<QByteArray>("wireQuery");

	QTest::newRow("no leading slash")
		<< QString() << QStringLiteral("api/me") << QByteArray("/api/me") << QByteArray();
	QTest::newRow("base with trailing slash")
		<< QStringLiteral("/") << QStringLiteral("/api/me") << QByteArray("/api/me") << QByteArray();
	QTest::newRow("base path replaced") << QStringLiteral("/service/v1/") << QStringLiteral("api/channels")
					    << QByteArray("/api/channels") << QByteArray();
	QTest::newRow("base query dropped") << QStringLiteral("/service?tenant=7&x=1#top") << QStringLiteral("/api/me")
					    << QByteArray("/api/me") << QByteArray();
	QTest::newRow("operation query replaces base query")
		<< QStringLiteral("?tenant=7") << QStringLiteral("/api/categories?provider=twitch&q=a%20b")
		<< QByteArray("/api/categories") << QByteArray("provider=twitch&q=a%20b");
	// The path arrives already encoded and must be neither decoded nor encoded again: %2F must not
	// turn into a slash, and %25 must become neither a bare percent sign nor %2525.
	QTest::newRow("encoded octets travel as written")
		<< QStringLiteral("/x") << QStringLiteral("api/channels/a%2Fb%3Ac%25/remove")
		<< QByteArray("/api/channels/a%2Fb%3Ac%25/remove") << QByteArray();
}

// Goes through the access class and not a public call, since the rows need paths without a leading
// slash and with ready-made escapes. The wire path and query are the whole check, so waiting for
// the request is enough.
void TestApi::requestUrlKeepsOnlyTheOrigin()
{
	QFETCH(QString, baseSuffix);
	QFETCH(QString, path);
	QFETCH(QByteArray, wirePath);
	QFETCH(QByteArray, wireQuery);

	ApiFixture f;
	f.api.setBaseUrl(QUrl(f.emulator.baseUrl().toString() + baseSuffix));
	bool called = false;
	VantiroApiTestAccess::get(f.api, path, [&](const QJsonObject &) { called = true; });
	QVERIFY(f.waitForRequests(1));
	QCOMPARE(f.emulator.requests().first().path, wirePath);
	QCOMPARE(f.emulator.requests().first().query, wireQuery);
}

// Five URLs that name no host. The relative row looks like a host and a path, but without a scheme
// QUrl reads the whole text as a path. The last row is parsed in strict mode, where the space in
// the host makes the URL invalid.
void TestApi::baseUrlWithoutHostIsIgnored_data()
{
	QTest::addColumn<QUrl>("url");
	QTest::newRow("file URL") << QUrl(QStringLiteral("file:///tmp/service"));
	QTest::newRow("empty") << QUrl();
	QTest::newRow("relative") << QUrl(QStringLiteral("service.example/api"));
	QTest::newRow("scheme only") << QUrl(QStringLiteral("https://"));
	QTest::newRow("invalid") << QUrl(QStringLiteral("http://exa mple.com"), QUrl::StrictMode);
}

// An unusable base URL leaves the earlier one in force. The comparison shows that it is still
// stored, and the account request after it shows that the client can still use it.
void TestApi::baseUrlWithoutHostIsIgnored()
{
	QFETCH(QUrl, url);
	ApiFixture f;
	f.api.setBaseUrl(url);
	QCOMPARE(f.api.baseUrl(), f.emulator.baseUrl());
	f.signIn();
	f.api.fetchAccount();
	QVERIFY(f.waitForOutcomes());
	QCOMPARE(f.log.names(), QStringList{"accountLoaded"});
}

// The rows fix how a failure text is chosen: a non-blank string under \"error\", else one under
// \"message\", else the network layer's text. The chosen text is trimmed. Values of other types
// are passed over and not converted, so the number 42 under \"error\" gives way to the message
// \"M\".
void TestApi::errorMessage_data()
{
	QTest::addColumn<int>("status");
	QTest::addColumn<QByteArray>("body");
	QTest::addColumn<QByteArray>("contentType");
	QTest::addColumn<QString>("message"); // empty: the network layer's own text

	const QByteArray json = "application/json";
	QTest::newRow("error") << 400 << QByteArray(R"({"error":"Channel name taken."})") << json
			       << QStringLiteral("Channel name taken.");
	QTest::newRow("error trimmed") << 422 << QByteArray(R"({"error":" \n Needs a title.\t "})") << json
				       << QStringLiteral("Needs a title.");
	QTest::newRow("error before message")
		<< 409 << QByteArray(R"({"message":"M","error":"E"})") << json << QStringLiteral("E");
	QTest::newRow("blank error, message") << 400 << QByteArray(R"({"error":"  ","message":" Use this. "})") << json
					      << QStringLiteral("Use this.");
	QTest::newRow("number error, message")
		<< 400 << QByteArray(R"({"error":42,"message":"M"})") << json << QStringLiteral("M");
	QTest::newRow("object error, message")
		<< 500 << QByteArray(R"({"error":{"text":"x"},"message":"M"})") << json << QStringLiteral("M");
	QTest::newRow("message only") << 503 << QByteArray(R"({"message":"Back soon."})") << json
				      << QStringLiteral("Back soon.");
	QTest::newRow("null error") << 500 << QByteArray(R"({"error":null})") << json << QString();
	QTest::newRow("both blank") << 500 << QByteArray(R"({"error":"","message":" \t "})") << json << QString();
	QTest::newRow("array message") << 503 << QByteArray(R"({"message":["x"]})") << json << QString();
	QTest::newRow("other key") << 403 << QByteArray(R"({"detail":"x"})") << json << QString();
	// The fields are looked for in a top-level object only. An object inside an array does not
	// count, even if it has an \"error\" text.
	QTest::newRow("array body") << 400 << QByteArray(R"([{"error":"x"}])") << json << QString();
	QTest::newRow("HTML error page") << 502
					 << QByteArray("<html><head><title>502 Bad Gateway</title></head><body><h1>Bad "
						       "Gateway</h1></body></html>")
					 << QByteArray("text/html") << QString();
	QTest::newRow("plain text") << 500 << QByteArray("Internal error") << QByteArray("text/plain") << QString();
	QTest::newRow("empty body") << 404 << QByteArray() << json << QString();
	QTest::newRow("401") << 401 << QByteArray(R"({"error":"Sign in required."})") << json
			     << QStringLiteral("Sign in required.");
}

// Each row must give exactly one requestFailed, with the operation's label first and the text
// second. The wait ends at the first outcome, and settle() gives a second one the time to appear.
void TestApi::errorMessage()
{
	QFETCH(int, status);
	QFETCH(QByteArray, body);
	QFETCH(QByteArray, contentType);
	QFETCH(QString, message);

	// Without a token: with one, a 401 ends the session rather than failing.
	ApiFixture f;
	f.emulator.scriptNext("GET", "/api/me", replyWith(status, body, contentType));
	f.api.fetchAccount();
	QVERIFY(f.waitForOutcomes());
	f.settle();
	QCOMPARE(f.log.names(), QStringList{"requestFailed"});
	QCOMPARE(f.log.last().arguments.at(0).toString(), QStringLiteral("Load account"));
	// An empty column asks for the network layer's text, which is put together from the URL of
	// this run and the phrase for the status, as neither is known when the table is written.
	const QString expected =
		message.isEmpty() ? f.networkErrorText("/api/me", emulatorhttp::reasonPhrase(status)) : message;
	QCOMPARE(f.log.last().arguments.at(1).toString(), expected);
}

// With status 200, the rows separate a body that is merely empty or of an unexpected shape, which
// still succeeds with an empty user, from one that is not a single JSON document, which fails.
void TestApi::successBody_data()
{
	QTest::addColumn<QByteArray>("body");
	QTest::addColumn<bool>("succeeds");
	QTest::addColumn<QJsonObject>("user");

	QTest::newRow("object") << QByteArray(R"({"user":{"name":"N"}})") << true << QJsonObject{{"name", "N"}};
	// No body, or nothing but white space, counts as an empty object, so a service that answers
	// without content does not cause a failure.
	QTest::newRow("empty") << QByteArray() << true << QJsonObject();
	QTest::newRow("white space") << QByteArray(" \r\n\t ") << true << QJsonObject();
	QTest::newRow("array") << QByteArray(R"([{"user":{"name":"N"}}])") << true << QJsonObject();
	// The status decides between success and failure. An \"error\" key in a 200 reply changes
	// nothing.
	QTest::newRow("error key is still success")
		<< QByteArray(R"({"error":"ignored","user":{"name":"N"}})") << true << QJsonObject{{"name", "N"}};
	// A value of the wrong type becomes an empty object, so a handler of accountLoaded can rely on
	// getting an object.
	QTest::newRow("user of another type") << QByteArray(R"({"user":"N"})") << true << QJsonObject();
	QTest::newRow("trailing white space") << QByteArray("{}\n\n") << true << QJsonObject();
	QTest::newRow("plain text") << QByteArray("OK") << false << QJsonObject();
	QTest::newRow("truncated") << QByteArray(R"({"user":{"name":)") << false << QJsonObject();
	// Content after the first document makes the reply invalid, whereas the trailing line breaks
	// in the row above do not.
	QTest::newRow("two documents") << QByteArray("{} {}") << false << QJsonObject();
	// The platform's parser takes objects and arrays only at the top.
	QTest::newRow("bare number") << QByteArray("42") << false << QJsonObject();
	QTest::newRow("HTML") << QByteArray("<!doctype html><p>maintenance</p>") << false << QJsonObject();
	// The bytes FF and FE never occur in UTF-8, and C3 opens a two-byte sequence that the closing
	// quote then breaks off.
	QTest::newRow("not UTF-8") << QByteArray("{\"user\":{\"name\":\"\xff\xfe\xc3\"}}") << false << QJsonObject();
}

// Success and failure are both checked down to their arguments, and the entry count after settle()
// shows that a bad body does not produce both.
void TestApi::successBody()
{
	QFETCH(QByteArray, body);
	QFETCH(bool, succeeds);
	QFETCH(QJsonObject, user);

	ApiFixture f;
	f.signIn();
	f.emulator.scriptNext("GET", "/api/me", replyWith(200, body));
	f.api.fetchAccount();
	QVERIFY(f.waitForOutcomes());
	f.settle();
	QCOMPARE(f.log.entries.size(), 1);
	if (succeeds) {
		QCOMPARE(f.log.last().signal, QStringLiteral("accountLoaded"));
		QCOMPARE(f.log.last().arguments.at(0).toJsonObject(), user);
	} else {
		QCOMPARE(f.log.last().signal, QStringLiteral("requestFailed"));
		QCOMPARE(f.log.last().arguments, (QVariantList{QStringLiteral("Load account"), invalidResponse}));
	}
}

// Broken connections, slow replies, oversized bodies and hostile JSON. Whatever the row, the
// client has to report once: never twice, and never not at all.
void TestApi::faultsEndInOneOutcome_data()
{
	QTest::addColumn<Reply>("reply");
	QTest::addColumn<int>("times");        // the same fault for this many requests in a row
	QTest::addColumn<QString>("expected"); // signal name, or "requestFailed: message"; "" takes either

	Reply midBody = replyWith(200, R"({"user":{"name":"a long enough name to cut in half"}})");
	midBody.closeMidBody = true;
	Reply reset;
	reset.closeBeforeReply = true;
	Reply delayed = replyWith(200, R"({"user":{"name":"late"}})");
	delayed.delayMs = 150;
	// The 16 MiB of padding come on top of the surrounding JSON, so the body is slightly longer
	// than 16 MiB and would be valid if it were read to its end.
	QByteArray huge = R"({"user":{"name":"big"},"padding":")" + QByteArray(16 * 1024 * 1024, 'x') + "\"}";
	QByteArray garbage(64 * 1024, '\0');
	// Computed and not random, so each run sends the same bytes. The first two are 13 and 252. At
	// the last index the product stays near 519 million, well inside an int.
	for (int i = 0; i < garbage.size(); ++i)
		garbage[i] = static_cast<char>((i * 7919 + 13) % 256);

	QTest::newRow("closed mid-body") << midBody << 1 << QString();
	QTest::newRow("closed mid-body, error status") << [] {
		Reply r = replyWith(500, R"({"error":"half of this is never sent"})");
		r.closeMidBody = true;
		return r;
	}() << 1 << QString();
	// The network layer sends a request once more when the connection drops before any reply.
	QTest::newRow("reset, then answered") << reset << 1 << QString();
	// Four resets are queued because the network layer repeats a request by itself: the repeats
	// have to meet a reset as well, or the emulator's normal answer would turn the row into a
	// success.
	QTest::newRow("reset every time") << reset << 4 << QStringLiteral("requestFailed");
	QTest::newRow("delayed") << delayed << 1 << QStringLiteral("accountLoaded");
	QTest::newRow("16 MiB body") << replyWith(200, huge) << 1
				     << QStringLiteral("requestFailed: ") + invalidResponse;
	// The cut at 4 MiB falls inside the padding, so adding a quote and a brace closes the string
	// and the object again. The row shows that a large but acceptable body is still read in full.
	QTest::newRow("4 MiB body") << replyWith(200, huge.left(4 * 1024 * 1024) + "\"}") << 1
				    << QStringLiteral("accountLoaded");
	// The body never ends, so the client can finish only by stopping at its own limit. The same
	// object serves two rows: a row stores a copy, so changing the status afterwards does not
	// touch the first one.
	Reply endless = replyWith(200, R"({"user":{"name":")");
	endless.endlessBody = true;
	QTest::newRow("endless body") << endless << 1 << QStringLiteral("requestFailed: ") + invalidResponse;
	endless.status = 500;
	QTest::newRow("endless body, error status")
		<< endless << 1 << QStringLiteral("requestFailed: ") + invalidResponse;
	QTest::newRow("binary garbage") << replyWith(200, garbage, "application/octet-stream") << 1
					<< QStringLiteral("requestFailed: ") + invalidResponse;
	QTest::newRow("nested arrays") << replyWith(200, QByteArray(200000, '[')) << 1
				       << QStringLiteral("requestFailed: ") + invalidResponse;
	// This document is complete, with each of its 100000 objects closed, so the failure is owed to
	// the depth alone and not to a missing end as in the row before.
	QTest::newRow("nested objects, closed")
		<< replyWith(200, QByteArray("{\"a\":").repeated(100000) + "1" + QByteArray("}").repeated(100000)) << 1
		<< QStringLiteral("requestFailed: ") + invalidResponse;
	// Only the signal name is expected, without a text. On an error status an unreadable body
	// costs the service's message, not the report of the failure.
	QTest::newRow("nested, error status")
		<< replyWith(500, QByteArray("{\"error\":").repeated(100000)) << 1 << QStringLiteral("requestFailed");
}

// Runs one account request against the fault and checks three layers: exactly one outcome, an
// outcome of one of the two permitted kinds, and then whatever the row asks for in particular.
void TestApi::faultsEndInOneOutcome()
{
	QFETCH(Reply, reply);
	QFETCH(int, times);
	QFETCH(QString, expected);

	ApiFixture f;
	f.signIn();
	for (int i = 0; i < times; ++i)
		f.emulator.scriptNext("GET", "/api/me", reply);
	f.api.fetchAccount();
	// Three times the usual limit, since the rows with many megabytes need longer to be sent and
	// parsed.
	QVERIFY(f.waitForOutcomes(1, 30000));
	f.settle();
	QCOMPARE(f.log.entries.size(), 1);
	const ApiSignalLog::Entry &outcome = f.log.last();
	QVERIFY2(outcome.signal == QLatin1String("accountLoaded") || outcome.signal == QLatin1String("requestFailed"),
		 qPrintable(outcome.signal));
	if (outcome.signal == QLatin1String("requestFailed")) {
		QCOMPARE(outcome.arguments.at(0).toString(), QStringLiteral("Load account"));
		QVERIFY(!outcome.arguments.at(1).toString().isEmpty());
	}
	// A row may give the signal alone or the signal with its text. \"requestFailed: \" is 15
	// characters long, so mid(15) leaves just the text.
	if (expected.startsWith(QLatin1String("requestFailed: "))) {
		QCOMPARE(outcome.signal, QStringLiteral("requestFailed"));
		QCOMPARE(outcome.arguments.value(1).toString(), expected.mid(15));
	} else if (!expected.isEmpty()) {
		QCOMPARE(outcome.signal, expected);
	}
}

// The bound is 64 KiB, or 65536 bytes. A body of exactly that size is accepted and one of 65537 is
// not, so the limit itself is an allowed length.
void TestApi::replyLimitHoldsHoweverFastTheBodyArrives_data()
{
	QTest::addColumn<int>("bodyBytes");
	QTest::addColumn<bool>("accepted");

	// A local server hands over a whole body before the network layer reports any progress.
	QTest::newRow("well over the bound") << 1024 * 1024 << false;
	QTest::newRow("one byte over") << 64 * 1024 + 1 << false;
	QTest::newRow("at the bound") << 64 * 1024 << true;
}

void TestApi::replyLimitHoldsHoweverFastTheBodyArrives()
{
	QFETCH(int, bodyBytes);
	QFETCH(bool, accepted);

	ApiFixture f;
	f.api.setReplyLimit(64 * 1024);
	f.signIn();
	const QByteArray head = R"({"user":{"name":"big"},"padding":")";
	// Pads the object to the exact size wanted. The head has 34 bytes and the closing quote and
	// brace 2, so a body of 65536 bytes gets 65500 of padding. The check below guards this sum if
	// the head is ever changed.
	const QByteArray body = head + QByteArray(bodyBytes - head.size() - 2, 'x') + "\"}";
	QCOMPARE(body.size(), bodyBytes);
	for (int run = 0; run < 3; ++run)
		f.emulator.scriptNext("GET", "/api/me", replyWith(200, body));
	// How a body is split on arrival can differ from one request to the next, so the same reply is
	// tried three times. The outcomes add up in the log, which is why the wait is for run + 1.
	for (int run = 0; run < 3; ++run) {
		f.api.fetchAccount();
		QVERIFY(f.waitForOutcomes(run + 1));
		const ApiSignalLog::Entry &outcome = f.log.last();
		if (accepted) {
			QCOMPARE(outcome.signal, QStringLiteral("accountLoaded"));
		} else {
			QCOMPARE(outcome.signal, QStringLiteral("requestFailed"));
			QCOMPARE(outcome.message(), invalidResponse);
		}
	}
	f.settle();
	QCOMPARE(f.log.entries.size(), 3);
}

// Covers both that abortAll() reports and when it does: the four failures must be in the log by
// the time the call returns, with no turn of the event loop in between.
void TestApi::abortAllReportsEveryRequestBeforeReturning()
{
	ApiFixture f;
	f.signIn();
	Reply silent;
	silent.neverAnswer = true;
	f.emulator.scriptNext("GET", "/api/me", silent);
	f.emulator.scriptNext("GET", "/api/channels", silent);
	f.emulator.scriptNext("POST", "/api/chat/send", silent);
	// Scripted a second time for the same path, as each scripted reply answers one request. Two
	// requests of the same operation show that the client reports per request and not per
	// operation.
	f.emulator.scriptNext("GET", "/api/channels", silent);
	f.api.fetchAccount();
	f.api.fetchChannels();
	f.api.sendChatMessage(QStringLiteral("hi"), QString(), QString());
	f.api.fetchChannels();
	// Four open requests fit on the connections the network layer allows for one host, so they can
	// all arrive before the abort.
	QVERIFY(f.waitForRequests(4));
	QVERIFY(f.log.entries.isEmpty());

	f.api.abortAll();
	QCOMPARE(f.log.entries.size(), 4);
	QStringList labels;
	for (const ApiSignalLog::Entry &entry : f.log.entries) {
		QCOMPARE(entry.signal, QStringLiteral("requestFailed"));
		QCOMPARE(entry.arguments.at(1).toString(), QStringLiteral("Operation canceled"));
		labels.append(entry.arguments.at(0).toString());
	}
	// Sorted because the order in which the requests are ended is not part of what is promised;
	// only the set of labels is.
	labels.sort();
	QCOMPARE(labels, (QStringList{"Load account", "Load channels", "Load channels", "Send chat"}));

	// With nothing left in flight a second call has to stay quiet, and the aborted replies must
	// not report again once the event loop runs.
	f.api.abortAll();
	f.settle();
	QCOMPARE(f.log.entries.size(), 4);

	// The client still works afterwards.
	f.api.fetchAccount();
	QVERIFY(f.waitForOutcomes(5));
	QCOMPARE(f.log.last().signal, QStringLiteral("accountLoaded"));
}

// One request is left hanging on purpose while a timer and a second request go through. The
// hanging one is still open when the fixture is destroyed.
void TestApi::neverAnsweringServerLeavesTheLoopRunning()
{
	ApiFixture f;
	f.signIn();
	Reply silent;
	silent.neverAnswer = true;
	f.emulator.scriptNext("GET", "/api/live/stats", silent);
	f.api.fetchLiveStats();
	QVERIFY(f.waitForRequests(1));
	// Other requests and timers go on while that one hangs.
	bool fired = false;
	// A zero timer fires only when the event loop runs, so `fired` would stay false if a call
	// blocked while waiting for its reply.
	QTimer::singleShot(0, [&]() { fired = true; });
	f.api.fetchAccount();
	QVERIFY(f.waitForOutcomes());
	QVERIFY(fired);
	// The account is the only outcome: the silent request has neither failed nor finished in the
	// meantime.
	QCOMPARE(f.log.names(), QStringList{"accountLoaded"});
}

// Closing the emulator ends the connection under an open request, and the client has to report
// that instead of waiting on. The network layer's wording for it is left open, so the text is only
// required not to be empty.
void TestApi::serverGoingAwayEndsTheWait()
{
	ApiFixture f;
	f.signIn();
	Reply silent;
	silent.neverAnswer = true;
	f.emulator.scriptNext("POST", "/api/stream/state", silent);
	f.api.setStreamActive(true);
	QVERIFY(f.waitForRequests(1));
	f.emulator.close();
	QVERIFY(f.waitForOutcomes());
	f.settle();
	QCOMPARE(f.log.names(), QStringList{"requestFailed"});
	QCOMPARE(f.log.last().arguments.at(0).toString(), QStringLiteral("Start stream session"));
	QVERIFY(!f.log.last().arguments.at(1).toString().isEmpty());
}

// The placeholders are filled in by the test, because the emulator's address is known only once it
// is listening.
void TestApi::sameOriginRedirectIsFollowed_data()
{
	QTest::addColumn<int>("status");
	QTest::addColumn<QString>("location"); // "{base}" is the emulator's base URL, "{authority}" its host and port
	QTest::addColumn<bool>("post");

	QTest::newRow("relative") << 302 << QStringLiteral("/api/channels") << false;
	QTest::newRow("absolute") << 301 << QStringLiteral("{base}/api/channels") << false;
	// Scheme names ignore case, so the origin check must not take HTTP and http for two different
	// sites.
	QTest::newRow("upper-case scheme") << 302 << QStringLiteral("HTTP://{authority}/api/channels") << false;
	// A 307 asks for the same method and body again, so the redirected request has to be a POST
	// that still carries the profile.
	QTest::newRow("POST kept by 307") << 307 << QStringLiteral("/api/stream-profile") << true;
}

void TestApi::sameOriginRedirectIsFollowed()
{
	QFETCH(int, status);
	QFETCH(QString, location);
	QFETCH(bool, post);

	ApiFixture f;
	f.signIn();
	const QUrl base = f.emulator.baseUrl();
	const QByteArray target = QString(location)
					  .replace(QLatin1String("{base}"), base.toString())
					  .replace(QLatin1String("{authority}"), base.authority())
					  .toUtf8();
	// The redirect is scripted once. The repeated POST goes to the same path and then gets the
	// emulator's normal answer, so the redirect does not loop.
	if (post) {
		f.emulator.scriptNext("POST", "/api/stream-profile", redirectTo(status, target));
		f.api.saveStreamProfile(QJsonObject{{"title", "T"}});
	} else {
		f.emulator.scriptNext("GET", "/api/me", redirectTo(status, target));
		f.api.fetchAccount();
	}
	QVERIFY(f.waitForOutcomes());
	f.settle();
	// The outcome belongs to the operation that was started, not to the path that answered: an
	// account request redirected to the channels still ends in accountLoaded.
	QCOMPARE(f.log.names(), QStringList{post ? "streamProfileSaved" : "accountLoaded"});
	const auto requests = f.emulator.requests();
	QVERIFY(requests.size() >= 2);
	QCOMPARE(requests.last().path, post ? QByteArray("/api/stream-profile") : QByteArray("/api/channels"));
	// Within one origin the token has to travel along, or the redirected request would be refused
	// as signed out.
	QCOMPARE(requests.last().header("Authorization"), QByteArray("Bearer ") + f.emulator.demoToken().toUtf8());
	if (post)
		QCOMPARE(requests.last().body, QByteArray(R"({"title":"T"})"));
}

// The targets are names and not URLs, as the ports are known only at run time. An origin is
// scheme, host and port together, and the rows change them one at a time where the setup allows
// it.
void TestApi::redirectToAnotherOriginIsRefused_data()
{
	QTest::addColumn<QString>("target"); // other port, other host, other scheme
	QTest::addColumn<bool>("post");
	QTest::addColumn<bool>("withToken");

	QTest::newRow("other port") << QStringLiteral("port") << false << true;
	QTest::newRow("other port, POST") << QStringLiteral("port") << true << true;
	QTest::newRow("other port, no token") << QStringLiteral("port") << false << false;
	QTest::newRow("other host, same server") << QStringLiteral("host") << false << true;
	QTest::newRow("https on another port") << QStringLiteral("https") << false << true;
	QTest::newRow("other scheme, same host and port") << QStringLiteral("scheme") << false << true;
}

// Two emulators show where a request would land: `other` must see none at all, and the first one
// only the original request. For the rows that point back at the first server under another name
// or scheme, it is the count of 1 that tells.
void TestApi::redirectToAnotherOriginIsRefused()
{
	QFETCH(QString, target);
	QFETCH(bool, post);
	QFETCH(bool, withToken);

	ApiFixture f;
	VantiroEmulator other;
	if (target == QLatin1String("https"))
		QVERIFY(other.listenTls(tls.certificate, tls.key));
	else
		QVERIFY(other.listen());
	QUrl location = other.baseUrl();
	if (target == QLatin1String("host")) {
		// Same server and same port, but reached under the name localhost. The text of the host is
		// what counts, not the machine behind it.
		location = f.emulator.baseUrl();
		location.setHost(QStringLiteral("localhost"));
	} else if (target == QLatin1String("scheme")) {
		location = f.emulator.baseUrl();
		// Claims https on the port that speaks plain HTTP. Host and port agree, so the scheme
		// alone has to make the client refuse.
		location.setScheme(QStringLiteral("https"));
	}
	location.setPath(post ? QStringLiteral("/api/chat/send") : QStringLiteral("/api/me"));

	if (withToken)
		f.signIn();
	const QByteArray path = post ? "/api/chat/send" : "/api/me";
	// 307 is used for the POST because it would send the body again, which here is the chat text.
	// For the GET a plain 302 is enough.
	f.emulator.scriptNext(post ? "POST" : "GET", path, redirectTo(post ? 307 : 302, location.toEncoded()));
	if (post)
		f.api.sendChatMessage(QStringLiteral("secret text"), QString(), QString());
	else
		f.api.fetchAccount();
	QVERIFY(f.waitForOutcomes());
	f.settle();

	QCOMPARE(f.log.names(), QStringList{"requestFailed"});
	// The refusal is reported under the operation that was started and with a text of its own, not
	// as a network error.
	QCOMPARE(f.log.last().arguments,
		 (QVariantList{post ? QStringLiteral("Send chat") : QStringLiteral("Load account"), redirectRefused}));
	QCOMPARE(other.requests().size(), 0);
	QCOMPARE(f.emulator.requests().size(), 1);
}

// One row per operation of the client, with the label it reports under. Two other tests take their
// rows from here, so a new operation added to this table is also tried against a silent service
// and against a change of session. The labels must be known to operationOf(), which those tests
// use.
void TestApi::failureLabels_data()
{
	QTest::addColumn<ApiCall>("call");
	QTest::addColumn<QByteArray>("method");
	QTest::addColumn<QByteArray>("path");
	QTest::addColumn<QString>("label");

	const QByteArray get = "GET";
	const QByteArray post = "POST";
	QTest::newRow("login") << ApiCall([](VantiroApi &a) { a.login("e", "p"); }) << post
			       << QByteArray("/api/auth/login") << "Sign in";
	QTest::newRow("logout") << ApiCall([](VantiroApi &a) { a.logout(); }) << post << QByteArray("/api/auth/logout")
				<< "Sign out";
	QTest::newRow("account") << ApiCall([](VantiroApi &a) { a.fetchAccount(); }) << get << QByteArray("/api/me")
				 << "Load account";
	QTest::newRow("channels") << ApiCall([](VantiroApi &a) { a.fetchChannels(); }) << get
				  << QByteArray("/api/channels") << "Load channels";
	QTest::newRow("ingest") << ApiCall([](VantiroApi &a) { a.fetchIngest(); }) << get
				<< QByteArray("/api/stream-engine/ingest") << "Configure OBS";
	QTest::newRow("release") << ApiCall([](VantiroApi &a) { a.fetchLatestPluginRelease(); }) << get << releasePath
				 << "Check for updates";
	QTest::newRow("profile") << ApiCall([](VantiroApi &a) { a.fetchStreamProfile(); }) << get
				 << QByteArray("/api/stream-profile") << "Load stream information";
	QTest::newRow("save profile") << ApiCall([](VantiroApi &a) { a.saveStreamProfile({}); }) << post
				      << QByteArray("/api/stream-profile") << "Save stream information";
	// The label repeats the platform exactly as it was passed. The padding of \" TwItch \" adds to
	// the spaces of the sentence, which gives two spaces on either side.
	QTest::newRow("categories, provider as passed")
		<< ApiCall([](VantiroApi &a) { a.fetchCategories(" TwItch ", "x"); }) << get
		<< QByteArray("/api/categories") << "Search  TwItch  categories";
	QTest::newRow("select") << ApiCall([](VantiroApi &a) { a.setChannelSelected("c1", true); }) << post
				<< QByteArray("/api/channels/c1/selection") << "Update channel";
	QTest::newRow("connect") << ApiCall([](VantiroApi &a) { a.startProviderConnection("Twitch"); }) << post
				 << QByteArray("/api/connections/Twitch/start") << "Connect Twitch";
	QTest::newRow("remove") << ApiCall([](VantiroApi &a) { a.removeChannel("c1"); }) << post
				<< QByteArray("/api/channels/c1/remove") << "Remove channel";
	QTest::newRow("manual") << ApiCall([](VantiroApi &a) { a.addManualLiveDestination("Instagram", "", "", ""); })
				<< post << QByteArray("/api/connections/manual") << "Add Instagram Live";
	QTest::newRow("live stats") << ApiCall([](VantiroApi &a) { a.fetchLiveStats(); }) << get
				    << QByteArray("/api/live/stats") << "Load platform status";
	QTest::newRow("stream on") << ApiCall([](VantiroApi &a) { a.setStreamActive(true); }) << post
				   << QByteArray("/api/stream/state") << "Start stream session";
	QTest::newRow("stream off") << ApiCall([](VantiroApi &a) { a.setStreamActive(false); }) << post
				    << QByteArray("/api/stream/state") << "Stop stream session";
	QTest::newRow("chat") << ApiCall([](VantiroApi &a) { a.fetchChatMessages(); }) << get
			      << QByteArray("/api/chat/messages") << "Load chat";
	QTest::newRow("send chat") << ApiCall([](VantiroApi &a) { a.sendChatMessage("t", "", ""); }) << post
				   << QByteArray("/api/chat/send") << "Send chat";
}

// Each operation is refused with the same error, so the label is the one thing that differs
// between the failures.
void TestApi::failureLabels()
{
	QFETCH(ApiCall, call);
	QFETCH(QByteArray, method);
	QFETCH(QByteArray, path);
	QFETCH(QString, label);

	ApiFixture f;
	f.signIn();
	f.emulator.scriptNext(method, path, replyWith(500, R"({"error":"boom"})"));
	call(f.api);
	const bool logout = label == QLatin1String("Sign out");
	// Sign-out has two outcomes: signedOut during the call itself, and then the failure when the
	// refusal arrives.
	QVERIFY(f.waitForOutcomes(logout ? 2 : 1));
	f.settle();
	// Sign-out has ended the session here before the service answers.
	const QStringList expected = logout ? QStringList{"signedOut", "requestFailed"} : QStringList{"requestFailed"};
	QCOMPARE(f.log.names(), expected);
	QCOMPARE(f.log.last().arguments, (QVariantList{label, QStringLiteral("boom")}));
	// One request, and no refresh after a failure.
	QCOMPARE(f.emulator.requests().size(), 1);
	QCOMPARE(f.emulator.requests().first().method, method);
	QCOMPARE(f.emulator.requests().first().path, path);
	// A failure with status 500 says nothing about the session, so the token stays, except after
	// sign-out, which drops it whatever the answer.
	QCOMPARE(f.api.sessionToken(), logout ? QString() : f.emulator.demoToken());
}

// `signalToken` and `storedToken` are separate columns because they can differ. In the failing
// rows \"old\" is the token the client held before, which must still be there afterwards.
void TestApi::login_data()
{
	QTest::addColumn<QByteArray>("reply"); // empty: the emulator's own answer
	QTest::addColumn<QString>("password");
	QTest::addColumn<QString>("failure"); // empty: signedIn
	QTest::addColumn<QString>("signalToken");
	QTest::addColumn<QString>("storedToken");
	QTest::addColumn<QJsonObject>("user");

	const QString demoToken = QStringLiteral("vtr_demo_session_5b1e0c7a9d2f4836");
	const QJsonObject demoUser{{"id", "user-demo"},
				   {"name", "Demo Streamer"},
				   {"email", "demo@vantiro.test"},
				   {"plan", QJsonObject{{"id", "pro"}, {"name", "Pro"}}}};
	QTest::newRow("demo account") << QByteArray() << "demo-password" << QString() << demoToken << demoToken
				      << demoUser;
	// Wrong only by its trailing space, which the client must not trim away. The emulator itself
	// refuses it.
	QTest::newRow("wrong password") << QByteArray() << "demo-password "
					<< "Invalid email or password." << QString() << "old" << QJsonObject();
	// The signal hands over the token as the service wrote it, with its padding, while the client
	// stores the trimmed form \"t1\".
	QTest::newRow("padded token") << QByteArray(R"({"sessionToken":"  t1 \n","user":{"name":"U"}})") << "x"
				      << QString() << "  t1 \n"
				      << "t1" << QJsonObject{{"name", "U"}};
	QTest::newRow("no user") << QByteArray(R"({"sessionToken":"t2"})") << "x" << QString() << "t2"
				 << "t2" << QJsonObject();
	QTest::newRow("no token") << QByteArray(R"({"user":{"name":"U"}})") << "x" << noSession << QString() << "old"
				  << QJsonObject();
	QTest::newRow("blank token") << QByteArray(R"({"sessionToken":" \t ","user":{}})") << "x" << noSession
				     << QString() << "old" << QJsonObject();
	QTest::newRow("number token") << QByteArray(R"({"sessionToken":123})") << "x" << noSession << QString() << "old"
				      << QJsonObject();
	// A single space stands for the empty body, because an empty column means that the emulator
	// gives its own answer.
	QTest::newRow("empty body") << QByteArray(" ") << "x" << noSession << QString() << "old" << QJsonObject();
}

// The client starts out with the token \"old\", so a failed sign-in can be seen to leave the
// earlier session alone and a successful one to replace it.
void TestApi::login()
{
	QFETCH(QByteArray, reply);
	QFETCH(QString, password);
	QFETCH(QString, failure);
	QFETCH(QString, signalToken);
	QFETCH(QString, storedToken);
	QFETCH(QJsonObject, user);

	ApiFixture f;
	f.api.setSessionToken(QStringLiteral("old"));
	if (!reply.isEmpty())
		f.emulator.scriptNext("POST", "/api/auth/login", replyWith(200, reply));
	f.api.login(f.emulator.demoEmail(), password);
	QVERIFY(f.waitForOutcomes());
	f.settle();
	QCOMPARE(f.log.entries.size(), 1);
	if (failure.isEmpty()) {
		QCOMPARE(f.log.last().signal, QStringLiteral("signedIn"));
		QCOMPARE(f.log.last().arguments.at(0).toJsonObject(), user);
		QCOMPARE(f.log.last().arguments.at(1).toString(), signalToken);
	} else {
		QCOMPARE(f.log.last().arguments, (QVariantList{QStringLiteral("Sign in"), failure}));
	}
	QCOMPARE(f.api.sessionToken(), storedToken);
}

// Fixes an order inside the client: the token is stored before signedIn is emitted. A handler that
// starts its first request at once, as this one does, would otherwise send it without the new
// token.
void TestApi::signedInHandlerAlreadySeesTheToken()
{
	ApiFixture f;
	QString seen;
	QObject::connect(&f.api, &VantiroApi::signedIn, &f.api, [&]() {
		seen = f.api.sessionToken();
		f.api.fetchAccount();
	});
	f.api.login(f.emulator.demoEmail(), f.emulator.demoPassword());
	QVERIFY(f.waitForOutcomes(2));
	QCOMPARE(seen, f.emulator.demoToken());
	QCOMPARE(f.log.names(), (QStringList{"signedIn", "accountLoaded"}));
	QCOMPARE(f.emulator.requestsTo("GET", "/api/me").value(0).header("Authorization"),
		 QByteArray("Bearer ") + f.emulator.demoToken().toUtf8());
}

// A blank token counts as no session, so there is nothing to tell the service. The signal is
// checked before the event loop has run, which shows that it is emitted during the call.
void TestApi::logoutWithoutTokenSignsOutAtOnce()
{
	ApiFixture f;
	f.api.setSessionToken(QStringLiteral("  "));
	f.api.logout();
	QCOMPARE(f.log.names(), QStringList{"signedOut"});
	f.settle();
	QCOMPARE(f.log.entries.size(), 1);
	QVERIFY(f.emulator.requests().isEmpty());
}

// The session ends locally first and at the service afterwards. The two checks right after
// logout() run before any reply could have arrived.
void TestApi::logoutClearsTheSession()
{
	ApiFixture f;
	f.signIn();
	f.api.logout();
	QCOMPARE(f.log.names(), QStringList{"signedOut"});
	QCOMPARE(f.api.sessionToken(), QString());
	QVERIFY(f.waitForRequests(1));
	QTRY_VERIFY(!f.api.requestInFlight(operationOf(QStringLiteral("Sign out"))));
	// The sign-out request still carries the token that the client has already dropped, since the
	// service could not tell which session to end without it.
	QCOMPARE(f.emulator.requestsTo("POST", "/api/auth/logout").value(0).header("Authorization"),
		 QByteArray("Bearer ") + f.emulator.demoToken().toUtf8());
	QVERIFY(!f.emulator.sessionActive());

	// The old token no longer opens the account.
	f.signIn();
	f.api.fetchAccount();
	QVERIFY(f.waitForOutcomes(2));
	QCOMPARE(f.log.last().signal, QStringLiteral("sessionEnded"));
}

// A refused sign-out does not bring the session back: signedOut has already been reported, the
// failure follows as a second outcome, and the token is empty both before and after it.
void TestApi::failedLogoutStillEndsTheSession()
{
	ApiFixture f;
	f.signIn();
	f.emulator.scriptNext("POST", "/api/auth/logout", replyWith(503, R"({"message":"Try again later."})"));
	f.api.logout();
	QCOMPARE(f.log.names(), QStringList{"signedOut"});
	QCOMPARE(f.api.sessionToken(), QString());
	QVERIFY(f.waitForOutcomes(2));
	f.settle();
	QCOMPARE(f.log.names(), (QStringList{"signedOut", "requestFailed"}));
	QCOMPARE(f.log.last().arguments,
		 (QVariantList{QStringLiteral("Sign out"), QStringLiteral("Try again later.")}));
	QCOMPARE(f.api.sessionToken(), QString());
}

// Six silent polling requests take every connection the network layer opens to one host.
void TestApi::logoutIsNotStuckBehindSilentRequests()
{
	ApiFixture f;
	f.signIn();
	Reply silent;
	silent.neverAnswer = true;
	// Eight requests against six connections leave two waiting inside the network layer. The wait
	// below is therefore for 6, as the last two cannot reach the emulator while the others hang.
	for (int i = 0; i < 8; ++i) {
		f.emulator.scriptNext("GET", "/api/channels", silent);
		f.api.fetchChannels();
	}
	QVERIFY(f.waitForRequests(6));
	f.api.logout();
	QCOMPARE(f.log.names(), QStringList{"signedOut"});
	QVERIFY(f.api.sessionToken().isEmpty());
	// Covers the two queued requests as well as the six on the wire. Ending them is what frees a
	// connection for the sign-out.
	QVERIFY(!f.api.requestInFlight(operationOf(QStringLiteral("Load channels"))));
	// The service hears of it well inside the default time-out.
	QVERIFY(QTest::qWaitFor([&]() { return !f.emulator.requestsTo("POST", "/api/auth/logout").isEmpty(); }, 5000));
	QCOMPARE(f.emulator.requestsTo("POST", "/api/auth/logout").first().header("Authorization"),
		 QByteArray("Bearer ") + f.emulator.demoToken().toUtf8());
}

void TestApi::silentServiceEndsInTime_data()
{
	QTest::addColumn<ApiCall>("call");
	QTest::addColumn<QByteArray>("method");
	QTest::addColumn<QByteArray>("path");
	QTest::addColumn<QString>("label");
	// The rows of the label table are used again, so the time limit is tried with each operation
	// listed there.
	failureLabels_data();
}

// A silent service, and one that sends its headers and then nothing more.
void TestApi::silentServiceEndsInTime()
{
	// Each operation runs twice, each time with a fresh fixture: once with no answer at all and
	// once with an answer that is an hour away. Both have to end in the same failure text.
	QFETCH(ApiCall, call);
	QFETCH(QByteArray, method);
	QFETCH(QByteArray, path);
	QFETCH(QString, label);

	for (const bool headersFirst : {false, true}) {
		ApiFixture f;
		f.signIn();
		// 200 ms instead of the default, so that the whole table runs quickly. The limit is set
		// before the call, because it has to be in force when the request starts.
		f.api.setReplyTimeout(200);
		Reply reply = replyWith(200, R"({"a":)");
		reply.neverAnswer = !headersFirst;
		reply.endlessBody = false;
		// One hour, or 3600000 ms, lies far beyond the limit of 200 ms, so the rest of this reply
		// cannot arrive before the time-out.
		if (headersFirst)
			reply.delayMs = 60 * 60 * 1000;
		f.emulator.scriptNext(method, path, reply);
		call(f.api);
		const bool logout = label == QLatin1String("Sign out");
		QVERIFY(f.waitForOutcomes(logout ? 2 : 1));
		f.settle();
		const ApiSignalLog::Entry &outcome = f.log.last();
		QCOMPARE(outcome.signal, QStringLiteral("requestFailed"));
		QCOMPARE(outcome.arguments, (QVariantList{label, QStringLiteral("Vantiro did not answer in time.")}));
		QCOMPARE(f.log.entries.size(), logout ? 2 : 1);
		// After a time-out the request no longer counts as in flight, so a caller that waits for
		// the earlier one to finish can ask again.
		QVERIFY(!f.api.requestInFlight(operationOf(label)));
	}
}

// The control characters sit inside the token or, for DEL, at its end where trimming does not
// remove it. This differs from the padded tokens in standardHeaders_data(), whose outer tabs and
// line breaks are merely cut off.
void TestApi::tokenWithControlCharactersIsRefused_data()
{
	QTest::addColumn<QString>("token");
	// With its line break intact, this token would end the Authorization header and begin a header
	// of its own choosing.
	QTest::newRow("CR LF header") << QStringLiteral("tok\r\nX-Injected: yes");
	QTest::newRow("LF header") << QStringLiteral("tok\nX-Injected: yes");
	QTest::newRow("CR") << QStringLiteral("tok\rmore");
	// The length is given because the text contains a NUL: 3 characters, the NUL and 3 more make
	// 7. Without it the string would end at \"tok\".
	QTest::newRow("NUL") << QString::fromUtf8("tok\0cut", 7);
	QTest::newRow("tab inside") << QStringLiteral("tok\tmore");
	QTest::newRow("DEL") << QStringLiteral("tok\x7f");
	QTest::newRow("C1 next line") << QStringLiteral("tok\u0085more");
}

// Refused at sign-in like a missing token, and never put on a request.
void TestApi::tokenWithControlCharactersIsRefused()
{
	QFETCH(QString, token);
	ApiFixture f;
	// Tries the token on both ways into the client, first set directly and then received at
	// sign-in. Set directly, it leaves the client with no token at all.
	f.api.setSessionToken(token);
	QCOMPARE(f.api.sessionToken(), QString());
	QVERIFY(!VantiroApi::isUsableToken(token));

	f.api.setSessionToken(QStringLiteral("old"));
	f.emulator.scriptNext("POST", "/api/auth/login",
			      replyWith(200, compactJson({{"sessionToken", token}, {"user", QJsonObject()}})));
	// Scripted because \"old\" is not a token the emulator knows; its own answer would be a
	// refusal that ends the session.
	f.emulator.scriptNext("GET", "/api/me", replyWith(200, "{}"));
	f.api.login(f.emulator.demoEmail(), f.emulator.demoPassword());
	QVERIFY(f.waitForOutcomes());
	f.api.fetchAccount();
	QVERIFY(f.waitForOutcomes(2));
	QCOMPARE(f.log.entries.first().arguments, (QVariantList{QStringLiteral("Sign in"), noSession}));
	QCOMPARE(f.api.sessionToken(), QStringLiteral("old"));
	// Holds for the sign-in request too, which is sent with the token stored at that moment. No
	// request may carry any part of the refused one.
	for (const VantiroEmulator::RecordedRequest &request : f.emulator.requests()) {
		QVERIFY(!request.hasHeader("X-Injected"));
		QCOMPARE(request.header("Authorization"), QByteArray("Bearer old"));
	}
}

// Not each 401 means the same. For the account's own data it ends the session; for the other
// calls, and for a request sent without a token, it is an ordinary failure. `tokenKept` is false
// in the row without a token because there was none to keep.
void TestApi::unauthorizedEndsTheSession_data()
{
	QTest::addColumn<ApiCall>("call");
	QTest::addColumn<QByteArray>("method");
	QTest::addColumn<QByteArray>("path");
	QTest::addColumn<bool>("withToken");
	QTest::addColumn<QStringList>("outcomes");
	QTest::addColumn<bool>("tokenKept");

	const ApiCall account = [](VantiroApi &a) {
		a.fetchAccount();
	};
	const ApiCall release = [](VantiroApi &a) {
		a.fetchLatestPluginRelease();
	};
	const ApiCall login = [](VantiroApi &a) {
		a.login("demo@vantiro.test", "wrong");
	};
	const ApiCall logout = [](VantiroApi &a) {
		a.logout();
	};
	QTest::newRow("account, stored token") << account << QByteArray("GET") << QByteArray("/api/me") << true
					       << QStringList{"sessionEnded"} << false;
	QTest::newRow("account, no token") << account << QByteArray("GET") << QByteArray("/api/me") << false
					   << QStringList{"requestFailed"} << false;
	const ApiCall save = [](VantiroApi &a) {
		a.saveStreamProfile(QJsonObject());
	};
	const ApiCall categories = [](VantiroApi &a) {
		a.fetchCategories("twitch", "ju");
	};
	const ApiCall connection = [](VantiroApi &a) {
		a.startProviderConnection("twitch");
	};
	QTest::newRow("profile save, stored token") << save << QByteArray("POST") << QByteArray("/api/stream-profile")
						    << true << QStringList{"sessionEnded"} << false;
	// Not about the account's own data: the refusal is shown, the session stays.
	QTest::newRow("release, stored token")
		<< release << QByteArray("GET") << releasePath << true << QStringList{"requestFailed"} << true;
	QTest::newRow("category search, stored token")
		<< categories << QByteArray("GET") << QByteArray("/api/categories") << true
		<< QStringList{"requestFailed"} << true;
	QTest::newRow("connection start, stored token")
		<< connection << QByteArray("POST") << QByteArray("/api/connections/twitch/start") << true
		<< QStringList{"requestFailed"} << true;
	// A refused password is what it always was, whatever token the client holds.
	QTest::newRow("sign-in, stored token") << login << QByteArray("POST") << QByteArray("/api/auth/login") << true
					       << QStringList{"requestFailed"} << true;
	// The service had ended the session: nothing more to say.
	QTest::newRow("sign-out") << logout << QByteArray("POST") << QByteArray("/api/auth/logout") << true
				  << QStringList{"signedOut"} << false;
}

void TestApi::unauthorizedEndsTheSession()
{
	QFETCH(ApiCall, call);
	QFETCH(QByteArray, method);
	QFETCH(QByteArray, path);
	QFETCH(bool, withToken);
	QFETCH(QStringList, outcomes);
	QFETCH(bool, tokenKept);

	ApiFixture f;
	if (withToken)
		f.signIn();
	f.emulator.scriptNext(method, path, replyWith(401, R"({"error":"Sign in required."})"));
	call(f.api);
	// Sign-out logs its outcome during the call, so a wait for outcomes alone would be over before
	// the request arrived and the final count of requests could be too early.
	QVERIFY(f.waitForRequests(1));
	QVERIFY(f.waitForOutcomes(outcomes.size()));
	f.settle();
	QCOMPARE(f.log.names(), outcomes);
	QCOMPARE(f.api.sessionToken(), tokenKept ? f.emulator.demoToken() : QString());
	QCOMPARE(f.emulator.requests().size(), 1);
}

void TestApi::repliesOfAnEarlierSessionAreDropped_data()
{
	QTest::addColumn<ApiCall>("call");
	QTest::addColumn<QByteArray>("method");
	QTest::addColumn<QByteArray>("path");
	QTest::addColumn<QString>("label");
	// Takes its rows from the label table, so each operation listed there is also tried with a
	// change of session under way.
	failureLabels_data();
}

// Sent under one token, answered after the client moved to another: nothing comes of it.
void TestApi::repliesOfAnEarlierSessionAreDropped()
{
	// Runs with a success and with a failure, since neither may reach the log once the token has
	// changed.
	QFETCH(ApiCall, call);
	QFETCH(QByteArray, method);
	QFETCH(QByteArray, path);
	QFETCH(QString, label);

	for (const int status : {200, 500}) {
		ApiFixture f;
		f.signIn();
		// The body fits several operations at once: it has a URL for the platform connection and a
		// token for the sign-in. If such a late reply were accepted it would have a visible
		// effect, for instance \"t\" as the new session token.
		Reply late = replyWith(status, R"({"url":"https://id.twitch.test/a","sessionToken":"t"})");
		// The delay leaves time to change the token after the request has arrived and before its
		// answer is sent.
		late.delayMs = 300;
		f.emulator.scriptNext(method, path, late);
		call(f.api);
		QVERIFY(f.waitForRequests(1));
		// Taken before the change of token, because sign-out has already logged signedOut at this
		// point. For the other calls the list is empty.
		const QStringList before = f.log.names();
		f.api.setSessionToken(QStringLiteral("another-account"));
		QVERIFY(!f.api.requestInFlight(operationOf(label)) || label == QLatin1String("Check for updates"));
		// Only the release check is not the account's: its reply still counts.
		if (label == QLatin1String("Check for updates"))
			QVERIFY(f.waitForOutcomes(1));
		f.settle();
		QStringList expected = before;
		if (label == QLatin1String("Check for updates"))
			expected.append(status == 200 ? QStringLiteral("pluginReleaseLoaded")
						      : QStringLiteral("requestFailed"));
		QCOMPARE(f.log.names(), expected);
		// The token set last must remain, even when the dropped reply is that of a sign-in which
		// offered a token.
		QCOMPARE(f.api.sessionToken(), QStringLiteral("another-account"));
	}
}

// One silent reply is scripted for two equal requests, so one hangs and the other is answered.
// After the first outcome the operation is still in flight, which a plain yes-or-no flag cleared
// by any reply would get wrong.
void TestApi::requestsInFlightAreCounted()
{
	ApiFixture f;
	f.signIn();
	Reply silent;
	silent.neverAnswer = true;
	f.emulator.scriptNext("GET", "/api/chat/messages", silent);
	QVERIFY(!f.api.requestInFlight(operationOf(QStringLiteral("Load chat"))));
	f.api.fetchChatMessages();
	f.api.fetchChatMessages();
	QVERIFY(f.api.requestInFlight(operationOf(QStringLiteral("Load chat"))));
	QVERIFY(!f.api.requestInFlight(operationOf(QStringLiteral("Load channels"))));
	QVERIFY(f.waitForOutcomes(1));
	QVERIFY(f.api.requestInFlight(operationOf(QStringLiteral("Load chat"))));
	// The aborted request is taken off the count before abortAll() returns, as no event loop runs
	// before the next check.
	f.api.abortAll();
	QVERIFY(!f.api.requestInFlight(operationOf(QStringLiteral("Load chat"))));
}

void TestApi::outcomeHandlerMayDestroyTheClient_data()
{
	QTest::addColumn<int>("status");
	QTest::newRow("result") << 200;
	QTest::newRow("failure") << 500;
	QTest::newRow("session ended") << 401;
}

// A handler that opens a dialog may find the client gone when it returns.
void TestApi::outcomeHandlerMayDestroyTheClient()
{
	// The client lives on the heap, and the handler deletes it while the client is still emitting
	// the signal. Whatever the client does after an emit therefore has to check first that it
	// still exists.
	QFETCH(int, status);
	VantiroEmulator emulator;
	QVERIFY(emulator.listen());
	auto *api = new VantiroApi;
	api->setBaseUrl(emulator.baseUrl());
	api->setSessionToken(emulator.demoToken());
	bool destroyed = false;
	// Connected without a context object, so the flag is set by the destructor itself and the wait
	// below does not have to touch the deleted client.
	QObject::connect(api, &QObject::destroyed, [&destroyed]() { destroyed = true; });
	const auto destroy = [api]() {
		delete api;
	};
	// The same handler is tied to three signals, of which one request may raise just one. A second
	// outcome would call it again with a pointer that is already gone.
	QObject::connect(api, &VantiroApi::pluginReleaseLoaded, destroy);
	QObject::connect(api, &VantiroApi::requestFailed, destroy);
	QObject::connect(api, &VantiroApi::sessionEnded, destroy);
	emulator.scriptNext("GET", releasePath, replyWith(status, R"({"version":"0.3.3"})"));
	api->fetchLatestPluginRelease();
	QVERIFY(QTest::qWaitFor([&destroyed]() { return destroyed; }, 10000));
	// Gives replies and timers left over from the client the chance to run after it has been
	// destroyed; a callback that still pointed to it would show up here.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QCoreApplication::processEvents();
}

void TestApi::changesRefreshAfterSuccessOnly_data()
{
	QTest::addColumn<ApiCall>("call");
	QTest::addColumn<QByteArray>("path");
	QTest::addColumn<QStringList>("refreshSignals");
	QTest::addColumn<bool>("fail");

	// A change of the channels is followed by a new channel list. Starting or stopping the stream
	// also affects the platform status, so that change is followed by both lists.
	const QStringList channels{"channelsLoaded"};
	const QStringList channelsAndStats{"channelsLoaded", "liveStatsLoaded"};
	const ApiCall select([](VantiroApi &a) { a.setChannelSelected("ch-kick-1", true); });
	const ApiCall remove([](VantiroApi &a) { a.removeChannel("ch-kick-1"); });
	const ApiCall manual([](VantiroApi &a) {
		a.addManualLiveDestination("instagram", "IG", "rtmps://live-upload.instagram.com:443/rtmp/", "k");
	});
	const ApiCall streamOn([](VantiroApi &a) { a.setStreamActive(true); });
	const ApiCall streamOff([](VantiroApi &a) { a.setStreamActive(false); });
	// Builds each row twice, once succeeding and once refused. The suffix keeps the row names
	// apart, so \"select\" and \"select, failed\" can be run singly.
	for (bool fail : {false, true}) {
		const char *suffix = fail ? ", failed" : "";
		QTest::addRow("select%s", suffix)
			<< select << QByteArray("/api/channels/ch-kick-1/selection") << channels << fail;
		QTest::addRow("remove%s", suffix)
			<< remove << QByteArray("/api/channels/ch-kick-1/remove") << channels << fail;
		QTest::addRow("manual%s", suffix)
			<< manual << QByteArray("/api/connections/manual") << channels << fail;
		QTest::addRow("stream on%s", suffix)
			<< streamOn << QByteArray("/api/stream/state") << channelsAndStats << fail;
		QTest::addRow("stream off%s", suffix)
			<< streamOff << QByteArray("/api/stream/state") << channelsAndStats << fail;
	}
}

// A successful change has no signal of its own here: the refreshed lists are its outcome, so the
// number of refresh signals is also the number of outcomes to wait for.
void TestApi::changesRefreshAfterSuccessOnly()
{
	QFETCH(ApiCall, call);
	QFETCH(QByteArray, path);
	QFETCH(QStringList, refreshSignals);
	QFETCH(bool, fail);

	ApiFixture f;
	f.signIn();
	if (fail)
		f.emulator.scriptNext("POST", path, replyWith(400, R"({"error":"No."})"));
	call(f.api);
	QVERIFY(f.waitForOutcomes(fail ? 1 : refreshSignals.size()));
	f.settle();

	if (fail) {
		QCOMPARE(f.log.names(), QStringList{"requestFailed"});
		// After a refusal nothing has changed at the service, so the change itself must be the
		// only request.
		QCOMPARE(f.emulator.requests().size(), 1);
		return;
	}
	QCOMPARE(f.log.names(), refreshSignals);
	// Method and path are joined into one text, so a single comparison checks the requests and
	// their order: the change first, then the channels, then the status.
	QList<QByteArray> paths;
	for (const auto &request : f.emulator.requests())
		paths.append(request.method + ' ' + request.path);
	QList<QByteArray> expected{"POST " + path, "GET /api/channels"};
	if (refreshSignals.size() == 2)
		expected.append("GET /api/live/stats");
	QCOMPARE(paths, expected);
	// The refresh carries the state the change produced.
	if (path.endsWith("/selection"))
		QVERIFY(f.log.entries.first().arguments.at(0).toJsonArray().contains(f.emulator.channels().at(2)));
}

// \"stats\" is used when it is a list with at least one element. Otherwise \"platforms\" is used
// if it is a list, and if that fails too the result is an empty list. No row ends in a failure.
void TestApi::liveStatsFallBackToPlatforms_data()
{
	QTest::addColumn<QByteArray>("body");
	QTest::addColumn<QByteArray>("stats");

	QTest::newRow("stats") << QByteArray(R"({"stats":[{"status":"live"}],"platforms":[{"status":"x"}]})")
			       << QByteArray(R"([{"status":"live"}])");
	// An empty list counts as missing, so the elements under the other name are not hidden by it.
	QTest::newRow("empty stats, platforms") << QByteArray(R"({"stats":[],"platforms":[{"status":"live"}]})")
						<< QByteArray(R"([{"status":"live"}])");
	QTest::newRow("platforms only") << QByteArray(R"({"platforms":[1,2]})") << QByteArray("[1,2]");
	QTest::newRow("stats not an array")
		<< QByteArray(R"({"stats":{"a":1},"platforms":["p"]})") << QByteArray(R"(["p"])");
	QTest::newRow("neither") << QByteArray(R"({"other":[1]})") << QByteArray("[]");
	QTest::newRow("both empty") << QByteArray(R"({"stats":[],"platforms":[]})") << QByteArray("[]");
	QTest::newRow("platforms not an array") << QByteArray(R"({"platforms":"live"})") << QByteArray("[]");
}

// Elements are handed on as they are, which is why some rows can use numbers or plain strings
// instead of objects.
void TestApi::liveStatsFallBackToPlatforms()
{
	QFETCH(QByteArray, body);
	QFETCH(QByteArray, stats);

	ApiFixture f;
	f.signIn();
	f.emulator.scriptNext("GET", "/api/live/stats", replyWith(200, body));
	f.api.fetchLiveStats();
	QVERIFY(f.waitForOutcomes());
	QCOMPARE(f.log.names(), QStringList{"liveStatsLoaded"});
	QCOMPARE(f.log.last().arguments.at(0).toJsonArray(), parsedArray(stats));
}

namespace {

// A list of `count` elements, each naming its place: {"n":0}, {"n":1}, ... or "t0", "t1", ... for tags.
QByteArray numberedList(int count, bool strings)
{
	// For a count of 2 this gives [{\"n\":0},{\"n\":1}], or [\"t0\",\"t1\"] for tags. A count of 0
	// gives an empty list.
	QByteArray list = "[";
	for (int i = 0; i < count; ++i) {
		if (i > 0)
			list += ',';
		list += strings ? "\"t" + QByteArray::number(i) + '"' : "{\"n\":" + QByteArray::number(i) + '}';
	}
	return list + ']';
}

// Undoes numberedList(): both \"t12\" and {\"n\":12} give 12. An object without a number gives -1,
// which no place in a list can equal.
int placeOf(const QJsonValue &element)
{
	return element.isString() ? element.toString().mid(1).toInt() : element.toObject().value("n").toInt(-1);
}

QStringList vantiroLogLines()
{
	// Keeps only the lines that begin with the plugin's prefix, so messages from elsewhere in the
	// process do not upset the line counts.
	QStringList lines;
	for (const obshost::LogLine &line : obshost::logLines())
		if (line.text.startsWith(QLatin1String("[Vantiro]")))
			lines.append(line.text);
	return lines;
}

} // namespace

void TestApi::listsAreCutToTheirBounds_data()
{
	QTest::addColumn<ApiCall>("call");
	QTest::addColumn<QByteArray>("method");
	QTest::addColumn<QByteArray>("path");
	QTest::addColumn<QByteArray>("body");
	QTest::addColumn<int>("argument");   // of the signal, which carries the list
	QTest::addColumn<QString>("inside"); // the list's key inside that argument, if it is an object
	QTest::addColumn<int>("kept");
	QTest::addColumn<int>("firstKept"); // the place in the reply of the first element kept; -1: not numbered
	QTest::addColumn<bool>("cut");

	const ApiCall channels = [](VantiroApi &api) {
		api.fetchChannels();
	};
	const ApiCall chat = [](VantiroApi &api) {
		api.fetchChatMessages();
	};
	const ApiCall stats = [](VantiroApi &api) {
		api.fetchLiveStats();
	};
	const ApiCall categories = [](VantiroApi &api) {
		api.fetchCategories("twitch", "ju");
	};
	const ApiCall profile = [](VantiroApi &api) {
		api.fetchStreamProfile();
	};
	const ApiCall save = [](VantiroApi &api) {
		api.saveStreamProfile(QJsonObject());
	};
	// Wraps a numbered list under the given key, so listIn(\"tags\", 2, true) gives
	// {\"tags\":[\"t0\",\"t1\"]}.
	const auto listIn = [](const char *key, int count, bool strings = false) {
		return "{\"" + QByteArray(key) + "\":" + numberedList(count, strings) + "}";
	};

	// Exactly 1000 elements are still whole. Together with the next row, which has 1001, this
	// fixes the bound to the element.
	QTest::newRow("channels at the bound") << channels << QByteArray("GET") << QByteArray("/api/channels")
					       << listIn("channels", 1000) << 0 << QString() << 1000 << 0 << false;
	QTest::newRow("channels, the first kept") << channels << QByteArray("GET") << QByteArray("/api/channels")
						  << listIn("channels", 1001) << 0 << QString() << 1000 << 0 << true;
	// Chat is cut at the front, where the oldest messages are. Of 1500 messages the last 1000
	// stay, so the first one kept is number 500 and the last one 1499.
	QTest::newRow("chat messages, the newest kept")
		<< chat << QByteArray("GET") << QByteArray("/api/chat/messages") << listIn("messages", 1500) << 0
		<< QString() << 1000 << 500 << true;
	QTest::newRow("chat adapters") << chat << QByteArray("GET") << QByteArray("/api/chat/messages")
				       << listIn("adapters", 101) << 1 << QString() << 100 << 0 << true;
	QTest::newRow("live statistics") << stats << QByteArray("GET") << QByteArray("/api/live/stats")
					 << listIn("stats", 1001) << 0 << QString() << 1000 << 0 << true;
	QTest::newRow("live statistics under their other name")
		<< stats << QByteArray("GET") << QByteArray("/api/live/stats") << listIn("platforms", 1001) << 0
		<< QString() << 1000 << 0 << true;
	QTest::newRow("categories") << categories << QByteArray("GET") << QByteArray("/api/categories")
				    << listIn("categories", 101) << 1 << QString() << 100 << 0 << true;
	// The tags lie one level deeper than the other lists: the reply wraps the profile, and the
	// signal carries the profile as an object, so `inside` names the key to look under.
	QTest::newRow("tags of the loaded profile")
		<< profile << QByteArray("GET") << QByteArray("/api/stream-profile")
		<< "{\"profile\":" + listIn("tags", 101, true) + "}" << 0 << QString("tags") << 100 << 0 << true;
	QTest::newRow("results of a save") << save << QByteArray("POST") << QByteArray("/api/stream-profile")
					   << listIn("syncResults", 1001) << 1 << QString() << 1000 << 0 << true;

	// A flood within the byte bound: 8,000,000 bytes of empty objects.
	QByteArray flood = "{\"messages\":[";
	flood.reserve(8000000);
	// Each turn adds 3 bytes to a start of 13, so the loop stops at 7999993 bytes. The last
	// element and the closing brackets add 4 and give 7999997, which stays just below the target
	// with more than 2.6 million elements.
	while (flood.size() < 8000000 - 7)
		flood += "{},";
	flood += "{}]}";
	QTest::newRow("a flood of chat messages") << chat << QByteArray("GET") << QByteArray("/api/chat/messages")
						  << flood << 0 << QString() << 1000 << -1 << true;
}

// A list beyond its bound reaches the docks cut, with one log line; at the bound it is whole and nothing is logged.
void TestApi::listsAreCutToTheirBounds()
{
	// One test for several signals: `argument` and `inside` say where the list is to be found, and
	// the places of its first and last element show which end was cut.
	QFETCH(ApiCall, call);
	QFETCH(QByteArray, method);
	QFETCH(QByteArray, path);
	QFETCH(QByteArray, body);
	QFETCH(int, argument);
	QFETCH(QString, inside);
	QFETCH(int, kept);
	QFETCH(int, firstKept);
	QFETCH(bool, cut);

	ApiFixture f;
	f.signIn();
	// The host log belongs to the process and still holds lines of earlier tests, so it is emptied
	// before the call whose lines are counted.
	obshost::clearLog();
	f.emulator.scriptNext(method, path, replyWith(200, body));
	call(f.api);
	QVERIFY(f.waitForOutcomes());
	QVERIFY2(!f.log.last().isFailure(), qPrintable(f.log.last().message()));
	const QVariant carried = f.log.last().arguments.at(argument);
	const QJsonArray list =
		inside.isEmpty() ? carried.toJsonArray() : carried.toJsonObject().value(inside).toArray();
	QCOMPARE(list.size(), kept);
	// The last place follows from the first one: with 1000 kept from place 500 on, it is 500 +
	// 1000 - 1 = 1499. The flood has no numbers, so there the size alone is checked.
	if (firstKept >= 0) {
		QCOMPARE(placeOf(list.first()), firstKept);
		QCOMPARE(placeOf(list.last()), firstKept + kept - 1);
	}
	const QStringList logged = vantiroLogLines();
	if (!cut) {
		QVERIFY2(logged.isEmpty(), qPrintable(logged.join('\n')));
		return;
	}
	QCOMPARE(logged.size(), 1);
	// The line has to name the bound, so that a reader of the log can see how many elements are
	// left.
	QVERIFY2(logged.first().contains(QString::number(kept)), qPrintable(logged.first()));
}

// The log is read by whoever helps the streamer: it stays English whatever language the docks speak.
void TestApi::logNamesTheOperationInEnglish()
{
	// Switches the language for the length of the test and back in the destructor. A failing
	// QCOMPARE returns early, and without the destructor the tests after it would run with German
	// texts. It is declared before the fixture and so outlives it.
	struct German {
		German() { useModuleTexts("de-DE"); }
		~German() { useModuleTexts("en-US"); }
	} german;
	ApiFixture f;
	f.signIn();
	obshost::clearLog();
	// One element beyond the bound of 100, which is the cheapest way to make the client write a
	// log line.
	f.emulator.scriptNext("GET", "/api/categories",
			      replyWith(200, "{\"categories\":" + numberedList(101, false) + "}"));
	f.api.fetchCategories("twitch", "ju");
	QVERIFY(f.waitForOutcomes());
	const QStringList logged = vantiroLogLines();
	QCOMPARE(logged.size(), 1);
	QVERIFY2(logged.first().startsWith(QStringLiteral("[Vantiro] Search twitch categories: ")),
		 qPrintable(logged.first()));
}

// Accepted are absolute http and https URLs with nothing wrong in them. The rest ends in one and
// the same failure, whether the URL is missing, of another type, relative or of a scheme that a
// browser should not be given from here.
void TestApi::providerConnectionNeedsAWebUrl_data()
{
	QTest::addColumn<QByteArray>("body");
	QTest::addColumn<QUrl>("url"); // empty: failure

	QTest::newRow("https") << QByteArray(R"({"url":"https://id.twitch.tv/oauth2/authorize?state=abc"})")
			       << QUrl(QStringLiteral("https://id.twitch.tv/oauth2/authorize?state=abc"));
	QTest::newRow("http") << QByteArray(R"({"url":"http://127.0.0.1:1/connect/twitch?state=1"})")
			      << QUrl(QStringLiteral("http://127.0.0.1:1/connect/twitch?state=1"));
	// QUrl turns the scheme into lower case when it parses, so the URL handed on is spelled https.
	QTest::newRow("upper-case scheme")
		<< QByteArray(R"({"url":"HTTPS://example.com/a"})") << QUrl(QStringLiteral("https://example.com/a"));
	QTest::newRow("missing") << QByteArray(R"({"state":"x"})") << QUrl();
	QTest::newRow("empty") << QByteArray(R"({"url":""})") << QUrl();
	QTest::newRow("not a string") << QByteArray(R"({"url":{"href":"https://example.com"}})") << QUrl();
	QTest::newRow("empty body") << QByteArray() << QUrl();
	QTest::newRow("relative") << QByteArray(R"({"url":"/connect/twitch"})") << QUrl();
	QTest::newRow("file") << QByteArray(R"({"url":"file:///etc/passwd"})") << QUrl();
	// The raw string needs the delimiter x because its text contains a closing parenthesis
	// followed by a quote, which would otherwise end the literal early.
	QTest::newRow("javascript") << QByteArray(R"x({"url":"javascript:alert(1)"})x") << QUrl();
	QTest::newRow("custom scheme") << QByteArray(R"({"url":"obsstudio://run"})") << QUrl();
	QTest::newRow("invalid") << QByteArray(R"({"url":"http://exa mple.com/%zz"})") << QUrl();
}

// On success the signal names the platform as it was passed, capitals included, along with the
// parsed URL.
void TestApi::providerConnectionNeedsAWebUrl()
{
	QFETCH(QByteArray, body);
	QFETCH(QUrl, url);

	ApiFixture f;
	f.signIn();
	f.emulator.scriptNext("POST", "/api/connections/Twitch/start", replyWith(200, body));
	f.api.startProviderConnection(QStringLiteral("Twitch"));
	QVERIFY(f.waitForOutcomes());
	f.settle();
	QCOMPARE(f.log.entries.size(), 1);
	if (url.isEmpty()) {
		QCOMPARE(f.log.last().arguments, (QVariantList{QStringLiteral("Connect Twitch"), noAuthorizationUrl}));
	} else {
		QCOMPARE(f.log.last().signal, QStringLiteral("providerAuthorizationReady"));
		QCOMPARE(f.log.last().arguments.at(0).toString(), QStringLiteral("Twitch"));
		QCOMPARE(f.log.last().arguments.at(1).toUrl(), url);
	}
}

// The same kind of refusal in three situations: with no token it is a plain failure, with a wrong
// token it ends the session, and with the right one the list arrives. The client has dropped the
// wrong token by then, so signIn() starts afresh.
void TestApi::accountPathsNeedTheSession()
{
	ApiFixture f;
	f.api.fetchChannels();
	QVERIFY(f.waitForOutcomes(1));
	f.api.setSessionToken(QStringLiteral("not-the-token"));
	f.api.fetchChatMessages();
	QVERIFY(f.waitForOutcomes(2));
	f.signIn();
	f.api.fetchChannels();
	QVERIFY(f.waitForOutcomes(3));
	f.settle();
	QCOMPARE(f.log.names(), (QStringList{"requestFailed", "sessionEnded", "channelsLoaded"}));
	QCOMPARE(f.log.entries.first().message(), QStringLiteral("Sign in required."));
}

// Reads the emulator's own data through the client, without scripted replies. Each request waits
// for the one before, so the place of an entry in the log is known.
void TestApi::accountChannelsAndIngest()
{
	ApiFixture f;
	f.signIn();
	f.api.fetchAccount();
	QVERIFY(f.waitForOutcomes(1));
	f.api.fetchChannels();
	QVERIFY(f.waitForOutcomes(2));
	f.api.fetchIngest();
	QVERIFY(f.waitForOutcomes(3));
	QCOMPARE(f.log.names(), (QStringList{"accountLoaded", "channelsLoaded", "ingestLoaded"}));

	const QJsonObject user = f.log.entries.at(0).arguments.at(0).toJsonObject();
	QCOMPARE(user.value("email").toString(), f.emulator.demoEmail());
	QCOMPARE(user.value("plan").toObject().value("name").toString(), QStringLiteral("Pro"));
	const QJsonArray channels = f.log.entries.at(1).arguments.at(0).toJsonArray();
	QCOMPARE(channels, f.emulator.channels());
	QCOMPARE(channels.size(), 3);
	// The channel list comes with the user as a second argument, and it has to be the same user
	// that the account request returned.
	QCOMPARE(f.log.entries.at(1).arguments.at(1).toJsonObject(), user);
	const QJsonObject ingest = f.log.entries.at(2).arguments.at(0).toJsonObject();
	QCOMPARE(ingest.value("server").toString(), QStringLiteral("rtmp://127.0.0.1:1935/live"));
	QVERIFY(ingest.value("streamKey").toString().startsWith(QLatin1String("vantiro-demo-key-")));

	// The second ingest names its address by another key than the first. The client passes the
	// object on unchanged, so sorting out the two names is left to whoever receives the signal.
	f.emulator.setIngest(QJsonObject{{"ingestUrl", "rtmp://127.0.0.1:1936/app"}, {"streamKey", "k2"}});
	f.api.fetchIngest();
	QVERIFY(f.waitForOutcomes(4));
	QCOMPARE(f.log.last().arguments.at(0).toJsonObject(), f.emulator.ingest());
}

// Runs without a token, and covers the answer that no newer release is available as well as a full
// release entry. The client hands over both as received and judges neither.
void TestApi::releaseMetadata()
{
	ApiFixture f;
	f.api.fetchLatestPluginRelease(); // no session needed
	QVERIFY(f.waitForOutcomes(1));
	QCOMPARE(f.log.last().arguments.at(0).toJsonObject(),
		 (QJsonObject{{"available", false}, {"version", "0.3.3"}}));
	QCOMPARE(f.emulator.requests().first().path, releasePath);

	const QJsonObject release{{"available", true},
				  {"version", "0.4.0"},
				  {"url", "https://127.0.0.1:1/vantiro-0.4.0.pkg"},
				  {"sha256", QString(64, QLatin1Char('a'))},
				  {"name", "vantiro-0.4.0.pkg"}};
	f.emulator.setRelease(release);
	f.api.fetchLatestPluginRelease();
	QVERIFY(f.waitForOutcomes(2));
	QCOMPARE(f.log.names(), (QStringList{"pluginReleaseLoaded", "pluginReleaseLoaded"}));
	QCOMPARE(f.log.last().arguments.at(0).toJsonObject(), release);
}

// Works on the emulator's three demo channels. The outcome of each change is the refreshed list,
// so the log's last entry already shows the new state.
void TestApi::channelSelectionAndRemoval()
{
	ApiFixture f;
	f.signIn();
	f.api.setChannelSelected(QStringLiteral("ch-kick-1"), true);
	QVERIFY(f.waitForOutcomes(1));
	QJsonArray channels = f.log.last().arguments.at(0).toJsonArray();
	QCOMPARE(channels.at(2).toObject().value("selected"), QJsonValue(true));

	f.api.removeChannel(QStringLiteral("ch-youtube-1"));
	QVERIFY(f.waitForOutcomes(2));
	channels = f.log.last().arguments.at(0).toJsonArray();
	QCOMPARE(channels.size(), 2);
	for (const QJsonValue &channel : channels)
		QVERIFY(channel.toObject().value("id") != QJsonValue("ch-youtube-1"));

	// The channel was removed just above, so this change is refused. It adds one failure and no
	// refresh, which makes it the third outcome.
	f.api.setChannelSelected(QStringLiteral("ch-youtube-1"), false);
	QVERIFY(f.waitForOutcomes(3));
	QCOMPARE(f.log.last().arguments,
		 (QVariantList{QStringLiteral("Update channel"), QStringLiteral("Channel not found.")}));

	// Numeric identifiers are matched by their decimal text.
	f.emulator.setChannels(parsedArray(R"([{"id":42,"provider":"twitch","selected":false}])"));
	// The client deals in text identifiers only, while a service may send them as numbers: \"42\"
	// in the path has to find the channel whose id is the number 42.
	f.api.setChannelSelected(QStringLiteral("42"), true);
	QVERIFY(f.waitForOutcomes(4));
	QCOMPARE(f.emulator.channels().at(0).toObject().value("selected"), QJsonValue(true));
}

// Follows a browser sign-in from the link to the new channel. The client's part ends with handing
// over the link; the rest is done by a separate network manager that plays the browser.
void TestApi::browserConnectionAddsAChannel()
{
	ApiFixture f;
	f.signIn();
	f.api.startProviderConnection(QStringLiteral("facebook"));
	QVERIFY(f.waitForOutcomes(1));
	QCOMPARE(f.log.last().signal, QStringLiteral("providerAuthorizationReady"));
	const QUrl url = f.log.last().arguments.at(1).toUrl();
	// With path and query taken off, the link has to equal the emulator's base URL, so the page is
	// served by this emulator and the next request reaches it.
	QCOMPARE(url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery), f.emulator.baseUrl());
	QCOMPARE(url.path(), QStringLiteral("/connect/facebook"));

	// The browser finishes the authorisation; it carries no token.
	QNetworkAccessManager browser;
	std::unique_ptr<QNetworkReply> page(browser.get(QNetworkRequest(url)));
	QVERIFY(waitUntil([&page]() { return page->isFinished(); }, DeferredDeletes::Wait, 10000));
	QCOMPARE(page->error(), QNetworkReply::NoError);
	QVERIFY(page->readAll().contains("Facebook"));
	// Three demo channels and the new one. The count must still be 4 after the second visit to the
	// link.
	QCOMPARE(f.emulator.channels().size(), 4);
	QCOMPARE(f.emulator.channels().last().toObject().value("provider").toString(), QStringLiteral("facebook"));

	// The link works once.
	std::unique_ptr<QNetworkReply> again(browser.get(QNetworkRequest(url)));
	QVERIFY(waitUntil([&again]() { return again->isFinished(); }, DeferredDeletes::Wait, 10000));
	QCOMPARE(again->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
	QCOMPARE(f.emulator.channels().size(), 4);

	// The emulator offers no browser connection for this platform. It is the kind that
	// manualDestination() adds by server address and stream key.
	f.api.startProviderConnection(QStringLiteral("instagram"));
	QVERIFY(f.waitForOutcomes(2));
	QCOMPARE(f.log.last().signal, QStringLiteral("requestFailed"));
	QCOMPARE(f.log.last().arguments.at(0).toString(), QStringLiteral("Connect instagram"));
}

// `result` is read in two ways: as the name of the added channel when the call succeeds, and as
// the failure text when it does not.
void TestApi::manualDestination_data()
{
	QTest::addColumn<QString>("displayName");
	QTest::addColumn<QString>("serverUrl");
	QTest::addColumn<QString>("streamKey");
	QTest::addColumn<QString>("result"); // channel name added, or failure message

	const QString server = QStringLiteral("rtmps://live-upload.instagram.com:443/rtmp/");
	QTest::newRow("named") << "Studio IG" << server << "IG-key"
			       << "Studio IG";
	QTest::newRow("unnamed") << "" << server << "IG-key"
				 << "Instagram Live";
	QTest::newRow("no key") << "" << server << "  "
				<< "Enter the stream key from Live Producer.";
	QTest::newRow("not RTMP") << ""
				  << "https://instagram.com"
				  << "k"
				  << "Enter the server URL from Live Producer (rtmps://...).";
}

// The capital in \"Instagram\" stays in the failure label, while the stored channel has the
// platform in lower case, since that is how the client sends it.
void TestApi::manualDestination()
{
	QFETCH(QString, displayName);
	QFETCH(QString, serverUrl);
	QFETCH(QString, streamKey);
	QFETCH(QString, result);

	ApiFixture f;
	f.signIn();
	f.api.addManualLiveDestination(QStringLiteral("Instagram"), displayName, serverUrl, streamKey);
	QVERIFY(f.waitForOutcomes());
	f.settle();
	QCOMPARE(f.log.entries.size(), 1);
	if (f.log.last().signal == QLatin1String("requestFailed")) {
		QCOMPARE(f.log.last().arguments, (QVariantList{QStringLiteral("Add Instagram Live"), result}));
		// A refused destination must not leave a half-made channel behind, so the three demo
		// channels are still the whole list.
		QCOMPARE(f.emulator.channels().size(), 3);
		return;
	}
	QCOMPARE(f.log.last().signal, QStringLiteral("channelsLoaded"));
	const QJsonObject added = f.log.last().arguments.at(0).toJsonArray().last().toObject();
	QCOMPARE(added.value("name").toString(), result);
	QCOMPARE(added.value("provider").toString(), QStringLiteral("instagram"));
	// The stream key goes to the service and must not come back in the channel list, which is
	// shown to the docks. The whole list is searched as text, so it would be found under any key.
	QVERIFY(!QJsonDocument(f.emulator.channels()).toJson().contains(streamKey.toUtf8()));
}

// Loads the profile, saves another and loads again, so the last step shows what the service stored
// and not just what the save reported.
void TestApi::streamProfileRoundTrip()
{
	ApiFixture f;
	f.signIn();
	f.api.fetchStreamProfile();
	QVERIFY(f.waitForOutcomes(1));
	QCOMPARE(f.log.last().arguments.at(0).toJsonObject(), f.emulator.streamProfile());
	QVERIFY(!f.emulator.streamProfile().value("title").toString().isEmpty());

	const QJsonObject profile{{"title", "New title"},      {"description", "D"}, {"notification", "N"},
				  {"twitchCategory", "Chess"}, {"kickCategory", ""}, {"tags", QJsonArray{"a"}}};
	// One channel is made to reject the new title. The save as a whole still succeeds, and the
	// rejection appears only in that channel's entry of the results.
	f.emulator.setSyncError(QStringLiteral("ch-youtube-1"), QStringLiteral("YouTube rejected the title."));
	f.api.saveStreamProfile(profile);
	QVERIFY(f.waitForOutcomes(2));
	QCOMPARE(f.log.last().signal, QStringLiteral("streamProfileSaved"));
	QCOMPARE(f.log.last().arguments.at(0).toJsonObject(), profile);
	const QJsonArray results = f.log.last().arguments.at(1).toJsonArray();
	QCOMPARE(results.size(), 2); // the selected channels
	QCOMPARE(results.at(0).toObject().value("ok"), QJsonValue(true));
	QCOMPARE(results.at(1).toObject().value("ok"), QJsonValue(false));
	QCOMPARE(results.at(1).toObject().value("error").toString(), QStringLiteral("YouTube rejected the title."));
	QCOMPARE(results.at(1).toObject().value("channel").toString(), QStringLiteral("Demo Streamer"));

	f.api.fetchStreamProfile();
	QVERIFY(f.waitForOutcomes(3));
	QCOMPARE(f.log.last().arguments.at(0).toJsonObject(), profile);
}

// For the refused platform the `names` column holds the failure text as its only element. An empty
// list is a valid result, a search without a match.
void TestApi::categorySearch_data()
{
	QTest::addColumn<QString>("provider");
	QTest::addColumn<QString>("text");
	QTest::addColumn<QStringList>("names"); // first few names, or the failure message alone

	// Neither the platform nor the text is bound to a case, and the text may match anywhere: CHAT
	// is found inside \"Just Chatting\".
	QTest::newRow("twitch, any case") << "Twitch"
					  << "CHAT" << QStringList{"Just Chatting"};
	QTest::newRow("kick") << "kick"
			      << "counter" << QStringList{"Counter-Strike 2"};
	QTest::newRow("ampersand") << "kick"
				   << "hot tubs &" << QStringList{"Pools, Hot Tubs & Beaches"};
	// Here the letter with its accent has to pass through the query encoding and back and still
	// match the name.
	QTest::newRow("non-ASCII") << "twitch" << QString::fromUtf8("pok\u00e9")
				   << QStringList{QString::fromUtf8("Pok\u00e9mon Scarlet and Violet")};
	QTest::newRow("no match") << "twitch"
				  << "zzzz" << QStringList();
	QTest::newRow("other provider") << "youtube"
					<< "x" << QStringList{"Category search is available for Twitch and Kick."};
}

// Uses the emulator's real search where categoryQuery() scripts it, so encoding, matching and the
// reply are tried together.
void TestApi::categorySearch()
{
	QFETCH(QString, provider);
	QFETCH(QString, text);
	QFETCH(QStringList, names);

	ApiFixture f;
	f.signIn();
	f.api.fetchCategories(provider, text);
	QVERIFY(f.waitForOutcomes());
	if (f.log.last().signal == QLatin1String("requestFailed")) {
		QCOMPARE(f.log.last().arguments.at(1).toString(), names.value(0));
		return;
	}
	QCOMPARE(f.log.last().signal, QStringLiteral("categoriesLoaded"));
	QStringList found;
	for (const QJsonValue &category : f.log.last().arguments.at(1).toJsonArray())
		found.append(category.toObject().value("name").toString());
	QCOMPARE(found, names);

	// An empty search lists the start of the catalogue.
	f.api.fetchCategories(QStringLiteral("twitch"), QString());
	QVERIFY(f.waitForOutcomes(2));
	// No exact number is expected, only that an empty text is not treated as a search without a
	// match.
	QVERIFY(f.log.last().arguments.at(1).toJsonArray().size() > 10);
}

void TestApi::liveStatsFollowTheStreamState()
{
	ApiFixture f;
	f.signIn();
	// Reduces the latest entry to texts such as \"twitch=live\". It reads whichever signal came
	// last, so it may be called only when that is liveStatsLoaded.
	const auto statuses = [&]() {
		QStringList list;
		for (const QJsonValue &stat : f.log.last().arguments.at(0).toJsonArray())
			list.append(stat.toObject().value("provider").toString() + QLatin1Char('=') +
				    stat.toObject().value("status").toString());
		return list;
	};
	f.api.fetchLiveStats();
	QVERIFY(f.waitForOutcomes(1));
	QCOMPARE(statuses(), (QStringList{"twitch=offline", "youtube=offline", "kick=offline"}));

	f.api.setStreamActive(true);
	// The first outcome was the plain fetch, and the change adds a channel list and a status list,
	// which makes 3. The second change brings the total to 5.
	QVERIFY(f.waitForOutcomes(3));
	QVERIFY(f.emulator.streamActive());
	QCOMPARE(f.log.last().signal, QStringLiteral("liveStatsLoaded"));
	QCOMPARE(statuses(), (QStringList{"twitch=live", "youtube=live", "kick=offline"}));

	f.api.setStreamActive(false);
	QVERIFY(f.waitForOutcomes(5));
	QVERIFY(!f.emulator.streamActive());
	QCOMPARE(statuses(), (QStringList{"twitch=offline", "youtube=offline", "kick=offline"}));
}

// `reached` lists the platforms in the order their messages appear. For a target that no chat
// matches it holds the failure text instead.
void TestApi::chatSendReachesItsTargets_data()
{
	QTest::addColumn<QString>("channelId");
	QTest::addColumn<QString>("provider");
	QTest::addColumn<QStringList>("reached"); // providers that got the message, or the failure message

	QTest::newRow("all") << ""
			     << "" << QStringList{"twitch", "youtube", "kick"};
	QTest::newRow("one platform, any case") << ""
						<< "YouTube" << QStringList{"youtube"};
	QTest::newRow("one channel") << "ch-kick-1"
				     << "" << QStringList{"kick"};
	// This channel exists, since the test adds it, but it has no chat. The failure is the same as
	// for an identifier that nobody has.
	QTest::newRow("channel without chat") << "ch-fb"
					      << "" << QStringList{"No connected chat matches that target."};
	QTest::newRow("unknown channel") << "nope"
					 << "" << QStringList{"No connected chat matches that target."};
}

void TestApi::chatSendReachesItsTargets()
{
	QFETCH(QString, channelId);
	QFETCH(QString, provider);
	QFETCH(QStringList, reached);

	ApiFixture f;
	f.signIn();
	QJsonArray channels = f.emulator.channels();
	// A fourth channel on a platform without a connected chat. It has to show up as an adapter
	// that is not connected and gives a reason, and a message to all must pass it by.
	channels.append(
		QJsonObject{{"id", "ch-fb"}, {"provider", "facebook"}, {"name", "FB Page"}, {"selected", true}});
	f.emulator.setChannels(channels);
	f.api.fetchChatMessages();
	QVERIFY(f.waitForOutcomes(1));
	const QJsonArray before = f.log.last().arguments.at(0).toJsonArray();
	const QJsonArray adapters = f.log.last().arguments.at(1).toJsonArray();
	QCOMPARE(adapters.size(), 4);
	QCOMPARE(adapters.at(3).toObject().value("connected"), QJsonValue(false));
	QVERIFY(!adapters.at(3).toObject().value("detail").toString().isEmpty());

	f.api.sendChatMessage(QStringLiteral("  Thanks for watching! "), channelId, provider);
	QVERIFY(f.waitForOutcomes(2));
	if (f.log.last().signal == QLatin1String("requestFailed")) {
		QCOMPARE(f.log.last().arguments, (QVariantList{QStringLiteral("Send chat"), reached.value(0)}));
		// A message that reached nobody must not be added to the history either.
		QCOMPARE(f.emulator.chatMessages(), before);
		return;
	}
	QCOMPARE(f.log.last().signal, QStringLiteral("chatMessageSent"));
	f.api.fetchChatMessages();
	QVERIFY(f.waitForOutcomes(3));
	const QJsonArray after = f.log.last().arguments.at(0).toJsonArray();
	// The service records one message for each chat reached, so sending to all adds three. The new
	// ones are at the end, and the loop below starts where the old list stopped.
	QCOMPARE(after.size(), before.size() + reached.size());
	QStringList providers;
	for (int i = before.size(); i < after.size(); ++i) {
		const QJsonObject message = after.at(i).toObject();
		QCOMPARE(message.value("text").toString(), QStringLiteral("Thanks for watching!"));
		QCOMPARE(message.value("author").toString(), QStringLiteral("Demo Streamer"));
		providers.append(message.value("provider").toString());
	}
	QCOMPARE(providers, reached);
}

// The same client over TLS, and the emulator as a plain file server. ApiFixture listens without
// TLS, so client and log are set up by hand here. The connection succeeds because initTestCase()
// made this process trust the certificate.
void TestApi::httpsAndStaticFiles()
{
	VantiroEmulator secure;
	QVERIFY(secure.listenTls(tls.certificate, tls.key));
	QCOMPARE(secure.baseUrl().scheme(), QStringLiteral("https"));
	// The size is given because the content starts with a NUL byte: 2 control bytes and the 9
	// letters of the word make 11. Measured as a C string it would be empty.
	secure.setFile("/downloads/vantiro-0.4.0.pkg", QByteArray("\x00\x01installer", 11),
		       "application/x-newton-compatible-pkg");

	VantiroApi api;
	ApiSignalLog log(&api);
	api.setBaseUrl(secure.baseUrl());
	api.login(secure.demoEmail(), secure.demoPassword());
	QVERIFY(QTest::qWaitFor([&]() { return !log.entries.isEmpty(); }, 10000));
	QCOMPARE(log.names(), QStringList{"signedIn"});
	QCOMPARE(secure.requests().first().body,
		 QByteArray(R"({"email":"demo@vantiro.test","password":"demo-password"})"));

	QNetworkAccessManager network;
	// Fetched with a network manager of its own and so without a token: the file is served to
	// anyone who asks. Holding the reply in a unique_ptr frees it before the manager it came from.
	std::unique_ptr<QNetworkReply> download(
		network.get(QNetworkRequest(secure.baseUrl().resolved(QUrl("/downloads/vantiro-0.4.0.pkg")))));
	QVERIFY(waitUntil([&download]() { return download->isFinished(); }, DeferredDeletes::Wait, 10000));
	QCOMPARE(download->error(), QNetworkReply::NoError);
	QCOMPARE(download->header(QNetworkRequest::ContentTypeHeader).toString(),
		 QStringLiteral("application/x-newton-compatible-pkg"));
	// Compared over the full 11 bytes, so a server or a reader that stopped at the NUL would be
	// noticed.
	QCOMPARE(download->readAll(), QByteArray("\x00\x01installer", 11));
}

// Supplies main() with the application object that networking and timers need. As the Q_OBJECT
// class is defined in a source file and not in a header, its moc output has to be included after
// it.
QTEST_MAIN(TestApi)
#include "test-api.moc"
