// SPDX-License-Identifier: GPL-2.0-or-later
// Every service operation against every kind of broken reply, through a signed-in
// controller: one outcome each, nothing lost, the docks still usable.

#include "api-signal-log.hpp"
#include "compact-json.hpp"
#include "credential-store.hpp"
#include "operation-of.hpp"
#include "plugin-fixture.hpp"
#include "url-recorder.hpp"
#include "wait-until.hpp"
#include "widget-lookup.hpp"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The entry of the credential store under which the session token is kept between runs.
const char sessionKey[] = "sessionToken";

// The values travel through the test table as int and are cast back. A new one needs a row in
// faults and a case in faultReply. Without a rule of its own in expectFor it counts as a plain
// failure, and without a case in the message check its text only has to be non-empty.
enum class Fault {
	ErrorWithJson,    // 500 with an "error" text
	ErrorWithoutBody, // 500, empty body
	Unauthorized,     // 401 with a "message" text
	HtmlErrorPage,    // 502 from a proxy, an HTML page
	HtmlPage,         // 200, an HTML page (a captive portal)
	ResetBeforeReply,
	ResetInBody,       // the connection drops halfway through the announced body
	TruncatedBody,     // a complete reply whose JSON stops halfway
	NeverThenAbort,    // no answer; the client aborts everything
	NeverThenShutdown, // no answer; the plug-in shuts down
	InvalidUtf8,
	Megabytes,   // a good reply of several megabytes
	Silent,      // no answer at all, until the client's time-out
	EndlessBody, // a body that never ends
	Revoked,     // the service has ended the session: 401 on every path that needs one
};

struct FaultCase {
	Fault fault;
	const char *name;
};

// Each entry is combined with each operation. The name is only the second half of the row's name,
// while the test decides by the value.
const FaultCase faults[] = {
	{Fault::ErrorWithJson, "500 with JSON"},
	{Fault::ErrorWithoutBody, "500 without body"},
	{Fault::Unauthorized, "401"},
	{Fault::HtmlErrorPage, "502 HTML page"},
	{Fault::HtmlPage, "200 HTML page"},
	{Fault::ResetBeforeReply, "reset before reply"},
	{Fault::ResetInBody, "reset in body"},
	{Fault::TruncatedBody, "truncated JSON"},
	{Fault::NeverThenAbort, "no reply, abortAll"},
	{Fault::NeverThenShutdown, "no reply, shutdown"},
	{Fault::InvalidUtf8, "invalid UTF-8"},
	{Fault::Megabytes, "several megabytes"},
	{Fault::Silent, "silent service"},
	{Fault::EndlessBody, "endless body"},
	{Fault::Revoked, "revoked session"},
};

// What the plug-in does about one operation meeting one fault.
enum class Expect {
	Failure,       // the operation's one failure; nothing lost
	Success,       // the operation's results; nothing lost
	SessionEnded,  // signed out here, without a logout request, with the line that says so
	SignedOutHere, // sign-out: signed out here at once, then the service's failure if any
};

// One text for a reply that arrives but is not usable JSON, whether it is an HTML page, cut short,
// wrongly encoded or never finished.
const char invalidResponse[] = "Vantiro returned an invalid response.";

// One row's worth of knowledge about a call of VantiroApi. Method and path pick out its requests
// at the emulator, the label picks out its failures in the signal log and its expected outcome,
// and the good reply is the material from which broken ones are cut.
struct Operation {
	const char *name;
	QByteArray method;
	QByteArray path;
	// Must be exactly the label the client reports with a failure. expectFor,
	// showsOnStreamInformation and operationOf go by it too, so a changed wording changes what is
	// expected.
	QString label;
	std::function<void(VantiroApi &)> start;
	QStringList successSignals; // what a success brings, each exactly once
	// A good reply for this operation, from what the emulator holds.
	std::function<QJsonObject(const VantiroEmulator &)> goodReply;
};

// For operations whose reply carries nothing the test needs. Written compactly it is {}, and half
// of that, a lone {, is still broken JSON, so the truncated case works here too.
QJsonObject emptyReply(const VantiroEmulator &)
{
	return QJsonObject();
}

