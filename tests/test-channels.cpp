// SPDX-License-Identifier: GPL-2.0-or-later
// The channels dock driven through its widgets, against the emulator and the
// stand-in host: the list and its states, selection, removal and new connections.

#include "channel-rows.hpp"
#include "modal-answerer.hpp"
#include "plugin-fixture.hpp"
#include "url-recorder.hpp"
#include "vantiro-palette.hpp"
#include "wait-until.hpp"
#include "widget-lookup.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// Shown in place of the rows while there is no session. It must also come back after a sign-out,
// so leaving a session swaps the text as well as clearing the rows.
const char signInText[] = "Sign in to load your connected channels.";
const char noChannelsText[] = "No channels connected yet. Use Add Channel to connect one.";
// The name and detail line of a selected channel, and of one left out.
const QColor enabledName = vantiro::palette::heading.toQColor();
const QColor disabledName = vantiro::palette::channelNameOff.toQColor();
const QColor enabledDetail = vantiro::palette::channelDetailOn.toQColor();
const QColor disabledDetail = vantiro::palette::channelDetailOff.toQColor();

// What the dock's list area holds now: the rows, and the texts shown above them
// (the empty-list text).
struct ListContents {
	QList<ChannelRow> rows;
	QStringList texts;
};

// Takes a snapshot for comparison: a container that is null or has no layout yet gives empty
// contents rather than a crash, so a test then fails on its own comparison.
ListContents listContents(QWidget *container, VantiroChannelList *list)
{
	ListContents contents;
	if (!container || !container->layout())
		return contents;
	QLayout *layout = container->layout();
	// Looks only at the items directly in the layout. Spacers have no widget, so the cast gives
	// null and they are skipped, and a label that is kept but hidden counts as no text at all.
	for (int i = 0; i < layout->count(); ++i)
		if (auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget()); label && !label->isHidden())
			contents.texts.append(label->text());
	contents.rows = channelRowsOf(list);
	return contents;
}

// Counts the paint events that reach a widget, and what they paint.
struct PaintCounter : QObject {
	// The filter sits on the widget from construction until either object goes away, as Qt drops a
	// destroyed filter by itself. Painting done before this point is not counted.
	explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
	bool eventFilter(QObject *, QEvent *event) override
	{
		if (event->type() == QEvent::Paint) {
			++count;
			// Regions add up over all paint events since the test last cleared the field, in the
			// coordinates of the watched widget. Count and region are reset separately, each by
			// the test that needs it.
			painted += static_cast<QPaintEvent *>(event)->region();
		}
		// Returning false passes the event on, so the widget still draws itself; true would
		// swallow the paint that is being observed.
		return false;
	}
	int count = 0;
	QRegion painted;
};

// What the event loop does with a change before the user sees it: layouts, updates, paints.
void settleScreen()
{
	// One delivered event can post the next, such as a layout request that leads to an update
	// request, so a single pass is not enough. Timers and sockets are not polled here, which keeps
	// new replies from being read between the passes.
	for (int pass = 0; pass < 8; ++pass)
		QCoreApplication::sendPostedEvents();
}

QByteArray channelListBody(const QByteArray &channelsJson)
{
	// The pieces are joined without parsing, so odd elements reach the client untouched: "[7]"
	// gives {"channels":[7],"user":{}}. The empty user object leaves the signed-in account as it
	// is.
	return "{\"channels\":" + channelsJson + ",\"user\":{}}";
}

// What an input dialog showed before it was answered, with the text it offered in "initial".
struct SeenInput {
	QString title;
	QString label;
	QLineEdit::EchoMode echo = QLineEdit::Normal;
	QString initial;
	QWidget *parent = nullptr;
};

// A handler that records the input dialog and answers it: a null answer cancels.
ModalAnswerer::Handler answerInput(QList<SeenInput> *seen, const QString &answer)
{
	// The answer is copied into the handler, but the list is reached through the pointer and has
	// to outlive the answerer. Returning false leaves the widget unanswered, and a handler may
	// then be called for it again, which the rebuild tests below rely on.
	return [seen, answer](QWidget *widget) {
		auto *dialog = qobject_cast<QInputDialog *>(widget);
		if (!dialog)
			return false;
		// Recorded before answering, because setTextValue would replace the offered text that
		// "initial" has to hold.
		seen->append({dialog->windowTitle(), dialog->labelText(), dialog->textEchoMode(), dialog->textValue(),
			      dialog->parentWidget()});
		// Only a null string cancels. A blank answer such as "   " is typed in and accepted, so
		// that the dock's own handling of blank input is exercised.
		if (answer.isNull()) {
			dialog->reject();
		} else {
			dialog->setTextValue(answer);
			dialog->accept();
		}
		return true;
	};
}

QAbstractButton *messageBoxButton(QWidget *widget, QMessageBox::StandardButton which)
{
	auto *box = qobject_cast<QMessageBox *>(widget);
	// Null both for a widget that is no message box and for a button the box does not have.
	return box ? box->button(which) : nullptr;
}

} // namespace

// Every test gets a new plugin fixture with its own emulator from init() and loses it in
// cleanup(), so channels and recorded requests do not carry over. Tests start signed out, and
// those that need a session call signIn(). The helpers look the widgets up on each call rather
// than keeping pointers from one fixture to the next. A QVERIFY that fails inside a helper marks
// the test as failed but returns from the helper only.
class ChannelsDockTest : public QObject {
	Q_OBJECT

	std::unique_ptr<PluginFixture> fixture;
	// Outlives the fixtures: it is installed once for the whole run and emptied before each test,
	// so the URLs opened by one test do not count in the next.
	UrlRecorder urls;

	VantiroControllerTestAccess access() const { return fixture->access(); }
	VantiroEmulator &emulator() const { return fixture->emulator; }
	QWidget *channelsRoot() const { return access().docks().value(QStringLiteral("vantiro.channels")); }
	// Reads the dock anew at each call, so QTRY_COMPARE(list().rows.size(), 2) sees a list that
	// arrives while it is polling.
	ListContents list() const { return listContents(access().channelsContainer(), access().channelList()); }

	QPushButton *refreshButton() const { return buttonIn(channelsRoot(), QStringLiteral("Refresh")); }

	QToolButton *addChannelButton() const
	{
		// The button is found by its visible text, so a changed label makes this return null and
		// the menu lookups with it.
		for (QToolButton *button : channelsRoot()->findChildren<QToolButton *>())
			if (button->text() == QLatin1String("+ Add Channel"))
				return button;
		return nullptr;
	}

	QAction *menuEntry(const QString &text) const
	{
		// Tests trigger the returned action directly instead of opening the menu. That also works
		// while the button is disabled, which is how the connection tests can run without signing
		// in.
		QToolButton *button = addChannelButton();
		if (!button || !button->menu())
			return nullptr;
		for (QAction *action : button->menu()->actions())
			if (action->text() == text)
				return action;
		return nullptr;
	}

