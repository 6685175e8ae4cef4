// SPDX-License-Identifier: GPL-2.0-or-later
// The chat's message list on its own: which replies leave its rows alone, which only trim
// the oldest rows and add the new ones, and which rebuild it; whichever way, the rows show
// what a list built afresh from the reply shows.

#include "row-changes-spy.hpp"
#include "vantiro-chat-list.hpp"

#include <QJsonObject>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

QJsonObject message(int n, const QString &provider = QStringLiteral("twitch"))
{
	return {{QStringLiteral("provider"), provider},
		{QStringLiteral("channel"), QStringLiteral("Main")},
		{QStringLiteral("author"), QStringLiteral("viewer%1").arg(n)},
		{QStringLiteral("text"), QStringLiteral("message %1").arg(n)}};
}

// Messages first..last, each a new object, as a parsed reply holds them.
QJsonArray range(int first, int last)
{
	static const char *const providers[] = {"twitch", "youtube", "kick", "other"};
	QJsonArray list;
	for (int n = first; n <= last; ++n)
		list.append(message(n, QLatin1String(providers[n % 4])));
	return list;
}

QJsonArray with(QJsonArray list, int at, const QJsonValue &value)
{
	list.replace(at, value);
	return list;
}

QJsonArray plus(QJsonArray list, const QJsonArray &more)
{
	for (const QJsonValue &value : more)
		list.append(value);
	return list;
}

// What a message's row reads, worked out here from the message itself.
QString rowText(const QJsonValue &value)
{
	const QJsonObject object = value.toObject();
	return object.value(QStringLiteral("channel")).toString() + QStringLiteral(" \u2022 ") +
	       object.value(QStringLiteral("author")).toString() + QStringLiteral(": ") +
	       object.value(QStringLiteral("text")).toString();
}

QStringList textsOf(const QJsonArray &messages)
{
	QStringList texts;
	for (const QJsonValue &value : messages)
		texts.append(rowText(value));
	return texts;
}

// Everything a row tells the user and a screen reader.
QStringList describe(const QListWidget &list)
{
	QStringList rows;
	for (int i = 0; i < list.count(); ++i) {
		const QListWidgetItem *item = list.item(i);
		rows.append(QStringList{item->text(), item->toolTip(), item->data(Qt::AccessibleTextRole).toString(),
					item->icon().isNull() ? QStringLiteral("no badge") : QStringLiteral("badge")}
				    .join(QLatin1String(" | ")));
	}
	return rows;
}

QList<QListWidgetItem *> itemsOf(const QListWidget &list)
{
	QList<QListWidgetItem *> items;
	for (int i = 0; i < list.count(); ++i)
		items.append(list.item(i));
	return items;
}

} // namespace

class ChatListTest : public QObject {
	Q_OBJECT

private slots:
	void asBuilt()
	{
		VantiroChatList list;
		QCOMPARE(list.objectName(), QStringLiteral("chatList"));
		QCOMPARE(list.iconSize(), QSize(20, 20));
		QVERIFY(list.uniformItemSizes());
		QCOMPARE(list.count(), 0);
	}

	// In a list narrower than a message of ordinary length with its channel and author each row
	// takes two lines, so the message shows beside who wrote it; a wide list keeps rows of one line.
	void narrowListWrapsRowsInTwoLines()
	{
		VantiroChatList list;
		const QJsonObject ordinary{{"provider", "youtube"},
					   {"channel", "Demo Streamer"},
					   {"author", "Mara Lindqvist"},
					   {"text", "Audio sounds great today"}};
		QVERIFY(list.showMessages(QJsonArray{ordinary, ordinary}));
		const int line = list.fontMetrics().height();
		const int lineWidth = list.fontMetrics().horizontalAdvance(rowText(ordinary));
		list.resize(lineWidth * 2, 200);
		list.show();
		QVERIFY(QTest::qWaitForWindowExposed(&list));
		QTRY_COMPARE(list.linesPerRow(), 1);
		QTRY_VERIFY(list.visualItemRect(list.item(0)).height() < 2 * line);

		list.resize(lineWidth * 3 / 4, 200);
		QTRY_COMPARE(list.linesPerRow(), 2);
		QTRY_VERIFY(list.visualItemRect(list.item(0)).height() >= 2 * line);
		QCOMPARE(list.visualItemRect(list.item(1)).height(), list.visualItemRect(list.item(0)).height());

		list.resize(lineWidth * 2, 200);
		QTRY_VERIFY(list.visualItemRect(list.item(0)).height() < 2 * line);
	}

