// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-api.hpp"
#include "vantiro-reply-bounds.hpp"
#include "vantiro-service-url.hpp"
#include "vantiro-text.hpp"
#include "vantiro-version.hpp"

#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

using vantiro::Operation;

namespace {

QJsonObject parsedObject(const QByteArray &body, bool *parsed)
{
	QJsonParseError error{};
	const QJsonDocument document = QJsonDocument::fromJson(body, &error);
	*parsed = error.error == QJsonParseError::NoError;
	return document.isObject() ? document.object() : QJsonObject();
}

const char userAgentProduct[] = "Vantiro-OBS-Plugin/";

QString encodedPathArgument(const QString &argument)
{
	return QString::fromLatin1(QUrl::toPercentEncoding(argument));
}

QString trimmedString(const QJsonObject &object, const QString &key)
{
	return object.value(key).toString().trimmed();
}

QString errorMessageFrom(const QJsonObject &body, const QString &networkText)
{
	for (const char *key : {"error", "message"}) {
		const QString text = trimmedString(body, QString::fromLatin1(key));
		if (!text.isEmpty())
			return text;
	}
	return networkText;
}

const char *releasePlatform()
{
#if defined(Q_OS_MACOS)
	return "macos";
#elif defined(Q_OS_WIN)
	return "windows";
#else
	return "linux";
#endif
}

// Set on a reply that the pipeline stopped itself: the text it reports instead of the network layer's.
const char refusalProperty[] = "vantiroRefusal";
const char sessionProperty[] = "vantiroSession";
const char scopeProperty[] = "vantiroScope";
const char handledProperty[] = "vantiroHandled";

QString invalidResponse()
{
	return vantiro::text("Operation.InvalidResponse");
}

void refuse(QNetworkReply *reply, const QString &text)
{
	if (reply->isFinished())
		return;
	reply->setProperty(refusalProperty, text);
	reply->abort();
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
	const QString scheme = a.scheme().toLower();
	const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
	return scheme == b.scheme().toLower() &&
	       a.host(QUrl::FullyDecoded).compare(b.host(QUrl::FullyDecoded), Qt::CaseInsensitive) == 0 &&
	       a.port(defaultPort) == b.port(defaultPort);
}

bool isWebUrl(const QUrl &url)
{
	const QString scheme = url.scheme().toLower();
	return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

} // namespace

VantiroApi::VantiroApi(QObject *parent) : QObject(parent)
{
	base = vantiroServiceUrl();
}

VantiroApi::~VantiroApi() = default;

void VantiroApi::setBaseUrl(const QUrl &url)
{
	if (url.isValid() && !url.host(QUrl::FullyDecoded).isEmpty())
		base = url;
}

QUrl VantiroApi::baseUrl() const
{
	return base;
}

bool VantiroApi::isUsableToken(const QString &candidate)
{
	const QString trimmed = candidate.trimmed();
	if (trimmed.isEmpty())
		return false;
	for (const QChar c : trimmed)
		if (c.category() == QChar::Other_Control)
			return false;
	return true;
}

void VantiroApi::setSessionToken(const QString &newToken)
{
	const QString next = isUsableToken(newToken) ? newToken.trimmed() : QString();
	if (next == token)
		return;
	token = next;
	++session;
	// Nothing of one account's replies stays held for the next.
	repeatedBodies.clear();
	abortOtherSessions();
}

QJsonObject VantiroParsedBodies::objectOf(vantiro::Operation operation, const QString &label, const QByteArray &body,
					  bool *parsed)
{
	const auto found = last.constFind(label);
	if (found != last.constEnd() && found->body == body) {
		*parsed = true;
		return found->object;
	}
	// Only what the operation reads is kept, so a flood in the body is not held until the next one.
	const QJsonObject object = vantiro::boundedReply(operation, label, parsedObject(body, parsed));
	if (*parsed)
		last.insert(label, Parsed{body, object});
	else
		last.remove(label);
	return object;
}

void VantiroParsedBodies::clear()
{
	last.clear();
}

QString VantiroApi::sessionToken() const
{
	return token;
}

bool VantiroApi::requestInFlight(vantiro::Operation operation) const
{
	return inFlight.value(int(operation)) > 0;
}

int VantiroApi::requestsInFlight() const
{
	int total = 0;
	for (const int count : inFlight)
		total += count;
	return total;
}

void VantiroApi::setReplyTimeout(int milliseconds)
{
	replyTimeoutMs = milliseconds;
}

void VantiroApi::setReplyLimit(qint64 bytes)
{
	replyLimitBytes = bytes;
}

// Their replies would be dropped anyway; ending them frees the connections for the new session.
void VantiroApi::abortOtherSessions()
{
	QList<QPointer<QNetworkReply>> stale;
	// One that has failed already finishes by itself; aborting it would report its failure twice.
	for (QNetworkReply *reply : network.findChildren<QNetworkReply *>())
		if (reply->property(sessionProperty).toULongLong() != session &&
		    reply->property(scopeProperty).toInt() != int(Scope::Any) &&
		    reply->error() == QNetworkReply::NoError)
			stale.append(reply);
	for (const QPointer<QNetworkReply> &reply : stale)
		if (reply && reply->isRunning())
			reply->abort();
}

void VantiroApi::abortAll()
{
	QList<QPointer<QNetworkReply>> running;
	for (QNetworkReply *reply : network.findChildren<QNetworkReply *>())
		running.append(reply);
	for (const QPointer<QNetworkReply> &reply : running)
		if (reply && reply->isRunning())
			reply->abort();
}

QNetworkRequest VantiroApi::requestFor(const QString &path) const
{
	QString full = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
	// The path arrives in its wire form; build the URL from encoded bytes so
	// nothing is encoded twice or decoded on the way.
	const QByteArray origin =
		base.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
	const QUrl url = QUrl::fromEncoded(origin + full.toUtf8(), QUrl::TolerantMode);

	QNetworkRequest request(url);
	request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
	request.setRawHeader("Accept", "application/json");
	request.setRawHeader("User-Agent", QByteArray(userAgentProduct) + vantiro::pluginVersion);
	if (!token.isEmpty())
		request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
	// The network layer would repeat the Authorization header to any host a redirect names.
	request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
	return request;
}

void VantiroApi::get(const QString &path, const Request &request, SuccessCallback onSuccess, Scope scope,
		     Repeats repeats)
{
	handleReply(network.get(requestFor(path)), request, std::move(onSuccess), scope, repeats);
}

void VantiroApi::post(const QString &path, const QJsonObject &body, const Request &request, SuccessCallback onSuccess,
		      Scope scope)
{
	const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
	handleReply(network.post(requestFor(path), bytes), request, std::move(onSuccess), scope);
}

void VantiroApi::fail(const Request &request, const QString &message)
{
	emit requestFailed(request.label(), message, request.operation);
}

void VantiroApi::succeed(const Request &request, const SuccessCallback &onSuccess, const QJsonObject &reply)
{
	const QPointer<VantiroApi> self(this);
	emit requestSucceeded(request.operation);
	if (self)
		onSuccess(reply);
}

void VantiroApi::handleReply(QNetworkReply *reply, const Request &request, SuccessCallback onSuccess, Scope scope,
			     Repeats repeats)
{
	const int operation = int(request.operation);
	const quint64 sentIn = session;
	const bool withToken = reply->request().hasRawHeader("Authorization");
	reply->setProperty(sessionProperty, sentIn);
	reply->setProperty(scopeProperty, int(scope));
	++inFlight[operation];

	const QUrl origin = reply->url();
	connect(reply, &QNetworkReply::redirected, this, [reply, origin](const QUrl &target) {
		if (sameOrigin(origin, target)) {
			emit reply->redirectAllowed();
			return;
		}
		refuse(reply, vantiro::text("Operation.RedirectRefused"));
	});
	// Stopped as soon as it passes the bound, before the body piles up in memory. The announced
	// length is read with the headers; the count with every chunk, since the network layer holds
	// back its progress signal and a fast server can deliver a whole body before the first one.
	connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply]() {
		if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > replyLimitBytes)
			refuse(reply, invalidResponse());
	});
	connect(reply, &QNetworkReply::readyRead, this, [this, reply]() {
		if (reply->bytesAvailable() > replyLimitBytes)
			refuse(reply, invalidResponse());
	});
	auto *deadline = new QTimer(reply);
	deadline->setSingleShot(true);
	connect(deadline, &QTimer::timeout, reply, [reply]() { refuse(reply, vantiro::text("Operation.NoAnswer")); });
	deadline->start(replyTimeoutMs);

	connect(reply, &QNetworkReply::finished, this,
		[this, reply, deadline, request, operation, onSuccess, scope, repeats, sentIn, withToken]() {
			// The network layer can finish a reply twice when it is aborted after an error.
			if (reply->property(handledProperty).toBool())
				return;
			reply->setProperty(handledProperty, true);
			deadline->stop();
			// Released through the event loop. The outcome below may destroy this client and the
			// reply with it, so nothing is touched after it.
			reply->deleteLater();
			if (--inFlight[operation] <= 0)
				inFlight.remove(operation);
			// A reply to an earlier session or token changes nothing.
			if (sentIn != session && scope != Scope::Any)
				return;

			if (reply->bytesAvailable() > replyLimitBytes)
				reply->setProperty(refusalProperty, invalidResponse());
			const QString refusal = reply->property(refusalProperty).toString();
			// An aborted reply is closed already; reading it would only log a warning.
			const QByteArray body = refusal.isEmpty() && reply->isOpen() ? reply->readAll() : QByteArray();
			const bool failed = reply->error() != QNetworkReply::NoError;
			const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
			// A success is read as its operation reads it, lists cut to their bounds; a failure's
			// text comes from the whole body.
			bool parsed = false;
			const QJsonObject object =
				!refusal.isEmpty() || failed ? parsedObject(body, &parsed)
				: repeats == Repeats::Periodically
					? repeatedBodies.objectOf(request.operation, request.logLabel(), body, &parsed)
					: vantiro::boundedReply(request.operation, request.logLabel(),
								parsedObject(body, &parsed));
			const QString message =
				refusal.isEmpty() ? errorMessageFrom(object, reply->errorString()) : refusal;

			if (refusal.isEmpty() && status == 401 && scope == Scope::SignOut) {
				// The service had ended the session already.
				succeed(request, onSuccess, object);
			} else if (refusal.isEmpty() && status == 401 && withToken && sentIn == session &&
				   scope == Scope::Session) {
				setSessionToken(QString());
				emit sessionEnded();
			} else if (!refusal.isEmpty() || failed) {
				fail(request, message);
			} else if (!parsed && !body.trimmed().isEmpty()) {
				fail(request, invalidResponse());
			} else {
				succeed(request, onSuccess, object);
			}
		});
}