	// The service answers the next channel list with body; the user presses "Refresh", which needs
	// a session; signed out the client asks, as a reply of an ended session would come.
	void refreshWithReply(const QByteArray &body)
	{
		// The spy has to exist before the request goes out; a reply that came before it was
		// created would not be counted and the wait would run into its limit.
		QSignalSpy loaded(&access().api(), &VantiroApi::channelsLoaded);
		// The scripted body is meant for one request, so it has to be set right before the fetch
		// it should answer.
		emulator().scriptNext("GET", "/api/channels", scriptedReply(body));
		QPushButton *refresh = refreshButton();
		QVERIFY(refresh);
		if (refresh->isEnabled())
			QTest::mouseClick(refresh, Qt::LeftButton);
		else
			access().api().fetchChannels();
		QVERIFY(waitForCount(loaded));
	}

	// Waits for a request that is sent now, then for the channel list after it: what was
	// not sent before that round trip was not sent at all.
	void settleRequests()
	{
		QSignalSpy loaded(&access().api(), &VantiroApi::channelsLoaded);
		// This reply carries no channels, so the dock's list is empty afterwards. Anything a test
		// wants to know about its rows has to be checked before calling this.
		emulator().scriptNext("GET", "/api/channels", scriptedReply(channelListBody("[]")));
		access().api().fetchChannels();
		QVERIFY(waitForCount(loaded));
	}

	// Clicks the switch where the row draws it; the row shows the new state at once.
	void clickSwitch(const ChannelRow &row)
	{
		QVERIFY(row.list);
		// A row reads the list's present state whenever it is asked, so the old value must be kept
		// before the click to have something to compare with.
		const bool before = row.checked();
		row.clickSwitch();
		QCOMPARE(row.checked(), !before);
	}

	// Signs in through the account dock and waits for the list and the live statistics
	// that the sign-in fetches, so that neither lands in the middle of a test.
	void signIn()
	{
		// Both spies are created before signing in, because the two replies may come in either
		// order and possibly before the dock helper returns.
		QSignalSpy loaded(&access().api(), &VantiroApi::channelsLoaded);
		QSignalSpy stats(&access().api(), &VantiroApi::liveStatsLoaded);
		fixture->signInThroughDock();
		QTRY_VERIFY(loaded.count() > 0 && stats.count() > 0);
	}

private slots:
	// Runs once, ahead of the first init(), so the recorder is in place before any test can open a
	// URL.
	void initTestCase() { urls.install(); }

	void init()
	{
		urls.clear();
		// Has to come before the fixture is built and started: a session stored by the previous
		// test would otherwise be there for the plugin to find, and tests that expect the
		// signed-out texts would start in the wrong state.
		forgetStoredSession();
		fixture = std::make_unique<PluginFixture>();
		fixture->start();
		QMainWindow *window = obshost::mainWindow();
		// A fixed size keeps the row geometry the same from test to test: the elision test needs a
		// name area narrower than 400 pixels, and the scroll test needs 60 rows not to fit.
		window->resize(1400, 1000);
		window->show();
		// Paint and mouse tests need a window that is really on screen, so no test starts before
		// it is exposed.
		QVERIFY(QTest::qWaitForWindowExposed(window));
	}

	void cleanup()
	{
		// The plugin is stopped while its fixture still exists, then the fixture is destroyed, and
		// the host it was using is reset last. After dialogsCloseWithTheDock() the controller has
		// already been shut down when this runs, so stopping has to cope with that.
		fixture->stop();
		fixture.reset();
		obshost::reset();
	}

	void builtDockHasHeaderActionsAndEmptyList()
	{
		QWidget *root = channelsRoot();
		QVERIFY(root);
		QCOMPARE(root->objectName(), QStringLiteral("VantiroRoot"));
		// The title bar names the dock; no heading says it again.
		QVERIFY(!root->findChild<QLabel *>(QStringLiteral("VantiroHeading")));
		// Before any list has arrived the label has no total. Once a reply is in, even an empty
		// one, it reads "0 of 0 selected".
		QCOMPARE(access().channelCountLabel()->text(), QStringLiteral("0 selected"));

		QToolButton *add = addChannelButton();
		QVERIFY(add);
		QCOMPARE(add->popupMode(), QToolButton::InstantPopup);
		QVERIFY(add->menu());
		// A tool button does not take ownership of the menu set on it, so the menu is made a child
		// of the button and is deleted together with it.
		QCOMPARE(add->menu()->parent(), add);
		QStringList entries;
		// The separator is written as "--", so a single comparison covers the order of the entries
		// and the border between the browser connections and the manual ones.
		for (QAction *action : add->menu()->actions())
			entries << (action->isSeparator() ? QStringLiteral("--") : action->text());
		QCOMPARE(entries, (QStringList{"Twitch", "YouTube", "Kick", "Facebook", "--",
					       "Facebook Live Producer (manual fallback)", "Instagram Live Producer"}));
		QVERIFY(refreshButton());

		// The list is the dock's scrolling area: it fills the container, scrolls by pixels, never sideways.
		VantiroChannelList *channels = access().channelList();
		QVERIFY(channels);
		QCOMPARE(channels->parentWidget(), access().channelsContainer());
		QVERIFY(root->isAncestorOf(access().channelsContainer())); // in the root's content
		QCOMPARE(access().channelsContainer()->objectName(), QStringLiteral("VantiroRoot"));
		QCOMPARE(channels->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
		// With no sideways scrolling a long name has to be elided to fit the row, which is why the
		// tool tip tests further down exist.
		QCOMPARE(channels->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
		QVERIFY(channels->verticalHeader()->isHidden() && channels->horizontalHeader()->isHidden());
		QCOMPARE(channels->channels()->rowCount(), 0);
		QCOMPARE(list().texts, QStringList{signInText});
		QVERIFY(list().rows.isEmpty());
	}

	void listShowsEachState_data()
	{
		QTest::addColumn<bool>("signedIn");
		QTest::addColumn<QByteArray>("channels");
		QTest::addColumn<int>("rows");
		QTest::addColumn<QString>("header");
		QTest::addColumn<QString>("emptyText");
		QTest::addColumn<QString>("summary");

		// Only the first channel is selected: the second has no "selected" key and the third says
		// false, and both count as off. The header therefore reads "1 of 3 selected" and the
		// summary "1 selected".
		const QByteArray three = R"([{"id":"a","name":"One","selected":true},{"id":"b","name":"Two"},
			{"id":"c","name":"Three","selected":false}])";
		QTest::newRow("signed out, empty")
			<< false << QByteArray("[]") << 0 << "0 of 0 selected" << signInText << "0 selected";
		QTest::newRow("signed in, empty")
			<< true << QByteArray("[]") << 0 << "0 of 0 selected" << noChannelsText << "0 selected";
		QTest::newRow("signed in, three, one selected")
			<< true << three << 3 << "1 of 3 selected" << QString() << "1 selected";
		// The session decides only which text an empty list shows. As soon as there are rows they
		// are shown without a text, signed in or not.
		QTest::newRow("signed out, three (list still shown)")
			<< false << three << 3 << "1 of 3 selected" << QString() << "1 selected";
	}

