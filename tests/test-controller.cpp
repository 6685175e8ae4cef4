// SPDX-License-Identifier: GPL-2.0-or-later
// The controller's spine: initialisation and its undo, shutdown, the failure
// routing, and what the timers send signed in and signed out.

#include "operation-of.hpp"
#include "plugin-fixture.hpp"
#include "wait-until.hpp"

#include <QApplication>
#include <QJsonDocument>

#include <algorithm>
#include <functional>
#include <iterator>

using Fetch = std::function<void(VantiroApi &)>;
// Lets a QVariant hold a Fetch, which the data-driven tests below need: addColumn<Fetch>(), the
// rows and QFETCH pass the function through QVariant.
Q_DECLARE_METATYPE(Fetch)

namespace {

// Each entry is the method, a space and the path, as in "GET /api/chat/messages". A set drops
// order and repeats, so a caller that cares how often a request was sent must compare the size of
// the list as well.
QSet<QByteArray> pathsOf(const QList<VantiroEmulator::RecordedRequest> &requests)
{
	QSet<QByteArray> paths;
	for (const auto &request : requests)
		paths.insert(request.method + ' ' + request.path);
	return paths;
}

// The arrays a signal of the client carried, as JSON, so that replies can be compared by content.
QJsonArray carried(const QList<QVariant> &arguments)
{
	// The result has one element per signal argument, in argument order. Comparing JSON values
	// ignores white space and the order of keys in an object, and 12 equals 12.0, which the
	// "sameContent" bodies below depend on.
	QJsonArray all;
	for (const QVariant &argument : arguments)
		all.append(QJsonValue::fromVariant(argument));
	return all;
}

// A refused dock undoes the whole start: no dock, timer or widget is left behind.
void verifyNothingIsLeft(VantiroControllerTestAccess a)
{
	// A failing QVERIFY returns from this helper alone; the test that called it goes on with its
	// next line.
	QVERIFY(!a.initialized());
	// The controller's own list and the host's are checked separately, since either could keep a
	// dock that the other has dropped.
	QVERIFY(a.docks().isEmpty());
	QVERIFY(obshost::dockIds().isEmpty());
	QVERIFY(!a.healthTimer() && !a.refreshTimer());
	QVERIFY(!a.accountStatusLabel() && !a.chatList() && !a.streamButton() && !a.channelsContainer());
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. The tests share one fixture: start() gives a controller that is already
// initialised, while create() leaves initialisation to the test, for cases that must prepare the
// host, the credential store or the emulator first.
class ControllerTest : public QObject {
	Q_OBJECT

private slots:
	// Runs after each test and each data row, also when a failed check has left the test early, so
	// the next one begins without the previous controller.
	void cleanup() { fixture.stop(); }

	void initializeTwiceChangesNothing()
	{
		fixture.start();
		QCOMPARE(obshost::dockAddCount(), 5);
		// The pointer is kept to prove below that the second initialize() left the very same timer
		// in place; a replacement with the same interval would not pass.
		QTimer *health = fixture.access().healthTimer();
		QVERIFY(health && health->isActive() && health->interval() == 2000);
		QCOMPARE(fixture.access().refreshTimer()->interval(), 10000);
		// The intervals are in milliseconds: 2000 is 2 seconds, 10000 is 10 seconds and 21600000
		// is 6 hours (6 × 60 × 60 × 1000).
		QCOMPARE(fixture.access().updateTimer()->interval(), 21600000);
		// Initialising an initialised controller counts as success, so it returns true rather than
		// reporting a failure.
		QVERIFY(fixture.controller->initialize());
		QCOMPARE(obshost::dockAddCount(), 5);
		QCOMPARE(fixture.access().healthTimer(), health);
	}

	// The refused dock's place in the registration order decides how much there is to undo: with
	// the account dock none is registered yet, with stream information two are, and with chat four
	// are.
	void failedRegistrationUndoesEverything_data()
	{
		QTest::addColumn<QString>("refused");
		QTest::newRow("first") << QStringLiteral("vantiro.account");
		QTest::newRow("middle") << QStringLiteral("vantiro.stream-information");
		QTest::newRow("last") << QStringLiteral("vantiro.chat");
	}

	void failedRegistrationUndoesEverything()
	{
		QFETCH(QString, refused);
		fixture.create();
		// Has to come before initialize(), which registers the docks during the call and returns
		// false when one is refused.
		obshost::refuseDockRegistration(refused);
		QVERIFY(!fixture.controller->initialize());
		verifyNothingIsLeft(fixture.access());
		fixture.controller->shutdown(); // nothing left to do
		// Destroying the controller must also work after a failed start followed by an extra
		// shutdown().
		fixture.controller.reset();
	}

	// OBS Studio's start-up: a dock per pass of the event loop, in the order of registration, and the rest of
	// start-up (wiring, timers, the stored session) only once all five are there.
	void initializeInStepsAddsADockPerPass()
	{
		fixture.create();
		int failures = 0;
		fixture.controller->initializeInSteps([&failures]() { ++failures; });
		auto a = fixture.access();
		// initialized() is true as soon as the steps are under way, so it does not tell that the
		// docks exist. The health timer is what marks the end of start-up here.
		QVERIFY(a.initialized());
		QVERIFY(obshost::dockIds().isEmpty()); // nothing before the event loop runs
		// Records each new dock count once. Two docks added in a single pass would leave a gap,
		// such as 0, 1, 3, and fail the comparison below.
		QList<int> seen{0};
		bool timersEarly = false;
		QVERIFY(waitUntil([&]() {
			const int count = int(obshost::dockIds().size());
			if (count != seen.last())
				seen.append(count);
			// Latched with ||, because the wait looks at its final state alone: a health timer
			// seen with fewer than five docks must still count after the fifth has arrived.
			timersEarly = timersEarly || (count < 5 && a.healthTimer());
			// The fifth dock is not enough to end the wait, since the rest of start-up may follow
			// in a later pass.
			return count == 5 && a.healthTimer();
		}));
		QCOMPARE(seen, (QList<int>{0, 1, 2, 3, 4, 5}));
		QVERIFY(!timersEarly);
		QCOMPARE(obshost::dockIds(),
			 (QStringList{QStringLiteral("vantiro.account"), QStringLiteral("vantiro.channels"),
				      QStringLiteral("vantiro.stream-information"),
				      QStringLiteral("vantiro.stream-health"), QStringLiteral("vantiro.chat")}));
		fixture.finishStartUp();
		QVERIFY(a.accountStatusLabel() && a.channelsContainer() && a.titleEdit() && a.streamButton() &&
			a.chatList());
		QCOMPARE(failures, 0);
		fixture.controller->initializeInSteps([&failures]() { ++failures; }); // once only
		// The add count is cumulative, so it would show a repeated registration at once.
		QCOMPARE(obshost::dockAddCount(), 5);
	}

	// Uses the same three rows, so that the stepwise start is held to the same undo as
	// initialize().
	void initializeInStepsUndoesARefusedDock_data() { failedRegistrationUndoesEverything_data(); }

	void initializeInStepsUndoesARefusedDock()
	{
		QFETCH(QString, refused);
		fixture.create();
		obshost::refuseDockRegistration(refused);
		int failures = 0;
		// The refusal happens in a later pass of the event loop, after this call has returned, so
		// it is reported through the callback and not through a return value.
		fixture.controller->initializeInSteps([&failures]() { ++failures; });
		QVERIFY(waitUntil([&failures]() { return failures > 0; }));
		// The undo must be complete by the time the callback has been seen; no further pass is
		// allowed for it.
		verifyNothingIsLeft(fixture.access());
		QCOMPARE(failures, 1);
	}

	void shutdownBetweenStepsEndsThem()
	{
		fixture.create();
		int failures = 0;
		fixture.controller->initializeInSteps([&failures]() { ++failures; });
		// Stops the start part-way, with two docks registered and three still to come.
		QVERIFY(waitUntil([]() { return obshost::dockIds().size() == 2; }));
		fixture.controller->shutdown();
		QVERIFY(obshost::dockIds().isEmpty());
		// The step that was queued comes before this, and finds the controller shut down.
		bool later = false;
		QTimer::singleShot(0, [&later]() { later = true; });
		QVERIFY(waitUntil([&later]() { return later; }));
		// Compares the number of docks ever added, not those present: a third dock that was added
		// and removed again would leave dockIds() empty but raise this to 3.
		QCOMPARE(obshost::dockAddCount(), 2);
		QVERIFY(fixture.access().docks().isEmpty() && !fixture.access().healthTimer());
		// A shutdown is not a failed start, so the callback stays uncalled.
		QCOMPARE(failures, 0);
	}

	void shutdownTwiceDoesNothingTheSecondTime()
	{
		fixture.start();
		fixture.controller->shutdown();
		// The remove count is cumulative too. It stays at 5 after the second shutdown(), which
		// shows that no dock is handed back to the host twice.
		QCOMPARE(obshost::dockRemoveCount(), 5);
		QVERIFY(!fixture.access().healthTimer());
		QVERIFY(!fixture.access().accountStatusLabel());
		fixture.controller->shutdown();
		QCOMPARE(obshost::dockRemoveCount(), 5);
	}

	// A start after a shutdown is a start like the first: one set of timers, five docks.
	void startAfterShutdownRunsOneOfEverything()
	{
		fixture.start();
		fixture.controller->shutdown();
		// Checked without running the event loop, so the timers must be gone when shutdown()
		// returns. Looking at direct children alone keeps out timers that belong to objects
		// further down.
		QVERIFY(fixture.controller->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
		QVERIFY(fixture.controller->initialize());
		fixture.finishStartUp();
		// Six timers are one set. Any left from the first start would raise the number, and with
		// it the work done at each interval.
		QCOMPARE(fixture.controller->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).size(), 6);
		QCOMPARE(obshost::dockIds().size(), 5);
		QCOMPARE(fixture.access().docks().size(), 5);
		QVERIFY(fixture.access().healthTimer()->isActive());
	}

	// Each operation's entry is its own, with the label users read.
	void everyOperationHasItsEntry()
	{
		using vantiro::Operation;
		// Proves that the entry found for a value carries that same value. The bound is SendChat,
		// so an operation placed after it in the enumeration is not covered unless the bound
		// moves.
		for (int i = 0; i <= int(Operation::SendChat); ++i)
			QCOMPARE(int(vantiro::operationInfo(Operation(i)).operation), i);
		// The second argument is put into the label as it is passed, so "kick" stays in lower
		// case. Labels without a provider, such as "Load chat", need no second argument.
		QCOMPARE(vantiro::operationLabel(Operation::SearchCategories, QStringLiteral("kick")),
			 QStringLiteral("Search kick categories"));
		QCOMPARE(vantiro::operationLabel(Operation::AddManualChannel, QStringLiteral("instagram")),
			 QStringLiteral("Add instagram Live"));
		QCOMPARE(vantiro::operationLabel(Operation::LoadChat), QStringLiteral("Load chat"));
	}

	void repliesAfterShutdownReachNoHandler()
	{
		fixture.start();
		auto a = fixture.access();
		a.api().setSessionToken(fixture.emulator.demoToken());
		VantiroEmulator::ScriptedReply slow;
		// The delay keeps the request open while shutdown() runs. With an immediate reply there
		// might be nothing left to abort.
		slow.delayMs = 200;
		slow.body = R"({"channels":[]})";
		fixture.emulator.scriptNext("GET", "/api/channels", slow);
		QSignalSpy failed(&a.api(), &VantiroApi::requestFailed);
		a.api().fetchChannels();
		fixture.controller->shutdown();
		// No event loop runs between shutdown() and this check, so the client must report the
		// aborted request during the call itself.
		QCOMPARE(failed.size(), 1); // aborted, reported by the client, handled by nobody
	}

	// The two flags name the extra places a failure appears: the status line of the stream
	// information dock and the update line. The account status line is expected to show it in
	// every row, so it has no column.
	void failureRouting_data()
	{
		QTest::addColumn<QString>("operation");
		QTest::addColumn<bool>("streamInfo");
		QTest::addColumn<bool>("updateLine");
		QTest::newRow("sign in") << QStringLiteral("Sign in") << false << false;
		QTest::newRow("load channels") << QStringLiteral("Load channels") << false << false;
		QTest::newRow("load stream information") << QStringLiteral("Load stream information") << true << false;
		QTest::newRow("save stream information") << QStringLiteral("Save stream information") << true << false;
		QTest::newRow("start stream session") << QStringLiteral("Start stream session") << true << false;
		QTest::newRow("stop stream session") << QStringLiteral("Stop stream session") << true << false;
		QTest::newRow("search twitch") << QStringLiteral("Search twitch categories") << true << false;
		QTest::newRow("search Kick") << QStringLiteral("Search Kick categories") << true << false;
		QTest::newRow("check for updates") << QStringLiteral("Check for updates") << false << true;
		// Matching is case-sensitive: this spelling is not the update check, so its text goes to
		// the account status line alone and the update line keeps the version.
		QTest::newRow("check for updates, other case") << QStringLiteral("check for updates") << false << false;
		QTest::newRow("configure obs") << QStringLiteral("Configure OBS") << false << false;
		QTest::newRow("send chat") << QStringLiteral("Send chat") << false << false;
	}

	void failureRouting()
	{
		QFETCH(QString, operation);
		QFETCH(bool, streamInfo);
		QFETCH(bool, updateLine);
		fixture.start();
		auto a = fixture.access();
		QVERIFY(a.accountStatusLabel() && a.streamInfoStatusLabel() && a.updateStatusLabel());
		// A marker text tells a label that was left alone from one that was cleared.
		a.streamInfoStatusLabel()->setText(QStringLiteral("before"));
		const QString versionLine = a.updateStatusLabel()->text();
		// Starts out disabled so that the check at the end can see a change: a failed update check
		// has to enable the button again, and any other failure must leave it as it is.
		a.updateButton()->setEnabled(false);

		// Emitting the signal directly tests the routing without the network. The labels are read
		// right after it, so the handlers must do their work before emit returns.
		emit a.api().requestFailed(operation, QStringLiteral("it broke"), operationOf(operation));

		const QString text = operation + QStringLiteral(": it broke");
		QCOMPARE(a.accountStatusLabel()->text(), text);
		QCOMPARE(a.streamInfoStatusLabel()->text(), streamInfo ? text : QStringLiteral("before"));
		// The update line gets a fixed sentence without the error, while the account status line
		// carries the operation and the error text.
		QCOMPARE(a.updateStatusLabel()->text(),
			 updateLine ? QStringLiteral("Update check failed. Try again later.") : versionLine);
		QCOMPARE(a.updateButton()->isEnabled(), updateLine);
	}

	// The dock column names one of the four lines listed in the test. An empty string means that
	// none of them may show the failure, as with "Save stream information", whose own status line
	// is covered by failureRouting().
	void failureShowsWhereTheUserActed_data()
	{
		QTest::addColumn<QString>("operation");
		QTest::addColumn<QString>("dock");
		QTest::newRow("load channels") << QStringLiteral("Load channels") << QStringLiteral("channels");
		QTest::newRow("update channel") << QStringLiteral("Update channel") << QStringLiteral("channels");
		QTest::newRow("remove channel") << QStringLiteral("Remove channel") << QStringLiteral("channels");
		QTest::newRow("connect") << QStringLiteral("Connect twitch") << QStringLiteral("channels");
		QTest::newRow("manual destination")
			<< QStringLiteral("Add instagram Live") << QStringLiteral("channels");
		QTest::newRow("configure obs") << QStringLiteral("Configure OBS") << QStringLiteral("health");
		QTest::newRow("platform status") << QStringLiteral("Load platform status") << QStringLiteral("health");
		QTest::newRow("start stream session")
			<< QStringLiteral("Start stream session") << QStringLiteral("health");
		QTest::newRow("stop stream session")
			<< QStringLiteral("Stop stream session") << QStringLiteral("health");
		QTest::newRow("load chat") << QStringLiteral("Load chat") << QStringLiteral("chat");
		QTest::newRow("send chat") << QStringLiteral("Send chat") << QStringLiteral("chat");
		QTest::newRow("sign out") << QStringLiteral("Sign out") << QString();
		QTest::newRow("load account") << QStringLiteral("Load account") << QStringLiteral("account page");
		QTest::newRow("save stream information") << QStringLiteral("Save stream information") << QString();
		QTest::newRow("check for updates") << QStringLiteral("Check for updates") << QString();
		QTest::newRow("sign in") << QStringLiteral("Sign in") << QString();
	}

	// The account status line is on the sign-in page: while the account page shows, the dock
	// where the action started says it too.
	void failureShowsWhereTheUserActed()
	{
		QFETCH(QString, operation);
		QFETCH(QString, dock);
		fixture.start();
		auto a = fixture.access();
		const QList<QPair<QString, QLabel *>> lines = {
			{QStringLiteral("channels"), a.channelsStatusLabel()},
			{QStringLiteral("health"), a.healthNoticeLabel()},
			{QStringLiteral("chat"), a.chatStatusLabel()},
			{QStringLiteral("account page"), a.accountPageStatusLabel()}};
		// A sign-out has ended the session here before its failure comes.
		const QString text =
			operation == QLatin1String("Sign out")
				? QStringLiteral("Signed out on this computer, but Vantiro could not be told: it broke")
				: operation + QStringLiteral(": it broke");

		// Signed out: the sign-in page shows the line itself; the health dock says what streaming needs.
		const QString signInToStream = QStringLiteral("Sign in to stream with Vantiro.");
		// The text expected when no failure is shown. The health line falls back to its sign-in
		// hint instead of becoming empty, so it needs a case of its own.
		const auto signedOutLine = [&](const QString &name) {
			return name == QLatin1String("health") ? signInToStream : QString();
		};
		emit a.api().requestFailed(operation, QStringLiteral("it broke"), operationOf(operation));
		QCOMPARE(a.accountStatusLabel()->text(), text);
		for (const auto &line : lines) {
			QCOMPARE(line.second->text(), signedOutLine(line.first));
			// isHidden() speaks of the label itself. isVisible() would also be false whenever a
			// parent is not on screen, and would prove nothing here.
			QCOMPARE(line.second->isHidden(), line.second->text().isEmpty());
		}

		// Switches the interface to its signed-in state, and then the same failure is sent again,
		// so the state of the interface is what makes the difference.
		a.setSignedInUi(true);
		emit a.api().requestFailed(operation, QStringLiteral("it broke"), operationOf(operation));
		QCOMPARE(a.accountStatusLabel()->text(), text);
		for (const auto &line : lines) {
			const bool here = line.first == dock;
			// For "Load chat" the chat line reads "Load chat: it broke", the channels and account
			// page lines stay empty, and the health line still holds its hint, because this
			// failure is not one for that dock.
			QCOMPARE(line.second->text(), here ? text : signedOutLine(line.first));
			QCOMPARE(line.second->isHidden(), line.second->text().isEmpty());
		}

		// Signing out empties them with the account status line.
		a.setSignedInUi(false);
		for (const auto &line : lines) {
			QCOMPARE(line.second->text(), signedOutLine(line.first));
			QCOMPARE(line.second->isHidden(), line.second->text().isEmpty());
		}
	}

	void periodicRefreshSendsNothingSignedOut()
	{
		fixture.start();
		// Drops whatever start-up has sent, so that the count at the end begins at zero.
		fixture.emulator.clearRequests();
		fixture.access().runPeriodicRefresh();
		QTest::qWait(0);
		// Any request would have been sent by now; give the socket a round trip to prove none was.
		auto &api = fixture.access().api();
		QSignalSpy probe(&api, &VantiroApi::pluginReleaseLoaded);
		// This request is sent without a session, which makes it a usable marker. Exactly one
		// recorded request means that the marker arrived and the refresh added nothing.
		api.fetchLatestPluginRelease();
		QVERIFY(waitForCount(probe));
		QCOMPARE(fixture.emulator.requests().size(), 1);
	}

	void periodicRefreshSignedInAsksForChannelsStatsAndChat()
	{
		fixture.start();
		auto a = fixture.access();
		a.api().setSessionToken(fixture.emulator.demoToken());
		fixture.emulator.clearRequests();
		// A spy records from the moment it is created, so the three have to exist before the
		// refresh.
		QSignalSpy chat(&a.api(), &VantiroApi::chatLoaded);
		QSignalSpy stats(&a.api(), &VantiroApi::liveStatsLoaded);
		QSignalSpy list(&a.api(), &VantiroApi::channelsLoaded);
		a.runPeriodicRefresh();
		QTRY_VERIFY(chat.size() == 1 && stats.size() == 1 && list.size() == 1);
		QCOMPARE(pathsOf(fixture.emulator.requests()),
			 (QSet<QByteArray>{"GET /api/channels", "GET /api/live/stats", "GET /api/chat/messages"}));
		// The set above would hide a request sent twice, so the number is checked as well: each of
		// the three goes out once.
		QCOMPARE(fixture.emulator.requests().size(), 3);
	}

	// The reads the periodic refresh repeats: the same body again (which the client does not parse
	// anew) is still delivered each time with the same content, and a body that is not JSON in
	// between is refused and does not stand in for the next one.
	void periodicReadsDeliverEveryReply_data()
	{
		QTest::addColumn<QByteArray>("path");
		QTest::addColumn<QByteArray>("body");
		// The same data as "body", written with other spacing, another order of keys or 12.0 for
		// 12. The bytes differ, so the client cannot take it for a repeat, yet the delivered
		// content must be equal.
		QTest::addColumn<QByteArray>("sameContent");
		QTest::addColumn<Fetch>("fetch");
		// The signals differ in their arguments, so a row stores the string that SIGNAL() makes,
		// which QSignalSpy accepts in place of a member pointer.
		QTest::addColumn<QByteArray>("signal");
		QTest::newRow("chat") << QByteArray("/api/chat/messages")
				      << QByteArray(
						 R"({"messages":[{"provider":"kick","channel":"K","author":"a",)"
						 R"("text":"hi"}],"adapters":[{"provider":"kick","connected":true}]})")
				      << QByteArray(R"({ "adapters": [ {"connected": true, "provider": "kick"} ],)"
						    R"( "messages": [ {"text":"hi","author":"a","channel":"K",)"
						    R"("provider":"kick"} ] })")
				      << Fetch([](VantiroApi &api) { api.fetchChatMessages(); })
				      << QByteArray(SIGNAL(chatLoaded(QJsonArray, QJsonArray)));
		QTest::newRow("channels")
			<< QByteArray("/api/channels")
			<< QByteArray(R"({"channels":[{"id":"c1","provider":"twitch","name":"Main","selected":true}],)"
				      R"("user":{"name":"S"}})")
			<< QByteArray(R"({"user":{"name":"S"},"channels":[{"selected":true,"name":"Main",)"
				      R"("provider":"twitch","id":"c1"}]})")
			<< Fetch([](VantiroApi &api) { api.fetchChannels(); })
			<< QByteArray(SIGNAL(channelsLoaded(QJsonArray, QJsonObject)));
		QTest::newRow("live statistics")
			<< QByteArray("/api/live/stats")
			<< QByteArray(R"({"stats":[{"channelId":"c1","status":"live","viewers":12}]})")
			<< QByteArray(R"({"stats":[{"viewers":12.0,"status":"live","channelId":"c1"}]})")
			<< Fetch([](VantiroApi &api) { api.fetchLiveStats(); })
			<< QByteArray(SIGNAL(liveStatsLoaded(QJsonArray)));
	}

	void periodicReadsDeliverEveryReply()
	{
		QFETCH(QByteArray, path);
		QFETCH(QByteArray, body);
		QFETCH(QByteArray, sameContent);
		QFETCH(Fetch, fetch);
		QFETCH(QByteArray, signal);
		fixture.start();
		auto a = fixture.access();
		a.api().setSessionToken(fixture.emulator.demoToken());
		QSignalSpy delivered(&a.api(), signal.constData());
		QSignalSpy failed(&a.api(), &VantiroApi::requestFailed);
		// The order matters: a first parse, a repeat of the same bytes, a truncated body that must
		// fail, the good body right after that failure, and equal content in other bytes. That
		// makes four deliveries and one failure.
		const QList<QByteArray> bodies{body, body, "{\"stats\":[", body, sameContent};
		for (const QByteArray &next : bodies) {
			fixture.emulator.scriptNext("GET", path, scriptedReply(next));
			// Counting both outcomes together lets one wait serve good and bad bodies alike, and
			// keeps a single request open at a time, so that each scripted reply meets its own
			// fetch.
			const int before = delivered.size() + failed.size();
			fetch(a.api());
			QTRY_COMPARE(delivered.size() + failed.size(), before + 1);
		}
		QCOMPARE(failed.size(), 1);
		QCOMPARE(delivered.size(), 4);
		const QJsonArray first = carried(delivered.at(0));
		// Without this, four empty arrays would compare equal and the test would pass with nothing
		// delivered.
		QVERIFY(!first.at(0).toArray().isEmpty());
		for (const QList<QVariant> &arguments : delivered)
			QCOMPARE(carried(arguments), first);
	}

	void storedSessionAsksForEverythingAtStart()
	{
		fixture.create();
		VantiroCredentialStore::write(QStringLiteral("sessionToken"), fixture.emulator.demoToken());
		// The write is a job that may still be pending, and initialize() reads the store, so the
		// token has to be there first.
		VantiroCredentialStore::waitForPendingJobs();
		QVERIFY(fixture.controller->initialize());
		fixture.finishStartUp();
		auto a = fixture.access();
		QCOMPARE(a.api().sessionToken(), fixture.emulator.demoToken());
		QVERIFY(fixture.waitForRequests("GET", "/api/chat/messages"));
		QVERIFY(fixture.waitForRequests("GET", "/api/me", 2));
		for (const char *path :
		     {"/api/channels", "/api/stream-engine/ingest", "/api/stream-profile", "/api/live/stats"})
			QVERIFY2(fixture.waitForRequests("GET", path), path);
		// The store outlives the controller; a token left in it would let a later test start
		// signed in.
		forgetStoredSession();
	}

	void streamingEventsSignedOutSendNothing()
	{
		fixture.start();
		fixture.emulator.clearRequests();
		// The exit event is included: closing OBS Studio while signed out must not send a request
		// either.
		for (int event : {OBS_FRONTEND_EVENT_STREAMING_STARTING, OBS_FRONTEND_EVENT_STREAMING_STARTED,
				  OBS_FRONTEND_EVENT_STREAMING_STOPPED, OBS_FRONTEND_EVENT_EXIT})
			fixture.controller->handleFrontendEvent(event);
		auto &api = fixture.access().api();
		QSignalSpy probe(&api, &VantiroApi::pluginReleaseLoaded);
		api.fetchLatestPluginRelease();
		QVERIFY(waitForCount(probe));
		QCOMPARE(fixture.emulator.requests().size(), 1);
	}

	void streamingEventsSignedInTellTheService()
	{
		fixture.start();
		auto a = fixture.access();
		a.api().setSessionToken(fixture.emulator.demoToken());
		fixture.emulator.clearRequests();
		// Starting a stream asks for the channels first; the service is told of the stream once
		// the started event comes. Waiting for each request before the next event keeps their
		// order fixed.
		fixture.controller->handleFrontendEvent(OBS_FRONTEND_EVENT_STREAMING_STARTING);
		QVERIFY(fixture.waitForRequests("GET", "/api/channels"));
		fixture.controller->handleFrontendEvent(OBS_FRONTEND_EVENT_STREAMING_STARTED);
		QVERIFY(fixture.waitForRequests("POST", "/api/stream/state"));
		QCOMPARE(fixture.emulator.requestsTo("POST", "/api/stream/state").at(0).json().value("active"),
			 QJsonValue(true));
		fixture.controller->handleFrontendEvent(OBS_FRONTEND_EVENT_STREAMING_STOPPED);
		QVERIFY(fixture.waitForRequests("POST", "/api/stream/state", 2));
		// Both events post to the same path, so index 0 is the start and index 1 the stop.
		QCOMPARE(fixture.emulator.requestsTo("POST", "/api/stream/state").at(1).json().value("active"),
			 QJsonValue(false));
	}

	// A failure line tells of the last request of its kind: the next one that works takes it away.
	void failureLineGoesWithTheNextSuccess_data()
	{
		QTest::addColumn<QByteArray>("path");
		QTest::addColumn<Fetch>("fetch");
		QTest::addColumn<QString>("line");
		// A std::function made from a member pointer calls that method on the VantiroApi it is
		// given. This works for methods that take no arguments, since a default argument does not
		// travel with the pointer. The expected line joins the operation's label and the "error"
		// text of the reply.
		QTest::newRow("channels") << QByteArray("/api/channels") << Fetch(&VantiroApi::fetchChannels)
					  << QStringLiteral("Load channels: Down");
		QTest::newRow("platform status") << QByteArray("/api/live/stats") << Fetch(&VantiroApi::fetchLiveStats)
						 << QStringLiteral("Load platform status: Down");
		QTest::newRow("chat") << QByteArray("/api/chat/messages") << Fetch(&VantiroApi::fetchChatMessages)
				      << QStringLiteral("Load chat: Down");
	}

	void failureLineGoesWithTheNextSuccess()
	{
		QFETCH(QByteArray, path);
		QFETCH(Fetch, fetch);
		QFETCH(QString, line);
		// Cleared before the start, so that the session comes from the sign-in below and not from
		// the store.
		forgetStoredSession();
		fixture.start();
		signInAndSettle();
		auto a = fixture.access();
		// Picks the line in the dock that belongs to the row's path; any path other than the first
		// two means chat.
		QLabel *dockLine = path == "/api/channels"     ? a.channelsStatusLabel()
				   : path == "/api/live/stats" ? a.healthNoticeLabel()
							       : a.chatStatusLabel();
		QSignalSpy failed(&a.api(), &VantiroApi::requestFailed);
		fixture.emulator.scriptNext("GET", path, scriptedReply(R"({"error":"Down"})", 503));
		fetch(a.api());
		QVERIFY(waitForCount(failed));
		QCOMPARE(dockLine->text(), line);
		QCOMPARE(a.accountStatusLabel()->text(), line);
		// A failure of another kind since stays when this kind works again.
		emit a.api().requestFailed(QStringLiteral("Send chat"), QStringLiteral("Relay down"),
					   operationOf(QStringLiteral("Send chat")));

		a.runPeriodicRefresh();
		// "Send chat" shares its line with "Load chat" and has overwritten it, so the chat row
		// keeps "Send chat: Relay down" after a successful load. In the channels row, "Load
		// channels: Down" is cleared, while the account status line keeps the newer chat failure.
		QTRY_COMPARE(dockLine->text(),
			     path == "/api/chat/messages" ? QStringLiteral("Send chat: Relay down") : QString());
		QCOMPARE(a.accountStatusLabel()->text(), QStringLiteral("Send chat: Relay down"));
		QVERIFY(dockLine->isHidden() == dockLine->text().isEmpty());
	}

	// The service unreachable at a start with a stored session: the session stays, the docks say
	// so, and once the service answers again every dock fills, without a sign-in.
	void storedSessionSurvivesAnOutageAtStart()
	{
		// The loads of a start with a stored session. The test waits until none of them is in
		// flight before it brings the service back.
		const vantiro::Operation startLoads[] = {
			vantiro::Operation::LoadAccount,        vantiro::Operation::LoadChannels,
			vantiro::Operation::ConfigureObs,       vantiro::Operation::LoadStreamInformation,
			vantiro::Operation::LoadPlatformStatus, vantiro::Operation::LoadChat};
		fixture.create();
		VantiroCredentialStore::write(QStringLiteral("sessionToken"), fixture.emulator.demoToken());
		VantiroCredentialStore::waitForPendingJobs();
		// Noted before closing, because the client goes on calling this address and the emulator
		// has to return on the same port.
		const quint16 port = fixture.emulator.port();
		fixture.emulator.close();
		QVERIFY(fixture.controller->initialize());
		fixture.finishStartUp();
		auto a = fixture.access();
		// Page 1 is the account page and page 0 the sign-in page. An unreachable service must not
		// send the user back to sign in.
		QTRY_COMPARE(a.accountStack()->currentIndex(), 1);
		QTRY_VERIFY(
			a.accountPageStatusLabel()->text().startsWith(QLatin1String("Vantiro cannot be reached (")));
		QVERIFY(a.accountPageStatusLabel()->text().endsWith(QLatin1String("). The plug-in keeps trying.")));
		QVERIFY(!a.accountPageStatusLabel()->isHidden());
		// No account has been loaded, so the name is a fallback and the plan is empty.
		QCOMPARE(a.accountNameLabel()->text(), QStringLiteral("Vantiro"));
		QCOMPARE(a.accountPlanLabel()->text(), QString());
		QTRY_VERIFY(a.channelsStatusLabel()->text().startsWith(QLatin1String("Load channels: ")));
		QVERIFY(!a.streamInfoDock()->saveButton()->isEnabled());
		// An outage does not say that the session is invalid, so the token is kept. A 401 reply
		// does end it, as endedSessionEndsEverywhere() shows.
		QCOMPARE(a.api().sessionToken(), fixture.emulator.demoToken());
		// Every request of the start has failed by now, so the next round asks again for each.
		QTRY_VERIFY(
			std::none_of(std::begin(startLoads), std::end(startLoads),
				     [&](vantiro::Operation operation) { return a.api().requestInFlight(operation); }));

		QVERIFY(fixture.emulator.listen(port));
		QSignalSpy account(&a.api(), &VantiroApi::accountLoaded);
		QSignalSpy profile(&a.api(), &VantiroApi::streamProfileLoaded);
		QSignalSpy ingest(&a.api(), &VantiroApi::ingestLoaded);
		QSignalSpy chat(&a.api(), &VantiroApi::chatLoaded);
		QSignalSpy stats(&a.api(), &VantiroApi::liveStatsLoaded);
		// Called directly instead of waiting up to 10 seconds for the refresh timer. This one
		// round has to repeat every load that failed at the start.
		a.runPeriodicRefresh();
		QVERIFY(waitUntil([&]() {
			return account.count() && profile.count() && ingest.count() && chat.count() && stats.count();
		}));
		QCOMPARE(a.accountNameLabel()->text(), fixture.emulator.account().value("name").toString());
		QCOMPARE(a.titleEdit()->text(), fixture.emulator.streamProfile().value("title").toString());
		QVERIFY(a.streamInfoDock()->saveButton()->isEnabled());
		QVERIFY(a.ingestReady());
		QVERIFY(a.chatInput()->isEnabled());
		QCOMPARE(a.channels(), fixture.emulator.channels());
		QVERIFY(a.channelList()->model()->rowCount() > 0);
		for (QLabel *line : {a.accountPageStatusLabel(), a.channelsStatusLabel(), a.chatStatusLabel()})
			QCOMPARE(line->text(), QString());
		// These two lines may hold other text after the recovery, so the checks ask that the old
		// error is gone, not that the lines are empty.
		QVERIFY(!a.healthNoticeLabel()->text().contains(QLatin1String("Connection refused")));
		QVERIFY(!a.streamInfoStatusLabel()->text().contains(QLatin1String("Connection refused")));
		forgetStoredSession();
	}

	// However the session ends, no dock goes on showing it or offers what needs it.
	void endedSessionEndsEverywhere_data()
	{
		QTest::addColumn<QString>("how");
		QTest::addColumn<bool>("live");
		// Gives six rows: three ways to end a session, each with and without a running stream.
		for (const bool live : {false, true}) {
			const char *suffix = live ? ", while live" : "";
			QTest::addRow("sign-out%s", suffix) << QStringLiteral("sign-out") << live;
			QTest::addRow("401 to the channel list%s", suffix) << QStringLiteral("401") << live;
			QTest::addRow("revoked%s", suffix) << QStringLiteral("revoked") << live;
		}
	}

	void endedSessionEndsEverywhere()
	{
		QFETCH(QString, how);
		QFETCH(bool, live);
		forgetStoredSession();
		fixture.emulator.setSessionActive(true);
		fixture.start();
		signInAndSettle();
		auto a = fixture.access();
		// Makes sure there is something to clear; otherwise the checks for empty fields and lists
		// further down would pass without proving anything.
		QTRY_VERIFY(a.chatList()->count() > 0 && a.chatInput()->isEnabled());
		QVERIFY(a.platformsLabel()->text() != QStringLiteral("0 selected"));
		QVERIFY(!a.titleEdit()->text().isEmpty());
		obshost::setStreamingActive(live);
		// Brings the streaming state into the interface now instead of at the next tick of the
		// 2-second timer.
		a.runHealthRefresh();

		QSignalSpy ended(&a.api(), &VantiroApi::sessionEnded);
		if (how == QLatin1String("sign-out")) {
			a.api().logout();
			// The sign-out request must have reached the emulator before the requests are cleared
			// below, or it would be counted next to the probe and give 2 instead of 1.
			QVERIFY(fixture.waitForRequests("POST", "/api/auth/logout"));
		} else {
			// In the first case a single channel list request is answered with 401; in the second
			// the emulator itself no longer accepts the session. Both are noticed by the refresh
			// that follows.
			if (how == QLatin1String("401"))
				fixture.emulator.scriptNext("GET", "/api/channels",
							    scriptedReply(R"({"error":"Sign in required."})", 401));
			else
				fixture.emulator.setSessionActive(false);
			a.runPeriodicRefresh();
			QVERIFY(waitForCount(ended));
		}

		QVERIFY(a.api().sessionToken().isEmpty());
		QCOMPARE(a.accountStack()->currentIndex(), 0);
		// The one item left is the sign-in hint, not a message.
		QCOMPARE(a.chatList()->count(), 1);
		QCOMPARE(a.chatList()->item(0)->text(), QStringLiteral("Sign in to see the chats of your channels."));
		QCOMPARE(a.chatTargetCombo()->count(), 1);
		QVERIFY(!a.chatInput()->isEnabled() && !a.chatSendButton()->isEnabled());
		QCOMPARE(a.platformsLabel()->text(), QStringLiteral("0 selected"));
		for (QLineEdit *field : {a.titleEdit(), a.notificationEdit(), a.tagsEdit()})
			QCOMPARE(field->text(), QString());
		QCOMPARE(a.descriptionEdit()->toPlainText(), QString());
		QCOMPARE(a.twitchCategoryCombo()->currentText(), QString());
		QVERIFY(!a.streamInfoDock()->saveButton()->isEnabled());
		QCOMPARE(a.streamInfoStatusLabel()->text(), QString());
		QVERIFY(!a.channelsDock()->refreshButton()->isEnabled());
		QVERIFY(!a.channelsDock()->addChannelButton()->isEnabled());
		QCOMPARE(a.channelList()->model()->rowCount(), 0);
		// A stream that runs can still be stopped; none can be started.
		QCOMPARE(a.streamButton()->isEnabled(), live);
		QCOMPARE(a.streamButton()->text(),
			 live ? QStringLiteral("Stop Streaming") : QStringLiteral("Start Streaming"));
		QCOMPARE(a.healthNoticeLabel()->text(), QStringLiteral("Sign in to stream with Vantiro."));

		// Nothing of the ended session asks the service again.
		fixture.emulator.clearRequests();
		a.runPeriodicRefresh();
		QSignalSpy probe(&a.api(), &VantiroApi::pluginReleaseLoaded);
		a.api().fetchLatestPluginRelease();
		QVERIFY(waitForCount(probe));
		QCOMPARE(fixture.emulator.requests().size(), 1);
		// Puts the host and the emulator back, since the next row begins with a session that works
		// and no stream running.
		obshost::setStreamingActive(false);
		fixture.emulator.setSessionActive(true);
	}

private:
	// Signed in through the account dock, with every reply of the sign-in in.
	void signInAndSettle()
	{
		auto a = fixture.access();
		// The spies are created before the sign-in so that no reply is missed. Once all four have
		// come, the recorded requests are dropped and a test counts from zero.
		QSignalSpy chat(&a.api(), &VantiroApi::chatLoaded);
		QSignalSpy profile(&a.api(), &VantiroApi::streamProfileLoaded);
		QSignalSpy ingest(&a.api(), &VantiroApi::ingestLoaded);
		QSignalSpy stats(&a.api(), &VantiroApi::liveStatsLoaded);
		fixture.signInThroughDock();
		QVERIFY(waitUntil(
			[&]() { return chat.count() && profile.count() && ingest.count() && stats.count(); }));
		fixture.emulator.clearRequests();
	}

	// One fixture serves the whole class, so what a test changes in it lasts until stop() or the
	// test itself undoes it.
	PluginFixture fixture;
};

// The .moc file is included below because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(ControllerTest)
#include "test-controller.moc"