const QList<Operation> &operations()
{
	// Built once and kept, so the references the tests hold into it stay valid, and an index in
	// the test table means the same operation throughout.
	static const QList<Operation> list = {
		{"login",
		 "POST",
		 "/api/auth/login",
		 "Sign in",
		 [](VantiroApi &api) {
			 api.login(QStringLiteral("demo@vantiro.test"), QStringLiteral("demo-password"));
		 },
		 {"signedIn"},
		 [](const VantiroEmulator &e) {
			 // The token of the demo account, which is the one already signed in. That is why the
			 // token can be compared with the one before even after a successful second sign-in.
			 return QJsonObject{{"sessionToken", e.demoToken()}, {"user", e.account()}};
		 }},
		{"logout",
		 "POST",
		 "/api/auth/logout",
		 "Sign out",
		 [](VantiroApi &api) { api.logout(); },
		 {"signedOut"},
		 emptyReply},
		{"fetchAccount",
		 "GET",
		 "/api/me",
		 "Load account",
		 [](VantiroApi &api) { api.fetchAccount(); },
		 {"accountLoaded"},
		 [](const VantiroEmulator &e) {
			 return QJsonObject{{"user", e.account()}};
		 }},
		{"fetchChannels",
		 "GET",
		 "/api/channels",
		 "Load channels",
		 [](VantiroApi &api) { api.fetchChannels(); },
		 {"channelsLoaded"},
		 [](const VantiroEmulator &e) {
			 return QJsonObject{{"channels", e.channels()}, {"user", e.account()}};
		 }},
		{"fetchIngest",
		 "GET",
		 "/api/stream-engine/ingest",
		 "Configure OBS",
		 [](VantiroApi &api) { api.fetchIngest(); },
		 {"ingestLoaded"},
		 [](const VantiroEmulator &e) {
			 return e.ingest();
		 }},
		{"fetchLatestPluginRelease",
		 "GET",
		 "/api/plugin/releases/latest/linux",
		 "Check for updates",
		 [](VantiroApi &api) { api.fetchLatestPluginRelease(); },
		 {"pluginReleaseLoaded"},
		 [](const VantiroEmulator &) {
			 return QJsonObject{{"available", false}, {"version", "0.3.3"}};
		 }},
		{"fetchStreamProfile",
		 "GET",
		 "/api/stream-profile",
		 "Load stream information",
		 [](VantiroApi &api) { api.fetchStreamProfile(); },
		 {"streamProfileLoaded"},
		 [](const VantiroEmulator &e) {
			 return QJsonObject{{"profile", e.streamProfile()}};
		 }},
		{"saveStreamProfile",
		 "POST",
		 "/api/stream-profile",
		 "Save stream information",
		 [](VantiroApi &api) {
			 // Shares its path with the loading of the profile. Only the method tells the two
			 // apart, so both are compared when a reply is scripted.
			 api.saveStreamProfile(QJsonObject{{"title", "Fault night"}});
		 },
		 {"streamProfileSaved"},
		 [](const VantiroEmulator &e) {
			 return QJsonObject{{"profile", e.streamProfile()}, {"syncResults", QJsonArray()}};
		 }},
		{"fetchCategories",
		 "GET",
		 "/api/categories",
		 "Search twitch categories",
		 [](VantiroApi &api) { api.fetchCategories(QStringLiteral("twitch"), QStringLiteral("ju")); },
		 {"categoriesLoaded"},
		 [](const VantiroEmulator &) {
			 return QJsonObject{{"categories", QJsonArray{QJsonObject{{"name", "Just Chatting"}}}}};
		 }},
		{"setChannelSelected",
		 "POST",
		 "/api/channels/ch-twitch-1/selection",
		 "Update channel",
		 [](VantiroApi &api) { api.setChannelSelected(QStringLiteral("ch-twitch-1"), true); },
		 {"channelsLoaded"},
		 emptyReply},
		{"startProviderConnection",
		 "POST",
		 "/api/connections/kick/start",
		 "Connect kick",
		 [](VantiroApi &api) { api.startProviderConnection(QStringLiteral("kick")); },
		 {"providerAuthorizationReady"},
		 [](const VantiroEmulator &) {
			 return QJsonObject{{"url", "https://id.kick.test/authorize?state=1"}};
		 }},
		{"removeChannel",
		 "POST",
		 "/api/channels/ch-kick-1/remove",
		 "Remove channel",
		 [](VantiroApi &api) { api.removeChannel(QStringLiteral("ch-kick-1")); },
		 {"channelsLoaded"},
		 emptyReply},
		{"addManualLiveDestination",
		 "POST",
		 "/api/connections/manual",
		 "Add Instagram Live",
		 [](VantiroApi &api) {
			 // The good reply is empty, so the channelsLoaded expected on success has to come from
			 // loading the list afterwards. That request goes to another path and gets the
			 // emulator's normal answer.
			 api.addManualLiveDestination(QStringLiteral("Instagram"), QStringLiteral("My Instagram"),
						      QStringLiteral("rtmps://live-upload.instagram.test:443/rtmp/"),
						      QStringLiteral("IG-KEY-1"));
		 },
		 {"channelsLoaded"},
		 emptyReply},
		{"fetchLiveStats",
		 "GET",
		 "/api/live/stats",
		 "Load platform status",
		 [](VantiroApi &api) { api.fetchLiveStats(); },
		 {"liveStatsLoaded"},
		 [](const VantiroEmulator &) {
			 return QJsonObject{{"stats", QJsonArray{QJsonObject{{"status", "live"}}}}};
		 }},
		{"setStreamActive",
		 "POST",
		 "/api/stream/state",
		 "Start stream session",
		 [](VantiroApi &api) { api.setStreamActive(true); },
		 {"channelsLoaded", "liveStatsLoaded"},
		 emptyReply},
		{"fetchChatMessages",
		 "GET",
		 "/api/chat/messages",
		 "Load chat",
		 [](VantiroApi &api) { api.fetchChatMessages(); },
		 {"chatLoaded"},
		 [](const VantiroEmulator &e) {
			 return QJsonObject{{"messages", e.chatMessages()}, {"adapters", e.chatAdapters()}};
		 }},
		{"sendChatMessage",
		 "POST",
		 "/api/chat/send",
		 "Send chat",
		 [](VantiroApi &api) { api.sendChatMessage(QStringLiteral("hello"), QString(), QString()); },
		 {"chatMessageSent"},
		 emptyReply},
	};
	return list;
}

