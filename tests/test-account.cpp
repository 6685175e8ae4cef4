// SPDX-License-Identifier: GPL-2.0-or-later
// The account dock driven through its widgets, against the emulator, the real
// credential store and the stand-in host.

#include "compact-json.hpp"
#include "credential-store.hpp"
#include "operation-of.hpp"
#include "plugin-fixture.hpp"
#include "url-recorder.hpp"
#include "wait-until.hpp"
#include "widget-lookup.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QMainWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// Signs in and out through the account dock's own buttons and fields, then compares what the
// widgets show with what the emulator received, what the credential store holds and what the host
// saved as its streaming service. Helpers clear stored sessions, build scripted replies and search
// widget texts and files for secrets. Each test gets a new fixture after the stored sessions are
// wiped, since a session left behind would sign the next controller in at start-up. Replies have
// to be scripted before the click that sends the request, and pending credential jobs waited for
// before the store is read.
const char sessionKey[] = "sessionToken";

// Builds a new object on every call. QSettings objects for the same location share their values
// within a process, so what one temporary writes or removes is seen by the next.
QSettings legacySettings()
{
	return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vantiro"),
			 QStringLiteral("OBS Plugin"));
}

// Signed out, and no copy left from an older version either.
void forgetEveryStoredSession()
{
	forgetStoredSession();
	legacySettings().remove(QString::fromLatin1(sessionKey));
}

// held: sent only when the test calls releaseHeldReplies().
VantiroEmulator::ScriptedReply jsonReply(const QJsonObject &object, bool held = false)
{
	VantiroEmulator::ScriptedReply reply;
	reply.body = compactJson(object);
	reply.held = held;
	return reply;
}

// Every text the user can see or copy in the main window and its docks.
QStringList visibleTexts()
{
	// findChildren searches the whole tree and takes hidden widgets too, so texts on the stack
	// page that is not showing are included.
	QStringList texts;
	QMainWindow *window = obshost::mainWindow();
	for (QLabel *label : window->findChildren<QLabel *>())
		texts << label->text();
	// text() returns the real characters even when the echo mode is Password, so a password left
	// in its field would turn up here.
	for (QLineEdit *edit : window->findChildren<QLineEdit *>())
		texts << edit->text() << edit->placeholderText();
	for (QPushButton *button : window->findChildren<QPushButton *>())
		texts << button->text();
	return texts;
}

// Files under the throw-away home that hold needle in clear.
QStringList filesContaining(const QByteArray &needle)
{
	// On some platforms these locations coincide or lie inside the home folder. Equal ones are
	// dropped; a file under nested roots may be listed twice, which does not matter to callers
	// that expect an empty list.
	QStringList roots = {QDir::homePath(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
			     QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
			     QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)};
	roots.removeDuplicates();
	QStringList hits;
	for (const QString &root : roots) {
		// Without QDir::Hidden the walk would pass over dot files and dot folders, which is where
		// settings are kept on Linux.
		QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
		while (it.hasNext()) {
			const QString path = it.next();
			QFile file(path);
			if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
				hits << path;
		}
	}
	return hits;
}

} // namespace

// Holds one fixture per test, made in init() and destroyed in cleanup(), while the URL recorder is
// installed once for the whole run and merely emptied between tests. In the account stack, page 0
// is the sign-in form and page 1 the signed-in account.
class AccountDockTest : public QObject {
	Q_OBJECT

	std::unique_ptr<PluginFixture> fixture;
	UrlRecorder urls;

	// Asked of the current fixture on each call, so a test that restarts the controller should
	// call this again rather than go on with an object obtained before.
	VantiroControllerTestAccess access() const { return fixture->access(); }
	QWidget *accountRoot() const { return access().docks().value(QStringLiteral("vantiro.account")); }
	QPushButton *button(const QString &text) const { return buttonIn(accountRoot(), text); }

	void typeCredentials(const QString &email, const QString &password)
	{
		auto a = access();
		QVERIFY(a.emailEdit() && a.passwordEdit());
		// keyClicks adds to what the field holds, so both fields are cleared first; that lets a
		// test call this again for a second attempt.
		a.emailEdit()->clear();
		QTest::keyClicks(a.emailEdit(), email);
		a.passwordEdit()->clear();
		QTest::keyClicks(a.passwordEdit(), password);
	}

	void clickSignIn()
	{
		QPushButton *signIn = button(QStringLiteral("Sign In"));
		QVERIFY(signIn);
		QTest::mouseClick(signIn, Qt::LeftButton);
	}

