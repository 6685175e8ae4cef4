// Every service operation against every kind of broken reply, through a signed-in
// controller: one outcome each, nothing lost, the docks still usable.

#include "api-signal-log.hpp"
#include "compact-json.hpp"
#include "credential-store.hpp"
#include "plugin-fixture.hpp"
#include "url-recorder.hpp"
#include "wait-until.hpp"
#include "widget-lookup.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const char sessionKey[] = "sessionToken";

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
	Megabytes, // a good reply of several megabytes
};

struct FaultCase {
	Fault fault;
	const char *name;
};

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
};

const char invalidResponse[] = "Vantiro returned an invalid response.";

struct Operation {
	const char *name;
	QByteArray method;
	QByteArray path;
	QString label;
	std::function<void(VantiroApi &)> start;
	QStringList successSignals; // what a success brings, each exactly once
	// A good reply for this operation, from what the emulator holds.
	std::function<QJsonObject(const VantiroEmulator &)> goodReply;
};

QJsonObject emptyReply(const VantiroEmulator &)
{
	return QJsonObject();
}

const QList<Operation> &operations()
{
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
	reply.insert(QStringLiteral("padding"), QString(4 * 1024 * 1024, QLatin1Char('x')));
	return compactJson(reply);
}

VantiroEmulator::ScriptedReply faultReply(Fault fault, const QByteArray &goodBody)
{
	VantiroEmulator::ScriptedReply reply;
	const QByteArray html =
		"<!DOCTYPE html><html><head><title>Oops</title></head><body><h1>Oops</h1></body></html>";
	switch (fault) {
	case Fault::ErrorWithJson:
		reply.status = 500;
		reply.body = R"({"error":"  Database unavailable  "})";
		break;
	case Fault::ErrorWithoutBody:
		reply.status = 500;
		break;
	case Fault::Unauthorized:
		reply.status = 401;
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
		reply.body = goodBody.left(goodBody.size() / 2);
		break;
	case Fault::NeverThenAbort:
	case Fault::NeverThenShutdown:
		reply.neverAnswer = true;
		break;
	case Fault::InvalidUtf8:
		reply.body = R"({"note":")" + QByteArray("\xc3\x28\xff\xfe") + R"("})";
		break;
	case Fault::Megabytes:
		reply.body = megabyteBody(QJsonDocument::fromJson(goodBody).object());
		break;
	}
	return reply;
}

// What must survive any failed request.
struct Kept {
	QString token;
	QString stored;
	obshost::ServiceRecord service;
	obshost::ServiceRecord saved;
	bool ingestReady = false;
};

bool sameService(const obshost::ServiceRecord &a, const obshost::ServiceRecord &b)
{
	return a.type == b.type && a.name == b.name && a.settings == b.settings;
}

QString storedToken()
{
	VantiroCredentialStore::waitForPendingJobs();
	return VantiroCredentialStore::read(QString::fromLatin1(sessionKey));
}

bool showsOnStreamInformation(const QString &label)
{
	return label.contains(QLatin1String("stream"), Qt::CaseInsensitive) ||
	       label.contains(QLatin1String("categor"), Qt::CaseInsensitive);
}

} // namespace

class FaultsTest : public QObject {
	Q_OBJECT

	std::unique_ptr<PluginFixture> fixture;
	UrlRecorder urls;

	VantiroControllerTestAccess access() const { return fixture->access(); }

	Kept snapshot() const
	{
		return {access().api().sessionToken(), storedToken(), obshost::streamingService(),
			obshost::savedStreamingService(), access().ingestReady()};
	}

	// Signed in through the account dock, every reply of the sign-in in, no timer left to fire.
	void startSignedIn()
	{
		forgetStoredSession();
		fixture = std::make_unique<PluginFixture>();
		fixture->start();
		for (QTimer *timer : {access().healthTimer(), access().refreshTimer(), access().updateTimer()})
			timer->stop();
		ApiSignalLog signIn(&access().api());
		auto a = access();
		QTest::keyClicks(a.emailEdit(), fixture->emulator.demoEmail());
		QTest::keyClicks(a.passwordEdit(), fixture->emulator.demoPassword());
		QTest::keyClick(a.passwordEdit(), Qt::Key_Return);
		const QStringList signInReplies = {"accountLoaded",       "channelsLoaded",  "ingestLoaded",
						   "streamProfileLoaded", "liveStatsLoaded", "chatLoaded"};
		QVERIFY(waitUntil([&signIn, &signInReplies]() { return signIn.countsAll(signInReplies); },
				  DeferredDeletes::Deliver));
		QVERIFY(access().ingestReady());
	}

	// The channels dock's "Refresh" still works and rebuilds the list from the service.
	void refreshStillWorks()
	{
		QSignalSpy loaded(&access().api(), &VantiroApi::channelsLoaded);
		QPushButton *refresh =
			buttonIn(access().docks().value(QStringLiteral("vantiro.channels")), QStringLiteral("Refresh"));
		QVERIFY(refresh && refresh->isEnabled());
		QTest::mouseClick(refresh, Qt::LeftButton);
		QVERIFY(waitForCount(loaded));
		QCOMPARE(access().channels(), fixture->emulator.channels());
	}

private slots:
	void initTestCase() { urls.install(); }

	void cleanupTestCase() { urls.uninstall(); }

	void cleanup()
	{
		if (fixture)
			fixture->stop();
		fixture.reset();
		obshost::reset();
	}

	void oneOutcomeAndNothingLost_data()
	{
		QTest::addColumn<int>("operation");
		QTest::addColumn<int>("fault");
		for (int o = 0; o < operations().size(); ++o)
			for (const FaultCase &fault : faults)
				QTest::addRow("%s, %s", operations().at(o).name, fault.name) << o << int(fault.fault);
	}

