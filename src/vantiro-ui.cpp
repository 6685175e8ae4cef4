#include "vantiro-ui.hpp"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QWidget>

namespace vantiro {

QString styleSheet()
{
	static const char text[] = R"css(
QWidget#VantiroRoot {
  background: qradialgradient(cx:0.10, cy:0.05, radius:1.05, fx:0.10, fy:0.05, stop:0 rgb(24, 88, 72), stop:0.36 rgb(7, 28, 26), stop:1 rgb(3, 11, 11));
  color: #f5fffd;
  font-family: "Segoe UI Variable", "Segoe UI", sans-serif;
  font-size: 13px;
}
#VantiroRoot QLabel {
  color: #f5fffd;
  background: transparent;
}
#VantiroRoot QFrame#VantiroPanel {
  background: rgba(20, 47, 44, 208);
  border: 1px solid rgba(186, 255, 239, 54);
  border-radius: 12px;
}
#VantiroRoot QLabel#VantiroBrand {
  color: #43f5ce;
  font-size: 11px;
  font-weight: 800;
}
#VantiroRoot QLabel#VantiroHeading {
  color: #f9fffe;
  font-size: 19px;
  font-weight: 800;
}
#VantiroRoot QLabel#VantiroValue {
  color: #f9fffe;
  font-size: 16px;
  font-weight: 800;
}
#VantiroRoot QLabel#VantiroMuted {
  color: #b3ccc7;
}
#VantiroRoot QLineEdit, #VantiroRoot QTextEdit, #VantiroRoot QComboBox, #VantiroRoot QListWidget {
  background: rgba(1, 14, 13, 205);
  color: #f5fffd;
  border: 1px solid rgba(186, 255, 239, 48);
  border-radius: 10px;
  padding: 9px;
  selection-background-color: #218d78;
  selection-color: #010e0d;
}
#VantiroRoot QLineEdit:focus, #VantiroRoot QTextEdit:focus, #VantiroRoot QComboBox:focus {
  border: 1px solid #43f5ce;
}
#VantiroRoot QListWidget::item, #VantiroRoot QListWidget::item:hover {
  color: #f5fffd;
  background: transparent;
}
#VantiroRoot QListWidget::item:selected, #VantiroRoot QListWidget::item:selected:hover {
  color: #010e0d;
  background: #218d78;
}
#VantiroRoot QComboBox QAbstractItemView {
  background: rgb(3, 17, 16);
  color: #f5fffd;
  selection-background-color: #218d78;
  selection-color: #010e0d;
}
#VantiroRoot QPushButton, #VantiroRoot QToolButton {
  background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgb(30, 128, 108), stop:1 rgba(19, 94, 80, 205));
  color: #ffffff;
  border: 1px solid rgba(120, 255, 226, 118);
  border-radius: 10px;
  padding: 9px 13px;
  font-weight: 700;
}
#VantiroRoot QPushButton:hover, #VantiroRoot QToolButton:hover {
  background: rgb(26, 118, 99);
  border-color: #75ffe1;
}
#VantiroRoot QPushButton:pressed, #VantiroRoot QToolButton:pressed {
  background: rgba(20, 105, 89, 230);
}
#VantiroRoot QPushButton:disabled, #VantiroRoot QToolButton:disabled {
  background: rgba(31, 45, 43, 185);
  color: #869f9a;
  border-color: rgba(183, 216, 210, 28);
}
#VantiroRoot QCheckBox {
  spacing: 9px;
  color: #e9faf6;
  background: transparent;
}
#VantiroRoot QCheckBox::indicator {
  width: 28px;
  height: 16px;
  image: none;
}
#VantiroRoot QCheckBox::indicator:unchecked {
  background: rgba(28, 45, 42, 210);
  border: 1px solid rgba(190, 220, 214, 80);
  border-radius: 8px;
}
#VantiroRoot QCheckBox::indicator:checked {
  background: #35d9b7;
  border: 1px solid #75ffe1;
  border-radius: 8px;
}
#VantiroRoot QScrollArea {
  border: 0;
  background: transparent;
}
#VantiroRoot QTableView#VantiroChannelList {
  border: 0;
  background: transparent;
  font-family: "Segoe UI Variable", "Segoe UI", sans-serif;
  font-size: 13px;
}
#VantiroRoot QScrollBar:vertical {
  background: rgba(2, 13, 12, 120);
  width: 9px;
  margin: 2px;
}
#VantiroRoot QScrollBar::handle:vertical {
  background: rgba(125, 196, 181, 105);
  border: 0;
  border-radius: 4px;
  min-height: 24px;
}
#VantiroRoot QScrollBar::add-line:vertical, #VantiroRoot QScrollBar::sub-line:vertical {
  height: 0;
}
#VantiroRoot QScrollBar:horizontal {
  background: rgba(2, 13, 12, 120);
  height: 9px;
  margin: 2px;
}
#VantiroRoot QScrollBar::handle:horizontal {
  background: rgba(125, 196, 181, 105);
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
  background: rgb(7, 28, 26);
  color: #f5fffd;
}
)css";
	return QString::fromUtf8(text);
}

DockBackground::DockBackground(QWidget *parent) : QWidget(parent)
{
	setAttribute(Qt::WA_OpaquePaintEvent);
}

void DockBackground::cover(const QRegion &area, qreal ratio)
{
	const QSize pixels = size() * ratio;
	if (cache.size() != pixels || cache.devicePixelRatio() != ratio) {
		cache = QPixmap(pixels);
		cache.setDevicePixelRatio(ratio);
		cached = QRegion();
	}
	// A pixel's colour depends on its place in the whole rectangle only, so the gradient can be
	// rendered piece by piece; a pixel around each piece covers edges rounded at fractional ratios.
	QRegion missing;
	for (const QRect &piece : area - cached)
		missing += piece.adjusted(-1, -1, 1, 1) & rect();
	if (missing.isEmpty())
		return;
	// The same gradient as the root's rule in styleSheet(), which still gives the roots' palette.
	QRadialGradient gradient(0.10, 0.05, 1.05, 0.10, 0.05);
	gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
	gradient.setStops({{0.0, QColor(24, 88, 72)}, {0.36, QColor(7, 28, 26)}, {1.0, QColor(3, 11, 11)}});
	QPainter painter(&cache);
	painter.setClipRegion(missing);
	painter.fillRect(rect(), gradient);
	cached += missing;
}

void DockBackground::paintEvent(QPaintEvent *event)
{
	// The painter is clipped to the region being painted. Its engine draws on the window's
	// backing store, or on the pixmap of a grab, whose ratio may differ from the screen's.
	QPainter painter(this);
	cover(event->region(), painter.paintEngine()->paintDevice()->devicePixelRatioF());
	painter.drawPixmap(0, 0, cache);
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
	line->setText(text);
	line->setVisible(!text.isEmpty());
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
