// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The docks' shared look and the small widget and JSON helpers they use.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPaintEvent;

namespace vantiro {

// The one style sheet, applied to each dock's root widget (never app-wide). Every rule is
// scoped to the roots, the background is opaque and every text has a colour of ours, so
// the docks read the same over any OBS Studio theme and OBS Studio's widgets keep theirs.
QString styleSheet();

// The docks' background, the style sheet's radial gradient over the widget's rectangle, painted by
// the widget itself rather than through the style sheet's machinery. Opaque, so Qt paints none of
// its parents under it.
class DockBackground : public QWidget {
public:
	explicit DockBackground(QWidget *parent = nullptr);

protected:
	void paintEvent(QPaintEvent *event) override;
};

// Labels show plain text only: much of what they show comes from the service.
QLabel *heading(const QString &text, QWidget *parent);
QLabel *muted(const QString &text, QWidget *parent);
// A framed panel, and a label for a value in it.
QFrame *makePanel(QWidget *parent);
QLabel *makeValueLabel(const QString &text, QWidget *parent);

// A dock's status line: a muted label that takes room only while it has something to say.
QLabel *statusLine(QWidget *parent);
void setStatusLine(QLabel *line, const QString &text);
// A status line's new text, cut as a paragraph and announced to a screen reader where Qt can:
// Qt 6.8 and newer announce it; before, a screen reader hears of the label's changed name only.
void setStatusText(QLabel *line, const QString &text);

// The value of key as trimmed text; fallback when that is empty or not a string.
QString jsonString(const QJsonObject &object, const QString &key, const QString &fallback);

// Service or viewer text made safe to show on one line: every line break (CR LF counting as
// one) becomes a blank and every bidirectional control character U+FFFD, so that no text can
// draw a line that looks like another row or turn the order of what stands around it.
QString displayText(const QString &text);

// How much of a text from the service, the network or viewers a widget is given: a line (a name,
// a status, a list item) or a paragraph (a failure line, a report, a question). Each is more than
// the widest dock shows of it; what is beyond is cut before layout ever measures it.
enum class TextRoom { Line, Paragraph };

// The text as far as room allows, cut at a whole grapheme cluster and ended with an ellipsis when
// cut, then made safe by displayText. Clusters are counted, code units are counted, and a cluster
// keeps at most a few code units (a letter with thousands of accents keeps a few), so neither
// combining marks nor zero-width characters can multiply what layout and painting cost. Only the
// first stretch of the text is ever read.
QString shownText(const QString &text, TextRoom room = TextRoom::Line);
// The cut alone, for texts whose line breaks are ours.
QString cutText(const QString &text, TextRoom room);

// What a list on screen was built from, and the one state it was built in. Replies repeat
// every few seconds and must leave the list alone when their content is the same; arrays are
// compared by content (key order and spacing of the reply do not count), and an array the client
// handed on again from an identical body is found equal at once. A key never set equals no list.
class ListKey {
public:
	ListKey() = default;
	explicit ListKey(const QJsonArray &shown, bool shownIn = false) : list(shown), state(shownIn), set(true) {}
	bool operator==(const ListKey &other) const
	{
		return set == other.set && state == other.state && list == other.list;
	}
	bool operator!=(const ListKey &other) const { return !(*this == other); }

private:
	QJsonArray list;
	bool state = false;
	bool set = false;
};

} // namespace vantiro
