// SPDX-License-Identifier: GPL-2.0-or-later
// Plug-in updates: release check, version comparison, verified download.

#include "vantiro-account-dock.hpp"
#include "vantiro-controller.hpp"
#include "vantiro-text.hpp"
#include "vantiro-ui.hpp"
#include "vantiro-updater-model.hpp"
#include "vantiro-version.hpp"

#include <obs-frontend-api.h>

#include <algorithm>
#include <memory>

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace vantiro {

QList<qint64> versionParts(const QString &text)
{
	QString version = text.trimmed();
	version.remove(QRegularExpression(QStringLiteral("^[vV]")));
	QList<qint64> parts;
	const QStringList pieces = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
	for (const QString &piece : pieces) {
		const int hyphen = piece.indexOf(QLatin1Char('-'));
		bool ok = false;
		const qint64 number = (hyphen < 0 ? piece : piece.left(hyphen)).toLongLong(&ok, 10);
		parts.append(ok ? number : 0);
	}
	while (parts.size() < 3)
		parts.append(0);
	return parts;
}

bool isNewerVersion(const QString &latest, const QString &current)
{
	const QList<qint64> x = versionParts(latest);
	const QList<qint64> y = versionParts(current);
	const auto n = std::max(x.size(), y.size());
	for (decltype(x.size()) i = 0; i < n; ++i) {
		const qint64 a = i < x.size() ? x.at(i) : 0;
		const qint64 b = i < y.size() ? y.at(i) : 0;
		if (a != b)
			return a > b;
	}
	return false;
}

bool releaseIsNewer(const QJsonObject &release, const QString &current)
{
	if (!release.value(QStringLiteral("available")).toBool(false))
		return false;
	return isNewerVersion(release.value(QStringLiteral("version")).toString().trimmed(), current);
}

bool isWellFormedVersion(const QString &text)
{
	static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
		QStringLiteral("[vV]?[0-9]{1,10}(\\.[0-9]{1,10}){0,7}(-[A-Za-z0-9.-]{1,32})?")));
	return pattern.match(text.trimmed()).hasMatch();
}

QString installerFileName(const QString &name)
{
	const int slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
	const QString file = name.mid(slash + 1);
	if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String(".."))
		return QString();
	// Characters no file system takes in a plain name, or that would make it a drive or stream path.
	static const QString reserved = QStringLiteral(":<>\"|?*");
	for (const QChar c : file) {
		if (c.unicode() < 0x20 || c.unicode() == 0x7f || reserved.contains(c))
			return QString();
	}
	return file;
}

bool isInstallableFileName(const QString &fileName)
{
#if defined(Q_OS_MACOS)
	static const char *const types[] = {".pkg", ".dmg"};
#elif defined(Q_OS_WIN)
	static const char *const types[] = {".exe", ".msi"};
#else
	static const char *const types[] = {".deb", ".rpm", ".AppImage", ".sh"};
#endif
	for (const char *type : types) {
		const QLatin1String suffix(type);
		if (fileName.size() > suffix.size() && fileName.endsWith(suffix, Qt::CaseInsensitive))
			return true;
	}
	return false;
}

} // namespace vantiro

namespace {

const char updateFolderName[] = "VantiroUpdates";
// The version the user last said No to.
const char declinedVersionKey[] = "declinedUpdateVersion";

std::unique_ptr<QSettings> updateSettings()
{
	return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vantiro"),
					   QStringLiteral("OBS Plugin"));
}

QWidget *mainWindow()
{
	return static_cast<QWidget *>(obs_frontend_get_main_window());
}

// Built by hand so that service and network text shows as plain text, and on the
// heap so that a main window deleted while the box is open takes the box with it
// instead of freeing it twice. A box gone that way answers NoButton.
QMessageBox::StandardButton askUser(QMessageBox::Icon icon, const QString &title, const QString &text,
				    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
	QPointer<QMessageBox> box = new QMessageBox(mainWindow());
	box->setIcon(icon);
	box->setWindowTitle(title);
	box->setTextFormat(Qt::PlainText);
	// Network and service text inside it is cut before the box measures it; the line breaks are ours.
	box->setText(vantiro::cutText(text, vantiro::TextRoom::Paragraph));
	box->setStandardButtons(buttons);
	box->setDefaultButton(defaultButton);
	const int answer = box->exec();
	if (!box)
		return QMessageBox::NoButton;
	delete box.data();
	return static_cast<QMessageBox::StandardButton>(answer);
}

void showUpdateError(const QString &text)
{
	askUser(QMessageBox::Critical, vantiro::text("Update.ErrorTitle"), text, QMessageBox::Ok, QMessageBox::Ok);
}

QString updateFolderPath()
{
	return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
		.filePath(QLatin1String(updateFolderName));
}

