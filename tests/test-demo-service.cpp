// SPDX-License-Identifier: GPL-2.0-or-later
// The demo's service: the showcase account, channels that go live with the
// stream, pushes that fail with the platform's reason, a chat audience while
// live, and the newer release served over HTTPS with its digest.

#include "demo-data.hpp"
#include "demo-service.hpp"
#include "vantiro-emulator.hpp"
#include "wait-until.hpp"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// JSON over HTTP to the emulator, with the demo session.
class Client {
public:
	// The address and the token are read once, at construction, so init() creates the client after
	// listen().
	explicit Client(const VantiroEmulator &service) : base(service.baseUrl()), token(service.demoToken()) {}

	QJsonObject get(const QString &path) { return finish(network.get(request(path))); }
	QJsonObject post(const QString &path, const QJsonObject &body)
	{
		return finish(network.post(request(path), QJsonDocument(body).toJson(QJsonDocument::Compact)));
	}

private:
	QNetworkRequest request(const QString &path) const
	{
		// QUrl::setPath() would encode a "?" as part of the path, so the query is split off first:
		// "/api/categories?provider=twitch&q=souls" becomes the path "/api/categories" and the
		// query "provider=twitch&q=souls". Without a "?" the index is -1, and left(-1) returns the
		// whole string.
		QUrl url = base;
		const int query = path.indexOf(QLatin1Char('?'));
		url.setPath(path.left(query));
		if (query >= 0)
			url.setQuery(path.mid(query + 1));
		QNetworkRequest request(url);
		request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
		request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
		return request;
	}

	// Takes ownership of the reply and blocks until it has finished, so callers can use the result
	// directly. The HTTP status is not looked at: a body that is not a JSON object comes back as
	// an empty object, which then shows up as a failed comparison in the calling test.
	static QJsonObject finish(QNetworkReply *raw)
	{
		std::unique_ptr<QNetworkReply> reply(raw);
		waitUntil([&reply]() { return reply->isFinished(); }, DeferredDeletes::Wait, 10000);
		return QJsonDocument::fromJson(reply->readAll()).object();
	}

	QNetworkAccessManager network;
	QUrl base;
	QString token;
};

// Keeps one entry per object, in order, so lists can be compared by position; a missing key or a
// value that is not a string gives an empty string.
QStringList field(const QJsonArray &objects, const char *key)
{
	QStringList values;
	for (const QJsonValue &value : objects)
		values.append(value.toObject().value(QLatin1String(key)).toString());
	return values;
}

// Only the title and the two categories vary between tests; the other fields are sent, but empty.
QJsonObject profile(const QString &title, const QString &twitchCategory, const QString &kickCategory)
{
	return QJsonObject{{"title", title},
			   {"description", ""},
			   {"notification", ""},
			   {"twitchCategory", twitchCategory},
			   {"kickCategory", kickCategory},
			   {"tags", QJsonArray()}};
}

} // namespace

class TestDemoService : public QObject {
	Q_OBJECT

private slots:
	// Runs before every test function and every data row, so a live stream or a published release
	// never carries over into the next one. The demo is built on a reference to the emulator,
	// which therefore has to exist first.
	void init()
	{
		service = std::make_unique<VantiroEmulator>();
		demo = std::make_unique<VantiroDemoService>(*service);
		QVERIFY(service->listen());
		client = std::make_unique<Client>(*service);
	}

	// Reverse order of init(), so the emulator outlives the demo that was given a reference to it.
	void cleanup()
	{
		client.reset();
		demo.reset();
		service.reset();
	}

