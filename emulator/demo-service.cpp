// SPDX-License-Identifier: GPL-2.0-or-later
#include "demo-service.hpp"

#include "demo-data.hpp"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace {

// Makes a service emulator behave like a live account by changing its state around the requests it
// receives. The constructor loads the showcase data and connects three sources of work: incoming
// requests, a timer for viewer chat, and a second HTTP server for downloads. An authorised request
// can update channel status, choose sync errors or schedule a chat answer. The emulator holds the
// shared state, and the methods read it afresh when they run. Chat starts only with
// setChatInterval, and downloads only once publishRelease has succeeded.
const int streamerAnswerDelayMs = 2500;
// Passed to openssl as the validity period; publishRelease makes a new certificate on each call.
const int certificateDays = 30;

// A missing key or a value that is not a string gives an empty string, so callers need test only
// for empty.
QString text(const QJsonObject &object, const char *key)
{
	return object.value(QLatin1String(key)).toString();
}

// Brings ids to one text form, so the number 7 and the string "7" compare equal. The cast to an
// integer avoids the exponent form that QString::number uses for large doubles, where 1234567
// would become "1.23457e+06".
QString identifier(const QJsonValue &value)
{
	return value.isDouble() ? QString::number(static_cast<qint64>(value.toDouble())) : value.toString();
}

// Only the JSON value true counts; a missing key, 1 or "true" does not.
bool selected(const QJsonObject &channel)
{
	return channel.value(QStringLiteral("selected")) == QJsonValue(true);
}

// Covers the full 32-bit range; callers reduce it with % and must first make sure that the divisor
// is not zero.
quint32 randomPick()
{
	return QRandomGenerator::global()->generate();
}

// Compares whole names without regard to case, so "just chatting" is found but "chatting" is not.
// It rebuilds the catalogue on each call.
bool inCatalogue(const QString &provider, const QString &category)
{
	for (const QJsonValue &entry : emulatordemo::showcaseCategories(provider))
		if (text(entry.toObject(), "name").compare(category, Qt::CaseInsensitive) == 0)
			return true;
	return false;
}

// Replaces an existing file. Comparing the count written with the size turns both a short write
// and the error value -1 into false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Gives an empty array if the file cannot be opened; publishRelease notices this when the
// certificate or key made from it is null.
QByteArray readFile(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A certificate for 127.0.0.1 made now; clients trust exactly this one.
bool makeCertificate(const QString &certificate, const QString &key, QString *error)
{
	const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
	if (openssl.isEmpty()) {
		*error = QStringLiteral("openssl is not installed");
		return false;
	}
	QProcess process;
	// openssl reports problems on stderr; merging the channels lets readAll() below put them into
	// the error text.
	process.setProcessChannelMode(QProcess::MergedChannels);
	// The arguments go to openssl directly, without a shell, so spaces in the paths need no
	// quoting. "-nodes" leaves the key unencrypted, which lets it be loaded without a passphrase,
	// and the subjectAltName entries are what TLS clients match the host against.
	process.start(openssl,
		      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
		       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
		       QStringLiteral("-nodes"), QStringLiteral("-days"), QString::number(certificateDays),
		       QStringLiteral("-subj"), QStringLiteral("/CN=Vantiro demo downloads"), QStringLiteral("-addext"),
		       QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"), QStringLiteral("-keyout"), key,
		       QStringLiteral("-out"), certificate});
	// Blocks the calling thread for up to 30 seconds. The exit status is tested before the exit
	// code because the code means nothing after a crash.
	if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
	    process.exitCode() != 0) {
		*error = QStringLiteral("openssl could not make a certificate: %1")
				 .arg(QString::fromLocal8Bit(process.readAll()).trimmed());
		return false;
	}
	return true;
}

} // namespace

