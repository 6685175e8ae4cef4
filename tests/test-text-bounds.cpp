// SPDX-License-Identifier: GPL-2.0-or-later
// Texts from the service reach the docks' widgets cut to what a widget can show: one letter with
// 30,000 combining accents, or 30,000 zero-width spaces, must not reach layout whole (each would
// hold the user-interface thread for seconds). What goes back to the service stays whole.

#include "modal-answerer.hpp"
#include "plugin-fixture.hpp"
#include "vantiro-channel-list.hpp"
#include "vantiro-chat-list.hpp"
#include "vantiro-operations.hpp"
#include "vantiro-ui.hpp"
#include "wait-until.hpp"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// One UTF-16 code unit, which is why the size check below allows one more than the room.
const QChar ellipsis(0x2026);

QString accented(int marks)
{
	// The accent U+0301 joins the letter before it, so the result is one cluster of marks + 1 code
	// units: accented(15) holds 16.
	return QStringLiteral("a") + QString(marks, QChar(0x0301));
}

// A family of four: 11 code units in one cluster.
QString family()
{
	return QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D"
				 "\xF0\x9F\x91\xA6");
}

QString repeated(const QString &piece, int times)
{
	QString text;
	for (int i = 0; i < times; ++i)
		text += piece;
	return text;
}

} // namespace

// The first test pins down vantiro::shownText on its own. The second feeds oversized texts through
// the API object's signals and reads back what the widgets hold. The third checks the way back to
// the service, from a cut entry in a list to the request that is sent.
class TextBoundsTest : public QObject {
	Q_OBJECT

	PluginFixture fixture;

	VantiroApi &api() const { return fixture.access().api(); }

private slots:
	// Qt Test runs this before each data row, so every row starts with a new session and empty
	// docks. The stored session is dropped before the start, and the token is set after it.
	void init()
	{
		forgetStoredSession();
		fixture.start();
		api().setSessionToken(QStringLiteral("text-bounds-session"));
	}

	void cleanup() { fixture.stop(); }

	void theGuardCutsAtWholeClusters_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("paragraph");
		QTest::addColumn<QString>("shown");

