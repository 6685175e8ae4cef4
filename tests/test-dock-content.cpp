// SPDX-License-Identifier: GPL-2.0-or-later
// A dock builds its widgets when it is first shown, one dock per pass of the event loop, and
// shows then what it was told while nobody could see it. A dock never opened costs no widgets.

#include "controller-access.hpp"
#include "plugin-fixture.hpp"
#include "wait-until.hpp"

#include <QDockWidget>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

int widgetsIn(QWidget *root)
{
	return int(root->findChildren<QWidget *>().size());
}

QJsonArray oneChannel()
{
	return {QJsonObject{{"id", "c1"}, {"name", "Main"}, {"provider", "twitch"}, {"selected", true}}};
}

// Counts the layout requests a widget is sent.
class LayoutRequests : public QObject {
public:
	explicit LayoutRequests(QWidget *watched) { watched->installEventFilter(this); }
	int count = 0;

protected:
	bool eventFilter(QObject *, QEvent *event) override
	{
		if (event->type() == QEvent::LayoutRequest)
			++count;
		return false;
	}
};

// The part of a widget inside a dock that its scroll area shows, in the widget's coordinates.
QRect shownPart(QScrollArea *view, QWidget *widget)
{
	const QRect viewport(widget->mapFrom(view->viewport(), QPoint(0, 0)), view->viewport()->size());
	return widget->rect() & viewport;
}

void settle()
{
	for (int i = 0; i < 5; ++i)
		QCoreApplication::processEvents();
}

} // namespace

class DockContentTest : public QObject {
	Q_OBJECT

private slots:
	void cleanup() { fixture.stop(); }

	// A dock asks OBS Studio's main window for little room, so that the window fits a laptop's
	// screen: what does not fit scrolls, and no heading says again what the title bar says.
	void docksAskLittleRoomAndScroll()
	{
		VantiroAccountDock account;
		VantiroChannelsDock channels;
		VantiroStreamInfoDock info;
		VantiroHealthDock health;
		VantiroChatDock chat;
		for (VantiroDock *dock :
		     std::initializer_list<VantiroDock *>{&account, &channels, &info, &health, &chat}) {
			const QString title = dock->dockTitle();
			dock->buildContent();
			const QSize least = dock->minimumSizeHint();
			QVERIFY2(least.width() <= 120 && least.height() <= 120,
				 qPrintable(QStringLiteral("%1 asks for %2 x %3")
						    .arg(title)
						    .arg(least.width())
						    .arg(least.height())));

			auto *view = dock->findChild<QScrollArea *>(QStringLiteral("VantiroDockView"));
			QVERIFY(view && view->widget());
			dock->resize(least);
			dock->show();
			QVERIFY(QTest::qWaitForWindowExposed(dock));
			QTRY_VERIFY(view->widget()->height() >= view->widget()->minimumSizeHint().height());
			QVERIFY(view->widget()->height() > view->viewport()->height());
			QTRY_COMPARE(view->verticalScrollBar()->maximum() + view->viewport()->height(),
				     view->widget()->height());
			dock->hide();

			for (const QLabel *label : dock->findChildren<QLabel *>())
				QVERIFY2(label->text() != title.mid(int(qstrlen("Vantiro "))),
					 qPrintable(title + QStringLiteral(": a heading says the title again")));
		}
	}

	// In a dock smaller than its content a field that takes the keyboard is scrolled into view:
	// clicked where a sliver of it shows, or given the focus with none of it showing; in a dock
	// narrower than the field, from its left edge.
	void focusedFieldScrollsIntoView_data()
	{
		QTest::addColumn<bool>("clicked");
		QTest::addColumn<int>("width");
		QTest::newRow("click on the part that shows") << true << 220;
		QTest::newRow("focus given from outside") << false << 220;
		QTest::newRow("narrower than the field") << false << 120;
	}

