// SPDX-License-Identifier: GPL-2.0-or-later
#include "demo-data.hpp"

#include <QStringList>

namespace emulatordemo {

// Supplies the fixed JSON and texts a service emulator answers with: an account, its channels,
// stream profile, chat, ingest target, release and category names. Small builders give channel,
// message and category objects one shape each, and the public functions call them with literal
// data, so a caller gets a fresh value and no state is kept between calls. There are two sets, a
// short one and a larger showcase one that merges several name tables without repeats. The viewer
// functions map a number from the caller onto a table, so the same number gives the same text. One
// version constant feeds both the installer's name and its script.
const char email[] = "demo@vantiro.test";
// The header's extern declarations give these arrays external linkage. Without that header a const
// array at namespace scope would be private to this source file, and other users of the name would
// fail to link.
const char password[] = "demo-password";
const char sessionToken[] = "vtr_demo_session_5b1e0c7a9d2f4836";

namespace {

// Fills in what channels have in common, so the callers pass only what differs. The display name
// is derived from the provider identifier ("twitch" gives "Twitch"), and the status starts as
// "Connected"; VantiroDemoService later switches it to "Live" and back.
QJsonObject channel(const char *id, const char *provider, const char *name, bool selected)
{
	return QJsonObject{{"id", id},
			   {"provider", provider},
			   {"providerName", providerName(QString::fromLatin1(provider))},
			   {"name", QString::fromUtf8(name)},
			   {"status", "Connected"},
			   {"selected", selected}};
}

// The channelName argument is the channel's display name, not its id, so it has to be spelled as
// in the matching channel() entry. The texts go through fromUtf8 because they may hold characters
// outside Latin-1.
QJsonObject message(const char *id, const char *provider, const char *channelName, const char *author, const char *text)
{
	return QJsonObject{{"id", id},
			   {"provider", provider},
			   {"channel", QString::fromUtf8(channelName)},
			   {"author", QString::fromUtf8(author)},
			   {"text", QString::fromUtf8(text)}};
}

// Turns plain names into category objects whose id is the provider and the position in the list.
// The order of the names therefore decides the ids: inserting a name in the middle shifts the id
// of each one after it.
QJsonArray categoryList(const char *provider, const QStringList &names)
{
	QJsonArray list;
	// Counting starts at 1, so the first Twitch name gets "twitch-1", the second "twitch-2".
	int number = 1;
	for (const QString &name : names)
		list.append(QJsonObject{{"id", QStringLiteral("%1-%2").arg(QLatin1String(provider)).arg(number++)},
					{"name", name},
					{"provider", provider}});
	return list;
}

} // namespace

// The e-mail is taken from the constant above, so the account object follows a change made there.
// The name is what VantiroDemoService puts after the "@" when a viewer answers the streamer.
QJsonObject user()
{
	return QJsonObject{{"id", "user-demo"},
			   {"name", "Demo Streamer"},
			   {"email", email},
			   {"plan", QJsonObject{{"id", "pro"}, {"name", "Pro"}}}};
}

// The Kick channel is left unselected, so code that looks only at selected channels meets both
// cases. The ids are the same as those of the first three showcase channels.
QJsonArray channels()
{
	return QJsonArray{channel("ch-twitch-1", "twitch", "DemoStreamerTV", true),
			  channel("ch-youtube-1", "youtube", "Demo Streamer", true),
			  channel("ch-kick-1", "kick", "demostreamer", false)};
}

// These values pass the checks in VantiroDemoService::syncFailure: the title has 22 characters,
// far below the limits of 100 and 140, and "Just Chatting" is in both the Twitch and the Kick
// lists. Keep that in mind when changing them, or the untouched profile starts out with sync
// errors.
QJsonObject streamProfile()
{
	return QJsonObject{{"title", "Friday night speedruns"},
			   {"description", "Any% attempts, chat picks the next category."},
			   {"notification", "We're live! Come hang out."},
			   {"twitchCategory", "Just Chatting"},
			   {"kickCategory", "Just Chatting"},
			   {"tags", QJsonArray{"speedrun", "english", "chill"}}};
}

// The channel names repeat those in channels(); a renamed channel has to be renamed here as well,
// since nothing links the two.
QJsonArray chatMessages()
{
	return QJsonArray{
		message("msg-1", "twitch", "DemoStreamerTV", "pixel_pilot", "hey! first time catching the stream live"),
		message("msg-2", "youtube", "Demo Streamer", "Mara Lindqvist", "Audio sounds great today"),
		message("msg-3", "kick", "demostreamer", "kickback_kai", "what split are you on?"),
		message("msg-4", "twitch", "DemoStreamerTV", "NightOwl_88", "GG on that last run"),
	};
}

// The server is an RTMP address on the loopback interface, so a stream sent there stays on this
// machine.
QJsonObject ingest()
{
	return QJsonObject{{"server", "rtmp://127.0.0.1:1935/live"}, {"streamKey", "vantiro-demo-key-7c41f9e2"}};
}

// Offers no update. VantiroDemoService::publishRelease replaces this object in the emulator with
// one that is available and carries releaseVersion, a download URL and a checksum.
QJsonObject release()
{
	return QJsonObject{{"available", false}, {"version", "0.3.3"}};
}

// The provider is compared exactly, in lower case. Ids are counted separately for each provider,
// so the same game differs between them: "Minecraft" is "twitch-6" in one list and "kick-8" in the
// other.
QJsonArray categories(const QString &provider)
{
	// The one accented name is built with fromUtf8 from a narrow literal, while the plain ASCII
	// names can be QStringLiteral, which makes its data at compile time.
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

// Looks the identifier up in a table first, because capitalising alone would give "Youtube"
// instead of "YouTube". The lookup is case-sensitive: "YOUTUBE" misses the table and comes back
// unchanged, as its first letter is already a capital.
QString providerName(const QString &provider)
{
	// Built on the first call and reused by later ones. A new provider whose name is more than its
	// identifier with a capital first letter needs a row here.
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
	// An empty identifier is returned as it is; "vimeo", which has no row, becomes "Vimeo". Only
	// the first letter is touched.
	return provider.isEmpty() ? provider : provider.left(1).toUpper() + provider.mid(1);
}

// Of the five providers in the name table only Instagram gives false here. An unknown or
// differently cased identifier also gives false.
bool connectsThroughBrowser(const QString &provider)
{
	return provider == QLatin1String("twitch") || provider == QLatin1String("youtube") ||
	       provider == QLatin1String("kick") || provider == QLatin1String("facebook");
}

// Narrower than connectsThroughBrowser: Facebook channels connect through the browser but have no
// chat here.
bool hasChat(const QString &provider)
{
	return provider == QLatin1String("twitch") || provider == QLatin1String("youtube") ||
	       provider == QLatin1String("kick");
}

// ---- the demo program's account

namespace {

// Games both platforms list, most watched first.
const char *const sharedGames[] = {
	"Grand Theft Auto V",
	"League of Legends",
	"Valorant",
	"Fortnite",
	"Minecraft",
	"Call of Duty: Warzone",
	"Apex Legends",
	"World of Warcraft",
	"Dota 2",
	"Overwatch 2",
	"EA Sports FC 25",
	"Rust",
	"Dead by Daylight",
	"Escape from Tarkov",
	"Elden Ring",
	"Baldur's Gate 3",
	"Marvel Rivals",
	"Hearthstone",
	"Teamfight Tactics",
	"Tom Clancy's Rainbow Six Siege",
	"Lethal Company",
	"Helldivers 2",
	"Palworld",
	"Roblox",
	"Genshin Impact",
	"Honkai: Star Rail",
	"Path of Exile 2",
	"Path of Exile",
	"Diablo IV",
	"Destiny 2",
	"Warframe",
	"Final Fantasy XIV Online",
	"Old School RuneScape",
	"Lost Ark",
	"The Elder Scrolls Online",
	"Black Desert",
	"Guild Wars 2",
	"Throne and Liberty",
	"Albion Online",
	"New World: Aeternum",
	"PUBG: BATTLEGROUNDS",
	"Call of Duty: Black Ops 6",
	"Call of Duty: Modern Warfare III",
	"Battlefield 2042",
	"Halo Infinite",
	"Rocket League",
	"Fall Guys",
	"Among Us",
	"Phasmophobia",
	"Sea of Thieves",
	"The Finals",
	"Deadlock",
	"Hunt: Showdown 1896",
	"Street Fighter 6",
	"Tekken 8",
	"Mortal Kombat 1",
	"Super Smash Bros. Ultimate",
	"Super Smash Bros. Melee",
	"Guilty Gear -Strive-",
	"Dragon Ball: Sparking! ZERO",
	"Dragon Ball FighterZ",
	"Black Myth: Wukong",
	"Cyberpunk 2077",
	"Red Dead Redemption 2",
	"The Witcher 3: Wild Hunt",
	"Starfield",
	"Hogwarts Legacy",
	"Fallout 4",
	"Fallout 76",
	"Fallout: New Vegas",
	"The Elder Scrolls V: Skyrim",
	"Mass Effect Legendary Edition",
	"Dragon Age: The Veilguard",
	"Persona 5 Royal",
	"Persona 3 Reload",
	"Final Fantasy VII Rebirth",
	"Final Fantasy XVI",
	"Kingdom Hearts III",
	"NieR:Automata",
	"Like a Dragon: Infinite Wealth",
	"Metaphor: ReFantazio",
	"Monster Hunter Wilds",
	"Monster Hunter: World",
	"Monster Hunter Rise",
	"Resident Evil 4",
	"Resident Evil Village",
	"Silent Hill 2",
	"Dead Space",
	"The Outlast Trials",
	"Five Nights at Freddy's: Security Breach",
	"Content Warning",
	"R.E.P.O.",
	"Dead Island 2",
	"Left 4 Dead 2",
	"Payday 3",
	"Deep Rock Galactic",
	"Risk of Rain 2",
	"Hades II",
	"Hades",
	"The Binding of Isaac: Repentance",
	"Slay the Spire",
	"Balatro",
	"Vampire Survivors",
	"Cult of the Lamb",
	"Dead Cells",
	"Hollow Knight",
	"Celeste",
	"Geometry Dash",
	"osu!",
	"Beat Saber",
	"VRChat",
	"Garry's Mod",
	"Team Fortress 2",
	"Dark Souls III",
	"Dark Souls",
	"Sekiro: Shadows Die Twice",
	"Bloodborne",
	"Lies of P",
	"Armored Core VI: Fires of Rubicon",
	"Stardew Valley",
	"Terraria",
	"Don't Starve Together",
	"Valheim",
	"Sons of the Forest",
	"7 Days to Die",
	"ARK: Survival Ascended",
	"DayZ",
	"Project Zomboid",
	"Subnautica",
	"No Man's Sky",
	"Enshrouded",
	"V Rising",
	"Conan Exiles",
	"Once Human",
	"Grounded",
	"Raft",
	"The Forest",
	"Green Hell",
	"S.T.A.L.K.E.R. 2: Heart of Chornobyl",
	"Metro Exodus",
	"Dying Light 2 Stay Human",
	"Dying Light",
	"State of Decay 2",
	"Squad",
	"Hell Let Loose",
	"Arma Reforger",
	"Arma 3",
	"Ready or Not",
	"Insurgency: Sandstorm",
	"Gray Zone Warfare",
	"Delta Force",
	"XDefiant",
	"Chivalry 2",
	"For Honor",
	"Mount & Blade II: Bannerlord",
	"Kingdom Come: Deliverance II",
	"Manor Lords",
	"Frostpunk 2",
	"Against the Storm",
	"Factorio",
	"Satisfactory",
	"RimWorld",
	"Oxygen Not Included",
	"Dwarf Fortress",
	"Kenshi",
	"Cities: Skylines II",
	"Planet Zoo",
	"Two Point Hospital",
	"The Sims 4",
	"House Flipper 2",
	"PowerWash Simulator",
	"Stellaris",
	"Hearts of Iron IV",
	"Crusader Kings III",
	"Europa Universalis IV",
	"Total War: WARHAMMER III",
	"Sid Meier's Civilization VI",
	"Sid Meier's Civilization VII",
	"Age of Empires II: Definitive Edition",
	"Age of Empires IV",
	"StarCraft II",
	"Diablo II: Resurrected",
	"Warhammer 40,000: Space Marine 2",
	"Warhammer 40,000: Darktide",
	"Warhammer: Vermintide 2",
	"Divinity: Original Sin II",
	"Pathfinder: Wrath of the Righteous",
	"World of Tanks",
	"World of Warships",
	"War Thunder",
	"Crossout",
	"Trackmania",
	"BeamNG.drive",
	"Wreckfest",
	"Forza Horizon 5",
	"Gran Turismo 7",
	"F1 24",
	"iRacing",
	"Assetto Corsa Competizione",
	"Euro Truck Simulator 2",
	"American Truck Simulator",
	"Farming Simulator 25",
	"Microsoft Flight Simulator 2024",
	"Elite Dangerous",
	"Star Citizen",
	"EVE Online",
	"Kerbal Space Program",
	"Mario Kart 8 Deluxe",
	"Super Mario Bros. Wonder",
	"The Legend of Zelda: Tears of the Kingdom",
	"The Legend of Zelda: Breath of the Wild",
	"The Legend of Zelda: Ocarina of Time",
	"Super Mario 64",
	"Super Mario Odyssey",
	"Animal Crossing: New Horizons",
	"Pok\u00e9mon Scarlet and Violet",
	"Pok\u00e9mon Trading Card Game Pocket",
	"Pok\u00e9mon Emerald",
	"Splatoon 3",
	"Metroid Dread",
	"Mario Party Jamboree",
	"Tetris Effect: Connected",
	"Tetris",
	"Brawlhalla",
	"MultiVersus",
	"Smite 2",
	"Paladins",
	"Brawl Stars",
	"Clash Royale",
	"Clash of Clans",
	"Mobile Legends: Bang Bang",
	"Free Fire",
	"PUBG Mobile",
	"Call of Duty: Mobile",
	"Honor of Kings",
	"Marvel Snap",
	"Legends of Runeterra",
	"Magic: The Gathering",
	"Yu-Gi-Oh! Master Duel",
	"It Takes Two",
	"Split Fiction",
	"Overcooked! 2",
	"Jackbox Party Packs",
	"Gartic Phone",
	"Pummel Party",
	"Golf With Your Friends",
	"Madden NFL 25",
	"NBA 2K25",
	"NHL 25",
	"MLB The Show 24",
	"EA Sports College Football 25",
	"WWE 2K24",
	"UFC 5",
	"Football Manager 2024",
	"Tony Hawk's Pro Skater 1 + 2",
	"Riders Republic",
	"Outer Wilds",
	"Inscryption",
	"Portal 2",
	"Half-Life 2",
	"Half-Life: Alyx",
	"BioShock Infinite",
	"Dishonored 2",
	"Doom Eternal",
	"Titanfall 2",
	"Borderlands 3",
	"HITMAN World of Assassination",
	"Assassin's Creed Shadows",
	"Assassin's Creed Valhalla",
	"Far Cry 6",
	"Ghost of Tsushima",
	"God of War Ragnar\u00f6k",
	"Marvel's Spider-Man 2",
	"The Last of Us Part II",
	"Uncharted 4: A Thief's End",
	"Horizon Forbidden West",
	"Death Stranding",
	"Metal Gear Solid V: The Phantom Pain",
	"Alan Wake 2",
	"Control",
	"Dredge",
	"Sea of Stars",
	"Chrono Trigger",
	"EarthBound",
	"Final Fantasy VI",
	"Octopath Traveler II",
	"Xenoblade Chronicles 3",
	"Fire Emblem Engage",
};

// Twitch's own non-game categories, where they rank among the games.
const char *const twitchHead[] = {
	"Just Chatting", "Counter-Strike", "Slots", "Virtual Casino",       "Special Events", "Sports",
	"Music",         "ASMR",           "Art",   "Talk Shows & Podcasts"};
// Appended after the shared games, so these names come last in the Twitch list and get its highest
// ids.
const char *const twitchTail[] = {
	"Chess",
	"Poker",
	"Retro",
	"Games + Demos",
	"Software and Game Development",
	"Science & Technology",
	"Makers & Crafting",
	"Food & Drink",
	"Travel & Outdoors",
	"Fitness & Health",
	"Beauty & Body Art",
	"Animals, Aquariums, and Zoos",
	"Pools, Hot Tubs, and Beaches",
	"Politics",
	"Co-working & Studying",
	"Writing & Reading",
	"Dungeons & Dragons",
	"Tabletop RPGs",
	"Always On",
	"Crypto",
	"I'm Only Sleeping",
};
// These 20 names precede the shared games in the Kick list, which makes "Kick Originals" "kick-20"
// and the first shared game "kick-21".
const char *const kickHead[] = {
	"Just Chatting",
	"Slots & Casino",
	"IRL",
	"Counter-Strike 2",
	"Pools, Hot Tubs & Beaches",
	"Poker",
	"Sports",
	"Music",
	"Podcasts",
	"Crypto & Trading",
	"Art",
	"ASMR",
	"Chess",
	"Special Events",
	"Travel",
	"Fitness",
	"Cooking",
	"Science & Technology",
	"Gambling Strategy",
	"Kick Originals",
};
// Counted in entries of sharedGames from its start, so reordering that table changes which games
// Kick has. With the 20 names of kickHead the Kick list holds at most 160 categories.
const int kickGames = 140; // Kick lists the most watched of the shared games

// Appends up to limit entries in table order and skips names already in the list, so a name in
// several tables keeps its first, highest place. Taking the array by reference lets the compiler
// deduce N; a plain pointer would not compile. Leaving limit out takes the whole table.
template<size_t N> void appendNames(QStringList &names, const char *const (&list)[N], size_t limit = N)
{
	// The test against N keeps the index inside the table even if limit is larger. The limit
	// counts entries looked at, not names added: a skipped repeat still uses up one of the 140
	// that Kick takes.
	for (size_t i = 0; i < N && i < limit; ++i) {
		const QString name = QString::fromUtf8(list[i]);
		// The comparison is exact and case-sensitive. It searches the whole list for each name,
		// which is acceptable for a few hundred entries but grows with the square of the length.
		if (!names.contains(name))
			names.append(name);
	}
}

// Maps any 32-bit number onto a valid index, so callers can pass a raw random value. With a table
// of 12, a pick of 14 gives index 2. N cannot be zero, as C++ has no empty arrays.
template<size_t N> QString pickFrom(const char *const (&list)[N], quint32 pick)
{
	return QString::fromUtf8(list[pick % N]);
}

} // namespace

// Covers the five providers of the name table. Facebook is the one left unselected, so it is not
// shown as "Live" and its sync result does not count as a failed push.
QJsonArray showcaseChannels()
{
	return QJsonArray{channel("ch-twitch-1", "twitch", "DemoStreamerTV", true),
			  channel("ch-youtube-1", "youtube", "Demo Streamer", true),
			  channel("ch-kick-1", "kick", "demostreamer", true),
			  channel("ch-facebook-1", "facebook", "Demo Streamer Gaming", false),
			  channel("ch-instagram-1", "instagram", "@demo.streamer", true)};
}

// Opening lines that fit the moment before a stream starts; later ones come from viewerLine and
// viewerReply. The channel names must match those in showcaseChannels().
QJsonArray showcaseChatMessages()
{
	return QJsonArray{
		message("msg-1", "twitch", "DemoStreamerTV", "pixel_pilot", "early! is the stream starting soon?"),
		message("msg-2", "youtube", "Demo Streamer", "Mara Lindqvist", "Notification squad, here for the run"),
		message("msg-3", "kick", "demostreamer", "kickback_kai", "yo chat, what are we playing tonight"),
	};
}

// Builds the list anew on each call from the tables, in the order that sets both the ranking and
// the ids. A caller that needs it repeatedly pays for the merge each time.
QJsonArray showcaseCategories(const QString &provider)
{
	QStringList names;
	if (provider == QLatin1String("twitch")) {
		// The head goes first so that the non-game categories outrank the games. Its 10 names make
		// the first shared game "twitch-11".
		appendNames(names, twitchHead);
		appendNames(names, sharedGames);
		appendNames(names, twitchTail);
		return categoryList("twitch", names);
	}
	if (provider == QLatin1String("kick")) {
		appendNames(names, kickHead);
		// Only the first 140 shared games are taken, and no tail follows, since the non-game names
		// are already in kickHead.
		appendNames(names, sharedGames, kickGames);
		return categoryList("kick", names);
	}
	return {};
}

// The same pick gives a different name for each provider, because each has its own table and size.
// With 12 Kick names a pick of 14 gives index 2, "ramen_ronin"; with 18 Twitch names it gives
// index 14, "Zeroth_Hour".
QString viewerName(const QString &provider, quint32 pick)
{
	static const char *const twitch[] = {
		"pixel_pilot",   "NightOwl_88",        "speedy_gonz4",  "lurkmaster3000",
		"xXFragQueenXx", "bananabread_tv",     "tofu_tactics",  "JustAnotherMod",
		"cozyquokka",    "mintberrycrunch",    "RNGesus_Prays", "caffeinated_cat",
		"GG_Greg",       "wafflehouse",        "Zeroth_Hour",   "kappa_kevin",
		"lowbattery_",   "HypeTrainConductor",
	};
	static const char *const youtube[] = {
		"Mara Lindqvist", "Tomasz Nowak", "Priya Raman",   "Jonas Becker", "Aiko Tanaka",   "Luis Ortega",
		"Chloe Martin",   "Sam O'Brien",  "Fatima Haddad", "Noah Clarke",  "Elena Petrova", "Kwame Mensah",
	};
	static const char *const kick[] = {
		"kickback_kai", "jackpot_jules", "ramen_ronin", "midnightmarco", "zoomer_zed", "sigma_sara",
		"dripcheck",    "luckyleo77",    "vibe_lord",   "noscope_nina",  "chill_chad", "clutch_or_kick",
	};
	if (provider == QLatin1String("youtube"))
		return pickFrom(youtube, pick);
	if (provider == QLatin1String("kick"))
		return pickFrom(kick, pick);
	// Also the fallback for providers without a table of their own, so the result is never empty.
	return pickFrom(twitch, pick);
}

// Gives a line about the category for picks divisible by 5, about one in five random picks, and a
// general line otherwise. With no category only general lines are used, so no line has a gap where
// the name belongs.
QString viewerLine(const QString &category, quint32 pick)
{
	static const char *const lines[] = {
		"hey! first time catching the stream live",
		"audio is crisp today",
		"GG, that was clean",
		"chat is moving fast tonight",
		"what's your setup for streaming everywhere at once?",
		"hello from Lisbon!",
		"LUL that timing",
		"can you turn the game volume up a little?",
		"just got here, what did I miss?",
		"the new overlay looks great",
		"POG",
		"stream quality is perfect on my end",
		"watching from the train, no buffering at all",
		"hydrate check!",
		"that was so close",
		"what rank are you right now?",
		"love these chill Friday streams",
		"is there a schedule for next week?",
		"W streamer",
		"chat, be nice today :)",
		"bro is locked in",
		"clip it!",
		"first stream I've caught in weeks, glad I made it",
		"can we get a 1v1 later?",
		"good luck on the run!",
	};
	static const char *const categoryLines[] = {
		"%1 streams are the best",
		"how many hours do you have in %1?",
		"finally some %1 on a Friday",
		"I just bought %1 because of you",
	};
	if (!category.isEmpty() && pick % 5 == 0)
		return pickFrom(categoryLines, pick / 5).arg(category);
	return pickFrom(lines, pick);
}

QString viewerReply(const QString &streamer, quint32 pick)
{
	static const char *const replies[] = {"@%1 hi!", "@%1 o7", "@%1 thanks for the stream!", "@%1 ^^ agreed",
					      "@%1 LET'S GO"};
	return pickFrom(replies, pick).arg(streamer);
}

// Returns a finished sentence for the user. It is never empty, which matters because
// VantiroDemoService treats an empty reason as success.
QString transientSyncError(const QString &provider)
{
	if (provider == QLatin1String("twitch"))
		return QStringLiteral("Twitch is rate limiting updates; try again in a minute.");
	if (provider == QLatin1String("youtube"))
		return QStringLiteral("YouTube did not answer in time; try again.");
	if (provider == QLatin1String("kick"))
		return QStringLiteral("Kick is temporarily unavailable.");
	if (provider == QLatin1String("facebook"))
		return QStringLiteral("Facebook asks you to reconnect this Page.");
	if (provider == QLatin1String("instagram"))
		return QStringLiteral("Instagram refused the update; the session expired.");
	// Covers an identifier without a message of its own, such as a newly added provider.
	return QStringLiteral("The platform did not accept the update.");
}

// Must stay above the version in release() for the demo to offer something newer. The installer's
// file name, its text and the published release object all take the number from here.
const char releaseVersion[] = "0.3.4";

// The name serves both as the file name in the release folder and as the last part of the download
// path, so it should hold no slash or space.
QString installerName()
{
	return QStringLiteral("vantiro-obs-plugin-%1-linux-installer.sh").arg(QLatin1String(releaseVersion));
}

// The script only prints two messages. The publisher hashes the returned bytes and serves the same
// ones, so the text must not depend on the time or on the call.
QByteArray installerScript()
{
	// Starting with a QByteArray makes each + join text; two bare string literals cannot be added
	// in C++. The version completes the shell comment on the script's second line, so that line
	// ends only after "for the demo."
	return QByteArray("#!/bin/sh\n"
			  "# Vantiro OBS Plugin ") +
	       releaseVersion +
	       " installer, published by the local Vantiro service emulator for the demo.\n"
	       "set -e\n"
	       "echo \"Vantiro OBS Plugin " +
	       releaseVersion +
	       "\"\n"
	       "echo \"This demo release installs nothing: the plug-in you are running is already the newest "
	       "build.\"\n";
}

} // namespace emulatordemo