// A good reply padded with a text of a few megabytes.
QByteArray megabyteBody(QJsonObject reply)
{
	// 4 * 1024 * 1024 is 4194304 characters of one byte each. The other fields stay as they were,
	// so the client has to ignore the unknown one and report a success.
	reply.insert(QStringLiteral("padding"), QString(4 * 1024 * 1024, QLatin1Char('x')));
	return compactJson(reply);
}

// Turns a fault into what the emulator is to send. Fields a case does not set keep their defaults,
// so the HTML page and the truncated JSON arrive as successful replies and only their content
// gives them away.
VantiroEmulator::ScriptedReply faultReply(Fault fault, const QByteArray &goodBody)
{
	VantiroEmulator::ScriptedReply reply;
	const QByteArray html =
		"<!DOCTYPE html><html><head><title>Oops</title></head><body><h1>Oops</h1></body></html>";
	switch (fault) {
	case Fault::ErrorWithJson:
		reply.status = 500;
		// The blanks around the text are there on purpose: the failure is later compared with
		// "Database unavailable", so the client has to trim it.
		reply.body = R"({"error":"  Database unavailable  "})";
		break;
	case Fault::ErrorWithoutBody:
		reply.status = 500;
		break;
	case Fault::Unauthorized:
		reply.status = 401;
		// An error text of one blank counts as none. The client has to pass over it and take the
		// message field.
		reply.body = R"({"error":" ","message":"Your session has expired."})";
		break;
	case Fault::HtmlErrorPage:
		reply.status = 502;
		reply.contentType = "text/html";
		reply.body = html;
		break;
	case Fault::HtmlPage:
		reply.contentType = "text/html";
		reply.body = html;
		break;
	case Fault::ResetBeforeReply:
		reply.closeBeforeReply = true;
		break;
	case Fault::ResetInBody:
		reply.closeMidBody = true;
		reply.body = goodBody;
		break;
	case Fault::TruncatedBody:
		// Any shortened object lacks at least its closing brace, so half of it never parses,
		// whatever the operation.
		reply.body = goodBody.left(goodBody.size() / 2);
		break;
	case Fault::NeverThenAbort:
	case Fault::NeverThenShutdown:
		// The same reply serves both. They differ in what the test does while the request hangs:
		// one calls abortAll, the other stops the plug-in.
		reply.neverAnswer = true;
		break;
	case Fault::InvalidUtf8:
		// Well-formed JSON apart from its bytes: c3 must be followed by a continuation byte and 28
		// is none, while ff and fe never occur in UTF-8.
		reply.body = R"({"note":")" + QByteArray("\xc3\x28\xff\xfe") + R"("})";
		break;
	case Fault::Megabytes:
		reply.body = megabyteBody(QJsonDocument::fromJson(goodBody).object());
		break;
	case Fault::Silent:
		reply.neverAnswer = true;
		break;
	case Fault::EndlessBody:
		// Begins like a real reply, so the client cannot tell from the start that the rest will
		// never complete it.
		reply.body = goodBody.left(goodBody.size() / 2);
		reply.endlessBody = true;
		break;
	case Fault::Revoked:
		// Nothing to prepare: for a revoked session the test switches the emulator's session off
		// and scripts no reply, so the emulator refuses by itself.
		break;
	}
	return reply;
}

// The order of the checks matters. Sign-out comes first because it ends the session here whatever
// the service says, even for a large good reply. A 401 then means different things: "Load account"
// ends the session, "Connect kick" only fails, and "Sign in" only fails as well.
Expect expectFor(const QString &label, Fault fault)
{
	const bool signIn = label == QLatin1String("Sign in");
	if (label == QLatin1String("Sign out"))
		return Expect::SignedOutHere;
	if (fault == Fault::Megabytes)
		return Expect::Success;
	// Not the account's own data: a refusal there is that request's failure, the session stays.
	const bool beyondTheAccount = label == QLatin1String("Check for updates") ||
				      label.endsWith(QLatin1String(" categories")) ||
				      label.startsWith(QLatin1String("Connect "));
	// A good sign-in starts a new session; the release check needs none.
	if (fault == Fault::Revoked)
		return signIn || label == QLatin1String("Check for updates") ? Expect::Success
		       : beyondTheAccount                                    ? Expect::Failure
									     : Expect::SessionEnded;
	if (fault == Fault::Unauthorized)
		return signIn || beyondTheAccount ? Expect::Failure : Expect::SessionEnded;
	// Server errors, broken bodies, lost connections and missing answers say nothing about the
	// session, so they may not end it.
	return Expect::Failure;
}

