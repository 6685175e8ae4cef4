// SPDX-License-Identifier: GPL-2.0-or-later
// The category search reply: the categories handler refills a combo's
// suggestions and keeps what the user typed. The first byte picks the
// provider and whether the user is typing in its field:
//   't' / 'T' twitch, 'k' / 'K' kick, anything else that character as the
//   provider (the kick combo); upper case means the field has the focus.
// The reply's "q", when it is a string, is what the user had typed.

#include "harness.hpp"
#include "vantiro-reply-bounds.hpp"

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzzharness::start();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	const char pick = static_cast<char>(data[0]);
	QString provider = QString::fromLatin1(&pick, 1).toLower();
	if (provider == QLatin1String("t"))
		provider = QStringLiteral("twitch");
	else if (provider == QLatin1String("k"))
		provider = QStringLiteral("kick");
	const bool typing = pick >= 'A' && pick <= 'Z';

	auto c = fuzzharness::controller();
	QComboBox *combo = provider == QLatin1String("twitch") ? c.twitchCategoryCombo() : c.kickCategoryCombo();
	if (typing)
		combo->lineEdit()->setFocus();
	else
		c.titleEdit()->setFocus();
	const QJsonObject reply =
		fuzzharness::replyObject(vantiro::Operation::SearchCategories, fuzzharness::bytes(data + 1, size - 1));
	const QJsonArray categories = reply.value(QStringLiteral("categories")).toArray();
	// What the user had typed when the reply came: the reply's "q", when it has one.
	combo->setEditText(reply.value(QStringLiteral("q")).toString());
	const QString typed = combo->currentText();
	emit c.api().categoriesLoaded(provider, categories);

	fuzzharness::require(categories.size() <= vantiro::ReplyBounds::categories, "a flood reaches the dock cut");
	fuzzharness::require(combo->count() == categories.size(), "one suggestion per element");
	fuzzharness::require(combo->currentText() == typed, "the typed text stays in the field");
	fuzzharness::settle();
	return 0;
}
