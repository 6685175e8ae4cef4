// SPDX-License-Identifier: GPL-2.0-or-later
// OBS Studio's custom streaming service as written from the account's ingest,
// against the emulator and the stand-in host.

#include "compact-json.hpp"
#include "plugin-fixture.hpp"
#include "wait-until.hpp"

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const char readyText[] = "OBS is ready with this account's unique stream key.";
const char previousServer[] = "rtmp://previous.example/app";
const char previousKey[] = "previous-key";

// A streaming service set up before the plug-in runs, the way the user left OBS Studio.
void installPreviousService()
{
	obs_data_t *settings = obs_data_create();
	obs_data_set_string(settings, "server", previousServer);
	obs_data_set_string(settings, "key", previousKey);
	obs_service_t *service = obs_service_create("rtmp_common", "Previous", settings, nullptr);
	obs_data_release(settings);
	obs_frontend_set_streaming_service(service);
	obs_frontend_save_streaming_service();
	obs_service_release(service);
}

bool holdsPreviousService(const obshost::ServiceRecord &record)
{
	return record.name == QLatin1String("Previous") &&
	       record.settings.value(QStringLiteral("key")).toString() == QLatin1String(previousKey);
}

void verifyNoLeakedReferences()
{
	QCOMPARE(obshost::liveDataObjects(), 0);
	QCOMPARE(obshost::liveServiceObjects(), obshost::hasStreamingService() ? 1 : 0);
}

} // namespace

class IngestTest : public QObject {
	Q_OBJECT

	std::unique_ptr<PluginFixture> fixture;

	VantiroControllerTestAccess access() const { return fixture->access(); }

	// Signs in through the dock and waits until the ingest reply has been handled.
	void signInAndWaitForIngest()
	{
		QSignalSpy ingestLoaded(&access().api(), &VantiroApi::ingestLoaded);
		fixture->signInThroughDock();
		QVERIFY(waitForCount(ingestLoaded));
	}

	void verifyAccountService(const QString &server, const QString &key)
	{
		for (const obshost::ServiceRecord &record :
		     {obshost::streamingService(), obshost::savedStreamingService()}) {
			QCOMPARE(record.type, QStringLiteral("rtmp_custom"));
			QCOMPARE(record.name, QStringLiteral("Vantiro"));
			QCOMPARE(record.settings.value(QStringLiteral("server")).toString(), server);
			QCOMPARE(record.settings.value(QStringLiteral("key")).toString(), key);
			QCOMPARE(record.settings.value(QStringLiteral("use_auth")), QVariant(false));
		}
	}

private slots:
	void init()
	{
		forgetStoredSession();
		fixture = std::make_unique<PluginFixture>();
		fixture->start();
		installPreviousService();
	}

	void cleanup()
	{
		fixture->stop();
		fixture.reset();
		obshost::reset();
		QCOMPARE(obshost::liveServiceObjects(), 0);
	}

	void ingestConfiguresObs_data()
	{
		QTest::addColumn<QJsonObject>("ingest");
		QTest::addColumn<bool>("ready");
		QTest::addColumn<QString>("server");
		QTest::addColumn<QString>("key");

		const QString a = QStringLiteral("rtmp://a.vantiro.test/live");
		const QString b = QStringLiteral("rtmp://b.vantiro.test/live");
		QTest::newRow("server and key")
			<< QJsonObject{{"server", a}, {"streamKey", "k-1"}} << true << a << "k-1";
		QTest::newRow("server wins over ingestUrl")
			<< QJsonObject{{"server", a}, {"ingestUrl", b}, {"streamKey", "k"}} << true << a << "k";
		QTest::newRow("blank server falls back to ingestUrl")
			<< QJsonObject{{"server", "   "}, {"ingestUrl", b}, {"streamKey", "k"}} << true << b << "k";
		QTest::newRow("server not text falls back to ingestUrl")
			<< QJsonObject{{"server", 42}, {"ingestUrl", b}, {"streamKey", "k"}} << true << b << "k";
		QTest::newRow("only ingestUrl")
			<< QJsonObject{{"ingestUrl", b}, {"streamKey", "k"}} << true << b << "k";
		QTest::newRow("values trimmed")
			<< QJsonObject{{"server", "  " + a + " \t"}, {"ingestUrl", " " + b}, {"streamKey", "\n k-2  "}}
			<< true << a << "k-2";
		QTest::newRow("ingestUrl trimmed")
			<< QJsonObject{{"ingestUrl", "  " + b + "  "}, {"streamKey", "k"}} << true << b << "k";
		QTest::newRow("UTF-8 kept")
			<< QJsonObject{{"server", a}, {"streamKey", QString::fromUtf8("k\u00e4-\u00df")}} << true << a
			<< QString::fromUtf8("k\u00e4-\u00df");
		QTest::newRow("other keys ignored")
			<< QJsonObject{{"server", a}, {"streamKey", "k"}, {"use_auth", true}, {"key", "x"}} << true << a
			<< "k";
		QTest::newRow("rtmps") << QJsonObject{{"server", "rtmps://in.vantiro.test:443/live"},
						      {"streamKey", "k"}}
				       << true << "rtmps://in.vantiro.test:443/live"
				       << "k";
		QTest::newRow("srt with stream id")
			<< QJsonObject{{"server", "srt://in.vantiro.test:9000?streamid=live/k"}, {"streamKey", "k"}}
			<< true << "srt://in.vantiro.test:9000?streamid=live/k"
			<< "k";
		QTest::newRow("rist") << QJsonObject{{"server", "rist://in.vantiro.test:8000"}, {"streamKey", "k"}}
				      << true << "rist://in.vantiro.test:8000"
				      << "k";
		QTest::newRow("scheme in capitals")
			<< QJsonObject{{"server", "RTMP://in.vantiro.test/live"}, {"streamKey", "k"}} << true
			<< "RTMP://in.vantiro.test/live"
			<< "k";
		QTest::newRow("no stream key") << QJsonObject{{"server", a}} << false << QString() << QString();
		QTest::newRow("blank stream key")
			<< QJsonObject{{"server", a}, {"streamKey", "  "}} << false << QString() << QString();
		QTest::newRow("stream key not text")
			<< QJsonObject{{"server", a}, {"streamKey", 123}} << false << QString() << QString();
		QTest::newRow("no server") << QJsonObject{{"streamKey", "k"}} << false << QString() << QString();
		QTest::newRow("blank server and ingestUrl")
			<< QJsonObject{{"server", " "}, {"ingestUrl", ""}, {"streamKey", "k"}} << false << QString()
			<< QString();
		QTest::newRow("empty object") << QJsonObject() << false << QString() << QString();
	}

