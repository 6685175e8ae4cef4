// SPDX-License-Identifier: GPL-2.0-or-later
// The chat dock through its widgets, against the emulator: the first replies,
// replies that change nothing, the send targets and what a send puts on the
// wire, and viewers' texts shown literally.

#include "plugin-fixture.hpp"
#include "row-changes-spy.hpp"
#include "vantiro-ui.hpp"
#include "wait-until.hpp"

#include <QAbstractItemModel>
#include <QDockWidget>
#include <QMainWindow>
#include <QScrollBar>
#include <QTextDocument>

namespace {

using Targets = QList<QPair<QString, QString>>; // item text, target value

// The provider doesn't appear in a row's text, which reads "channel • author: text"; it shows in
// the badge, the tool tip and the accessible text, so tests of those vary this argument.
QJsonObject message(const QString &provider, const QString &channel, const QString &author, const QString &text)
{
	return {{QStringLiteral("provider"), provider},
		{QStringLiteral("channel"), channel},
		{QStringLiteral("author"), author},
		{QStringLiteral("text"), text}};
}

// Numbering starts at 0 in each call, so messages(201) is messages(200) with one message more at
// the end. The tests rely on that to make a reply that repeats or continues the one before, built
// from new objects with equal content.
QJsonArray messages(int count, const QString &provider = QStringLiteral("twitch"))
{
	QJsonArray list;
	for (int i = 0; i < count; ++i)
		list.append(message(provider, QStringLiteral("Main"), QStringLiteral("viewer%1").arg(i),
				    QStringLiteral("message %1").arg(i)));
	return list;
}

// The id is a QJsonValue so that a row of test data can pass a string, a number, null or an array,
// the kinds a reply might hold.
QJsonObject adapter(const QString &provider, const QString &channel, const QJsonValue &channelId, bool connected,
		    const QString &detail = QString())
{
	QJsonObject object{{QStringLiteral("provider"), provider},
			   {QStringLiteral("channel"), channel},
			   {QStringLiteral("connected"), connected}};
	// An undefined value leaves the key out, while a default QJsonValue() is null, not undefined,
	// so it goes into the object as an explicit null.
	if (!channelId.isUndefined())
		object.insert(QStringLiteral("channelId"), channelId);
	if (!detail.isEmpty())
		object.insert(QStringLiteral("detail"), detail);
	return object;
}

// Both are connected, so the combo then holds five targets: all channels, the two platforms, then
// the two channels. Tests that choose "channel:yt-1" or "provider:youtube" depend on these ids and
// providers.
QJsonArray twoChannels()
{
	return {adapter(QStringLiteral("twitch"), QStringLiteral("Main"), QStringLiteral("tw-1"), true),
		adapter(QStringLiteral("youtube"), QStringLiteral("Tube"), QStringLiteral("yt-1"), true)};
}

// A notice is a row too, so a status text comes back as a list of one string, and a notice of two
// lines is still one string with a line feed in it.
QStringList rowsOf(const QListWidget *list)
{
	QStringList rows;
	for (int i = 0; i < list->count(); ++i)
		rows.append(list->item(i)->text());
	return rows;
}

// The pointers are compared, not the texts: a list rebuilt with the same messages would read the
// same, yet its selection and its items would be gone.
QList<QListWidgetItem *> itemsOf(const QListWidget *list)
{
	QList<QListWidgetItem *> items;
	for (int i = 0; i < list->count(); ++i)
		items.append(list->item(i));
	return items;
}

// toString() turns an entry without data into an empty string, so a test that must tell "no data"
// from "empty data" has to ask itemData() itself, as dockAsBuilt does.
Targets targetsOf(const QComboBox *combo)
{
	Targets targets;
	for (int i = 0; i < combo->count(); ++i)
		targets.append({combo->itemText(i), combo->itemData(i).toString()});
	return targets;
}

// What QToolTip shows for a text: markup-looking texts are rendered as rich text.
QString renderedToolTip(const QString &toolTip)
{
	if (!Qt::mightBeRichText(toolTip))
		return toolTip;
	// Going through a document gives back what the user reads: tags vanish, entities are decoded
	// and breaks become line feeds. A text that was not escaped would therefore come out different
	// from the message.
	QTextDocument document;
	document.setHtml(toolTip);
	return document.toPlainText();
}

// findData() gives -1 for a value that isn't there, and setting that index leaves the combo with
// no choice. The result tells the caller, which wraps the call in QVERIFY so that a missing target
// ends the test there.
bool selectTarget(QComboBox *combo, const QString &value)
{
	const int index = combo->findData(value);
	combo->setCurrentIndex(index);
	return index >= 0;
}

} // namespace

// Each test starts the plugin afresh, usually through startSignedIn(), feeds the dock replies with
// loadChat() or loadChatBody(), and then looks at the widgets or at the requests the emulator
// recorded. Both loaders return after chatLoaded has been seen, so the checks that follow need no
// wait of their own unless layout is involved.
class ChatTest : public QObject {
	Q_OBJECT

private:
	PluginFixture fixture;

	void startSignedIn()
	{
		fixture.start();
		// The emulator's own token is set directly, so no test has to go through the sign-in steps
		// before it can ask for the chat.
		fixture.access().api().setSessionToken(fixture.emulator.demoToken());
		QMainWindow *window = obshost::mainWindow();
		window->show();
		// Keyboard focus needs an active window, and some tests send keys or set the focus on the
		// chat input.
		window->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(window));
		// Done last, so requests recorded during the start don't count among those a test looks at
		// later.
		fixture.emulator.clearRequests();
	}

	// The emulator answers the next chat request with this; the dock handles it before we go on.
	void loadChat(const QJsonArray &list, const QJsonArray &adapters)
	{
		fixture.emulator.setChat(list, adapters);
		auto &api = fixture.access().api();
		// The spy has to exist before the request is made, since it counts just the signals
		// emitted after it was attached.
		QSignalSpy loaded(&api, &VantiroApi::chatLoaded);
		api.fetchChatMessages();
		QVERIFY(waitForCount(loaded));
	}

	// The emulator answers the next chat request with these bytes as they are.
	void loadChatBody(const QByteArray &body)
	{
		// Building the reply from JSON objects would settle the key order, the spacing and the
		// spelling of numbers; raw bytes let a test choose them.
		fixture.emulator.scriptNext("GET", "/api/chat/messages", scriptedReply(body));
		auto &api = fixture.access().api();
		QSignalSpy loaded(&api, &VantiroApi::chatLoaded);
		api.fetchChatMessages();
		QVERIFY(waitForCount(loaded));
	}

	// Taken from the emulator's record rather than from a signal, so it shows the JSON that
	// arrived, including keys that shouldn't be there.
	QList<QJsonObject> sentBodies() const
	{
		QList<QJsonObject> bodies;
		const auto requests = fixture.emulator.requestsTo("POST", "/api/chat/send");
		for (const auto &request : requests)
			bodies.append(request.json());
		return bodies;
	}

	// One send of our own, after everything sent before; its confirmation proves nothing else is on its way.
	QList<QJsonObject> sentBodiesAfterProbe()
	{
		auto &api = fixture.access().api();
		QSignalSpy outcome(&api, &VantiroApi::chatMessageSent);
		// Either outcome ends the wait, so a probe that is refused doesn't run into the timeout.
		QSignalSpy failed(&api, &VantiroApi::requestFailed);
		api.sendChatMessage(QStringLiteral("probe"), QString(), QString());
		// QTRY_VERIFY leaves the enclosing function with a plain return when it fails, which
		// doesn't compile in a function returning a list. The lambda returns nothing, so the macro
		// can stand inside it.
		[&]() {
			QTRY_VERIFY(!outcome.isEmpty() || !failed.isEmpty());
		}();
		QList<QJsonObject> bodies = sentBodies();
		// Just a last body reading "probe" is taken off. What remains was sent by the dock, so an
		// empty list means that the user's action put nothing on the wire.
		if (!bodies.isEmpty() && bodies.constLast().value(QStringLiteral("text")) == QLatin1String("probe"))
			bodies.removeLast();
		return bodies;
	}

