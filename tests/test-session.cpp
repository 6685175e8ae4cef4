// SPDX-License-Identifier: GPL-2.0-or-later
// The stored session: the credential store entry, the move out of the older
// plain-text settings key, trimming, and what happens without a credential store.

#include "controller-access.hpp"
#include "credential-store.hpp"
#include "obs-host-controls.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <memory>

#include <signal.h>

namespace {

const QString tokenKey = QStringLiteral("sessionToken");

std::unique_ptr<QSettings> legacySettings()
{
	return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vantiro"),
					   QStringLiteral("OBS Plugin"));
}

QByteArray legacySettingsFileBytes()
{
	const auto settings = legacySettings();
	settings->sync();
	QFile file(settings->fileName());
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the run-isolated wrapper gave this process.
bool credentialStoreWorks()
{
	const QByteArray mode = qgetenv("VANTIRO_TEST_KEYRING");
	return mode.isEmpty() || mode == "unlocked" || mode == "kwallet";
}

bool kwalletIsTheStore()
{
	return qgetenv("VANTIRO_TEST_KEYRING") == "kwallet";
}

// Runs a program to its end; its standard output, or a text saying it failed.
QByteArray outputOf(const QString &program, const QStringList &arguments)
{
	QProcess process;
	process.start(program, arguments);
	if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit)
		return "lookup failed";
	return process.readAllStandardOutput();
}

// The stored token as another program of the user sees it, outside this process's event loop
// (which would let a pending job finish); empty when there is none.
QByteArray lookUpOutsideThisProcess()
{
	const QString folder = QStringLiteral("Vantiro/OBS Plugin");
	if (!kwalletIsTheStore())
		return outputOf(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"),
								folder, QStringLiteral("user"), tokenKey})
			.trimmed();
	// kwallet-query reports a missing entry on its standard output, with success: list the folder first.
	const QList<QByteArray> entries =
		outputOf(QStringLiteral("kwallet-query"), {QStringLiteral("--list-entries"), QStringLiteral("--folder"),
							   folder, QStringLiteral("kdewallet")})
			.split('\n');
	if (!entries.contains(tokenKey.toUtf8()))
		return QByteArray();
	return outputOf(QStringLiteral("kwallet-query"),
			{QStringLiteral("--read-password"), tokenKey, QStringLiteral("--folder"), folder,
			 QStringLiteral("kdewallet")})
		.trimmed();
}

// Every file this test's world holds, to look for a secret in plain text.
QStringList filesContaining(const QByteArray &needle)
{
	QStringList found;
	for (const char *variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
		QDirIterator files(QString::fromLocal8Bit(qgetenv(variable)), QDir::Files | QDir::Hidden | QDir::System,
				   QDirIterator::Subdirectories);
		while (files.hasNext()) {
			QFile file(files.next());
			if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
				found << file.fileName();
		}
	}
	found.removeDuplicates();
	return found;
}

void storeDirectly(const QString &token)
{
	VantiroCredentialStore::write(tokenKey, token);
	VantiroCredentialStore::waitForPendingJobs();
}

const QString notRemembered = QStringLiteral("Signed in for now only: the session cannot be remembered on this "
					     "computer, because no credential store keeps it.");

// The credential store of this session, held up as one waiting for its user would be: the
// daemon that owns the secret service's bus name is stopped until this goes.
class HeldStore {
public:
	HeldStore()
	{
		const QDBusReply<uint> reply = QDBusConnection::sessionBus().interface()->servicePid(
			QStringLiteral("org.freedesktop.secrets"));
		pid = reply.isValid() ? static_cast<pid_t>(reply.value()) : 0;
		if (pid > 0 && ::kill(pid, SIGSTOP) != 0)
			pid = 0;
	}
	~HeldStore() { release(); }
	HeldStore(const HeldStore &) = delete;
	HeldStore &operator=(const HeldStore &) = delete;

	bool held() const { return pid > 0; }
	void release()
	{
		if (pid > 0)
			::kill(pid, SIGCONT);
		pid = 0;
	}

private:
	pid_t pid = 0;
};

} // namespace

class SessionTest : public QObject {
	Q_OBJECT

private slots:
	void init()
	{
		obshost::reset();
		VantiroCredentialStore::remove(tokenKey);
		VantiroCredentialStore::waitForPendingJobs();
		legacySettings()->remove(tokenKey);
		controller = std::make_unique<VantiroController>(nullptr);
	}

