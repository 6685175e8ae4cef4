// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-emulator.hpp"

#include "demo-data.hpp"
#include "emulator-http.hpp"

#include <QHash>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslSocket>

#include <optional>
#include <utility>

using Request = VantiroEmulator::RecordedRequest;
using Reply = VantiroEmulator::ScriptedReply;

namespace {

// Plays the service's HTTP API from state held in memory. A request coming from the server goes to
// Private::handle, which records it, emits requestReceived and then answers with a scripted reply
// if one is queued, or else through emulate, which looks at the fixed files first and at the route
// table second. The route handlers and the public setters and getters work on the same Private
// state, so a change made from code shows in the next reply and the other way round. Closing and
// listening again keeps that state.
const int maxChatMessages = 100;
// Upper limit for the matches in one category search reply.
const int maxCategoryMatches = 25;

// Sets status and body only; the content type stays at the default of Reply.
Reply jsonReply(int status, const QJsonObject &object)
{
	Reply reply;
	reply.status = status;
	reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
	return reply;
}

Reply jsonReply(const QJsonObject &object)
{
	return jsonReply(200, object);
}

Reply errorReply(int status, const QString &message)
{
	return jsonReply(status, QJsonObject{{"error", message}});
}

QString htmlEscaped(const QString &text)
{
	return text.toHtmlEscaped();
}

// Both texts are escaped because names and addresses end up in the markup. They are filled in by
// one arg call, so a "%2" inside the title is not taken for a placeholder.
Reply htmlReply(int status, const QString &title, const QString &text)
{
	Reply reply;
	reply.status = status;
	reply.contentType = "text/html; charset=utf-8";
	reply.body = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
				    "<body style=\"font-family:sans-serif;background:#0f1419;color:#e6edf3\">"
				    "<h1>%1</h1><p>%2</p></body></html>")
			     .arg(htmlEscaped(title), htmlEscaped(text))
			     .toUtf8();
	return reply;
}

// A channel or adapter identifier as text: strings as they are, numbers without fraction.
QString identifierText(const QJsonValue &value)
{
	// Makes the number 7 and the string "7" compare equal. Values that are neither number nor
	// string give an empty text.
	if (value.isDouble())
		return QString::number(static_cast<qint64>(value.toDouble()));
	return value.toString();
}

// Runs after the path has been split, so an encoded "%2F" stays inside its segment instead of
// starting a new one.
QString decodedSegment(const QByteArray &segment)
{
	return QString::fromUtf8(QByteArray::fromPercentEncoding(segment));
}

// Query values decoded the way a web server does it, '+' included.
QString queryValue(const QByteArray &query, const QByteArray &name)
{
	// The first match wins: "a=1&a=2" gives "1" for a. A missing name and a name without a value
	// both give an empty string.
	for (const QByteArray &item : query.split('&')) {
		const int equals = item.indexOf('=');
		const QByteArray key = equals < 0 ? item : item.left(equals);
		if (QByteArray::fromPercentEncoding(key) != name)
			continue;
		QByteArray value = equals < 0 ? QByteArray() : item.mid(equals + 1);
		// Has to come before percent-decoding, or an encoded plus would become a space too:
		// "a%2Bb+c" must give "a+b c".
		value.replace('+', ' ');
		return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
	}
	return {};
}

// Broken JSON, an array or an empty body gives nullopt, which the handlers turn into a 400; "{}"
// passes.
std::optional<QJsonObject> bodyObject(const Request &request)
{
	const QJsonDocument document = QJsonDocument::fromJson(request.body);
	if (!document.isObject())
		return std::nullopt;
	return document.object();
}

QList<QByteArray> pathSegments(const QByteArray &path)
{
	// "/api/me/" splits into four parts, the outer two empty; dropping those leaves "api" and
	// "me". Just one empty part is dropped at each end, so a doubled slash inside the path still
	// counts as a segment.
	QList<QByteArray> segments = path.split('/');
	if (!segments.isEmpty() && segments.first().isEmpty())
		segments.removeFirst();
	if (!segments.isEmpty() && segments.last().isEmpty())
		segments.removeLast();
	return segments;
}

// The path is the raw one without its query, so a scripted reply applies whatever the query says.
QByteArray scriptKey(const QByteArray &method, const QByteArray &path)
{
	return method + ' ' + path;
}

} // namespace

