// SPDX-License-Identifier: GPL-2.0-or-later
// The release metadata reply: the release handler decides whether the release
// is newer (asking the user, who declines, when it is), and the readers behind
// it take the version apart and check the version's form and the installer's name.

#include "harness.hpp"
#include "vantiro-ui.hpp"
#include "vantiro-updater-model.hpp"
#include "vantiro-version.hpp"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

struct Question {
	bool shown = false;
	bool plainText = false;
	bool noIsDefault = false;
};

// Declines the question (or closes any other box) and notes how it was built.
void declineAndLook(Question *question)
{
	QTimer::singleShot(0, qApp, [question]() {
		auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
		if (!box)
			return;
		question->shown = true;
		question->plainText = box->textFormat() == Qt::PlainText;
		question->noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
		box->done(QMessageBox::No);
	});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzzharness::start();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QJsonObject release =
		fuzzharness::replyObject(vantiro::Operation::CheckForUpdates, fuzzharness::bytes(data, size));
	const QString version = release.value(QStringLiteral("version")).toString();
	const QString name = release.value(QStringLiteral("name")).toString();

	const QList<qint64> parts = vantiro::versionParts(version);
	fuzzharness::require(parts.size() >= 3, "a version has at least three parts");
	fuzzharness::require(!vantiro::isNewerVersion(version, version), "a version is not newer than itself");
	const QString file = vantiro::installerFileName(name);
	fuzzharness::require(!file.contains(QLatin1Char('/')) && !file.contains(QLatin1Char('\\')) &&
				     file != QLatin1String("..") && file != QLatin1String("."),
			     "the installer's name stays inside its folder");

	if (vantiro::isWellFormedVersion(version)) {
		const QString trimmed = version.trimmed();
		fuzzharness::require(!trimmed.contains(QLatin1Char('<')) && !trimmed.contains(QLatin1Char('&')) &&
					     !trimmed.contains(QLatin1Char('\n')) && trimmed.size() <= 128,
				     "a version taken for one is short and holds no markup or line break");
		for (const qint64 part : parts)
			fuzzharness::require(part >= 0, "a version taken for one has no part that overflowed");
	}
	if (vantiro::isInstallableFileName(file))
		fuzzharness::require(file.contains(QLatin1Char('.')), "an installable name has a type");

	auto c = fuzzharness::controller();
	Question question;
	declineAndLook(&question);
	emit c.api().pluginReleaseLoaded(release);

	fuzzharness::require(!c.updatePromptOpen() && !c.manualUpdateCheck(), "the check is over");
	if (question.shown) {
		fuzzharness::require(question.plainText, "the box shows plain text");
		fuzzharness::require(question.noIsDefault, "the question's default is No");
	}
	const bool malformed =
		release.value(QStringLiteral("available")).toBool(false) && !vantiro::isWellFormedVersion(version);
	if (malformed) {
		fuzzharness::require(!question.shown, "no question for a version that is not one");
		fuzzharness::require(c.updateStatusLabel()->text() ==
					     QStringLiteral("Update check failed. Try again later."),
				     "a version that is not one fails the check");
	}
	// The question runs a nested event loop in which the first automatic check may start; without it the
	// outcome is settled here.
	if (!malformed && !vantiro::releaseIsNewer(release, QString::fromLatin1(vantiro::pluginVersion))) {
		fuzzharness::require(c.updateButton()->isEnabled(), "the update button is usable again");
		fuzzharness::require(c.updateStatusLabel()->text() ==
					     QStringLiteral("Vantiro OBS Plugin v%1 is up to date.")
						     .arg(QLatin1String(vantiro::pluginVersion)),
				     "the version line says the plug-in is up to date");
	}
	fuzzharness::settle();
	return 0;
}