#ifdef Q_OS_UNIX
// A folder only this user can change: a real folder (not a link), ours, writable by nobody else.
bool isOwnPrivateFolder(const QByteArray &path)
{
	struct stat info {};
	if (::lstat(path.constData(), &info) != 0)
		return false;
	return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
#endif

// The folder that receives the installer, private to the user. On a shared
// temporary directory another user can create the fixed folder first (a folder,
// a link or a file) to plant or swap the installer, or just to block updates:
// then a fresh folder of our own, with a name nobody can take first, is used.
// Empty when neither can be made.
QString prepareUpdateFolder(const QString &folder)
{
	if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
		return QString();
#ifdef Q_OS_UNIX
	const QByteArray path = QFile::encodeName(folder);
	if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) {
		if (isOwnPrivateFolder(path))
			return folder;
	}
	QByteArray fresh = path + "-XXXXXX";
	if (!::mkdtemp(fresh.data()) || !isOwnPrivateFolder(fresh))
		return QString();
	return QFile::decodeName(fresh);
#else
	return QDir().mkpath(folder) ? folder : QString();
#endif
}

// Moves the verified file to its name in the folder, replacing an earlier one,
// readable by all and writable by the user only.
bool moveIntoPlace(QTemporaryFile &file, const QString &path)
{
	if (!file.flush())
		return false;
	file.setAutoRemove(false);
	file.close();
#ifdef Q_OS_UNIX
	// Replaces an earlier installer of the same name in one step.
	const bool moved =
		::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) == 0;
#else
	QFile::remove(path);
	const bool moved = file.rename(path);
#endif
	if (!moved) {
		file.remove();
		return false;
	}
	return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
						   QFileDevice::WriteUser | QFileDevice::ReadGroup |
						   QFileDevice::ReadOther);
}

} // namespace

// One installer on its way: its bytes go to a private temporary file and into the
// digest as they arrive, so that memory stays flat whatever the size. Owned by its
// reply; the temporary file goes with it unless it was moved into place.
class VantiroInstallerTransfer : public QObject {
public:
	VantiroInstallerTransfer()
	{
		file.setFileTemplate(QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
					     .filePath(QStringLiteral("VantiroUpdate-XXXXXX.part")));
		stallTimer.setObjectName(QStringLiteral("installerStallTimer"));
		stallTimer.setSingleShot(true);
		deadlineTimer.setObjectName(QStringLiteral("installerDeadlineTimer"));
		deadlineTimer.setSingleShot(true);
	}

	QTemporaryFile file;
	QCryptographicHash hash{QCryptographicHash::Sha256};
	qint64 received = 0;
	QTimer stallTimer{this};
	// Bytes that trickle in keep the stall timer from firing; this one ends the transfer anyway.
	QTimer deadlineTimer{this};
	// Why we ended the transfer ourselves; empty while the network decides.
	QString failure;
	bool saveFailed = false;
};

bool VantiroController::downloadRunning() const
{
	return !installerDownload.isNull();
}

void VantiroController::checkForUpdates(bool manual)
{
	// One update at a time: the version line keeps saying what the download does.
	if (downloadRunning())
		return;
	manualUpdateCheck = manual;
	setUpdateCheckEnabled(false);
	setUpdateLine(vantiro::text("Update.Checking"));
	api.fetchLatestPluginRelease();
}

void VantiroController::handlePluginRelease(const QJsonObject &release)
{
	// A check started before the download began: the download has the version line and the button.
	if (downloadRunning()) {
		manualUpdateCheck = false;
		return;
	}
	setUpdateCheckEnabled(true);
	const QString current = QString::fromLatin1(vantiro::pluginVersion);
	const QString latest = release.value(QStringLiteral("version")).toString().trimmed();
	// The version is shown and compared: anything but a plain version makes the check fail.
	if (release.value(QStringLiteral("available")).toBool(false) && !vantiro::isWellFormedVersion(latest)) {
		handleRequestFailed(vantiro::operationLabel(vantiro::Operation::CheckForUpdates),
				    vantiro::text("Update.MetadataUnverified"), vantiro::Operation::CheckForUpdates);
		return;
	}

	if (!vantiro::releaseIsNewer(release, current)) {
		heldRelease = QJsonObject();
		setUpdateLine(vantiro::text("Update.UpToDate").arg(current));
		if (manualUpdateCheck) {
			QPointer<VantiroController> self(this);
			askUser(QMessageBox::Information, vantiro::text("Update.UpToDateTitle"),
				vantiro::text("Update.AlreadyLatest"), QMessageBox::Ok, QMessageBox::Ok);
			if (!self)
				return;
		}
		manualUpdateCheck = false;
		return;
	}

	setUpdateLine(vantiro::text("Update.VersionAvailable").arg(latest));
	if (updatePromptOpen) {
		manualUpdateCheck = false;
		return;
	}
	if (!manualUpdateCheck) {
		offerAutomatically(release);
		return;
	}
	heldRelease = QJsonObject();
	offerRelease(release);
}

