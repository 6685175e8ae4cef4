// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Stands in for the desktop's browser and file manager: the URLs the plug-in hands
// to QDesktopServices are recorded instead of opened.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

class UrlRecorder : public QObject {
	Q_OBJECT

public:
	~UrlRecorder() override;

	// Takes over "http", "https" and "file" until uninstall().
	void install();
	void uninstall();
	void clear();

	QList<QUrl> opened;
	QByteArray contentWhenOpened; // what the last local file held when it was opened

public slots:
	void open(const QUrl &url);

private:
	bool installed = false;
};