	void focusedFieldScrollsIntoView()
	{
		QFETCH(bool, clicked);
		QFETCH(int, width);
		VantiroAccountDock account;
		account.buildContent();
		auto *view = account.findChild<QScrollArea *>(QStringLiteral("VantiroDockView"));
		QVERIFY(view);
		QLineEdit *password = account.passwordEdit();
		account.resize(width, 10);
		account.show();
		account.activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(&account));
		// Tall enough to show the top of the password field and no more; scrolled to the right.
		const int top = password->mapTo(view->widget(), QPoint(0, 0)).y();
		const int height = top + (clicked ? 8 : 0);
		account.resize(width, height);
		QTRY_VERIFY(view->viewport()->height() <= height);
		view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
		QCOMPARE(view->verticalScrollBar()->value(), 0);
		QVERIFY(shownPart(view, password) != password->rect());

		if (clicked) {
			const QRect sliver = shownPart(view, password);
			QVERIFY(!sliver.isEmpty());
			QTest::mouseClick(password, Qt::LeftButton, {}, sliver.center());
		} else {
			password->setFocus(Qt::OtherFocusReason);
		}
		QTRY_VERIFY(password->hasFocus());
		const QRect field = password->rect();
		QTRY_VERIFY(shownPart(view, password).top() == field.top() &&
			    shownPart(view, password).bottom() == field.bottom() &&
			    shownPart(view, password).left() == field.left());
		if (width > field.width())
			QCOMPARE(shownPart(view, password), field);
	}

	// What each dock is told before it is first shown, and where it shows once built.
	void keptStateShowsOnceBuilt()
	{
		VantiroAccountDock account;
		account.showSignedIn(QJsonObject{{"name", "Streamer"}, {"email", "s@example.test"}});
		account.setUpdateLine(QStringLiteral("Version 9.9.9 is available."));
		VantiroChannelsDock channels;
		channels.showChannels(oneChannel(), true);
		channels.setStatusLine(QStringLiteral("Load channels: down"));
		VantiroStreamInfoDock info;
		info.showProfile(QJsonObject{{"title", "Tonight"}, {"tags", QJsonArray{"a", "b"}}});
		VantiroHealthDock health;
		health.showChannelSummary(oneChannel(), false);
		health.showLiveStats(QJsonArray{QJsonObject{{"status", "live"}}});
		VantiroChatDock chat;
		chat.showChat(
			QJsonArray{QJsonObject{
				{"provider", "twitch"}, {"channel", "Main"}, {"author", "v"}, {"text", "hi"}}},
			QJsonArray{QJsonObject{{"provider", "twitch"}, {"channel", "Main"}, {"connected", true}}});

		const QList<VantiroDock *> docks{&account, &channels, &info, &health, &chat};
		for (VantiroDock *dock : docks) {
			QVERIFY(!dock->contentBuilt());
			QCOMPARE(widgetsIn(dock), 0);
		}
		for (VantiroDock *dock : docks)
			dock->show();
		QVERIFY(waitUntil([&docks]() {
			return std::all_of(docks.begin(), docks.end(),
					   [](VantiroDock *d) { return d->contentBuilt(); });
		}));

		QCOMPARE(account.accountStack()->currentIndex(), 1);
		QCOMPARE(account.accountNameLabel()->text(), QStringLiteral("Streamer"));
		QCOMPARE(account.updateStatusLabel()->text(), QStringLiteral("Version 9.9.9 is available."));
		QCOMPARE(channels.channelCountLabel()->text(), QStringLiteral("1 of 1 selected"));
		QCOMPARE(channels.channelsStatusLabel()->text(), QStringLiteral("Load channels: down"));
		QVERIFY(channels.channelsStatusLabel()->isVisible());
		QCOMPARE(info.titleEdit()->text(), QStringLiteral("Tonight"));
		QCOMPARE(info.tagsEdit()->text(), QStringLiteral("a, b"));
		QCOMPARE(info.streamInfoStatusLabel()->text(), QStringLiteral("Synced with Vantiro."));
		QCOMPARE(health.platformsLabel()->text(), QStringLiteral("1 live / 1 selected"));
		QCOMPARE(chat.chatList()->count(), 1);
		QVERIFY(chat.chatList()->item(0)->text().endsWith(QStringLiteral("v: hi")));
		QVERIFY(chat.chatInput()->isEnabled());
		// Every widget built shows with the dock, none a pass later.
		for (VantiroDock *dock : docks)
			for (QWidget *child : dock->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
				QVERIFY2(child->isVisible() || child->testAttribute(Qt::WA_WState_ExplicitShowHide),
					 qPrintable(child->metaObject()->className()));
	}

	// Five docks shown at once are built in five passes, not in one.
	void docksShownTogetherAreBuiltOnePerPass()
	{
		std::vector<std::unique_ptr<VantiroDock>> docks;
		docks.emplace_back(new VantiroAccountDock);
		docks.emplace_back(new VantiroChannelsDock);
		docks.emplace_back(new VantiroStreamInfoDock);
		docks.emplace_back(new VantiroHealthDock);
		docks.emplace_back(new VantiroChatDock);
		for (auto &dock : docks)
			dock->show();
		int built = 0;
		int passes = 0;
		while (built < 5 && passes < 100) {
			QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
			++passes;
			int now = 0;
			for (auto &dock : docks)
				now += dock->contentBuilt() ? 1 : 0;
			QVERIFY2(now - built <= 1, "two docks built in one pass");
			built = now;
		}
		QCOMPARE(built, 5);
	}

	// New health figures every two seconds while streaming lay out nothing outside the dock's
	// content, nor does a line that needs more room than the dock has.
	void changeInsideLaysOutTheHostOnlyWhenTheHintsChange()
	{
		QMainWindow window;
		auto *holder = new QDockWidget(QStringLiteral("Vantiro Stream Health"), &window);
		auto *health = new VantiroHealthDock;
		holder->setWidget(health);
		window.addDockWidget(Qt::RightDockWidgetArea, holder);
		window.show();
		QVERIFY(waitUntil([health]() { return health->contentBuilt(); }));
		settle();
		QCOMPARE(health->minimumSizeHint(), health->findChild<QWidget *>()->minimumSizeHint());
		const LayoutRequests toHolder(holder);
		const QSize before = holder->sizeHint();

		health->showFigures({QStringLiteral("Stop Streaming"), QStringLiteral("2.41 Mbps"),
				     QStringLiteral("3 (0.10%)"), QStringLiteral("Excellent")});
		settle();
		health->showFigures({QStringLiteral("Stop Streaming"), QStringLiteral("2.38 Mbps"),
				     QStringLiteral("4 (0.13%)"), QStringLiteral("Excellent")});
		settle();
		QCOMPARE(health->uploadLabel()->text(), QStringLiteral("2.38 Mbps"));
		QCOMPARE(toHolder.count, 0);
		QCOMPARE(holder->sizeHint(), before);

		// A line wider than the dock scrolls inside it rather than widening OBS Studio's columns.
		health->setNotice(QString(200, QLatin1Char('w')));
		settle();
		QCOMPARE(toHolder.count, 0);
		QCOMPARE(holder->sizeHint(), before);
		auto *view = health->findChild<QScrollArea *>();
		QVERIFY(view);
		QVERIFY(view->horizontalScrollBar()->maximum() > 0);
	}

	// Five docks shown at once, built one per pass, have OBS Studio's main window laid out (and its
	// docks moved) once for all five, after the last one is built.
	void docksBuiltTogetherLayTheWindowOutOnce()
	{
		QMainWindow window;
		window.setCentralWidget(new QWidget);
		QList<VantiroDock *> docks{new VantiroAccountDock, new VantiroChannelsDock, new VantiroStreamInfoDock,
					   new VantiroHealthDock, new VantiroChatDock};
		for (VantiroDock *dock : docks) {
			auto *holder = new QDockWidget(dock->dockTitle(), &window);
			holder->setWidget(dock);
			window.addDockWidget(Qt::RightDockWidgetArea, holder);
		}
		const LayoutRequests toWindow(&window);
		window.show();
		int passes = 0;
		while (!std::all_of(docks.begin(), docks.end(), [](VantiroDock *d) { return d->contentBuilt(); }) &&
		       passes++ < 100)
			QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
		settle();
		// One for the window's first show, one for the five docks.
		QVERIFY2(toWindow.count <= 2, qPrintable(QString::number(toWindow.count)));
		for (VantiroDock *dock : docks)
			QVERIFY(dock->parentWidget()->minimumSizeHint().height() >= dock->minimumSizeHint().height());
	}

	// A dock deleted while waiting to be built does not stop the others.
	void deletedWaitingDockLeavesTheRest()
	{
		auto first = std::make_unique<VantiroHealthDock>();
		VantiroChatDock second;
		first->show();
		second.show();
		first.reset();
		QVERIFY(waitUntil([&second]() { return second.contentBuilt(); }));
	}

	// In OBS Studio, a dock the streamer closed is never built, and costs nothing, until opened.
	void closedDockIsBuiltWhenOpened()
	{
		fixture.start();
		QDockWidget *chatDock = nullptr;
		for (QDockWidget *dock : obshost::mainWindow()->findChildren<QDockWidget *>())
			if (dock->objectName() == QLatin1String("vantiro.chat"))
				chatDock = dock;
		QVERIFY(chatDock);
		auto *chat = qobject_cast<VantiroDock *>(chatDock->widget());
		QVERIFY(chat);
		QVERIFY(waitUntil([chat]() { return chat->contentBuilt(); }));

		// The next start, with the chat dock closed.
		chatDock->close();
		const QByteArray layout = obshost::mainWindow()->saveState();
		fixture.stop();
		fixture.create();
		obshost::setConfigBool(QStringLiteral("Vantiro"), QStringLiteral("DocksPlaced"), true);
		QVERIFY(fixture.controller->registerDocks());
		QVERIFY(obshost::mainWindow()->restoreState(layout));
		QVERIFY(fixture.controller->initialize());
		fixture.finishStartUp();
		auto *closed = qobject_cast<VantiroDock *>(
			fixture.access().docks().value(QStringLiteral("vantiro.chat")).data());
		auto *open = qobject_cast<VantiroDock *>(
			fixture.access().docks().value(QStringLiteral("vantiro.account")).data());
		QVERIFY(closed && open);
		QVERIFY(waitUntil([open]() { return open->contentBuilt(); }));
		QVERIFY(!closed->contentBuilt());
		QCOMPARE(widgetsIn(closed), 0);

		closed->parentWidget()->show();
		QVERIFY(waitUntil([closed]() { return closed->contentBuilt(); }));
	}

	// At every width a health figure either has the room its text takes beside its title or goes
	// under it (Qt's form layout alone left a figure a few pixels short at some widths).
	void healthFiguresAreNeverCut()
	{
		VantiroHealthDock health;
		health.buildContent();
		health.droppedFramesLabel()->setText(QStringLiteral("1234 (12.34%)"));
		health.show();
		QVERIFY(QTest::qWaitForWindowExposed(&health));
		const QList<QLabel *> figures = {health.healthStatusLabel(), health.uploadLabel(),
						 health.droppedFramesLabel(), health.platformsLabel()};
		for (int width = health.minimumSizeHint().width(); width <= 420; ++width) {
			health.resize(width, 700);
			settle();
			for (const QLabel *figure : figures) {
				const int needs = figure->fontMetrics().horizontalAdvance(figure->text());
				QVERIFY2(figure->contentsRect().width() >= needs,
					 qPrintable(QStringLiteral("at %1 px, %2 shows %3 of %4 px")
							    .arg(width)
							    .arg(figure->text())
							    .arg(figure->contentsRect().width())
							    .arg(needs)));
			}
		}
	}

private:
	PluginFixture fixture;
};

QTEST_MAIN(DockContentTest)
#include "test-dock-content.moc"