	void oneOutcomeAndNothingLost()
	{
		QFETCH(int, operation);
		QFETCH(int, fault);
		const Operation &op = operations().at(operation);
		const Fault kind = static_cast<Fault>(fault);

		startSignedIn();
		VantiroEmulator &emulator = fixture->emulator;
		const Kept before = snapshot();
		const QByteArray goodBody = compactJson(op.goodReply(emulator));
		const VantiroEmulator::ScriptedReply reply = faultReply(kind, goodBody);

		// Every attempt at the operation's path gets the fault, retries of the network layer included.
		const QMetaObject::Connection scripting =
			connect(&emulator, &VantiroEmulator::requestReceived, this,
				[&emulator, &op, reply](const VantiroEmulator::RecordedRequest &request) {
					if (request.method == op.method && request.path == op.path)
						emulator.scriptNext(op.method, op.path, reply);
				});
		ApiSignalLog log(&access().api());
		op.start(access().api());

		if (kind == Fault::NeverThenAbort || kind == Fault::NeverThenShutdown) {
			QVERIFY(waitUntil(
				[&emulator, &op]() { return !emulator.requestsTo(op.method, op.path).isEmpty(); },
				DeferredDeletes::Deliver));
			if (kind == Fault::NeverThenAbort)
				access().api().abortAll();
			else
				fixture->stop();
			// Aborting ends the request at once, inside the call.
			QCOMPARE(log.failuresOf(op.label).size(), 1);
		} else if (kind == Fault::Megabytes) {
			QVERIFY(waitUntil(
				[&]() {
					return log.countsAll(op.successSignals) || !log.failuresOf(op.label).isEmpty();
				},
				DeferredDeletes::Deliver));
		} else {
			QVERIFY(waitUntil([&]() { return !log.failuresOf(op.label).isEmpty(); },
					  DeferredDeletes::Deliver));
		}
		disconnect(scripting);
		QCoreApplication::processEvents();
		const QList<ApiSignalLog::Entry> outcomes = log.entries;

		if (kind == Fault::Megabytes) {
			QVERIFY2(log.failuresOf(op.label).isEmpty(),
				 qPrintable(log.failuresOf(op.label).value(0).message()));
			for (const QString &signal : op.successSignals)
				QCOMPARE(log.count(signal), 1);
		} else {
			// The one outcome is the operation's failure: no result, no refresh.
			QCOMPARE(outcomes.size(), 1);
			const ApiSignalLog::Entry failure = outcomes.first();
			QCOMPARE(failure.label(), op.label);
			QVERIFY(!failure.message().trimmed().isEmpty());
			switch (kind) {
			case Fault::ErrorWithJson:
				QCOMPARE(failure.message(), QStringLiteral("Database unavailable"));
				break;
			case Fault::ErrorWithoutBody:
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
				QCOMPARE(failure.message(), QString::fromLatin1(invalidResponse));
				break;
			case Fault::NeverThenAbort:
			case Fault::NeverThenShutdown:
				QCOMPARE(failure.message(), QStringLiteral("Operation canceled"));
				break;
			default:
				break;
			}
		}

		if (kind == Fault::NeverThenShutdown) {
			// Nothing the plug-in kept is gone: a new start finds the session and signs in again.
			QCOMPARE(storedToken(), before.stored);
			QVERIFY(sameService(obshost::streamingService(), before.service));
			QVERIFY(sameService(obshost::savedStreamingService(), before.saved));
			fixture->controller = std::make_unique<VantiroController>(nullptr);
			access().api().setBaseUrl(emulator.baseUrl());
			QSignalSpy account(&access().api(), &VantiroApi::accountLoaded);
			QVERIFY(fixture->controller->initialize());
			QCOMPARE(access().api().sessionToken(), before.token);
			QVERIFY(waitForCount(account));
			QCOMPARE(access().accountStack()->currentIndex(), 1);
			return;
		}

		if (kind == Fault::Megabytes && op.label == QLatin1String("Sign out")) {
			// A sign-out that succeeds is meant to forget the session and empty the streaming
			// service.
			QVERIFY(access().api().sessionToken().isEmpty());
			QVERIFY(storedToken().isEmpty());
			QCOMPARE(obshost::streamingService().settings.value(QStringLiteral("key")).toString(),
				 QString());
			QCOMPARE(access().accountStack()->currentIndex(), 0);
			return;
		}

		// Nothing lost: the session, the stored token and OBS Studio's streaming service are as they
		// were.
		const Kept after = snapshot();
		QCOMPARE(after.token, before.token);
		QCOMPARE(after.stored, before.stored);
		QVERIFY(sameService(after.service, before.service));
		QVERIFY(sameService(after.saved, before.saved));
		QCOMPARE(after.ingestReady, before.ingestReady);
		QCOMPARE(access().accountStack()->currentIndex(), 1);

		if (kind != Fault::Megabytes) {
			const QString text = QStringLiteral("%1: %2").arg(op.label, outcomes.first().message());
			QCOMPARE(access().accountStatusLabel()->text(), text);
			if (showsOnStreamInformation(op.label))
				QCOMPARE(access().streamInfoStatusLabel()->text(), text);
			if (op.label == QLatin1String("Check for updates")) {
				QCOMPARE(access().updateStatusLabel()->text(),
					 QStringLiteral("Update check failed. Try again later."));
				QVERIFY(access().updateButton()->isEnabled());
			}
		}
		refreshStillWorks();
		// Nothing came late either.
		QCOMPARE(log.failuresOf(op.label).size(), kind == Fault::Megabytes ? 0 : 1);
	}
};

QTEST_MAIN(FaultsTest)
#include "test-faults.moc"