// The emulator is kept by reference and must outlive this object. Its channels, chat messages and
// the Twitch and Kick categories are replaced at once.
VantiroDemoService::VantiroDemoService(VantiroEmulator &demoService, QObject *parent)
    : QObject(parent), service(demoService)
{
	service.setChannels(emulatordemo::showcaseChannels());
	service.setChatMessages(emulatordemo::showcaseChatMessages());
	for (const char *provider : {"twitch", "kick"})
		service.setCategories(QLatin1String(provider),
				      emulatordemo::showcaseCategories(QLatin1String(provider)));

	// The handler has to run during the signal. A queued connection would call it only from the
	// event loop, too late to affect the reply.
	connect(&service, &VantiroEmulator::requestReceived, this,
		[this](const VantiroEmulator::RecordedRequest &request) { prepareReply(request); });
	connect(&audience, &QTimer::timeout, this, [this]() { postViewerMessage(); });
	connect(&downloads, &emulatorhttp::Server::requestReady, this,
		[this](emulatorhttp::Connection *connection, const VantiroEmulator::RecordedRequest &request) {
			serveDownload(connection, request);
		});
}

// Zero or a negative interval turns viewer chat off. A running timer adds messages only while the
// stream is active.
void VantiroDemoService::setChatInterval(int milliseconds)
{
	audience.stop();
	if (milliseconds > 0)
		audience.start(milliseconds);
}

// Runs before the emulator picks its reply, so state changed here shows in it.
void VantiroDemoService::prepareReply(const VantiroEmulator::RecordedRequest &request)
{
	// A request without the current session token must not change the demo's state.
	if (!carriesSession(request))
		return;
	if (request.method == "GET" && request.path == "/api/channels")
		showLiveChannels();
	else if (request.method == "POST" && request.path == "/api/stream-profile")
		chooseSyncFailures(request.json());
	else if (request.method == "POST" && request.path == "/api/chat/send") {
		// Taken by value, since the request is only a reference and the timer fires 2.5 seconds
		// later.
		const QJsonObject sent = request.json();
		// With this object as context, the call is dropped if the object is destroyed first.
		QTimer::singleShot(streamerAnswerDelayMs, this, [this, sent]() { answerStreamer(sent); });
	}
}

bool VantiroDemoService::carriesSession(const VantiroEmulator::RecordedRequest &request) const
{
	return service.sessionActive() && request.header("Authorization") == "Bearer " + service.demoToken().toLatin1();
}

// Selected channels read "Live" while the plug-in reports the stream as active.
void VantiroDemoService::showLiveChannels()
{
	QJsonArray channels = service.channels();
	bool changed = false;
	for (int i = 0; i < channels.size(); ++i) {
		QJsonObject channel = channels.at(i).toObject();
		const QString status = service.streamActive() && selected(channel) ? QStringLiteral("Live")
										   : QStringLiteral("Connected");
		// Unchanged channels are skipped, so repeated polling does not write the list back each
		// time.
		if (text(channel, "status") == status)
			continue;
		channel.insert(QStringLiteral("status"), status);
		// The object read from the array is a copy, so the change has to be stored back.
		channels.replace(i, channel);
		changed = true;
	}
	if (changed)
		service.setChannels(channels);
}

void VantiroDemoService::chooseSyncFailures(const QJsonObject &profile)
{
	QList<QJsonObject> pushed;
	bool anyFailure = false;
	for (const QJsonValue &value : service.channels()) {
		const QJsonObject channel = value.toObject();
		const QString reason = syncFailure(channel, profile);
		// Set for unselected channels too, with an empty text where the profile breaks no rule.
		service.setSyncError(identifier(channel.value(QStringLiteral("id"))), reason);
		if (!selected(channel))
			continue;
		pushed.append(channel);
		anyFailure = anyFailure || !reason.isEmpty();
	}
	// Now and then a platform has a bad moment.
	if (anyFailure || pushed.isEmpty() || randomPick() % 4 != 0)
		return;
	// Reached for about one in four profiles that no selected platform refuses. The list is not
	// empty here, so the remainder is defined: with 3 channels a pick of 7 chooses index 1.
	const QJsonObject unlucky = pushed.at(int(randomPick() % quint32(pushed.size())));
	service.setSyncError(identifier(unlucky.value(QStringLiteral("id"))),
			     emulatordemo::transientSyncError(text(unlucky, "provider")));
}

