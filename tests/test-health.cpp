// SPDX-License-Identifier: GPL-2.0-or-later
// The stream health dock: its figures from the stand-in host's streaming output,
// the stream button, the platform line and the streaming events.

#include "plugin-fixture.hpp"
#include "vantiro-health-model.hpp"
#include "wait-until.hpp"

#include <obs-frontend-api.h>

#include <QElapsedTimer>
#include <QFormLayout>
#include <QFrame>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// What the module's frontend callback does with OBS Studio's events.
void forwardFrontendEvent(enum obs_frontend_event event, void *controller)
{
	// The host hands back the pointer given at registration, so it must be the VantiroController
	// that init() passes; the cast checks nothing.
	static_cast<VantiroController *>(controller)->handleFrontendEvent(event);
}

// "12.34 Mbps" as a number.
double megabits(const QString &upload)
{
	return upload.section(QLatin1Char(' '), 0, 0).toDouble();
}

} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around every function and
// every data row. The helpers above them are plain private methods so that they are not run as
// tests.
class HealthDockTest : public QObject {
	Q_OBJECT

	std::unique_ptr<PluginFixture> fixture;

	// Goes through the current fixture, so it works only between init() and cleanup().
	VantiroControllerTestAccess access() const { return fixture->access(); }
	VantiroEmulator &emulator() const { return fixture->emulator; }
	QWidget *healthRoot() const { return access().docks().value(QStringLiteral("vantiro.stream-health")); }

	QStringList figures() const
	{
		// The order is button, upload, dropped frames, status. The expected lists in the tests
		// rely on it.
		auto a = access();
		return {a.streamButton()->text(), a.uploadLabel()->text(), a.droppedFramesLabel()->text(),
			a.healthStatusLabel()->text()};
	}

	void signIn()
	{
		// Both spies exist before the sign-in begins, so replies that arrive during it are counted
		// too.
		QSignalSpy loaded(&access().api(), &VantiroApi::channelsLoaded);
		QSignalSpy stats(&access().api(), &VantiroApi::liveStatsLoaded);
		fixture->signInThroughDock();
		// Waits for both loads, so that a late sign-in reply does not change the dock in the
		// middle of a test. A failed check here leaves only this helper, not the calling test.
		QTRY_VERIFY(loaded.count() > 0 && stats.count() > 0);
	}

	// A request sent now and answered: what was not sent before it was not sent at all.
	void settleRequests()
	{
		// Tests call this before asserting that a request count is zero. Checked straight after a
		// click, such a count could be zero merely because the request was still on its way.
		QSignalSpy loaded(&access().api(), &VantiroApi::chatLoaded);
		emulator().scriptNext("GET", "/api/chat/messages", scriptedReply(R"({"messages":[],"adapters":[]})"));
		access().api().fetchChatMessages();
		QVERIFY(waitForCount(loaded));
	}

	// Takes just the JSON array and wraps it in the "channels" object. The reply is scripted
	// before the fetch, so that the fetch is what receives it.
	void loadChannels(const QByteArray &channels)
	{
		QSignalSpy loaded(&access().api(), &VantiroApi::channelsLoaded);
		emulator().scriptNext("GET", "/api/channels", scriptedReply("{\"channels\":" + channels + "}"));
		access().api().fetchChannels();
		QVERIFY(waitForCount(loaded));
	}

	// Takes the whole JSON object, unlike loadChannels(), so that a row can leave out "stats" or
	// add "platforms".
	void loadLiveStats(const QByteArray &body)
	{
		QSignalSpy loaded(&access().api(), &VantiroApi::liveStatsLoaded);
		emulator().scriptNext("GET", "/api/live/stats", scriptedReply(body));
		access().api().fetchLiveStats();
		QVERIFY(waitForCount(loaded));
	}

private slots:
	void init()
	{
		// Must come before the fixture starts: the tests expect to begin signed out, and a session
		// left by an earlier test would break that.
		forgetStoredSession();
		fixture = std::make_unique<PluginFixture>();
		fixture->start();
		obs_frontend_add_event_callback(forwardFrontendEvent, fixture->controller.get());
	}

