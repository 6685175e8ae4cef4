// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The chat dock's message list: one row of plain text per message, with its platform's badge.
// A reply that only moves the recent messages on costs the rows it adds and removes.

#include <QHash>
#include <QIcon>
#include <QJsonArray>
#include <QListWidget>
#include <QString>

class VantiroChatList : public QListWidget {
	Q_OBJECT

public:
	explicit VantiroChatList(QWidget *parent = nullptr);

	// Shows these messages. An identical list leaves the rows alone and returns false. A list that
	// continues the one shown (the same messages, maybe fewer at the front, and new ones at the end)
	// removes the rows gone from the front and appends only the new rows; anything else rebuilds.
	// Scrolled to its end, the list then shows the newest message; scrolled back, the messages in
	// view stay where they are. Returns true when the rows changed.
	bool showMessages(const QJsonArray &messages);

	// One row of plain text in place of any messages; the next showMessages rebuilds.
	void showNotice(const QString &text);

	// The lines each row takes: two where the list is too narrow for a message on one.
	int linesPerRow() const { return rowLines; }

protected:
	void resizeEvent(QResizeEvent *event) override;

private:
	// How many rows at the front go if `messages` continues the shown list; -1 if it does not.
	qsizetype continuedAfter(const QJsonArray &messages) const;
	// Scrolls so that this row is the first in view (the first row when it is gone).
	void keepTopRow(int row);
	// Adds a row for each message from `from` on.
	void appendRows(const QJsonArray &messages, qsizetype from);
	QIcon badge(int kind);

	QJsonArray shown;
	bool showsMessages = false;
	int rowLines = 1;
	// One icon per badge kind, shared by every row and kept across rebuilds.
	QHash<int, QIcon> badges;
};