	// Returns once the account page shows and the token is set. The requests that follow a sign-in
	// may still be running, so tests that need the ingest settings wait for ingestReady()
	// themselves.
	void signInWithDemoAccount()
	{
		typeCredentials(fixture->emulator.demoEmail(), fixture->emulator.demoPassword());
		clickSignIn();
		QTRY_COMPARE(access().accountStack()->currentIndex(), 1);
		QCOMPARE(access().api().sessionToken(), fixture->emulator.demoToken());
	}

private slots:
	void initTestCase() { urls.install(); }

	void cleanupTestCase() { urls.uninstall(); }

	void init()
	{
		// Has to come before start(): the controller reads the stored session as it starts, and a
		// token from an earlier test would open the account page instead of the form.
		forgetEveryStoredSession();
		urls.clear();
		fixture = std::make_unique<PluginFixture>();
		fixture->start();
		// Clicks reach only widgets on screen, as in OBS Studio.
		obshost::mainWindow()->show();
		QVERIFY(QTest::qWaitForWindowExposed(obshost::mainWindow()));
	}

	void cleanup()
	{
		fixture->stop();
		fixture.reset();
		obshost::reset();
	}

	void signedOutDockShowsTheSignInForm()
	{
		auto a = access();
		QVERIFY(accountRoot());
		QCOMPARE(accountRoot()->objectName(), QStringLiteral("VantiroRoot"));
		QCOMPARE(a.accountStack()->count(), 2);
		QCOMPARE(a.accountStack()->currentIndex(), 0);
		QCOMPARE(a.emailEdit()->placeholderText(), QStringLiteral("Email address"));
		QCOMPARE(a.passwordEdit()->placeholderText(), QStringLiteral("Password"));
		QCOMPARE(a.passwordEdit()->echoMode(), QLineEdit::Password);
		QCOMPARE(a.accountStatusLabel()->text(), QString());
		// The version is spelled out in the expected text, so this line has to change along with
		// the plugin's version.
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Vantiro OBS Plugin v0.3.3"));
		QCOMPARE(a.accountNameLabel()->text(), QStringLiteral("Vantiro"));
		QCOMPARE(a.accountPlanLabel()->text(), QStringLiteral("Free plan"));
		for (const char *text : {"Sign In", "Manage Account", "Check for Updates", "Sign Out"})
			QVERIFY2(button(QString::fromLatin1(text)), text);

		auto *brand = accountRoot()->findChild<QLabel *>(QStringLiteral("VantiroBrand"));
		QVERIFY(brand);
		QCOMPARE(brand->text(), QStringLiteral("VANTIRO"));
		// The status line belongs to the sign-in page; the version line to the account page.
		QCOMPARE(a.accountStatusLabel()->parentWidget(), a.accountStack()->widget(0));
		// Checking the parent page, not just the text, catches a label that was moved to the page
		// where the user would not see it.
		QCOMPARE(a.updateStatusLabel()->parentWidget(), a.accountStack()->widget(1));
	}

	void signInShowsTheAccountAndForgetsThePassword()
	{
		auto a = access();
		typeCredentials(fixture->emulator.demoEmail(), fixture->emulator.demoPassword());
		clickSignIn();
		// Read straight after the click with no wait, so the click itself has to set this line;
		// the reply is handled later, when the event loop runs.
		QCOMPARE(a.accountStatusLabel()->text(), QStringLiteral("Signing in..."));
		QTRY_COMPARE(a.accountStack()->currentIndex(), 1);

		// A successful sign-in empties the password field but keeps the e-mail. After a failed one
		// both stay, as signInFailureIsShownOnTheForm() checks.
		QCOMPARE(a.passwordEdit()->text(), QString());
		QCOMPARE(a.emailEdit()->text(), fixture->emulator.demoEmail());
		const QString token = fixture->emulator.demoToken();
		QCOMPARE(a.api().sessionToken(), token);

		const auto logins = fixture->emulator.requestsTo("POST", "/api/auth/login");
		QCOMPARE(logins.size(), 1);
		QCOMPARE(logins.first().json().value(QStringLiteral("email")).toString(),
			 fixture->emulator.demoEmail());
		QCOMPARE(logins.first().json().value(QStringLiteral("password")).toString(),
			 fixture->emulator.demoPassword());

		// Name and plan follow the account the service sent.
		const QJsonObject user = a.account();
		const QString name = user.value(QStringLiteral("name")).toString().trimmed();
		const QString email = user.value(QStringLiteral("email")).toString().trimmed();
		// Same rule as the dock's: the trimmed name, or the trimmed e-mail when no name is left.
		// The plan line is checked by its ending, so this test does not depend on which plan the
		// demo account has.
		QCOMPARE(a.accountNameLabel()->text(), name.isEmpty() ? email : name);
		QVERIFY(a.accountPlanLabel()->text().endsWith(QStringLiteral(" plan\n") + email));

		// Everything is fetched once the session exists, with the new token.
		for (const char *path : {"/api/me", "/api/channels", "/api/stream-engine/ingest", "/api/stream-profile",
					 "/api/live/stats", "/api/chat/messages"}) {
			// The first request to each path is the one examined, so a request sent before the
			// token was in place would fail here even if a later one carried it.
			QVERIFY2(fixture->waitForRequests("GET", path), path);
			QCOMPARE(fixture->emulator.requestsTo("GET", path).first().header("Authorization"),
				 "Bearer " + token.toUtf8());
		}
		// Seeing the ingest request does not mean its reply has been handled, hence the retrying
		// check.
		QTRY_VERIFY(a.ingestReady());

		// The store is written by a background job, so reading it or searching the files earlier
		// could miss the token or a copy of it.
		VantiroCredentialStore::waitForPendingJobs();
		QCOMPARE(VantiroCredentialStore::read(QString::fromLatin1(sessionKey)), token);

		// Neither secret reaches a label, a field, the log or a file in clear.
		const QString password = fixture->emulator.demoPassword();
		for (const QString &text : visibleTexts()) {
			QVERIFY2(!text.contains(token), qPrintable(text));
			QVERIFY2(!text.contains(password), qPrintable(text));
		}
		for (const obshost::LogLine &line : obshost::logLines()) {
			QVERIFY(!line.text.contains(token));
			QVERIFY(!line.text.contains(password));
		}
		QVERIFY(!legacySettings().contains(QString::fromLatin1(sessionKey)));
		// The token was just read back from the credential store, yet its plain bytes may not
		// appear in any file found: a store that keeps files has to keep them unreadable.
		QCOMPARE(filesContaining(token.toUtf8()), QStringList());
		QCOMPARE(filesContaining(password.toUtf8()), QStringList());
	}