	void cleanup()
	{
		// Function and pointer must match the registration in init(). Removal comes before the
		// controller is destroyed, or the host would keep calling a dangling pointer.
		obs_frontend_remove_event_callback(forwardFrontendEvent, fixture->controller.get());
		fixture->stop();
		fixture.reset();
		// The host's state is shared by all tests. Streaming flag, counters and start and stop
		// counts must begin anew, since tests compare them with exact values.
		obshost::reset();
	}

	void builtDockShowsFiveRowsAndTheButton()
	{
		// A missing dock id gives a null pointer, which the next check catches before it is used.
		QWidget *root = healthRoot();
		QVERIFY(root);
		QCOMPARE(root->objectName(), QStringLiteral("VantiroRoot"));
		// The title bar names the dock; no heading says it again.
		QVERIFY(!root->findChild<QLabel *>(QStringLiteral("VantiroHeading")));

		auto *panel = root->findChild<QFrame *>(QStringLiteral("VantiroPanel"));
		QVERIFY(panel);
		auto *form = qobject_cast<QFormLayout *>(panel->layout());
		QVERIFY(form);
		QCOMPARE(form->rowCount(), 5);
		auto a = access();
		// Listed in display order: entry i is compared with form row i.
		const QList<QPair<QString, QLabel *>> rows = {
			{"Connection Health", a.healthStatusLabel()},
			{"Upload", a.uploadLabel()},
			{"Dropped Frames", a.droppedFramesLabel()},
			{"Optimization", a.optimizationLabel()},
			{"Platforms", a.platformsLabel()},
		};
		for (int i = 0; i < rows.size(); ++i) {
			auto *title = qobject_cast<QLabel *>(form->itemAt(i, QFormLayout::LabelRole)->widget());
			QVERIFY(title);
			QCOMPARE(title->text(), rows[i].first);
			// Compares pointers, not texts: the label in the row must be the very one the
			// controller hands out, otherwise updates could go to a label nobody sees.
			QCOMPARE(form->itemAt(i, QFormLayout::FieldRole)->widget(), rows[i].second);
			QCOMPARE(rows[i].second->objectName(), QStringLiteral("VantiroValue"));
			// With plain text, Qt shows markup characters as they are instead of interpreting
			// them.
			QCOMPARE(rows[i].second->textFormat(), Qt::PlainText);
		}
		QCOMPARE(a.optimizationLabel()->text(), QStringLiteral("Automatic routing (source quality)"));
		QCOMPARE(a.platformsLabel()->text(), QStringLiteral("0 selected"));
		QVERIFY(root->isAncestorOf(a.streamButton())); // in the root's content

		// initialize() refreshed once already: not streaming.
		QCOMPARE(figures(), (QStringList{"Start Streaming", "0.00 Mbps", "0 (0.00%)", "Ready"}));
	}