// Holds the emulated account's state and one handler per endpoint. A handler receives the decoded
// path segments that matched "*", in order, and runs only after emulate has checked the method
// and, where the route asks for it, the session.
struct VantiroEmulator::Private {
	using Handler = Reply (Private::*)(const Request &request, const QStringList &arguments);
	struct Route {
		const char *method;
		QList<QByteArray> pattern; // "*" stands for one path argument
		bool needsSession;
		Handler handler;
	};

	explicit Private(VantiroEmulator *owner);

	void handle(emulatorhttp::Connection *connection, const Request &request);
	Reply emulate(const Request &request);
	bool authorized(const Request &request) const;
	int channelIndex(const QString &id) const;
	QJsonArray adapters() const;
	QJsonObject addChannel(const QString &provider, const QString &name);
	QString newIdentifier(const QString &prefix);

	Reply login(const Request &request, const QStringList &arguments);
	Reply logout(const Request &request, const QStringList &arguments);
	Reply me(const Request &request, const QStringList &arguments);
	Reply channelList(const Request &request, const QStringList &arguments);
	Reply selectChannel(const Request &request, const QStringList &arguments);
	Reply removeChannel(const Request &request, const QStringList &arguments);
	Reply startConnection(const Request &request, const QStringList &arguments);
	Reply addManualDestination(const Request &request, const QStringList &arguments);
	Reply connectPage(const Request &request, const QStringList &arguments);
	Reply accountPage(const Request &request, const QStringList &arguments);
	Reply profile(const Request &request, const QStringList &arguments);
	Reply saveProfile(const Request &request, const QStringList &arguments);
	Reply searchCategories(const Request &request, const QStringList &arguments);
	Reply liveStats(const Request &request, const QStringList &arguments);
	Reply streamState(const Request &request, const QStringList &arguments);
	Reply chat(const Request &request, const QStringList &arguments);
	Reply sendChat(const Request &request, const QStringList &arguments);
	Reply ingestReply(const Request &request, const QStringList &arguments);
	Reply releaseReply(const Request &request, const QStringList &arguments);

	VantiroEmulator *q;
	emulatorhttp::Server server;
	QHostAddress address;
	QList<Request> requests;
	// Queues by scriptKey, used up from the front. An emptied queue stays in the hash and counts
	// as no script.
	QHash<QByteArray, QList<Reply>> scripts;
	// Replies waiting for releaseHeldReplies. The pointer is guarded because a Connection deletes
	// itself when its peer leaves.
	QList<QPair<QPointer<emulatorhttp::Connection>, Reply>> held;
	// Fixed replies by raw request path, served before the routes are looked at.
	QHash<QByteArray, Reply> files;

	QJsonObject user = emulatordemo::user();
	QJsonArray channels = emulatordemo::channels();
	QJsonObject streamProfile = emulatordemo::streamProfile();
	QJsonArray messages = emulatordemo::chatMessages();
	// Unset means the adapters are derived from the channels; a set but empty array means there
	// are none.
	std::optional<QJsonArray> adapterOverride;
	QJsonObject ingest = emulatordemo::ingest();
	QJsonObject release = emulatordemo::release();
	// An entry replaces the built-in list for its provider, even when the entry is empty.
	QHash<QString, QJsonArray> categoryOverrides;
	// Channel id as text -> message that saveProfile reports for that channel.
	QHash<QString, QString> syncErrors;
	QHash<QString, QString> pendingConnections; // state -> provider
	// Starts true, so the fixed session token works without a login first.
	bool sessionActive = true;
	bool streamActive = false;
	int nextIdentifier = 101; // above the demo data's own numbers
};

VantiroEmulator::Private::Private(VantiroEmulator *owner) : q(owner)
{
	QObject::connect(
		&server, &emulatorhttp::Server::requestReady, q,
		[this](emulatorhttp::Connection *connection, const Request &request) { handle(connection, request); });
}

void VantiroEmulator::Private::handle(emulatorhttp::Connection *connection, const Request &request)
{
	requests.append(request);
	// Emitted before a reply is chosen, so a directly connected listener can still queue a script
	// or change state for this very request.
	emit q->requestReceived(request);
	auto script = scripts.find(scriptKey(request.method, request.path));
	// A scripted reply comes before files, routes and the session check, and no handler runs, so
	// the emulated state stays as it was.
	if (script != scripts.end() && !script->isEmpty()) {
		const Reply reply = script->takeFirst();
		// The client keeps waiting until releaseHeldReplies is called.
		if (reply.held)
			held.append({connection, reply});
		else
			connection->respond(reply);
		return;
	}
	connection->respond(emulate(request));
}

