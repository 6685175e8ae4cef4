// SPDX-License-Identifier: GPL-2.0-or-later
// What a screen reader and the keyboard find in the docks: every control has a name,
// Tab moves through the fields, and each channel row can be heard, toggled and removed
// without a mouse.

#include "channel-rows.hpp"
#include "modal-answerer.hpp"
#include "plugin-fixture.hpp"
#include "wait-until.hpp"
#include "widget-lookup.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

class AccessibilityTest : public QObject {
	Q_OBJECT

	PluginFixture fixture;

	QWidget *dock(const char *id) const { return fixture.access().docks().value(QString::fromLatin1(id)); }
	VantiroChannelList *channelList() const { return fixture.access().channelList(); }
	QList<ChannelRow> rows() const { return channelRowsOf(channelList()); }

	// Signed in with these channels listed, the main window active.
	void showChannels(const QJsonArray &channels)
	{
		fixture.emulator.setChannels(channels);
		QSignalSpy loaded(&fixture.access().api(), &VantiroApi::channelsLoaded);
		fixture.signInThroughDock();
		QVERIFY(waitForCount(loaded));
		QCOMPARE(rows().size(), channels.size());
		QMainWindow *window = obshost::mainWindow();
		window->show();
		window->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(window));
	}

	// The service answers the next channel list with `channels`; Refresh is pressed without taking the focus.
	void refreshWith(const QJsonArray &channels)
	{
		fixture.emulator.setChannels(channels);
		QSignalSpy loaded(&fixture.access().api(), &VantiroApi::channelsLoaded);
		fixture.access().api().fetchChannels();
		QVERIFY(waitForCount(loaded));
	}

	static QJsonArray threeChannels()
	{
		return QJsonArray{
			QJsonObject{{"id", "a"}, {"name", "Main"}, {"providerName", "Twitch"}, {"selected", true}},
			QJsonObject{{"id", "b"}, {"name", "Backup"}, {"providerName", "YouTube"}},
			QJsonObject{{"id", "c"}, {"name", "Kick"}, {"provider", "kick"}}};
	}