		const QString ordinary = QStringLiteral("Friday night stream \u00e9\u0301 with friends");
		QTest::newRow("ordinary text") << ordinary << false << ordinary;
		// The cluster keeps 16 code units, the letter and 15 accents. The 40 accents further down
		// are cut to the same 16 but expect no ellipsis, so a trimmed cluster alone does not bring
		// one.
		QTest::newRow("a letter and 30,000 accents") << accented(30000) << false << accented(15) + ellipsis;
		QTest::newRow("a letter and 15 accents") << accented(15) << false << accented(15);
		// Zero-width spaces do not join into one cluster as accents do, so the limit on a line's
		// clusters stops them: 128 stay, as with plain letters.
		QTest::newRow("30,000 zero-width spaces")
			<< QString(30000, QChar(0x200B)) << false << QString(128, QChar(0x200B)) + ellipsis;
		QTest::newRow("200 letters")
			<< QString(200, QLatin1Char('x')) << false << QString(128, QLatin1Char('x')) + ellipsis;
		// The limit itself is still allowed: 128 letters pass unchanged and without an ellipsis.
		QTest::newRow("128 letters")
			<< QString(128, QLatin1Char('x')) << false << QString(128, QLatin1Char('x'));
		QTest::newRow("200 letters in a paragraph")
			<< QString(200, QLatin1Char('x')) << true << QString(200, QLatin1Char('x'));
		// A paragraph holds 384 clusters, three times a line's 128.
		QTest::newRow("1,000 letters in a paragraph")
			<< QString(1000, QLatin1Char('x')) << true << QString(384, QLatin1Char('x')) + ellipsis;
		// Code units count too: 23 families fit in 256, each kept whole.
		QTest::newRow("30 families") << repeated(family(), 30) << false << repeated(family(), 23) + ellipsis;
		// A cluster of pairs of code units loses whole pairs only.
		QTest::newRow("a letter and 20 supplementary marks")
			<< QStringLiteral("a") + repeated(QString::fromUtf8("\xF0\x9D\x85\xA5"), 20) << false
			<< QStringLiteral("a") + repeated(QString::fromUtf8("\xF0\x9D\x85\xA5"), 7);
		QTest::newRow("accents, then more text")
			<< accented(40) + QStringLiteral("bc") << false << accented(15) + QStringLiteral("bc");
		// The pair \r\n gives one blank, not two.
		QTest::newRow("line breaks still become blanks")
			<< QStringLiteral("one\ntwo\r\nthree") << false << QStringLiteral("one two three");
	}

	void theGuardCutsAtWholeClusters()
	{
		QFETCH(QString, text);
		QFETCH(bool, paragraph);
		// QTEST compares the result with the row's "shown" column. The flag picks the room, Line
		// or Paragraph.
		QTEST(vantiro::shownText(text, paragraph ? vantiro::TextRoom::Paragraph : vantiro::TextRoom::Line),
		      "shown");
	}

	// Each place a service text reaches a widget, fed a hostile text: what the widget holds is cut.
	void everyPlaceShowsTheTextCut_data()
	{
		QTest::addColumn<QString>("hostile");
		QTest::addColumn<QString>("place");
		// The test picks its branch by these exact words, and by the prefix "channel" and the
		// ending "failure line". A new place needs a branch there, or it ends in QFAIL. Twelve
		// places with two kinds of text make 24 rows.
		const QStringList places{"channel name", "channel status", "channel tool tip",  "account name",
					 "plan",         "failure line",   "page failure line", "save report",
					 "category",     "chat target",    "chat notice",       "removal question"};
		const QString texts[] = {accented(30000), QString(30000, QChar(0x200B))};
		const char *kinds[] = {"accents", "zero-width"};
		for (int kind = 0; kind < 2; ++kind)
			for (const QString &place : places)
				QTest::newRow(qPrintable(place + QStringLiteral(", ") + QLatin1String(kinds[kind])))
					<< texts[kind] << place;
	}

	void everyPlaceShowsTheTextCut()
	{
		QFETCH(QString, hostile);
		QFETCH(QString, place);
		auto a = fixture.access();
		const QJsonObject channel{{"id", "c1"},
					  {"name", hostile},
					  {"providerName", "Twitch"},
					  {"status", hostile},
					  {"selected", true}};
		const QJsonObject account{
			{"name", hostile}, {"email", "e@vantiro.test"}, {"plan", QJsonObject{{"name", hostile}}}};
		const QJsonArray adapters{QJsonObject{
			{"connected", true}, {"provider", "twitch"}, {"channel", hostile}, {"channelId", "c1"}}};
		QString shown;
		// Most code units a line may hold, without the ellipsis. Branches raise it where the
		// widget shows other words beside the service's text, or where the text has a paragraph's
		// room.
		int room = 256;
		if (place.startsWith(QLatin1String("channel")) || place == QLatin1String("removal question")) {
			emit api().channelsLoaded(QJsonArray{channel}, QJsonObject());
			QCOMPARE(a.channelList()->model()->rowCount(), 1);
			const QModelIndex text = a.channelList()->model()->index(0, VantiroChannelModel::TextColumn);
			if (place == QLatin1String("channel name")) {
				shown = text.data(Qt::DisplayRole).toString();
			} else if (place == QLatin1String("channel status")) {
				shown = text.data(VantiroChannelModel::DetailRole).toString();
				room += 16;
			} else if (place == QLatin1String("channel tool tip")) {
				shown = text.data(VantiroChannelModel::WholeNameRole).toString();
				room = 512;
			} else {
				// The answerer has to exist before the question opens. It reads the text first and
				// then presses Cancel, so the channel is not removed. Returning false leaves any
				// other widget unanswered.
				ModalAnswerer answerer({[&shown](QWidget *widget) {
					auto *box = qobject_cast<QMessageBox *>(widget);
					if (!box)
						return false;
					shown = box->text();
					box->button(QMessageBox::Cancel)->click();
					return true;
				}});
				a.channelList()->askToRemove(0);
				QTRY_COMPARE(answerer.answered(), 1);
				room += 64;
			}
		} else if (place == QLatin1String("account name") || place == QLatin1String("plan")) {
			emit api().accountLoaded(account);
			shown = (place == QLatin1String("plan") ? a.accountPlanLabel() : a.accountNameLabel())->text();
			room += 32;
		} else if (place.endsWith(QLatin1String("failure line"))) {
			// The same failure is read from two labels. Once an account has loaded, the channels'
			// status line is read; without one, the account dock's status line is.
			const bool onPage = place.startsWith(QLatin1String("page"));
			if (onPage)
				emit api().accountLoaded(QJsonObject{{"name", "Streamer"}});
			emit api().requestFailed(QStringLiteral("Load channels"), hostile,
						 vantiro::Operation::LoadChannels);
			shown = (onPage ? a.channelsStatusLabel() : a.accountStatusLabel())->text();
			room = 512;
		} else if (place == QLatin1String("save report")) {
			// Three hostile texts go into one report, and the whole report has to fit in 512 code
			// units.
			emit api().streamProfileSaved(
				QJsonObject(), QJsonArray{QJsonObject{{"channel", hostile}, {"error", hostile}},
							  QJsonObject{{"channel", "Other"}, {"error", hostile}}});
			shown = a.streamInfoStatusLabel()->text();
			room = 512;
		} else if (place == QLatin1String("category")) {
			emit api().categoriesLoaded(QStringLiteral("twitch"),
						    QJsonArray{QJsonObject{{"name", hostile}}});
			QCOMPARE(a.twitchCategoryCombo()->count(), 1);
			shown = a.twitchCategoryCombo()->itemText(0);
		} else if (place == QLatin1String("chat target")) {
			emit api().chatLoaded(QJsonArray(), adapters);
			// One connected adapter makes three entries, and the adapter's own is the last, at
			// index 2.
			QCOMPARE(a.chatTargetCombo()->count(), 3);
			shown = a.chatTargetCombo()->itemText(2);
			room += 16;
			// What is sent back stays whole.
			QCOMPARE(a.chatTargetCombo()->itemData(2).toString(), QStringLiteral("channel:c1"));
		} else if (place == QLatin1String("chat notice")) {
			// Three adapters that are down share one row in the list, so their six hostile texts
			// together have to stay within 512 code units.
			QJsonArray down;
			for (int i = 0; i < 3; ++i)
				down.append(
					QJsonObject{{"connected", false}, {"channel", hostile}, {"detail", hostile}});
			emit api().chatLoaded(QJsonArray(), down);
			QCOMPARE(a.chatList()->count(), 1);
			shown = a.chatList()->item(0)->text();
			room = 512;
		} else {
			QFAIL("no such place");
		}
		QVERIFY2(!shown.isEmpty(), "nothing was shown");
		QVERIFY2(shown.size() <= room + 1,
			 qPrintable(QStringLiteral("%1 code units reached the widget").arg(shown.size())));
		// The ellipsis shows that the hostile text arrived and was cut. A short text of another
		// origin would pass the size check alone.
		QVERIFY(shown.contains(ellipsis));
	}

	// A category whose name is cut in the list is saved with its whole name once picked.
	void aPickedCategoryIsSavedWhole()
	{
		auto a = fixture.access();
		// Clears the token from init so that the sign-in goes through the dock. The profile has to
		// be loaded before the categories are fed in, or its arrival could change the fields
		// during the test.
		api().setSessionToken(QString());
		QSignalSpy loaded(&api(), &VantiroApi::streamProfileLoaded);
		fixture.signInThroughDock();
		QVERIFY(waitForCount(loaded));
		// 309 letters, well over a line's 128.
		const QString whole = QStringLiteral("Category ") + QString(300, QLatin1Char('x'));
		emit api().categoriesLoaded(QStringLiteral("twitch"), QJsonArray{QJsonObject{{"name", whole}}});
		QComboBox *combo = a.twitchCategoryCombo();
		QVERIFY(combo->itemText(0).size() < whole.size());
		combo->setCurrentIndex(0);
		// The edit field holds the cut name too, so the whole name in the request cannot come from
		// the visible text.
		QCOMPARE(combo->currentText(), combo->itemText(0));
		QPushButton *save = nullptr;
		for (QPushButton *button : a.streamInfoDock()->findChildren<QPushButton *>())
			if (button->text() == QLatin1String("Save Stream Information"))
				save = button;
		QVERIFY(save);
		// Cleared before each save, so that constFirst below is the request of that click and not
		// an earlier one.
		fixture.emulator.clearRequests();
		save->click();
		QVERIFY(fixture.waitForRequests("POST", "/api/stream-profile"));
		const QJsonObject sent = fixture.emulator.requestsTo("POST", "/api/stream-profile").constFirst().json();
		QCOMPARE(sent.value(QStringLiteral("twitchCategory")).toString(), whole);
		// Typed over, the field is sent as typed.
		combo->setEditText(QStringLiteral("Just Chatting"));
		fixture.emulator.clearRequests();
		save->click();
		QVERIFY(fixture.waitForRequests("POST", "/api/stream-profile"));
		QCOMPARE(fixture.emulator.requestsTo("POST", "/api/stream-profile")
				 .constFirst()
				 .json()
				 .value(QStringLiteral("twitchCategory"))
				 .toString(),
			 QStringLiteral("Just Chatting"));
	}
};

QTEST_MAIN(TextBoundsTest)
#include "test-text-bounds.moc"