	void signInFailureIsShownOnTheForm_data()
	{
		// An empty password means the demo account's own. With scripted false the emulator judges
		// the login itself, and status, contentType and body are not used.
		QTest::addColumn<QString>("password");
		QTest::addColumn<bool>("scripted");
		QTest::addColumn<int>("status");
		QTest::addColumn<QByteArray>("contentType");
		QTest::addColumn<QByteArray>("body");
		QTest::addColumn<QString>("expected"); // empty: any message after the label

		QTest::newRow("wrong password")
			<< "not-the-password" << false << 0 << QByteArray() << QByteArray() << QString();
		QTest::newRow("no session in the reply")
			<< QString() << true << 200 << QByteArray("application/json")
			<< compactJson({{"user", QJsonObject{{"email", "demo@vantiro.test"}}}})
			<< QStringLiteral("Sign in: The account response did not include a session.");
		// Three spaces are not an empty string, so this row fails unless the token is trimmed, or
		// otherwise checked for content, before it is accepted.
		QTest::newRow("blank session in the reply")
			<< QString() << true << 200 << QByteArray("application/json")
			<< compactJson({{"sessionToken", "   "}, {"user", QJsonObject()}})
			<< QStringLiteral("Sign in: The account response did not include a session.");
		// A control character would travel as header lines of its own on every request.
		const QString tokens[] = {QStringLiteral("tok\r\nX-Injected: yes"),
					  QStringLiteral("tok\nX-Injected: yes"), QString::fromUtf8("tok\0cut", 7),
					  QStringLiteral("tok\x7f"), QStringLiteral("tok\u0085more")};
		// Percent-encoding keeps the row names printable: the first token becomes
		// tok%0D%0AX-Injected%3A%20yes, and U+0085, two bytes in UTF-8, becomes tok%C2%85more. The
		// token with a NUL is built with its length, 3 + 1 + 3 = 7, because without it the string
		// would end at "tok" and pass as an ordinary token.
		for (const QString &token : tokens)
			QTest::addRow("token %s", token.toUtf8().toPercentEncoding().constData())
				<< QString() << true << 200 << QByteArray("application/json")
				<< compactJson({{"sessionToken", token}, {"user", QJsonObject()}})
				<< QStringLiteral("Sign in: The account response did not include a session.");
		// The body is a web page where JSON is expected. The wording is left open, but the form
		// has to show some message and no tags.
		QTest::newRow("server error page")
			<< QString() << true << 500 << QByteArray("text/html")
			<< QByteArray("<html><body><h1>500 Internal Error</h1></body></html>") << QString();
	}