// The service's failure a sign-out reports after the session ended here; none where it had ended it too.
bool serviceFailureFollows(Fault fault)
{
	// A large reply is still a success. After a 401 or a revoked session the service has no
	// session left to end, so there is nothing to tell the user.
	return fault != Fault::Megabytes && fault != Fault::Unauthorized && fault != Fault::Revoked;
}

// What must survive any failed request.
struct Kept {
	// The token as the client holds it in memory. The stored one is read separately, since one
	// could be lost without the other.
	QString token;
	QString stored;
	// The service the host uses now, and next to it the one it has saved. Both are kept, as a
	// change might reach only one of them.
	obshost::ServiceRecord service;
	obshost::ServiceRecord saved;
	bool ingestReady = false;
};

bool sameService(const obshost::ServiceRecord &a, const obshost::ServiceRecord &b)
{
	// The settings are compared as a whole, so a lost stream key is noticed as much as a changed
	// server.
	return a.type == b.type && a.name == b.name && a.settings == b.settings;
}

QString storedToken()
{
	// Writes to the store may still be under way. Reading before they are done could return the
	// value from before the last sign-in or sign-out.
	VantiroCredentialStore::waitForPendingJobs();
	return VantiroCredentialStore::read(QString::fromLatin1(sessionKey));
}

bool showsOnStreamInformation(const QString &label)
{
	// True for "Load stream information", "Save stream information", "Start stream session" and
	// "Search twitch categories". "Add Instagram Live" does not contain the word, so its failure
	// is not looked for there.
	return label.contains(QLatin1String("stream"), Qt::CaseInsensitive) ||
	       label.contains(QLatin1String("categor"), Qt::CaseInsensitive);
}

} // namespace

// Each test signs in through startSignedIn, breaks the service by scripting the emulator, and
// compares signals, stored data, host settings and dock texts with what should have happened. The
// fixture holds emulator and controller. Some tests replace the controller halfway to play a
// restart, while the emulator stays.
class FaultsTest : public QObject {
	Q_OBJECT

	std::unique_ptr<PluginFixture> fixture;
	UrlRecorder urls;

	// Made anew at each call, so it follows the fixture's present controller. An access object
	// kept from before a restart would still refer to the old one.
	VantiroControllerTestAccess access() const { return fixture->access(); }

	Kept snapshot() const
	{
		return {access().api().sessionToken(), storedToken(), obshost::streamingService(),
			obshost::savedStreamingService(), access().ingestReady()};
	}

	// Signed in through the account dock, every reply of the sign-in in, no timer left to fire.
	void startSignedIn()
	{
		// Must come before the start: a token left by the previous row would sign the plug-in in
		// by itself, and the sign-in page would not be there to fill in.
		forgetStoredSession();
		fixture = std::make_unique<PluginFixture>();
		fixture->start();
		// A timer firing during the test would send requests of its own. Their signals would
		// appear in the log and break the count of exactly one outcome.
		for (QTimer *timer : {access().healthTimer(), access().refreshTimer(), access().updateTimer()})
			timer->stop();
		// Listens before the first key press, so that no reply of the sign-in is missed.
		ApiSignalLog signIn(&access().api());
		auto a = access();
		QTest::keyClicks(a.emailEdit(), fixture->emulator.demoEmail());
		QTest::keyClicks(a.passwordEdit(), fixture->emulator.demoPassword());
		QTest::keyClick(a.passwordEdit(), Qt::Key_Return);
		// A sign-in sets off these six loads. The test goes on only when all are in, so that a log
		// begun afterwards holds just the operation under test.
		const QStringList signInReplies = {"accountLoaded",       "channelsLoaded",  "ingestLoaded",
						   "streamProfileLoaded", "liveStatsLoaded", "chatLoaded"};
		QVERIFY(waitUntil([&signIn, &signInReplies]() { return signIn.countsAll(signInReplies); },
				  DeferredDeletes::Deliver));
		QVERIFY(access().ingestReady());
	}

	// The channels dock's "Refresh" still works and rebuilds the list from the service.
	void refreshStillWorks()
	{
		// Set up before the click, or a quick reply could go uncounted.
		QSignalSpy loaded(&access().api(), &VantiroApi::channelsLoaded);
		QPushButton *refresh =
			buttonIn(access().docks().value(QStringLiteral("vantiro.channels")), QStringLiteral("Refresh"));
		QVERIFY(refresh && refresh->isEnabled());
		QTest::mouseClick(refresh, Qt::LeftButton);
		QVERIFY(waitForCount(loaded));
		// The earlier list could still be on hand, so the signal alone is not enough: the content
		// has to be what the service holds now.
		QCOMPARE(access().channels(), fixture->emulator.channels());
	}

private slots:
	// Installed for the whole run, because a successful "Connect" brings an address for the user
	// to open and the test must not start a browser.
	void initTestCase() { urls.install(); }