void VantiroApi::login(const QString &email, const QString &password)
{
	QJsonObject body;
	body.insert(QStringLiteral("email"), email.trimmed());
	body.insert(QStringLiteral("password"), password);
	post(
		QStringLiteral("/api/auth/login"), body, {Operation::SignIn, {}},
		[this](const QJsonObject &reply) {
			const QString received = reply.value(QStringLiteral("sessionToken")).toString();
			// A blank token would leave a "signed in" state with no session at all; a control character
			// would put header lines of its own on every request.
			if (!isUsableToken(received)) {
				fail({Operation::SignIn, {}}, vantiro::text("Operation.NoSession"));
				return;
			}
			setSessionToken(received);
			emit signedIn(reply.value(QStringLiteral("user")).toObject(), received);
		},
		Scope::SignIn);
}

void VantiroApi::logout()
{
	if (token.isEmpty()) {
		emit signedOut();
		return;
	}
	// The session ends here whatever the service answers, or a user could be left unable to sign out.
	const QNetworkRequest request = requestFor(QStringLiteral("/api/auth/logout"));
	setSessionToken(QString());
	handleReply(
		network.post(request, QByteArray("{}")), {Operation::SignOut, {}}, [](const QJsonObject &) {},
		Scope::SignOut);
	emit signedOut();
}