	void channelsGoLiveWithTheStream()
	{
		const QJsonArray before = client->get("/api/channels").value("channels").toArray();
		QCOMPARE(field(before, "provider"),
			 (QStringList{"twitch", "youtube", "kick", "facebook", "instagram"}));
		QCOMPARE(field(before, "status"), QStringList(5, QStringLiteral("Connected")));

		client->post("/api/stream/state", QJsonObject{{"active", true}});
		const QJsonArray live = client->get("/api/channels").value("channels").toArray();
		// By position in the provider list above, the fourth channel, facebook, stays "Connected"
		// while the other four go live.
		QCOMPARE(field(live, "status"), (QStringList{"Live", "Live", "Live", "Connected", "Live"}));

		client->post("/api/stream/state", QJsonObject{{"active", false}});
		QCOMPARE(field(client->get("/api/channels").value("channels").toArray(), "status"),
			 QStringList(5, QStringLiteral("Connected")));
	}

	void pushesFailWithThePlatformsReason_data()
	{
		QTest::addColumn<QJsonObject>("profile");
		QTest::addColumn<QStringList>("failures"); // "channel: reason", in channel order

		// Twitch gets a correctly spelled category in the same push, so one platform's failure
		// must not spread to the other.
		QTest::newRow("kick category unknown")
			<< profile("Chill", "Elden Ring", "Eldenring")
			<< QStringList{"demostreamer: Kick has no category named \"Eldenring\"."};
		QTest::newRow("twitch category unknown")
			<< profile("Chill", "Minecraft 2", "Minecraft")
			<< QStringList{"DemoStreamerTV: Twitch has no category named \"Minecraft 2\"."};
		// One character over YouTube's limit, yet within Twitch's 140; the empty categories must
		// not count as unknown ones.
		QTest::newRow("title too long for youtube")
			<< profile(QString(101, QLatin1Char('a')), "", "")
			<< QStringList{"Demo Streamer: YouTube titles are limited to 100 characters."};
		// 141 characters break both limits, and the two failures are expected in channel order.
		QTest::newRow("title too long for both")
			<< profile(QString(141, QLatin1Char('a')), "", "")
			<< QStringList{"DemoStreamerTV: Twitch titles are limited to 140 characters.",
				       "Demo Streamer: YouTube titles are limited to 100 characters."};
	}

	void pushesFailWithThePlatformsReason()
	{
		QFETCH(QJsonObject, profile);
		QFETCH(QStringList, failures);

		const QJsonArray results = client->post("/api/stream-profile", profile).value("syncResults").toArray();
		// All four channels report a result, whether their push succeeded or not.
		QCOMPARE(field(results, "channel"),
			 (QStringList{"DemoStreamerTV", "Demo Streamer", "demostreamer", "@demo.streamer"}));
		QStringList failed;
		for (const QJsonValue &value : results) {
			const QJsonObject result = value.toObject();
			if (!result.value("ok").toBool())
				failed.append(result.value("channel").toString() + ": " +
					      result.value("error").toString());
		}
		// The whole list is compared, so a further failure on a channel the row does not name
		// fails the test too.
		QCOMPARE(failed, failures);
	}

	// A good profile sometimes meets a platform's bad moment, never more than one at a time.
	void goodPushesFailAtMostOnce()
	{
		int failures = 0;
		for (int i = 0; i < 40; ++i) {
			const QJsonArray results =
				client->post("/api/stream-profile", profile("Chill", "Chess", "Chess"))
					.value("syncResults")
					.toArray();
			QCOMPARE(results.size(), 4);
			int failed = 0;
			for (const QJsonValue &value : results)
				if (!value.toObject().value("ok").toBool()) {
					++failed;
					QVERIFY(!value.toObject().value("error").toString().isEmpty());
				}
			// With at most one failure per push, the total counts the pushes that failed. The
			// bounds after the loop then mean that at least one of the 40 failed and at least one
			// went through on every channel.
			QVERIFY(failed <= 1);
			failures += failed;
		}
		QVERIFY(failures > 0);
		QVERIFY(failures < 40);
	}