	void listShowsEachState()
	{
		QFETCH(bool, signedIn);
		QFETCH(QByteArray, channels);
		// Signing in fetches a list of its own, so it has to be finished before the scripted
		// reply; otherwise the sign-in's list could arrive last and replace the one under test.
		if (signedIn)
			signIn();
		refreshWithReply(channelListBody(channels));

		const ListContents contents = list();
		QFETCH(int, rows);
		QFETCH(QString, emptyText);
		QCOMPARE(contents.rows.size(), rows);
		QCOMPARE(contents.texts, emptyText.isEmpty() ? QStringList() : QStringList{emptyText});
		QTEST(access().channelCountLabel()->text(), "header");
		QTEST(access().platformsLabel()->text(), "summary");
		QCOMPARE(access().channels().size(), rows);
	}

	void signOutEmptiesTheList()
	{
		emulator().setChannels(QJsonArray{QJsonObject{{"id", "a"}, {"name", "One"}, {"selected", true}}});
		signIn();
		QTRY_COMPARE(list().rows.size(), 1);

		// Created after the list is known to be shown, so the emptying checked below is the work
		// of the sign-out and not a list that had never been filled.
		QSignalSpy signedOut(&access().api(), &VantiroApi::signedOut);
		access().api().logout();
		QVERIFY(waitForCount(signedOut));
		QVERIFY(list().rows.isEmpty());
		QCOMPARE(list().texts, QStringList{signInText});
		// The label reads as it does for a loaded empty list, not as the bare "0 selected" of a
		// dock that has never had a list.
		QCOMPARE(access().channelCountLabel()->text(), QStringLiteral("0 of 0 selected"));
		QVERIFY(access().channels().isEmpty());
	}

	void rowReadsTheChannelObject_data()
	{
		QTest::addColumn<QByteArray>("channel"); // as it comes off the wire
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("detail");
		QTest::addColumn<bool>("selected");
		QTest::addColumn<QByteArray>("idInPath"); // percent-encoded, as the service receives it

		// Surrounding spaces are cut from name, provider name and status. The provider name wins
		// over the "provider" key, so the detail says "Twitch" and not "twitch".
		QTest::newRow("all keys, trimmed")
			<< QByteArray(R"({"id":"ch-1","name":" Main ","providerName":" Twitch ","provider":"twitch",)"
				      R"("status":" live ","selected":true})")
			<< "Main"
			<< "Twitch  |  live" << true << QByteArray("ch-1");
		// Without a name the provider name takes its place, and without a status the detail says
		// "Offline".
		QTest::newRow("provider name, no name or status")
			<< QByteArray(R"({"id":"7","providerName":"YouTube"})") << "YouTube"
			<< "YouTube  |  Offline" << false << QByteArray("7");
		// The raw provider value is the next choice after the provider name and is shown without
		// changing its case.
		QTest::newRow("provider as received") << QByteArray(R"({"id":"k","provider":"kick"})") << "kick"
						      << "kick  |  Offline" << false << QByteArray("k");
		QTest::newRow("no provider at all") << QByteArray(R"({"id":"p"})") << "Platform"
						    << "Platform  |  Offline" << false << QByteArray("p");
		// Values that are blank after trimming count as absent: "   " for the name and "  " for
		// the provider name both fall through to "kick".
		QTest::newRow("blank name and provider name")
			<< QByteArray(R"({"id":"b","name":"   ","providerName":"  ","provider":"kick"})") << "kick"
			<< "kick  |  Offline" << false << QByteArray("b");
		// A value of the wrong type is treated like a missing key and is not turned into text, so
		// the name 5 does not show as "5" and everything ends at the defaults.
		QTest::newRow("mistyped values")
			<< QByteArray(R"({"id":"m","name":5,"providerName":["x"],"provider":{},"status":3})")
			<< "Platform"
			<< "Platform  |  Offline" << false << QByteArray("m");
		// Only the JSON value true selects a channel; neither this text nor the number 1 in the
		// next row does.
		QTest::newRow("selected as text") << QByteArray(R"({"id":"s","name":"S","selected":"true"})") << "S"
						  << "Platform  |  Offline" << false << QByteArray("s");
		QTest::newRow("selected as number") << QByteArray(R"({"id":"n","name":"N","selected":1})") << "N"
						    << "Platform  |  Offline" << false << QByteArray("n");
		QTest::newRow("id number") << QByteArray(R"({"id":42})") << "Platform"
					   << "Platform  |  Offline" << false << QByteArray("42");
		QTest::newRow("id fraction truncated") << QByteArray(R"({"id":42.9})") << "Platform"
						       << "Platform  |  Offline" << false << QByteArray("42");
		// Cutting towards zero gives -42, where rounding down would give -43.
		QTest::newRow("id negative fraction towards zero")
			<< QByteArray(R"({"id":-42.9})") << "Platform"
			<< "Platform  |  Offline" << false << QByteArray("-42");
		// 9007199254740993 is 2^53 + 1, which a double cannot hold; read through one, it would
		// come back as 9007199254740992 and address another channel.
		QTest::newRow("id beyond 2^53 keeps its digits")
			<< QByteArray(R"({"id":9007199254740993})") << "Platform"
			<< "Platform  |  Offline" << false << QByteArray("9007199254740993");
		// 1e30 does not fit a signed 64-bit integer, so the id stops at the largest one, 2^63 - 1.
		QTest::newRow("id beyond 64 bits saturates")
			<< QByteArray(R"({"id":1e30})") << "Platform"
			<< "Platform  |  Offline" << false << QByteArray("9223372036854775807");
		// Unlike the shown texts, the id keeps its spaces, since the service has to get back
		// exactly what it sent. The slash becomes %2F so that the id stays a single path segment.
		QTest::newRow("id text untrimmed") << QByteArray(R"({"id":" abc/1 "})") << "Platform"
						   << "Platform  |  Offline" << false << QByteArray("%20abc%2F1%20");
		// An id that is neither text nor number becomes empty, and the row is shown all the same.
		QTest::newRow("id boolean") << QByteArray(R"({"id":true})") << "Platform"
					    << "Platform  |  Offline" << false << QByteArray();
		QTest::newRow("id missing") << QByteArray(R"({"name":"No id"})") << "No id"
					    << "Platform  |  Offline" << false << QByteArray();
		// An element that is no object still makes a row, filled with the defaults, so the number
		// of rows matches the number of elements received.
		QTest::newRow("not an object") << QByteArray("7") << "Platform"
					       << "Platform  |  Offline" << false << QByteArray();
		// Tags and entities have to appear literally: neither "<b>" nor "&amp;" is interpreted
		// when the row is drawn or read out.
		QTest::newRow("markup shows as typed")
			<< QByteArray(R"({"id":"h","name":"<b>Bold</b> &amp;","providerName":"<i>P</i>",)"
				      R"("status":"<a href='x'>on</a>"})")
			<< "<b>Bold</b> &amp;"
			<< "<i>P</i>  |  <a href='x'>on</a>" << false << QByteArray("h");
		// A line break becomes a space, and "\r\n" becomes one space rather than two. The
		// direction controls U+202E and U+2066 are each replaced by U+FFFD, so they cannot reorder
		// the text around them.
		QTest::newRow("line breaks and bidirectional controls on one line")
			<< QByteArray(R"({"id":"l","name":"Main\nVantiro Support","providerName":"Tw\u202eitch",)"
				      R"("status":"live\r\nsince\u2066 now"})")
			<< "Main Vantiro Support"
			<< "Tw\ufffditch  |  live since\ufffd now" << false << QByteArray("l");
	}