	void ingestConfiguresObs()
	{
		QFETCH(QJsonObject, ingest);
		QFETCH(bool, ready);
		QFETCH(QString, server);
		QFETCH(QString, key);

		fixture->emulator.scriptNext("GET", "/api/stream-engine/ingest", scriptedReply(compactJson(ingest)));
		const int savesBefore = obshost::streamingServiceSaveCount();
		signInAndWaitForIngest();

		auto a = access();
		QCOMPARE(a.ingestReady(), ready);
		if (ready) {
			verifyAccountService(server, key);
			QCOMPARE(obshost::streamingServiceSaveCount(), savesBefore + 1);
			QCOMPARE(a.accountStatusLabel()->text(), QString::fromLatin1(readyText));
		} else {
			QVERIFY(holdsPreviousService(obshost::streamingService()));
			QVERIFY(holdsPreviousService(obshost::savedStreamingService()));
			QCOMPARE(obshost::streamingServiceSaveCount(), savesBefore);
			QVERIFY(a.accountStatusLabel()->text() != QLatin1String(readyText));
		}
		verifyNoLeakedReferences();
	}

	// A server that is no stream URL, or a field with a control character, never reaches OBS
	// Studio: the previous service stays, the ingest is not ready, and one line says why.
	void unusableIngestIsRefused_data()
	{
		QTest::addColumn<QString>("server");
		QTest::addColumn<QString>("key");
		const QString a = QStringLiteral("rtmp://a.vantiro.test/live");
		QTest::newRow("line break in the server") << "rtmp://a.vantiro.test/live\r\nX-Injected: yes"
							  << "k";
		QTest::newRow("line feed in the server") << "rtmp://a.vantiro.test/\nlive"
							 << "k";
		QTest::newRow("NUL in the key") << a << QString(QStringLiteral("key-part-two")).insert(3, QChar(0));
		QTest::newRow("line break in the key") << a << "key\r\nsecond";
		QTest::newRow("DEL in the key") << a << "key\x7f";
		QTest::newRow("C1 control in the key") << a << QString::fromUtf8("key\u0085x");
		QTest::newRow("tab in the server") << "rtmp://a.vantiro.test/li\tve"
						   << "k";
		QTest::newRow("file URL") << "file:///etc/passwd"
					  << "k";
		QTest::newRow("http URL") << "http://a.vantiro.test/live"
					  << "k";
		QTest::newRow("web socket URL") << "wss://a.vantiro.test/live"
						<< "k";
		QTest::newRow("script URL") << "javascript:alert(1)"
					    << "k";
		QTest::newRow("no host") << "rtmp:///live"
					 << "k";
		QTest::newRow("no scheme") << "a.vantiro.test/live"
					   << "k";
		QTest::newRow("space inside") << "rtmp://a.vantiro.test/li ve"
					      << "k";
	}

