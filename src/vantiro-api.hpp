#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkReply;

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
	void setSessionToken(const QString &token);
	QString sessionToken() const;
	void abortAll();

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
	void requestFailed(const QString &operation, const QString &message);

private:
	friend class VantiroApiTestAccess;

	QNetworkRequest requestFor(const QString &path) const;
	void get(const QString &path, const QString &operation, SuccessCallback onSuccess);
	void post(const QString &path, const QJsonObject &body, const QString &operation, SuccessCallback onSuccess);
	void handleReply(QNetworkReply *reply, const QString &operation, SuccessCallback onSuccess);

	QNetworkAccessManager network;
	QUrl base;
	QString token;
};