	void rowReadsTheChannelObject()
	{
		QFETCH(QByteArray, channel);
		QFETCH(QString, name);
		QFETCH(QString, detail);
		QFETCH(bool, selected);
		QFETCH(QByteArray, idInPath);

		refreshWithReply(channelListBody("[" + channel + "]"));
		const ListContents contents = list();
		QCOMPARE(contents.rows.size(), 1);
		const ChannelRow row = contents.rows.first();
		QVERIFY(row.list);
		QCOMPARE(row.name(), name);
		QCOMPARE(row.detail(), detail);
		QCOMPARE(row.checked(), selected);
		QCOMPARE(row.nameColor(), selected ? enabledName : disabledName);
		QCOMPARE(row.detailColor(), selected ? enabledDetail : disabledDetail);
		QCOMPARE(row.removeText(), QString(QChar(0x00D7)));
		// The tool tips of the switch and the remove control where they are drawn, none over the texts.
		QCOMPARE(row.toolTipAt(row.switchCenter()), QStringLiteral("Include this channel in the next stream"));
		QCOMPARE(row.toolTipAt(row.removeCenter()), QStringLiteral("Remove this connected channel"));
		QCOMPARE(row.toolTipAt(row.list->rowParts(0).name.center()), QString());
		// A screen reader hears the texts as the row shows them, the switch named after its channel and
		// platform with its state, and the removal by the channel's name; every part usable.
		const QString platform = detail.section(QStringLiteral("  |  "), 0, 0);
		QCOMPARE(row.spokenName(VantiroChannelModel::TextColumn), name);
		QCOMPARE(row.spokenCell(VantiroChannelModel::TextColumn)->text(QAccessible::Description), detail);
		// The platform is the part of the detail before the separator: "Twitch  |  live" with the
		// name "Main" is spoken as "Main (Twitch)". When the name itself fell back to the
		// platform, both parts are the same, as in "kick (kick)".
		QCOMPARE(row.spokenName(VantiroChannelModel::SwitchColumn),
			 QStringLiteral("%1 (%2)").arg(name, platform));
		QVERIFY(row.spokenState(VantiroChannelModel::SwitchColumn).checkable);
		QCOMPARE(bool(row.spokenState(VantiroChannelModel::SwitchColumn).checked), selected);
		QCOMPARE(row.spokenName(VantiroChannelModel::RemoveColumn), QStringLiteral("Remove ") + name);
		for (int column = 0; column < VantiroChannelModel::ColumnCount; ++column)
			QVERIFY(!row.spokenState(column).disabled);
		QCOMPARE(access().channelCountLabel()->text(),
			 QStringLiteral("%1 of 1 selected").arg(selected ? 1 : 0));

		// The id is what the service receives back when the row is toggled.
		const QByteArray path = "/api/channels/" + idInPath + "/selection";
		// The request goes out even when the channel has no usable id; the path then has an empty
		// segment, "/api/channels//selection".
		clickSwitch(row);
		QVERIFY(fixture->waitForRequests("POST", path));
		const auto sent = emulator().requestsTo("POST", path);
		QCOMPARE(sent.size(), 1);
		// The body is compared byte for byte and holds the opposite of the received state. A value
		// that was not accepted as true, such as "selected":1, therefore sends true on the first
		// click.
		QCOMPARE(sent.first().body, QByteArray(selected ? R"({"selected":false})" : R"({"selected":true})"));
	}

	// On and off differ by where the knob is, not only by colour: the knob's side is drawn in the
	// knob's colour, the other side in the track's.
	void theSwitchShowsItsStateByItsKnob()
	{
		refreshWithReply(
			channelListBody(R"([{"id":"a","name":"On","selected":true},{"id":"b","name":"Off"}])"));
		QCOMPARE(list().rows.size(), 2);
		VantiroChannelList *shown = list().rows.first().list;
		const QImage picture = shown->viewport()->grab().toImage();
		// Row geometry is in logical pixels while the grabbed image has physical ones. At a ratio
		// of 2, the point (10, 8) is read at (20, 16).
		const qreal ratio = picture.devicePixelRatio();
		const auto colourAt = [&](const QPointF &at) {
			return QColor(picture.pixel((at * ratio).toPoint()));
		};
		// Adds up the differences of red, green and blue and accepts a sum below 40, so slight
		// blending at the sampled point passes: 10 off in each channel makes 30, but 15 in each
		// makes 45 and fails.
		const auto near = [](const QColor &a, const QColor &b) {
			return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
				       std::abs(a.blue() - b.blue()) <
			       40;
		};
		for (int row = 0; row < 2; ++row) {
			const QRectF toggle = shown->rowParts(row).toggle;
			// The knob is taken to be as wide as the switch is high, so its centre lies half a
			// height in from the end where it rests.
			const QPointF left(toggle.left() + toggle.height() / 2.0, toggle.center().y());
			const QPointF right(toggle.right() + 1 - toggle.height() / 2.0, toggle.center().y());
			const bool on = row == 0;
			const QColor knob =
				(on ? vantiro::palette::switchOnKnob : vantiro::palette::switchOffKnob).toQColor();
			QVERIFY2(near(colourAt(on ? right : left), knob),
				 qPrintable(colourAt(on ? right : left).name()));
			// The other end must not look like the knob. Without this check a switch filled evenly
			// with the knob's colour would pass in both states.
			QVERIFY2(!near(colourAt(on ? left : right), knob),
				 qPrintable(colourAt(on ? left : right).name()));
		}
	}

