// SPDX-License-Identifier: GPL-2.0-or-later
// The stream information dock through its widgets, against the emulator: when a
// category search goes out and with what, the refill of the suggestions, the
// tags both ways and the report of a save.

#include "compact-json.hpp"
#include "plugin-fixture.hpp"
#include "wait-until.hpp"
#include "widget-lookup.hpp"

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QUrlQuery>

namespace {

// The id is the name in lower case, so "Just Chatting" becomes {"id":"just chatting","name":"Just
// Chatting"}. The same array serves as the body of a scripted reply and as the argument of a
// signal emitted by hand.
QJsonArray categoryNames(const QStringList &names)
{
	QJsonArray categories;
	for (const QString &name : names)
		categories.append(QJsonObject{{QStringLiteral("id"), name.toLower()}, {QStringLiteral("name"), name}});
	return categories;
}

// Row texts in list order, without the text in the edit field, so one comparison covers the number
// of suggestions, their order and their wording.
QStringList itemsOf(const QComboBox *combo)
{
	QStringList items;
	for (int i = 0; i < combo->count(); ++i)
		items.append(combo->itemText(i));
	return items;
}

// The button is found by its caption, so a changed caption in the dock breaks the tests that save.
QPushButton *saveButtonOf(QWidget *dockRoot)
{
	return buttonIn(dockRoot, QStringLiteral("Save Stream Information"));
}

} // namespace

// A test scripts the emulator's next reply, then types into or clicks the real widgets, waits for
// a VantiroApi signal or a recorded request, and compares fields, status line and request body.
// The script has to be in place before the action that sends the request. Where the network does
// not matter, a test emits the VantiroApi signal itself, which reaches the dock in the same call.
class StreamInfoTest : public QObject {
	Q_OBJECT

private:
	// One fixture serves all test functions and data rows. Scripts and recorded requests belong to
	// its emulator, so a test that counts requests clears them first, as startSignedIn() does.
	PluginFixture fixture;

	// A running controller, signed in through the account dock with an empty stream profile loaded,
	// its window shown and active so focus is real.
	void startSignedIn()
	{
		// Set before the sign-in, because that is what fetches the profile. An empty one leaves
		// the fields blank, so the tests know what they start from.
		fixture.emulator.setStreamProfile(QJsonObject());
		fixture.start();
		auto a = fixture.access();
		QMainWindow *window = obshost::mainWindow();
		window->show();
		window->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(window));
		fixture.signInThroughDock();
		// Saving stays disabled until the profile is in. Waiting here also keeps the sign-in's
		// profile reply from arriving in the middle of a test.
		QTRY_VERIFY(a.streamInfoDock()->profileLoaded());
		QVERIFY(saveButtonOf(streamInfoRoot())->isEnabled());
		// Drops the traffic of start and sign-in, so that counts, constFirst() and constLast() in
		// a test refer to its own requests.
		fixture.emulator.clearRequests();
	}

	// The "provider"/"q" pairs of every category search the emulator has seen, as decoded values.
	QStringList searchesSeen() const
	{
		QStringList searches;
		const auto requests = fixture.emulator.requestsTo("GET", "/api/categories");
		for (const auto &request : requests) {
			// The query is split at its raw separators first and each value decoded afterwards, so
			// an encoded "&" stays inside its value: a search for "a&b=c#" on Kick reads back as
			// "kick|a&b=c#".
			const QUrlQuery query(QString::fromLatin1(request.query));
			searches.append(query.queryItemValue(QStringLiteral("provider"), QUrl::FullyDecoded) +
					QLatin1Char('|') +
					query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded));
		}
		return searches;
	}

	// Every search gets exactly one outcome. A last search of our own proves that no further one is on its way.
	QStringList searchesAfterProbe(int expected)
	{
		// The expected number is that of searches whose outcome is still to come. The spies count
		// from here on, so a reply handled before this call must not be included. With three
		// searches outstanding the wait ends at four outcomes, the probe's being the fourth.
		auto &api = fixture.access().api();
		QSignalSpy loaded(&api, &VantiroApi::categoriesLoaded);
		QSignalSpy failed(&api, &VantiroApi::requestFailed);
		// Called on the client directly, so the probe neither depends on the fields nor changes
		// their text.
		api.fetchCategories(QStringLiteral("probe"), QStringLiteral("probe"));
		// QTRY_COMPARE leaves the enclosing function with a plain return, which does not compile
		// in one that returns a list. The lambda gives it a void function to leave.
		[&]() {
			QTRY_COMPARE(loaded.size() + failed.size(), expected + 1);
		}();
		QStringList searches = searchesSeen();
		// The probe is removed only as the last recorded request. If it failed without reaching
		// the emulator there is nothing to remove, and a search recorded after it stays in the
		// list and makes the caller's comparison fail.
		if (!searches.isEmpty() && searches.constLast() == QLatin1String("probe|probe"))
			searches.removeLast();
		return searches;
	}

	// Looked up by the dock's id on each call, because the controller is started and stopped anew
	// around each test.
	QWidget *streamInfoRoot() const
	{
		return fixture.access().docks().value(QStringLiteral("vantiro.stream-information"));
	}

	void focus(QWidget *widget)
	{
		// A line edit selects its whole text when it gains focus by Tab, and the next key would
		// then replace it. This reason leaves text and cursor alone. The wait matters because the
		// dock treats a category reply differently when the field has lost focus.
		widget->setFocus(Qt::OtherFocusReason);
		QTRY_VERIFY(widget->hasFocus());
	}

	// The reply of the next category search to reach the emulator; held: sent at releaseHeldReplies().
	void deliverCategories(const QStringList &names, bool held = false)
	{
		// One script answers one request, and several are used up in the order they were added.
		// Typing "fo" into an empty field needs a single script, since "f" alone sends no search.
		VantiroEmulator::ScriptedReply scripted;
		scripted.body = compactJson({{QStringLiteral("categories"), categoryNames(names)}});
		scripted.held = held;
		fixture.emulator.scriptNext("GET", "/api/categories", scripted);
	}