	void signInFailureIsShownOnTheForm()
	{
		QFETCH(QString, password);
		QFETCH(bool, scripted);
		QFETCH(int, status);
		QFETCH(QByteArray, contentType);
		QFETCH(QByteArray, body);
		QFETCH(QString, expected);

		if (scripted) {
			VantiroEmulator::ScriptedReply reply;
			reply.status = status;
			reply.contentType = contentType;
			reply.body = body;
			// Scripts the next login and no more, so the second sign-in at the end of the test
			// gets the emulator's normal answer.
			fixture->emulator.scriptNext("POST", "/api/auth/login", reply);
		}
		const QString typed = password.isEmpty() ? fixture->emulator.demoPassword() : password;
		// The spy is connected before the click, so a failure reported early is still counted.
		QSignalSpy failures(&access().api(), &VantiroApi::requestFailed);
		typeCredentials(fixture->emulator.demoEmail(), typed);
		clickSignIn();
		QVERIFY(waitForCount(failures));

		auto a = access();
		const QString shown = a.accountStatusLabel()->text();
		if (expected.isEmpty()) {
			QVERIFY2(shown.startsWith(QStringLiteral("Sign in: ")), qPrintable(shown));
			// "Sign in: " is 9 characters long, so a longer text means that a message follows the
			// label.
			QVERIFY2(shown.size() > 9, qPrintable(shown));
			QVERIFY2(!shown.contains(QLatin1Char('<')), qPrintable(shown)); // no markup from an error page
		} else {
			QCOMPARE(shown, expected);
		}
		QCOMPARE(a.accountStack()->currentIndex(), 0);
		QCOMPARE(a.passwordEdit()->text(), typed);
		QCOMPARE(a.emailEdit()->text(), fixture->emulator.demoEmail());
		QVERIFY(a.api().sessionToken().isEmpty());
		// Without a session nothing else may be fetched; an account request here would mean that
		// the bad token had been taken up.
		QVERIFY(fixture->emulator.requestsTo("GET", "/api/me").isEmpty());
		VantiroCredentialStore::waitForPendingJobs();
		QCOMPARE(VantiroCredentialStore::read(QString::fromLatin1(sessionKey)), QString());

		// The form still works: the right password now signs in.
		typeCredentials(fixture->emulator.demoEmail(), fixture->emulator.demoPassword());
		clickSignIn();
		QTRY_COMPARE(a.accountStack()->currentIndex(), 1);
	}

	void unansweredSignInLeavesTheFormUsable()
	{
		VantiroEmulator::ScriptedReply silent;
		silent.neverAnswer = true;
		fixture->emulator.scriptNext("POST", "/api/auth/login", silent);

		auto a = access();
		typeCredentials(fixture->emulator.demoEmail(), fixture->emulator.demoPassword());
		clickSignIn();
		QVERIFY(fixture->waitForRequests("POST", "/api/auth/login"));
		QCOMPARE(a.accountStatusLabel()->text(), QStringLiteral("Signing in..."));
		QCOMPARE(a.accountStack()->currentIndex(), 0);

		// Typing still reaches the form, and a second attempt is answered.
		QTest::keyClicks(a.emailEdit(), QStringLiteral("x"));
		QCOMPARE(a.emailEdit()->text(), fixture->emulator.demoEmail() + QLatin1Char('x'));
		typeCredentials(fixture->emulator.demoEmail(), fixture->emulator.demoPassword());
		// The first login is still unanswered at this point. The form has to send another one
		// rather than wait for it, and the reply to the second is what opens the account page.
		clickSignIn();
		QTRY_COMPARE(a.accountStack()->currentIndex(), 1);
		QCOMPARE(a.api().sessionToken(), fixture->emulator.demoToken());
	}

	void slowSignInCompletesWhileTheDockStaysResponsive()
	{
		// The reply is held, so the test decides when it arrives and can use the form in between
		// without relying on timing.
		VantiroEmulator::ScriptedReply slow = jsonReply(
			{{"sessionToken", fixture->emulator.demoToken()},
			 {"user", QJsonObject{{"name", "Slow Sam"}, {"email", fixture->emulator.demoEmail()}}}},
			true);
		fixture->emulator.scriptNext("POST", "/api/auth/login", slow);

		auto a = access();
		typeCredentials(fixture->emulator.demoEmail(), fixture->emulator.demoPassword());
		clickSignIn();
		QVERIFY(fixture->waitForRequests("POST", "/api/auth/login"));
		// The event loop runs on while the reply is pending.
		QTest::keyClicks(a.emailEdit(), QStringLiteral("y"));
		QVERIFY(a.emailEdit()->text().endsWith(QLatin1Char('y')));
		QCOMPARE(a.accountStatusLabel()->text(), QStringLiteral("Signing in..."));
		QCOMPARE(a.accountStack()->currentIndex(), 0);
		// The return value is the number of replies let go: 1 shows that the login was in fact
		// still waiting while the form was being used.
		QCOMPARE(fixture->emulator.releaseHeldReplies(), 1);
		QTRY_COMPARE(a.accountStack()->currentIndex(), 1);
		QCOMPARE(a.passwordEdit()->text(), QString());
	}