	void cleanup()
	{
		controller.reset();
		VantiroCredentialStore::waitForPendingJobs();
	}

	void noStoredTokenStartsSignedOut()
	{
		VantiroControllerTestAccess access(controller.get());
		QCOMPARE(access.loadSession(), QString());
		startController();
		QVERIFY(access.api().sessionToken().isEmpty());
	}

	void storedTokenIsTrimmedForTheClient()
	{
		if (!credentialStoreWorks())
			QSKIP("needs a working credential store");
		storeDirectly(QStringLiteral("  stored-token \n"));
		VantiroControllerTestAccess access(controller.get());
		QCOMPARE(access.loadSession(), QStringLiteral("stored-token"));
		startController();
		QCOMPARE(access.api().sessionToken(), QStringLiteral("stored-token"));
	}

	// The store's answer comes through the event loop: initialize() runs no loop of its own,
	// which would ignore the user and run whatever else is due, for up to its bound.
	void startUpWaitsForTheStoreWithoutANestedLoop()
	{
		if (!credentialStoreWorks())
			QSKIP("needs a working credential store");
		storeDirectly(QStringLiteral("stored-token"));
		bool ranInside = false;
		QTimer::singleShot(0, [&ranInside]() { ranInside = true; });
		QVERIFY(controller->initialize());
		QVERIFY(!ranInside);
		VantiroControllerTestAccess access(controller.get());
		QVERIFY(access.startUpPending());
		QVERIFY(access.api().sessionToken().isEmpty());
		QVERIFY(QTest::qWaitFor([&access]() { return !access.startUpPending(); }, 5000));
		QCOMPARE(access.api().sessionToken(), QStringLiteral("stored-token"));
	}

	// A store that answers late, as one does while it waits to be unlocked: the sign-in form is the
	// user's meanwhile, and the stored session comes back when the answer does, unless the user
	// has signed in meanwhile.
	void lateStoreStillRestoresTheSession_data()
	{
		QTest::addColumn<bool>("signInMeanwhile");
		QTest::newRow("nobody signs in meanwhile") << false;
		QTest::newRow("a sign-in meanwhile wins") << true;
	}

	void lateStoreStillRestoresTheSession()
	{
		if (!credentialStoreWorks())
			QSKIP("needs a working credential store");
		QFETCH(bool, signInMeanwhile);
		storeDirectly(QStringLiteral("stored-token"));
		HeldStore store;
		QVERIFY(store.held());
		QVERIFY(controller->initialize());
		VantiroControllerTestAccess access(controller.get());
		QVERIFY(access.startUpPending());
		QCOMPARE(access.accountStatusLabel()->text(), QStringLiteral("Signing in..."));

		auto *slow = controller->findChild<QTimer *>(QStringLiteral("credentialStoreSlowTimer"));
		QVERIFY(slow && slow->isActive());
		slow->start(0);
		QTRY_VERIFY(!slow->isActive());
		QVERIFY(access.startUpPending());
		QCOMPARE(access.accountStack()->currentIndex(), 0);
		QCOMPARE(access.accountStatusLabel()->text(), QString());
		QVERIFY(access.api().sessionToken().isEmpty());
		if (signInMeanwhile)
			access.api().setSessionToken(QStringLiteral("fresh-token"));

		store.release();
		QTRY_VERIFY(!access.startUpPending());
		QCOMPARE(access.api().sessionToken(),
			 signInMeanwhile ? QStringLiteral("fresh-token") : QStringLiteral("stored-token"));
	}

	// Quitting while the store does not answer: one bound for all that is queued, not one per job.
	void silentStoreHoldsQuitUpOnce()
	{
		if (!credentialStoreWorks())
			QSKIP("needs a working credential store");
		startController();
		VantiroControllerTestAccess access(controller.get());
		HeldStore store;
		QVERIFY(store.held());
		for (int cycle = 0; cycle < 4; ++cycle) {
			access.saveSession(QStringLiteral("cycle-token-%1").arg(cycle));
			access.clearSession();
		}
		QElapsedTimer clock;
		clock.start();
		controller->shutdown();
		const qint64 quitMs = clock.elapsed();
		QVERIFY2(quitMs < 5000, qPrintable(QStringLiteral("quit took %1 ms").arg(quitMs)));

		// Nothing is lost once the store answers: the last job, a deletion, wins.
		store.release();
		VantiroCredentialStore::waitForPendingJobs();
		QCOMPARE(VantiroCredentialStore::read(tokenKey), QString());
	}