// What the platform itself would refuse in this profile.
QString VantiroDemoService::syncFailure(const QJsonObject &channel, const QJsonObject &profile) const
{
	const QString provider = text(channel, "provider");
	const QString title = text(profile, "title");
	// A title of exactly 140 passes. size() counts UTF-16 units, so an emoji outside the basic
	// plane counts as two. A 120-character title passes here but fails for YouTube.
	if (provider == QLatin1String("twitch") && title.size() > 140)
		return QStringLiteral("Twitch titles are limited to 140 characters.");
	if (provider == QLatin1String("youtube") && title.size() > 100)
		return QStringLiteral("YouTube titles are limited to 100 characters.");
	const QString category = text(profile, provider == QLatin1String("kick") ? "kickCategory" : "twitchCategory");
	// An empty category is accepted. The catalogue is searched last because that is the costly
	// test.
	if ((provider == QLatin1String("twitch") || provider == QLatin1String("kick")) && !category.isEmpty() &&
	    !inCatalogue(provider, category))
		return QStringLiteral("%1 has no category named \"%2\".")
			.arg(emulatordemo::providerName(provider), category);
	return {};
}

// Joins two lists: an adapter is kept if it is connected and its channel is selected. Both ids
// pass through identifier(), so a number on one side still matches text on the other.
QJsonArray VantiroDemoService::liveChatAdapters() const
{
	QStringList liveIds;
	for (const QJsonValue &value : service.channels())
		if (selected(value.toObject()))
			liveIds.append(identifier(value.toObject().value(QStringLiteral("id"))));
	QJsonArray live;
	for (const QJsonValue &value : service.chatAdapters()) {
		const QJsonObject adapter = value.toObject();
		if (adapter.value(QStringLiteral("connected")) == QJsonValue(true) &&
		    liveIds.contains(identifier(adapter.value(QStringLiteral("channelId")))))
			live.append(adapter);
	}
	return live;
}

void VantiroDemoService::postViewerMessage()
{
	if (!service.streamActive())
		return;
	const QJsonArray adapters = liveChatAdapters();
	// Also keeps the % below from dividing by zero.
	if (adapters.isEmpty())
		return;
	const QJsonObject adapter = adapters.at(int(randomPick() % quint32(adapters.size()))).toObject();
	const QString provider = text(adapter, "provider");
	const QJsonObject profile = service.streamProfile();
	// Providers other than Kick share the Twitch category; an empty one makes viewerLine choose a
	// general line.
	const QString category = text(profile, provider == QLatin1String("kick") ? "kickCategory" : "twitchCategory");
	service.appendChatMessage(QJsonObject{{"provider", provider},
					      {"channel", adapter.value(QStringLiteral("channel"))},
					      {"author", emulatordemo::viewerName(provider, randomPick())},
					      {"text", emulatordemo::viewerLine(category, randomPick())}});
}

// A viewer on one of the channels the streamer wrote to answers, if anyone is watching.
void VantiroDemoService::answerStreamer(const QJsonObject &sent)
{
	// Checked when the delay has passed, as the stream may have ended since the message was sent.
	if (!service.streamActive())
		return;
	const QString channelId = text(sent, "channelId").trimmed();
	const QString provider = text(sent, "provider").trimmed().toLower();
	QJsonArray targets;
	// An empty channel id or provider matches each adapter; if both are given, both must match.
	for (const QJsonValue &value : liveChatAdapters()) {
		const QJsonObject adapter = value.toObject();
		if ((channelId.isEmpty() || identifier(adapter.value(QStringLiteral("channelId"))) == channelId) &&
		    (provider.isEmpty() || text(adapter, "provider").toLower() == provider))
			targets.append(adapter);
	}
	if (targets.isEmpty())
		return;
	const QJsonObject adapter = targets.at(int(randomPick() % quint32(targets.size()))).toObject();
	const QString streamer = text(service.account(), "name");
	service.appendChatMessage(QJsonObject{
		{"provider", adapter.value(QStringLiteral("provider"))},
		{"channel", adapter.value(QStringLiteral("channel"))},
		{"author", emulatordemo::viewerName(text(adapter, "provider"), randomPick())},
		{"text",
		 emulatordemo::viewerReply(streamer.isEmpty() ? QStringLiteral("streamer") : streamer, randomPick())}});
}