	void returnSignsInOnlyFromThePasswordField()
	{
		auto a = access();
		typeCredentials(fixture->emulator.demoEmail(), fixture->emulator.demoPassword());
		QTest::keyClick(a.emailEdit(), Qt::Key_Return);
		// Nothing is waited for, because a sign-in started by Return would already have changed
		// this line to "Signing in...".
		QCOMPARE(a.accountStatusLabel()->text(), QString());
		QCOMPARE(a.accountStack()->currentIndex(), 0);

		QTest::keyClick(a.passwordEdit(), Qt::Key_Return);
		QCOMPARE(a.accountStatusLabel()->text(), QStringLiteral("Signing in..."));
		QTRY_COMPARE(a.accountStack()->currentIndex(), 1);
		// The chat request goes out after the sign-in has succeeded. Waiting for it gives a second
		// login, sent by the same key press, time to show up before the count.
		QVERIFY(fixture->waitForRequests("GET", "/api/chat/messages"));
		QCOMPARE(fixture->emulator.requestsTo("POST", "/api/auth/login").size(), 1);
	}

	void accountPageLines_data()
	{
		// The plan may come as text or as an object with a name; a number, an empty text or an
		// object without a name falls back to Free. The second line of the plan label is the
		// trimmed e-mail.
		QTest::addColumn<QJsonObject>("user");
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("plan");

		const QString mail = QStringLiteral("ana@vantiro.test");
		QTest::newRow("plan object")
			<< QJsonObject{{"name", "Ana"}, {"email", mail}, {"plan", QJsonObject{{"name", "Pro"}}}}
			<< "Ana"
			<< "Pro plan\n" + mail;
		QTest::newRow("plan text")
			<< QJsonObject{{"name", "Ana"}, {"email", mail}, {"plan", "Creator"}} << "Ana"
			<< "Creator plan\n" + mail;
		QTest::newRow("plan missing") << QJsonObject{{"name", "Ana"}, {"email", mail}} << "Ana"
					      << "Free plan\n" + mail;
		QTest::newRow("plan empty text") << QJsonObject{{"name", "Ana"}, {"email", mail}, {"plan", ""}} << "Ana"
						 << "Free plan\n" + mail;
		QTest::newRow("plan number") << QJsonObject{{"name", "Ana"}, {"email", mail}, {"plan", 3}} << "Ana"
					     << "Free plan\n" + mail;
		QTest::newRow("plan object without name")
			<< QJsonObject{{"name", "Ana"}, {"email", mail}, {"plan", QJsonObject{{"id", "pro"}}}} << "Ana"
			<< "Free plan\n" + mail;
		// The plan is not trimmed, unlike name and e-mail: " Pro " followed by " plan" leaves two
		// spaces between the words.
		QTest::newRow("plan kept as sent")
			<< QJsonObject{{"name", "Ana"}, {"email", mail}, {"plan", " Pro "}} << "Ana"
			<< " Pro  plan\n" + mail;
		QTest::newRow("blank name shows the e-mail")
			<< QJsonObject{{"name", "   "}, {"email", "  " + mail + " "}, {"plan", "Pro"}} << mail
			<< "Pro plan\n" + mail;
		QTest::newRow("name trimmed") << QJsonObject{{"name", " Ana Lima "}, {"email", mail}} << "Ana Lima"
					      << "Free plan\n" + mail;
		QTest::newRow("name not text")
			<< QJsonObject{{"name", 7}, {"email", mail}} << mail << "Free plan\n" + mail;
		// With no e-mail the line break stays and the second line is empty.
		QTest::newRow("nothing at all") << QJsonObject() << QString() << QStringLiteral("Free plan\n");
	}

	void accountPageLines()
	{
		QFETCH(QJsonObject, user);
		QFETCH(QString, name);
		QFETCH(QString, plan);

		// The same account from the sign-in reply and from the account request that follows.
		auto &emulator = fixture->emulator;
		emulator.scriptNext("POST", "/api/auth/login",
				    jsonReply({{"sessionToken", emulator.demoToken()}, {"user", user}}));
		// Both replies are scripted alike. Otherwise the emulator's own account would replace the
		// row's values in the labels as soon as the account request was answered.
		emulator.scriptNext("GET", "/api/me", jsonReply({{"user", user}}));
		QSignalSpy signedIn(&access().api(), &VantiroApi::signedIn);
		QSignalSpy accountLoaded(&access().api(), &VantiroApi::accountLoaded);

		auto a = access();
		typeCredentials(emulator.demoEmail(), emulator.demoPassword());
		clickSignIn();
		QVERIFY(waitForCount(signedIn));
		// Checked without a further wait, so the page and its labels have to be up to date by the
		// time signedIn has been seen.
		QCOMPARE(a.accountStack()->currentIndex(), 1);
		QCOMPARE(a.accountNameLabel()->text(), name);
		QCOMPARE(a.accountPlanLabel()->text(), plan);

		QVERIFY(waitForCount(accountLoaded));
		QCOMPARE(a.accountNameLabel()->text(), name);
		QCOMPARE(a.accountPlanLabel()->text(), plan);
	}

