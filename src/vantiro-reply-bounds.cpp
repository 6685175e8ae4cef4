// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-reply-bounds.hpp"

#include <obs-module.h>

#include <QJsonArray>
#include <QJsonValue>

namespace vantiro {

namespace {

// Copies a service reply while cutting its long lists, so that later code handles a limited number
// of elements. boundedReply picks the keys by operation; keepList and boundedProfile pass arrays
// to boundedList, which cuts from one end and logs the cut. Channel, platform status and chat
// replies are rebuilt from an empty object, so a key not named there is lost; category and stream
// information replies start as full copies in which the bounded lists overwrite the originals.
enum class Keep { First, Last };

// At most `bound` elements of the array under `key` (none when it is no array).
QJsonArray boundedList(const QJsonObject &reply, const char *key, int bound, Keep keep, const QString &label)
{
	const QJsonArray list = reply.value(QLatin1String(key)).toArray();
	const qsizetype count = list.size();
	if (count <= bound)
		return list;
	QJsonArray kept;
	// With 1200 elements and a bound of 1000, First copies indexes 0 to 999 and Last 200 to 1199;
	// the order is kept.
	const qsizetype from = keep == Keep::First ? 0 : count - bound;
	for (qsizetype i = from; i < from + bound; ++i)
		kept.append(list.at(i));
	blog(LOG_WARNING, "[Vantiro] %s: the reply listed %lld %s; only the %s %d are used", label.toUtf8().constData(),
	     static_cast<long long>(count), key, keep == Keep::First ? "first" : "last", bound);
	return kept;
}

void keepList(QJsonObject &bounded, const QJsonObject &reply, const char *key, int bound, Keep keep,
	      const QString &label)
{
	const QJsonValue value = reply.value(QLatin1String(key));
	// An absent key stays absent, so a reader can still tell it from an empty list.
	if (value.isUndefined())
		return;
	// A value that is not an array passes through unchanged, null included.
	bounded.insert(QLatin1String(key),
		       value.isArray() ? QJsonValue(boundedList(reply, key, bound, keep, label)) : value);
}

void keepValue(QJsonObject &bounded, const QJsonObject &reply, const char *key)
{
	const QJsonValue value = reply.value(QLatin1String(key));
	if (!value.isUndefined())
		bounded.insert(QLatin1String(key), value);
}

// The stream profile with its tags cut.
QJsonValue boundedProfile(const QJsonObject &reply, const QString &label)
{
	const QJsonValue value = reply.value(QLatin1String("profile"));
	if (!value.isObject())
		return value;
	QJsonObject profile = value.toObject();
	// The size is tested first because boundedList returns an empty array for missing tags, and
	// inserting that would add tags to a profile that had none.
	if (profile.value(QLatin1String("tags")).toArray().size() > ReplyBounds::tags)
		profile.insert(QLatin1String("tags"),
			       boundedList(profile, "tags", ReplyBounds::tags, Keep::First, label));
	return profile;
}

} // namespace

QJsonObject boundedReply(Operation operation, const QString &label, const QJsonObject &reply)
{
	switch (operation) {
	case Operation::LoadChannels: {
		// The periodic reads keep only what they read: their reply is held until the next one.
		QJsonObject bounded;
		keepList(bounded, reply, "channels", ReplyBounds::channels, Keep::First, label);
		keepValue(bounded, reply, "user");
		return bounded;
	}
	case Operation::LoadPlatformStatus: {
		QJsonObject bounded;
		keepList(bounded, reply, "stats", ReplyBounds::liveStats, Keep::First, label);
		keepList(bounded, reply, "platforms", ReplyBounds::liveStats, Keep::First, label);
		return bounded;
	}
	case Operation::LoadChat: {
		QJsonObject bounded;
		keepList(bounded, reply, "messages", ReplyBounds::chatMessages, Keep::Last, label);
		keepList(bounded, reply, "adapters", ReplyBounds::chatAdapters, Keep::First, label);
		return bounded;
	}
	case Operation::SearchCategories: {
		QJsonObject bounded = reply;
		keepList(bounded, reply, "categories", ReplyBounds::categories, Keep::First, label);
		return bounded;
	}
	case Operation::LoadStreamInformation:
	case Operation::SaveStreamInformation: {
		QJsonObject bounded = reply;
		if (reply.contains(QLatin1String("profile")))
			bounded.insert(QLatin1String("profile"), boundedProfile(reply, label));
		keepList(bounded, reply, "syncResults", ReplyBounds::syncResults, Keep::First, label);
		return bounded;
	}
	default:
		return reply;
	}
}

} // namespace vantiro
