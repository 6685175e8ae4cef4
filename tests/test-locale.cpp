// SPDX-License-Identifier: GPL-2.0-or-later
// The locale files: each one well-formed, every language with exactly the keys of en-US and the
// placeholders of each English text, every key the code asks for present in en-US (and none left
// unused); and the module, loaded by a host set to another language, speaks it, with en-US for
// what a file lacks.

#include "module-texts.hpp"
#include "obs-host-controls.hpp"
#include "vantiro-text.hpp"
#include "widget-lookup.hpp"

#include <obs-frontend-api.h>

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <map>

namespace {

const QString sourceDir = QStringLiteral(VANTIRO_SOURCE_DIR);

struct LocaleFile {
	std::map<QString, QString> texts; // key -> value as written, escapes kept
	QStringList faults;
};

// Stricter than libobs reads it, so that every host reads the same texts: Key="value" lines, #
// comments, no key twice, no quote inside a value but an escaped one.
LocaleFile readLocaleFile(const QString &path)
{
	LocaleFile file;
	QFile input(path);
	if (!input.open(QIODevice::ReadOnly)) {
		file.faults << QStringLiteral("cannot be read");
		return file;
	}
	static const QRegularExpression line(
		QStringLiteral(R"re(^([A-Z][A-Za-z0-9]*(?:\.[A-Z][A-Za-z0-9]*)+)="((?:[^"\\]|\\[nt"])*)"$)re"));
	int number = 0;
	for (const QByteArray &raw : input.readAll().split('\n')) {
		++number;
		const QString text = QString::fromUtf8(raw);
		if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
			continue;
		const QRegularExpressionMatch match = line.match(text);
		if (!match.hasMatch()) {
			file.faults
				<< QStringLiteral("line %1 is not Key=\"value\": %2").arg(number).arg(text.left(80));
			continue;
		}
		if (!file.texts.emplace(match.captured(1), match.captured(2)).second)
			file.faults << QStringLiteral("line %1 repeats the key %2").arg(number).arg(match.captured(1));
	}
	return file;
}

QStringList placeholdersOf(const QString &text)
{
	static const QRegularExpression placeholder(QStringLiteral("%L?[1-9][0-9]?"));
	QStringList found;
	for (auto it = placeholder.globalMatch(text); it.hasNext();)
		found << it.next().captured();
	found.removeDuplicates();
	found.sort();
	return found;
}

QStringList translatedLocales()
{
	QStringList names = QDir(sourceDir + QStringLiteral("/data/locale")).entryList({QStringLiteral("*.ini")});
	names.removeAll(QStringLiteral("en-US.ini"));
	for (QString &name : names)
		name.chop(4);
	return names;
}

// Keys are written whole in the code, as literals of their own shape, so a search finds them all.
QSet<QString> keysInTheCode()
{
	static const QRegularExpression key(QStringLiteral(R"re("([A-Z][A-Za-z0-9]*(?:\.[A-Z][A-Za-z0-9]*)+)")re"));
	QSet<QString> keys;
	const QDir src(sourceDir + QStringLiteral("/src"));
	for (const QString &name : src.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.hpp")})) {
		QFile file(src.filePath(name));
		if (!file.open(QIODevice::ReadOnly))
			continue;
		const QString code = QString::fromUtf8(file.readAll());
		for (auto it = key.globalMatch(code); it.hasNext();)
			keys.insert(it.next().captured(1));
	}
	return keys;
}

QString englishFile()
{
	return sourceDir + QStringLiteral("/data/locale/en-US.ini");
}

QString localeFile(const QString &locale)
{
	return sourceDir + QStringLiteral("/data/locale/%1.ini").arg(locale);
}

QStringList dockTitles()
{
	QStringList titles;
	for (QDockWidget *dock : obshost::mainWindow()->findChildren<QDockWidget *>())
		titles << dock->windowTitle();
	titles.sort();
	return titles;
}

} // namespace

class LocaleTest : public QObject {
	Q_OBJECT

private slots:
	void cleanup()
	{
		useModuleTexts("en-US");
		obshost::unloadModule();
		obshost::reset();
	}

	void englishHoldsEveryKeyTheCodeAsksFor()
	{
		const LocaleFile english = readLocaleFile(englishFile());
		QVERIFY2(english.faults.isEmpty(), qPrintable(english.faults.join(QLatin1Char('\n'))));
		QSet<QString> inEnglish;
		for (const auto &[key, value] : english.texts) {
			inEnglish.insert(key);
			QVERIFY2(!value.trimmed().isEmpty(), qPrintable(key));
		}
		const QSet<QString> inCode = keysInTheCode();
		QStringList missing = (inCode - inEnglish).values();
		QStringList unused = (inEnglish - inCode).values();
		missing.sort();
		unused.sort();
		QVERIFY2(missing.isEmpty(),
			 qPrintable(QStringLiteral("not in en-US.ini: ") + missing.join(QLatin1Char(' '))));
		QVERIFY2(unused.isEmpty(),
			 qPrintable(QStringLiteral("not used in src/: ") + unused.join(QLatin1Char(' '))));
	}