void VantiroApi::fetchAccount()
{
	get(QStringLiteral("/api/me"), {Operation::LoadAccount, {}},
	    [this](const QJsonObject &reply) { emit accountLoaded(reply.value(QStringLiteral("user")).toObject()); });
}

void VantiroApi::fetchChannels()
{
	get(
		QStringLiteral("/api/channels"), {Operation::LoadChannels, {}},
		[this](const QJsonObject &reply) {
			emit channelsLoaded(reply.value(QStringLiteral("channels")).toArray(),
					    reply.value(QStringLiteral("user")).toObject());
		},
		Scope::Session, Repeats::Periodically);
}

void VantiroApi::fetchIngest()
{
	get(QStringLiteral("/api/stream-engine/ingest"), {Operation::ConfigureObs, {}},
	    [this](const QJsonObject &reply) { emit ingestLoaded(reply); });
}

void VantiroApi::fetchLatestPluginRelease()
{
	// Each platform asks for its own installer.
	get(
		QStringLiteral("/api/plugin/releases/latest/%1").arg(QLatin1String(releasePlatform())),
		{Operation::CheckForUpdates, {}}, [this](const QJsonObject &reply) { emit pluginReleaseLoaded(reply); },
		Scope::Any);
}

void VantiroApi::fetchStreamProfile()
{
	get(QStringLiteral("/api/stream-profile"), {Operation::LoadStreamInformation, {}},
	    [this](const QJsonObject &reply) {
		    emit streamProfileLoaded(reply.value(QStringLiteral("profile")).toObject());
	    });
}

void VantiroApi::saveStreamProfile(const QJsonObject &profile)
{
	post(QStringLiteral("/api/stream-profile"), profile, {Operation::SaveStreamInformation, {}},
	     [this](const QJsonObject &reply) {
		     emit streamProfileSaved(reply.value(QStringLiteral("profile")).toObject(),
					     reply.value(QStringLiteral("syncResults")).toArray());
	     });
}