	// Scrolled back to read, the streamer keeps the messages in view whatever the next reply does
	// at either end; at the end of the list, the list follows the chat.
	void readerKeepsTheirPlace_data()
	{
		QTest::addColumn<QJsonArray>("next");
		QTest::addColumn<bool>("sameRowsInView");
		QTest::newRow("one more") << range(0, 100) << true;
		QTest::newRow("the window moved on by three") << range(3, 102) << true;
		QTest::newRow("rebuilt") << range(500, 599) << false;
	}

	void readerKeepsTheirPlace()
	{
		QFETCH(QJsonArray, next);
		QFETCH(bool, sameRowsInView);
		VantiroChatList list;
		list.resize(300, 200);
		list.show();
		QVERIFY(QTest::qWaitForWindowExposed(&list));
		QScrollBar *bar = list.verticalScrollBar();
		list.showMessages(range(0, 99));
		QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());

		list.scrollTo(list.model()->index(40, 0), QAbstractItemView::PositionAtTop);
		const QString inView = list.indexAt(QPoint(1, 1)).data().toString();
		const int scrolled = bar->value();
		QVERIFY(scrolled < bar->maximum());
		QVERIFY(list.showMessages(next));
		if (sameRowsInView)
			QTRY_COMPARE(list.indexAt(QPoint(1, 1)).data().toString(), inView);
		else
			QCOMPARE(bar->value(), scrolled);

