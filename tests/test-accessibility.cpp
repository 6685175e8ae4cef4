// What a screen reader and the keyboard find in the account, stream information and
// stream health docks: every control has a name, and Tab moves through the fields.

#include "plugin-fixture.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

class AccessibilityTest : public QObject {
	Q_OBJECT

	PluginFixture fixture;

	QWidget *dock(const char *id) const { return fixture.access().docks().value(QString::fromLatin1(id)); }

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
};

QTEST_MAIN(AccessibilityTest)
#include "test-accessibility.moc"