void VantiroApi::fetchCategories(const QString &provider, const QString &query)
{
	const QString lowered = provider.toLower();
	const QString path = QStringLiteral("/api/categories?provider=%1&q=%2")
				     .arg(QString::fromLatin1(QUrl::toPercentEncoding(provider.trimmed().toLower())),
					  QString::fromLatin1(QUrl::toPercentEncoding(query.trimmed())));
	get(
		path, {Operation::SearchCategories, provider},
		[this, lowered](const QJsonObject &reply) {
			emit categoriesLoaded(lowered, reply.value(QStringLiteral("categories")).toArray());
		},
		Scope::Beyond);
}

void VantiroApi::setChannelSelected(const QString &channelId, bool selected)
{
	QJsonObject body;
	body.insert(QStringLiteral("selected"), selected);
	post(QStringLiteral("/api/channels/%1/selection").arg(encodedPathArgument(channelId)), body,
	     {Operation::UpdateChannel, {}}, [this](const QJsonObject &) { fetchChannels(); });
}

void VantiroApi::startProviderConnection(const QString &provider)
{
	const Request request{Operation::ConnectChannel, provider};
	post(
		QStringLiteral("/api/connections/%1/start").arg(encodedPathArgument(provider)), QJsonObject(), request,
		[this, provider, request](const QJsonObject &reply) {
			const QUrl url(reply.value(QStringLiteral("url")).toString(), QUrl::TolerantMode);
			// The desktop would open local files or start programs for other schemes.
			if (url.isValid() && !url.isEmpty() && isWebUrl(url)) {
				emit providerAuthorizationReady(provider, url);
				return;
			}
			fail(request, vantiro::text("Operation.NoAuthorizationUrl"));
		},
		Scope::Beyond);
}

void VantiroApi::removeChannel(const QString &channelId)
{
	post(QStringLiteral("/api/channels/%1/remove").arg(encodedPathArgument(channelId)), QJsonObject(),
	     {Operation::RemoveChannel, {}}, [this](const QJsonObject &) { fetchChannels(); });
}

void VantiroApi::addManualLiveDestination(const QString &provider, const QString &displayName, const QString &serverUrl,
					  const QString &streamKey)
{
	QJsonObject body;
	body.insert(QStringLiteral("provider"), provider.trimmed().toLower());
	body.insert(QStringLiteral("displayName"), displayName.trimmed());
	body.insert(QStringLiteral("serverUrl"), serverUrl.trimmed());
	body.insert(QStringLiteral("streamKey"), streamKey.trimmed());
	post(QStringLiteral("/api/connections/manual"), body, {Operation::AddManualChannel, provider},
	     [this](const QJsonObject &) { fetchChannels(); });
}

void VantiroApi::fetchLiveStats()
{
	get(
		QStringLiteral("/api/live/stats"), {Operation::LoadPlatformStatus, {}},
		[this](const QJsonObject &reply) {
			QJsonArray stats = reply.value(QStringLiteral("stats")).toArray();
			if (stats.isEmpty())
				stats = reply.value(QStringLiteral("platforms")).toArray();
			emit liveStatsLoaded(stats);
		},
		Scope::Session, Repeats::Periodically);
}

void VantiroApi::setStreamActive(bool active)
{
	QJsonObject body;
	body.insert(QStringLiteral("active"), active);
	post(QStringLiteral("/api/stream/state"), body,
	     {active ? Operation::StartStreamSession : Operation::StopStreamSession, {}}, [this](const QJsonObject &) {
		     fetchChannels();
		     fetchLiveStats();
	     });
}

void VantiroApi::fetchChatMessages()
{
	get(
		QStringLiteral("/api/chat/messages"), {Operation::LoadChat, {}},
		[this](const QJsonObject &reply) {
			emit chatLoaded(reply.value(QStringLiteral("messages")).toArray(),
					reply.value(QStringLiteral("adapters")).toArray());
		},
		Scope::Session, Repeats::Periodically);
}

void VantiroApi::sendChatMessage(const QString &text, const QString &channelId, const QString &provider)
{
	QJsonObject body;
	body.insert(QStringLiteral("text"), text.trimmed());
	if (!channelId.trimmed().isEmpty())
		body.insert(QStringLiteral("channelId"), channelId.trimmed());
	if (!provider.trimmed().isEmpty())
		body.insert(QStringLiteral("provider"), provider.trimmed());
	post(QStringLiteral("/api/chat/send"), body, {Operation::SendChat, {}},
	     [this](const QJsonObject &) { emit chatMessageSent(); });
}
