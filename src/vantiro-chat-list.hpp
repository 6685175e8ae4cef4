#pragma once

// The chat's rows: one per message, with the platform's badge, cut to what a row can show.

#include <QJsonArray>
#include <QListWidget>

class VantiroChatList : public QListWidget {
	Q_OBJECT

public:
	explicit VantiroChatList(QWidget *parent = nullptr);
	// Shows these messages. An identical list leaves the rows alone and returns false. A list that
	// continues the one shown (the same messages, maybe fewer at the front, and new ones at the end)
	// removes the rows gone from the front and appends only the new rows; anything else rebuilds.
	// Returns true when the rows changed.
	bool showMessages(const QJsonArray &messages);
	// One row of plain text in place of any messages; the next showMessages rebuilds.
	void showNotice(const QString &text);

private:
	QJsonArray shown;
	bool showingMessages = false;
};