	void cleanupTestCase() { urls.uninstall(); }

	void cleanup()
	{
		// A failed check may leave a test before there is a fixture. The host is reset last, after
		// the plug-in has shut down, so that whatever it writes on its way out is wiped as well.
		if (fixture)
			fixture->stop();
		fixture.reset();
		obshost::reset();
	}

	void oneOutcomeAndNothingLost_data()
	{
		// Operation and fault go in as plain numbers, an index into operations() and the value of
		// the enum, so neither type has to be known to Qt's meta-type system.
		QTest::addColumn<int>("operation");
		QTest::addColumn<int>("fault");
		// 17 operations with 15 faults each give 255 rows, named like "fetchAccount, truncated
		// JSON".
		for (int o = 0; o < operations().size(); ++o)
			for (const FaultCase &fault : faults)
				QTest::addRow("%s, %s", operations().at(o).name, fault.name) << o << int(fault.fault);
	}

	// Runs in four steps: sign in and note what must survive, start the operation against the
	// broken service, wait for the kind of outcome expectFor predicts and count the signals, then
	// check what is left. Rows that end the session or shut the plug-in down finish with a restart
	// and return early.
	void oneOutcomeAndNothingLost()
	{
		QFETCH(int, operation);
		QFETCH(int, fault);
		const Operation &op = operations().at(operation);
		const Fault kind = static_cast<Fault>(fault);

		startSignedIn();
		VantiroEmulator &emulator = fixture->emulator;
		const Kept before = snapshot();
		// Taken before the session may be revoked below, and from the emulator's own data, so a
		// good reply brings nothing that differs from what is loaded already.
		const QByteArray goodBody = compactJson(op.goodReply(emulator));
		const VantiroEmulator::ScriptedReply reply = faultReply(kind, goodBody);

		const Expect expect = expectFor(op.label, kind);
		const bool logout = expect == Expect::SignedOutHere;
		// A sign-out can bring a failure in addition to its own signal: with a silent service it
		// does, with a 401 it does not. An ended session brings no failure of the operation, only
		// the one signal.
		const bool failureExpected = expect == Expect::Failure || (logout && serviceFailureFollows(kind));
		const bool neverThen = kind == Fault::NeverThenAbort || kind == Fault::NeverThenShutdown;
		// Set before the request starts. The shorter wait of 300 ms keeps the silent rows quick.
		if (kind == Fault::Silent)
			access().api().setReplyTimeout(300);

		// Every attempt at the operation's path gets the fault, retries of the network layer included.
		QMetaObject::Connection scripting;
		if (kind == Fault::Revoked)
			emulator.setSessionActive(false);
		else
			scripting = connect(&emulator, &VantiroEmulator::requestReceived, this,
					    [&emulator, &op, reply](const VantiroEmulator::RecordedRequest &request) {
						    // The emulator reports a request as it comes in, and the reply is
						    // queued at that moment. One scripted only once would be used up by
						    // the first attempt, and a retry would then succeed.
						    if (request.method == op.method && request.path == op.path)
							    emulator.scriptNext(op.method, op.path, reply);
					    });
		// Begun after the sign-in has settled, so its entries belong to this operation alone.
		ApiSignalLog log(&access().api());
		op.start(access().api());

		if (neverThen) {
			// The request must have reached the emulator first. Otherwise the abort might hit one
			// that was never sent, which is another situation than a service that does not answer.
			QVERIFY(waitUntil(
				[&emulator, &op]() { return !emulator.requestsTo(op.method, op.path).isEmpty(); },
				DeferredDeletes::Deliver));
			if (kind == Fault::NeverThenAbort)
				access().api().abortAll();
			else
				fixture->stop();
			// Aborting ends the request at once, inside the call.
			QCOMPARE(log.failuresOf(op.label).size(), 1);
		} else if (expect == Expect::Success) {
			// An unwanted failure ends the wait too, so the row fails at once with the wrong count
			// instead of after 15 seconds.
			QVERIFY(waitUntil(
				[&]() {
					return log.countsAll(op.successSignals) || !log.failuresOf(op.label).isEmpty();
				},
				DeferredDeletes::Deliver, 15000));
		} else if (expect == Expect::SessionEnded) {
			QVERIFY(waitUntil([&]() { return log.count(QStringLiteral("sessionEnded")) > 0; },
					  DeferredDeletes::Deliver, 15000));
		} else if (logout) {
			// Signed out here before the service has answered.
			QCOMPARE(log.names(), QStringList{"signedOut"});
			QVERIFY(access().api().sessionToken().isEmpty());
			QCOMPARE(access().accountStack()->currentIndex(), 0);
			// Both halves are needed: no request in flight would also be true if the sign-out had
			// never been sent to the service.
			QVERIFY(waitUntil(
				[&]() {
					return !access().api().requestInFlight(operationOf(op.label)) &&
					       !emulator.requestsTo(op.method, op.path).isEmpty();
				},
				DeferredDeletes::Deliver, 15000));
		} else {
			QVERIFY(waitUntil([&]() { return !log.failuresOf(op.label).isEmpty(); },
					  DeferredDeletes::Deliver, 15000));
		}
		// From here on the path answers normally. For "Load channels" the refresh at the end uses
		// the very same path and would meet the fault again.
		disconnect(scripting);
		// Gives a second signal that is already queued the chance to arrive before the outcomes
		// are counted.
		QCoreApplication::processEvents();
		const QList<ApiSignalLog::Entry> outcomes = log.entries;
		const QList<ApiSignalLog::Entry> failures = log.failuresOf(op.label);

		// Exactly the one outcome.
		QCOMPARE(failures.size(), failureExpected ? 1 : 0);
		if (expect == Expect::Success) {
			for (const QString &signal : op.successSignals)
				QCOMPARE(log.count(signal), 1);
		} else if (expect == Expect::SessionEnded) {
			QCOMPARE(log.count(QStringLiteral("sessionEnded")), 1);
			QCOMPARE(outcomes.size(), failureExpected ? 2 : 1);
		} else if (logout) {
			// The order counts as well: the user is signed out first and hears of the service's
			// trouble afterwards. A silent service gives two entries, a large good reply one.
			QCOMPARE(outcomes.first().signal, QStringLiteral("signedOut"));
			QCOMPARE(outcomes.size(), failureExpected ? 2 : 1);
		} else {
			// The one outcome is the operation's failure: no result, no refresh.
			QCOMPARE(outcomes.size(), 1);
		}
		if (failureExpected) {
			const ApiSignalLog::Entry failure = failures.first();
			QCOMPARE(failure.label(), op.label);
			QVERIFY(!failure.message().trimmed().isEmpty());
			// The two connection resets have no case here. Their text comes from the network
			// layer, so it only has to be non-empty.
			switch (kind) {
			case Fault::ErrorWithJson:
				QCOMPARE(failure.message(), QStringLiteral("Database unavailable"));
				break;
			case Fault::ErrorWithoutBody:
				// Looked for inside the message, not compared with all of it, because Qt puts the
				// server's reason phrase into a longer sentence of its own.
				QVERIFY2(failure.message().contains(QLatin1String("Internal Server Error")),
					 qPrintable(failure.message()));
				break;
			case Fault::Unauthorized:
				QCOMPARE(failure.message(), QStringLiteral("Your session has expired."));
				break;
			case Fault::HtmlErrorPage:
				QVERIFY2(failure.message().contains(QLatin1String("Bad Gateway")),
					 qPrintable(failure.message()));
				break;
			case Fault::HtmlPage:
			case Fault::TruncatedBody:
			case Fault::InvalidUtf8:
			case Fault::EndlessBody:
				// For the endless body this also shows that the client gives up by itself: the
				// reply never finishes, yet the failure came within the 15 seconds of the wait.
				QCOMPARE(failure.message(), QString::fromLatin1(invalidResponse));
				break;
			case Fault::NeverThenAbort:
			case Fault::NeverThenShutdown:
				QCOMPARE(failure.message(), QStringLiteral("Operation canceled"));
				break;
			case Fault::Silent:
				QCOMPARE(failure.message(), QStringLiteral("Vantiro did not answer in time."));
				break;
			default:
				break;
			}
		}

		if (expect == Expect::SessionEnded || logout) {
			// Nothing of the session is left: not in the client, the store, the docks or OBS Studio.
			if (fixture->controller && access().initialized()) {
				QVERIFY(access().api().sessionToken().isEmpty());
				QCOMPARE(access().accountStack()->currentIndex(), 0);
				QVERIFY(access().account().isEmpty());
				QVERIFY(access().channels().isEmpty());
				QVERIFY(!access().ingestReady());
				// The account page says why the user is signed out. With a silent service, for
				// example, a sign-out shows the line about this computer with "Vantiro did not
				// answer in time." at its end.
				if (expect == Expect::SessionEnded)
					QCOMPARE(access().accountStatusLabel()->text(),
						 QStringLiteral("Your Vantiro session has ended. Sign in again."));
				else if (failureExpected && kind != Fault::NeverThenShutdown)
					QCOMPARE(access().accountStatusLabel()->text(),
						 QStringLiteral("Signed out on this computer, but Vantiro could not be "
								"told: %1")
							 .arg(failures.first().message()));
				else
					QCOMPARE(access().accountStatusLabel()->text(), QString());
			}
			QVERIFY(storedToken().isEmpty());
			// A missing key reads as an empty text, so it does not matter whether the stream key
			// was blanked or taken out of the settings.
			QCOMPARE(obshost::savedStreamingService().settings.value(QStringLiteral("key")).toString(),
				 QString());
			QCOMPARE(obshost::streamingService().settings.value(QStringLiteral("key")).toString(),
				 QString());
			// The service ended this session itself, so asking it to end the session again would
			// be pointless.
			if (expect == Expect::SessionEnded)
				QVERIFY(emulator.requestsTo("POST", "/api/auth/logout").isEmpty());
			// The next start is signed out, and signing in works again.
			fixture->stop();
			// Needed where the session was revoked: the emulator would go on refusing the new
			// sign-in's requests. For the other rows it changes nothing.
			emulator.setSessionActive(true);
			// Plays a restart: the store, the host and the emulator keep their contents and only
			// the controller is new. The address is set before initialize, so that its first
			// requests already go to the emulator.
			fixture->controller = std::make_unique<VantiroController>(nullptr);
			access().api().setBaseUrl(emulator.baseUrl());
			QVERIFY(fixture->controller->initialize());
			fixture->finishStartUp();
			QVERIFY(access().api().sessionToken().isEmpty());
			fixture->signInThroughDock();
			QTRY_COMPARE(access().accountStack()->currentIndex(), 1);
			return;
		}

		if (kind == Fault::NeverThenShutdown) {
			// Nothing the plug-in kept is gone: a new start finds the session and signs in again.
			QCOMPARE(storedToken(), before.stored);
			// The plug-in has been stopped by now, so this shows that shutting down with a request
			// still open does not clear the host's settings.
			QVERIFY(sameService(obshost::streamingService(), before.service));
			QVERIFY(sameService(obshost::savedStreamingService(), before.saved));
			fixture->controller = std::make_unique<VantiroController>(nullptr);
			access().api().setBaseUrl(emulator.baseUrl());
			QSignalSpy account(&access().api(), &VantiroApi::accountLoaded);
			QVERIFY(fixture->controller->initialize());
			fixture->finishStartUp();
			// The token is back from the store before any answer is waited for. The account reply
			// after it shows that the service still accepts it.
			QCOMPARE(access().api().sessionToken(), before.token);
			QVERIFY(waitForCount(account));
			QCOMPARE(access().accountStack()->currentIndex(), 1);
			return;
		}

		// Nothing lost: the session, the stored token and OBS Studio's streaming service are as they
		// were.
		if (op.label == QLatin1String("Sign in") && expect == Expect::Success)
			QVERIFY(waitUntil([this]() { return access().ingestReady(); }, DeferredDeletes::Deliver));
		// Taken the same way as the first one. After a successful second sign-in it has to wait
		// for the ingest above, or the host might be caught before it is configured again.
		const Kept after = snapshot();
		QCOMPARE(after.token, before.token);
		QCOMPARE(after.stored, before.stored);
		QVERIFY(sameService(after.service, before.service));
		QVERIFY(sameService(after.saved, before.saved));
		QCOMPARE(after.ingestReady, before.ingestReady);
		QCOMPARE(access().accountStack()->currentIndex(), 1);

		if (failureExpected) {
			// The line reads like "Load chat: Database unavailable", so the user sees what failed
			// as well as why.
			const QString text = QStringLiteral("%1: %2").arg(op.label, failures.first().message());
			QCOMPARE(access().accountStatusLabel()->text(), text);
			if (showsOnStreamInformation(op.label))
				QCOMPARE(access().streamInfoStatusLabel()->text(), text);
			if (op.label == QLatin1String("Check for updates")) {
				// The update line keeps to a fixed text without the reason, which stands on the
				// account page. The button must be usable again, or the check could not be
				// repeated.
				QCOMPARE(access().updateStatusLabel()->text(),
					 QStringLiteral("Update check failed. Try again later."));
				QVERIFY(access().updateButton()->isEnabled());
			}
		}
		// "Connect kick" on a revoked session, for one, fails without signing out here. The
		// emulator has to accept the token again before the refresh can succeed.
		emulator.setSessionActive(true);
		refreshStillWorks();
		// Nothing came late either.
		QCOMPARE(log.failuresOf(op.label).size(), failureExpected ? 1 : 0);
	}