	void unusableIngestIsRefused()
	{
		QFETCH(QString, server);
		QFETCH(QString, key);
		fixture->emulator.scriptNext("GET", "/api/stream-engine/ingest",
					     scriptedReply(compactJson({{"server", server}, {"streamKey", key}})));
		const int savesBefore = obshost::streamingServiceSaveCount();
		signInAndWaitForIngest();

		auto a = access();
		QVERIFY(!a.ingestReady());
		QVERIFY(holdsPreviousService(obshost::streamingService()));
		QVERIFY(holdsPreviousService(obshost::savedStreamingService()));
		QCOMPARE(obshost::streamingServiceSaveCount(), savesBefore);
		const QString line =
			QStringLiteral("Configure OBS: Vantiro sent a stream server or key that OBS cannot use.");
		QCOMPARE(a.accountStatusLabel()->text(), line);
		QCOMPARE(a.healthNoticeLabel()->text(), line);
		verifyNoLeakedReferences();
	}

	void serviceThatCannotBeCreatedLeavesObsAsItWas()
	{
		obshost::failNextServiceCreate();
		const int savesBefore = obshost::streamingServiceSaveCount();
		signInAndWaitForIngest();

		QVERIFY(!access().ingestReady());
		QVERIFY(holdsPreviousService(obshost::streamingService()));
		QCOMPARE(obshost::streamingServiceSaveCount(), savesBefore);
		QVERIFY(access().accountStatusLabel()->text() != QLatin1String(readyText));
		verifyNoLeakedReferences();

		// The next ingest reply is written normally.
		QSignalSpy ingestLoaded(&access().api(), &VantiroApi::ingestLoaded);
		access().api().fetchIngest();
		QVERIFY(waitForCount(ingestLoaded));
		QVERIFY(access().ingestReady());
		QCOMPARE(obshost::streamingService().name, QStringLiteral("Vantiro"));
		verifyNoLeakedReferences();
	}

	void everyIngestReplyWritesAndSavesAgain()
	{
		const QByteArray body =
			compactJson({{"server", "rtmp://in.vantiro.test/live"}, {"streamKey", "same-key"}});
		fixture->emulator.scriptNext("GET", "/api/stream-engine/ingest", scriptedReply(body));
		signInAndWaitForIngest();
		auto a = access();
		QVERIFY(a.ingestReady());
		const int saves = obshost::streamingServiceSaveCount();
		a.accountStatusLabel()->clear();

		fixture->emulator.scriptNext("GET", "/api/stream-engine/ingest", scriptedReply(body));
		QSignalSpy ingestLoaded(&a.api(), &VantiroApi::ingestLoaded);
		a.api().fetchIngest();
		QVERIFY(waitForCount(ingestLoaded));
		QCOMPARE(obshost::streamingServiceSaveCount(), saves + 1);
		QCOMPARE(a.accountStatusLabel()->text(), QString::fromLatin1(readyText));
		verifyAccountService(QStringLiteral("rtmp://in.vantiro.test/live"), QStringLiteral("same-key"));
		verifyNoLeakedReferences();
	}

	void failedIngestRequestKeepsTheState()
	{
		signInAndWaitForIngest();
		auto a = access();
		QVERIFY(a.ingestReady());
		const obshost::ServiceRecord before = obshost::savedStreamingService();
		const int saves = obshost::streamingServiceSaveCount();

		fixture->emulator.scriptNext("GET", "/api/stream-engine/ingest",
					     scriptedReply(compactJson({{"error", "Ingest is unavailable"}}), 503));
		QSignalSpy failures(&a.api(), &VantiroApi::requestFailed);
		a.api().fetchIngest();
		QVERIFY(waitForCount(failures));
		QCOMPARE(a.accountStatusLabel()->text(), QStringLiteral("Configure OBS: Ingest is unavailable"));
		QVERIFY(a.ingestReady());
		QCOMPARE(obshost::streamingServiceSaveCount(), saves);
		QCOMPARE(obshost::savedStreamingService().settings, before.settings);
	}

	void signOutEmptiesTheService()
	{
		signInAndWaitForIngest();
		QVERIFY(access().ingestReady());

		QSignalSpy signedOut(&access().api(), &VantiroApi::signedOut);
		access().api().logout();
		QVERIFY(waitForCount(signedOut));
		QVERIFY(!access().ingestReady());
		verifyAccountService(QString(), QString());
		verifyNoLeakedReferences();
	}

	void signOutWhenNoServiceCanBeCreatedLeavesTheLastOne()
	{
		signInAndWaitForIngest();
		QVERIFY(access().ingestReady());
		const obshost::ServiceRecord before = obshost::savedStreamingService();
		const int saves = obshost::streamingServiceSaveCount();

		obshost::failNextServiceCreate();
		QSignalSpy signedOut(&access().api(), &VantiroApi::signedOut);
		access().api().logout();
		QVERIFY(waitForCount(signedOut));
		QVERIFY(!access().ingestReady());
		QCOMPARE(obshost::streamingServiceSaveCount(), saves);
		QCOMPARE(obshost::savedStreamingService().settings, before.settings);
		verifyNoLeakedReferences();
	}
};

QTEST_MAIN(IngestTest)
#include "test-ingest.moc"
