// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include "vantiro-operations.hpp"

#include <functional>

class QNetworkReply;

// Reply bodies as JSON objects. The periodic reads bring the same body again and again: a body
// identical to the last one of its operation is not parsed again but answered with the same
// object, whose arrays the docks then find equal to the ones they show without comparing them.
class VantiroParsedBodies {
public:
	// The body's object as the operation reads it (vantiro::boundedReply; empty when it is no
	// object); `parsed` says whether it was valid JSON. `label` tells the requests apart.
	QJsonObject objectOf(vantiro::Operation operation, const QString &label, const QByteArray &body, bool *parsed);
	void clear();

private:
	struct Parsed {
		QByteArray body;
		QJsonObject object;
	};
	QHash<QString, Parsed> last;
};

// The one client of the Vantiro service. Every operation returns nothing; its
// outcome arrives later as exactly one signal (or the signals of a refresh).
class VantiroApi : public QObject {
	Q_OBJECT

public:
	using SuccessCallback = std::function<void(const QJsonObject &)>;

	explicit VantiroApi(QObject *parent = nullptr);
	~VantiroApi() override;

	void setBaseUrl(const QUrl &url);
	QUrl baseUrl() const;
	// A token holding a control character is refused: it would travel as extra header lines.
	static bool isUsableToken(const QString &token);
	void setSessionToken(const QString &token);
	QString sessionToken() const;
	void abortAll();
	// Whether a request of this operation is still on its way.
	bool requestInFlight(vantiro::Operation operation) const;
	int requestsInFlight() const;

	// Every reply ends within this time and is refused past this size; tests shorten them.
	static constexpr int defaultReplyTimeoutMs = 30000;
	static constexpr qint64 defaultReplyLimitBytes = 8 * 1024 * 1024;
	void setReplyTimeout(int milliseconds);
	void setReplyLimit(qint64 bytes);

	void login(const QString &email, const QString &password);
	void logout();
	void fetchAccount();
	void fetchChannels();
	void fetchIngest();
	void fetchLatestPluginRelease();
	void fetchStreamProfile();
	void saveStreamProfile(const QJsonObject &profile);
	void fetchCategories(const QString &provider, const QString &query);
	void setChannelSelected(const QString &channelId, bool selected);
	void startProviderConnection(const QString &provider);
	void removeChannel(const QString &channelId);
	void addManualLiveDestination(const QString &provider, const QString &displayName, const QString &serverUrl,
				      const QString &streamKey);
	void fetchLiveStats();
	void setStreamActive(bool active);
	void fetchChatMessages();
	void sendChatMessage(const QString &text, const QString &channelId, const QString &provider);

signals:
	void signedIn(const QJsonObject &user, const QString &sessionToken);
	void signedOut();
	void accountLoaded(const QJsonObject &user);
	void channelsLoaded(const QJsonArray &channels, const QJsonObject &user);
	void ingestLoaded(const QJsonObject &ingest);
	void pluginReleaseLoaded(const QJsonObject &release);
	void streamProfileLoaded(const QJsonObject &profile);
	void streamProfileSaved(const QJsonObject &profile, const QJsonArray &syncResults);
	void categoriesLoaded(const QString &provider, const QJsonArray &categories);
	void liveStatsLoaded(const QJsonArray &stats);
	void chatLoaded(const QJsonArray &messages, const QJsonArray &adapters);
	void chatMessageSent();
	void providerAuthorizationReady(const QString &provider, const QUrl &url);
	// The label is what the user reads; the operation says what failed.
	void requestFailed(const QString &label, const QString &message, vantiro::Operation operation);
	// The service refused the session token (401): the session is over, the client holds no token.
	void sessionEnded();
	// A request of this operation was answered, before its result signal (or its refresh) follows.
	void requestSucceeded(vantiro::Operation operation);

private:
	friend class VantiroApiTestAccess;

	// How a reply relates to the session it was sent in.
	enum class Scope {
		Session, // dropped once the session has changed; a 401 ends the session
		// Dropped once the session has changed, but answered from beyond the account (a platform's
		// categories, a connection to start): a 401 is that refusal, not the session's end.
		Beyond,
		SignIn,  // dropped once the session has changed; a 401 is a refused password
		SignOut, // sent once the session has ended here; a 401 says the service had ended it too
		Any,     // not account data: always delivered; a 401 is a failure like any other
	};

	QNetworkRequest requestFor(const QString &path) const;
	// Whether a read comes back every few seconds, so that its last body is worth keeping.
	enum class Repeats { No, Periodically };

	// What a request is: its operation and, where its label names one, the subject (a provider).
	struct Request {
		vantiro::Operation operation;
		QString subject;
		QString label() const { return vantiro::operationLabel(operation, subject); }
		QString logLabel() const { return vantiro::operationLogLabel(operation, subject); }
	};

	void get(const QString &path, const Request &request, SuccessCallback onSuccess, Scope scope = Scope::Session,
		 Repeats repeats = Repeats::No);
	void post(const QString &path, const QJsonObject &body, const Request &request, SuccessCallback onSuccess,
		  Scope scope = Scope::Session);
	void handleReply(QNetworkReply *reply, const Request &request, SuccessCallback onSuccess, Scope scope,
			 Repeats repeats = Repeats::No);
	void fail(const Request &request, const QString &message);
	void succeed(const Request &request, const SuccessCallback &onSuccess, const QJsonObject &reply);
	void abortOtherSessions();

	QNetworkAccessManager network;
	QUrl base;
	QString token;
	// Changes with every change of the token; a reply carries the number it was sent under.
	quint64 session = 0;
	QHash<int, int> inFlight; // by operation
	VantiroParsedBodies repeatedBodies;
	int replyTimeoutMs = defaultReplyTimeoutMs;
	qint64 replyLimitBytes = defaultReplyLimitBytes;
};