	// Account A's channel list and ingest, still on their way at sign-out, never reach the screen,
	// the cache or OBS Studio, also once B has signed in.
	void repliesOfAnEarlierSessionChangeNothing()
	{
		startSignedIn();
		VantiroEmulator &emulator = fixture->emulator;
		VantiroEmulator::ScriptedReply late;
		// Long enough for both requests to be still unanswered when Sign Out is clicked.
		late.delayMs = 300;
		// One body for both paths: the channel list is read from the first field, server and key
		// from the other two. The values are ones the emulator does not hold, so they can be
		// recognised if they turn up.
		late.body =
			compactJson({{"channels", QJsonArray{QJsonObject{{"id", "ch-of-a"}, {"name", "A's channel"}}}},
				     {"server", "rtmp://ingest.vantiro.test/live"},
				     {"streamKey", "key-of-a"}});
		emulator.scriptNext("GET", "/api/channels", late);
		emulator.scriptNext("GET", "/api/stream-engine/ingest", late);
		ApiSignalLog log(&access().api());
		access().api().fetchChannels();
		access().api().fetchIngest();
		// The first request to this path came from the sign-in, so the second is the one that is
		// being held back.
		QVERIFY(fixture->waitForRequests("GET", "/api/stream-engine/ingest", 2));

		QPushButton *signOut =
			buttonIn(access().docks().value(QStringLiteral("vantiro.account")), QStringLiteral("Sign Out"));
		QVERIFY(signOut);
		signOut->click();
		// Checked right after the click, without letting events run: signing out has to drop the
		// open requests itself. Otherwise the next session's loads could be taken for already
		// running.
		QVERIFY(!access().api().requestInFlight(operationOf(QStringLiteral("Load channels"))));
		QVERIFY(!access().api().requestInFlight(operationOf(QStringLiteral("Configure OBS"))));
		fixture->signInThroughDock();
		QVERIFY(waitUntil([this]() { return access().ingestReady(); }, DeferredDeletes::Deliver));
		QVERIFY(waitUntil([&log]() { return log.count(QStringLiteral("channelsLoaded")) > 0; },
				  DeferredDeletes::Deliver));

		// The log covers both sessions, so one entry of each kind means that only the new
		// session's reply was passed on. A late one would make it two.
		QCOMPARE(log.count(QStringLiteral("ingestLoaded")), 1);
		QCOMPARE(log.count(QStringLiteral("channelsLoaded")), 1);
		QCOMPARE(access().channels(), emulator.channels());
		const QString key = emulator.ingest().value(QStringLiteral("streamKey")).toString();
		QCOMPARE(obshost::savedStreamingService().settings.value(QStringLiteral("key")).toString(), key);
		// If the emulator's key were the same as the late one, the comparison above would prove
		// nothing.
		QVERIFY(key != QLatin1String("key-of-a"));
	}