Reply VantiroEmulator::Private::emulate(const Request &request)
{
	const auto file = files.constFind(request.path);
	if (file != files.constEnd()) {
		// Files need no session and answer GET only.
		if (request.method != "GET")
			return errorReply(405, QStringLiteral("Method not allowed."));
		return *file;
	}

	// Built once, on the first request that gets here. The first entry that fits both path and
	// method wins, so a new pattern overlapping an older one must stand before it to take effect.
	static const QList<Route> routes = {
		{"POST", {"api", "auth", "login"}, false, &Private::login},
		{"POST", {"api", "auth", "logout"}, true, &Private::logout},
		{"GET", {"api", "me"}, true, &Private::me},
		{"GET", {"api", "channels"}, true, &Private::channelList},
		{"POST", {"api", "channels", "*", "selection"}, true, &Private::selectChannel},
		{"POST", {"api", "channels", "*", "remove"}, true, &Private::removeChannel},
		{"POST", {"api", "connections", "manual"}, true, &Private::addManualDestination},
		{"POST", {"api", "connections", "*", "start"}, true, &Private::startConnection},
		{"GET", {"api", "stream-profile"}, true, &Private::profile},
		{"POST", {"api", "stream-profile"}, true, &Private::saveProfile},
		{"GET", {"api", "categories"}, true, &Private::searchCategories},
		{"GET", {"api", "live", "stats"}, true, &Private::liveStats},
		{"POST", {"api", "stream", "state"}, true, &Private::streamState},
		{"GET", {"api", "chat", "messages"}, true, &Private::chat},
		{"POST", {"api", "chat", "send"}, true, &Private::sendChat},
		{"GET", {"api", "stream-engine", "ingest"}, true, &Private::ingestReply},
		{"GET", {"api", "plugin", "releases", "latest", "*"}, false, &Private::releaseReply},
		{"GET", {"connect", "*"}, false, &Private::connectPage},
		{"GET", {"account"}, false, &Private::accountPage},
	};

	const QList<QByteArray> segments = pathSegments(request.path);
	bool pathKnown = false;
	for (const Route &route : routes) {
		// Patterns match only paths with the same number of segments; "*" stands for exactly one,
		// not for a whole tail.
		if (route.pattern.size() != segments.size())
			continue;
		QStringList arguments;
		bool matches = true;
		for (int i = 0; i < segments.size() && matches; ++i) {
			if (route.pattern.at(i) == "*")
				arguments.append(decodedSegment(segments.at(i)));
			else
				matches = route.pattern.at(i) == segments.at(i);
		}
		if (!matches)
			continue;
		pathKnown = true;
		// Goes on searching because a path can have one entry per method, as "/api/stream-profile"
		// does. pathKnown remembers the match, so a wrong method ends in 405 instead of 404.
		if (request.method != route.method)
			continue;
		// Checked after the method, so a wrong method gives 405 even without a session.
		if (route.needsSession && !authorized(request))
			return errorReply(401, QStringLiteral("Sign in required."));
		return (this->*route.handler)(request, arguments);
	}
	if (pathKnown)
		return errorReply(405, QStringLiteral("Method not allowed."));
	return errorReply(404, QStringLiteral("Not found."));
}

// There is one fixed token and one flag for all clients. The header value has to match exactly,
// including the case of "Bearer".
bool VantiroEmulator::Private::authorized(const Request &request) const
{
	return sessionActive && request.header("Authorization") == QByteArray("Bearer ") + emulatordemo::sessionToken;
}

// Ids are compared as text, since they reach the routes as path segments; -1 means not found.
int VantiroEmulator::Private::channelIndex(const QString &id) const
{
	for (int i = 0; i < channels.size(); ++i)
		if (identifierText(channels.at(i).toObject().value(QStringLiteral("id"))) == id)
			return i;
	return -1;
}