	void manageAccountOpensTheAccountPage()
	{
		signInWithDemoAccount();
		QPushButton *manage = button(QStringLiteral("Manage Account"));
		QVERIFY(manage);
		QTest::mouseClick(manage, Qt::LeftButton);
		QCOMPARE(urls.opened.size(), 1);
		// setPath() replaces just the path, so scheme, host and port have to be the emulator's,
		// and the closing slash is part of what is compared.
		QUrl expected = fixture->emulator.baseUrl();
		expected.setPath(QStringLiteral("/account/"));
		QCOMPARE(urls.opened.first(), expected);
	}

	void storedSessionComesBackAfterARestart()
	{
		signInWithDemoAccount();
		const QString name = access().accountNameLabel()->text();
		const QString plan = access().accountPlanLabel()->text();
		// The token has to be in the store before the controller goes away, or the restarted one
		// would find nothing to restore.
		VantiroCredentialStore::waitForPendingJobs();
		// Cleared before the restart so that the counts below cover the new run alone; the login
		// made above would otherwise break the check that none was sent.
		fixture->emulator.clearRequests();
		fixture->restart();
		auto a = access();
		// Compared without waiting: the stored token is loaded while the controller starts, before
		// any reply from the service.
		QCOMPARE(a.api().sessionToken(), fixture->emulator.demoToken());
		QTRY_COMPARE(a.accountStack()->currentIndex(), 1);
		QCOMPARE(a.accountNameLabel()->text(), name);
		QCOMPARE(a.accountPlanLabel()->text(), plan);
		// The typed e-mail is not brought back with the session, although the account labels are.
		QCOMPARE(a.emailEdit()->text(), QString());
		QCOMPARE(a.passwordEdit()->text(), QString());

		QVERIFY(fixture->waitForRequests("GET", "/api/me", 2));
		QVERIFY(fixture->waitForRequests("GET", "/api/channels"));
		QVERIFY(fixture->waitForRequests("GET", "/api/stream-engine/ingest"));
		QVERIFY(fixture->emulator.requestsTo("POST", "/api/auth/login").isEmpty());
		QTRY_VERIFY(a.ingestReady());
	}

	void signOutForgetsTheSessionAndEmptiesTheStreamingService()
	{
		signInWithDemoAccount();
		auto a = access();
		QTRY_VERIFY(a.ingestReady());
		// Makes the later check mean something: the key is known to be filled before sign-out
		// empties it.
		QVERIFY(!obshost::savedStreamingService().settings.value(QStringLiteral("key")).toString().isEmpty());
		// Kept now because sign-out clears it, while the logout request still has to carry it.
		const QString token = a.api().sessionToken();
		// Plants a token in the old settings, which signing in does not write to, so that sign-out
		// has something to remove there as well.
		legacySettings().setValue(QString::fromLatin1(sessionKey), QStringLiteral("older-token"));
		legacySettings().sync();

		QSignalSpy signedOut(&a.api(), &VantiroApi::signedOut);
		QPushButton *signOut = button(QStringLiteral("Sign Out"));
		QVERIFY(signOut);
		QTest::mouseClick(signOut, Qt::LeftButton);
		QVERIFY(waitForCount(signedOut));

		QVERIFY(fixture->waitForRequests("POST", "/api/auth/logout"));
		const auto logouts = fixture->emulator.requestsTo("POST", "/api/auth/logout");
		QCOMPARE(logouts.size(), 1);
		QCOMPARE(logouts.first().header("Authorization"), "Bearer " + token.toUtf8());

		QCOMPARE(a.accountStack()->currentIndex(), 0);
		QCOMPARE(a.accountStatusLabel()->text(), QString());
		QVERIFY(a.api().sessionToken().isEmpty());
		QVERIFY(a.account().isEmpty());
		QVERIFY(a.channels().isEmpty());
		QVERIFY(!a.ingestReady());

		VantiroCredentialStore::waitForPendingJobs();
		QCOMPARE(VantiroCredentialStore::read(QString::fromLatin1(sessionKey)), QString());
		QVERIFY(!legacySettings().contains(QString::fromLatin1(sessionKey)));

		const obshost::ServiceRecord saved = obshost::savedStreamingService();
		QCOMPARE(saved.type, QStringLiteral("rtmp_custom"));
		QCOMPARE(saved.name, QStringLiteral("Vantiro"));
		QCOMPARE(saved.settings.value(QStringLiteral("server")).toString(), QString());
		QCOMPARE(saved.settings.value(QStringLiteral("key")).toString(), QString());
		QCOMPARE(saved.settings.value(QStringLiteral("use_auth")), QVariant(false));
		// The service in use and the one saved have to agree, or the host would go on with the old
		// key until its next start.
		QCOMPARE(obshost::streamingService().settings, saved.settings);
		// Counts what the host still has alive: no data object may be left unreleased, and the one
		// service object is the current service.
		QCOMPARE(obshost::liveDataObjects(), 0);
		QCOMPARE(obshost::liveServiceObjects(), 1);

		// The next start-up is signed out.
		fixture->controller->shutdown();
		// Done by hand instead of with restart(), so that the request log is cleared between the
		// end of the old controller and the start of the new one.
		fixture->controller.reset();
		fixture->emulator.clearRequests();
		fixture->start();
		QCOMPARE(access().accountStack()->currentIndex(), 0);
		QVERIFY(access().api().sessionToken().isEmpty());
		QVERIFY(fixture->emulator.requestsTo("GET", "/api/me").isEmpty());
	}