	void everyLanguageHasEveryKeyAndPlaceholder_data()
	{
		QTest::addColumn<QString>("locale");
		for (const QString &locale : translatedLocales())
			QTest::newRow(qPrintable(locale)) << locale;
	}

	void everyLanguageHasEveryKeyAndPlaceholder()
	{
		QFETCH(QString, locale);
		const LocaleFile english = readLocaleFile(englishFile());
		const LocaleFile translated = readLocaleFile(localeFile(locale));
		QVERIFY2(translated.faults.isEmpty(), qPrintable(translated.faults.join(QLatin1Char('\n'))));
		QStringList faults;
		int unchanged = 0;
		for (const auto &[key, value] : english.texts) {
			const auto found = translated.texts.find(key);
			if (found == translated.texts.end()) {
				faults << QStringLiteral("missing: ") + key;
				continue;
			}
			if (placeholdersOf(found->second) != placeholdersOf(value))
				faults << QStringLiteral("placeholders differ: ") + key;
			if (found->second.trimmed().isEmpty())
				faults << QStringLiteral("empty: ") + key;
			unchanged += found->second == value;
		}
		for (const auto &entry : translated.texts)
			if (!english.texts.count(entry.first))
				faults << QStringLiteral("not in en-US.ini: ") + entry.first;
		QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
		// Names (Vantiro, Twitch) stay; a file mostly English is a copy, not a translation.
		QVERIFY2(unchanged * 5 <= int(english.texts.size()),
			 qPrintable(QStringLiteral("%1 of %2 texts are the English ones")
					    .arg(unchanged)
					    .arg(english.texts.size())));
	}

	// The escapes libobs turns into characters, read by the same host code the module uses.
	void escapesBecomeCharacters()
	{
		const LocaleFile english = readLocaleFile(englishFile());
		for (const auto &[key, value] : english.texts) {
			QString expected = value;
			expected.replace(QStringLiteral("\\n"), QStringLiteral("\n"))
				.replace(QStringLiteral("\\t"), QStringLiteral("\t"))
				.replace(QStringLiteral("\\\""), QStringLiteral("\""));
			QCOMPARE(vantiro::text(key.toUtf8().constData()), expected);
		}
	}

	// The module follows the language the host tells it at load; without a file for it, English.
	void theLoadedModuleSpeaksTheHostsLanguage_data()
	{
		QTest::addColumn<QByteArray>("locale");
		QTest::addColumn<QByteArray>("titlesFrom");
		QTest::newRow("English") << QByteArray("en-US") << QByteArray("en-US");
		for (const QString &locale : translatedLocales())
			QTest::newRow(qPrintable(locale)) << locale.toUtf8() << locale.toUtf8();
		QTest::newRow("a language without a file") << QByteArray("xx-XX") << QByteArray("en-US");
	}

	void theLoadedModuleSpeaksTheHostsLanguage()
	{
		QFETCH(QByteArray, locale);
		QFETCH(QByteArray, titlesFrom);
		useModuleTexts(titlesFrom.constData());
		QStringList expected;
		for (const char *key :
		     {"Account.Title", "Channels.Title", "StreamInfo.Title", "Health.Title", "Chat.Title"})
			expected << vantiro::text(key);
		expected.sort();

		obshost::reset();
		obshost::setLocale(locale);
		QString error;
		QVERIFY2(obshost::loadModule(QStringLiteral(VANTIRO_MODULE_PATH), &error), qPrintable(error));
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QTRY_COMPARE(dockTitles(), expected);

		// Beyond the titles: what the signed-out account dock shows is the language's too.
		const QString signIn = vantiro::text("Account.SignInButton");
		const QString email = vantiro::text("Account.EmailAddress");
		auto *account = obshost::mainWindow()->findChild<QDockWidget *>(QStringLiteral("vantiro.account"));
		QVERIFY(account);
		QTRY_VERIFY(buttonIn(account, signIn));
		QStringList placeholders;
		for (const QLineEdit *field : account->findChildren<QLineEdit *>())
			placeholders << field->placeholderText();
		QVERIFY2(placeholders.contains(email), qPrintable(placeholders.join(QLatin1Char('|'))));
	}
};

QTEST_MAIN(LocaleTest)
#include "test-locale.moc"