private slots:
	// Each test starts signed out, whatever an earlier one left in the store.
	void init() { forgetStoredSession(); }
	// Qt Test runs this after each data row as well as after each plain test, also when a check
	// has failed, so the next start() finds the fixture stopped.
	void cleanup() { fixture.stop(); }

	void dockAsBuilt()
	{
		// No sign-in here: the checks describe the dock before any profile has touched it.
		fixture.start();
		auto a = fixture.access();
		QVERIFY(a.titleEdit()->placeholderText().isEmpty());
		QCOMPARE(a.descriptionEdit()->maximumHeight(), 90);
		// Pasted formatted text arrives as plain text, which is what a save sends.
		QVERIFY(!a.descriptionEdit()->acceptRichText());
		QCOMPARE(a.notificationEdit()->placeholderText(),
			 QStringLiteral("Stored in Vantiro; Twitch/Kick do not expose custom notification text"));
		QVERIFY(a.notificationEdit()->toolTip().startsWith(QStringLiteral("Twitch and Kick control follower")));
		for (QComboBox *combo : {a.twitchCategoryCombo(), a.kickCategoryCombo()}) {
			QVERIFY(combo->isEditable());
			// With the default policy of an editable combo box, Return would add the typed text to
			// the list, where it would look like a suggestion from the service.
			QCOMPARE(combo->insertPolicy(), QComboBox::NoInsert);
			// The width follows the fixed minimum of 20 characters instead of the longest entry,
			// so a refill with long category names does not widen the dock.
			QCOMPARE(combo->sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon);
			QCOMPARE(combo->minimumContentsLength(), 20);
			QCOMPARE(combo->count(), 0);
		}
		QCOMPARE(a.twitchCategoryCombo()->lineEdit()->placeholderText(),
			 QStringLiteral("Type to search Twitch"));
		QCOMPARE(a.kickCategoryCombo()->lineEdit()->placeholderText(), QStringLiteral("Type to search Kick"));
		QCOMPARE(a.tagsEdit()->placeholderText(), QStringLiteral("IRL, basketball, chill"));
		QCOMPARE(a.streamInfoStatusLabel()->text(), QString());
		QVERIFY(saveButtonOf(streamInfoRoot()));

		// Return in a category field never turns the typed text into a suggestion.
		focus(a.twitchCategoryCombo()->lineEdit());
		QTest::keyClicks(a.twitchCategoryCombo()->lineEdit(), QStringLiteral("x"));
		QTest::keyClick(a.twitchCategoryCombo()->lineEdit(), Qt::Key_Return);
		QCOMPARE(a.twitchCategoryCombo()->count(), 0);
	}

	// Keys are sent one by one, and each edit that leaves at least two characters after trimming
	// is expected to send one search. The last column lists those searches in order.
	void typingSearchesFromTwoCharacters_data()
	{
		QTest::addColumn<bool>("kick");
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QStringList>("searches");
		QTest::newRow("one character") << false << QStringLiteral("f") << QStringList();
		QTest::newRow("two characters") << false << QStringLiteral("fo") << QStringList{"twitch|fo"};
		QTest::newRow("every edit from two on")
			<< false << QStringLiteral("fort") << QStringList{"twitch|fo", "twitch|for", "twitch|fort"};
		QTest::newRow("blank then one character") << false << QStringLiteral(" f") << QStringList();
		// The four keys give " ", " f", " fo" and " fo ". Trimmed, the first two are too short and
		// the last two are both "fo", so the same search goes out twice: equal queries are not
		// merged.
		QTest::newRow("blanks around two characters")
			<< false << QStringLiteral(" fo ") << QStringList{"twitch|fo", "twitch|fo"};
		QTest::newRow("kick field") << true << QStringLiteral("ir") << QStringList{"kick|ir"};
		// These characters would split or cut off the query if sent unencoded. Six keys give five
		// searches, as the first one leaves only "a".
		QTest::newRow("query characters")
			<< true << QStringLiteral("a&b=c#")
			<< QStringList{"kick|a&", "kick|a&b", "kick|a&b=", "kick|a&b=c", "kick|a&b=c#"};
	}

	void typingSearchesFromTwoCharacters()
	{
		QFETCH(bool, kick);
		QFETCH(QString, typed);
		QFETCH(QStringList, searches);
		startSignedIn();
		auto a = fixture.access();
		QLineEdit *edit = (kick ? a.kickCategoryCombo() : a.twitchCategoryCombo())->lineEdit();
		focus(edit);
		QTest::keyClicks(edit, typed);
		// With too few searches the wait inside runs out; with too many, or wrong ones, the lists
		// differ.
		QCOMPARE(searchesAfterProbe(searches.size()), searches);
	}

	void deletingAndPastingAreEditsToo()
	{
		startSignedIn();
		auto a = fixture.access();
		QLineEdit *edit = a.twitchCategoryCombo()->lineEdit();
		focus(edit);
		// Sends two searches, "ab" and "abc"; the first backspace sends "ab" again, the second
		// none.
		QTest::keyClicks(edit, QStringLiteral("abc"));
		QTest::keyClick(edit, Qt::Key_Backspace); // "ab"
		QTest::keyClick(edit, Qt::Key_Backspace); // "a": too short
		QGuiApplication::clipboard()->setText(QStringLiteral("pex"));
		// A paste is one edit however long the text, so "a" plus "pex" sends one search for "apex"
		// and none for the steps between.
		QTest::keySequence(edit, QKeySequence::Paste); // "apex"
		QCOMPARE(searchesAfterProbe(4), (QStringList{"twitch|ab", "twitch|abc", "twitch|ab", "twitch|apex"}));
	}

	// Each row is another way for the field's text to change without the streamer typing. All of
	// them end with "Just Chatting" in the field and no search sent.
	void textSetBySystemSendsNothing_data()
	{
		QTest::addColumn<QString>("how");
		QTest::newRow("set edit text") << QStringLiteral("setEditText");
		QTest::newRow("set current text") << QStringLiteral("setCurrentText");
		QTest::newRow("pick a suggestion") << QStringLiteral("pick");
		QTest::newRow("loaded profile") << QStringLiteral("profile");
		QTest::newRow("suggestions refilled") << QStringLiteral("refill");
	}

	void textSetBySystemSendsNothing()
	{
		QFETCH(QString, how);
		startSignedIn();
		auto a = fixture.access();
		QComboBox *combo = a.twitchCategoryCombo();
		// The field has the focus in every row, so focus alone cannot be what tells typed text
		// from text that was set.
		focus(combo->lineEdit());
		if (how == QLatin1String("setEditText")) {
			combo->setEditText(QStringLiteral("Just Chatting"));
		} else if (how == QLatin1String("setCurrentText")) {
			combo->setCurrentText(QStringLiteral("Just Chatting"));
		} else if (how == QLatin1String("pick")) {
			// Emitted by hand, so the list is filled without a search request that would spoil the
			// final check. Index 1 is then "Just Chatting".
			emit a.api().categoriesLoaded(QStringLiteral("twitch"),
						      categoryNames({"Art", "Just Chatting"}));
			combo->setCurrentIndex(1);
			QCOMPARE(combo->currentText(), QStringLiteral("Just Chatting"));
		} else if (how == QLatin1String("profile")) {
			VantiroEmulator::ScriptedReply profile;
			profile.body = R"({"profile":{"twitchCategory":"Just Chatting","kickCategory":"IRL"}})";
			fixture.emulator.scriptNext("GET", "/api/stream-profile", profile);
			QSignalSpy loaded(&a.api(), &VantiroApi::streamProfileLoaded);
			a.api().fetchStreamProfile();
			QVERIFY(waitForCount(loaded));
			// Shows that the profile was really applied before the absence of searches is judged.
			QCOMPARE(a.kickCategoryCombo()->currentText(), QStringLiteral("IRL"));
		} else {
			combo->setEditText(QStringLiteral("Just Chatting"));
			// "Just" is a prefix of the text in the field. The refill must neither pick that row
			// nor shorten the text.
			emit a.api().categoriesLoaded(QStringLiteral("twitch"), categoryNames({"Other", "Just"}));
			QCOMPARE(combo->count(), 2);
		}
		QCOMPARE(combo->currentText(), QStringLiteral("Just Chatting"));
		// Zero expected searches means that only the probe's outcome is waited for.
		QCOMPARE(searchesAfterProbe(0), QStringList());
	}

	void suggestionsRefillKeepingTypedText()
	{
		startSignedIn();
		auto a = fixture.access();
		QComboBox *combo = a.twitchCategoryCombo();
		QLineEdit *edit = combo->lineEdit();
		focus(edit);
		QSignalSpy loaded(&a.api(), &VantiroApi::categoriesLoaded);

		// "f" is too short to search, so this script goes to the search for "fo".
		deliverCategories({"Fortnite", "Forza Horizon 5"});
		QTest::keyClicks(edit, QStringLiteral("fo"));
		QVERIFY(waitForCount(loaded));
		QCOMPARE(itemsOf(combo), (QStringList{"Fortnite", "Forza Horizon 5"}));
		QCOMPARE(combo->currentText(), QStringLiteral("fo"));
		// Clearing and filling a combo box can replace its edit text and move the cursor, so both
		// are checked after the refill.
		QCOMPARE(edit->cursorPosition(), 2);
		QCOMPARE(a.streamInfoStatusLabel()->text(), QStringLiteral("2 twitch category suggestions loaded."));
		QVERIFY(!a.kickCategoryCombo()->count());

		// Typing on after the refill still edits the typed text, cursor in place.
		deliverCategories({});
		// Moves the cursor off the end. A refill that merely set the text again would put it back
		// at 3, and the later check for 1 would fail.
		QTest::keyClick(edit, Qt::Key_Home);
		QTest::keyClicks(edit, QStringLiteral("x"));
		QCOMPARE(edit->text(), QStringLiteral("xfo"));
		// The spy is never cleared, so the counts add up: 2 stands for the second reply, 3 for the
		// third further down.
		QVERIFY(waitForCount(loaded, 2));
		QCOMPARE(combo->count(), 0);
		QCOMPARE(edit->text(), QStringLiteral("xfo"));
		QCOMPARE(edit->cursorPosition(), 1);
		QCOMPARE(a.streamInfoStatusLabel()->text(), QStringLiteral("No matching twitch categories."));

		// A late reply after the focus has moved still refills, but leaves the status line alone.
		deliverCategories({"Xenoblade"}, true);
		// Typed at cursor position 1, so "xfo" becomes "xefo".
		QTest::keyClicks(edit, QStringLiteral("e"));
		focus(a.titleEdit());
		// The third search in all, after "fo" and "xfo". It must have reached the emulator before
		// the release, or there would be no held reply to send.
		QVERIFY(fixture.waitForRequests("GET", "/api/categories", 3));
		QCOMPARE(fixture.emulator.releaseHeldReplies(), 1);
		QVERIFY(waitForCount(loaded, 3));
		QCOMPARE(itemsOf(combo), QStringList{"Xenoblade"});
		QCOMPARE(combo->currentText(), QStringLiteral("xefo"));
		// Still the message of the previous reply, although the list now has a row.
		QCOMPARE(a.streamInfoStatusLabel()->text(), QStringLiteral("No matching twitch categories."));

		// The picked name is what a save sends, trimmed.
		combo->setCurrentIndex(0);
		// Text that matches no suggestion is saved too; the lists only offer names and do not
		// restrict the field.
		a.kickCategoryCombo()->setEditText(QStringLiteral("  free text  "));
		saveButtonOf(streamInfoRoot())->click();
		QVERIFY(fixture.waitForRequests("POST", "/api/stream-profile"));
		const QJsonObject sent = fixture.emulator.requestsTo("POST", "/api/stream-profile").constLast().json();
		QCOMPARE(sent.value(QStringLiteral("twitchCategory")).toString(), QStringLiteral("Xenoblade"));
		QCOMPARE(sent.value(QStringLiteral("kickCategory")).toString(), QStringLiteral("free text"));
	}

	// An open list holds the focus itself; a refill then changes its rows under it and keeps the typed text.
	void refillWhileTheListIsOpen()
	{
		startSignedIn();
		auto a = fixture.access();
		QComboBox *combo = a.twitchCategoryCombo();
		// A combo box without rows does not open its list, so one row is needed first.
		emit a.api().categoriesLoaded(QStringLiteral("twitch"), categoryNames({"Old"}));
		focus(combo->lineEdit());
		QTest::keyClicks(combo->lineEdit(), QStringLiteral("as"));
		combo->showPopup();
		QTRY_VERIFY(combo->view()->isVisible());
		// Typing "as" also sent a real search. No event loop runs between this line and the last
		// comparison, so its reply cannot change the rows or the status in between.
		const QString status = a.streamInfoStatusLabel()->text();
		emit a.api().categoriesLoaded(QStringLiteral("twitch"), categoryNames({"Art", "Asmr"}));
		QCOMPARE(combo->view()->model()->rowCount(), 2);
		QCOMPARE(combo->currentText(), QStringLiteral("as"));
		QCOMPARE(a.streamInfoStatusLabel()->text(), status);
		combo->hidePopup();
	}

	void lastArrivingReplyWins()
	{
		startSignedIn();
		auto a = fixture.access();
		QComboBox *combo = a.kickCategoryCombo();
		focus(combo->lineEdit());
		QSignalSpy loaded(&a.api(), &VantiroApi::categoriesLoaded);
		// "s" sends nothing, "sl" takes the held script and "slo" the quick one. The replies
		// therefore arrive in the reverse order of the searches.
		deliverCategories({"Slow answer"}, true);
		deliverCategories({"Quick answer", "Quick two"});
		QTest::keyClicks(combo->lineEdit(), QStringLiteral("sl"));
		QTest::keyClicks(combo->lineEdit(), QStringLiteral("o"));
		QVERIFY(waitForCount(loaded));
		QCOMPARE(itemsOf(combo), (QStringList{"Quick answer", "Quick two"}));
		QCOMPARE(fixture.emulator.releaseHeldReplies(), 1);
		QVERIFY(waitForCount(loaded, 2));
		// Replies are not matched against the text typed since: the answer to "sl" replaces the
		// one to "slo" while the field still says "slo".
		QCOMPARE(itemsOf(combo), QStringList{"Slow answer"});
		QCOMPARE(combo->currentText(), QStringLiteral("slo"));
		// The wording stays plural for a single suggestion.
		QCOMPARE(a.streamInfoStatusLabel()->text(), QStringLiteral("1 kick category suggestions loaded."));
	}

	// The provider is compared exactly, including case. Only "twitch" reaches the Twitch field;
	// everything else, even "Twitch", fills the Kick one.
	void providerOtherThanTwitchFillsKick_data()
	{
		QTest::addColumn<QString>("provider");
		QTest::addColumn<bool>("twitch");
		QTest::newRow("twitch") << QStringLiteral("twitch") << true;
		QTest::newRow("kick") << QStringLiteral("kick") << false;
		QTest::newRow("capitals") << QStringLiteral("Twitch") << false;
		QTest::newRow("unknown") << QStringLiteral("youtube") << false;
	}

	void providerOtherThanTwitchFillsKick()
	{
		QFETCH(QString, provider);
		QFETCH(bool, twitch);
		startSignedIn();
		auto a = fixture.access();
		// Three elements, of which only the first has a usable name. The string and the object
		// with a numeric name still get a row each, with empty text, so the row count equals the
		// array's size.
		QJsonArray categories = categoryNames({"One"});
		categories.append(QStringLiteral("not an object"));
		categories.append(QJsonObject{{QStringLiteral("name"), 7}});
		emit a.api().categoriesLoaded(provider, categories);
		QComboBox *filled = twitch ? a.twitchCategoryCombo() : a.kickCategoryCombo();
		QComboBox *untouched = twitch ? a.kickCategoryCombo() : a.twitchCategoryCombo();
		QCOMPARE(itemsOf(filled), (QStringList{"One", "", ""}));
		// Qt makes the first row added to an empty combo box current and shows its text. The
		// refill has to undo that, or "One" would appear as if the streamer had chosen it.
		QCOMPARE(filled->currentText(), QString());
		QCOMPARE(untouched->count(), 0);
		// Nobody was typing: the line still tells of the loaded profile.
		QCOMPARE(a.streamInfoStatusLabel()->text(), QStringLiteral("Synced with Vantiro."));
	}

	void savedTags_data()
	{
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QJsonArray>("sent");
		QTest::newRow("empty") << QString() << QJsonArray();
		QTest::newRow("commas only") << QStringLiteral(",,,") << QJsonArray();
		QTest::newRow("trimmed pieces")
			<< QStringLiteral(" IRL ,basketball,  chill") << QJsonArray{"IRL", "basketball", "chill"};
		// Empty pieces are dropped before trimming, not after. The blank between these commas is a
		// piece of its own and is sent as "", while the double comma in the next row leaves
		// nothing behind.
		QTest::newRow("blank piece") << QStringLiteral("a, ,b") << QJsonArray{"a", "", "b"};
		QTest::newRow("double comma") << QStringLiteral("a,,b,") << QJsonArray{"a", "b"};
		QTest::newRow("no comma") << QStringLiteral("just one tag") << QJsonArray{"just one tag"};
		// The other comma signs separate just like the ASCII one, even mixed in one text. The
		// blank after the second separator is trimmed away.
		QTest::newRow("full-width and enumeration commas")
			<< QString::fromUtf8("雑談，ゲーム、 chill,IRL")
			<< QJsonArray{QString::fromUtf8("雑談"), QString::fromUtf8("ゲーム"), "chill", "IRL"};
		QTest::newRow("Arabic comma")
			<< QString::fromUtf8("أ، ب") << QJsonArray{QString::fromUtf8("أ"), QString::fromUtf8("ب")};
	}

	void savedTags()
	{
		QFETCH(QString, typed);
		QFETCH(QJsonArray, sent);
		startSignedIn();
		auto a = fixture.access();
		// The title, description and notification carry outer blanks that must not be sent. The
		// line break inside the description has to survive.
		a.titleEdit()->setText(QStringLiteral("  My stream  "));
		a.descriptionEdit()->setPlainText(QStringLiteral("\n line one\nline two \n"));
		a.notificationEdit()->setText(QStringLiteral(" going live "));
		a.tagsEdit()->setText(typed);
		saveButtonOf(streamInfoRoot())->click();
		// Checked before any event is processed, so the click itself must set this text.
		QCOMPARE(a.streamInfoStatusLabel()->text(), QStringLiteral("Saving..."));
		QVERIFY(fixture.waitForRequests("POST", "/api/stream-profile"));
		const QJsonObject body = fixture.emulator.requestsTo("POST", "/api/stream-profile").constFirst().json();
		// The whole object is compared, so a missing or additional key fails the test as well as a
		// wrong value. The untouched categories go out as empty strings, not left out.
		const QJsonObject expected{{QStringLiteral("title"), QStringLiteral("My stream")},
					   {QStringLiteral("description"), QStringLiteral("line one\nline two")},
					   {QStringLiteral("notification"), QStringLiteral("going live")},
					   {QStringLiteral("twitchCategory"), QString()},
					   {QStringLiteral("kickCategory"), QString()},
					   {QStringLiteral("tags"), sent}};
		QCOMPARE(body, expected);
	}

	void loadedProfile_data()
	{
		QTest::addColumn<QByteArray>("profile");
		QTest::addColumn<QString>("tags");
		QTest::addColumn<QString>("title");
		QTest::newRow("full")
			<< QByteArray(R"({"title":"Live!","description":"<b>not bold</b>","notification":"n",)"
				      R"("twitchCategory":"Art","kickCategory":"IRL","tags":["IRL","chill"]})")
			<< QStringLiteral("IRL, chill") << QStringLiteral("Live!");
		QTest::newRow("tags missing")
			<< QByteArray(R"({"title":" spaced "})") << QString() << QStringLiteral(" spaced ");
		QTest::newRow("tags not an array") << QByteArray(R"({"tags":"IRL"})") << QString() << QString();
		// An element that is not a string loads as an empty tag and keeps its place, so four
		// elements give three separators. The numeric title likewise loads as empty.
		QTest::newRow("odd tag elements") << QByteArray(R"({"title":5,"tags":["a",3,null,"b"]})")
						  << QStringLiteral("a, , , b") << QString();
		// The text "a, , b" splits into "a", " " and " b" on saving, which trims back to the three
		// tags that were loaded.
		QTest::newRow("tags round trip")
			<< QByteArray(R"({"tags":["a","","b"]})") << QStringLiteral("a, , b") << QString();
	}

	void loadedProfile()
	{
		QFETCH(QByteArray, profile);
		QFETCH(QString, tags);
		QFETCH(QString, title);
		startSignedIn();
		auto a = fixture.access();
		// What the plug-in itself put in a field is replaced.
		a.titleEdit()->setText(QStringLiteral("old"));
		a.tagsEdit()->setText(QStringLiteral("old"));
		VantiroEmulator::ScriptedReply scripted;
		// The row's bytes are put into the reply as they are, so malformed types reach the client
		// unchanged.
		scripted.body = "{\"profile\":" + profile + "}";
		fixture.emulator.scriptNext("GET", "/api/stream-profile", scripted);
		QSignalSpy loaded(&a.api(), &VantiroApi::streamProfileLoaded);
		a.api().fetchStreamProfile();
		QVERIFY(waitForCount(loaded));
		QCOMPARE(a.titleEdit()->text(), title);
		QCOMPARE(a.tagsEdit()->text(), tags);
		QCOMPARE(a.streamInfoStatusLabel()->text(), QStringLiteral("Synced with Vantiro."));
		if (QTest::currentDataTag() == QLatin1String("full")) {
			QCOMPARE(a.descriptionEdit()->toPlainText(), QStringLiteral("<b>not bold</b>"));
			QCOMPARE(a.notificationEdit()->text(), QStringLiteral("n"));
			QCOMPARE(a.twitchCategoryCombo()->currentText(), QStringLiteral("Art"));
			QCOMPARE(a.kickCategoryCombo()->currentText(), QStringLiteral("IRL"));
		}

		// What was loaded goes back unchanged, apart from the tags' normalisation.
		saveButtonOf(streamInfoRoot())->click();
		QVERIFY(fixture.waitForRequests("POST", "/api/stream-profile"));
		const QJsonObject sent = fixture.emulator.requestsTo("POST", "/api/stream-profile").constFirst().json();
		QCOMPARE(sent.value(QStringLiteral("title")).toString(), title.trimmed());
		QStringList sentTags;
		for (const QJsonValue &tag : sent.value(QStringLiteral("tags")).toArray())
			sentTags.append(tag.toString());
		// Joined the way the field shows them, the sent tags must give the same text. For the odd
		// row that means the 3 and the null go back as "".
		QCOMPARE(sentTags.join(QStringLiteral(", ")), tags);
		// Neither loading a profile with categories nor saving it counts as an edit of the
		// category fields.
		QCOMPARE(searchesAfterProbe(0), QStringList());
	}

	// A profile that has not come cannot be saved over the service's; once it comes, what the
	// streamer typed meanwhile stays and the rest is the service's.
	void saveWaitsForTheProfileAndKeepsWhatWasTyped()
	{
		const QJsonObject stored{
			{"title", "Friday night speedruns"}, {"description", "Any% attempts."},
			{"notification", "We're live!"},     {"twitchCategory", "Just Chatting"},
			{"kickCategory", "Slots"},           {"tags", QJsonArray{"speedrun", "chill"}}};
		// The emulator keeps this as its profile. The script below overrides it for the first
		// request alone, so the next one gets the stored values.
		fixture.emulator.setStreamProfile(stored);
		// This test does not go through startSignedIn(), so it clears earlier requests itself; the
		// counts of profile requests below depend on it.
		fixture.emulator.clearRequests();
		fixture.emulator.scriptNext("GET", "/api/stream-profile", scriptedReply(R"({"error":"Down"})", 503));
		fixture.start();
		auto a = fixture.access();
		QMainWindow *window = obshost::mainWindow();
		window->show();
		window->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(window));
		QPushButton *save = saveButtonOf(streamInfoRoot());
		QVERIFY(!save->isEnabled());
		QCOMPARE(save->toolTip(), QStringLiteral("Sign in to edit your stream information."));

		fixture.signInThroughDock();
		QTRY_COMPARE(a.streamInfoStatusLabel()->text(), QStringLiteral("Load stream information: Down"));
		QVERIFY(!save->isEnabled());
		QCOMPARE(save->toolTip(), QStringLiteral("Waiting for your stream information from Vantiro."));
		// A click on a disabled button does nothing. The proof comes further down, where no POST
		// may have been recorded before the button was enabled.
		save->click();
		focus(a.titleEdit());
		// Real key events, not setText(): typed text survives the load, whereas text set by code
		// is replaced, as loadedProfile() shows.
		QTest::keyClicks(a.titleEdit(), QStringLiteral("My own words"));

		// The next refresh round asks again.
		QSignalSpy loaded(&a.api(), &VantiroApi::streamProfileLoaded);
		a.runPeriodicRefresh();
		QVERIFY(waitForCount(loaded));
		// The failed request of the sign-in and the one of the refresh round.
		QCOMPARE(fixture.emulator.requestsTo("GET", "/api/stream-profile").size(), 2);
		QCOMPARE(a.titleEdit()->text(), QStringLiteral("My own words"));
		QCOMPARE(a.descriptionEdit()->toPlainText(), QStringLiteral("Any% attempts."));
		QCOMPARE(a.kickCategoryCombo()->currentText(), QStringLiteral("Slots"));
		QCOMPARE(a.streamInfoStatusLabel()->text(), QStringLiteral("Synced with Vantiro."));
		QVERIFY(save->isEnabled());
		// Loaded once: later rounds leave the fields to the streamer.
		a.runPeriodicRefresh();
		// A request that should not come cannot be waited for, so the channels requests serve as
		// the marker before the profile requests are counted again.
		QVERIFY(fixture.waitForRequests("GET", "/api/channels", 2));
		QCOMPARE(fixture.emulator.requestsTo("GET", "/api/stream-profile").size(), 2);

		QVERIFY(fixture.emulator.requestsTo("POST", "/api/stream-profile").isEmpty());
		save->click();
		QVERIFY(fixture.waitForRequests("POST", "/api/stream-profile"));
		// Only the title differs from the stored profile; the other five values must come back
		// exactly as they were loaded.
		QJsonObject expected = stored;
		expected.insert(QStringLiteral("title"), QStringLiteral("My own words"));
		QCOMPARE(fixture.emulator.requestsTo("POST", "/api/stream-profile").constFirst().json(), expected);
	}

	// Signed out, nothing of the account's profile stays on screen or can be sent.
	void signOutEmptiesTheFields()
	{
		startSignedIn();
		auto a = fixture.access();
		a.titleEdit()->setText(QStringLiteral("Live now"));
		// The first item added to an empty combo box also becomes its text, so both the list and
		// the field have something to lose.
		a.twitchCategoryCombo()->addItem(QStringLiteral("Art"));
		a.tagsEdit()->setText(QStringLiteral("a, b"));
		// The checks follow without a wait, so the fields have to be emptied within this call.
		a.api().logout();
		for (QLineEdit *field : {a.titleEdit(), a.notificationEdit(), a.tagsEdit()})
			QCOMPARE(field->text(), QString());
		QCOMPARE(a.descriptionEdit()->toPlainText(), QString());
		QCOMPARE(a.twitchCategoryCombo()->count(), 0);
		QCOMPARE(a.twitchCategoryCombo()->currentText(), QString());
		QVERIFY(!saveButtonOf(streamInfoRoot())->isEnabled());
		// A search in the account's name waits for the next sign-in too.
		focus(a.kickCategoryCombo()->lineEdit());
		QTest::keyClicks(a.kickCategoryCombo()->lineEdit(), QStringLiteral("just"));
		// The probe itself may succeed or fail here; either outcome ends the wait.
		QCOMPARE(searchesAfterProbe(0), QStringList());
	}

	// Without a failed entry the status gives the number of channels pushed. With at least one it
	// gives the number that succeeded, then "channel: error" for each failure, joined by blanks.
	void saveReport_data()
	{
		QTest::addColumn<QByteArray>("body");
		QTest::addColumn<QString>("status");
		QTest::newRow("no results") << QByteArray(R"({"profile":{},"syncResults":[]})")
					    << QStringLiteral("Stream information pushed to 0 connected channel(s).");
		QTest::newRow("results missing")
			<< QByteArray(R"({"ok":true})")
			<< QStringLiteral("Stream information pushed to 0 connected channel(s).");
		QTest::newRow("results not an array")
			<< QByteArray(R"({"syncResults":{"ok":true}})")
			<< QStringLiteral("Stream information pushed to 0 connected channel(s).");
		QTest::newRow("all pushed") << QByteArray(R"({"syncResults":[{"ok":true,"channel":"a"},{"ok":true}]})")
					    << QStringLiteral("Stream information pushed to 2 connected channel(s).");
		// The entry without "ok" counts as failed, which leaves one success and two failures.
		QTest::newRow("some failed")
			<< QByteArray(
				   R"({"syncResults":[{"ok":true},{"ok":false,"channel":"Kick","error":"Token expired"},)"
				   R"({"channel":"YT","error":"Quota"}]})")
			<< QStringLiteral("Updated 1. Kick: Token expired YT: Quota");
		// Only a JSON true is a success, so "true" and 1 both fail. The second entry has neither
		// channel nor error and shrinks to ": ", hence the odd ending.
		QTest::newRow("ok not a boolean")
			<< QByteArray(R"({"syncResults":[{"ok":"true","channel":"c","error":"e"},{"ok":1}]})")
			<< QStringLiteral("Updated 0. c: e : ");
		QTest::newRow("element not an object")
			<< QByteArray(R"({"syncResults":[true,{"ok":true}]})") << QStringLiteral("Updated 1. : ");
		// Filling a message by chained arg() calls would treat these values as place markers. They
		// have to appear literally.
		QTest::newRow("markers in values") << QByteArray(R"({"syncResults":[{"channel":"%2","error":"%1"}]})")
						   << QStringLiteral("Updated 0. %2: %1");
	}

	void saveReport()
	{
		QFETCH(QByteArray, body);
		QFETCH(QString, status);
		startSignedIn();
		auto a = fixture.access();
		VantiroEmulator::ScriptedReply scripted;
		scripted.body = body;
		fixture.emulator.scriptNext("POST", "/api/stream-profile", scripted);
		a.titleEdit()->setText(QStringLiteral("kept"));
		QSignalSpy saved(&a.api(), &VantiroApi::streamProfileSaved);
		saveButtonOf(streamInfoRoot())->click();
		QCOMPARE(a.streamInfoStatusLabel()->text(), QStringLiteral("Saving..."));
		QVERIFY(waitForCount(saved));
		QCOMPARE(a.streamInfoStatusLabel()->text(), status);
		// The reply to a save does not refill the fields; the first row even returns an empty
		// profile, which would have blanked the title.
		QCOMPARE(a.titleEdit()->text(), QStringLiteral("kept"));
	}

	void failedSaveAndSearchReplaceTheStatus()
	{
		startSignedIn();
		auto a = fixture.access();
		VantiroEmulator::ScriptedReply refused;
		refused.status = 500;
		refused.body = R"({"error":"Profile store is down"})";
		fixture.emulator.scriptNext("POST", "/api/stream-profile", refused);
		QSignalSpy failed(&a.api(), &VantiroApi::requestFailed);
		saveButtonOf(streamInfoRoot())->click();
		QVERIFY(waitForCount(failed));
		QCOMPARE(a.streamInfoStatusLabel()->text(),
			 QStringLiteral("Save stream information: Profile store is down"));

		// The same reply object is used again, so the status 500 still applies and only the
		// message changes.
		refused.body = R"({"error":"Search is down"})";
		fixture.emulator.scriptNext("GET", "/api/categories", refused);
		// Gives the list a row before the failing search, to show that a failure leaves the old
		// suggestions in place.
		emit a.api().categoriesLoaded(QStringLiteral("kick"), categoryNames({"Other"}));
		focus(a.kickCategoryCombo()->lineEdit());
		QTest::keyClicks(a.kickCategoryCombo()->lineEdit(), QStringLiteral("ke"));
		QVERIFY(waitForCount(failed, 2));
		QCOMPARE(a.streamInfoStatusLabel()->text(), QStringLiteral("Search kick categories: Search is down"));
		QCOMPARE(itemsOf(a.kickCategoryCombo()), QStringList{"Other"});
		QCOMPARE(a.kickCategoryCombo()->currentText(), QStringLiteral("ke"));
	}

	void categoryReplyAfterShutdownIsHarmless()
	{
		startSignedIn();
		auto a = fixture.access();
		// Held, so that the search is still unanswered when the controller shuts down.
		deliverCategories({"Late"}, true);
		focus(a.twitchCategoryCombo()->lineEdit());
		QTest::keyClicks(a.twitchCategoryCombo()->lineEdit(), QStringLiteral("la"));
		QVERIFY(fixture.waitForRequests("GET", "/api/categories"));
		// The fixture still owns the controller after this, and the accessor and client stay in
		// use below; cleanup() does the final stop.
		fixture.controller->shutdown();
		QVERIFY(!a.twitchCategoryCombo());
		// The client was told to abort; and even if a reply were delivered, no combo is left to fill.
		emit a.api().categoriesLoaded(QStringLiteral("twitch"), categoryNames({"Late"}));
		emit a.api().streamProfileLoaded(QJsonObject{{QStringLiteral("title"), QStringLiteral("t")}});
		emit a.api().streamProfileSaved(QJsonObject(), QJsonArray());
	}
};

// Supplies the main() that creates the application object the widgets need. The moc output is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(StreamInfoTest)
#include "test-stream-info.moc"