QJsonArray VantiroEmulator::Private::adapters() const
{
	// Without an override the list is built anew on each call, so added and removed channels show
	// at once. Whether a channel is selected plays no part.
	if (adapterOverride)
		return *adapterOverride;
	QJsonArray list;
	for (const QJsonValue &value : channels) {
		const QJsonObject channel = value.toObject();
		const QString provider = channel.value(QStringLiteral("provider")).toString();
		QJsonObject adapter{{"channelId", channel.value(QStringLiteral("id"))},
				    {"channel", channel.value(QStringLiteral("name"))},
				    {"provider", provider},
				    {"connected", emulatordemo::hasChat(provider)}};
		if (!emulatordemo::hasChat(provider))
			adapter.insert(QStringLiteral("detail"),
				       QStringLiteral("Chat is not available for %1 destinations.")
					       .arg(emulatordemo::providerName(provider)));
		list.append(adapter);
	}
	return list;
}

// Channels and messages share one counter, so numbers are not repeated between them: "msg-101" may
// be followed by "msg-102" or by a channel ending in 103, but not by another 101.
QString VantiroEmulator::Private::newIdentifier(const QString &prefix)
{
	return QStringLiteral("%1-%2").arg(prefix).arg(nextIdentifier++);
}

// The new channel starts out selected, so it takes part in the next profile sync and in the live
// stats straight away.
QJsonObject VantiroEmulator::Private::addChannel(const QString &provider, const QString &name)
{
	const QJsonObject channel{{"id", newIdentifier(QStringLiteral("ch-") + provider)},
				  {"provider", provider},
				  {"providerName", emulatordemo::providerName(provider)},
				  {"name", name},
				  {"status", "Connected"},
				  {"selected", true}};
	channels.append(channel);
	return channel;
}

Reply VantiroEmulator::Private::login(const Request &request, const QStringList &)
{
	const auto body = bodyObject(request);
	if (!body)
		return errorReply(400, QStringLiteral("Invalid request body."));
	const QString email = body->value(QStringLiteral("email")).toString().trimmed();
	const QString password = body->value(QStringLiteral("password")).toString();
	// The address may differ in case and outer spaces; the password must match exactly.
	if (email.compare(QLatin1String(emulatordemo::email), Qt::CaseInsensitive) != 0 ||
	    password != QLatin1String(emulatordemo::password))
		return errorReply(401, QStringLiteral("Invalid email or password."));
	// Makes the same fixed token valid again after a logout.
	sessionActive = true;
	return jsonReply(QJsonObject{{"sessionToken", emulatordemo::sessionToken}, {"user", user}});
}

Reply VantiroEmulator::Private::logout(const Request &, const QStringList &)
{
	// Ends the session for all clients, as they share the flag; login or setSessionActive turns it
	// back on.
	sessionActive = false;
	return jsonReply(QJsonObject{{"ok", true}});
}

Reply VantiroEmulator::Private::me(const Request &, const QStringList &)
{
	return jsonReply(QJsonObject{{"user", user}});
}

Reply VantiroEmulator::Private::channelList(const Request &, const QStringList &)
{
	return jsonReply(QJsonObject{{"channels", channels}, {"user", user}});
}

Reply VantiroEmulator::Private::selectChannel(const Request &request, const QStringList &arguments)
{
	const int index = channelIndex(arguments.value(0));
	if (index < 0)
		return errorReply(404, QStringLiteral("Channel not found."));
	const auto body = bodyObject(request);
	// Only a real JSON boolean is accepted; 1 or "true" gives a 400 and leaves the channel alone.
	if (!body || !body->value(QStringLiteral("selected")).isBool())
		return errorReply(400, QStringLiteral("\"selected\" must be true or false."));
	QJsonObject channel = channels.at(index).toObject();
	channel.insert(QStringLiteral("selected"), body->value(QStringLiteral("selected")));
	// QJsonArray hands out copies, so the changed object has to be put back.
	channels.replace(index, channel);
	return jsonReply(QJsonObject{{"channel", channel}});
}

Reply VantiroEmulator::Private::removeChannel(const Request &, const QStringList &arguments)
{
	// A second removal of the same id finds nothing and gets a 404.
	const int index = channelIndex(arguments.value(0));
	if (index < 0)
		return errorReply(404, QStringLiteral("Channel not found."));
	channels.removeAt(index);
	return jsonReply(QJsonObject{{"ok", true}});
}