	// Whatever the service answers, or if it does not, the session ends on this computer.
	void failedSignOutStillEndsTheSession_data()
	{
		QTest::addColumn<int>("status"); // 0: no answer before the time-out
		QTest::addColumn<QString>("line");
		const QString notTold = QStringLiteral("Signed out on this computer, but Vantiro could not be told: ");
		// "Try again soon" is the error text from the scripted body. The row with status 0 sends
		// no body, so its reason comes from the plugin itself.
		QTest::newRow("503") << 503 << notTold + QStringLiteral("Try again soon");
		QTest::newRow("no answer") << 0 << notTold + QStringLiteral("Vantiro did not answer in time.");
		// The service had ended the session already: nothing to report.
		QTest::newRow("401") << 401 << QString();
	}

	void failedSignOutStillEndsTheSession()
	{
		QFETCH(int, status);
		QFETCH(QString, line);
		signInWithDemoAccount();
		auto a = access();
		QTRY_VERIFY(a.ingestReady());

		VantiroEmulator::ScriptedReply reply;
		reply.status = status;
		reply.neverAnswer = status == 0;
		reply.body = compactJson({{"error", "Try again soon"}});
		fixture->emulator.scriptNext("POST", "/api/auth/logout", reply);
		// Shortened so that the unanswered row ends quickly. It is set after signing in, which
		// leaves the earlier requests their usual limit, and before the click that sends the
		// logout.
		a.api().setReplyTimeout(300);
		QTest::mouseClick(button(QStringLiteral("Sign Out")), Qt::LeftButton);

		// At once, before the service has answered.
		QCOMPARE(a.accountStack()->currentIndex(), 0);
		QVERIFY(a.api().sessionToken().isEmpty());
		QVERIFY(!a.ingestReady());
		QCOMPARE(obshost::savedStreamingService().settings.value(QStringLiteral("key")).toString(), QString());
		VantiroCredentialStore::waitForPendingJobs();
		QCOMPARE(VantiroCredentialStore::read(QString::fromLatin1(sessionKey)), QString());

		QVERIFY(fixture->waitForRequests("POST", "/api/auth/logout"));
		// Waits for the request to end, not for a failure signal, because the 401 row reports
		// none. Its expected line is empty, so comparing it too early would prove nothing.
		QVERIFY(waitUntil(
			[&a]() { return !a.api().requestInFlight(operationOf(QStringLiteral("Sign out"))); }));
		QCOMPARE(a.accountStatusLabel()->text(), line);
		QVERIFY(!line.contains(QLatin1Char('\n')));
	}

	// A session the service has ended (revoked, expired) ends here too, without a logout request.
	void revokedSessionEndsLikeASignOut()
	{
		signInWithDemoAccount();
		auto a = access();
		QTRY_VERIFY(a.ingestReady());
		fixture->emulator.setSessionActive(false);
		fixture->emulator.clearRequests();
		QSignalSpy ended(&a.api(), &VantiroApi::sessionEnded);
		QSignalSpy failures(&a.api(), &VantiroApi::requestFailed);
		// Sends requests with a token that the emulator now refuses, which is how the plugin
		// learns that the session is over.
		a.runPeriodicRefresh();
		QVERIFY(waitForCount(ended));
		// Lets further refusals from the same refresh come in, so the counts below would show a
		// second sessionEnded or a stray requestFailed.
		QCoreApplication::processEvents();

		QCOMPARE(ended.count(), 1);
		QCOMPARE(failures.count(), 0);
		QCOMPARE(a.accountStack()->currentIndex(), 0);
		QCOMPARE(a.accountStatusLabel()->text(),
			 QStringLiteral("Your Vantiro session has ended. Sign in again."));
		QVERIFY(a.api().sessionToken().isEmpty());
		QVERIFY(a.account().isEmpty());
		QVERIFY(a.channels().isEmpty());
		QVERIFY(!a.ingestReady());
		QCOMPARE(obshost::savedStreamingService().settings.value(QStringLiteral("key")).toString(), QString());
		VantiroCredentialStore::waitForPendingJobs();
		QCOMPARE(VantiroCredentialStore::read(QString::fromLatin1(sessionKey)), QString());
		QVERIFY(fixture->emulator.requestsTo("POST", "/api/auth/logout").isEmpty());

		// The timers send the dead token no more; signing in again works.
		const int sent = fixture->emulator.requests().size();
		a.runPeriodicRefresh();
		QCOMPARE(fixture->emulator.requests().size(), sent);
		typeCredentials(fixture->emulator.demoEmail(), fixture->emulator.demoPassword());
		clickSignIn();
		QTRY_COMPARE(a.accountStack()->currentIndex(), 1);
	}

