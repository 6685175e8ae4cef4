// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The chat dock: the connected channels' chats in one list, and sending to all, one platform or one channel.

#include "vantiro-dock.hpp"

#include <QJsonArray>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class VantiroChatList;

class VantiroChatDock : public VantiroDock {
	Q_OBJECT

public:
	VantiroChatDock();

	// The widgets, for tests and screen readers; null until the dock is first shown.
	VantiroChatList *chatList() const { return list; }
	QComboBox *chatTargetCombo() const { return targetCombo; }
	QLineEdit *chatInput() const { return input; }
	QPushButton *chatSendButton() const { return sendButton; }
	QLabel *chatStatusLabel() const { return statusLabel; }
	QString statusText() const { return keptStatus; }

public slots:
	void showChat(const QJsonArray &messages, const QJsonArray &adapters);
	// The message went out: the input is emptied for the next.
	void messageSent();
	void setStatusLine(const QString &text);
	// Signed out the chats are gone and nothing can be sent.
	void setSignedIn(bool signedIn);

signals:
	// channelId or provider empty: to all connected channels, or all of one platform.
	void sendRequested(const QString &text, const QString &channelId, const QString &provider);

protected:
	void build(QWidget *content, QVBoxLayout *box) override;
	void showKeptState() override;

private:
	void send();
	void renderChat();
	void showEmptyChat();

	QJsonArray keptMessages;
	QJsonArray keptAdapters;
	bool chatKept = false;
	QString keptStatus;
	bool signedIn = false;
	// What the send targets were last built from.
	vantiro::ListKey adaptersKey;
	// Set while an empty list is shown.
	vantiro::ListKey emptyMessagesKey;

	VantiroChatList *list = nullptr;
	QComboBox *targetCombo = nullptr;
	QLineEdit *input = nullptr;
	QPushButton *sendButton = nullptr;
	QLabel *statusLabel = nullptr;
};