	void figuresFromOneSample_data()
	{
		QTest::addColumn<bool>("active");
		QTest::addColumn<quint64>("bytes");
		QTest::addColumn<quint64>("previous");
		QTest::addColumn<qint64>("elapsed");
		QTest::addColumn<qint64>("frames");
		QTest::addColumn<qint64>("dropped");
		QTest::addColumn<QString>("upload");
		QTest::addColumn<QString>("droppedText");
		QTest::addColumn<QString>("status");

		QTest::newRow("idle") << false << Q_UINT64_C(0) << Q_UINT64_C(0) << qint64(2000) << qint64(0)
				      << qint64(0) << "0.00 Mbps"
				      << "0 (0.00%)"
				      << "Ready";
		// 2,500,000 bytes are 20,000,000 bits; over 2000 ms that is 10,000 bits per ms, or 10
		// Mbps.
		QTest::newRow("10 Mbps") << true << Q_UINT64_C(2500000) << Q_UINT64_C(0) << qint64(2000) << qint64(0)
					 << qint64(0) << "10.00 Mbps"
					 << "0 (0.00%)"
					 << "Excellent";
		// Only the 2,500,000 bytes since the previous sample count. The whole total of 7,500,000
		// would give 30.00 Mbps.
		QTest::newRow("rate from the delta") << true << Q_UINT64_C(7500000) << Q_UINT64_C(5000000)
						     << qint64(2000) << qint64(100) << qint64(0) << "10.00 Mbps"
						     << "0 (0.00%)"
						     << "Excellent";
		// 1,234,567 × 8 / 1000 ms / 1000 = 9.876536, shown as 9.88.
		QTest::newRow("rounded to two places") << true << Q_UINT64_C(1234567) << Q_UINT64_C(0) << qint64(1000)
						       << qint64(1) << qint64(0) << "9.88 Mbps"
						       << "0 (0.00%)"
						       << "Excellent";
		// The total is below the previous one. A plain unsigned subtraction would wrap to a huge
		// number, so the expected rate is zero.
		QTest::newRow("counter went backwards") << true << Q_UINT64_C(1000) << Q_UINT64_C(5000000)
							<< qint64(2000) << qint64(1000) << qint64(0) << "0.00 Mbps"
							<< "0 (0.00%)"
							<< "Excellent";
		// An elapsed time of 0 ms is taken as 1 ms: 1000 × 8 / 1 / 1000 = 8 Mbps, with no division
		// by zero.
		QTest::newRow("same millisecond divides by 1") << true << Q_UINT64_C(1000) << Q_UINT64_C(0) << qint64(0)
							       << qint64(0) << qint64(0) << "8.00 Mbps"
							       << "0 (0.00%)"
							       << "Excellent";
		// The largest quint64 times 8 does not fit in 64 bits, so the rate has to be worked out in
		// floating point. The exact result ends in 412.92; doubles of this size lie 32 apart, and
		// the nearest one ends in 416.
		QTest::newRow("full 64-bit counter")
			<< true << Q_UINT64_C(18446744073709551615) << Q_UINT64_C(0) << qint64(1) << qint64(0)
			<< qint64(0) << "147573952589676416.00 Mbps"
			<< "0 (0.00%)"
			<< "Excellent";
		// 0.40% is still below the 0.5% at which "Excellent" ends.
		QTest::newRow("4 of 1000 dropped") << true << Q_UINT64_C(0) << Q_UINT64_C(0) << qint64(2000)
						   << qint64(1000) << qint64(4) << "0.00 Mbps"
						   << "4 (0.40%)"
						   << "Excellent";
		// Exactly 0.5% already counts as "Good": the limit belongs to the worse rating.
		QTest::newRow("5 of 1000 dropped") << true << Q_UINT64_C(0) << Q_UINT64_C(0) << qint64(2000)
						   << qint64(1000) << qint64(5) << "0.00 Mbps"
						   << "5 (0.50%)"
						   << "Good";
		QTest::newRow("19 of 1000 dropped") << true << Q_UINT64_C(0) << Q_UINT64_C(0) << qint64(2000)
						    << qint64(1000) << qint64(19) << "0.00 Mbps"
						    << "19 (1.90%)"
						    << "Good";
		// Exactly 2% is already "Needs attention", while 1.90% in the row above is still "Good".
		QTest::newRow("20 of 1000 dropped") << true << Q_UINT64_C(0) << Q_UINT64_C(0) << qint64(2000)
						    << qint64(1000) << qint64(20) << "0.00 Mbps"
						    << "20 (2.00%)"
						    << "Needs attention";
		QTest::newRow("1 of 3 dropped") << true << Q_UINT64_C(0) << Q_UINT64_C(0) << qint64(2000) << qint64(3)
						<< qint64(1) << "0.00 Mbps"
						<< "1 (33.33%)"
						<< "Needs attention";
		// With no frames the percentage is 0 instead of a division by zero. The count is still
		// shown, and the rating follows the percentage, hence "Excellent".
		QTest::newRow("dropped without frames") << true << Q_UINT64_C(0) << Q_UINT64_C(0) << qint64(2000)
							<< qint64(0) << qint64(7) << "0.00 Mbps"
							<< "7 (0.00%)"
							<< "Excellent";
		// Half the frames are dropped and the figure says so, but an inactive stream gets "Ready"
		// whatever the percentage.
		QTest::newRow("not streaming rates nothing") << false << Q_UINT64_C(0) << Q_UINT64_C(0) << qint64(2000)
							     << qint64(1000) << qint64(500) << "0.00 Mbps"
							     << "500 (50.00%)"
							     << "Ready";
	}