	// A store that is missing or refuses: the user is signed in for this run and told once, on
	// the page in view, that the next start will ask again.
	void refusedStoreIsSaidOnce()
	{
		startController();
		VantiroControllerTestAccess access(controller.get());
		access.setSignedInUi(true);
		access.saveSession(QStringLiteral("this-run-only"));
		QCOMPARE(access.api().sessionToken(), QStringLiteral("this-run-only"));
		VantiroCredentialStore::waitForPendingJobs();
		QCoreApplication::processEvents();
		if (credentialStoreWorks()) {
			QCOMPARE(access.accountPageStatusLabel()->text(), QString());
			return;
		}
		QCOMPARE(access.accountPageStatusLabel()->text(), notRemembered);
		QCOMPARE(access.accountStatusLabel()->text(), notRemembered);

		access.accountDock()->setPageStatus(QString());
		access.saveSession(QStringLiteral("again-this-run-only"));
		VantiroCredentialStore::waitForPendingJobs();
		QCoreApplication::processEvents();
		QCOMPARE(access.accountPageStatusLabel()->text(), QString());
		QCOMPARE(access.api().sessionToken(), QStringLiteral("again-this-run-only"));
	}

	// A sign-in made while the store was still answering is not undone by the stored session.
	void signInDuringStartUpWins()
	{
		storeDirectly(QStringLiteral("stored-token"));
		QVERIFY(controller->initialize());
		VantiroControllerTestAccess access(controller.get());
		access.api().setSessionToken(QStringLiteral("fresh-token"));
		QVERIFY(QTest::qWaitFor([&access]() { return !access.startUpPending(); }, 5000));
		QCOMPARE(access.api().sessionToken(), QStringLiteral("fresh-token"));
	}

	void savedTokenIsStoredExactlyAsReceived()
	{
		if (!credentialStoreWorks())
			QSKIP("needs a working credential store");
		VantiroControllerTestAccess access(controller.get());
		access.saveSession(QStringLiteral(" padded-token "));
		QCOMPARE(access.api().sessionToken(), QStringLiteral("padded-token"));
		VantiroCredentialStore::waitForPendingJobs();
		QCOMPARE(VantiroCredentialStore::read(tokenKey), QStringLiteral(" padded-token "));
		QVERIFY(!legacySettingsFileBytes().contains("padded-token"));
	}

	void legacyTokenMovesIntoTheCredentialStore()
	{
		legacySettings()->setValue(tokenKey, QStringLiteral(" legacy-token "));
		legacySettings()->sync();
		QVERIFY(legacySettingsFileBytes().contains("legacy-token"));

		VantiroControllerTestAccess access(controller.get());
		QCOMPARE(access.loadSession(), QStringLiteral("legacy-token"));
		VantiroCredentialStore::waitForPendingJobs();

		// Never left behind in plain text, whether or not the credential store took it.
		QVERIFY(!legacySettings()->contains(tokenKey));
		QVERIFY(!legacySettingsFileBytes().contains("legacy-token"));
		if (credentialStoreWorks())
			QCOMPARE(VantiroCredentialStore::read(tokenKey), QStringLiteral(" legacy-token "));
		else
			QCOMPARE(VantiroCredentialStore::read(tokenKey), QString());
	}

	void credentialStoreEntryWinsOverLegacyKey()
	{
		if (!credentialStoreWorks())
			QSKIP("needs a working credential store");
		storeDirectly(QStringLiteral("store-token"));
		legacySettings()->setValue(tokenKey, QStringLiteral("legacy-token"));
		legacySettings()->sync();
		VantiroControllerTestAccess access(controller.get());
		QCOMPARE(access.loadSession(), QStringLiteral("store-token"));
		// The plain-text copy goes at every start, not only when it is moved.
		QVERIFY(!legacySettings()->contains(tokenKey));
		QVERIFY(!legacySettingsFileBytes().contains("legacy-token"));
	}

