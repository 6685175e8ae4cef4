// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-ui.hpp"

#include "vantiro-palette.hpp"

#include <QAccessible>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QAccessibleAnnouncementEvent>
#endif
#include <QFrame>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>
#include <utility>

// The style sheet's images live in this static library, whose resources register only when asked.
static void registerImages()
{
	Q_INIT_RESOURCE(vantiro);
}

namespace vantiro {

namespace {

// The background's radial gradient: its centre and focus near the top left, as fractions of the widget.
constexpr double glowX = 0.10;
constexpr double glowY = 0.05;
constexpr double glowRadius = 1.05;

// The sheet with @name@ where a value made from the palette goes.
const char sheetTemplate[] = R"css(
QWidget#VantiroRoot {
  background: @backgroundGradient@;
  color: @text@;
  font-family: "Segoe UI Variable", "Segoe UI", sans-serif;
  font-size: 13px;
}
#VantiroRoot QLabel {
  color: @text@;
  background: transparent;
}
#VantiroRoot QScrollArea#VantiroDockView, #VantiroRoot QWidget#VantiroDockContent {
  background: transparent;
  border: 0;
}
#VantiroRoot QFrame#VantiroPanel {
  background: @panelFill@;
  border: 1px solid @panelBorder@;
  border-radius: 12px;
}
#VantiroRoot QLabel#VantiroBrand {
  color: @accent@;
  font-size: 11px;
  font-weight: 800;
}
#VantiroRoot QLabel#VantiroHeading {
  color: @heading@;
  font-size: 19px;
  font-weight: 800;
}
#VantiroRoot QLabel#VantiroValue {
  color: @heading@;
  font-size: 16px;
  font-weight: 800;
}
#VantiroRoot QLabel#VantiroMuted {
  color: @mutedText@;
}
#VantiroRoot QLineEdit, #VantiroRoot QTextEdit, #VantiroRoot QComboBox, #VantiroRoot QListWidget {
  background: @fieldFill@;
  color: @text@;
  border: 1px solid @fieldBorder@;
  border-radius: 10px;
  padding: 9px;
  selection-background-color: @selection@;
  selection-color: @selectedText@;
}
#VantiroRoot QComboBox::drop-down {
  subcontrol-origin: padding;
  subcontrol-position: center right;
  width: 18px;
  border: 0;
  background: transparent;
}
#VantiroRoot QComboBox::down-arrow, #VantiroRoot QComboBox::down-arrow:editable {
  image: url(:/vantiro/down-arrow.png);
  width: 10px;
  height: 6px;
}
#VantiroRoot QLineEdit:focus, #VantiroRoot QTextEdit:focus, #VantiroRoot QComboBox:focus {
  border: 1px solid @accent@;
}
#VantiroRoot QListWidget::item, #VantiroRoot QListWidget::item:hover {
  color: @text@;
  background: transparent;
}
#VantiroRoot QListWidget::item:selected, #VantiroRoot QListWidget::item:selected:hover {
  color: @selectedText@;
  background: @selection@;
}
#VantiroRoot QComboBox QAbstractItemView {
  background: @popupFill@;
  color: @text@;
  selection-background-color: @selection@;
  selection-color: @selectedText@;
}
#VantiroRoot QPushButton, #VantiroRoot QToolButton {
  background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 @buttonTop@, stop:1 @buttonBottom@);
  color: @buttonText@;
  border: 1px solid @buttonBorder@;
  border-radius: 10px;
  padding: 9px 13px;
  font-weight: 700;
}
#VantiroRoot QPushButton:hover, #VantiroRoot QToolButton:hover {
  background: @buttonHoverFill@;
  border-color: @buttonHoverBorder@;
}
#VantiroRoot QPushButton:pressed, #VantiroRoot QToolButton:pressed {
  background: @buttonPressedFill@;
}
#VantiroRoot QPushButton:disabled, #VantiroRoot QToolButton:disabled {
  background: @buttonDisabledFill@;
  color: @buttonDisabledText@;
  border-color: @buttonDisabledBorder@;
}
#VantiroRoot QTableView#VantiroChannelList {
  border: 0;
  background: transparent;
  font-family: "Segoe UI Variable", "Segoe UI", sans-serif;
  font-size: 13px;
}
#VantiroRoot QScrollBar:vertical {
  background: @scrollTrack@;
  width: 9px;
  margin: 2px;
}
#VantiroRoot QScrollBar::handle:vertical {
  background: @scrollHandle@;
  border: 0;
  border-radius: 4px;
  min-height: 24px;
}
#VantiroRoot QScrollBar::add-line:vertical, #VantiroRoot QScrollBar::sub-line:vertical {
  height: 0;
}
#VantiroRoot QScrollBar:horizontal {
  background: @scrollTrack@;
  height: 9px;
  margin: 2px;
}
#VantiroRoot QScrollBar::handle:horizontal {
  background: @scrollHandle@;
  border: 0;
  border-radius: 4px;
  min-width: 24px;
}
#VantiroRoot QScrollBar::add-line:horizontal, #VantiroRoot QScrollBar::sub-line:horizontal {
  width: 0;
}
#VantiroRoot QAbstractScrollArea::corner {
  background: transparent;
  border: 0;
}
#VantiroRoot QDialog {
  background: @background@;
  color: @text@;
}
)css";