	void figuresFromOneSample()
	{
		QFETCH(bool, active);
		vantiro::HealthSample sample;
		sample.active = active;
		QFETCH(quint64, bytes);
		sample.totalBytes = bytes;
		QFETCH(quint64, previous);
		sample.previousBytes = previous;
		QFETCH(qint64, elapsed);
		sample.elapsedMs = elapsed;
		QFETCH(qint64, frames);
		sample.totalFrames = frames;
		QFETCH(qint64, dropped);
		sample.droppedFrames = dropped;

		// The calculation needs nothing but the sample, so these rows can use exact times and
		// totals that a running dock could not reproduce.
		const vantiro::HealthFigures figures = vantiro::computeHealth(sample);
		QTEST(figures.upload, "upload");
		QTEST(figures.dropped, "droppedText");
		QTEST(figures.status, "status");
		QCOMPARE(figures.button, active ? QStringLiteral("Stop Streaming") : QStringLiteral("Start Streaming"));
	}

	void dockSamplesTheStreamingOutput_data()
	{
		QTest::addColumn<bool>("streaming");
		QTest::addColumn<bool>("mainWindow");
		QTest::addColumn<bool>("output");
		QTest::addColumn<int>("frames");
		QTest::addColumn<int>("dropped");
		QTest::addColumn<QStringList>("shown");

		// 20 of 1000 would read "Needs attention" if the dock used the counters; while not
		// streaming it passes on zeros.
		QTest::newRow("not streaming, counters ignored")
			<< false << true << true << 1000 << 20
			<< QStringList{"Start Streaming", "0.00 Mbps", "0 (0.00%)", "Ready"};
		// Without a main window there are no counters to read, so the figures are zero. The button
		// still follows the streaming flag.
		QTest::newRow("streaming without a main window")
			<< true << false << true << 1000 << 20
			<< QStringList{"Stop Streaming", "0.00 Mbps", "0 (0.00%)", "Excellent"};
		QTest::newRow("streaming without an output")
			<< true << true << false << 1000 << 20
			<< QStringList{"Stop Streaming", "0.00 Mbps", "0 (0.00%)", "Excellent"};
		QTest::newRow("no frames yet") << true << true << true << 0 << 0
					       << QStringList{"Stop Streaming", "0.00 Mbps", "0 (0.00%)", "Excellent"};
		QTest::newRow("4 of 1000") << true << true << true << 1000 << 4
					   << QStringList{"Stop Streaming", "0.00 Mbps", "4 (0.40%)", "Excellent"};
		QTest::newRow("5 of 1000") << true << true << true << 1000 << 5
					   << QStringList{"Stop Streaming", "0.00 Mbps", "5 (0.50%)", "Good"};
		QTest::newRow("20 of 1000")
			<< true << true << true << 1000 << 20
			<< QStringList{"Stop Streaming", "0.00 Mbps", "20 (2.00%)", "Needs attention"};
	}

	void dockSamplesTheStreamingOutput()
	{
		QFETCH(bool, streaming);
		QFETCH(bool, mainWindow);
		QFETCH(bool, output);
		QFETCH(int, frames);
		QFETCH(int, dropped);
		obshost::setStreamingActive(streaming);
		obshost::setMainWindowAvailable(mainWindow);
		obshost::setOutputAvailable(output);
		// The same byte total twice: no upload, whatever the time between the refreshes.
		obshost::setOutputCounters(3000000, frames, dropped);
		access().runHealthRefresh();
		access().runHealthRefresh();
		QTEST(figures(), "shown");
		// An output reference taken during a refresh must be released again, or the host's count
		// stays above zero.
		QCOMPARE(obshost::outputReferencesHeld(), 0);
	}