// An automatic check never asks about a version the user has said No to, and waits with the
// question until it is welcome.
void VantiroController::offerAutomatically(const QJsonObject &release)
{
	if (wasDeclined(release)) {
		heldRelease = QJsonObject();
		return;
	}
	if (!automaticOfferWelcome()) {
		heldRelease = release;
		return;
	}
	heldRelease = QJsonObject();
	offerRelease(release);
}

// Not over the start-up and the first sign-in, and not in front of a live streamer: a modal
// question would take the keyboard from them.
bool VantiroController::automaticOfferWelcome() const
{
	return !startUpPending && signedIn() && !obsIsLive() && !downloadRunning();
}

bool VantiroController::obsIsLive() const
{
	return obs_frontend_streaming_active() || obs_frontend_recording_active();
}

bool VantiroController::wasDeclined(const QJsonObject &release) const
{
	const QString version = release.value(QStringLiteral("version")).toString().trimmed();
	return !version.isEmpty() && updateSettings()->value(QLatin1String(declinedVersionKey)).toString() == version;
}

void VantiroController::rememberDeclined(const QJsonObject &release)
{
	updateSettings()->setValue(QLatin1String(declinedVersionKey),
				   release.value(QStringLiteral("version")).toString().trimmed());
}

// Later, not inside OBS Studio's event callback: the question runs a nested event loop.
void VantiroController::offerHeldReleaseSoon()
{
	if (!heldRelease.isEmpty())
		QTimer::singleShot(0, this, [this]() { offerHeldRelease(); });
}

void VantiroController::offerHeldRelease()
{
	if (heldRelease.isEmpty() || updatePromptOpen || !automaticOfferWelcome())
		return;
	const QJsonObject release = heldRelease;
	heldRelease = QJsonObject();
	offerRelease(release);
}

void VantiroController::offerRelease(const QJsonObject &release)
{
	const QString latest = release.value(QStringLiteral("version")).toString().trimmed();
	updatePromptOpen = true;
	// The question runs a nested event loop: the controller may be gone when it returns.
	QPointer<VantiroController> self(this);
	if (!packageUpdateCommand.isEmpty()) {
		offerPackageManagerUpdate(latest);
		return;
	}
	// No is the default: a stray Return must not start a download.
	const QMessageBox::StandardButton answer =
		askUser(QMessageBox::Question, vantiro::text("Update.AvailableTitle"),
			vantiro::text("Update.DownloadQuestion").arg(latest), QMessageBox::Yes | QMessageBox::No,
			QMessageBox::No);
	if (!self)
		return;
	manualUpdateCheck = false;
	updatePromptOpen = false;
	if (answer == QMessageBox::No)
		rememberDeclined(release);
	if (answer == QMessageBox::Yes && !downloadRunning())
		downloadAndInstallUpdate(release);
}

// The package manager owns the installed files: nothing is downloaded or opened over them.
void VantiroController::offerPackageManagerUpdate(const QString &latest)
{
	QPointer<VantiroController> self(this);
	askUser(QMessageBox::Information, vantiro::text("Update.AvailableTitle"),
		vantiro::text("Update.PackageManagerNotice").arg(latest, packageUpdateCommand), QMessageBox::Ok,
		QMessageBox::Ok);
	if (!self)
		return;
	manualUpdateCheck = false;
	updatePromptOpen = false;
}