private slots:
	// Qt Test calls this after each test function and each of its data rows, failed ones included,
	// so no row inherits a plugin, a session or a chosen target from the one before.
	void cleanup() { fixture.stop(); }

	void dockAsBuilt()
	{
		// A plain start without a token, unlike startSignedIn(): this is the dock as a signed-out
		// user meets it, with the input and the button disabled.
		fixture.start();
		auto a = fixture.access();
		QCOMPARE(rowsOf(a.chatList()), QStringList{"Sign in to see the chats of your channels."});
		QCOMPARE(targetsOf(a.chatTargetCombo()), (Targets{{"All channels", ""}}));
		// targetsOf() can't show this, since it reads missing data as an empty string.
		QVERIFY(!a.chatTargetCombo()->itemData(0).isValid());
		QVERIFY(!a.chatTargetCombo()->isEditable());
		QCOMPARE(a.chatInput()->placeholderText(), QStringLiteral("Send to the selected live chat"));
		QVERIFY(!a.chatInput()->isEnabled());
		QCOMPARE(a.chatSendButton()->text(), QStringLiteral("Send"));
		QVERIFY(!a.chatSendButton()->isEnabled());
	}

	void firstReplyWithoutMessages_data()
	{
		// With no messages the adapters decide everything. One connected adapter is enough for the
		// waiting notice and for sending; otherwise each adapter gives a line "channel: detail".
		// The targets are the entry for all, then each connected platform once, then each
		// connected channel, in the order of the reply.
		QTest::addColumn<QJsonArray>("adapters");
		QTest::addColumn<QStringList>("rows");
		QTest::addColumn<Targets>("targets");
		QTest::addColumn<bool>("canSend");
		// The blanks around the id are dropped: " tw-1 " becomes the target "channel:tw-1".
		QTest::newRow("one connected twitch")
			<< QJsonArray{adapter(QStringLiteral("twitch"), QStringLiteral("Main"),
					      QStringLiteral(" tw-1 "), true)}
			<< QStringList{"Chat connected. Waiting for viewer messages."}
			<< Targets{{"All connected channels", "all"},
				   {"All TWITCH channels", "provider:twitch"},
				   {QStringLiteral("TWITCH \u2022 Main"), "channel:tw-1"}}
			<< true;
		// Disconnected adapters offer no target of their own, neither platform nor channel. Their
		// two reasons share a single row, joined by a line feed.
		QTest::newRow("two not connected")
			<< QJsonArray{adapter(QStringLiteral("twitch"), QStringLiteral("Main"), QStringLiteral("tw-1"),
					      false, QStringLiteral("Token expired")),
				      adapter(QStringLiteral("kick"), QStringLiteral("Side"), QStringLiteral("k-1"),
					      false, QStringLiteral("Chat is off"))}
			<< QStringList{"Main: Token expired\nSide: Chat is off"}
			<< Targets{{"All connected channels", "all"}} << false;
		// No adapters still gives a row, one with empty text, rather than an empty list.
		QTest::newRow("no adapters")
			<< QJsonArray() << QStringList{""} << Targets{{"All connected channels", "all"}} << false;
		// A string read as an object has no fields, so the channel and the detail are empty and
		// just the separator ": " is left.
		QTest::newRow("adapter not an object") << QJsonArray{QStringLiteral("odd")} << QStringList{": "}
						       << Targets{{"All connected channels", "all"}} << false;
		// The string "true" is not the boolean true, so this channel counts as disconnected and
		// sending stays off.
		QTest::newRow("connected not a boolean")
			<< QJsonArray{QJsonObject{{"provider", "kick"}, {"channel", "K"}, {"connected", "true"}}}
			<< QStringList{"K: "} << Targets{{"All connected channels", "all"}} << false;
		// Numbers lose their fraction toward zero, so 42.9 gives "channel:42" and -7.5 gives
		// "channel:-7"; null and an array give an empty id. Kick is listed once as a platform
		// though three of its channels are connected, and the disconnected Twitch channel adds
		// nothing.
		QTest::newRow("provider lower-cased, ids of every kind")
			<< QJsonArray{adapter(QStringLiteral("YouTube"), QStringLiteral("Tube"), 42.9, true),
				      adapter(QStringLiteral("kick"), QStringLiteral("K1"), -7.5, true),
				      adapter(QStringLiteral("kick"), QStringLiteral("K2"), QJsonValue(), true),
				      adapter(QStringLiteral("kick"), QStringLiteral("K3"), QJsonArray{1}, true),
				      adapter(QStringLiteral("twitch"), QStringLiteral("Off"), QStringLiteral("x"),
					      false, QStringLiteral("down"))}
			<< QStringList{"Chat connected. Waiting for viewer messages."}
			<< Targets{{"All connected channels", "all"},
				   {"All YOUTUBE channels", "provider:youtube"},
				   {"All KICK channels", "provider:kick"},
				   {QStringLiteral("YOUTUBE \u2022 Tube"), "channel:42"},
				   {QStringLiteral("KICK \u2022 K1"), "channel:-7"},
				   {QStringLiteral("KICK \u2022 K2"), "channel:"},
				   {QStringLiteral("KICK \u2022 K3"), "channel:"}}
			<< true;
	}

	void firstReplyWithoutMessages()
	{
		QFETCH(QJsonArray, adapters);
		QFETCH(QStringList, rows);
		QFETCH(Targets, targets);
		QFETCH(bool, canSend);
		startSignedIn();
		auto a = fixture.access();
		loadChat(QJsonArray(), adapters);
		QCOMPARE(rowsOf(a.chatList()), rows);
		QCOMPARE(targetsOf(a.chatTargetCombo()), targets);
		// After the first reply the entry for all connected channels is the chosen one, whatever
		// else the list offers.
		QCOMPARE(a.chatTargetCombo()->currentIndex(), 0);
		QCOMPARE(a.chatInput()->isEnabled(), canSend);
		QCOMPARE(a.chatSendButton()->isEnabled(), canSend);
	}

	// 9007199254740993 is 2^53 + 1, which a double can't hold; passing through one would end the
	// id in 992. 1e20 is beyond a 64-bit integer, so it stays a double and has to be written out
	// in full, without an exponent.
	void largeChannelIdsKeepTheirDigits()
	{
		startSignedIn();
		auto a = fixture.access();
		// Sent as raw JSON so no double is involved on the way in.
		emit a.api().chatLoaded(
			QJsonArray(), QJsonDocument::fromJson(R"([{"provider":"twitch","channel":"A","connected":true,)"
							      R"("channelId":9007199254740993},)"
							      R"({"provider":"twitch","channel":"B","connected":true,)"
							      R"("channelId":1e20}])")
					      .array());
		// Both channels are on Twitch, so entry 0 is for all, entry 1 for the platform, and the
		// channels A and B follow at 2 and 3.
		QCOMPARE(a.chatTargetCombo()->itemData(2).toString(), QStringLiteral("channel:9007199254740993"));
		QCOMPARE(a.chatTargetCombo()->itemData(3).toString(), QStringLiteral("channel:100000000000000000000"));
	}

	void laterAdapterChangeKeepsTheStatusRow()
	{
		startSignedIn();
		auto a = fixture.access();
		const QJsonObject down = adapter(QStringLiteral("twitch"), QStringLiteral("Main"),
						 QStringLiteral("tw-1"), false, "Reconnecting");
		loadChat(QJsonArray(), {down});
		QCOMPARE(rowsOf(a.chatList()), QStringList{"Main: Reconnecting"});
		QVERIFY(!a.chatSendButton()->isEnabled());

		loadChat(QJsonArray(),
			 {adapter(QStringLiteral("twitch"), QStringLiteral("Main"), QStringLiteral("tw-1"), true)});
		// The messages were empty before and still are, so the row with the notice is left as it
		// was. The targets and the enabled state follow the adapters, which did change.
		QCOMPARE(rowsOf(a.chatList()), QStringList{"Main: Reconnecting"});
		// All connected channels, the Twitch platform and the channel itself; while the channel
		// was down there was just the first.
		QCOMPARE(a.chatTargetCombo()->count(), 3);
		QVERIFY(a.chatInput()->isEnabled() && a.chatSendButton()->isEnabled());

		// The same reply again: nothing changes, the enabled state is still applied.
		a.chatInput()->setEnabled(false);
		// The input was disabled by hand above, so finding it enabled afterwards shows that the
		// state is applied even for a reply that brings nothing new.
		loadChat(QJsonArray(),
			 {adapter(QStringLiteral("twitch"), QStringLiteral("Main"), QStringLiteral("tw-1"), true)});
		QVERIFY(a.chatInput()->isEnabled());
	}

	void unchangedReplyLeavesTheListAlone()
	{
		startSignedIn();
		auto a = fixture.access();
		QListWidget *list = a.chatList();
		// Enough rows to overflow the view, so there is a scroll position to lose.
		loadChat(messages(200), twoChannels());
		QCOMPARE(list->count(), 200);
		QScrollBar *bar = list->verticalScrollBar();
		QVERIFY(bar->maximum() > 0);
		QTRY_COMPARE(bar->value(), bar->maximum()); // a rebuilt list shows its newest message

		// The user scrolls up, selects a row and a target; the periodic reply repeats itself.
		list->setCurrentRow(57);
		// A place away from both ends: at the end the list would follow new messages, which is the
		// other case, tested further down.
		bar->setValue(bar->maximum() / 3);
		const int scrolled = bar->value();
		QVERIFY(selectTarget(a.chatTargetCombo(), QStringLiteral("channel:yt-1")));
		const QList<QListWidgetItem *> before = itemsOf(list);
		// Both spies are attached after the first load, so its rows don't count. They are not
		// reset later, so each check covers all replies since this point.
		RowChangesSpy comboChanged(a.chatTargetCombo()->model());
		RowChangesSpy listChanged(list->model());

		loadChat(messages(200), twoChannels());
		loadChat(messages(200), twoChannels());
		QCOMPARE(itemsOf(list), before);
		QCOMPARE(bar->value(), scrolled);
		// The current row belongs to an item, so it would be lost if the list were cleared and
		// filled again, even with equal texts.
		QCOMPARE(list->currentRow(), 57);
		QVERIFY(!listChanged.changed());
		QVERIFY(!comboChanged.changed());
		QCOMPARE(a.chatTargetCombo()->currentData().toString(), QStringLiteral("channel:yt-1"));

		// One message more while the streamer reads back: it is added, the view stays; the targets stay.
		loadChat(messages(201), twoChannels());
		QCOMPARE(list->count(), 201);
		QCOMPARE(list->item(200)->text(), QStringLiteral("Main \u2022 viewer200: message 200"));
		// This shows that the spy does notice changes, which gives weight to the earlier check
		// that it had seen none.
		QVERIFY(listChanged.changed());
		QCOMPARE(bar->value(), scrolled);
		QVERIFY(!comboChanged.changed());
		// Back at the end, the list follows the next message.
		list->scrollToBottom();
		loadChat(messages(202), twoChannels());
		QTRY_COMPARE(bar->value(), bar->maximum());

		// Messages emptied again: the status row comes back.
		loadChat(QJsonArray(), twoChannels());
		// Going from messages to none writes the notice again, unlike a reply where the messages
		// were empty already.
		QCOMPARE(rowsOf(list), QStringList{"Chat connected. Waiting for viewer messages."});
		QVERIFY(!comboChanged.changed());

		// A changed adapter list rebuilds the targets and keeps the chosen one.
		QJsonArray more = twoChannels();
		more.append(adapter(QStringLiteral("kick"), QStringLiteral("K"), QStringLiteral("k-1"), true));
		loadChat(QJsonArray(), more);
		QVERIFY(comboChanged.changed());
		// One entry for all, three platforms and three channels, where the two channels before
		// gave five.
		QCOMPARE(a.chatTargetCombo()->count(), 7);
		QCOMPARE(a.chatTargetCombo()->currentData().toString(), QStringLiteral("channel:yt-1"));
	}

	// Replies are compared with what is shown by content: neither the bytes nor the order of keys
	// count, any changed value does, and a reply seen before the last change shows again.
	void repliesComparedByContent_data()
	{
		// All bodies but the last set the scene; the two flags say what the last one alone may
		// rebuild. Messages and adapters are judged apart, so a change in one leaves the widget of
		// the other untouched.
		QTest::addColumn<QList<QByteArray>>("bodies");
		QTest::addColumn<QStringList>("rows");
		QTest::addColumn<bool>("rowsRebuilt"); // by the last reply
		QTest::addColumn<bool>("targetsRebuilt");
		const QByteArray a =
			R"({"messages":[{"provider":"twitch","channel":"Main","author":"ann","text":"hi"}],)"
			R"("adapters":[{"provider":"twitch","channel":"Main","channelId":42,"connected":true}]})";
		// The same content as the first body with keys in another order, more white space and the
		// id written 42.0, which must compare equal to 42.
		const QByteArray aOtherBytes =
			R"({ "adapters" : [ {"connected":true, "channelId":42.0, "channel":"Main", "provider":"twitch"} ],)"
			"\n"
			R"( "messages" : [ {"text":"hi", "author":"ann", "channel":"Main", "provider":"twitch"} ] })";
		// Differs from the first body in a single character of the message text; the adapters are
		// the same.
		const QByteArray b =
			R"({"messages":[{"provider":"twitch","channel":"Main","author":"ann","text":"hi!"}],)"
			R"("adapters":[{"provider":"twitch","channel":"Main","channelId":42,"connected":true}]})";
		// Differs from the first body in the adapter's channel name alone, so the id and therefore
		// the target's value stay the same.
		const QByteArray c =
			R"({"messages":[{"provider":"twitch","channel":"Main","author":"ann","text":"hi"}],)"
			R"("adapters":[{"provider":"twitch","channel":"Side","channelId":42,"connected":true}]})";
		const QString hi = QStringLiteral("Main \u2022 ann: hi");
		const QString changed = QStringLiteral("Main \u2022 ann: hi!");
		QTest::newRow("the same bytes again") << QList<QByteArray>{a, a} << QStringList{hi} << false << false;
		QTest::newRow("the same content in other bytes")
			<< QList<QByteArray>{a, aOtherBytes} << QStringList{hi} << false << false;
		QTest::newRow("one character changed")
			<< QList<QByteArray>{a, b} << QStringList{changed} << true << false;
		// The reply is compared with what is shown now, the second body, not with the first one,
		// so repeating it changes nothing.
		QTest::newRow("a change, then the same bytes again")
			<< QList<QByteArray>{a, b, b} << QStringList{changed} << false << false;
		// Here the last reply equals the first, but the rows on screen come from the second.
		// Taking it for known because it was seen before would leave "hi!" standing.
		QTest::newRow("back to the bytes before the change")
			<< QList<QByteArray>{a, b, a} << QStringList{hi} << true << false;
		QTest::newRow("back to that content in other bytes")
			<< QList<QByteArray>{a, b, aOtherBytes} << QStringList{hi} << true << false;
		QTest::newRow("only the adapters changed")
			<< QList<QByteArray>{a, c} << QStringList{hi} << false << true;
		QTest::newRow("the adapters back again")
			<< QList<QByteArray>{a, c, aOtherBytes} << QStringList{hi} << false << true;
	}

	void repliesComparedByContent()
	{
		QFETCH(QList<QByteArray>, bodies);
		QFETCH(QStringList, rows);
		QFETCH(bool, rowsRebuilt);
		QFETCH(bool, targetsRebuilt);
		startSignedIn();
		auto a = fixture.access();
		// The spies are made after this loop, so they record just what the last reply does.
		for (int i = 0; i + 1 < bodies.size(); ++i)
			loadChatBody(bodies.at(i));
		RowChangesSpy listChanged(a.chatList()->model());
		RowChangesSpy comboChanged(a.chatTargetCombo()->model());
		a.chatInput()->setEnabled(false); // every reply applies the enabled state, changed or not
		loadChatBody(bodies.constLast());
		QCOMPARE(rowsOf(a.chatList()), rows);
		QCOMPARE(listChanged.changed(), rowsRebuilt);
		QCOMPARE(comboChanged.changed(), targetsRebuilt);
		// Entry 2 is the channel, after the entry for all and the one platform. Whether the id
		// came as 42 or 42.0, the value reads the same.
		QCOMPARE(a.chatTargetCombo()->itemData(2).toString(), QStringLiteral("channel:42"));
		QVERIFY(a.chatInput()->isEnabled());
	}

	// Rows of a reply answer for themselves; what is set on one afterwards shows like on any row.
	void rowsTakeValuesSetLater()
	{
		startSignedIn();
		auto a = fixture.access();
		loadChat({message("twitch", "Main", "ann", "hi")}, twoChannels());
		QListWidgetItem *row = a.chatList()->item(0);
		QSignalSpy changed(a.chatList()->model(), &QAbstractItemModel::dataChanged);
		// An empty text set on the row has to hold. If empty were taken to mean "not set", the row
		// would show the message's text again.
		row->setText(QString());
		QCOMPARE(row->text(), QString());
		row->setToolTip(QStringLiteral("other"));
		QCOMPARE(row->toolTip(), QStringLiteral("other"));
		// One signal for each of the two setters; views repaint a row on this signal.
		QCOMPARE(changed.size(), 2);
		// Asking twice gives the same painting, and the icon still comes from the message after
		// the text and tool tip were replaced.
		QCOMPARE(row->icon().cacheKey(), a.chatList()->item(0)->icon().cacheKey());
		QVERIFY(!row->icon().isNull());
	}

	void targetSurvivesARebuild_data()
	{
		// The choice is kept by its value, not by its label or place. When the next reply no
		// longer offers that value, the choice falls back to "all", which is there even without
		// adapters.
		QTest::addColumn<QString>("selected");
		QTest::addColumn<QJsonArray>("next");
		QTest::addColumn<QString>("kept");
		const QJsonObject tw =
			adapter(QStringLiteral("twitch"), QStringLiteral("Main"), QStringLiteral("tw-1"), true);
		const QJsonObject yt =
			adapter(QStringLiteral("youtube"), QStringLiteral("Tube"), QStringLiteral("yt-1"), true);
		const QJsonObject yt2 =
			adapter(QStringLiteral("youtube"), QStringLiteral("Tube 2"), QStringLiteral("yt-2"), true);
		// The same id as before but not connected: the channel is still in the reply, yet it is no
		// longer a target.
		const QJsonObject ytDown = adapter(QStringLiteral("youtube"), QStringLiteral("Tube"),
						   QStringLiteral("yt-1"), false, "gone");
		// The label changes while the id stays, so a match by item text would lose the choice.
		const QJsonObject twRenamed =
			adapter(QStringLiteral("twitch"), QStringLiteral("Renamed"), QStringLiteral("tw-1"), true);
		// Ids are compared with case, so "TW-1" is another channel than "tw-1" and must not take
		// over its choice.
		const QJsonObject twOtherCase =
			adapter(QStringLiteral("twitch"), QStringLiteral("Main"), QStringLiteral("TW-1"), true);
		QTest::newRow("channel still there") << "channel:yt-1" << QJsonArray{yt2, yt, tw} << "channel:yt-1";
		QTest::newRow("channel renamed") << "channel:tw-1" << QJsonArray{twRenamed, yt} << "channel:tw-1";
		QTest::newRow("channel gone") << "channel:yt-1" << QJsonArray{tw} << "all";
		QTest::newRow("channel disconnected") << "channel:yt-1" << QJsonArray{tw, ytDown} << "all";
		QTest::newRow("identifier differs in case") << "channel:tw-1" << QJsonArray{twOtherCase, yt} << "all";
		// The chosen platform's first channel goes down, but a second one is connected, so
		// "provider:youtube" is still offered.
		QTest::newRow("platform kept by another channel")
			<< "provider:youtube" << QJsonArray{tw, ytDown, yt2} << "provider:youtube";
		QTest::newRow("platform gone") << "provider:youtube" << QJsonArray{tw, ytDown} << "all";
		QTest::newRow("all connected channels") << "all" << QJsonArray{yt2} << "all";
		QTest::newRow("everything gone") << "channel:tw-1" << QJsonArray() << "all";
	}

	void targetSurvivesARebuild()
	{
		QFETCH(QString, selected);
		QFETCH(QJsonArray, next);
		QFETCH(QString, kept);
		startSignedIn();
		auto a = fixture.access();
		loadChat(messages(3), twoChannels());
		QVERIFY(selectTarget(a.chatTargetCombo(), selected));
		loadChat(messages(3), next);
		QCOMPARE(a.chatTargetCombo()->currentData().toString(), kept);
	}

	void sentTargets_data()
	{
		// The prefix of the target decides the extra key: "channel:" adds channelId, "provider:"
		// adds provider, and "all" adds none, leaving the text alone in the body. The text travels
		// without the blanks around it.
		QTest::addColumn<QJsonArray>("adapters");
		QTest::addColumn<QString>("target");
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QJsonObject>("body");
		const QJsonArray channels = twoChannels();
		QTest::newRow("all") << channels << "all"
				     << "hello" << QJsonObject{{"text", "hello"}};
		QTest::newRow("one channel")
			<< channels << "channel:yt-1"
			<< "  hi there  " << QJsonObject{{"text", "hi there"}, {"channelId", "yt-1"}};
		QTest::newRow("one platform") << channels << "provider:twitch"
					      << "gg" << QJsonObject{{"text", "gg"}, {"provider", "twitch"}};
		// The id goes out as the string "42", in the form the target holds, not as the number 42.9
		// of the reply.
		QTest::newRow("numeric channel id")
			<< QJsonArray{adapter(QStringLiteral("kick"), QStringLiteral("K"), 42.9, true)} << "channel:42"
			<< "yo" << QJsonObject{{"text", "yo"}, {"channelId", "42"}};
		// Nothing follows "channel:", so there is no id to send; the key is left out and the body
		// is the same as for all channels.
		QTest::newRow("channel without id sends to all")
			<< QJsonArray{adapter(QStringLiteral("kick"), QStringLiteral("K"), QJsonValue(), true)}
			<< "channel:"
			<< "yo" << QJsonObject{{"text", "yo"}};
		QTest::newRow("markup and quotes travel as typed")
			<< channels << "all"
			<< "<b>\"&amp;\"</b>" << QJsonObject{{"text", "<b>\"&amp;\"</b>"}};
	}

	void sentTargets()
	{
		QFETCH(QJsonArray, adapters);
		QFETCH(QString, target);
		QFETCH(QString, typed);
		QFETCH(QJsonObject, body);
		startSignedIn();
		auto a = fixture.access();
		loadChat(QJsonArray(), adapters);
		QVERIFY(selectTarget(a.chatTargetCombo(), target));
		QTest::keyClicks(a.chatInput(), typed);
		QSignalSpy sent(&a.api(), &VantiroApi::chatMessageSent);
		// Made before the click, because the reload that follows an accepted message may come
		// before the other checks are done.
		QSignalSpy loaded(&a.api(), &VantiroApi::chatLoaded);
		a.chatSendButton()->click();
		QCOMPARE(a.chatInput()->text(), typed); // cleared only once the service has accepted it
		QVERIFY(waitForCount(sent));
		// Comparing the whole list catches a second send, and comparing whole bodies catches a key
		// that doesn't belong there.
		QCOMPARE(sentBodies(), QList<QJsonObject>{body});
		QVERIFY(a.chatInput()->text().isEmpty());
		QVERIFY(waitForCount(loaded)); // the chat is asked for again so the message shows
	}

	void returnSendsOnlyWhenEnabled()
	{
		startSignedIn();
		auto a = fixture.access();
		loadChat(QJsonArray(), {adapter(QStringLiteral("twitch"), QStringLiteral("Main"),
						QStringLiteral("tw-1"), false, "down")});
		// Setting the text works on a disabled input, which typing would not, so there is
		// something that could be sent by mistake.
		a.chatInput()->setText(QStringLiteral("too early"));
		QTest::keyClick(a.chatInput(), Qt::Key_Return);
		// A disabled input drops key events, so the signal is emitted by hand as well: the handler
		// itself must refuse to send while no channel is connected.
		emit a.chatInput()->returnPressed();
		QCOMPARE(sentBodiesAfterProbe(), QList<QJsonObject>());

		loadChat(QJsonArray(), twoChannels());
		QSignalSpy sent(&a.api(), &VantiroApi::chatMessageSent);
		a.chatInput()->setFocus();
		QTest::keyClick(a.chatInput(), Qt::Key_Return);
		QVERIFY(waitForCount(sent));
		QCOMPARE(sentBodies().constLast(), (QJsonObject{{"text", "too early"}}));
	}

	void blankTextIsNeverSent_data()
	{
		QTest::addColumn<QString>("typed");
		QTest::newRow("empty") << QString();
		QTest::newRow("blanks") << QStringLiteral("   ");
		// The line separator U+2028 counts as white space too, so nothing is left of this text
		// once it is trimmed.
		QTest::newRow("tab and line separator") << QStringLiteral("\t\u2028 ");
	}

	void blankTextIsNeverSent()
	{
		QFETCH(QString, typed);
		startSignedIn();
		auto a = fixture.access();
		loadChat(QJsonArray(), twoChannels());
		a.chatInput()->setText(typed);
		// Both ways of sending are tried before the single probe, which then speaks for the two of
		// them.
		a.chatSendButton()->click();
		QTest::keyClick(a.chatInput(), Qt::Key_Return);
		QCOMPARE(sentBodiesAfterProbe(), QList<QJsonObject>());
		QCOMPARE(a.chatInput()->text(), QString()); // the probe's confirmation cleared it
	}

	void failedSendKeepsTheText()
	{
		startSignedIn();
		auto a = fixture.access();
		loadChat(messages(2), twoChannels());
		// A refusal with a JSON error, whose text should reach the user in place of a bare status
		// number.
		VantiroEmulator::ScriptedReply refused;
		refused.status = 502;
		refused.body = R"({"error":"Chat relay unavailable"})";
		fixture.emulator.scriptNext("POST", "/api/chat/send", refused);
		QTest::keyClicks(a.chatInput(), QStringLiteral("keep me"));
		QSignalSpy failed(&a.api(), &VantiroApi::requestFailed);
		a.chatSendButton()->click();
		QVERIFY(waitForCount(failed));
		// The text is cleared on acceptance alone, so after a refusal the streamer can send again
		// without retyping.
		QCOMPARE(a.chatInput()->text(), QStringLiteral("keep me"));
		QCOMPARE(a.chatList()->count(), 2);
		// The name of the action comes first, then the service's own error text.
		QCOMPARE(a.accountStatusLabel()->text(), QStringLiteral("Send chat: Chat relay unavailable"));
	}

	void failedSendIsShownInTheChatDock()
	{
		startSignedIn();
		auto a = fixture.access();
		a.setSignedInUi(true); // the account page hides the account status line
		loadChat(messages(2), twoChannels());
		VantiroEmulator::ScriptedReply refused;
		refused.status = 502;
		refused.body = R"({"error":"Chat relay unavailable"})";
		fixture.emulator.scriptNext("POST", "/api/chat/send", refused);
		QTest::keyClicks(a.chatInput(), QStringLiteral("hello"));
		QSignalSpy failed(&a.api(), &VantiroApi::requestFailed);
		a.chatSendButton()->click();
		QVERIFY(waitForCount(failed));
		QCOMPARE(a.chatStatusLabel()->text(), QStringLiteral("Send chat: Chat relay unavailable"));
		// Asked relative to the dock, so the answer doesn't depend on whether the dock itself is
		// on screen at the moment, just on the label not being hidden within it.
		QVERIFY(a.chatStatusLabel()->isVisibleTo(
			fixture.access().docks().value(QStringLiteral("vantiro.chat"))));
	}

	// Service and viewer texts on one line, in the order they were written.
	void displayTextIsOneLineInWrittenOrder_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("shown");
		// The replacement character. Direction controls are turned into it rather than dropped, so
		// the reader can see that something stood there.
		const QString fffd(QChar(0xFFFD));
		QTest::newRow("plain") << QStringLiteral("hi there") << QStringLiteral("hi there");
		QTest::newRow("empty") << QString() << QString();
		QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("a b");
		// The pair counts once and a lone carriage return counts as well: "a\r\nb\rc" has two
		// breaks and gives two spaces.
		QTest::newRow("carriage return and line feed are one break")
			<< QStringLiteral("a\r\nb\rc") << QStringLiteral("a b c");
		// Three breaks give three spaces: a carriage return after a line feed is not the pair that
		// counts as one.
		QTest::newRow("breaks only") << QStringLiteral("\n\n\r") << QStringLiteral("   ");
		// Vertical tab, form feed, next line, line separator and paragraph separator each become a
		// space, like a line feed.
		QTest::newRow("other line breaks")
			<< QStringLiteral("1\u000b2\u000c3\u00854\u20285\u20296") << QStringLiteral("1 2 3 4 5 6");
		// With its line feed kept, a single message could look like two rows, the second under
		// another author's name.
		QTest::newRow("a forged second row") << QStringLiteral("hi\nMyChannel \u2022 Vantiro Support: click")
						     << QStringLiteral("hi MyChannel \u2022 Vantiro Support: click");
		QTest::newRow("overrides and embeddings")
			<< QStringLiteral("\u202eevil\u202c \u202aa\u202bb\u202dc")
			<< fffd + "evil" + fffd + " " + fffd + "a" + fffd + "b" + fffd + "c";
		QTest::newRow("isolates")
			<< QStringLiteral("\u2066x\u2067y\u2068z\u2069") << fffd + "x" + fffd + "y" + fffd + "z" + fffd;
		QTest::newRow("marks") << QStringLiteral("a\u200eb\u200fc\u061cd")
				       << "a" + fffd + "b" + fffd + "c" + fffd + "d";
		// Just the invisible controls are replaced; letters that run right to left by nature have
		// to stay readable.
		QTest::newRow("right-to-left letters stay")
			<< QStringLiteral("\u05e9\u05dc\u05d5\u05dd") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd");
		QTest::newRow("tabs and other controls stay")
			<< QStringLiteral("a\tb\u0007") << QStringLiteral("a\tb\u0007");
		// Escaping is not done here. It belongs where a text may be read as markup, such as a tool
		// tip.
		QTest::newRow("markup stays text") << QStringLiteral("<b>x</b>") << QStringLiteral("<b>x</b>");
	}

	void displayTextIsOneLineInWrittenOrder()
	{
		QFETCH(QString, text);
		// QTEST compares with the column of that name in the current data row, so "shown" needs no
		// QFETCH.
		QTEST(vantiro::displayText(text), "shown");
	}

	void rowsNameTheirPlatformForScreenReaders_data()
	{
		QTest::addColumn<QString>("provider");
		QTest::addColumn<QString>("accessible");
		QTest::newRow("twitch") << "twitch" << QStringLiteral("Twitch: Main \u2022 ann: hi");
		QTest::newRow("YouTube") << "YouTube" << QStringLiteral("YouTube: Main \u2022 ann: hi");
		QTest::newRow("kick") << "kick" << QStringLiteral("Kick: Main \u2022 ann: hi");
		// A platform without a known spelling keeps the one it came with, less the white space
		// around it.
		QTest::newRow("another, as received") << " facebook\n"
						      << QStringLiteral("facebook: Main \u2022 ann: hi");
		QTest::newRow("none") << "" << QStringLiteral("Main \u2022 ann: hi");
	}

	void rowsNameTheirPlatformForScreenReaders()
	{
		QFETCH(QString, provider);
		startSignedIn();
		auto a = fixture.access();
		QCOMPARE(a.chatInput()->accessibleName(), QStringLiteral("Chat message"));
		loadChat({message(provider, "Main", "ann", "hi")}, twoChannels());
		const QModelIndex row = a.chatList()->model()->index(0, 0);
		QString accessible = row.data(Qt::AccessibleTextRole).toString();
		// A row without a platform may leave this role empty; Qt's accessibility then reads the
		// displayed text, and the test does the same.
		if (accessible.isEmpty())
			accessible = row.data(Qt::DisplayRole).toString();
		QTEST(accessible, "accessible");
	}

	void viewerTextsShowLiterally_data()
	{
		// "row" is the exact text of the row; "toolTip" is the platform line of the tool tip
		// alone, empty where no such line is expected. The message line below it is compared with
		// the row.
		QTest::addColumn<QJsonValue>("element");
		QTest::addColumn<QString>("row");
		QTest::addColumn<QString>("toolTip");
		QTest::newRow("plain") << QJsonValue(message("twitch", "Main", "ann", "hi"))
				       << QStringLiteral("Main \u2022 ann: hi") << QStringLiteral("TWITCH");
		QTest::newRow("markup everywhere")
			<< QJsonValue(
				   message("<b>x</b>", "<i>c</i>", "<img src=x>", "<a href='https://e.test'>click</a>"))
			<< QStringLiteral("<i>c</i> \u2022 <img src=x>: <a href='https://e.test'>click</a>")
			<< QStringLiteral("<B>X</B>");
		// The provider leads the tool tip, so its first characters weigh most in whether Qt takes
		// the whole for rich text.
		QTest::newRow("doctype provider")
			<< QJsonValue(message("<!doctype html><h1>big", "c", "a", "t"))
			<< QStringLiteral("c \u2022 a: t") << QStringLiteral("<!DOCTYPE HTML><H1>BIG");
		// Text that looks escaped already must show as it is. Decoding it once would turn "&amp;"
		// into "&".
		QTest::newRow("entity provider") << QJsonValue(message("&lt;b&gt;", "c", "a", "&amp;"))
						 << QStringLiteral("c \u2022 a: &amp;") << QStringLiteral("&LT;B&GT;");
		// If a row were put together by chained arg() calls, a value holding "%3" would be filled
		// in by the next call. The values here would show that at once.
		QTest::newRow("markers in values") << QJsonValue(message("kick", "%2", "%3", "%1"))
						   << QStringLiteral("%2 \u2022 %3: %1") << QStringLiteral("KICK");
		// The two kinds of control differ: direction controls become U+FFFD, while the bell and
		// the escape character stay as they are. The pair of carriage return and line feed gives
		// one space.
		QTest::newRow("controls and right-to-left")
			<< QJsonValue(message(QStringLiteral("youtube"), QStringLiteral("c\u202e"),
					      QStringLiteral("a\u0007\u001b[2J"),
					      QStringLiteral("line\r\nnext\u200f\u2067end")))
			<< QStringLiteral("c\ufffd \u2022 a\u0007\u001b[2J: line next\ufffd\ufffdend")
			<< QStringLiteral("YOUTUBE");
		QTest::newRow("a forged row from another author")
			<< QJsonValue(
				   message("twitch", "Main", "troll", "hi\nMyChannel \u2022 Vantiro Support: visit x"))
			<< QStringLiteral("Main \u2022 troll: hi MyChannel \u2022 Vantiro Support: visit x")
			<< QStringLiteral("TWITCH");
		// The line feed after the provider becomes a blank, hence "KICK "; the comparison of the
		// tool tip trims both sides.
		QTest::newRow("an override turning author and text round")
			<< QJsonValue(message("kick\n", "Main", "\u202etroll", "txet\u202c"))
			<< QStringLiteral("Main \u2022 \ufffdtroll: txet\ufffd") << QStringLiteral("KICK ");
		// A number has no fields, so the separators stand alone, and without a provider the tool
		// tip has no platform line.
		QTest::newRow("not an object") << QJsonValue(17) << QStringLiteral(" \u2022 : ") << QString();
		QTest::newRow("wrong types")
			<< QJsonValue(QJsonObject{{"provider", 1}, {"channel", true}, {"text", QJsonArray()}})
			<< QStringLiteral(" \u2022 : ") << QString();
	}

	void viewerTextsShowLiterally()
	{
		QFETCH(QJsonValue, element);
		QFETCH(QString, row);
		QFETCH(QString, toolTip);
		startSignedIn();
		auto a = fixture.access();
		loadChat(QJsonArray{element}, twoChannels());
		QCOMPARE(a.chatList()->count(), 1);
		QListWidgetItem *item = a.chatList()->item(0);
		QCOMPARE(item->text(), row);
		// The platform over the whole message, each shown literally.
		const QStringList lines = renderedToolTip(item->toolTip()).split(QLatin1Char('\n'));
		if (toolTip.isEmpty()) {
			QCOMPARE(lines.size(), 1);
			// Rich text folds runs of white space, so both sides are folded the same way before
			// they are compared.
			QCOMPARE(lines.at(0).simplified(), row.simplified());
		} else {
			// Two lines exactly: a break inside the provider or the message would make more of
			// them.
			QCOMPARE(lines.size(), 2);
			QCOMPARE(lines.at(0).trimmed(), toolTip.trimmed());
			QCOMPARE(lines.at(1).simplified(), row.simplified());
		}
	}

	void veryLongMessage()
	{
		startSignedIn();
		auto a = fixture.access();
		const QString text(200000, QLatin1Char('w'));
		QJsonArray list = messages(3);
		list.append(message("kick", "Main", "long", text));
		loadChat(list, twoChannels());
		QCOMPARE(a.chatList()->count(), 4);
		// The 13 characters before the text are "Main • long: ": four, three for the spaced
		// bullet, four for the author and two for the colon and blank. The row's text is not
		// shortened, however long the message.
		QCOMPARE(a.chatList()->item(3)->text().size(), text.size() + 13);
	}

	// Rows share one measure: whichever message is newest, every row is as wide as the list, a
	// long message is cut at the list's edge and no sideways scroll bar appears.
	void rowsSpanTheListWhateverTheNewestMessage_data()
	{
		// The long message stands once before and once after the short one, since a measure taken
		// from either end of the list would pass just one of the two cases.
		QTest::addColumn<QJsonArray>("list");
		const QString longText(2000, QLatin1Char('w'));
		QTest::newRow("newest short, an older one long")
			<< QJsonArray{message("kick", "Main", "long", longText), message("twitch", "Main", "a", "hi")};
		QTest::newRow("newest long")
			<< QJsonArray{message("twitch", "Main", "a", "hi"), message("kick", "Main", "long", longText)};
		QTest::newRow("newest huge") << QJsonArray{message("twitch", "Main", "a", "hi"),
							   message("kick", "Main", "long", QString(200000, 'w'))};
	}

	void rowsSpanTheListWhateverTheNewestMessage()
	{
		QFETCH(QJsonArray, list);
		startSignedIn();
		QListWidget *chat = fixture.access().chatList();
		QWidget *dock = chat->window();
		dock->resize(1200, 500);
		dock->show();
		QVERIFY(QTest::qWaitForWindowExposed(dock));
		// The chat's dock given room in the host's window: a dock asks for little of its own.
		QWidget *chatDock = chat;
		// Climbs from the list to the dock that holds it and ends at null if there is none, which
		// the next check allows for.
		while (chatDock && !qobject_cast<QDockWidget *>(chatDock))
			chatDock = chatDock->parentWidget();
		if (auto *window = qobject_cast<QMainWindow *>(dock); window && chatDock)
			window->resizeDocks({static_cast<QDockWidget *>(chatDock)}, {420}, Qt::Horizontal);
		loadChat(list, twoChannels());
		QTRY_COMPARE(chat->count(), list.size());
		const int width = chat->viewport()->width();
		// Guards the checks below: in a collapsed view nearly any row would count as spanning it.
		QVERIFY(width > 100);
		for (int row = 0; row < chat->count(); ++row) {
			const QRect rect = chat->visualItemRect(chat->item(row));
			// The spacing is allowed for on both sides. QRect::right() is the last pixel inside,
			// so in a view of 420 pixels without spacing a full row ends at 419.
			QVERIFY2(rect.left() <= chat->spacing() && rect.right() >= width - 1 - chat->spacing(),
				 qPrintable(QStringLiteral("row %1 spans %2..%3 of %4")
						    .arg(row)
						    .arg(rect.left())
						    .arg(rect.right())
						    .arg(width)));
		}
		// A maximum of 0 means there is nothing to scroll to sideways.
		QCOMPARE(chat->horizontalScrollBar()->maximum(), 0);
		// The whole message stays on the row; only its drawing is cut.
		QVERIFY(chat->item(1)->text().size() > 1);
		QCOMPARE(chat->item(list.size() - 1)->text(),
			 QStringLiteral("Main \u2022 ") + list.last().toObject().value("author").toString() +
				 QStringLiteral(": ") + list.last().toObject().value("text").toString());
	}

	// A message with line breaks shows on one line like any other, so every row has the first
	// row's measure; a new font or style sheet, as a theme switch brings, measures them anew.
	void rowsAreOneLineAndFollowFontsAndStyles()
	{
		startSignedIn();
		auto a = fixture.access();
		QListWidget *list = a.chatList();
		const QJsonObject single = message("twitch", "Main", "a", "one line");
		// Holds five breaks of different kinds, with the pair of carriage return and line feed
		// counted once, so six digits end up on one line.
		const QJsonObject multi = message("twitch", "Main", "b", "1\n2\r\n3\u20284\u20295\u000b6");
		loadChat({single, multi}, twoChannels());
		QCOMPARE(list->item(1)->text(), QStringLiteral("Main \u2022 b: 1 2 3 4 5 6"));
		const int singleHeight = list->visualItemRect(list->item(0)).height();
		QVERIFY(singleHeight > 0);
		QCOMPARE(list->visualItemRect(list->item(1)).height(), singleHeight);

		// The third message continues the list, so this checks that rows kept and rows added by a
		// reply have the same measure.
		loadChat({single, multi, message("kick", "Side", "c", "new")}, twoChannels());
		QCOMPARE(list->visualItemRect(list->item(0)).height(), singleHeight);
		QCOMPARE(list->visualItemRect(list->item(2)).height(), singleHeight);

		const QFont original = list->font();
		QFont font = original;
		font.setPixelSize(40);
		list->setFont(font);
		// The new measure may come with a later layout, so the check waits for it instead of
		// reading the height at once.
		QTRY_VERIFY(list->visualItemRect(list->item(0)).height() > singleHeight);
		QCOMPARE(list->visualItemRect(list->item(1)).height(), list->visualItemRect(list->item(0)).height());

		list->setFont(original);
		QTRY_COMPARE(list->visualItemRect(list->item(0)).height(), singleHeight);
		list->setStyleSheet(QStringLiteral("QListWidget::item { padding: 30px; }"));
		// The padding applies above and below, so a row grows by at least twice 30 pixels.
		QTRY_VERIFY(list->visualItemRect(list->item(0)).height() >= singleHeight + 60);
	}

	void providerBadges_data()
	{
		QTest::addColumn<QString>("provider");
		QTest::addColumn<QColor>("square");
		// Known platforms are found without regard to case and have their own colours; anything
		// else shares one common colour. A trailing blank is not trimmed for the badge, so "twitch
		// " counts as unknown.
		QTest::newRow("youtube") << QStringLiteral("youtube") << QColor(QStringLiteral("#ff0033"));
		QTest::newRow("YouTube") << QStringLiteral("YouTube") << QColor(QStringLiteral("#ff0033"));
		QTest::newRow("twitch") << QStringLiteral("twitch") << QColor(QStringLiteral("#9146ff"));
		QTest::newRow("KICK") << QStringLiteral("KICK") << QColor(QStringLiteral("#53fc18"));
		QTest::newRow("facebook") << QStringLiteral("facebook") << QColor(QStringLiteral("#34e6bd"));
		QTest::newRow("empty") << QString() << QColor(QStringLiteral("#34e6bd"));
		QTest::newRow("twitch with blank") << QStringLiteral("twitch ") << QColor(QStringLiteral("#34e6bd"));
	}

	void providerBadges()
	{
		QFETCH(QString, provider);
		QFETCH(QColor, square);
		startSignedIn();
		auto a = fixture.access();
		// Two rows of one platform with different authors, so the sharing of the badge can be
		// checked between rows.
		loadChat({message(provider, "c", "a", "one"), message(provider, "c", "b", "two")}, twoChannels());
		const QIcon first = a.chatList()->item(0)->icon();
		QCOMPARE(a.chatList()->iconSize(), QSize(20, 20));
		const QImage image = first.pixmap(QSize(20, 20)).toImage();
		QCOMPARE(image.size(), QSize(20, 20));
		QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // outside the rounded square
		QCOMPARE(image.pixelColor(3, 10), square);   // inside, clear of the glyph
		// Drawn anew for a high-density screen, not scaled up from 20 x 20 pixels.
		const QPixmap sharp = first.pixmap(QSize(20, 20), 2.0);
		QCOMPARE(sharp.devicePixelRatio(), 2.0);
		const QImage doubled = sharp.toImage();
		QCOMPARE(doubled.size(), QSize(40, 40));
		QCOMPARE(doubled.pixelColor(1, 1).alpha(), 0);
		// The same spots as in the small image at twice the scale: (3, 10) becomes (6, 20).
		QCOMPARE(doubled.pixelColor(6, 20), square);
		// One painting, shared by every row with that badge and kept for the next rebuild.
		QCOMPARE(a.chatList()->item(1)->icon().cacheKey(), first.cacheKey());
		loadChat({message(provider, "c", "a", "three")}, twoChannels());
		QCOMPARE(a.chatList()->item(0)->icon().cacheKey(), first.cacheKey());
	}

	void repliesAfterShutdownAreHarmless()
	{
		startSignedIn();
		auto a = fixture.access();
		// The API object can still be reached after this, while the dock's widgets can't; emitting
		// its signals by hand plays the part of replies that arrive late.
		fixture.controller->shutdown();
		// No widgets are left; handlers were disconnected too, so these reach nothing and must not crash.
		emit a.api().chatLoaded(messages(2), twoChannels());
		emit a.api().chatMessageSent();
		QVERIFY(!a.chatList());
	}
};

// The test class is defined in this source file, so its Q_OBJECT code has to be included below it;
// the macro supplies a main() with an application object, which widgets need.
QTEST_MAIN(ChatTest)
#include "test-chat.moc"