	void uploadFollowsTheByteCounter()
	{
		obshost::setStreamingActive(true);
		obshost::setOutputAvailable(true);
		obshost::setOutputCounters(1000000, 100, 0);

		// Bounds on the time the dock measures between the two refreshes.
		QElapsedTimer beforeFirst;
		// Started before the first refresh and read after the second, this timer encloses the
		// interval the dock measures. afterFirst starts later and is read earlier, so it lies
		// inside that interval.
		beforeFirst.start();
		access().runHealthRefresh();
		QElapsedTimer afterFirst;
		afterFirst.start();
		obshost::setOutputCounters(1000000 + 2500000, 200, 0);
		const qint64 atLeast = afterFirst.elapsed();
		access().runHealthRefresh();
		// elapsed() cuts off to whole milliseconds, so one is added here and one taken off atLeast
		// below, to keep both true bounds.
		const qint64 atMost = beforeFirst.elapsed() + 1;
		const double rate = megabits(access().uploadLabel()->text());
		// The longest possible time gives the lowest rate. With atMost at 100 ms, 20,000,000 bits
		// make 200 Mbps. The 0.01 allows for rounding to two places.
		QVERIFY2(rate >= 2500000 * 8.0 / std::max<qint64>(atMost, 1) / 1000.0 - 0.01,
			 qPrintable(access().uploadLabel()->text()));
		// The shortest time gives the highest rate. The floor of 1 ms matches the dock's own
		// smallest divisor.
		QVERIFY2(rate <= 2500000 * 8.0 / std::max<qint64>(atLeast - 1, 1) / 1000.0 + 0.01,
			 qPrintable(access().uploadLabel()->text()));
		QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d Mbps$"))
				.match(access().uploadLabel()->text())
				.hasMatch());

		// A new output starts from zero: no negative or wrapped rate.
		obshost::setOutputCounters(1000, 10, 0);
		// The total falls from 3,500,000 to 1000, the same case as the "counter went backwards"
		// row, here through the dock.
		access().runHealthRefresh();
		QCOMPARE(access().uploadLabel()->text(), QStringLiteral("0.00 Mbps"));