void VantiroController::downloadAndInstallUpdate(const QJsonObject &release)
{
	const QUrl url(release.value(QStringLiteral("url")).toString(), QUrl::TolerantMode);
	const QString digest = release.value(QStringLiteral("sha256")).toString().trimmed().toLower();
	const QString name = release.value(QStringLiteral("name")).toString().trimmed();
	const QString fileName = vantiro::installerFileName(name);
	if (!url.isValid() || url.scheme() != QLatin1String("https") || digest.size() != 64 || fileName.isEmpty() ||
	    !vantiro::isInstallableFileName(fileName)) {
		showUpdateError(vantiro::text("Update.MetadataUnverified"));
		return;
	}

	setUpdateCheckEnabled(false);
	setUpdateLine(vantiro::text("Update.Downloading").arg(name));

	QNetworkRequest request(url);
	request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
	request.setRawHeader("Accept", "application/octet-stream");
	request.setRawHeader("User-Agent", QByteArray("Vantiro-OBS-Plugin-Updater/") + vantiro::pluginVersion);
	auto *transfer = new VantiroInstallerTransfer;
	if (!transfer->file.open()) {
		delete transfer;
		setUpdateCheckEnabled(true);
		showUpdateError(vantiro::text("Update.SaveFailed"));
		return;
	}
	QNetworkReply *reply = downloadManager->get(request);
	installerDownload = reply;
	transfer->setParent(reply);
	// Bounded: the network stack waits for us instead of piling the installer up in memory.
	reply->setReadBufferSize(installerReadBuffer);
	transfer->stallTimer.setInterval(installerStallMs);
	connect(&transfer->stallTimer, &QTimer::timeout, this, [this, reply, transfer]() {
		transfer->failure = vantiro::text("Update.Stalled").arg(installerStallMs / 1000);
		reply->abort();
	});
	transfer->deadlineTimer.setInterval(installerDeadlineMs);
	connect(&transfer->deadlineTimer, &QTimer::timeout, this, [this, reply, transfer]() {
		transfer->failure = vantiro::text("Update.TooSlow").arg(installerDeadlineMs / 60000);
		reply->abort();
	});
	connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, transfer]() {
		const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
		if (length.isValid() && length.toLongLong() > installerByteLimit) {
			transfer->failure = installerTooLargeText();
			reply->abort();
		}
	});
	connect(reply, &QNetworkReply::readyRead, this,
		[this, reply, transfer]() { receiveInstallerBytes(reply, transfer); });
	connect(reply, &QNetworkReply::finished, this, [this, reply, transfer, digest, fileName]() {
		finishUpdateDownload(reply, transfer, digest, fileName);
	});
	transfer->stallTimer.start();
	transfer->deadlineTimer.start();
}

QString VantiroController::installerTooLargeText() const
{
	return vantiro::text("Update.TooLarge").arg(installerByteLimit / (1024 * 1024));
}

void VantiroController::receiveInstallerBytes(QNetworkReply *reply, VantiroInstallerTransfer *transfer)
{
	if (!transfer->failure.isEmpty())
		return;
	transfer->stallTimer.start();
	char chunk[64 * 1024];
	for (;;) {
		const qint64 n = reply->read(chunk, sizeof chunk);
		if (n <= 0)
			return;
		transfer->received += n;
		if (transfer->received > installerByteLimit) {
			transfer->failure = installerTooLargeText();
			reply->abort(); // finishes the reply here and now
			return;
		}
		// Qt 5 has no QByteArrayView.
		transfer->hash.addData(QByteArray::fromRawData(chunk, static_cast<int>(n)));
		if (transfer->file.write(chunk, n) != n) {
			transfer->saveFailed = true;
			transfer->failure = QStringLiteral("short write");
			reply->abort();
			return;
		}
	}
}

void VantiroController::finishUpdateDownload(QNetworkReply *reply, VantiroInstallerTransfer *transfer,
					     const QString &expectedDigest, const QString &fileName)
{
	if (transfer->failure.isEmpty() && reply->error() == QNetworkReply::NoError)
		receiveInstallerBytes(reply, transfer);
	transfer->stallTimer.stop();
	transfer->deadlineTimer.stop();
	installerDownload = nullptr;
	QString error = transfer->failure;
	if (error.isEmpty() && reply->error() != QNetworkReply::NoError)
		error = reply->errorString();
	reply->deleteLater();
	setUpdateCheckEnabled(true);

	if (transfer->saveFailed) {
		transfer->file.remove();
		showUpdateError(vantiro::text("Update.SaveFailed"));
		return;
	}
	if (!error.isEmpty()) {
		transfer->file.remove();
		setUpdateLine(vantiro::text("Update.DownloadFailedLine"));
		showUpdateError(vantiro::text("Update.DownloadFailed").arg(error));
		return;
	}

	const QString digest = QString::fromLatin1(transfer->hash.result().toHex());
	if (digest != expectedDigest) {
		transfer->file.remove();
		setUpdateLine(vantiro::text("Update.VerificationFailedLine"));
		showUpdateError(vantiro::text("Update.ChecksumMismatch"));
		return;
	}

	const QString folder = prepareUpdateFolder(updateFolderPath());
	const QString path = folder.isEmpty() ? QString() : QDir(folder).filePath(fileName);
	if (path.isEmpty() || !moveIntoPlace(transfer->file, path)) {
		transfer->file.remove();
		showUpdateError(vantiro::text("Update.SaveFailed"));
		return;
	}

	setUpdateLine(vantiro::text("Update.Opening"));
	if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
		showUpdateError(vantiro::text("Update.OpenFailed"));
}

void VantiroController::setUpdateLine(const QString &text)
{
	if (accountDock)
		accountDock->setUpdateLine(text);
}

void VantiroController::setUpdateCheckEnabled(bool enabled)
{
	if (accountDock)
		accountDock->setUpdateCheckEnabled(enabled);
}
