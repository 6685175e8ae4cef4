// SPDX-License-Identifier: GPL-2.0-or-later
// Plug-in updates: the version comparison, the release check on its automatic
// and on-demand paths with the question and information boxes, and the
// verified download of the installer from a real HTTPS server.

#include "modal-answerer.hpp"
#include "plugin-fixture.hpp"
#include "tls-file-server.hpp"
#include "url-recorder.hpp"
#include "vantiro-install-location.hpp"
#include "vantiro-updater-model.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMessageBox>
#include <QNetworkReply>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The emulator is addressed by this path both to script a reply and to count the requests, so it
// has to equal the path the plug-in asks for; otherwise a count of 1 would read 0.
const QByteArray releasePath = "/api/plugin/releases/latest/linux";

QString digestOf(const QByteArray &body)
{
	// SHA-256 gives 32 bytes, hence 64 lower-case hexadecimal digits. The tests that need a bad
	// digest start from this form: one digit less, one more, upper case or padded.
	return QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
}

// Only computes the path and creates nothing, so a test can use QFileInfo::exists on it to prove
// that the plug-in wrote no folder.
QString updateFolder()
{
	return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
		.filePath(QStringLiteral("VantiroUpdates"));
}

// The fixed folder and the fresh ones made when it was not ours.
void removeUpdateFolder()
{
	// The pattern matches the fixed folder and names such as VantiroUpdates-abc, but not the
	// partial downloads, whose names go on with a hyphen right after VantiroUpdate. System entries
	// are included because Qt lists dangling symlinks among them.
	const QDir temp(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
	for (const QFileInfo &info :
	     temp.entryInfoList({QStringLiteral("VantiroUpdates*")}, QDir::AllEntries | QDir::System | QDir::Hidden)) {
		// The link test has to come first: isDir() follows a symlink, so a link to a folder would
		// otherwise reach removeRecursively() and the contents of its target would be deleted. A
		// link or plain file is removed as a single entry.
		if (info.isSymLink() || !info.isDir())
			QFile::remove(info.filePath());
		else
			QDir(info.filePath()).removeRecursively();
	}
}

// Permission bits of the entry itself: lstat does not follow a symlink, and the mask 07777 cuts
// off the file type. A missing path gives 0, which also passes a test such as (mode & 022) == 0,
// so callers first establish that the path exists.
mode_t modeOf(const QString &path)
{
	struct stat info {};
	return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Answers every message box that opens and records what it showed and the
// controller's flags at that moment.
class BoxWatcher {
public:
	// A snapshot taken while the box is on screen, because the box is gone and the controller's
	// flags are reset by the time a test looks. look() fills it by position, so the order of the
	// fields must stay in step with the braces there; a bool moved or inserted here would shift
	// the others without a compile error.
	struct Seen {
		QString title;
		QString text;
		bool promptOpen = false;
		bool manualCheck = false;
		bool onMainWindow = false;
		bool noIsDefault = false;
		bool plainText = false;
	};

	// Keeps a reference, so the fixture must outlive the watcher. The access object is asked for
	// again at each box and not stored, which lets one watcher go on working when a test stops and
	// restarts the plug-in.
	explicit BoxWatcher(const PluginFixture &watched) : fixture(watched) {}

	// The answer to questions; information and critical boxes get Ok.
	QMessageBox::StandardButton answer = QMessageBox::No;
	// Runs with the question on screen, before it is answered.
	std::function<void()> whileQuestionOpen;
	QList<Seen> seen;

	// Titles in the order in which the boxes opened. Comparing the whole list checks the number of
	// boxes and their order at once.
	QStringList titles() const
	{
		QStringList list;
		for (const Seen &s : seen)
			list << s.title;
		return list;
	}

private:
	// Returns false for a dialog that is not a visible message box, and true once a box has been
	// recorded and closed or has vanished. The record is made before the hook runs, so it shows
	// the state in which the question opened, not what the hook changed.
	bool look(QWidget *dialog)
	{
		// A guarded pointer, because the hook below may destroy the main window and with it this
		// box, its child. The pointer then turns null, and look() returns without touching the
		// box.
		QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(dialog);
		if (!box || !box->isVisible())
			return false;
		auto a = fixture.access();
		// A Yes button marks a question. The other boxes are closed with Ok, whatever answer the
		// test has set.
		const bool question = box->button(QMessageBox::Yes) != nullptr;
		seen.append({box->windowTitle(), box->text(), a.updatePromptOpen(), a.manualUpdateCheck(),
			     box->parentWidget() == static_cast<QWidget *>(obshost::mainWindow()),
			     question && box->defaultButton() == box->button(QMessageBox::No),
			     box->textFormat() == Qt::PlainText});
		if (question && whileQuestionOpen)
			whileQuestionOpen();
		if (!box) // went with its parent
			return true;
		// button() returns null when the box lacks the wanted button. The box is then rejected,
		// since a modal box left open would hold up the test.
		QAbstractButton *button = box->button(question ? answer : QMessageBox::Ok);
		if (button)
			button->click();
		else
			box->reject();
		return true;
	}

	const PluginFixture &fixture;
	// Declared last on purpose: the callback captures this and uses the members above, so they
	// must exist before it can be called, and the answerer is destroyed before them.
	const std::unique_ptr<ModalAnswerer> answerer =
		ModalAnswerer::forEveryDialog([this](QWidget *dialog) { return look(dialog); });
};

// What the module's frontend callback does with OBS Studio's events.
void forwardFrontendEvent(enum obs_frontend_event event, void *controller)
{
	// The pointer arrives as void, so registration must pass a VantiroController pointer and
	// nothing else. Removing the callback needs the same function and the same pointer as adding
	// it.
	static_cast<VantiroController *>(controller)->handleFrontendEvent(event);
}

// The flag is a JSON value and not a bool so that tests can send it as text or as a number. The
// object carries no url, sha256 or name; offer() adds those for tests that get as far as a
// download.
QJsonObject release(const QString &version, const QJsonValue &available = true)
{
	return QJsonObject{{QStringLiteral("available"), available}, {QStringLiteral("version"), version}};
}

} // namespace

// Drives the plug-in's update check end to end against local servers. A test sets a release in the
// emulator and calls runUpdateCheck; the watcher answers the boxes, the HTTPS server delivers the
// installer and the URL recorder notes what gets opened. Qt Test runs each slot once per row of
// its _data partner, with init() and cleanup() around every row, so the plug-in starts afresh for
// each. Replies arrive through the event loop, so results are awaited with the QTRY macros, while
// a direct check after a call proves an immediate effect.
class UpdaterTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase()
	{
		// Trusted before any network access manager exists.
		certificate = makeTestCertificate();
		// A failure in initTestCase keeps Qt Test from running the test functions, so a missing
		// certificate shows up once with its own error text and not as a row of failed downloads.
		QVERIFY2(certificate.valid(), qPrintable(certificate.error));
		trustCertificateInThisProcess(certificate.certificatePem);
		QVERIFY(downloads.listen(certificate));
		desktop.install();
	}

	void cleanupTestCase() { desktop.uninstall(); }

	void init()
	{
		removeUpdateFolder();
		// A declined version is kept in the user's settings and outlives the plug-in. Without
		// this, a No to 0.3.4 in one test would silence the automatic question about 0.3.4 in the
		// tests after it.
		forgetDeclinedVersion();
		// The tests compare connections, requests and opened files with fixed numbers, so both
		// recorders start empty for each row.
		downloads.clear();
		desktop.clear();
		fixture.start();
		// Automatic offers wait for a session.
		fixture.access().api().setSessionToken(fixture.emulator.demoToken());
		// Needs the controller, so it comes after start(). Without it the plug-in would not hear
		// that streaming or recording has stopped, and a waiting offer would never be asked.
		obs_frontend_add_event_callback(forwardFrontendEvent, fixture.controller.get());
		// Requests made during start-up must not count, since several tests expect exactly one
		// request for the release.
		fixture.emulator.clearRequests();
		QVERIFY(fixture.access().updateButton() && fixture.access().updateStatusLabel());
		watcher = std::make_unique<BoxWatcher>(fixture);
	}

	void cleanup()
	{
		// The watcher refers to the fixture, so it goes before the fixture stops. The event
		// callback is removed next, while the controller pointer it was registered with can still
		// be read.
		watcher.reset();
		obs_frontend_remove_event_callback(forwardFrontendEvent, fixture.controller.get());
		fixture.stop();
		removeUpdateFolder();
	}

	// The expected reading: trim blanks, drop one leading v, split at the points, take the digits
	// at the start of each part and pad to three parts. For "0.3.3-beta.2" the parts are "0", "3",
	// "3-beta" and "2", hence 0, 3, 3, 2.
	void versionParts_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<QList<qint64>>("parts");
		QTest::newRow("plain") << "0.3.3" << QList<qint64>{0, 3, 3};
		QTest::newRow("capital v, two parts") << "V1.2" << QList<qint64>{1, 2, 0};
		QTest::newRow("suffix") << "0.3.3-beta" << QList<qint64>{0, 3, 3};
		QTest::newRow("suffix with point") << "0.3.3-beta.2" << QList<qint64>{0, 3, 3, 2};
		QTest::newRow("letters") << "a.b" << QList<qint64>{0, 0, 0};
		QTest::newRow("empty") << "" << QList<qint64>{0, 0, 0};
		QTest::newRow("empty part kept") << "1..2" << QList<qint64>{1, 0, 2};
		QTest::newRow("blanks around") << "  v0.4.1 " << QList<qint64>{0, 4, 1};
		QTest::newRow("above 32 bits") << "2147483648.1.1" << QList<qint64>{2147483648LL, 1, 1};
		QTest::newRow("ten digits") << "0.3.9999999999" << QList<qint64>{0, 3, 9999999999LL};
		QTest::newRow("largest") << "9223372036854775807.0.1" << QList<qint64>{9223372036854775807LL, 0, 1};
		// One more than the largest signed 64-bit number. Such a part reads as 0 instead of
		// wrapping to a negative or stopping the parse; the parts after it keep their values.
		QTest::newRow("above 64 bits") << "9223372036854775808.1.1" << QList<qint64>{0, 1, 1};
		// The minus sign is no digit, so the first part has no leading digits and gives 0. A part
		// is therefore never negative.
		QTest::newRow("negative") << "-1.0.0" << QList<qint64>{0, 0, 0};
	}

	void versionParts()
	{
		QFETCH(QString, text);
		QFETCH(QList<qint64>, parts);
		QCOMPARE(vantiro::versionParts(text), parts);
	}

	// Whether a release counts as newer than 0.3.3.
	void releaseIsNewer_data()
	{
		QTest::addColumn<QJsonObject>("release");
		QTest::addColumn<bool>("newer");
		QTest::newRow("0.3.4") << release("0.3.4") << true;
		// As numbers 10 is above 3, while as text "10" would sort before "3".
		QTest::newRow("0.3.10, numbers not texts") << release("0.3.10") << true;
		QTest::newRow("0.3") << release("0.3") << false;
		// The fourth part decides: 0, 3, 3, 1 against 0, 3, 3 with the absent part counting as 0.
		QTest::newRow("0.3.3.1") << release("0.3.3.1") << true;
		QTest::newRow("1.0.0-rc1") << release("1.0.0-rc1") << true;
		// Reads as 0, 3, 3, 2 and so beats 0, 3, 3, whereas "0.3.3-beta" in the next row reads as
		// 0, 3, 3 and is equal. The suffix itself has no weight; only a number after a point has.
		QTest::newRow("0.3.3-beta.2") << release("0.3.3-beta.2") << true;
		QTest::newRow("0.3.3-beta") << release("0.3.3-beta") << false;
		QTest::newRow("v0.3.3") << release("v0.3.3") << false;
		QTest::newRow("0.3.3") << release("0.3.3") << false;
		QTest::newRow("0.3.2") << release("0.3.2") << false;
		QTest::newRow("0.2.99") << release("0.2.99") << false;
		QTest::newRow("not available") << release("9.9.9", false) << false;
		// Only a JSON true counts. Text, a number or a missing key means that no release is
		// available, however high the version.
		QTest::newRow("available as text") << release("9.9.9", QStringLiteral("true")) << false;
		QTest::newRow("available as number") << release("9.9.9", 1) << false;
		QTest::newRow("available missing") << QJsonObject{{"version", "9.9.9"}} << false;
		QTest::newRow("empty version") << release("") << false;
		QTest::newRow("version not text") << QJsonObject{{"available", true}, {"version", 1.0}} << false;
		QTest::newRow("garbage") << release("latest.build") << false;
		QTest::newRow("above 32 bits") << release("2147483648.0.0") << true;
		QTest::newRow("above 32 bits in a later part") << release("0.3.9999999999") << true;
		// Twenty digits do not fit into 64 bits, so the last part becomes 0 and 0.3.0 is older
		// than 0.3.3.
		QTest::newRow("above 64 bits reads as 0") << release("0.3.99999999999999999999") << false;
		QTest::newRow("blanks around") << release(" 0.3.4 ") << true;
	}

	void releaseIsNewer()
	{
		QFETCH(QJsonObject, release);
		QFETCH(bool, newer);
		QCOMPARE(vantiro::releaseIsNewer(release, QStringLiteral("0.3.3")), newer);
	}

	// This check is stricter than versionParts(), which makes numbers out of any text. It decides
	// which versions may be shown at all, so markup, line breaks and look-alike characters must
	// fail here.
	void isWellFormedVersion_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("accepted");
		QTest::newRow("plain") << "0.3.4" << true;
		QTest::newRow("leading v") << "v0.3.4" << true;
		QTest::newRow("leading V, one part") << "V1" << true;
		QTest::newRow("blanks around") << "  0.3.4\t" << true;
		QTest::newRow("suffix") << "1.0.0-rc1" << true;
		QTest::newRow("suffix with points and hyphens") << "0.3.3-beta.2-x" << true;
		// The two ends of the suffix limit: 32 characters pass and 33 fail.
		QTest::newRow("longest suffix") << "1.0-" + QString(32, QLatin1Char('a')) << true;
		QTest::newRow("suffix too long") << "1.0-" + QString(33, QLatin1Char('a')) << false;
		QTest::newRow("image markup") << R"(0.3.4-<img src="file:///dev/zero">)" << false;
		QTest::newRow("link markup") << R"(<a href="smb://host/x">0.3.4</a>)" << false;
		QTest::newRow("bold") << "<b>0.3.4</b>" << false;
		QTest::newRow("entity") << "0.3.4-&lt;" << false;
		QTest::newRow("line break inside") << "0.3.4\nclick here" << false;
		QTest::newRow("space inside") << "0.3.4 beta" << false;
		// The NUL is inserted afterwards because a C string would end at it. The result is "0.3",
		// NUL, ".4".
		QTest::newRow("NUL") << QString(QStringLiteral("0.3.4")).insert(3, QChar(0)) << false;
		// These are digits by Unicode's classification, so a check that asks whether a character
		// is a digit in general would accept them. Only 0 to 9 may pass.
		QTest::newRow("other digits") << QString::fromUtf8("\u0660.\u0663.\u0664") << false;
		QTest::newRow("right-to-left override") << QString::fromUtf8("0.3.4-\u202eexe") << false;
		QTest::newRow("empty") << "" << false;
		QTest::newRow("empty part") << "1..2" << false;
		QTest::newRow("trailing point") << "0.3." << false;
		QTest::newRow("empty suffix") << "0.3.4-" << false;
		QTest::newRow("no number") << "latest" << false;
		// Eleven digits are too many, while a part of ten digits is accepted, as the row with
		// 0.3.9999999999 in checkOutcome_data shows.
		QTest::newRow("number too long") << "99999999999.0.0" << false;
		QTest::newRow("too many parts") << "1.2.3.4.5.6.7.8.9" << false;
	}

	void isWellFormedVersion()
	{
		QFETCH(QString, text);
		QFETCH(bool, accepted);
		QCOMPARE(vantiro::isWellFormedVersion(text), accepted);
	}

	// The last extension alone decides, without regard to case. "setup.sh.desktop" is therefore a
	// desktop entry and refused, and ".sh" is refused because no name stands before the type.
	void isInstallableFileName_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("installable");
		QTest::newRow(".deb") << "vantiro_0.3.4_amd64.deb" << true;
		QTest::newRow(".rpm") << "vantiro-0.3.4.x86_64.rpm" << true;
		QTest::newRow(".AppImage") << "Vantiro-0.3.4.AppImage" << true;
		QTest::newRow(".sh") << "vantiro-setup.sh" << true;
		QTest::newRow("capitals") << "VANTIRO.DEB" << true;
		QTest::newRow(".desktop") << "vantiro.desktop" << false;
		QTest::newRow(".jar") << "vantiro.jar" << false;
		QTest::newRow(".html") << "vantiro.html" << false;
		QTest::newRow(".exe") << "VantiroSetup.exe" << false;
		QTest::newRow(".pkg") << "Vantiro.pkg" << false;
		QTest::newRow("type hidden before another") << "setup.sh.desktop" << false;
		QTest::newRow("no type") << "setup" << false;
		QTest::newRow("only the type") << ".sh" << false;
		QTest::newRow("type without point") << "setupsh" << false;
	}

	void isInstallableFileName()
	{
		QFETCH(QString, name);
		QFETCH(bool, installable);
		QCOMPARE(vantiro::isInstallableFileName(name), installable);
	}

	// A release whose version is not a plain version: the check fails as a failed request does, and
	// nothing of the version reaches the screen.
	void malformedVersionFailsTheCheck_data()
	{
		QTest::addColumn<bool>("manual");
		QTest::addColumn<QString>("version");
		QTest::newRow("image, automatic") << false << R"(0.3.4-<img src="file:///dev/zero">)";
		QTest::newRow("image, on demand") << true << R"(0.3.4-<img src="file:///dev/zero">)";
		QTest::newRow("link") << false << R"(0.3.4-<a href="file:///etc">x</a>)";
		QTest::newRow("line break") << true << "9.9.9\nInstall now";
		QTest::newRow("empty") << true << "";
		QTest::newRow("not a version") << false << "latest";
	}

	void malformedVersionFailsTheCheck()
	{
		QFETCH(bool, manual);
		QFETCH(QString, version);
		fixture.emulator.setRelease(release(version));
		auto a = fixture.access();

		a.runUpdateCheck(manual);
		// The button is disabled before runUpdateCheck() returns, as checkOutcome() proves, so
		// finding it enabled means that the reply has been dealt with. Many tests below wait for
		// the end of a check in this way.
		QTRY_VERIFY(a.updateButton()->isEnabled());
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Update check failed. Try again later."));
		QCOMPARE(a.accountStatusLabel()->text(),
			 QStringLiteral("Check for updates: The update metadata could not be verified."));
		QVERIFY(watcher->seen.isEmpty());
		QVERIFY(!a.manualUpdateCheck());
		QVERIFY(!a.updatePromptOpen());
	}

	// The main window goes while the question is open (OBS Studio quitting): the box goes with it,
	// once, and the offer ends without a download.
	void mainWindowDeletedWhileQuestionOpen()
	{
		QJsonObject r = offer("/setup.sh", installerBody("never"));
		auto a = fixture.access();
		watcher->answer = QMessageBox::Yes;
		// Runs inside look(), with the question on screen. The box dies with the window, look()
		// finds its pointer null, and the Yes set above is never clicked.
		watcher->whileQuestionOpen = []() {
			obshost::destroyMainWindow();
		};
		a.runUpdateCheck(false);
		QTRY_VERIFY(!watcher->seen.isEmpty() && !a.updatePromptOpen());
		QCOMPARE(watcher->seen.size(), 1);
		QVERIFY(!a.manualUpdateCheck());
		// Objects passed to deleteLater() may still be waiting for the event loop. Their deletion
		// is forced here, so that a box found by the scan below is one that really was left
		// behind.
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		for (QWidget *widget : QApplication::allWidgets())
			QVERIFY(!qobject_cast<QMessageBox *>(widget));
		QCOMPARE(downloads.connectionCount(), 0);
	}

	void checkOutcome_data()
	{
		QTest::addColumn<bool>("manual");
		QTest::addColumn<QJsonObject>("release");
		QTest::addColumn<QString>("line");
		QTest::addColumn<QStringList>("boxes");
		// The line names the running version, not the one in the release: a 9.9.9 that is not
		// available still gives "v0.3.3 is up to date".
		const QString upToDate = QStringLiteral("Vantiro OBS Plugin v0.3.3 is up to date.");
		const QStringList question{QStringLiteral("Vantiro Update Available")};
		const QStringList information{QStringLiteral("Vantiro Updates")};
		QTest::newRow("newer, automatic")
			<< false << release("0.3.4") << "Version 0.3.4 is available." << question;
		QTest::newRow("newer, on demand")
			<< true << release("0.3.4") << "Version 0.3.4 is available." << question;
		QTest::newRow("newer, a part above 32 bits")
			<< false << release("0.3.9999999999") << "Version 0.3.9999999999 is available." << question;
		QTest::newRow("equal, automatic") << false << release("v0.3.3") << upToDate << QStringList();
		QTest::newRow("equal, on demand") << true << release("0.3.3") << upToDate << information;
		QTest::newRow("not available, automatic")
			<< false << release("9.9.9", false) << upToDate << QStringList();
		QTest::newRow("not available, on demand") << true << release("9.9.9", false) << upToDate << information;
		// An empty object has neither key, which counts as no release available and not as a
		// failed check.
		QTest::newRow("empty reply, on demand") << true << QJsonObject() << upToDate << information;
	}

	void checkOutcome()
	{
		QFETCH(bool, manual);
		QFETCH(QJsonObject, release);
		QFETCH(QString, line);
		QFETCH(QStringList, boxes);
		// Gives the release an address on the test's own server, so that an unwanted download
		// would show up in the connection count checked at the end.
		release.insert(QStringLiteral("url"), downloads.url(QStringLiteral("/never.exe")).toString());
		fixture.emulator.setRelease(release);
		auto a = fixture.access();

		a.runUpdateCheck(manual);
		// Checked without letting the event loop run, so the button, the line and the manual flag
		// must all change within the call itself.
		QVERIFY(!a.updateButton()->isEnabled());
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Checking for updates..."));
		QCOMPARE(a.manualUpdateCheck(), manual);

		QTRY_VERIFY(a.updateButton()->isEnabled());
		QCOMPARE(a.updateStatusLabel()->text(), line);
		QCOMPARE(watcher->titles(), boxes);
		if (!watcher->seen.isEmpty() && boxes == QStringList{QStringLiteral("Vantiro Update Available")}) {
			QCOMPARE(watcher->seen.at(0).text,
				 QStringLiteral("Vantiro OBS Plugin %1 is available.\n\nDownload the verified "
						"installer and begin the update now?")
					 .arg(release.value(QStringLiteral("version")).toString()));
			QVERIFY(watcher->seen.at(0).promptOpen);
			QVERIFY(watcher->seen.at(0).noIsDefault);
		} else if (!watcher->seen.isEmpty()) {
			QCOMPARE(watcher->seen.at(0).text, QStringLiteral("You already have the latest version."));
		}
		for (const BoxWatcher::Seen &box : qAsConst(watcher->seen)) {
			QVERIFY(box.onMainWindow);
			QVERIFY(box.plainText);
		}
		QVERIFY(!a.manualUpdateCheck());
		QVERIFY(!a.updatePromptOpen());
		// Declined or not newer: nothing is fetched.
		QCOMPARE(downloads.connectionCount(), 0);
		// Exactly one request: asking the question must not fetch the release a second time.
		QCOMPARE(fixture.emulator.requestsTo("GET", releasePath).size(), 1);
	}

	// No modal question in front of a live streamer: an automatic offer waits until streaming
	// and recording have both stopped, and then asks without another request.
	void automaticOfferWaitsWhileLive_data()
	{
		QTest::addColumn<bool>("streaming");
		QTest::addColumn<bool>("recording");
		QTest::newRow("streaming") << true << false;
		QTest::newRow("recording") << false << true;
		QTest::newRow("streaming and recording") << true << true;
	}

	void automaticOfferWaitsWhileLive()
	{
		QFETCH(bool, streaming);
		QFETCH(bool, recording);
		// Set before the check starts, so the reply already finds OBS Studio live. The version
		// line is updated all the same; only the question is held back.
		obshost::setStreamingActive(streaming);
		obshost::setRecordingActive(recording);
		fixture.emulator.setRelease(release("0.3.4"));
		auto a = fixture.access();

		a.runUpdateCheck(false);
		QTRY_VERIFY(a.updateButton()->isEnabled());
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Version 0.3.4 is available."));
		QVERIFY(watcher->seen.isEmpty());
		QVERIFY(!a.updatePromptOpen());
		QVERIFY(!a.manualUpdateCheck());

		if (streaming) {
			obs_frontend_streaming_stop(); // its events come through the event loop
			QTRY_COMPARE(obshost::streamingStopCount(), 1);
			QTRY_VERIFY(!obshost::streamingActive());
			QCoreApplication::processEvents();
			// With both active, the end of streaming alone must not release the offer, because
			// recording still runs.
			if (recording)
				QVERIFY(watcher->seen.isEmpty());
		}
		if (recording) {
			// The state changes before the event is sent, so that a handler which asks whether
			// recording is active finds it stopped.
			obshost::setRecordingActive(false);
			obshost::fireEvent(OBS_FRONTEND_EVENT_RECORDING_STOPPED);
		}
		QTRY_COMPARE(watcher->seen.size(), 1);
		QCOMPARE(watcher->seen.at(0).title, QStringLiteral("Vantiro Update Available"));
		QVERIFY(watcher->seen.at(0).text.startsWith(QStringLiteral("Vantiro OBS Plugin 0.3.4 is available.")));
		QTRY_VERIFY(!a.updatePromptOpen());
		// The question was built from the reply received while live; a second request would show
		// that the release had been fetched again.
		QCOMPARE(fixture.emulator.requestsTo("GET", releasePath).size(), 1);
	}

	// Somebody who asks for a check expects an answer, so the hold for streaming and recording
	// applies to automatic offers only.
	void checkOnDemandAsksWhileLive()
	{
		obshost::setStreamingActive(true);
		obshost::setRecordingActive(true);
		fixture.emulator.setRelease(release("0.3.4"));
		fixture.access().runUpdateCheck(true);
		QTRY_COMPARE(watcher->seen.size(), 1);
		QCOMPARE(watcher->seen.at(0).title, QStringLiteral("Vantiro Update Available"));
		// The flag was still set while the box was open. It is read from the snapshot because it
		// is cleared when the check ends.
		QVERIFY(watcher->seen.at(0).manualCheck);
	}

	// A later check that finds nothing newer drops the waiting offer.
	void waitingOfferDroppedWhenNoLongerNewer()
	{
		obshost::setRecordingActive(true);
		fixture.emulator.setRelease(release("0.3.4"));
		auto a = fixture.access();
		a.runUpdateCheck(false);
		QTRY_VERIFY(a.updateButton()->isEnabled());
		fixture.emulator.setRelease(release("0.3.3"));
		a.runUpdateCheck(false);
		// Waits for the text and not for the button, since the text tells the second reply from
		// the first: the line still says that 0.3.4 is available until then.
		QTRY_COMPARE(a.updateStatusLabel()->text(), QStringLiteral("Vantiro OBS Plugin v0.3.3 is up to date."));

		obshost::setRecordingActive(false);
		// The same event that would have released the offer. The event loop then gets a turn, so
		// that a question queued by the handler could open before the list is checked.
		obshost::fireEvent(OBS_FRONTEND_EVENT_RECORDING_STOPPED);
		QCoreApplication::processEvents();
		QVERIFY(watcher->seen.isEmpty());
	}

	void secondCheckWhileQuestionOpenOnlyUpdatesLine()
	{
		fixture.emulator.setRelease(release("0.3.4"));
		auto a = fixture.access();
		QString lineWhileOpen;
		// The second check runs to its end inside the first question. It may change the version
		// line and clear its own manual flag, but the prompt flag stays set because the first box
		// is still open.
		watcher->whileQuestionOpen = [&]() {
			fixture.emulator.setRelease(release("0.3.5"));
			a.runUpdateCheck(true);
			QTRY_COMPARE(a.updateStatusLabel()->text(), QStringLiteral("Version 0.3.5 is available."));
			QVERIFY(!a.manualUpdateCheck());
			QVERIFY(a.updatePromptOpen());
			lineWhileOpen = a.updateStatusLabel()->text();
		};
		a.runUpdateCheck(false);
		QTRY_VERIFY(!watcher->seen.isEmpty() && !a.updatePromptOpen());
		// Filled in only by the last statement of the hook, so this also proves that the hook ran
		// through to its end.
		QCOMPARE(lineWhileOpen, QStringLiteral("Version 0.3.5 is available."));
		QCOMPARE(watcher->seen.size(), 1);
		QCOMPARE(fixture.emulator.requestsTo("GET", releasePath).size(), 2);
	}

	// No to a version holds for the automatic checks, also after a restart; the button still asks,
	// and a later version is offered again.
	void declinedVersionIsNotAskedAgainAutomatically()
	{
		fixture.emulator.setRelease(release("0.3.4"));
		auto a = fixture.access();
		a.runUpdateCheck(false);
		QTRY_COMPARE(watcher->seen.size(), 1);
		QTRY_VERIFY(!a.updatePromptOpen());

		restartSignedIn();
		// Access is taken again, since a belongs to the run before the restart.
		auto b = fixture.access();
		// The leading blank makes the text differ from the declined one while the version is the
		// same. Comparing the raw texts would ask the user again.
		fixture.emulator.setRelease(release(" 0.3.4"));
		b.runUpdateCheck(false);
		QTRY_VERIFY(b.updateButton()->isEnabled());
		QCOMPARE(b.updateStatusLabel()->text(), QStringLiteral("Version 0.3.4 is available."));
		QCoreApplication::processEvents();
		QCOMPARE(watcher->seen.size(), 1);

		// The total goes from 1 to 2 because a check on demand ignores the earlier No, and then to
		// 3 because 0.3.5 was never declined.
		b.runUpdateCheck(true);
		QTRY_COMPARE(watcher->seen.size(), 2);
		QTRY_VERIFY(!b.updatePromptOpen());
		fixture.emulator.setRelease(release("0.3.5"));
		b.runUpdateCheck(false);
		QTRY_COMPARE(watcher->seen.size(), 3);
		QVERIFY(watcher->seen.at(2).text.startsWith(QStringLiteral("Vantiro OBS Plugin 0.3.5 is available.")));
		QCOMPARE(downloads.connectionCount(), 0);
	}

	// No question over a first start's sign-in: an automatic offer made while signed out is asked
	// once the user has signed in, and only then.
	void automaticOfferWaitsForSignIn()
	{
		auto a = fixture.access();
		// Undoes the session that init() sets, so the plug-in is signed out when the reply
		// arrives.
		a.api().setSessionToken(QString());
		fixture.emulator.setRelease(release("0.3.4"));
		a.runUpdateCheck(false);
		QTRY_VERIFY(a.updateButton()->isEnabled());
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Version 0.3.4 is available."));
		QCoreApplication::processEvents();
		QVERIFY(watcher->seen.isEmpty());

		fixture.signInThroughDock();
		QTRY_COMPARE(watcher->seen.size(), 1);
		QCOMPARE(watcher->seen.at(0).title, QStringLiteral("Vantiro Update Available"));
		// Signing in only releases the waiting offer. It stays an automatic one and does not turn
		// into a check on demand.
		QVERIFY(!watcher->seen.at(0).manualCheck);
		QTRY_VERIFY(!a.updatePromptOpen());
		QCOMPARE(fixture.emulator.requestsTo("GET", releasePath).size(), 1);
	}

	void failedCheckFromButtonShowsNoBox()
	{
		fixture.access().api().setSessionToken(QString());
		fixture.signInThroughDock();
		// The sign-in's ingest reply writes the account status line too; it must not land after the check's.
		QTRY_VERIFY(fixture.access().ingestReady());
		VantiroEmulator::ScriptedReply failure;
		failure.status = 500;
		failure.body = R"({"error":"release service down"})";
		fixture.emulator.scriptNext("GET", releasePath, failure);
		auto a = fixture.access();

		// Uses the real button, so the link from the click to an on-demand check is tested as
		// well.
		a.updateButton()->click();
		QVERIFY(!a.updateButton()->isEnabled());
		QVERIFY(a.manualUpdateCheck());
		QTRY_COMPARE(a.updateStatusLabel()->text(), QStringLiteral("Update check failed. Try again later."));
		QVERIFY(a.updateButton()->isEnabled());
		QVERIFY(!a.manualUpdateCheck());
		QVERIFY(a.accountStatusLabel()->text().startsWith(QStringLiteral("Check for updates: ")));
		QVERIFY(watcher->seen.isEmpty());
	}

	// Each row overrides one field of an otherwise good offer, so a refusal can only come from
	// that field. All of them must be caught before a connection is opened.
	void metadataRefusedWithoutRequest_data()
	{
		QTest::addColumn<QJsonObject>("overrides");
		const QString digest = digestOf("installer");
		// Points at the port of the test's HTTPS server, so even an attempt over plain HTTP would
		// be counted as a connection.
		const QString httpUrl = QStringLiteral("http://127.0.0.1:%1/setup.sh").arg(downloads.port());
		QTest::newRow("http url") << QJsonObject{{"url", httpUrl}};
		QTest::newRow("invalid url") << QJsonObject{{"url", "https://[127.0.0.1/setup.sh"}};
		// The key is present with a JSON null, which must be treated like an address that is not
		// there.
		QTest::newRow("missing url") << QJsonObject{{"url", QJsonValue()}};
		QTest::newRow("63 digits") << QJsonObject{{"sha256", digest.left(63)}};
		QTest::newRow("65 digits") << QJsonObject{{"sha256", digest + QLatin1Char('0')}};
		QTest::newRow("blank name") << QJsonObject{{"name", "   "}};
		// What follows the last slash is the file name, and here it is empty.
		QTest::newRow("name ends in slash") << QJsonObject{{"name", "builds/"}};
		QTest::newRow("name is dot") << QJsonObject{{"name", "."}};
		QTest::newRow("name climbs") << QJsonObject{{"name", "builds/.."}};
		QTest::newRow("name climbs, backslash") << QJsonObject{{"name", "builds\\.."}};
		// A colon is refused wherever it stands: on Windows it separates a drive from a relative
		// name, or a file from one of its named streams.
		QTest::newRow("drive-relative name") << QJsonObject{{"name", "C:setup.sh"}};
		QTest::newRow("stream name") << QJsonObject{{"name", "setup.sh:payload"}};
		QTest::newRow("control character") << QJsonObject{{"name", QStringLiteral("setup\x01.sh")}};
		// Gives "setup", NUL, ".sh". System calls take C strings, so they would see only "setup".
		QTest::newRow("NUL") << QJsonObject{{"name", QString(QStringLiteral("setup.sh")).insert(5, QChar(0))}};
		QTest::newRow("newline") << QJsonObject{{"name", "setup\n.sh"}};
		QTest::newRow("desktop entry") << QJsonObject{{"name", "vantiro.desktop"}};
		QTest::newRow("Java archive") << QJsonObject{{"name", "vantiro.jar"}};
		QTest::newRow("web page") << QJsonObject{{"name", "vantiro.html"}};
		QTest::newRow("another platform's installer") << QJsonObject{{"name", "VantiroSetup.exe"}};
		QTest::newRow("no type") << QJsonObject{{"name", "vantiro-setup"}};
	}

	void metadataRefusedWithoutRequest()
	{
		QFETCH(QJsonObject, overrides);
		QJsonObject r = offer("/setup.sh", "installer");
		for (auto it = overrides.begin(); it != overrides.end(); ++it)
			r.insert(it.key(), it.value());
		// offer() has already served the intact release, so the altered one must be served again
		// before the check.
		acceptOffer(r);
		auto a = fixture.access();

		// The first box is the question that was answered with Yes, the second reports the
		// refusal.
		QTRY_COMPARE(watcher->seen.size(), 2);
		QCOMPARE(watcher->seen.at(1).title, QStringLiteral("Vantiro Update"));
		QCOMPARE(watcher->seen.at(1).text, QStringLiteral("The update metadata could not be verified."));
		QVERIFY(watcher->seen.at(1).onMainWindow);
		QVERIFY(watcher->seen.at(1).plainText);
		QVERIFY(a.updateButton()->isEnabled());
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Version 0.3.4 is available."));
		// No reply object under the controller means that no request was even prepared, which says
		// more than the connection count alone.
		QVERIFY(fixture.controller->findChildren<QNetworkReply *>().isEmpty());
		QCOMPARE(downloads.connectionCount(), 0);
		QVERIFY(!QFileInfo::exists(updateFolder()));
		QVERIFY(desktop.opened.isEmpty());
	}

	void downloadFailure_data()
	{
		QTest::addColumn<int>("status");
		QTest::addColumn<QByteArray>("location");
		QTest::addColumn<QString>("message");
		QTest::newRow("not found") << 404 << QByteArray() << "server replied: Not Found";
		QTest::newRow("server error") << 500 << QByteArray() << "server replied: Internal Server Error";
		QTest::newRow("redirect to http") << 302 << QByteArray("http") << "Insecure redirect";
	}

	void downloadFailure()
	{
		QFETCH(int, status);
		QFETCH(QByteArray, location);
		QFETCH(QString, message);
		const QByteArray body = "error page";
		QJsonObject r = offer("/setup.sh", body);
		TlsFileServer::Reply reply;
		reply.status = status;
		reply.body = body; // even a body with the right digest must not be kept
		// The row holds just the scheme. The target is on the same server, and a redirect that was
		// followed would be a further connection to it.
		if (!location.isEmpty())
			reply.headers.append({"Location", location + "://127.0.0.1:" +
								  QByteArray::number(downloads.port()) + "/plain.sh"});
		downloads.setReply("/setup.sh", reply);
		acceptOffer(r);
		auto a = fixture.access();

		QTRY_COMPARE(watcher->seen.size(), 2);
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Update download failed."));
		QVERIFY(a.updateButton()->isEnabled());
		const QString text = watcher->seen.at(1).text;
		QVERIFY2(text.startsWith(QStringLiteral("Download failed: ")) && text.contains(message),
			 qPrintable(text));
		// The host's reason phrase and the URL in it show as they are, never as markup.
		QVERIFY(watcher->seen.at(1).plainText);
		// Neither a retry nor the redirect target may follow the first request.
		QCOMPARE(downloads.requests().size(), 1);
		QVERIFY(!QFileInfo::exists(updateFolder()));
		QVERIFY(desktop.opened.isEmpty());
	}

	// An installer past the bound is cut off and nothing of it stays, whether its length was
	// announced or it just goes on.
	void oversizedInstallerIsAborted_data()
	{
		QTest::addColumn<bool>("announced");
		QTest::newRow("length announced") << true;
		QTest::newRow("no length, body until close") << false;
	}

	void oversizedInstallerIsAborted()
	{
		QFETCH(bool, announced);
		// About 3 MiB against a limit of 1 MiB. The digest in the offer matches this body, so its
		// size is the only reason to refuse it.
		const QByteArray body = installerBody("large") + QByteArray(3 * 1024 * 1024, 'x');
		QJsonObject r = offer("/setup.sh", body);
		TlsFileServer::Reply reply;
		reply.body = body;
		// Within this test -1 goes with the row that announces the length and -2 with the row
		// whose body simply runs until the connection closes. The first can be refused by its
		// header, the second only by counting bytes.
		reply.declaredLength = announced ? -1 : -2;
		downloads.setReply("/setup.sh", reply);
		auto a = fixture.access();
		// Must be set before the offer is accepted. The limit also appears in the message: 1024 *
		// 1024 bytes is the 1 MiB named there.
		a.setInstallerByteLimit(1024 * 1024);
		acceptOffer(r);

		QTRY_COMPARE(watcher->seen.size(), 2);
		QCOMPARE(watcher->seen.at(1).text,
			 QStringLiteral("Download failed: The installer is larger than 1 MiB."));
		QVERIFY(watcher->seen.at(1).plainText);
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Update download failed."));
		QVERIFY(a.updateButton()->isEnabled());
		QVERIFY(!QFileInfo::exists(updateFolder()));
		QCOMPARE(partialFiles(), QStringList());
		QVERIFY(desktop.opened.isEmpty());
	}

	// A host that sends part of the installer and then nothing ends the download when the stall
	// timer fires; one that sends a byte now and then, each in time for the stall timer, when the
	// overall deadline passes. Nothing is left behind either way.
	void stalledDownloadEnds_data()
	{
		QTest::addColumn<QString>("timerName");
		QTest::addColumn<int>("interval");
		QTest::addColumn<QString>("message");
		QTest::newRow("no byte for a minute")
			<< "installerStallTimer" << 60000 << "Download failed: No data arrived for 60 seconds.";
		QTest::newRow("bytes trickle in") << "installerDeadlineTimer" << 30 * 60000
						  << "Download failed: The download did not finish within 30 minutes.";
	}

	void stalledDownloadEnds()
	{
		QFETCH(QString, timerName);
		QFETCH(int, interval);
		QFETCH(QString, message);
		const QByteArray body = installerBody("stalled");
		QJsonObject r = offer("/setup.sh", body);
		TlsFileServer::Reply reply;
		// For this tag the body is 4144 bytes long. The server announces all of them but sends
		// 1000, so the transfer stays open and waits for 3144 bytes that never come.
		reply.body = body.left(1000);
		reply.declaredLength = body.size();
		downloads.setReply("/setup.sh", reply);
		auto a = fixture.access();
		acceptOffer(r);

		QTimer *timer = nullptr;
		// The timer is looked up by its object name, and the assignment inside the condition
		// repeats on every try. Waiting for the request as well makes sure that the download is
		// really under way before the timer is fired.
		QTRY_VERIFY((timer = fixture.controller->findChild<QTimer *>(timerName)) &&
			    downloads.requests().size() == 1);
		QCOMPARE(timer->interval(), interval);
		QVERIFY(timer->isActive());
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Downloading setup.sh..."));
		// Replaces a wait of 60000 ms or 1800000 ms: with 0 the timer fires at the next turn of
		// the event loop. Both rows use the same silent server and differ only in the timer that
		// is fired, so each message is tied to its own timer.
		timer->start(0);

		QTRY_COMPARE(watcher->seen.size(), 2);
		QCOMPARE(watcher->seen.at(1).text, message);
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Update download failed."));
		QVERIFY(a.updateButton()->isEnabled());
		QVERIFY(!QFileInfo::exists(updateFolder()));
		QCOMPARE(partialFiles(), QStringList());
		QVERIFY(desktop.opened.isEmpty());
		// Waited for, because a network reply is normally deleted through the event loop and can
		// outlive the error box for a moment.
		QTRY_VERIFY(fixture.controller->findChildren<QNetworkReply *>().isEmpty());
	}

	void digestMismatchWritesNothing_data()
	{
		QTest::addColumn<QString>("sha256");
		QTest::newRow("other body") << digestOf("a different installer");
		// It has the right length, so it passes the check made before the download and fails only
		// in the comparison. A digest of 63 or 65 digits is refused earlier, without a request.
		QTest::newRow("not hexadecimal") << QString(64, QLatin1Char('z'));
	}

	void digestMismatchWritesNothing()
	{
		QFETCH(QString, sha256);
		QJsonObject r = offer("/setup.sh", "the real installer");
		r.insert(QStringLiteral("sha256"), sha256);
		acceptOffer(r);
		auto a = fixture.access();

		QTRY_COMPARE(watcher->seen.size(), 2);
		QCOMPARE(watcher->seen.at(1).text, QStringLiteral("The installer checksum did not match the signed "
								  "release metadata. Nothing was installed."));
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Update verification failed."));
		QVERIFY(a.updateButton()->isEnabled());
		QCOMPARE(downloads.requests().size(), 1);
		QVERIFY(!QFileInfo::exists(updateFolder()));
		QCOMPARE(partialFiles(), QStringList());
		QVERIFY(desktop.opened.isEmpty());
	}

	void verifiedInstallerIsSavedAndOpened_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("fileName");
		QTest::addColumn<bool>("upperPaddedDigest");
		QTest::addColumn<bool>("redirected");
		QTest::newRow("plain name") << "VantiroSetup-0.3.4.AppImage"
					    << "VantiroSetup-0.3.4.AppImage" << false << false;
		QTest::newRow("upper-case, padded digest") << "setup.deb"
							   << "setup.deb" << true << false;
		QTest::newRow("padded name") << "  setup.sh  "
					     << "setup.sh" << false << false;
		// Only the last part of the path is kept, so the file lands directly in the update folder
		// whatever folders the name contains. Backslashes count as separators too, as the next row
		// shows.
		QTest::newRow("folder part, slash") << "../../builds/linux/setup.rpm"
						    << "setup.rpm" << false << false;
		QTest::newRow("folder part, backslash") << "..\\builds\\win\\Setup.sh"
							<< "Setup.sh" << false << false;
		QTest::newRow("absolute path") << "/usr/bin/setup.sh"
					       << "setup.sh" << false << false;
		QTest::newRow("type in capitals") << "SETUP.SH"
						  << "SETUP.SH" << false << false;
		QTest::newRow("https redirect followed") << "setup.sh"
							 << "setup.sh" << false << true;
	}

	void verifiedInstallerIsSavedAndOpened()
	{
		QFETCH(QString, name);
		QFETCH(QString, fileName);
		QFETCH(bool, upperPaddedDigest);
		QFETCH(bool, redirected);
		const QByteArray body = installerBody("verified");
		// The path on the server has no extension. The type and the file name must therefore come
		// from the release's name and not from its address.
		QJsonObject r = offer("/downloads/setup", body);
		r.insert(QStringLiteral("name"), name);
		if (upperPaddedDigest)
			r.insert(QStringLiteral("sha256"), QStringLiteral("  %1\t").arg(digestOf(body).toUpper()));
		// The release now points at /latest, which answers 302 with the real address. Both are
		// HTTPS, so the redirect is followed, unlike the one to http in downloadFailure().
		if (redirected) {
			TlsFileServer::Reply moved;
			moved.status = 302;
			moved.headers.append(
				{"Location", downloads.url(QStringLiteral("/downloads/setup")).toEncoded()});
			downloads.setReply("/latest", moved);
			r.insert(QStringLiteral("url"), downloads.url(QStringLiteral("/latest")).toString());
		}
		acceptOffer(r);
		auto a = fixture.access();

		const QString path = QDir(updateFolder()).filePath(fileName);
		// Compares the whole list, so the installer must be opened exactly once and from this
		// path.
		QTRY_COMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
		// The content was read at the moment of opening, which proves that the file was complete
		// before it was handed over.
		QCOMPARE(desktop.contentWhenOpened, body);
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Update verified. Opening installer..."));
		QVERIFY(a.updateButton()->isEnabled());
		QCOMPARE(watcher->titles(), QStringList{QStringLiteral("Vantiro Update Available")});
		// Only the installer stands in the folder, which is the user's alone.
		QCOMPARE(QDir(updateFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
			 QStringList{fileName});
		// Group and others get no permission at all on the folder. For the file it is enough that
		// they cannot write, so the mask below is 022.
		QCOMPARE(modeOf(updateFolder()) & 077, mode_t(0));
		QCOMPARE(modeOf(path) & 022, mode_t(0));

		// The last request, because the redirected row makes two and only the second one fetches
		// the installer.
		const TlsFileServer::Request request = downloads.requests().constLast();
		QCOMPARE(request.method, QByteArray("GET"));
		QCOMPARE(request.path, QByteArray("/downloads/setup"));
		QCOMPARE(request.header("Accept"), QByteArray("application/octet-stream"));
		QCOMPARE(request.header("User-Agent"), QByteArray("Vantiro-OBS-Plugin-Updater/0.3.3"));
		// init() has set a session token, so its absence here shows that the session is not passed
		// on to the download host.
		QVERIFY(!request.hasHeader("Authorization"));
		QVERIFY(!request.hasHeader("Cookie"));
	}

	void laterDownloadReplacesEarlierFile()
	{
		auto a = fixture.access();
		const QByteArray first = installerBody("first");
		acceptOffer(offer("/setup.sh", first));
		const QString path = QDir(updateFolder()).filePath(QStringLiteral("setup.sh"));
		QTRY_COMPARE(desktop.opened.size(), 1);
		// Makes the existing file writable by the group. The check on 022 further down then shows
		// that the new file does not take over the old one's permissions.
		QFile::setPermissions(path,
				      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);

		const QByteArray second = installerBody("second, a little longer than the first");
		downloads.setFile("/setup.sh", second);
		// Called for its effect of serving the new release; the answer is still Yes from
		// acceptOffer(). 0.3.4 is offered again because it was accepted and not declined.
		offer("/setup.sh", second);
		a.runUpdateCheck(false);
		QTRY_COMPARE(desktop.opened.size(), 2);
		QCOMPARE(desktop.contentWhenOpened, second);
		QFile file(path);
		QVERIFY(file.open(QIODevice::ReadOnly));
		QCOMPARE(file.readAll(), second);
		QCOMPARE(modeOf(path) & 022, mode_t(0));
		QCOMPARE(QDir(updateFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
			 1);
		QCOMPARE(watcher->seen.size(), 2); // two questions, no error box
	}

	// Another user can create the fixed folder first: the installer then goes to a fresh folder
	// of this user's own, and what was planted is left as it was.
	void plantedFolderIsNotUsed_data()
	{
		QTest::addColumn<QString>("kind");
		QTest::newRow("symlink to another folder") << "symlink";
		// These kinds are the octal mode itself, which the test parses and applies to the folder.
		QTest::newRow("writable by everyone") << "0777";
		QTest::newRow("writable by the group") << "0770";
		QTest::newRow("a file, not a folder") << "file";
		// Giving a folder to another user needs root, so the row exists only when the tests run as
		// root.
		if (::geteuid() == 0)
			QTest::newRow("another user's folder") << "other user";
	}

	void plantedFolderIsNotUsed()
	{
		QFETCH(QString, kind);
		const QString folder = updateFolder();
		const QString elsewhere = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
						  .filePath(QStringLiteral("planted"));
		// The folder's name does not match removeUpdateFolder(), and a failed check leaves the
		// test before its last line, so remains of an earlier run are removed here.
		QDir(elsewhere).removeRecursively();
		if (kind == QLatin1String("symlink")) {
			QVERIFY(QDir().mkpath(elsewhere));
			QVERIFY(QFile::link(elsewhere, folder));
		} else if (kind == QLatin1String("file")) {
			QFile planted(folder);
			QVERIFY(planted.open(QIODevice::WriteOnly));
		} else if (kind == QLatin1String("other user")) {
			QVERIFY(QDir().mkpath(folder));
			// Nobody but the owner can write here, so the foreign owner is the only thing that can
			// make the plug-in reject this folder.
			QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
			QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
		} else {
			QVERIFY(QDir().mkpath(folder));
			// Base 8 turns "0770" into the mode. An explicit chmod is needed because the umask
			// would usually take the write bits away when the folder is created.
			QVERIFY(::chmod(QFile::encodeName(folder).constData(), kind.toUInt(nullptr, 8)) == 0);
		}

		const QByteArray body = installerBody("planted folder");
		acceptOffer(offer("/setup.sh", body));
		auto a = fixture.access();

		QTRY_COMPARE(desktop.opened.size(), 1);
		QCOMPARE(desktop.contentWhenOpened, body);
		QCOMPARE(watcher->titles(), QStringList{QStringLiteral("Vantiro Update Available")});
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Update verified. Opening installer..."));
		const QFileInfo opened(desktop.opened.at(0).toLocalFile());
		QCOMPARE(opened.fileName(), QStringLiteral("setup.sh"));
		const QString used = opened.absolutePath();
		// The fresh folder stands next to the fixed one in the temporary directory, and its prefix
		// lets removeUpdateFolder() find it in cleanup().
		QCOMPARE(QFileInfo(used).absolutePath(), QFileInfo(folder).absolutePath());
		QVERIFY2(QFileInfo(used).fileName().startsWith(QStringLiteral("VantiroUpdates-")), qPrintable(used));
		QCOMPARE(modeOf(used), mode_t(0700));
		QCOMPARE(QFileInfo(used).ownerId(), ::geteuid());
		QVERIFY(!QFileInfo(used).isSymLink());
		// For the link its target must still be empty, for a folder the folder itself, and a
		// planted file must still be a file.
		if (kind == QLatin1String("symlink"))
			QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
		else if (kind != QLatin1String("file"))
			QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
		else
			QVERIFY(QFileInfo(folder).isFile());
		QDir(elsewhere).removeRecursively();
	}

	// The command follows from where the module lies: under /usr means apt, under /app means
	// Flatpak, and an empty command means a copy that may update itself. /usr/local is the
	// exception under /usr, and the prefix must start the path, so /home/usr/lib does not count.
	void packageManagerUpdateCommand_data()
	{
		QTest::addColumn<QString>("modulePath");
		QTest::addColumn<QString>("command");
		const QString apt = QStringLiteral("sudo apt update && sudo apt upgrade");
		QTest::newRow("Debian's plug-in folder") << "/usr/lib/x86_64-linux-gnu/obs-plugins/vantiro.so" << apt;
		QTest::newRow("other system folder") << "/usr/lib/obs-plugins/vantiro.so" << apt;
		QTest::newRow("hand install under /usr/local") << "/usr/local/lib/obs-plugins/vantiro.so"
							       << "";
		QTest::newRow("Flatpak extension") << "/app/plugins/Vantiro/lib/obs-plugins/vantiro.so"
						   << "flatpak update";
		QTest::newRow("user's plug-in folder")
			<< "/home/streamer/.config/obs-studio/plugins/vantiro/bin/64bit/vantiro.so"
			<< "";
		QTest::newRow("/usr only as a later part") << "/home/usr/lib/vantiro.so"
							   << "";
		QTest::newRow("relative") << "usr/lib/vantiro.so"
					  << "";
		QTest::newRow("unknown") << ""
					 << "";
	}

	void packageManagerUpdateCommand()
	{
		QFETCH(QString, modulePath);
		QFETCH(QString, command);
		QCOMPARE(vantiro::packageManagerUpdateCommand(modulePath), command);
	}

	// The dynamic linker's answer: the code is linked into this test program, so that is the file.
	void thisModulePathIsTheLoadedFile()
	{
		QCOMPARE(QFileInfo(vantiro::thisModulePath()).canonicalFilePath(),
			 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
		// The other tests depend on this: with a command set, the plug-in would point to the
		// package manager and no download could be tested.
		QVERIFY(vantiro::packageManagerUpdateCommand(vantiro::thisModulePath()).isEmpty());
		QVERIFY(fixture.access().packageUpdateCommand().isEmpty());
	}

	// Installed by a package manager: the newer release is told, with the command that updates it,
	// and nothing is downloaded or opened over the package's files.
	void packageInstallPointsAtThePackageManager_data()
	{
		QTest::addColumn<bool>("manual");
		QTest::newRow("automatic") << false;
		QTest::newRow("on demand") << true;
	}

	void packageInstallPointsAtThePackageManager()
	{
		QFETCH(bool, manual);
		auto a = fixture.access();
		// The accessor gives write access to the controller's value, so a packaged copy can be
		// imitated without installing one.
		a.packageUpdateCommand() = QStringLiteral("sudo apt update && sudo apt upgrade");
		offer("/setup.deb", installerBody("packaged"));
		// Even Yes must lead nowhere here, although offer() has put a complete installer on the
		// server.
		watcher->answer = QMessageBox::Yes;

		a.runUpdateCheck(manual);
		QTRY_COMPARE(watcher->seen.size(), 1);
		QCOMPARE(watcher->titles(), QStringList{QStringLiteral("Vantiro Update Available")});
		QCOMPARE(watcher->seen.at(0).text,
			 QStringLiteral("Vantiro OBS Plugin 0.3.4 is available.\n\nThis copy was installed with the "
					"system's package manager: update it there, for example with\n\nsudo apt "
					"update && sudo apt upgrade"));
		QVERIFY(watcher->seen.at(0).promptOpen);
		QVERIFY(watcher->seen.at(0).plainText);
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Version 0.3.4 is available."));
		QVERIFY(a.updateButton()->isEnabled());
		QVERIFY(!a.updatePromptOpen());
		QVERIFY(!a.manualUpdateCheck());
		QCoreApplication::processEvents();
		QCOMPARE(downloads.connectionCount(), 0);
		QVERIFY(desktop.opened.isEmpty());
		QVERIFY(!QFileInfo::exists(updateFolder()));
	}

	// While an accepted installer downloads, no check asks again or downloads a second copy, and
	// the version line keeps saying that it downloads; whether the check comes from a timer
	// meanwhile or was already on its way when the download began.
	void oneDownloadAtATime_data()
	{
		QTest::addColumn<bool>("checkOnItsWay");
		QTest::newRow("checks while downloading") << false;
		QTest::newRow("check answered while downloading") << true;
	}

	void oneDownloadAtATime()
	{
		QFETCH(bool, checkOnItsWay);
		const QByteArray body = installerBody("once");
		QJsonObject r = offer("/setup.sh", body);
		TlsFileServer::Reply slow;
		slow.body = body.left(1000);
		slow.declaredLength = body.size();
		downloads.setReply("/setup.sh", slow);
		auto a = fixture.access();
		if (checkOnItsWay) {
			// Starts a second check from inside the question and holds its reply back. The
			// question is then accepted, so the reply arrives only when the download is already
			// running.
			watcher->whileQuestionOpen = [&]() {
				VantiroEmulator::ScriptedReply later;
				later.body = QJsonDocument(r).toJson(QJsonDocument::Compact);
				later.held = true;
				fixture.emulator.scriptNext("GET", releasePath, later);
				a.runUpdateCheck(false);
			};
		}
		acceptOffer(r);
		QTRY_COMPARE(downloads.requests().size(), 1);
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Downloading setup.sh..."));

		if (checkOnItsWay) {
			QTRY_COMPARE(fixture.emulator.requestsTo("GET", releasePath).size(), 2);
			// Exactly one reply was held. Once it is delivered, the test waits until the request
			// is finished, so the checks below see its effect.
			QCOMPARE(fixture.emulator.releaseHeldReplies(), 1);
			QTRY_VERIFY(!a.api().requestInFlight(vantiro::Operation::CheckForUpdates));
		} else {
			// During a download neither kind of check sends a request. That is visible right after
			// the call, so no waiting is needed.
			a.runUpdateCheck(false);
			QVERIFY(!a.api().requestInFlight(vantiro::Operation::CheckForUpdates));
			a.runUpdateCheck(true);
			QVERIFY(!a.api().requestInFlight(vantiro::Operation::CheckForUpdates));
		}
		QCoreApplication::processEvents();
		QCOMPARE(watcher->seen.size(), 1);
		QCOMPARE(a.updateStatusLabel()->text(), QStringLiteral("Downloading setup.sh..."));
		QVERIFY(!a.updateButton()->isEnabled());
		QCOMPARE(downloads.requests().size(), 1);

		// Once it has ended, checks run again.
		watcher->whileQuestionOpen = nullptr;
		// With the hook cleared and the answer back to No, the next question is simply declined
		// and starts neither a held check nor a download.
		watcher->answer = QMessageBox::No;
		// Ends the unfinished download through its stall timer. Box 2 is the failure message and
		// box 3 the question of the new check, which shows that the block has been lifted.
		fixture.controller->findChild<QTimer *>(QStringLiteral("installerStallTimer"))->start(0);
		QTRY_COMPARE(watcher->seen.size(), 2);
		QTRY_VERIFY(a.updateButton()->isEnabled());
		a.runUpdateCheck(false);
		QVERIFY(a.api().requestInFlight(vantiro::Operation::CheckForUpdates));
		QTRY_COMPARE(watcher->seen.size(), 3);
		QCOMPARE(downloads.requests().size(), 1);
		QVERIFY(desktop.opened.isEmpty());
	}

	void downloadingShowsNameAndDisablesButton()
	{
		auto a = fixture.access();
		QString line;
		bool enabled = true;
		// The line and the button are read when the server receives the request, because a
		// successful download is over too quickly to be caught by waiting.
		connect(&downloads, &TlsFileServer::requestReceived, this, [&]() {
			line = a.updateStatusLabel()->text();
			enabled = a.updateButton()->isEnabled();
		});
		acceptOffer(offer("/setup.sh", installerBody("progress"), QStringLiteral(" builds/setup.sh ")));
		QTRY_COMPARE(desktop.opened.size(), 1);
		// The lambda refers to local variables, so the connection must end before they do; the
		// server lives on through the remaining tests.
		disconnect(&downloads, &TlsFileServer::requestReceived, this, nullptr);
		// The line shows the trimmed name with its folder part, while the saved file gets only the
		// last part, setup.sh.
		QCOMPARE(line, QStringLiteral("Downloading builds/setup.sh..."));
		QVERIFY(!enabled);
		QVERIFY(a.updateButton()->isEnabled());
	}

private:
	// Scope, organisation, application and key must be those the plug-in stores under, or the old
	// answer would stay. The change is written out when the temporary settings object is
	// destroyed.
	static void forgetDeclinedVersion()
	{
		QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vantiro"),
			  QStringLiteral("OBS Plugin"))
			.remove(QStringLiteral("declinedUpdateVersion"));
	}

	// OBS Studio quits and starts again with the session.
	void restartSignedIn()
	{
		obs_frontend_remove_event_callback(forwardFrontendEvent, fixture.controller.get());
		fixture.stop();
		fixture.start();
		obs_frontend_add_event_callback(forwardFrontendEvent, fixture.controller.get());
		fixture.access().api().setSessionToken(fixture.emulator.demoToken());
	}

	// Partial downloads in the temporary directory.
	static QStringList partialFiles()
	{
		// The hyphen right after VantiroUpdate keeps the update folders out of the list, and the
		// filter admits files only.
		return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
			.entryList({QStringLiteral("VantiroUpdate-*")}, QDir::Files | QDir::Hidden);
	}

	// The tag gives each body its own digest. The 4096 filler bytes make it longer than the 1000
	// bytes that the tests with an unfinished download send.
	static QByteArray installerBody(const QByteArray &tag)
	{
		return "#!/bin/sh\n# Vantiro installer (" + tag + ")\n" + QByteArray(4096, '\x7f') + "\nexit 0\n";
	}

	// A release of 0.3.4 whose installer the HTTPS server serves at path.
	QJsonObject offer(const QByteArray &path, const QByteArray &body, const QString &name = QString())
	{
		downloads.setFile(path, body);
		QJsonObject r = release("0.3.4");
		r.insert(QStringLiteral("url"), downloads.url(QString::fromLatin1(path)).toString());
		r.insert(QStringLiteral("sha256"), digestOf(body));
		r.insert(QStringLiteral("name"), name.isEmpty() ? QString::fromLatin1(path.mid(1)) : name);
		fixture.emulator.setRelease(r);
		return r;
	}

	// Serves the release and answers Yes to the question of an automatic check.
	void acceptOffer(const QJsonObject &r)
	{
		// Set again because callers often alter what offer() returned. An automatic check is
		// enough, as init() provides the session and OBS Studio is not live.
		fixture.emulator.setRelease(r);
		watcher->answer = QMessageBox::Yes;
		fixture.access().runUpdateCheck(false);
	}

	// One fixture serves all tests and is started and stopped around each row. It is declared
	// before the watcher that refers to it, so it is also destroyed after it.
	PluginFixture fixture;
	TestCertificate certificate;
	TlsFileServer downloads;
	UrlRecorder desktop; // what the plug-in hands to the desktop, and what the file held then
	std::unique_ptr<BoxWatcher> watcher;
};

// Provides main() with the application object that the widgets need. The class is defined in this
// source file, so its generated meta-object code has to be included after it.
QTEST_MAIN(UpdaterTest)
#include "test-updater.moc"