Reply VantiroEmulator::Private::startConnection(const Request &, const QStringList &arguments)
{
	const QString provider = arguments.value(0);
	if (provider == QLatin1String("instagram"))
		return errorReply(400,
				  QStringLiteral("Instagram channels are added with a server URL and stream key."));
	if (!emulatordemo::connectsThroughBrowser(provider))
		return errorReply(400, QStringLiteral("Unsupported provider."));
	// The page opened in the browser carries no session; this random value ties it to the
	// connection started here. Hexadecimal digits need no escaping in a URL.
	const QString state = QString::number(QRandomGenerator::global()->generate64(), 16);
	pendingConnections.insert(state, provider);
	// Uses the address being listened on, so the link carries the current scheme and port.
	QUrl url = q->baseUrl();
	url.setPath(QStringLiteral("/connect/") + provider);
	url.setQuery(QStringLiteral("state=") + state);
	return jsonReply(QJsonObject{{"url", url.toString(QUrl::FullyEncoded)}});
}

// What the browser shows at the end of a provider's authorisation.
Reply VantiroEmulator::Private::connectPage(const Request &request, const QStringList &arguments)
{
	const QString provider = arguments.value(0);
	const QString state = queryValue(request.query, "state");
	// The state must have been issued for the provider in the path; one issued for another
	// provider does not work here.
	if (state.isEmpty() || pendingConnections.value(state) != provider)
		return htmlReply(400, QStringLiteral("Link expired"),
				 QStringLiteral("This connection link has expired. Start again from OBS Studio."));
	// A state is good for one visit, so reloading the page shows the expired text instead of
	// adding a second channel.
	pendingConnections.remove(state);
	const QString name = emulatordemo::providerName(provider);
	addChannel(provider, QStringLiteral("Demo Streamer on %1").arg(name));
	return htmlReply(200, QStringLiteral("%1 connected").arg(name),
			 QStringLiteral("Your %1 channel is connected to Vantiro. You can close this tab and return "
					"to OBS Studio.")
				 .arg(name));
}

Reply VantiroEmulator::Private::accountPage(const Request &, const QStringList &)
{
	return htmlReply(200, QStringLiteral("Vantiro account"),
			 QStringLiteral("Signed in as %1.").arg(user.value(QStringLiteral("email")).toString()));
}

Reply VantiroEmulator::Private::addManualDestination(const Request &request, const QStringList &)
{
	const auto body = bodyObject(request);
	if (!body)
		return errorReply(400, QStringLiteral("Invalid request body."));
	// Lower case, so the provider compares equal to the built-in names and to the filter in
	// sendChat.
	const QString provider = body->value(QStringLiteral("provider")).toString().trimmed().toLower();
	const QString displayName = body->value(QStringLiteral("displayName")).toString().trimmed();
	const QString serverUrl = body->value(QStringLiteral("serverUrl")).toString().trimmed();
	const QString streamKey = body->value(QStringLiteral("streamKey")).toString().trimmed();
	if (provider.isEmpty())
		return errorReply(400, QStringLiteral("Choose a platform."));
	if (!serverUrl.startsWith(QLatin1String("rtmp://"), Qt::CaseInsensitive) &&
	    !serverUrl.startsWith(QLatin1String("rtmps://"), Qt::CaseInsensitive))
		return errorReply(400, QStringLiteral("Enter the server URL from Live Producer (rtmps://...)."));
	if (streamKey.isEmpty())
		return errorReply(400, QStringLiteral("Enter the stream key from Live Producer."));
	const QString name = displayName.isEmpty() ? QStringLiteral("%1 Live").arg(emulatordemo::providerName(provider))
						   : displayName;
	// Server URL and stream key are only checked: neither is stored nor returned.
	return jsonReply(QJsonObject{{"channel", addChannel(provider, name)}});
}

Reply VantiroEmulator::Private::profile(const Request &, const QStringList &)
{
	return jsonReply(QJsonObject{{"profile", streamProfile}});
}

Reply VantiroEmulator::Private::saveProfile(const Request &request, const QStringList &)
{
	const auto body = bodyObject(request);
	if (!body)
		return errorReply(400, QStringLiteral("Invalid request body."));
	// The body replaces the whole profile instead of being merged, so a field left out is gone. It
	// is kept even when channels report sync errors below.
	streamProfile = *body;
	QJsonArray results;
	for (const QJsonValue &value : channels) {
		const QJsonObject channel = value.toObject();
		// Comparing with a JSON true also skips channels whose "selected" is missing or not a
		// boolean.
		if (channel.value(QStringLiteral("selected")) != QJsonValue(true))
			continue;
		const QString id = identifierText(channel.value(QStringLiteral("id")));
		// The reply is a 200 either way; a failure shows only in the channel's own "ok" and
		// "error".
		QJsonObject result{{"channelId", id},
				   {"channel", channel.value(QStringLiteral("name"))},
				   {"provider", channel.value(QStringLiteral("provider"))},
				   {"ok", !syncErrors.contains(id)}};
		if (syncErrors.contains(id))
			result.insert(QStringLiteral("error"), syncErrors.value(id));
		results.append(result);
	}
	return jsonReply(QJsonObject{{"profile", streamProfile}, {"syncResults", results}});
}