		list.scrollToBottom();
		QJsonArray more = next;
		more.append(message(1000));
		QVERIFY(list.showMessages(more));
		QTRY_COMPARE(bar->value(), bar->maximum());
	}

	// `gone` is how many of the oldest rows a reply that continues the list removes, the other
	// rows staying the very items they were; -1 when the list must be rebuilt.
	void nextReply_data()
	{
		QTest::addColumn<QJsonArray>("first");
		QTest::addColumn<QJsonArray>("next");
		QTest::addColumn<int>("gone");
		const QJsonArray five = range(0, 4);
		const QJsonObject same = message(7);
		const QJsonObject other = message(8);
		QTest::newRow("the same messages in new objects") << five << range(0, 4) << 0;
		QTest::newRow("one more") << five << range(0, 5) << 0;
		QTest::newRow("several more") << five << range(0, 9) << 0;
		QTest::newRow("the window moved on by one") << five << range(1, 5) << 1;
		QTest::newRow("the window moved on by three") << five << range(3, 7) << 3;
		QTest::newRow("the oldest trimmed, nothing new") << five << range(2, 4) << 2;
		QTest::newRow("only the newest kept, many new") << five << range(4, 30) << 4;
		QTest::newRow("a middle message changed") << five << with(range(0, 4), 2, message(99)) << -1;
		QTest::newRow("a middle message changed, one more")
			<< five << plus(with(range(0, 4), 2, message(99)), range(5, 5)) << -1;
		QTest::newRow("moved on by one, a middle message changed")
			<< five << with(range(1, 5), 1, message(99)) << -1;
		QTest::newRow("the newest changed") << five << with(range(0, 4), 4, message(99)) << -1;
		QTest::newRow("the newest changed, one more")
			<< five << plus(with(range(0, 4), 4, message(99)), range(5, 5)) << -1;
		QTest::newRow("the oldest changed, one more")
			<< five << plus(with(range(0, 4), 0, message(99)), range(5, 5)) << -1;
		QTest::newRow("one taken from the middle") << five << plus(range(0, 1), range(3, 5)) << -1;
		QTest::newRow("an older message put in")
			<< five << plus(plus(range(0, 1), range(20, 20)), range(2, 4)) << -1;
		QTest::newRow("the newest gone") << five << range(0, 3) << -1;
		QTest::newRow("an older one back at the front") << range(1, 5) << range(0, 5) << -1;
		QTest::newRow("all new") << five << range(10, 14) << -1;
		QTest::newRow("emptied") << five << QJsonArray() << -1;
		QTest::newRow("repeats, one more")
			<< QJsonArray{same, same, same} << QJsonArray{same, same, same, same} << 0;
		QTest::newRow("repeats moved on by one")
			<< QJsonArray{same, same, other} << QJsonArray{same, other, message(9)} << 1;
		QTest::newRow("repeats, a middle one changed")
			<< QJsonArray{same, same, same, same} << QJsonArray{same, other, same, same, same} << -1;
		QTest::newRow("not objects, one more")
			<< QJsonArray{17, QStringLiteral("x"), QJsonValue()}
			<< QJsonArray{17, QStringLiteral("x"), QJsonValue(), QJsonArray{1}} << 0;
		QTest::newRow("not objects moved on")
			<< QJsonArray{17, message(1), true} << QJsonArray{message(1), true, false} << 1;
		QTest::newRow("a message turned into a number") << five << with(range(0, 4), 1, QJsonValue(1)) << -1;
	}

	void nextReply()
	{
		QFETCH(QJsonArray, first);
		QFETCH(QJsonArray, next);
		QFETCH(int, gone);
		VantiroChatList list;
		list.resize(400, 300);
		list.show();
		QVERIFY(QTest::qWaitForWindowExposed(&list));
		QVERIFY(list.showMessages(first));
		QCOMPARE(list.count(), first.size());
		const QList<QListWidgetItem *> before = itemsOf(list);
		RowChangesSpy spy(list.model());

		const bool identical = gone == 0 && next.size() == first.size();
		QCOMPARE(list.showMessages(next), !identical);

		QCOMPARE(itemsOf(list).size(), next.size());
		QStringList texts;
		for (int i = 0; i < list.count(); ++i)
			texts.append(list.item(i)->text());
		QCOMPARE(texts, textsOf(next));
		// Kept and added rows read exactly as the rows of a list built afresh.
		VantiroChatList fresh;
		fresh.showMessages(next);
		QCOMPARE(describe(list), describe(fresh));
		if (gone >= 0) {
			QCOMPARE(itemsOf(list).mid(0, first.size() - gone), before.mid(gone));
			QVERIFY(spy.reset.isEmpty());
			QCOMPARE(spy.removed.size(), gone > 0 ? 1 : 0); // the oldest rows go in one removal
			QCOMPARE(spy.changed(), !identical);
		} else {
			QCOMPARE(spy.reset.size(), 1);
		}
		// Painted from the rows as they now are.
		QVERIFY(!list.grab().isNull());
	}

	// Reply after reply, the oldest few go and a few new ones come: every row still shown stays.
	void slidingWindowKeepsItsRows()
	{
		VantiroChatList list;
		int oldest = 0;
		int newest = 99;
		QVERIFY(list.showMessages(range(oldest, newest)));
		for (int step = 1; step <= 24; ++step) {
			const QList<QListWidgetItem *> before = itemsOf(list);
			const int dropped = step % 4;
			const int added = step % 3;
			oldest += dropped;
			newest += added;
			const QJsonArray next = range(oldest, newest);
			QCOMPARE(list.showMessages(next), dropped + added > 0);
			QCOMPARE(list.count(), next.size());
			QCOMPARE(itemsOf(list).mid(0, before.size() - dropped), before.mid(dropped));
			QCOMPARE(list.item(0)->text(), rowText(next.first()));
			QCOMPARE(list.item(list.count() - 1)->text(), rowText(next.last()));
		}
	}

	// A notice stands in place of the messages; the messages after it are shown whole again.
	void noticeThenMessages()
	{
		VantiroChatList list;
		list.showNotice(QStringLiteral("Loading connected platform chats..."));
		QCOMPARE(describe(list), QStringList{"Loading connected platform chats... |  |  | no badge"});

		const QJsonArray messages = range(0, 2);
		QVERIFY(list.showMessages(messages));
		QCOMPARE(list.count(), 3);
		QCOMPARE(list.item(0)->text(), rowText(messages.at(0)));
		QVERIFY(!list.showMessages(messages));

		list.showNotice(QStringLiteral("Chat connected. Waiting for viewer messages."));
		QCOMPARE(list.count(), 1);
		// The same messages as before the notice: shown again, not taken for the rows on screen.
		QVERIFY(list.showMessages(messages));
		QCOMPARE(list.count(), 3);
		QCOMPARE(list.item(2)->text(), rowText(messages.at(2)));

		list.showNotice(QStringLiteral("Main: Token expired"));
		QVERIFY(list.showMessages(QJsonArray()));
		QCOMPARE(list.count(), 0);
		QVERIFY(!list.showMessages(QJsonArray()));
	}
};

QTEST_MAIN(ChatListTest)
#include "test-chat-list.moc"
