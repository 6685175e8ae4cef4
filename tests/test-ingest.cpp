// SPDX-License-Identifier: GPL-2.0-or-later
// OBS Studio's custom streaming service as written from the account's ingest,
// against the emulator and the stand-in host.

#include "compact-json.hpp"
#include "plugin-fixture.hpp"
#include "wait-until.hpp"

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const char readyText[] = "OBS is ready with this account's unique stream key.";
const char elsewhereText[] = "This OBS profile streams to its own service, not to Vantiro. Press "
			     "\"Use Vantiro in This Profile\" to stream with Vantiro here.";
const char previousServer[] = "rtmp://previous.example/app";
const char previousKey[] = "previous-key";

// A streaming service set up in OBS Studio, saved as its settings dialog saves it.
void installService(const char *type, const char *name, const QString &server, const QString &key)
{
	obs_data_t *settings = obs_data_create();
	if (!server.isNull())
		obs_data_set_string(settings, "server", server.toUtf8().constData());
	if (!key.isNull())
		obs_data_set_string(settings, "key", key.toUtf8().constData());
	obs_service_t *service = obs_service_create(type, name, settings, nullptr);
	obs_data_release(settings);
	obs_frontend_set_streaming_service(service);
	obs_frontend_save_streaming_service();
	obs_service_release(service);
}

// The one the user left OBS Studio with before the plug-in runs.
void installPreviousService()
{
	installService("rtmp_common", "Previous", QLatin1String(previousServer), QLatin1String(previousKey));
}

bool holdsPreviousService(const obshost::ServiceRecord &record)
{
	return record.name == QLatin1String("Previous") &&
	       record.settings.value(QStringLiteral("key")).toString() == QLatin1String(previousKey);
}

// Type and settings: what OBS Studio keeps of a service in the profile's service.json.
bool sameService(const obshost::ServiceRecord &a, const obshost::ServiceRecord &b)
{
	return a.type == b.type && a.settings == b.settings;
}

QString keptRecordPath(const QString &profile)
{
	return QDir(obshost::profilePath(profile)).filePath(QStringLiteral("vantiro-own-service.json"));
}

QString savedKey()
{
	return obshost::savedStreamingService().settings.value(QStringLiteral("key")).toString();
}

