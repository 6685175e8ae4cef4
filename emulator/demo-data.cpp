#include "demo-data.hpp"

#include <QStringList>

namespace emulatordemo {

const char email[] = "demo@vantiro.test";
const char password[] = "demo-password";
const char sessionToken[] = "vtr_demo_session_5b1e0c7a9d2f4836";

namespace {

QJsonObject channel(const char *id, const char *provider, const char *name, bool selected)
{
	return QJsonObject{{"id", id},
			   {"provider", provider},
			   {"providerName", providerName(QString::fromLatin1(provider))},
			   {"name", QString::fromUtf8(name)},
			   {"status", "Connected"},
			   {"selected", selected}};
}

QJsonObject message(const char *id, const char *provider, const char *channelName, const char *author, const char *text)
{
	return QJsonObject{{"id", id},
			   {"provider", provider},
			   {"channel", QString::fromUtf8(channelName)},
			   {"author", QString::fromUtf8(author)},
			   {"text", QString::fromUtf8(text)}};
}

QJsonArray categoryList(const char *provider, const QStringList &names)
{
	QJsonArray list;
	int number = 1;
	for (const QString &name : names)
		list.append(QJsonObject{{"id", QStringLiteral("%1-%2").arg(QLatin1String(provider)).arg(number++)},
					{"name", name},
					{"provider", provider}});
	return list;
}

} // namespace

QJsonObject user()
{
	return QJsonObject{{"id", "user-demo"},
			   {"name", "Demo Streamer"},
			   {"email", email},
			   {"plan", QJsonObject{{"id", "pro"}, {"name", "Pro"}}}};
}

QJsonArray channels()
{
	return QJsonArray{channel("ch-twitch-1", "twitch", "DemoStreamerTV", true),
			  channel("ch-youtube-1", "youtube", "Demo Streamer", true),
			  channel("ch-kick-1", "kick", "demostreamer", false)};
}

QJsonObject streamProfile()
{
	return QJsonObject{{"title", "Friday night speedruns"},
			   {"description", "Any% attempts, chat picks the next category."},
			   {"notification", "We're live! Come hang out."},
			   {"twitchCategory", "Just Chatting"},
			   {"kickCategory", "Just Chatting"},
			   {"tags", QJsonArray{"speedrun", "english", "chill"}}};
}

QJsonArray chatMessages()
{
	return QJsonArray{
		message("msg-1", "twitch", "DemoStreamerTV", "pixel_pilot", "hey! first time catching the stream live"),
		message("msg-2", "youtube", "Demo Streamer", "Mara Lindqvist", "Audio sounds great today"),
		message("msg-3", "kick", "demostreamer", "kickback_kai", "what split are you on?"),
		message("msg-4", "twitch", "DemoStreamerTV", "NightOwl_88", "GG on that last run"),
	};
}

QJsonObject ingest()
{
	return QJsonObject{{"server", "rtmp://127.0.0.1:1935/live"}, {"streamKey", "vantiro-demo-key-7c41f9e2"}};
}

QJsonObject release()
{
	return QJsonObject{{"available", false}, {"version", "0.3.3"}};
}

QJsonArray categories(const QString &provider)
{
	if (provider == QLatin1String("twitch"))
		return categoryList("twitch", {QStringLiteral("Just Chatting"),
					       QStringLiteral("Grand Theft Auto V"),
					       QStringLiteral("League of Legends"),
					       QStringLiteral("Fortnite"),
					       QStringLiteral("Valorant"),
					       QStringLiteral("Minecraft"),
					       QStringLiteral("Counter-Strike"),
					       QStringLiteral("Call of Duty: Warzone"),
					       QStringLiteral("Apex Legends"),
					       QStringLiteral("World of Warcraft"),
					       QStringLiteral("Dota 2"),
					       QStringLiteral("Overwatch 2"),
					       QStringLiteral("Elden Ring"),
					       QStringLiteral("Baldur's Gate 3"),
					       QStringLiteral("Hearthstone"),
					       QStringLiteral("Rocket League"),
					       QStringLiteral("Dead by Daylight"),
					       QStringLiteral("Escape from Tarkov"),
					       QStringLiteral("Rust"),
					       QStringLiteral("Stardew Valley"),
					       QStringLiteral("The Sims 4"),
					       QStringLiteral("Teamfight Tactics"),
					       QStringLiteral("Tom Clancy's Rainbow Six Siege"),
					       QString::fromUtf8("Pok\u00e9mon Scarlet and Violet"),
					       QStringLiteral("Retro"),
					       QStringLiteral("Chess"),
					       QStringLiteral("Music"),
					       QStringLiteral("Art"),
					       QStringLiteral("Software and Game Development"),
					       QStringLiteral("Science & Technology"),
					       QStringLiteral("Talk Shows & Podcasts"),
					       QStringLiteral("Travel & Outdoors"),
					       QStringLiteral("Food & Drink"),
					       QStringLiteral("Sports"),
					       QStringLiteral("ASMR"),
					       QStringLiteral("Special Events")});
	if (provider == QLatin1String("kick"))
		return categoryList("kick", {QStringLiteral("Just Chatting"),
					     QStringLiteral("Slots & Casino"),
					     QStringLiteral("IRL"),
					     QStringLiteral("Grand Theft Auto V"),
					     QStringLiteral("Counter-Strike 2"),
					     QStringLiteral("Fortnite"),
					     QStringLiteral("Call of Duty: Warzone"),
					     QStringLiteral("Minecraft"),
					     QStringLiteral("League of Legends"),
					     QStringLiteral("Valorant"),
					     QStringLiteral("Rust"),
					     QStringLiteral("Apex Legends"),
					     QStringLiteral("Elden Ring"),
					     QStringLiteral("Dota 2"),
					     QStringLiteral("Among Us"),
					     QStringLiteral("Pools, Hot Tubs & Beaches"),
					     QStringLiteral("Music"),
					     QStringLiteral("Art"),
					     QStringLiteral("Chess"),
					     QStringLiteral("Sports"),
					     QStringLiteral("ASMR")});
	return {};
}

QString providerName(const QString &provider)
{
	static const QList<QPair<QString, QString>> names = {
		{QStringLiteral("twitch"), QStringLiteral("Twitch")},
		{QStringLiteral("youtube"), QStringLiteral("YouTube")},
		{QStringLiteral("kick"), QStringLiteral("Kick")},
		{QStringLiteral("facebook"), QStringLiteral("Facebook")},
		{QStringLiteral("instagram"), QStringLiteral("Instagram")},
	};
	for (const auto &name : names)
		if (name.first == provider)
			return name.second;
	return provider.isEmpty() ? provider : provider.left(1).toUpper() + provider.mid(1);
}

bool connectsThroughBrowser(const QString &provider)
{
	return provider == QLatin1String("twitch") || provider == QLatin1String("youtube") ||
	       provider == QLatin1String("kick") || provider == QLatin1String("facebook");
}

bool hasChat(const QString &provider)
{
	return provider == QLatin1String("twitch") || provider == QLatin1String("youtube") ||
	       provider == QLatin1String("kick");
}

} // namespace emulatordemo