Reply VantiroEmulator::Private::searchCategories(const Request &request, const QStringList &)
{
	const QString provider = queryValue(request.query, "provider");
	const QString text = queryValue(request.query, "q").trimmed();
	const QJsonArray all = categoryOverrides.contains(provider) ? categoryOverrides.value(provider)
								    : emulatordemo::categories(provider);
	// Keeps two empty cases apart: a provider without a list gets a 400, while an empty override
	// is a valid search with no matches.
	if (all.isEmpty() && !categoryOverrides.contains(provider))
		return errorReply(400, QStringLiteral("Category search is available for Twitch and Kick."));
	QJsonArray matches;
	for (const QJsonValue &category : all) {
		if (matches.size() >= maxCategoryMatches)
			break;
		// Matches anywhere in the name and ignores case. An empty search text is contained in any
		// name, so it returns the first 25.
		if (category.toObject().value(QStringLiteral("name")).toString().contains(text, Qt::CaseInsensitive))
			matches.append(category);
	}
	return jsonReply(QJsonObject{{"categories", matches}});
}

Reply VantiroEmulator::Private::liveStats(const Request &, const QStringList &)
{
	QJsonArray stats;
	for (const QJsonValue &value : channels) {
		const QJsonObject channel = value.toObject();
		// A deselected channel is still listed, but as offline even while the stream runs.
		const bool live = streamActive && channel.value(QStringLiteral("selected")) == QJsonValue(true);
		stats.append(QJsonObject{{"channelId", identifierText(channel.value(QStringLiteral("id")))},
					 {"channel", channel.value(QStringLiteral("name"))},
					 {"provider", channel.value(QStringLiteral("provider"))},
					 {"status", live ? "live" : "offline"}});
	}
	return jsonReply(QJsonObject{{"stats", stats}});
}

Reply VantiroEmulator::Private::streamState(const Request &request, const QStringList &)
{
	const auto body = bodyObject(request);
	if (!body || !body->value(QStringLiteral("active")).isBool())
		return errorReply(400, QStringLiteral("\"active\" must be true or false."));
	// Sets the flag read by liveStats and streamActive(); repeating the same value changes
	// nothing.
	streamActive = body->value(QStringLiteral("active")).toBool();
	return jsonReply(QJsonObject{{"active", streamActive}});
}

Reply VantiroEmulator::Private::chat(const Request &, const QStringList &)
{
	// Sends the whole kept history each time, so a client that polls sees earlier messages again
	// and can tell them by id.
	return jsonReply(QJsonObject{{"messages", messages}, {"adapters", adapters()}});
}

Reply VantiroEmulator::Private::sendChat(const Request &request, const QStringList &)
{
	const auto body = bodyObject(request);
	if (!body)
		return errorReply(400, QStringLiteral("Invalid request body."));
	const QString text = body->value(QStringLiteral("text")).toString().trimmed();
	const QString channelId = body->value(QStringLiteral("channelId")).toString().trimmed();
	const QString provider = body->value(QStringLiteral("provider")).toString().trimmed().toLower();
	if (text.isEmpty())
		return errorReply(400, QStringLiteral("Type a message first."));

	QString author = user.value(QStringLiteral("name")).toString();
	if (author.isEmpty())
		author = QStringLiteral("You");
	int sent = 0;
	// Adds one message per connected adapter that passes both filters; an empty filter lets all of
	// them through. With three connected chats and no filter, one request adds three messages and
	// reports 3.
	for (const QJsonValue &value : adapters()) {
		const QJsonObject adapter = value.toObject();
		if (adapter.value(QStringLiteral("connected")) != QJsonValue(true))
			continue;
		if (!channelId.isEmpty() && identifierText(adapter.value(QStringLiteral("channelId"))) != channelId)
			continue;
		if (!provider.isEmpty() && adapter.value(QStringLiteral("provider")).toString().toLower() != provider)
			continue;
		messages.append(QJsonObject{{"id", newIdentifier(QStringLiteral("msg"))},
					    {"provider", adapter.value(QStringLiteral("provider"))},
					    {"channel", adapter.value(QStringLiteral("channel"))},
					    {"author", author},
					    {"text", text}});
		++sent;
	}
	// Nothing has been appended in this case, so the error leaves the history unchanged.
	if (sent == 0)
		return errorReply(400, QStringLiteral("No connected chat matches that target."));
	// Drops the oldest first: 99 messages plus 3 new ones make 102, so two go.
	while (messages.size() > maxChatMessages)
		messages.removeFirst();
	return jsonReply(QJsonObject{{"sent", sent}});
}