	// The session has ended here before the failure comes: it is read on the sign-in page.
	void failedSignOutIsShownOnTheSignInPage()
	{
		signInWithDemoAccount();
		auto a = access();
		// The account page has a status label of its own. It starts hidden and has to stay empty,
		// since by the time the failure arrives that page is no longer showing.
		QVERIFY(a.accountPageStatusLabel()->isHidden());
		VantiroEmulator::ScriptedReply unavailable;
		unavailable.status = 503;
		unavailable.body = compactJson({{"error", "Try again soon"}});
		fixture->emulator.scriptNext("POST", "/api/auth/logout", unavailable);
		QSignalSpy failures(&a.api(), &VantiroApi::requestFailed);
		QTest::mouseClick(button(QStringLiteral("Sign Out")), Qt::LeftButton);
		QVERIFY(waitForCount(failures));
		QCOMPARE(a.accountStack()->currentIndex(), 0);
		QCOMPARE(a.accountStatusLabel()->text(),
			 QStringLiteral("Signed out on this computer, but Vantiro could not be told: Try again soon"));
		QVERIFY(a.accountPageStatusLabel()->text().isEmpty());
	}

	void repliesArrivingAfterSignOutChangeNothing()
	{
		auto &emulator = fixture->emulator;
		// Both replies are held and not released in this test, so the two requests are still open
		// when Sign Out is clicked.
		emulator.scriptNext(
			"GET", "/api/me",
			jsonReply({{"user", QJsonObject{{"name", "Late"}, {"email", "late@vantiro.test"}}}}, true));
		emulator.scriptNext(
			"GET", "/api/stream-engine/ingest",
			jsonReply({{"server", "rtmp://ingest.vantiro.test/live"}, {"streamKey", "late-key"}}, true));
		auto a = access();
		// The spies are set up before signing in, so the counts of 0 further down cover the whole
		// session and not just the time after sign-out.
		QSignalSpy accountLoaded(&a.api(), &VantiroApi::accountLoaded);
		QSignalSpy ingestLoaded(&a.api(), &VantiroApi::ingestLoaded);
		QSignalSpy signedOut(&a.api(), &VantiroApi::signedOut);

		signInWithDemoAccount();
		// Makes sure that the ingest request has reached the emulator, so that sign-out has a
		// running request to end.
		QVERIFY(fixture->waitForRequests("GET", "/api/stream-engine/ingest"));
		QTest::mouseClick(button(QStringLiteral("Sign Out")), Qt::LeftButton);
		QVERIFY(waitForCount(signedOut));
		// The old session's requests are over: no reply of theirs can come any more.
		QVERIFY(!a.api().requestInFlight(operationOf(QStringLiteral("Load account"))));
		QVERIFY(!a.api().requestInFlight(operationOf(QStringLiteral("Configure OBS"))));
		QCoreApplication::processEvents();
		QCOMPARE(accountLoaded.count(), 0);
		QCOMPARE(ingestLoaded.count(), 0);
		QCOMPARE(a.accountStack()->currentIndex(), 0);
		QVERIFY(a.account().isEmpty());
		QVERIFY(!a.ingestReady());
		const obshost::ServiceRecord saved = obshost::savedStreamingService();
		QCOMPARE(saved.settings.value(QStringLiteral("server")).toString(), QString());
		QCOMPARE(saved.settings.value(QStringLiteral("key")).toString(), QString());
		// "late-key" must not have reached the service in use either; comparing it with the
		// emptied saved record covers both.
		QCOMPARE(obshost::streamingService().settings, saved.settings);
	}
};

// Supplies main() with an application object and runs the private slots, each wrapped in init()
// and cleanup() and repeated for the rows of its _data function. The class is declared in a source
// file, so its moc output has to be included after it.
QTEST_MAIN(AccountDockTest)
#include "test-account.moc"