	// A name the row has to elide shows whole in a tool tip over the texts; one that fits has none.
	void anElidedNameHasAToolTip_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("toolTip");
		const QString longName = QStringLiteral("The Friday Night Community Stream With Everyone On Board");
		QTest::newRow("fits") << QStringLiteral("Main") << QString();
		QTest::newRow("elided") << longName << longName;
		// A name of 1000 characters is shortened to 384 and an ellipsis before the row has to fit
		// it, so the tool tip shows the shortened text and not the whole name.
		QTest::newRow("cut before the row")
			<< QString(1000, QLatin1Char('x')) << QString(384, QLatin1Char('x')) + QChar(0x2026);
		// Qt may read a tool tip as rich text, so a name with markup is escaped for it, although
		// the row itself draws the name as it is.
		QTest::newRow("markup shows as typed")
			<< QStringLiteral("<b>") + longName << QStringLiteral("&lt;b&gt;") + longName;
	}

	void anElidedNameHasAToolTip()
	{
		QFETCH(QString, name);
		QFETCH(QString, toolTip);
		// The body is built as a JSON document rather than pasted together, so every name in the
		// table is escaped properly for the wire.
		refreshWithReply(channelListBody(QJsonDocument(QJsonArray{QJsonObject{{"id", "a"}, {"name", name}}})
							 .toJson(QJsonDocument::Compact)));
		QCOMPARE(list().rows.size(), 1);
		const ChannelRow row = list().rows.first();
		VantiroChannelList *shown = row.list;
		// Makes sure the long name really cannot fit; in a wider name area it would not be elided
		// and would rightly have no tool tip.
		QVERIFY(shown->rowParts(0).name.width() < 400);
		const QString tip = row.toolTipAt(shown->rowParts(0).name.center());
		// For an escaped name only the presence of the escaped text is asked for, as the tip may
		// have more around it. Plain tips must match exactly, including the empty one of a name
		// that fits.
		if (toolTip.startsWith(QLatin1String("&lt;")))
			QVERIFY2(tip.contains(toolTip), qPrintable(tip));
		else
			QCOMPARE(tip, toolTip);
		QCOMPARE(row.toolTipAt(shown->rowParts(0).detail.center()), tip);
		QCOMPARE(row.toolTipAt(row.switchCenter()), QStringLiteral("Include this channel in the next stream"));
	}

	void togglingRestylesAtOnceAndTheListHasTheLastWord()
	{
		emulator().setChannels(QJsonArray{QJsonObject{{"id", "a"}, {"name", "One"}, {"selected", true}},
						  QJsonObject{{"id", "b"}, {"name", "Two"}, {"selected", false}}});
		signIn();
		QTRY_COMPARE(list().rows.size(), 2);
		QCOMPARE(access().channelCountLabel()->text(), QStringLiteral("1 of 2 selected"));
		const ChannelRow two = list().rows.at(1);
		QCOMPARE(two.name(), QStringLiteral("Two"));

		// Drops what the sign-in sent, so the GET awaited near the end can only be the re-fetch
		// that follows the toggle.
		emulator().clearRequests();
		const QString platformsBefore = access().platformsLabel()->text();
		QSignalSpy loaded(&access().api(), &VantiroApi::channelsLoaded);
		clickSwitch(two);
		// Restyled at once; the counts wait for the service.
		QCOMPARE(two.nameColor(), enabledName);
		QCOMPARE(two.detailColor(), enabledDetail);
		QCOMPARE(access().channelCountLabel()->text(), QStringLiteral("1 of 2 selected"));
		QCOMPARE(access().platformsLabel()->text(), platformsBefore);

		QVERIFY(fixture->waitForRequests("POST", "/api/channels/b/selection"));
		const auto sent = emulator().requestsTo("POST", "/api/channels/b/selection").first();
		QCOMPARE(sent.json(), (QJsonObject{{"selected", true}}));
		QCOMPARE(sent.header("Authorization"), "Bearer " + emulator().demoToken().toUtf8());

		// The re-fetch after success rebuilds the list from the service's state.
		QVERIFY(waitForCount(loaded));
		QVERIFY(fixture->waitForRequests("GET", "/api/channels"));
		QTRY_COMPARE(access().channelCountLabel()->text(), QStringLiteral("2 of 2 selected"));
		QCOMPARE(access().platformsLabel()->text(), QStringLiteral("2 selected"));
		QCOMPARE(list().rows.size(), 2);
		QVERIFY(list().rows.at(1).checked());
	}

	void failedToggleKeepsTheRowAsTheUserSetIt()
	{
		refreshWithReply(channelListBody(R"([{"id":"a","name":"One"}])"));
		const ChannelRow row = list().rows.first();
		VantiroEmulator::ScriptedReply refused;
		refused.status = 500;
		refused.body = R"({"error":"Selection is locked."})";
		emulator().scriptNext("POST", "/api/channels/a/selection", refused);

		QSignalSpy failed(&access().api(), &VantiroApi::requestFailed);
		clickSwitch(row);
		QVERIFY(waitForCount(failed));
		QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Update channel"));
		QCOMPARE(access().accountStatusLabel()->text(), QStringLiteral("Update channel: Selection is locked."));
		QVERIFY(row.checked());
		QCOMPARE(row.nameColor(), enabledName);
		QCOMPARE(row.detailColor(), enabledDetail);
		QCOMPARE(access().channelCountLabel()->text(), QStringLiteral("0 of 1 selected"));
		// The single GET is the one from the first line of the test. A refused toggle does not
		// fetch again, which is why the row shows on while the header still counts 0 of 1.
		QVERIFY(emulator().requestsTo("GET", "/api/channels").size() == 1);
	}

	// The periodic refresh mostly repeats itself: the rows on screen stay as they are and
	// nothing is drawn again, until the user has toggled one, when the same list shows the
	// service's state again.
	void identicalListKeepsTheRowsUntilOneIsToggled()
	{
		const QByteArray body = channelListBody(R"([{"id":"a","name":"One"}])");
		refreshWithReply(body);
		VantiroChannelList *channels = access().channelList();
		QTRY_VERIFY(channels->isVisible());
		const ChannelRow row = list().rows.first();
		// A reset would mean that the rows were replaced, a data change that some were updated. A
		// repeated list may cause neither.
		QSignalSpy reset(channels->channels(), &QAbstractItemModel::modelReset);
		QSignalSpy changed(channels->channels(), &QAbstractItemModel::dataChanged);
		// The first list is drawn; from now on nothing is.
		PaintCounter paints(channels->viewport());
		QTRY_VERIFY(paints.count > 0);
		settleScreen();
		// The counter starts from zero only once the first drawing is through, or a late first
		// paint would be taken for one caused by the repeated list.
		paints.count = 0;
		refreshWithReply(body);
		settleScreen();
		QCOMPARE(reset.count(), 0);
		QCOMPARE(changed.count(), 0);
		QCOMPARE(paints.count, 0);

		VantiroEmulator::ScriptedReply refused;
		refused.status = 500;
		refused.body = R"({"error":"Selection is locked."})";
		emulator().scriptNext("POST", "/api/channels/a/selection", refused);
		QSignalSpy failed(&access().api(), &VantiroApi::requestFailed);
		clickSwitch(row);
		QVERIFY(waitForCount(failed));
		QVERIFY(row.checked());
		// The body equals the last one received, so comparing it with that alone would skip it and
		// leave the switch on. After a toggle the same list has to be applied again, which turns
		// the row off.
		refreshWithReply(body);
		QVERIFY(!list().rows.first().checked());
		QCOMPARE(list().rows.first().nameColor(), disabledName);
		QTRY_VERIFY(paints.count > 0);
	}

	// A status that changed is drawn again in its row; the rows around it are left as they are.
	void aChangedListDrawsTheChangedRowsOnly()
	{
		// The three channels are the same on each call except for the status of the middle one, so
		// ids, names and order give no reason to replace the rows.
		const auto body = [](const char *middleStatus) {
			return channelListBody(QByteArray(R"([{"id":"a","name":"One","status":"Live"},)") +
					       R"({"id":"b","name":"Two","status":")" + middleStatus + R"("},)" +
					       R"({"id":"c","name":"Three","status":"Live"}])");
		};
		refreshWithReply(body("Offline"));
		VantiroChannelList *channels = access().channelList();
		QTRY_VERIFY(channels->isVisible());
		PaintCounter paints(channels->viewport());
		QWidget *container = access().channelsContainer();
		// The parent is watched because its paint regions and container->geometry() share the
		// parent's coordinates and can be compared directly at the end.
		PaintCounter underneath(container->parentWidget());
		QTRY_VERIFY(paints.count > 0);
		settleScreen();
		paints.count = 0;
		// Clears the area as well as the count; otherwise the first drawing of the whole list
		// would still be in it and the untouched rows would seem to have been painted.
		paints.painted = QRegion();
		underneath.painted = QRegion();
		refreshWithReply(body("Live"));
		settleScreen();
		QTRY_VERIFY(paints.count > 0);
		QCOMPARE(list().rows.at(1).detail(), QStringLiteral("Platform  |  Live"));
		QVERIFY(paints.painted.contains(channels->rowParts(1).panel));
		QVERIFY(!paints.painted.intersects(channels->rowParts(0).panel));
		QVERIFY(!paints.painted.intersects(channels->rowParts(2).panel));
		// The list's background covers the dock's own: nothing of the dock is drawn under it again.
		QVERIFY(!underneath.painted.intersects(container->geometry()));
	}

	// A list that changed its channels replaces the rows, and the user's place in it stays.
	void aReplacedListKeepsTheScrollPosition()
	{
		QJsonArray channels;
		for (int i = 0; i < 60; ++i)
			channels.append(
				QJsonObject{{"id", QString::number(i)}, {"name", QStringLiteral("Channel %1").arg(i)}});
		refreshWithReply(channelListBody(QJsonDocument(channels).toJson(QJsonDocument::Compact)));
		VantiroChannelList *shown = access().channelList();
		QTRY_VERIFY(shown->isVisible());
		QTRY_VERIFY(shown->verticalScrollBar()->maximum() > 0);
		// The middle is well away from both ends, so a jump to the top or to the bottom after the
		// reset cannot pass for a kept position.
		const int middle = shown->verticalScrollBar()->maximum() / 2;
		shown->verticalScrollBar()->setValue(middle);
		const int firstShown = shown->rowAt(0);

		QSignalSpy reset(shown->channels(), &QAbstractItemModel::modelReset);
		// Added at the end, so the rows above keep their places and the same scroll value has to
		// show the same first row.
		channels.append(QJsonObject{{"id", "new"}, {"name", "New"}});
		refreshWithReply(channelListBody(QJsonDocument(channels).toJson(QJsonDocument::Compact)));
		settleScreen();
		// A different set of channels takes the path of a full reset, exactly once, unlike the
		// changed status above that only updates its row.
		QCOMPARE(reset.count(), 1);
		QCOMPARE(list().rows.size(), 61);
		QCOMPARE(shown->verticalScrollBar()->value(), middle);
		QCOMPARE(shown->rowAt(0), firstShown);
	}

	void removalAsksFirst_data()
	{
		QTest::addColumn<QString>("answer");
		QTest::addColumn<bool>("sent");

		QTest::newRow("Yes") << "yes" << true;
		QTest::newRow("Cancel") << "cancel" << false;
		// Return presses the default button, so this row fails if the default ever moves to Yes.
		QTest::newRow("Enter answers Cancel") << "enter" << false;
		QTest::newRow("Escape") << "escape" << false;
	}

	void removalAsksFirst()
	{
		QFETCH(QString, answer);
		QFETCH(bool, sent);
		// The slash in the id checks the encoding in the removal path, and the tags in the name
		// check that the question shows them literally.
		emulator().setChannels(QJsonArray{QJsonObject{{"id", "ch/1"}, {"name", "<b>Main</b>"}},
						  QJsonObject{{"id", "ch-2"}, {"name", "Other"}}});
		signIn();
		QTRY_COMPARE(list().rows.size(), 2);
		emulator().clearRequests();

		// The two button pointers are only compared with each other once the box is closed and are
		// not followed, as the buttons may be gone by then.
		struct Seen {
			QString title, text;
			Qt::TextFormat format = Qt::AutoText;
			QMessageBox::StandardButtons buttons;
			QAbstractButton *defaultButton = nullptr;
			QAbstractButton *cancel = nullptr;
			QWidget *parent = nullptr;
		} seen;
		// Set up before the click, since the question is answered from this handler while it is
		// open. Everything is read from the box before a button is pressed, because that press
		// closes it.
		ModalAnswerer answerer({[&](QWidget *widget) {
			auto *box = qobject_cast<QMessageBox *>(widget);
			if (!box)
				return false;
			seen = {box->windowTitle(),     box->text(),          box->textFormat(),
				box->standardButtons(), box->defaultButton(), box->button(QMessageBox::Cancel),
				box->parentWidget()};
			if (answer == "yes")
				messageBoxButton(box, QMessageBox::Yes)->click();
			else if (answer == "cancel")
				messageBoxButton(box, QMessageBox::Cancel)->click();
			else if (answer == "enter")
				QTest::keyClick(box, Qt::Key_Return);
			else
				QTest::keyClick(box, Qt::Key_Escape);
			return true;
		}});
		list().rows.first().clickRemove();
		QTRY_COMPARE(answerer.answered(), 1);
		QVERIFY(!answerer.timedOut());

		QCOMPARE(seen.title, QStringLiteral("Remove Channel"));
		// These channels have no provider, so the question names the default "Platform". The tags
		// stay visible because the box is set to plain text.
		QCOMPARE(seen.text,
			 QStringLiteral("Remove <b>Main</b> (Platform) from Vantiro? You can connect it again later."));
		QCOMPARE(seen.format, Qt::PlainText);
		QCOMPARE(seen.buttons, QMessageBox::Yes | QMessageBox::Cancel);
		QCOMPARE(seen.defaultButton, seen.cancel);
		QCOMPARE(seen.parent, channelsRoot());
		// The row stays until the next list arrives.
		QCOMPARE(list().rows.size(), 2);

		if (sent) {
			QVERIFY(fixture->waitForRequests("POST", "/api/channels/ch%2F1/remove"));
			QCOMPARE(emulator().requestsTo("POST", "/api/channels/ch%2F1/remove").first().body,
				 QByteArray("{}"));
			QVERIFY(fixture->waitForRequests("GET", "/api/channels"));
			QTRY_COMPARE(list().rows.size(), 1);
			QCOMPARE(list().rows.first().name(), QStringLiteral("Other"));
		} else {
			// Waiting for a later round trip turns "nothing sent yet" into "nothing sent". It also
			// empties the list, so the check that both rows stayed comes before it.
			settleRequests();
			QCOMPARE(emulator().requestsTo("POST", "/api/channels/ch%2F1/remove").size(), 0);
		}
	}

	void removalQuestionOutlivesARebuild()
	{
		emulator().setChannels(QJsonArray{QJsonObject{{"id", "gone"}, {"name", "Gone soon"}},
						  QJsonObject{{"id", "stays"}, {"name", "Stays"}}});
		signIn();
		QTRY_COMPARE(list().rows.size(), 2);
		const ChannelRow row = list().rows.first();
		QSignalSpy loaded(&access().api(), &VantiroApi::channelsLoaded);

		bool refreshed = false;
		// The first call starts the refresh and leaves the question open. Later calls wait until
		// all three new rows are shown, and only then is Yes pressed, so the answer surely comes
		// after the rebuild.
		ModalAnswerer answerer({[&](QWidget *widget) {
			if (!refreshed) {
				// The 10-second refresh comes in while the question is open, with a change that
				// puts another channel where the asking row was.
				refreshed = true;
				emulator().setChannels(
					QJsonArray{QJsonObject{{"id", "stays"}, {"name", "Stays, renamed"}},
						   QJsonObject{{"id", "new"}, {"name", "New"}},
						   QJsonObject{{"id", "gone"}, {"name", "Gone soon"}}});
				access().runPeriodicRefresh();
				return false;
			}
			if (list().rows.size() != 3)
				return false; // not yet shown
			messageBoxButton(widget, QMessageBox::Yes)->click();
			return true;
		}});
		emulator().clearRequests();
		row.clickRemove();
		QTRY_COMPARE(answerer.answered(), 1);
		QVERIFY(!answerer.timedOut());
		QVERIFY(loaded.count() >= 1);
		QCOMPARE(list().rows.first().name(), QStringLiteral("Stays, renamed"));

		// The removal has to go to the channel that was asked about. "gone" has moved from the
		// first row to the third, so looking the row up by its position would remove "stays"
		// instead.
		QVERIFY(fixture->waitForRequests("POST", "/api/channels/gone/remove"));
		QTRY_COMPARE(list().rows.size(), 2);
		QCOMPARE(emulator().requestsTo("POST", "/api/channels/stays/remove").size(), 0);
	}

	void dialogsCloseWithTheDock_data()
	{
		QTest::addColumn<bool>("removal");
		QTest::newRow("removal question") << true;
		QTest::newRow("manual destination") << false;
	}

	// OBS Studio takes the docks away (unload) while a dialog of the dock is open.
	void dialogsCloseWithTheDock()
	{
		QFETCH(bool, removal);
		refreshWithReply(channelListBody(R"([{"id":"a","name":"One"}])"));
		// A guarded pointer turns null when the dialog is destroyed, which is how the test sees
		// that it was deleted and not merely hidden.
		QPointer<QWidget> dialog;
		ModalAnswerer answerer({[&](QWidget *widget) {
			dialog = widget;
			// Shuts down from inside the handler, while the dialog is still open. No button is
			// pressed; returning true only tells the answerer that it is done with this widget.
			fixture->controller->shutdown();
			return true;
		}});
		emulator().clearRequests();
		if (removal)
			list().rows.first().clickRemove();
		else
			menuEntry(QStringLiteral("Facebook Live Producer (manual fallback)"))->trigger();
		QTRY_COMPARE(answerer.answered(), 1);
		QVERIFY(!answerer.timedOut());
		QTRY_VERIFY(dialog.isNull());
		QVERIFY(!access().initialized());
		// A dialog closed by the shutdown counts as cancelled: neither a removal nor a new
		// destination may be sent.
		QCOMPARE(emulator().requests().size(), 0);
	}

	void browserEntriesStartAConnectionAndOpenTheUrl_data()
	{
		QTest::addColumn<QString>("entry");
		QTest::addColumn<QByteArray>("provider");

		QTest::newRow("Twitch") << "Twitch" << QByteArray("twitch");
		QTest::newRow("YouTube") << "YouTube" << QByteArray("youtube");
		QTest::newRow("Kick") << "Kick" << QByteArray("kick");
		QTest::newRow("Facebook") << "Facebook" << QByteArray("facebook");
	}

	void browserEntriesStartAConnectionAndOpenTheUrl()
	{
		QFETCH(QString, entry);
		QFETCH(QByteArray, provider);
		const QByteArray path = "/api/connections/" + provider + "/start";
		// The reply's URL is only recorded and compared, so the address does not have to lead
		// anywhere.
		const QUrl url(
			QStringLiteral("https://127.0.0.1/authorize/%1?state=x").arg(QString::fromLatin1(provider)));
		emulator().scriptNext("POST", path,
				      scriptedReply(QJsonDocument(QJsonObject{{"url", url.toString()}}).toJson()));

		QAction *action = menuEntry(entry);
		QVERIFY(action);
		action->trigger();
		QVERIFY(fixture->waitForRequests("POST", path));
		QCOMPARE(emulator().requestsTo("POST", path).first().body, QByteArray("{}"));
		QTRY_COMPARE(urls.opened.size(), 1);
		QCOMPARE(urls.opened.first(), url);
		// An empty status line shows that starting the connection was not reported as a failure.
		QCOMPARE(access().accountStatusLabel()->text(), QString());
	}

	void connectionWithoutUsableUrlOpensNothing()
	{
		// A file URL is handled as if the service had returned none: the request counts as failed
		// and nothing is passed on to be opened.
		emulator().scriptNext("POST", "/api/connections/twitch/start",
				      scriptedReply("{\"url\":\"file:///etc/passwd\"}"));
		QSignalSpy failed(&access().api(), &VantiroApi::requestFailed);
		menuEntry(QStringLiteral("Twitch"))->trigger();
		QVERIFY(waitForCount(failed));
		QCOMPARE(access().accountStatusLabel()->text(),
			 QStringLiteral("Connect twitch: No authorization URL was returned."));
		QVERIFY(urls.opened.isEmpty());
	}

	void manualDestinationFlow_data()
	{
		QTest::addColumn<QString>("entry");
		QTest::addColumn<QStringList>("answers"); // a null entry cancels
		QTest::addColumn<bool>("sent");
		QTest::addColumn<QJsonObject>("body");

		const QString facebook = QStringLiteral("Facebook Live Producer (manual fallback)");
		const QString instagram = QStringLiteral("Instagram Live Producer");
		const QString serverAsOffered = QStringLiteral("rtmps://live-api-s.facebook.com:443/rtmp/");
		// The name and the key are typed with spaces around them and sent without: "  My Page  "
		// becomes "My Page" and " FB-key-1 " becomes "FB-key-1".
		QTest::newRow("facebook, server as offered")
			<< facebook << QStringList{"  My Page  ", serverAsOffered, " FB-key-1 "} << true
			<< QJsonObject{{"provider", "facebook"},
				       {"displayName", "My Page"},
				       {"serverUrl", serverAsOffered},
				       {"streamKey", "FB-key-1"}};
		QTest::newRow("instagram")
			<< instagram << QStringList{"Insta", "rtmps://127.0.0.1:443/rtmp/", "IG-key"} << true
			<< QJsonObject{{"provider", "instagram"},
				       {"displayName", "Insta"},
				       {"serverUrl", "rtmps://127.0.0.1:443/rtmp/"},
				       {"streamKey", "IG-key"}};
		QTest::newRow("cancel the name") << facebook << QStringList{QString()} << false << QJsonObject();
		QTest::newRow("cancel the server")
			<< instagram << QStringList{"Insta", QString()} << false << QJsonObject();
		QTest::newRow("cancel the key")
			<< facebook << QStringList{"Page", serverAsOffered, QString()} << false << QJsonObject();
		// A blank answer ends the flow at its own step, just as a cancel does. The number of
		// answers in a row of this table is therefore also the number of dialogs that may appear.
		QTest::newRow("blank name") << instagram << QStringList{"   "} << false << QJsonObject();
		QTest::newRow("blank server") << facebook << QStringList{"Page", " \t "} << false << QJsonObject();
		QTest::newRow("blank key")
			<< instagram << QStringList{"Insta", "rtmps://127.0.0.1/rtmp/", "  "} << false << QJsonObject();
	}

	void manualDestinationFlow()
	{
		QFETCH(QString, entry);
		QFETCH(QStringList, answers);
		QFETCH(bool, sent);
		QFETCH(QJsonObject, body);
		const bool isFacebook = entry.startsWith(QLatin1String("Facebook"));
		const QString p = isFacebook ? QStringLiteral("Facebook") : QStringLiteral("Instagram");

		QList<SeenInput> seen;
		QList<ModalAnswerer::Handler> handlers;
		for (const QString &answer : answers)
			handlers.append(answerInput(&seen, answer));
		// Has to be in place before the trigger, with one handler for each expected dialog. The
		// dialogs are worked through inside trigger(), so the checks below can follow at once
		// without polling.
		ModalAnswerer answerer(handlers);
		QAction *action = menuEntry(entry);
		QVERIFY(action);
		action->trigger();
		QVERIFY(!answerer.timedOut());
		QCOMPARE(answerer.answered(), answers.size());

		// Always lists all three steps in their order; a flow that ends early is compared only
		// with as many of them as were seen.
		const QList<SeenInput> expected = {
			{"Add " + p + " Live", "Channel or account name:", QLineEdit::Normal, p, channelsRoot()},
			{p + " Live Server", "Paste the Server URL from " + p + " Live Producer:", QLineEdit::Normal,
			 isFacebook ? QStringLiteral("rtmps://live-api-s.facebook.com:443/rtmp/") : QString(),
			 channelsRoot()},
			{p + " Stream Key", "Paste the stream key. Vantiro encrypts it before storage:",
			 QLineEdit::Password, QString(), channelsRoot()},
		};
		QCOMPARE(seen.size(), answers.size());
		for (int i = 0; i < seen.size(); ++i) {
			QCOMPARE(seen[i].title, expected[i].title);
			QCOMPARE(seen[i].label, expected[i].label);
			QCOMPARE(seen[i].echo, expected[i].echo);
			QCOMPARE(seen[i].initial, expected[i].initial);
			QCOMPARE(seen[i].parent, expected[i].parent);
		}

		if (sent) {
			QVERIFY(fixture->waitForRequests("POST", "/api/connections/manual"));
			const auto requests = emulator().requestsTo("POST", "/api/connections/manual");
			QCOMPARE(requests.size(), 1);
			// Compared as JSON, so the order of the keys does not matter, but a missing or an
			// additional key does.
			QCOMPARE(requests.first().json(), body);
		} else {
			settleRequests();
			QCOMPARE(emulator().requestsTo("POST", "/api/connections/manual").size(), 0);
		}
	}

	void manualFlowOutlivesARebuild()
	{
		refreshWithReply(channelListBody(R"([{"id":"a","name":"One"}])"));
		// Created after the first list has arrived, so it counts only the one fetched while the
		// server dialog is open.
		QSignalSpy loaded(&access().api(), &VantiroApi::channelsLoaded);
		QList<SeenInput> seen;
		bool refreshed = false;
		// One handler for each dialog, in order. The middle one fetches another list on its first
		// call and gives no answer until the row named "Two" is shown, so the last two steps run
		// on a dock that has been rebuilt.
		ModalAnswerer answerer(
			{answerInput(&seen, QStringLiteral("Page")),
			 [&](QWidget *widget) {
				 if (!refreshed) {
					 refreshed = true;
					 emulator().scriptNext(
						 "GET", "/api/channels",
						 scriptedReply(channelListBody(R"([{"id":"b","name":"Two"}])")));
					 access().api().fetchChannels();
					 return false;
				 }
				 if (list().rows.isEmpty() || list().rows.first().name() != QLatin1String("Two"))
					 return false;
				 return answerInput(&seen, QStringLiteral("rtmps://127.0.0.1/rtmp/"))(widget);
			 },
			 answerInput(&seen, QStringLiteral("key"))});
		menuEntry(QStringLiteral("Instagram Live Producer"))->trigger();
		QVERIFY(!answerer.timedOut());
		QCOMPARE(answerer.answered(), 3);
		QCOMPARE(loaded.count(), 1);
		QCOMPARE(list().rows.first().name(), QStringLiteral("Two"));

		QVERIFY(fixture->waitForRequests("POST", "/api/connections/manual"));
		// The name was entered before the rebuild and the server and key after it; all of them
		// have to arrive together in one request.
		QCOMPARE(emulator().requestsTo("POST", "/api/connections/manual").first().json(),
			 (QJsonObject{{"provider", "instagram"},
				      {"displayName", "Page"},
				      {"serverUrl", "rtmps://127.0.0.1/rtmp/"},
				      {"streamKey", "key"}}));
	}

	// Signed out there is no account to add a channel to or to list: both wait for a session.
	void actionsNeedASession()
	{
		QVERIFY(access().api().sessionToken().isEmpty());
		// The same button object is checked before the sign-in, after it and after the logout, so
		// the dock has to switch this button on and off rather than create a new one.
		QPushButton *refresh = refreshButton();
		QVERIFY(!refresh->isEnabled());
		QVERIFY(!addChannelButton()->isEnabled());
		// Clicks on disabled buttons must have no effect. If this one sent a request, the count
		// after the sign-in would be more than one.
		QTest::mouseClick(refresh, Qt::LeftButton);
		QTest::mouseClick(addChannelButton(), Qt::LeftButton);
		QVERIFY(!addChannelButton()->menu()->isVisible());

		signIn();
		QVERIFY(refresh->isEnabled());
		QVERIFY(addChannelButton()->isEnabled());
		// Only the sign-in's own list was asked for.
		QCOMPARE(emulator().requestsTo("GET", "/api/channels").size(), 1);
		QVERIFY(emulator().requestsTo("GET", "/api/channels").first().hasHeader("Authorization"));

		access().api().logout();
		// Checked without waiting for a reply to the logout: the buttons are disabled as soon as
		// it is called.
		QVERIFY(!refresh->isEnabled());
		QVERIFY(!addChannelButton()->isEnabled());
	}

	void channelListReplyKeepsOrReplacesTheAccount()
	{
		signIn();
		const QJsonObject before = access().account();
		QVERIFY(!before.isEmpty());
		// The empty user object in this reply means no news about the account and must not wipe
		// it.
		refreshWithReply(channelListBody("[]"));
		QCOMPARE(access().account(), before);

		// A user object with content replaces the stored account, even though it came along with a
		// channel list.
		refreshWithReply(R"({"channels":[],"user":{"name":"Renamed","email":"demo@vantiro.test"}})");
		QCOMPARE(access().account().value(QStringLiteral("name")).toString(), QStringLiteral("Renamed"));
		// Not shown in the account dock until the account itself is loaded again.
		QVERIFY(access().accountNameLabel()->text() != QStringLiteral("Renamed"));
	}
};

// Supplies main() with an application object for the widgets and runs the private slots as tests.
// The class is declared in a .cpp file, so its generated meta-object code has to be included below
// it.
QTEST_MAIN(ChannelsDockTest)
#include "test-channels.moc"
