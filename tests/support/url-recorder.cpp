// SPDX-License-Identifier: GPL-2.0-or-later
#include "url-recorder.hpp"

#include <QDesktopServices>
#include <QFile>

namespace {

// Routes these URL schemes from QDesktopServices to open(), which logs each URL and reads a local
// file at once, so its content outlasts the file. The destructor uninstalls, so that no handler is
// left pointing at a destroyed recorder.
const char *const schemes[] = {"http", "https", "file"};

} // namespace

UrlRecorder::~UrlRecorder()
{
	uninstall();
}

void UrlRecorder::install()
{
	for (const char *scheme : schemes)
		QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
	installed = true;
}

void UrlRecorder::uninstall()
{
	// Keeps a recorder that was never installed from removing another's handlers when it is
	// destroyed.
	if (!installed)
		return;
	for (const char *scheme : schemes)
		QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
	installed = false;
}

void UrlRecorder::clear()
{
	opened.clear();
	contentWhenOpened.clear();
}

void UrlRecorder::open(const QUrl &url)
{
	opened.append(url);
	if (!url.isLocalFile())
		return;
	QFile file(url.toLocalFile());
	if (file.open(QIODevice::ReadOnly))
		contentWhenOpened = file.readAll();
}