// The steps build on each other: write the installer, make and load the certificate, start
// listening, then announce the release. A failure returns false with the reason in error, which
// must not be null, and leaves the emulator's release as it was.
bool VantiroDemoService::publishRelease(const QString &folder, quint16 port, const QHostAddress &address,
					QString *error)
{
	if (!QDir().mkpath(folder)) {
		*error = QStringLiteral("cannot create %1").arg(folder);
		return false;
	}
	const QString name = emulatordemo::installerName();
	// The same bytes are written, served and hashed, so the published checksum matches the
	// download.
	installer = emulatordemo::installerScript();
	const QDir dir(folder);
	if (!writeFile(dir.filePath(name), installer)) {
		*error = QStringLiteral("cannot write the installer into %1").arg(folder);
		return false;
	}
	const QString certificate = dir.filePath(QStringLiteral("downloads-cert.pem"));
	const QString keyFile = dir.filePath(QStringLiteral("downloads-key.pem"));
	if (!makeCertificate(certificate, keyFile, error))
		return false;
	const QSslCertificate pem(readFile(certificate), QSsl::Pem);
	const QSslKey key(readFile(keyFile), QSsl::Ec, QSsl::Pem);
	if (pem.isNull() || key.isNull()) {
		*error = QStringLiteral("cannot read the certificate made in %1").arg(folder);
		return false;
	}
	// Set before listening, so that no connection arrives without a certificate in place.
	downloads.useTls(pem, key);
	if (!downloads.listen(address, port)) {
		*error = QStringLiteral("cannot listen on %1:%2 for downloads").arg(address.toString()).arg(port);
		return false;
	}
	certificatePath = certificate;
	// Must precede setRelease, because installerUrl() reads this path.
	installerPath = "/downloads/" + name.toUtf8();
	service.setRelease(QJsonObject{
		{"available", true},
		{"version", QLatin1String(emulatordemo::releaseVersion)},
		{"name", name},
		{"url", installerUrl().toString()},
		{"sha256",
		 QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex())},
		{"notes", "Chat keeps its scroll position; clearer per-channel sync results."},
		{"publishedAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
	return true;
}

QString VantiroDemoService::certificateFile() const
{
	return certificatePath;
}

QUrl VantiroDemoService::installerUrl() const
{
	if (!downloads.isListening())
		return {};
	QHostAddress host = downloads.serverAddress();
	// A wildcard address is valid for listening but not as a destination, so the URL uses the
	// loopback address, which the certificate names.
	if (host == QHostAddress::Any || host == QHostAddress::AnyIPv4)
		host = QHostAddress::LocalHost;
	QUrl url;
	url.setScheme(QStringLiteral("https"));
	url.setHost(host.toString());
	url.setPort(downloads.serverPort());
	url.setPath(QString::fromUtf8(installerPath));
	return url;
}

void VantiroDemoService::serveDownload(emulatorhttp::Connection *connection,
				       const VantiroEmulator::RecordedRequest &request)
{
	VantiroEmulator::ScriptedReply reply;
	// Any other method or path, HEAD included, gets the 404.
	if (request.method == "GET" && request.path == installerPath) {
		reply.body = installer;
		reply.contentType = "application/x-sh";
	} else {
		reply.status = 404;
		reply.body = R"({"error":"Not found."})";
	}
	connection->respond(reply);
}
