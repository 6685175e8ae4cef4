// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The channels dock: the account's channels with their switches, removal and new connections.

#include "vantiro-dock.hpp"

#include <QJsonArray>
#include <QString>

class QLabel;
class QWidget;
class VantiroChannelList;

class VantiroChannelsDock : public VantiroDock {
	Q_OBJECT

public:
	VantiroChannelsDock();

	// The widgets, for tests and screen readers; null until the dock is first shown.
	QLabel *channelCountLabel() const { return countLabel; }
	QWidget *channelsContainer() const { return container; }
	QLabel *channelsEmptyLabel() const { return emptyLabel; }
	VantiroChannelList *channelList() const { return list; }
	QLabel *channelsStatusLabel() const { return statusLabel; }
	QWidget *addChannelButton() const { return addButton; }
	QWidget *refreshButton() const { return refresh; }
	QString statusText() const { return keptStatus; }

public slots:
	// The list as the service sent it; signedIn decides what an empty list says.
	void showChannels(const QJsonArray &channels, bool signedIn);
	void setStatusLine(const QString &text);
	// Adding and refreshing need a session.
	void setSignedIn(bool signedIn);

signals:
	void connectRequested(const QString &provider);
	void manualChannelRequested(const QString &provider, const QString &name, const QString &serverUrl,
				    const QString &streamKey);
	void selectionToggled(const QString &id, bool selected);
	void removalConfirmed(const QString &id);
	void refreshRequested();

protected:
	void build(QWidget *content, QVBoxLayout *box) override;
	void showKeptState() override;

private:
	void renderChannels();
	void askForManualChannel(const QString &provider);
	void askToRemoveChannel(const QString &id, const QString &name, const QString &platform);

	QJsonArray kept;
	bool keptSignedIn = false;
	bool keptSet = false;
	QString keptStatus;
	bool signedIn = false;
	// What the rows on screen were built from; an identical list leaves them alone.
	vantiro::ListKey renderedKey;

	QLabel *countLabel = nullptr;
	QWidget *container = nullptr;
	QLabel *emptyLabel = nullptr;
	// The rows, drawn from their model; it keeps the last list shown and what the user did since.
	VantiroChannelList *list = nullptr;
	QLabel *statusLabel = nullptr;
	QWidget *addButton = nullptr;
	QWidget *refresh = nullptr;
};