		// Refreshes while not streaming forget the last total, so the next stream counts from zero.
		obshost::setOutputCounters(5000000, 10, 0);
		obshost::setStreamingActive(false);
		access().runHealthRefresh();
		obshost::setStreamingActive(true);
		access().runHealthRefresh();
		// Had the idle refresh kept the current 5,000,000 as the last total, the difference would
		// now be 0 and the label would read 0.00.
		QVERIFY(megabits(access().uploadLabel()->text()) > 0.0);
		QCOMPARE(obshost::outputReferencesHeld(), 0);
	}

	void streamButtonStopsWhileStreamingEvenSignedOut()
	{
		obshost::setStreamingActive(true);
		// Setting the host's flag fires no event here, so the dock learns of it through this
		// refresh.
		access().runHealthRefresh();
		QCOMPARE(access().streamButton()->text(), QStringLiteral("Stop Streaming"));
		QTest::mouseClick(access().streamButton(), Qt::LeftButton);
		QCOMPARE(obshost::streamingStopCount(), 1);
		QCOMPARE(obshost::streamingStartCount(), 0);
		// The host stops through the event loop, so the text changes some time after the click.
		QTRY_COMPARE(access().streamButton()->text(), QStringLiteral("Start Streaming"));
		settleRequests();
		QCOMPARE(emulator().requestsTo("POST", "/api/stream/state").size(), 0);
	}

	// Signed out there is nothing to stream to: the button says so instead of waiting for a key.
	void streamButtonNeedsASession()
	{
		const QString signInText = QStringLiteral("Sign in to stream with Vantiro.");
		QVERIFY(!access().streamButton()->isEnabled());
		QCOMPARE(access().streamButton()->text(), QStringLiteral("Start Streaming"));
		QCOMPARE(access().streamButton()->toolTip(), signInText);
		QCOMPARE(access().healthNoticeLabel()->text(), signInText);
		// Qt delivers no click to a disabled button, so neither a start nor an ingest request may
		// follow.
		QTest::mouseClick(access().streamButton(), Qt::LeftButton);
		QCOMPARE(obshost::streamingStartCount(), 0);
		settleRequests();
		QCOMPARE(emulator().requestsTo("GET", "/api/stream-engine/ingest").size(), 0);

		signIn();
		QVERIFY(access().streamButton()->isEnabled());
		QCOMPARE(access().streamButton()->toolTip(), QString());
		// Only a difference is checked, because the notice after sign-in depends on how far the
		// ingest request has got.
		QVERIFY(access().healthNoticeLabel()->text() != signInText);

		access().api().logout();
		// Checked without waiting: logout() has to disable the button before it returns.
		QVERIFY(!access().streamButton()->isEnabled());
		QCOMPARE(access().healthNoticeLabel()->text(), signInText);
	}

	void streamButtonWaitsForTheIngestThenStartsAndStops()
	{
		// The first ingest request fails, so the account is signed in without an ingest.
		VantiroEmulator::ScriptedReply unavailable;
		unavailable.status = 503;
		unavailable.body = R"({"error":"Ingest is warming up."})";
		emulator().scriptNext("GET", "/api/stream-engine/ingest", unavailable);
		signIn();
		QTRY_COMPARE(emulator().requestsTo("GET", "/api/stream-engine/ingest").size(), 1);
		QTRY_COMPARE(access().accountStatusLabel()->text(),
			     QStringLiteral("Configure OBS: Ingest is warming up."));
		QVERIFY(!access().ingestReady());

		// Without an ingest the click does not start the stream. It shows the notice and asks for
		// the ingest again; that second request is not scripted to fail, so the account becomes
		// ready.
		QTest::mouseClick(access().streamButton(), Qt::LeftButton);
		QCOMPARE(access().accountStatusLabel()->text(),
			 QStringLiteral("Preparing this account's unique stream key. Try again in a moment."));
		QCOMPARE(obshost::streamingStartCount(), 0);
		QVERIFY(fixture->waitForRequests("GET", "/api/stream-engine/ingest", 2));
		QTRY_VERIFY(access().ingestReady());

		// Drops the sign-in traffic, so the counts and positions below refer to the streaming
		// events alone.
		emulator().clearRequests();
		QTest::mouseClick(access().streamButton(), Qt::LeftButton);
		QCOMPARE(obshost::streamingStartCount(), 1);
		// The host starts through the event loop; its events refresh the dock and tell the service.
		QTRY_COMPARE(access().streamButton()->text(), QStringLiteral("Stop Streaming"));
		QVERIFY(fixture->waitForRequests("POST", "/api/stream/state"));
		QCOMPARE(emulator().requestsTo("POST", "/api/stream/state").first().json(),
			 (QJsonObject{{"active", true}}));
		// The start also fetches the channel list. There is no wait here, so that request must
		// have arrived by the time the state report has.
		QVERIFY(emulator().requestsTo("GET", "/api/channels").size() >= 1);

		QTest::mouseClick(access().streamButton(), Qt::LeftButton);
		QCOMPARE(obshost::streamingStopCount(), 1);
		QTRY_COMPARE(access().streamButton()->text(), QStringLiteral("Start Streaming"));
		// The count includes the report of the start, so the report of the stop is the second, at
		// index 1.
		QVERIFY(fixture->waitForRequests("POST", "/api/stream/state", 2));
		QCOMPARE(emulator().requestsTo("POST", "/api/stream/state").at(1).json(),
			 (QJsonObject{{"active", false}}));
		QCOMPARE(obshost::streamingStartCount(), 1);
	}

	// Signed in, the account status line is out of sight: the dock with the button says it.
	void streamButtonNoticesShowInTheHealthDock()
	{
		VantiroEmulator::ScriptedReply unavailable;
		unavailable.status = 503;
		unavailable.body = R"({"error":"Ingest is warming up."})";
		emulator().scriptNext("GET", "/api/stream-engine/ingest", unavailable);
		signIn();
		QLabel *line = access().healthNoticeLabel();
		QTRY_COMPARE(line->text(), QStringLiteral("Configure OBS: Ingest is warming up."));
		// isVisibleTo() asks whether the line would show if the dock did, so the dock need not be
		// on screen.
		QVERIFY(line->isVisibleTo(healthRoot()));

		QTest::mouseClick(access().streamButton(), Qt::LeftButton);
		QCOMPARE(line->text(),
			 QStringLiteral("Preparing this account's unique stream key. Try again in a moment."));
		QCOMPARE(access().accountStatusLabel()->text(), line->text());
		QTRY_VERIFY(access().ingestReady());
		// The request sent by the click succeeds and its notice replaces the waiting one. The
		// stream does not start by itself; that takes another click.
		QCOMPARE(line->text(), QStringLiteral("OBS is ready with this account's unique stream key."));
		QCOMPARE(obshost::streamingStartCount(), 0);
	}

	void streamingEventsSignedOutOnlyRefreshTheDock()
	{
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STARTING);
		obshost::setStreamingActive(true);
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STARTED);
		// No wait and no explicit refresh: handling the event must update the dock before
		// fireEvent() returns.
		QCOMPARE(access().streamButton()->text(), QStringLiteral("Stop Streaming"));
		QCOMPARE(access().healthStatusLabel()->text(), QStringLiteral("Excellent"));
		obshost::setStreamingActive(false);
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STOPPED);
		QCOMPARE(access().streamButton()->text(), QStringLiteral("Start Streaming"));
		QCOMPARE(access().healthStatusLabel()->text(), QStringLiteral("Ready"));

		settleRequests();
		// The same events do send a state report and fetch channels when signed in; signed out,
		// both counts stay zero.
		QCOMPARE(emulator().requestsTo("POST", "/api/stream/state").size(), 0);
		QCOMPARE(emulator().requestsTo("GET", "/api/channels").size(), 0);
	}

	void platformLineCountsLiveChannels_data()
	{
		QTest::addColumn<QByteArray>("stats");
		QTest::addColumn<QString>("shown");

		// "live" and "connected" both count, in any case; "offline" does not. That makes two of
		// three.
		QTest::newRow("capitals, mixed case and another word")
			<< QByteArray(R"({"stats":[{"status":"LIVE"},{"status":"Connected"},{"status":"offline"}]})")
			<< "2 live / 2 selected";
		QTest::newRow("none live")
			<< QByteArray(R"({"stats":[{"status":"offline"}]})") << "0 live / 2 selected";
		// The number, the bare string, the object without a status and the boolean status are
		// skipped without spoiling the rest, so only the last element counts.
		QTest::newRow("elements without a status or not objects")
			<< QByteArray(R"({"stats":[1,"live",{},{"status":true},{"status":"live"}]})")
			<< "1 live / 2 selected";
		QTest::newRow("status not trimmed")
			<< QByteArray(R"({"stats":[{"status":" live "},{"status":"connected"}]})")
			<< "1 live / 2 selected";
		// An empty "stats" array falls back to "platforms", which has one live entry.
		QTest::newRow("platforms when stats are empty")
			<< QByteArray(R"({"stats":[],"platforms":[{"status":"live"}]})") << "1 live / 2 selected";
		QTest::newRow("empty leaves the line") << QByteArray(R"({"stats":[]})") << "2 selected";
		QTest::newRow("missing leaves the line") << QByteArray("{}") << "2 selected";
	}

	void platformLineCountsLiveChannels()
	{
		// The third channel has no "selected" and is not counted, hence 2 of 3.
		loadChannels(R"([{"id":"a","selected":true},{"id":"b","selected":true},{"id":"c"}])");
		QCOMPARE(access().platformsLabel()->text(), QStringLiteral("2 selected"));
		QFETCH(QByteArray, stats);
		loadLiveStats(stats);
		QTEST(access().platformsLabel()->text(), "shown");

		// The next channel list puts the summary back.
		loadChannels(R"([{"id":"a","selected":true}])");
		QCOMPARE(access().platformsLabel()->text(), QStringLiteral("1 selected"));

		// The same statistics again count as before, beside the summary of the list now shown.
		QFETCH(QString, shown);
		loadLiveStats(stats);
		// replace() changes the fetched copy, not the table: "2 live / 2 selected" becomes "2 live
		// / 1 selected", and a plain "2 selected" becomes "1 selected".
		QCOMPARE(access().platformsLabel()->text(),
			 shown.replace(QStringLiteral("2 selected"), QStringLiteral("1 selected")));
	}

	void updateButtonChecksOnDemand()
	{
		VantiroEmulator::ScriptedReply silent;
		// With no answer the check stays open, so the flag read after the click cannot already
		// have been cleared by a reply.
		silent.neverAnswer = true;
		emulator().scriptNext("GET", "/api/plugin/releases/latest/linux", silent);
		QVERIFY(access().updateButton());
		access().updateButton()->click();
		QVERIFY(access().manualUpdateCheck());
		QVERIFY(fixture->waitForRequests("GET", "/api/plugin/releases/latest/linux"));
	}
};

// Provides main() with a QApplication, which the widgets need. The moc file is included because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(HealthDockTest)
#include "test-health.moc"