// OBS Studio's events to whichever controller the fixture runs now.
void forwardFrontendEvent(enum obs_frontend_event event, void *fixture)
{
	if (auto &controller = static_cast<PluginFixture *>(fixture)->controller)
		controller->handleFrontendEvent(event);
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

	void signOut()
	{
		QSignalSpy signedOut(&access().api(), &VantiroApi::signedOut);
		access().api().logout();
		QVERIFY(waitForCount(signedOut));
	}

	// The service ends the session: the next account request answers 401.
	void endSessionFromTheService()
	{
		fixture->emulator.setSessionActive(false);
		QSignalSpy ended(&access().api(), &VantiroApi::sessionEnded);
		access().runPeriodicRefresh();
		QVERIFY(waitForCount(ended));
	}

	void endSession(bool byService)
	{
		if (byService)
			endSessionFromTheService();
		else
			signOut();
	}

	// Ingest written, the account's key in the service OBS Studio saved.
	void verifyIngestInPlace()
	{
		QVERIFY(access().ingestReady());
		QCOMPARE(obshost::streamingService().type, QStringLiteral("rtmp_custom"));
		QCOMPARE(savedKey(), fixture->emulator.ingest().value(QStringLiteral("streamKey")).toString());
	}

private slots:
	void init()
	{
		forgetStoredSession();
		fixture = std::make_unique<PluginFixture>();
		fixture->start();
		obs_frontend_add_event_callback(forwardFrontendEvent, fixture.get());
		installPreviousService();
	}

	void cleanup()
	{
		obs_frontend_remove_event_callback(forwardFrontendEvent, fixture.get());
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

	// What the profile had before the first sign-in comes back at sign-out and when the service ends
	// the session; a profile without a service of its own is left with the empty custom service.
	void sessionEndPutsTheProfilesOwnServiceBack_data()
	{
		QTest::addColumn<QString>("type");
		QTest::addColumn<QString>("server");
		QTest::addColumn<QString>("key");
		QTest::addColumn<bool>("ownComesBack");
		QTest::addColumn<bool>("byService");
		for (const bool byService : {false, true}) {
			const char *end = byService ? "session ended" : "sign-out";
			QTest::addRow("%s: Twitch with its own key", end) << "rtmp_common"
									  << "auto"
									  << "live_1234_abc" << true << byService;
			QTest::addRow("%s: custom server with a key", end) << "rtmp_custom"
									   << "rtmp://own.example/live"
									   << "own-key" << true << byService;
			QTest::addRow("%s: custom server without a key", end)
				<< "rtmp_custom"
				<< "rtmp://own.example/live" << QString() << true << byService;
			QTest::addRow("%s: a service without a key", end) << "rtmp_common"
									  << "auto" << QString() << false << byService;
			QTest::addRow("%s: an empty custom service", end) << "rtmp_custom"
									  << ""
									  << "" << false << byService;
		}
	}

	void sessionEndPutsTheProfilesOwnServiceBack()
	{
		QFETCH(QString, type);
		QFETCH(QString, server);
		QFETCH(QString, key);
		QFETCH(bool, ownComesBack);
		QFETCH(bool, byService);
		installService(type.toUtf8().constData(), "default_service", server, key);
		const obshost::ServiceRecord own = obshost::savedStreamingService();

		signInAndWaitForIngest();
		verifyIngestInPlace();
		QVERIFY(QFile::exists(keptRecordPath(QStringLiteral("Untitled"))));
		endSession(byService);

		QVERIFY(!access().ingestReady());
		if (ownComesBack) {
			QVERIFY(sameService(obshost::streamingService(), own));
			QVERIFY(sameService(obshost::savedStreamingService(), own));
		} else {
			verifyAccountService(QString(), QString());
		}
		QVERIFY(!QFile::exists(keptRecordPath(QStringLiteral("Untitled"))));
		verifyNoLeakedReferences();
	}

	// Without any service in OBS Studio, sign-out leaves the empty custom service as before.
	void signOutEmptiesTheService()
	{
		obshost::reset();
		signInAndWaitForIngest();
		QVERIFY(access().ingestReady());
		signOut();
		QVERIFY(!access().ingestReady());
		verifyAccountService(QString(), QString());
		verifyNoLeakedReferences();
	}

	// What is kept survives a restart or crash, and the account's own ingest is never kept as the
	// profile's: a second sign-in, a restored session, a start after a crash all bring back the first.
	void keptServiceSurvivesRestartsAndSecondSignIns()
	{
		const obshost::ServiceRecord own = obshost::savedStreamingService();
		signInAndWaitForIngest();
		signOut();
		QVERIFY(sameService(obshost::savedStreamingService(), own));

		// Signed in again, then OBS Studio quits (or crashes) with the session stored.
		signInAndWaitForIngest();
		VantiroCredentialStore::waitForPendingJobs();
		fixture->restart();
		QVERIFY(waitUntil([this]() { return access().ingestReady(); }));
		verifyIngestInPlace();
		// A sign-in over a restored session.
		signInAndWaitForIngest();
		verifyIngestInPlace();
		signOut();
		QVERIFY(sameService(obshost::savedStreamingService(), own));
		QVERIFY(sameService(obshost::streamingService(), own));

		// Signed in, then the session is gone by the next start (a crash after the service ended it).
		signInAndWaitForIngest();
		forgetStoredSession();
		fixture->restart();
		QVERIFY(sameService(obshost::savedStreamingService(), own));
		QVERIFY(!QFile::exists(keptRecordPath(QStringLiteral("Untitled"))));
		verifyNoLeakedReferences();
	}

	// The profile's own key is kept where OBS Studio keeps it, for the user only; the account's key
	// is not copied there.
	void keptServiceIsTheUsersOnly()
	{
		signInAndWaitForIngest();
		QFile record(keptRecordPath(QStringLiteral("Untitled")));
		QVERIFY(record.open(QIODevice::ReadOnly));
		QCOMPARE(record.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
						 QFileDevice::WriteGroup | QFileDevice::WriteOther),
			 QFileDevice::Permissions());
		const QByteArray text = record.readAll();
		QVERIFY(text.contains(previousKey));
		QVERIFY(!text.contains(
			fixture->emulator.ingest().value(QStringLiteral("streamKey")).toString().toUtf8()));
	}

	// A service the streamer set up while signed in is theirs: sign-out leaves it.
	void serviceSetUpWhileSignedInStays()
	{
		signInAndWaitForIngest();
		installService("rtmp_common", "Mine", QStringLiteral("auto"), QStringLiteral("new-own-key"));
		const obshost::ServiceRecord mine = obshost::savedStreamingService();
		const int saves = obshost::streamingServiceSaveCount();
		signOut();
		QCOMPARE(obshost::streamingServiceSaveCount(), saves);
		QVERIFY(sameService(obshost::savedStreamingService(), mine));
		QVERIFY(!QFile::exists(keptRecordPath(QStringLiteral("Untitled"))));
	}

	// While OBS Studio streams, a session end leaves the key in place (a reconnect needs it); the
	// profile's own service comes back once the stream has stopped.
	void sessionEndWhileLiveWaitsForTheStreamToStop_data()
	{
		QTest::addColumn<bool>("byService");
		QTest::newRow("sign-out") << false;
		QTest::newRow("session ended") << true;
	}

	void sessionEndWhileLiveWaitsForTheStreamToStop()
	{
		QFETCH(bool, byService);
		const obshost::ServiceRecord own = obshost::savedStreamingService();
		signInAndWaitForIngest();
		obshost::setStreamingActive(true);
		const int saves = obshost::streamingServiceSaveCount();
		endSession(byService);
		QVERIFY(!access().ingestReady());
		QCOMPARE(obshost::streamingServiceSaveCount(), saves);
		verifyAccountService(fixture->emulator.ingest().value(QStringLiteral("server")).toString(),
				     fixture->emulator.ingest().value(QStringLiteral("streamKey")).toString());

		obs_frontend_streaming_stop();
		QVERIFY(waitUntil([]() { return !obshost::streamingActive(); }));
		QVERIFY(sameService(obshost::savedStreamingService(), own));
		QVERIFY(sameService(obshost::streamingService(), own));
		verifyNoLeakedReferences();
	}

	// Signed in again before the stream stopped: the ingest stays, nothing is put back.
	void signInAgainWhileLiveKeepsTheIngest()
	{
		signInAndWaitForIngest();
		obshost::setStreamingActive(true);
		signOut();
		signInAndWaitForIngest();
		obs_frontend_streaming_stop();
		QVERIFY(waitUntil([]() { return !obshost::streamingActive(); }));
		verifyIngestInPlace();
	}

	// Another profile with its own service: the plug-in says so, its button does not stream there in
	// its name, and nothing is written unless asked; switching back finds everything as it was.
	void profileSwitchKnowsWhereTheIngestIs()
	{
		const obshost::ServiceRecord own = obshost::savedStreamingService();
		obshost::setCurrentProfile(QStringLiteral("Personal"));
		installService("rtmp_common", "default_service", QStringLiteral("auto"),
			       QStringLiteral("personal-key"));
		const obshost::ServiceRecord personal = obshost::savedStreamingService();
		obshost::setCurrentProfile(QStringLiteral("Untitled"));
		signInAndWaitForIngest();
		verifyIngestInPlace();
		const obshost::ServiceRecord ingestService = obshost::savedStreamingService();
		const int saves = obshost::streamingServiceSaveCount();

		obshost::setCurrentProfile(QStringLiteral("Personal"));
		auto a = access();
		QVERIFY(!a.ingestReady());
		QCOMPARE(a.streamButton()->text(), QStringLiteral("Use Vantiro in This Profile"));
		QCOMPARE(a.accountStatusLabel()->text(), QString::fromLatin1(elsewhereText));
		QCOMPARE(a.healthNoticeLabel()->text(), QString::fromLatin1(elsewhereText));
		// The periodic and start-up ingest replies write nothing here.
		QSignalSpy ingestLoaded(&a.api(), &VantiroApi::ingestLoaded);
		a.api().fetchIngest();
		QVERIFY(waitForCount(ingestLoaded));
		QVERIFY(!a.ingestReady());
		QCOMPARE(obshost::streamingServiceSaveCount(), saves);
		QVERIFY(sameService(obshost::streamingService(), personal));

		obshost::setCurrentProfile(QStringLiteral("Untitled"));
		QVERIFY(a.ingestReady());
		QCOMPARE(a.streamButton()->text(), QStringLiteral("Start Streaming"));
		QCOMPARE(a.healthNoticeLabel()->text(), QString::fromLatin1(readyText));
		QVERIFY(sameService(obshost::streamingService(), ingestService));
		QCOMPARE(obshost::streamingServiceSaveCount(), saves);

		// Asked for in the other profile: no stream starts, the ingest goes in, that profile's own is kept.
		obshost::setCurrentProfile(QStringLiteral("Personal"));
		QTest::mouseClick(a.streamButton(), Qt::LeftButton);
		QVERIFY(waitForCount(ingestLoaded, 2));
		QCOMPARE(obshost::streamingStartCount(), 0);
		verifyIngestInPlace();
		QCOMPARE(a.streamButton()->text(), QStringLiteral("Start Streaming"));

		// Signed out here: this profile's own comes back; the first one's when OBS Studio switches to it.
		signOut();
		QVERIFY(sameService(obshost::savedStreamingService(), personal));
		QVERIFY(!a.streamButton()->text().contains(QLatin1String("Profile")));
		obshost::setCurrentProfile(QStringLiteral("Untitled"));
		QVERIFY(sameService(obshost::savedStreamingService(), own));
		QVERIFY(sameService(obshost::streamingService(), own));
		verifyNoLeakedReferences();
	}

	// A restored session, or a switch to a profile without a service of its own, writes the ingest:
	// there is nothing to keep; one with its own service waits to be asked.
	void ingestGoesWhereNothingIsLost()
	{
		obshost::reset();
		signInAndWaitForIngest();
		VantiroCredentialStore::waitForPendingJobs();
		obshost::setCurrentProfile(QStringLiteral("New"));
		QVERIFY(waitUntil([this]() { return access().ingestReady(); }));
		verifyIngestInPlace();

		installService("rtmp_common", "default_service", QStringLiteral("auto"), QStringLiteral("own"));
		fixture->restart();
		QSignalSpy ingestLoaded(&access().api(), &VantiroApi::ingestLoaded);
		QVERIFY(waitForCount(ingestLoaded));
		QVERIFY(!access().ingestReady());
		QCOMPARE(savedKey(), QStringLiteral("own"));
		QCOMPARE(access().streamButton()->text(), QStringLiteral("Use Vantiro in This Profile"));
	}

	// A profile the ingest never went into is not touched by a sign-out in it.
	void profileWithoutTheIngestIsNotTouched()
	{
		signInAndWaitForIngest();
		obshost::setCurrentProfile(QStringLiteral("Personal"));
		installService("rtmp_custom", "default_service", QStringLiteral("rtmp://own.example/live"),
			       QStringLiteral("own"));
		const int saves = obshost::streamingServiceSaveCount();
		signOut();
		QCOMPARE(obshost::streamingServiceSaveCount(), saves);
		QCOMPARE(savedKey(), QStringLiteral("own"));
		QVERIFY(!QFile::exists(keptRecordPath(QStringLiteral("Personal"))));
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