Reply VantiroEmulator::Private::ingestReply(const Request &, const QStringList &)
{
	return jsonReply(ingest);
}

Reply VantiroEmulator::Private::releaseReply(const Request &, const QStringList &)
{
	return jsonReply(release);
}

// Tells a header sent with an empty value from one not sent at all, which header() cannot.
bool VantiroEmulator::RecordedRequest::hasHeader(const QByteArray &name) const
{
	for (const auto &entry : headers)
		if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
			return true;
	return false;
}

QByteArray VantiroEmulator::RecordedRequest::header(const QByteArray &name) const
{
	// Names are compared without case, and the first of several equal headers wins.
	for (const auto &entry : headers)
		if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
			return entry.second;
	return {};
}

// A body that is not a JSON object gives an empty object, not an error.
QJsonObject VantiroEmulator::RecordedRequest::json() const
{
	return QJsonDocument::fromJson(body).object();
}

VantiroEmulator::VantiroEmulator(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this)) {}

VantiroEmulator::~VantiroEmulator()
{
	close();
}

bool VantiroEmulator::listen(quint16 port, const QHostAddress &address)
{
	// Refused before the mode is changed, so a call while listening does not disturb the running
	// server.
	if (d->server.isListening())
		return false;
	d->server.usePlainHttp();
	if (!d->server.listen(address, port))
		return false;
	// Remembered only on success, for baseUrl to build its address from.
	d->address = address;
	return true;
}

bool VantiroEmulator::listenTls(const QSslCertificate &certificate, const QSslKey &key, quint16 port,
				const QHostAddress &address)
{
	// Also fails where Qt has no usable TLS backend.
	if (d->server.isListening() || !QSslSocket::supportsSsl())
		return false;
	d->server.useTls(certificate, key);
	if (!d->server.listen(address, port))
		return false;
	d->address = address;
	return true;
}

bool VantiroEmulator::usesTls() const
{
	return d->server.usesTls();
}

void VantiroEmulator::close()
{
	// Closing a QTcpServer only stops it from accepting; connections already open are dropped
	// separately.
	d->server.close();
	d->server.dropConnections();
}

// 0 doubles as "not listening". After a listen on port 0 this is the port the system chose.
quint16 VantiroEmulator::port() const
{
	return d->server.isListening() ? d->server.serverPort() : 0;
}

QUrl VantiroEmulator::baseUrl() const
{
	// An empty URL while not listening, so links can only be built while the service is up.
	if (!d->server.isListening())
		return {};
	QHostAddress host = d->address;
	// A wildcard bind is reached through the loopback address.
	if (host == QHostAddress::Any || host == QHostAddress::AnyIPv4)
		host = QHostAddress::LocalHost;
	else if (host == QHostAddress::AnyIPv6)
		host = QHostAddress::LocalHostIPv6;
	QUrl url;
	url.setScheme(usesTls() ? QStringLiteral("https") : QStringLiteral("http"));
	url.setHost(host.toString());
	url.setPort(port());
	return url;
}

QList<VantiroEmulator::RecordedRequest> VantiroEmulator::requests() const
{
	return d->requests;
}

// Compares the raw path without its query, and the method with its case.
QList<VantiroEmulator::RecordedRequest> VantiroEmulator::requestsTo(const QByteArray &method,
								    const QByteArray &path) const
{
	QList<RecordedRequest> matching;
	for (const RecordedRequest &request : d->requests)
		if (request.method == method && request.path == path)
			matching.append(request);
	return matching;
}

void VantiroEmulator::clearRequests()
{
	d->requests.clear();
}

void VantiroEmulator::scriptNext(const QByteArray &method, const QByteArray &path, const ScriptedReply &reply)
{
	// Repeated calls for the same request queue up and are used in that order, one per request.
	d->scripts[scriptKey(method, path)].append(reply);
}