QString css(const palette::Colour &colour)
{
	if (colour.alpha == 255)
		return QColor(colour.red, colour.green, colour.blue).name(QColor::HexRgb);
	return QStringLiteral("rgba(%1, %2, %3, %4)")
		.arg(colour.red)
		.arg(colour.green)
		.arg(colour.blue)
		.arg(colour.alpha);
}

QString backgroundGradient()
{
	const auto number = [](double value) {
		return QString::number(value, 'f', 2);
	};
	QString gradient = QStringLiteral("qradialgradient(cx:%1, cy:%2, radius:%3, fx:%1, fy:%2")
				   .arg(number(glowX), number(glowY), number(glowRadius));
	for (const palette::Stop &stop : palette::backgroundStops)
		gradient += QStringLiteral(", stop:%1 %2").arg(QString::number(stop.at), css(stop.colour));
	return gradient + QLatin1Char(')');
}

QString makeStyleSheet()
{
	// The combo boxes draw our arrows, not a theme's: a theme's are made for its own fields and
	// may be dark on our dark ones.
	registerImages();
	const std::pair<const char *, QString> values[] = {
		{"backgroundGradient", backgroundGradient()},
		{"background", css(palette::background)},
		{"text", css(palette::text)},
		{"heading", css(palette::heading)},
		{"mutedText", css(palette::mutedText)},
		{"accent", css(palette::accent)},
		{"panelFill", css(palette::panelFill)},
		{"panelBorder", css(palette::panelBorder)},
		{"fieldFill", css(palette::fieldFill)},
		{"fieldBorder", css(palette::fieldBorder)},
		{"popupFill", css(palette::popupFill)},
		{"selection", css(palette::selection)},
		{"selectedText", css(palette::selectedText)},
		{"buttonTop", css(palette::buttonTop)},
		{"buttonBottom", css(palette::buttonBottom)},
		{"buttonBorder", css(palette::buttonBorder)},
		{"buttonText", css(palette::buttonText)},
		{"buttonHoverFill", css(palette::buttonHoverFill)},
		{"buttonHoverBorder", css(palette::buttonHoverBorder)},
		{"buttonPressedFill", css(palette::buttonPressedFill)},
		{"buttonDisabledFill", css(palette::buttonDisabledFill)},
		{"buttonDisabledText", css(palette::buttonDisabledText)},
		{"buttonDisabledBorder", css(palette::buttonDisabledBorder)},
		{"scrollTrack", css(palette::scrollTrack)},
		{"scrollHandle", css(palette::scrollHandle)},
	};
	QString sheet = QString::fromUtf8(sheetTemplate);
	for (const auto &[name, value] : values)
		sheet.replace(QLatin1Char('@') + QLatin1String(name) + QLatin1Char('@'), value);
	return sheet;
}

} // namespace

QString styleSheet()
{
	// Made once: every dock's root asks for it.
	static const QString sheet = makeStyleSheet();
	return sheet;
}

DockBackground::DockBackground(QWidget *parent) : QWidget(parent)
{
	setAttribute(Qt::WA_OpaquePaintEvent);
}

void DockBackground::paintEvent(QPaintEvent *event)
{
	// The same gradient as the root's rule in styleSheet(), which still gives the roots' palette,
	// drawn where the paint asks: a pixmap kept of the whole rectangle would hold megabytes per dock
	// on a high-density screen.
	QRadialGradient gradient(glowX, glowY, glowRadius, glowX, glowY);
	gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
	for (const palette::Stop &stop : palette::backgroundStops)
		gradient.setColorAt(stop.at, stop.colour.toQColor());
	QPainter painter(this);
	painter.setClipRegion(event->region());
	painter.fillRect(rect(), gradient);
}

QLabel *heading(const QString &text, QWidget *parent)
{
	auto *label = new QLabel(text, parent);
	label->setObjectName(QStringLiteral("VantiroHeading"));
	label->setTextFormat(Qt::PlainText);
	label->setWordWrap(false);
	return label;
}

QLabel *muted(const QString &text, QWidget *parent)
{
	auto *label = new QLabel(text, parent);
	label->setObjectName(QStringLiteral("VantiroMuted"));
	label->setTextFormat(Qt::PlainText);
	label->setWordWrap(true);
	return label;
}

QLabel *statusLine(QWidget *parent)
{
	QLabel *line = muted(QString(), parent);
	line->setVisible(false);
	return line;
}