	void storedTokenWithControlCharactersIsDiscarded_data()
	{
		QTest::addColumn<QString>("token");
		QTest::newRow("CR LF header") << QStringLiteral("tok\r\nX-Injected: yes");
		QTest::newRow("LF") << QStringLiteral("tok\nmore");
		QTest::newRow("DEL") << QStringLiteral("tok\x7fmore");
	}

	void storedTokenWithControlCharactersIsDiscarded()
	{
		if (!credentialStoreWorks())
			QSKIP("needs a working credential store");
		QFETCH(QString, token);
		storeDirectly(token);
		VantiroControllerTestAccess access(controller.get());
		QCOMPARE(access.loadSession(), QString());
		VantiroCredentialStore::waitForPendingJobs();
		QCOMPARE(VantiroCredentialStore::read(tokenKey), QString());
		startController();
		QVERIFY(access.api().sessionToken().isEmpty());
	}

	// Quitting right after signing out: the delete has reached the store before the module is gone.
	void signOutThenUnloadAtOnceStartsSignedOut()
	{
		if (!credentialStoreWorks())
			QSKIP("needs a working credential store");
		storeDirectly(QStringLiteral("token-to-forget"));
		startController();
		VantiroControllerTestAccess access(controller.get());
		QCOMPARE(access.api().sessionToken(), QStringLiteral("token-to-forget"));
		access.api().logout();
		controller->shutdown();
		controller.reset();

		QCOMPARE(lookUpOutsideThisProcess(), QByteArray());

		controller = std::make_unique<VantiroController>(nullptr);
		startController();
		QVERIFY(VantiroControllerTestAccess(controller.get()).api().sessionToken().isEmpty());
	}

	// Sign-in stores the token where other programs of the user find it, a restart restores it,
	// and at no point does it stand in a file in plain text.
	void storedTokenIsInTheStoreAndNowhereInPlainText()
	{
		if (!credentialStoreWorks())
			QSKIP("needs a working credential store");
		const QString token = QStringLiteral("plain-text-hunt-7f3a9c");
		startController();
		VantiroControllerTestAccess(controller.get()).saveSession(token);
		VantiroCredentialStore::waitForPendingJobs();
		QCOMPARE(lookUpOutsideThisProcess(), token.toUtf8());

		controller = std::make_unique<VantiroController>(nullptr);
		startController();
		QCOMPARE(VantiroControllerTestAccess(controller.get()).api().sessionToken(), token);
		QCOMPARE(filesContaining(token.toUtf8()), QStringList());
	}

	void clearSessionRemovesEveryCopy()
	{
		VantiroControllerTestAccess access(controller.get());
		access.saveSession(QStringLiteral("to-be-cleared"));
		legacySettings()->setValue(tokenKey, QStringLiteral("old-copy"));
		access.clearSession();
		VantiroCredentialStore::waitForPendingJobs();
		QVERIFY(access.api().sessionToken().isEmpty());
		QCOMPARE(VantiroCredentialStore::read(tokenKey), QString());
		QVERIFY(!legacySettings()->contains(tokenKey));
	}

	// A missing or locked store must answer quickly and leave the system signed out, not hang.
	void brokenCredentialStoreNeverHangs()
	{
		if (credentialStoreWorks())
			QSKIP("runs where the credential store is missing or locked");
		VantiroControllerTestAccess access(controller.get());
		QElapsedTimer clock;
		clock.start();
		access.saveSession(QStringLiteral("unstorable"));
		VantiroCredentialStore::waitForPendingJobs();
		QCOMPARE(VantiroCredentialStore::read(tokenKey), QString());
		QVERIFY2(clock.elapsed() < 5000, "the credential store wait is bounded");
		QVERIFY(!legacySettingsFileBytes().contains("unstorable"));

		auto next = std::make_unique<VantiroController>(nullptr);
		VantiroControllerTestAccess nextAccess(next.get());
		QCOMPARE(nextAccess.loadSession(), QString());
	}

private:
	// Start-up goes on once the credential store has answered.
	void startController()
	{
		QVERIFY(controller->initialize());
		VantiroControllerTestAccess access(controller.get());
		QVERIFY(QTest::qWaitFor([&access]() { return !access.startUpPending(); }, 5000));
	}

	std::unique_ptr<VantiroController> controller;
};

QTEST_MAIN(SessionTest)
#include "test-session.moc"