int VantiroEmulator::scriptedRepliesLeft() const
{
	// A held reply has already left its queue and is no longer counted.
	int left = 0;
	for (const QList<Reply> &queue : d->scripts)
		left += queue.size();
	return left;
}

int VantiroEmulator::releaseHeldReplies()
{
	// The list is emptied first, so a reply held while these go out waits for the next call.
	const auto replies = std::exchange(d->held, {});
	int sent = 0;
	for (const auto &[connection, reply] : replies) {
		// The client has gone; its reply is discarded and not counted.
		if (!connection)
			continue;
		connection->respond(reply);
		++sent;
	}
	return sent;
}

void VantiroEmulator::setFile(const QByteArray &path, const QByteArray &bytes, const QByteArray &contentType)
{
	Reply reply;
	reply.body = bytes;
	reply.contentType = contentType;
	// A second call for the same path replaces the earlier file.
	d->files.insert(path, reply);
}

QString VantiroEmulator::demoEmail() const
{
	return QString::fromLatin1(emulatordemo::email);
}

QString VantiroEmulator::demoPassword() const
{
	return QString::fromLatin1(emulatordemo::password);
}

QString VantiroEmulator::demoToken() const
{
	return QString::fromLatin1(emulatordemo::sessionToken);
}

void VantiroEmulator::setChannels(const QJsonArray &channels)
{
	d->channels = channels;
}

QJsonArray VantiroEmulator::channels() const
{
	return d->channels;
}

void VantiroEmulator::setChat(const QJsonArray &messages, const QJsonArray &adapters)
{
	d->messages = messages;
	// Fixes the adapters from now on: later channel changes no longer show in them.
	// setChatMessages leaves them alone.
	d->adapterOverride = adapters;
}

void VantiroEmulator::setChatMessages(const QJsonArray &messages)
{
	d->messages = messages;
}

void VantiroEmulator::setRelease(const QJsonObject &release)
{
	d->release = release;
}

void VantiroEmulator::setIngest(const QJsonObject &ingest)
{
	d->ingest = ingest;
}

bool VantiroEmulator::streamActive() const
{
	return d->streamActive;
}

void VantiroEmulator::setAccount(const QJsonObject &user)
{
	d->user = user;
}

QJsonObject VantiroEmulator::account() const
{
	return d->user;
}

void VantiroEmulator::setSessionActive(bool active)
{
	// With false, routes that need a session answer 401 although the client still sends the right
	// token.
	d->sessionActive = active;
}

bool VantiroEmulator::sessionActive() const
{
	return d->sessionActive;
}

void VantiroEmulator::setStreamProfile(const QJsonObject &profile)
{
	d->streamProfile = profile;
}

QJsonObject VantiroEmulator::streamProfile() const
{
	return d->streamProfile;
}

void VantiroEmulator::setSyncError(const QString &channelId, const QString &error)
{
	// An empty message removes the entry, so the channel syncs normally again.
	if (error.isEmpty())
		d->syncErrors.remove(channelId);
	else
		d->syncErrors.insert(channelId, error);
}

void VantiroEmulator::setCategories(const QString &provider, const QJsonArray &categories)
{
	// Stored even when empty, which makes searches for this provider succeed without matches.
	d->categoryOverrides.insert(provider, categories);
}

QJsonArray VantiroEmulator::chatMessages() const
{
	return d->messages;
}

void VantiroEmulator::appendChatMessage(const QJsonObject &message)
{
	QJsonObject added = message;
	// An id given by the caller is kept as it is; otherwise the message gets the next "msg-"
	// number.
	if (!added.contains(QStringLiteral("id")))
		added.insert(QStringLiteral("id"), d->newIdentifier(QStringLiteral("msg")));
	d->messages.append(added);
	// The same limit as in sendChat; a longer list given to setChat is cut only once a message is
	// added.
	while (d->messages.size() > maxChatMessages)
		d->messages.removeFirst();
}

QJsonArray VantiroEmulator::chatAdapters() const
{
	// The same list the chat endpoint sends, override included.
	return d->adapters();
}

QJsonObject VantiroEmulator::release() const
{
	// A copy: changing it has no effect on the service until it is passed to setRelease.
	return d->release;
}

QJsonObject VantiroEmulator::ingest() const
{
	return d->ingest;
}