	void categoriesCoverBothPlatforms()
	{
		const QJsonArray souls =
			client->get("/api/categories?provider=twitch&q=souls").value("categories").toArray();
		QVERIFY(field(souls, "name").contains("Dark Souls III"));
		QVERIFY(emulatordemo::showcaseCategories("twitch").size() > 250);
		QVERIFY(emulatordemo::showcaseCategories("kick").size() > 150);
		const QJsonArray casino =
			client->get("/api/categories?provider=kick&q=slots").value("categories").toArray();
		// An exact match, unlike the "souls" search: the filter must leave nothing but this one
		// category.
		QCOMPARE(field(casino, "name"), QStringList{"Slots & Casino"});
	}

	void viewersWriteOnLiveChannelsAndAnswer()
	{
		demo->setChatInterval(5);
		// Messages already there before the stream starts are left out of the checks below.
		const int before = service->chatMessages().size();
		client->post("/api/stream/state", QJsonObject{{"active", true}});
		QTRY_VERIFY_WITH_TIMEOUT(service->chatMessages().size() >= before + 20, 10000);
		for (int i = before; i < service->chatMessages().size(); ++i) {
			const QJsonObject message = service->chatMessages().at(i).toObject();
			QVERIFY(QStringList({"DemoStreamerTV", "Demo Streamer", "demostreamer"})
					.contains(message.value("channel").toString()));
			QVERIFY(!message.value("author").toString().isEmpty());
			QVERIFY(!message.value("text").toString().isEmpty());
		}

		demo->setChatInterval(0);
		client->post("/api/chat/send", QJsonObject{{"text", "hello chat"}, {"provider", "kick"}});
		// The first message addressed to the streamer decides: it must be on kick, where the
		// question was sent. An earlier one from another provider would keep this false until the
		// timeout.
		const auto answered = [this]() {
			for (const QJsonValue &value : service->chatMessages())
				if (value.toObject().value("text").toString().startsWith("@Demo Streamer"))
					return value.toObject().value("provider").toString() == QLatin1String("kick");
			return false;
		};
		QTRY_VERIFY_WITH_TIMEOUT(answered(), 10000);
	}

	void releaseIsServedOverHttpsWithItsDigest()
	{
		QTemporaryDir folder;
		QString error;
		QVERIFY2(demo->publishRelease(folder.path(), 0, QHostAddress::LocalHost, &error), qPrintable(error));
		const QJsonObject release = client->get("/api/plugin/releases/latest/linux");
		// Compared as a JSON value, so a missing key or the string "true" does not pass.
		QCOMPARE(release.value("available"), QJsonValue(true));
		QCOMPARE(release.value("version").toString(), QStringLiteral("0.3.4"));
		const QUrl url(release.value("url").toString());
		QCOMPARE(url.scheme(), QStringLiteral("https"));
		QVERIFY(url.path().endsWith(release.value("name").toString()));

		// Only the certificate made for the download host is trusted here.
		QNetworkRequest request(url);
		QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
		// This replaces the default authorities instead of adding to them, so the download
		// succeeds only if the server's certificate verifies against this file.
		tls.setCaCertificates(QSslCertificate::fromPath(demo->certificateFile()));
		request.setSslConfiguration(tls);
		// A separate manager and a plain request: the installer is fetched without the demo
		// session's token.
		QNetworkAccessManager network;
		std::unique_ptr<QNetworkReply> download(network.get(request));
		QVERIFY(waitUntil([&download]() { return download->isFinished(); }, DeferredDeletes::Wait, 10000));
		QCOMPARE(download->error(), QNetworkReply::NoError);
		const QByteArray installer = download->readAll();
		QVERIFY(installer.startsWith("#!/bin/sh"));
		// toHex() gives lowercase digits and the comparison is case-sensitive, so the published
		// digest must be lowercase hex of exactly the bytes downloaded.
		QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex()),
			 release.value("sha256").toString());
	}

private:
	// Declared in order of dependency: members are destroyed in reverse, which matches cleanup().
	std::unique_ptr<VantiroEmulator> service;
	std::unique_ptr<VantiroDemoService> demo;
	std::unique_ptr<Client> client;
};

QTEST_MAIN(TestDemoService)
#include "test-demo-service.moc"