void setStatusLine(QLabel *line, const QString &text)
{
	if (!line)
		return;
	line->setVisible(!text.isEmpty());
	setStatusText(line, text);
}

void setStatusText(QLabel *line, const QString &text)
{
	if (!line)
		return;
	const QString shown = shownText(text, TextRoom::Paragraph);
	const bool changed = shown != line->text();
	line->setText(shown);
	// Only a line in view is told: the sign-in page's line is hidden behind the account page.
	if (!changed || shown.isEmpty() || !QAccessible::isActive() || !line->isVisibleTo(line->window()))
		return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
	QAccessibleAnnouncementEvent announcement(line, shown);
	QAccessible::updateAccessibility(&announcement);
#endif
}

QString jsonString(const QJsonObject &object, const QString &key, const QString &fallback)
{
	const QString text = object.value(key).toString().trimmed();
	return text.isEmpty() ? fallback : text;
}

QString displayText(const QString &text)
{
	QString shown;
	bool changed = false;
	const auto startCopy = [&](qsizetype upTo) {
		if (!changed) {
			shown = text.left(upTo);
			changed = true;
		}
	};
	const qsizetype size = text.size();
	for (qsizetype i = 0; i < size; ++i) {
		const char16_t c = text.at(i).unicode();
		switch (c) {
		case u'\r':
			startCopy(i);
			if (i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
				++i;
			shown.append(QLatin1Char(' '));
			continue;
		case u'\n':
		case 0x000B: // vertical tab
		case 0x000C: // form feed
		case 0x0085: // next line
		case 0x2028: // line separator
		case 0x2029: // paragraph separator
			startCopy(i);
			shown.append(QLatin1Char(' '));
			continue;
		case 0x061C: // Arabic letter mark
		case 0x200E: // left-to-right and right-to-left marks
		case 0x200F:
		case 0x202A: // embeddings, overrides and their end
		case 0x202B:
		case 0x202C:
		case 0x202D:
		case 0x202E:
		case 0x2066: // isolates and their end
		case 0x2067:
		case 0x2068:
		case 0x2069:
			startCopy(i);
			shown.append(QChar(QChar::ReplacementCharacter));
			continue;
		default:
			if (changed)
				shown.append(text.at(i));
		}
	}
	// Most texts hold nothing to replace and are returned as they are, without a copy.
	return changed ? shown : text;
}

namespace {

struct Room {
	qsizetype clusters;
	qsizetype units;
};

// A line is wider than any dock shows; a paragraph is a few lines of a wide dock.
constexpr Room lineRoom{128, 256};
constexpr Room paragraphRoom{384, 512};
// The longest emoji sequences (a couple with two skin tones) take 15 code units.
constexpr qsizetype unitsPerCluster = 16;

Room roomOf(TextRoom room)
{
	return room == TextRoom::Line ? lineRoom : paragraphRoom;
}

} // namespace

QString cutText(const QString &text, TextRoom textRoom)
{
	const Room room = roomOf(textRoom);
	// No text this short holds more clusters or code units than a room, nor a cluster to trim;
	// nor does one that fits and has nothing that joins a cluster (marks start at U+0300).
	if (text.size() <= unitsPerCluster)
		return text;
	if (text.size() <= room.clusters &&
	    std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x0300; }))
		return text;
	// Read no further than what can be kept, and a stretch beyond for the marks a cluster drops.
	qsizetype read = std::min<qsizetype>(text.size(), 2 * room.units);
	if (read < text.size() && text.at(read - 1).isHighSurrogate())
		--read;
	QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), int(read));
	QString kept;
	bool trimmed = false; // a cluster lost marks
	bool full = false;    // the room is full
	qsizetype clusters = 0;
	qsizetype start = 0;
	for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
		qsizetype take = std::min(end - start, unitsPerCluster);
		if (take < end - start && text.at(start + take - 1).isHighSurrogate())
			--take;
		if (clusters == room.clusters || kept.size() + take > room.units) {
			full = true;
			break;
		}
		trimmed = trimmed || take < end - start;
		kept.append(text.constData() + start, take);
		++clusters;
		start = end;
	}
	if (!full && !trimmed && start == text.size())
		return text;
	if (full || start < text.size())
		kept.append(QChar(0x2026));
	return kept;
}

QString shownText(const QString &text, TextRoom room)
{
	return displayText(cutText(text, room));
}

QFrame *makePanel(QWidget *parent)
{
	auto *panel = new QFrame(parent);
	panel->setObjectName(QStringLiteral("VantiroPanel"));
	return panel;
}

QLabel *makeValueLabel(const QString &text, QWidget *parent)
{
	auto *label = new QLabel(text, parent);
	label->setObjectName(QStringLiteral("VantiroValue"));
	label->setTextFormat(Qt::PlainText);
	label->setWordWrap(true);
	return label;
}

} // namespace vantiro