	// A service silent for ten minutes of refresh rounds: a handful of requests at most, and
	// signing out works at once.
	void silentServiceForTenMinutes()
	{
		startSignedIn();
		VantiroEmulator &emulator = fixture->emulator;
		VantiroEmulator::ScriptedReply silent;
		silent.neverAnswer = true;
		const QMetaObject::Connection scripting =
			connect(&emulator, &VantiroEmulator::requestReceived, this,
				[&emulator, silent](const VantiroEmulator::RecordedRequest &request) {
					// Whatever is asked again gets no answer either, on any path and with any
					// method, so no round is relieved by a reply.
					emulator.scriptNext(request.method, request.path, silent);
				});
		// The first requests of each kind are answered by nobody.
		for (const char *path : {"/api/channels", "/api/live/stats", "/api/chat/messages"})
			emulator.scriptNext("GET", path, silent);
		int most = 0;
		// Sixty rounds for ten minutes make one every ten seconds. They are run one after another
		// without waiting, so the test takes only a moment.
		for (int round = 0; round < 60; ++round) {
			access().runPeriodicRefresh();
			QCoreApplication::processEvents();
			// The highest number is kept, not the last one, so a pile that has shrunk again by the
			// end still counts.
			most = std::max(most, access().api().requestsInFlight());
		}
		// The sign-out below uses a path of its own, which must not be silenced as well.
		disconnect(scripting);
		// One open request each for channels, platform status and chat. If every round sent its
		// own on top, sixty rounds would leave 180 waiting.
		QVERIFY2(most <= 3, qPrintable(QString::number(most)));

		// The time is only reported at the end. No limit is set on it, as it depends on the
		// machine.
		QElapsedTimer clock;
		clock.start();
		QPushButton *signOut =
			buttonIn(access().docks().value(QStringLiteral("vantiro.account")), QStringLiteral("Sign Out"));
		QVERIFY(signOut);
		// The account page is not on screen in this test: a click as a keyboard user makes it.
		signOut->click();
		// No events are processed between the click and these checks, so being signed out cannot
		// depend on an answer from the service.
		QVERIFY(access().api().sessionToken().isEmpty());
		QCOMPARE(access().accountStack()->currentIndex(), 0);
		QVERIFY(!access().ingestReady());
		QVERIFY(waitUntil([&emulator]() { return !emulator.requestsTo("POST", "/api/auth/logout").isEmpty(); },
				  DeferredDeletes::Deliver));
		qInfo("sign-out reached the service after %lld ms; at most %d requests were in flight",
		      static_cast<long long>(clock.elapsed()), most);
	}
};

// Provides the QApplication for the docks and runs the tests in the order in which they are
// declared.
QTEST_MAIN(FaultsTest)
#include "test-faults.moc"