private slots:
	void init()
	{
		forgetStoredSession();
		fixture.start();
	}

	void cleanup() { fixture.stop(); }

	void everyControlHasAName_data()
	{
		QTest::addColumn<QString>("dock");
		QTest::addColumn<int>("controls");
		// Sign-in fields and four buttons; six fields, the combos' edit fields and the save button; the stream
		// button.
		QTest::newRow("account") << QStringLiteral("vantiro.account") << 6;
		QTest::newRow("stream information") << QStringLiteral("vantiro.stream-information") << 9;
		QTest::newRow("stream health") << QStringLiteral("vantiro.stream-health") << 1;
	}

	void everyControlHasAName()
	{
		QFETCH(QString, dock);
		QFETCH(int, controls);
		QWidget *root = fixture.access().docks().value(dock);
		QVERIFY(root);
		int found = 0;
		const QList<QWidget *> widgets = root->findChildren<QWidget *>();
		for (QWidget *widget : widgets) {
			if (!qobject_cast<QLineEdit *>(widget) && !qobject_cast<QTextEdit *>(widget) &&
			    !qobject_cast<QAbstractButton *>(widget) && !qobject_cast<QComboBox *>(widget))
				continue;
			++found;
			QVERIFY2(!widget->accessibleName().trimmed().isEmpty(),
				 qPrintable(QStringLiteral("%1 %2 has no accessible name")
						    .arg(QLatin1String(widget->metaObject()->className()),
							 widget->objectName())));
		}
		QCOMPARE(found, controls);
	}

	void namesFollowWhatTheControlsSay()
	{
		auto a = fixture.access();
		QCOMPARE(a.emailEdit()->accessibleName(), QStringLiteral("Email address"));
		QCOMPARE(a.passwordEdit()->accessibleName(), QStringLiteral("Password"));
		QCOMPARE(a.titleEdit()->accessibleName(), QStringLiteral("Title"));
		QCOMPARE(a.notificationEdit()->accessibleName(), QStringLiteral("Vantiro go-live note"));
		QCOMPARE(a.twitchCategoryCombo()->lineEdit()->accessibleName(), QStringLiteral("Twitch category"));
		QCOMPARE(a.streamButton()->accessibleName(), QStringLiteral("Start Streaming"));
		// The stream button's name changes with its text.
		obshost::setStreamingActive(true);
		a.runHealthRefresh();
		QCOMPARE(a.streamButton()->accessibleName(), QStringLiteral("Stop Streaming"));
		obshost::setStreamingActive(false);
		a.runHealthRefresh();
		QCOMPARE(a.streamButton()->accessibleName(), QStringLiteral("Start Streaming"));
	}

	// Each row's switch is heard as its channel and platform with its state, its removal by
	// the channel's name, and the list by the dock's heading.
	void channelRowsAreHeard()
	{
		showChannels(threeChannels());
		QAccessibleInterface *list = QAccessible::queryAccessibleInterface(channelList());
		QVERIFY(list && list->tableInterface());
		QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Your Channels"));
		QCOMPARE(list->tableInterface()->rowCount(), 3);
		const QStringList switches{"Main (Twitch)", "Backup (YouTube)", "Kick (kick)"};
		const QStringList removals{"Remove Main", "Remove Backup", "Remove Kick"};
		const QList<bool> checked{true, false, false};
		for (int row = 0; row < 3; ++row) {
			const ChannelRow channel = rows().at(row);
			QCOMPARE(channel.spokenName(VantiroChannelModel::SwitchColumn), switches.at(row));
			const QAccessible::State state = channel.spokenState(VantiroChannelModel::SwitchColumn);
			QVERIFY(state.checkable);
			QCOMPARE(bool(state.checked), checked.at(row));
			QCOMPARE(channel.spokenName(VantiroChannelModel::RemoveColumn), removals.at(row));
		}
	}

	// The cells' actions do what they are called: the switch's toggles its channel, the remove
	// control's asks the question; the texts offer none.
	void channelCellActionsDoWhatTheySay()
	{
		showChannels(threeChannels());
		const ChannelRow backup = rows().at(1);
		QAccessibleInterface *text = backup.spokenCell(VantiroChannelModel::TextColumn);
		QVERIFY(text);
		QVERIFY(!text->actionInterface() || text->actionInterface()->actionNames().isEmpty());

		QAccessibleInterface *toggle = backup.spokenCell(VantiroChannelModel::SwitchColumn);
		QVERIFY(toggle && toggle->actionInterface());
		QCOMPARE(toggle->role(), QAccessible::CheckBox);
		QCOMPARE(toggle->actionInterface()->actionNames(),
			 QStringList{QAccessibleActionInterface::toggleAction()});
		fixture.emulator.clearRequests();
		toggle->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
		QVERIFY(backup.checked());
		QVERIFY(toggle->state().checked);
		QVERIFY(fixture.waitForRequests("POST", "/api/channels/b/selection"));
		QCOMPARE(fixture.emulator.requestsTo("POST", "/api/channels/b/selection").first().json(),
			 (QJsonObject{{"selected", true}}));

		QAccessibleInterface *remove = backup.spokenCell(VantiroChannelModel::RemoveColumn);
		QVERIFY(remove && remove->actionInterface());
		QCOMPARE(remove->role(), QAccessible::Button);
		QCOMPARE(remove->actionInterface()->actionNames(),
			 QStringList{QAccessibleActionInterface::pressAction()});
		QString asked;
		ModalAnswerer answerer({[&asked](QWidget *widget) {
			auto *box = qobject_cast<QMessageBox *>(widget);
			if (!box)
				return false;
			asked = box->text();
			box->button(QMessageBox::Cancel)->click();
			return true;
		}});
		remove->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
		QTRY_COMPARE(answerer.answered(), 1);
		QCOMPARE(asked,
			 QStringLiteral("Remove Backup (YouTube) from Vantiro? You can connect it again later."));
		QCOMPARE(fixture.emulator.requestsTo("POST", "/api/channels/b/remove").size(), 0);
	}

	// The list's children are its rows' cells, in reading order, and nothing of the hidden headers.
	void onlyTheRowsCellsAreInTheTree()
	{
		showChannels(threeChannels());
		QAccessibleInterface *list = QAccessible::queryAccessibleInterface(channelList());
		QVERIFY(list);
		QCOMPARE(list->childCount(), 3 * int(VantiroChannelModel::ColumnCount));
		for (int i = 0; i < list->childCount(); ++i) {
			QAccessibleInterface *child = list->child(i);
			QVERIFY(child && child->tableCellInterface());
			QVERIFY(child->role() != QAccessible::RowHeader && child->role() != QAccessible::ColumnHeader);
			QCOMPARE(child->tableCellInterface()->rowIndex(), i / int(VantiroChannelModel::ColumnCount));
			QCOMPARE(child->tableCellInterface()->columnIndex(), i % int(VantiroChannelModel::ColumnCount));
			QCOMPARE(list->indexOfChild(child), i);
			QVERIFY(child->tableCellInterface()->rowHeaderCells().isEmpty());
			QVERIFY(child->tableCellInterface()->columnHeaderCells().isEmpty());
		}
		QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Main"));
		// The cell with the keyboard focus is the one a screen reader is told of.
		VantiroChannelList *shown = channelList();
		shown->setFocus();
		QTRY_VERIFY(shown->hasFocus());
		shown->setCurrentIndex(shown->channels()->index(2, VantiroChannelModel::RemoveColumn));
		QCOMPARE(list->focusChild(), rows().at(2).spokenCell(VantiroChannelModel::RemoveColumn));
		// A list that changed is heard as it is now.
		refreshWith(QJsonArray{QJsonObject{{"id", "z"}, {"name", "Only"}}});
		QCOMPARE(list->childCount(), int(VantiroChannelModel::ColumnCount));
		QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Only"));
	}

	// Tab reaches the list, the arrows go from switch to switch and to the removal, Space
	// toggles (and is heard at once), Delete and Enter ask to remove.
	void channelRowsWorkFromTheKeyboard()
	{
		showChannels(threeChannels());
		VantiroChannelList *list = channelList();
		QPushButton *refresh = buttonIn(dock("vantiro.channels"), QStringLiteral("Refresh"));
		QVERIFY(refresh);
		refresh->setFocus();
		QTRY_COMPARE(QApplication::focusWidget(), refresh);
		QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
		QTRY_COMPARE(QApplication::focusWidget(), list);
		QVERIFY(list->currentIndex().isValid());
		QCOMPARE(list->currentIndex().row(), 0);
		QCOMPARE(list->currentIndex().column(), int(VantiroChannelModel::SwitchColumn));

		// Down to Backup's switch; Space selects it for the next stream.
		fixture.emulator.clearRequests();
		QTest::keyClick(list, Qt::Key_Down);
		QCOMPARE(list->currentIndex().row(), 1);
		QVERIFY(list->rowParts(1).toggle.intersects(list->viewport()->rect()));
		QTest::keyClick(list, Qt::Key_Space);
		QVERIFY(rows().at(1).spokenState(VantiroChannelModel::SwitchColumn).checked);
		QVERIFY(fixture.waitForRequests("POST", "/api/channels/b/selection"));
		QCOMPARE(fixture.emulator.requestsTo("POST", "/api/channels/b/selection").first().json(),
			 (QJsonObject{{"selected", true}}));
		// Left stays on the switch (the texts are not a stop); Right reaches the removal.
		QTest::keyClick(list, Qt::Key_Left);
		QCOMPARE(list->currentIndex().column(), int(VantiroChannelModel::SwitchColumn));
		QTest::keyClick(list, Qt::Key_Right);
		QCOMPARE(list->currentIndex().column(), int(VantiroChannelModel::RemoveColumn));

		const QList<Qt::Key> removalKeys{Qt::Key_Return, Qt::Key_Space, Qt::Key_Delete};
		for (Qt::Key key : removalKeys) {
			QString asked;
			ModalAnswerer answerer({[&asked](QWidget *widget) {
				auto *box = qobject_cast<QMessageBox *>(widget);
				if (!box)
					return false;
				asked = box->text();
				box->button(QMessageBox::Cancel)->click();
				return true;
			}});
			QTest::keyClick(list, key);
			QTRY_COMPARE(answerer.answered(), 1);
			QVERIFY(!answerer.timedOut());
			QCOMPARE(asked,
				 QStringLiteral(
					 "Remove Backup (YouTube) from Vantiro? You can connect it again later."));
		}
		// Delete asks from the switch too; Tab then leaves the list.
		QTest::keyClick(list, Qt::Key_Left);
		ModalAnswerer answerer({[](QWidget *widget) {
			auto *box = qobject_cast<QMessageBox *>(widget);
			if (box)
				box->button(QMessageBox::Cancel)->click();
			return box != nullptr;
		}});
		QTest::keyClick(list, Qt::Key_Delete);
		QTRY_COMPARE(answerer.answered(), 1);
		// Back in the main window once the question has gone, the keyboard is where it was.
		obshost::mainWindow()->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(obshost::mainWindow()));
		QTRY_COMPARE(QApplication::focusWidget(), list);
		QCOMPARE(list->currentIndex().column(), int(VantiroChannelModel::SwitchColumn));
		QTest::keyClick(list, Qt::Key_Tab);
		QTRY_VERIFY(QApplication::focusWidget() != list);
		QCOMPARE(fixture.emulator.requestsTo("POST", "/api/channels/b/remove").size(), 0);
	}

	// A refresh keeps the keyboard on the control it was on, following its channel when the
	// list changes around it, or on the row's place when the channel went.
	void focusStaysAcrossARefresh_data()
	{
		QTest::addColumn<QStringList>("ids"); // the refreshed list
		QTest::addColumn<int>("row");         // where the current control is then

		QTest::newRow("same list, new status") << QStringList{"a", "b", "c"} << 1;
		QTest::newRow("a channel added above") << QStringList{"n", "a", "b", "c"} << 2;
		QTest::newRow("channels reordered") << QStringList{"b", "c", "a"} << 0;
		QTest::newRow("the channel went") << QStringList{"a", "c"} << 1;
		QTest::newRow("the last row went") << QStringList{"a"} << 0;
	}

	void focusStaysAcrossARefresh()
	{
		QFETCH(QStringList, ids);
		QFETCH(int, row);
		showChannels(threeChannels());
		VantiroChannelList *list = channelList();
		list->setFocus();
		QTRY_COMPARE(QApplication::focusWidget(), list);
		list->setCurrentIndex(list->channels()->index(1, VantiroChannelModel::RemoveColumn));

		QJsonArray refreshed;
		for (const QString &id : ids)
			refreshed.append(QJsonObject{{"id", id}, {"name", id.toUpper()}, {"status", "Live"}});
		refreshWith(refreshed);
		QCOMPARE(rows().size(), ids.size());
		QCOMPARE(QApplication::focusWidget(), list);
		QCOMPARE(list->currentIndex().row(), row);
		QCOMPARE(list->currentIndex().column(), int(VantiroChannelModel::RemoveColumn));
		QVERIFY(rows().at(row).spokenState(VantiroChannelModel::RemoveColumn).focused);
	}

	void tabLeavesTheDescription()
	{
		auto a = fixture.access();
		QMainWindow *window = obshost::mainWindow();
		window->show();
		window->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(window));
		a.descriptionEdit()->setFocus();
		QTRY_VERIFY(a.descriptionEdit()->hasFocus());
		QTest::keyClicks(a.descriptionEdit(), QStringLiteral("About"));
		QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
		QCOMPARE(a.descriptionEdit()->toPlainText(), QStringLiteral("About"));
		QTRY_COMPARE(QApplication::focusWidget(), a.notificationEdit());
		QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
		QTRY_COMPARE(QApplication::focusWidget(), a.descriptionEdit());
	}

	// A screen reader asks for a scroll area's children one index at a time: an index counted while
	// a scroll bar showed, asked for once it is hidden, is no child (Qt's own interface read past its
	// list there and OBS Studio crashed).
	void aScrollBarGoneSinceCountedIsNoChild()
	{
		QWidget *root = dock("vantiro.stream-information");
		QVERIFY(root);
		auto *holder = qobject_cast<QDockWidget *>(root->parentWidget());
		QVERIFY(holder);
		holder->setFloating(true);
		holder->resize(160, 120);
		holder->show();
		auto *view = root->findChild<QScrollArea *>(QStringLiteral("VantiroDockView"));
		QVERIFY(view);
		QTRY_VERIFY(view->verticalScrollBar()->isVisible());
		QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(view);
		QVERIFY(shown);
		const int counted = shown->childCount();
		QVERIFY(counted >= 2);
		QCOMPARE(shown->child(0)->object(), view->viewport());
		QCOMPARE(shown->indexOfChild(shown->child(counted - 1)), counted - 1);

		holder->resize(1200, 1600);
		QTRY_VERIFY(!view->verticalScrollBar()->isVisible() && !view->horizontalScrollBar()->isVisible());
		QCOMPARE(shown->childCount(), 1);
		for (int index = 1; index < counted; ++index)
			QCOMPARE(shown->child(index), nullptr);
		QCOMPARE(shown->child(-1), nullptr);
		QCOMPARE(shown->child(0)->object(), view->viewport());
	}
};

QTEST_MAIN(AccessibilityTest)
#include "test-accessibility.moc"
