// SPDX-License-Identifier: GPL-2.0-or-later
// LD_PRELOAD library for the end-to-end test in another language, never part of the module: on request it
// writes every text the plug-in's docks show, with the room each has and the room it needs, as OBS Studio
// lays them out, so that the driver can tell untranslated and cut texts apart. VANTIRO_TEXT_PROBE is a
// folder with a FIFO "request": each byte written there makes one report, report-N.json (N from 1), written
// whole under another name first. Builds against Qt 5 or Qt 6 Widgets:
//   g++ -O2 -fPIC -shared -std=c++17 text-probe.cpp $(pkg-config --cflags --libs Qt6Widgets) -o text-probe.so
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString probeDir;

QDockWidget *ourDock(QWidget *widget)
{
	for (QWidget *w = widget; w; w = w->parentWidget())
		if (auto *dock = qobject_cast<QDockWidget *>(w))
			return dock->objectName().startsWith(QLatin1String("vantiro.")) ? dock : nullptr;
	return nullptr;
}

// How much of an area of the widget shows across: a dock's content scrolls, and what lies past the right
// edge of its view is out of sight.
int widthInView(QWidget *widget, const QRect &area)
{
	const int left = widget->mapToGlobal(area.topLeft()).x();
	int right = left + area.width();
	for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
		if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
			QWidget *view = area->viewport();
			if (view->isAncestorOf(widget))
				right = std::min(right, view->mapToGlobal(QPoint(view->width(), 0)).x());
		}
	return std::max(0, right - std::max(left, 0));
}

// Shown text -> its English text (english.json, written by the driver): a text on one line also tells the
// room its English one would need in the same place, so that a cut English already has is told apart.
QJsonObject englishTexts;

// need: the width the text takes (a wrapping label: the height); area: where the widget draws it.
QJsonObject entry(QDockWidget *dock, QWidget *widget, const QString &kind, const QString &text, int need,
		  const QRect &area, int have)
{
	QJsonObject item{{QStringLiteral("dock"), dock->objectName()},
			 {QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className())},
			 {QStringLiteral("name"), widget->objectName()},
			 {QStringLiteral("kind"), kind},
			 {QStringLiteral("text"), text},
			 {QStringLiteral("need"), need},
			 {QStringLiteral("have"), have},
			 {QStringLiteral("width"), area.width()},
			 {QStringLiteral("in_view"), widthInView(widget, area)},
			 {QStringLiteral("tooltip"), widget->toolTip()}};
	const QString english = englishTexts.value(text).toString();
	if (!english.isEmpty() && need > 0 && kind != QLatin1String("wrapped label")) {
		const QFontMetrics metrics = widget->fontMetrics();
		item.insert(QStringLiteral("english_need"),
			    need - metrics.horizontalAdvance(text) + metrics.horizontalAdvance(english));
	}
	return item;
}

QString plainText(const QLabel *label)
{
	if (label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text()))
		return label->text();
	QTextDocument document;
	document.setHtml(label->text());
	return document.toPlainText();
}

QString withoutMnemonic(QString text)
{
	return text.replace(QLatin1String("&&"), QLatin1String("\x01"))
		.remove(QLatin1Char('&'))
		.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// A label without wrapping needs its size hint's width; a wrapping one the height its width gives.
void addLabel(QJsonArray &out, QDockWidget *dock, QLabel *label)
{
	const QString text = plainText(label);
	if (text.trimmed().isEmpty())
		return;
	const QRect area = label->contentsRect().adjusted(label->margin(), 0, -label->margin(), 0);
	if (label->wordWrap() && label->hasHeightForWidth()) {
		out.append(entry(dock, label, QStringLiteral("wrapped label"), text,
				 label->heightForWidth(label->width()), area, label->height()));
		return;
	}
	int need = 0;
	for (const QString &line : text.split(QLatin1Char('\n')))
		need = std::max(need, label->fontMetrics().horizontalAdvance(line));
	out.append(entry(dock, label, QStringLiteral("label"), text, need, area, area.width()));
}

// Where a push button or check box draws its text (the style's contents, inside padding and indicator).
QRect textArea(QAbstractButton *button, int *iconWidth)
{
	QStyleOptionButton option;
	option.initFrom(button);
	option.text = button->text();
	option.icon = button->icon();
	option.iconSize = button->iconSize();
	*iconWidth = option.icon.isNull() ? 0 : option.iconSize.width() + 4;
	if (auto *push = qobject_cast<QPushButton *>(button)) {
		if (push->isFlat())
			option.features |= QStyleOptionButton::Flat;
		if (push->menu())
			option.features |= QStyleOptionButton::HasMenu;
		return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
	}
	return button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
}

void addButton(QJsonArray &out, QDockWidget *dock, QAbstractButton *button)
{
	const QString text = withoutMnemonic(button->text());
	if (text.trimmed().isEmpty())
		return;
	const QString kind = qobject_cast<QCheckBox *>(button) ? QStringLiteral("check box")
			     : button->isCheckable()           ? QStringLiteral("toggle button")
							       : QStringLiteral("button");
	if (!qobject_cast<QPushButton *>(button) && !qobject_cast<QCheckBox *>(button)) {
		// A tool button's parts (its menu arrow) are its style's: the whole button against its size hint.
		out.append(
			entry(dock, button, kind, text, button->sizeHint().width(), button->rect(), button->width()));
		return;
	}
	int iconWidth = 0;
	const QRect area = textArea(button, &iconWidth);
	out.append(entry(dock, button, kind, text, button->fontMetrics().horizontalAdvance(text) + iconWidth, area,
			 area.width()));
}

// The placeholder shows in the field's text area, inside its frame and margins.
void addPlaceholder(QJsonArray &out, QDockWidget *dock, QLineEdit *edit)
{
	if (edit->placeholderText().isEmpty())
		return;
	const QMargins margins = edit->textMargins();
	const int frame =
		edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
	const QRect area =
		edit->contentsRect().adjusted(margins.left() + frame + 2, 0, -margins.right() - frame - 2, 0);
	out.append(entry(dock, edit, QStringLiteral("placeholder"), edit->placeholderText(),
			 edit->fontMetrics().horizontalAdvance(edit->placeholderText()), area, area.width()));
}

void addComboBox(QJsonArray &out, QDockWidget *dock, QComboBox *combo)
{
	QStyleOptionComboBox option;
	option.initFrom(combo);
	option.editable = combo->isEditable();
	option.frame = combo->hasFrame();
	option.currentText = combo->currentText();
	const QRect area =
		combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
	if (!combo->currentText().isEmpty() && !combo->isEditable())
		out.append(entry(dock, combo, QStringLiteral("combo box"), combo->currentText(),
				 combo->fontMetrics().horizontalAdvance(combo->currentText()), area, area.width()));
	for (int i = 0; i < combo->count(); ++i)
		if (!combo->itemText(i).isEmpty())
			out.append(entry(dock, combo, QStringLiteral("combo item"), combo->itemText(i), 0, QRect(), 0));
}

void addHeader(QJsonArray &out, QDockWidget *dock, QHeaderView *header)
{
	QAbstractItemModel *model = header->model();
	if (!model)
		return;
	const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
	for (int i = 0; i < header->count(); ++i) {
		if (header->isSectionHidden(i) || header->sectionSize(i) == 0)
			continue;
		const QString text = model->headerData(i, header->orientation(), Qt::DisplayRole).toString();
		if (text.trimmed().isEmpty())
			continue;
		const QRect area(header->sectionViewportPosition(i), 0, header->sectionSize(i), header->height());
		out.append(entry(dock, header, QStringLiteral("header"), text,
				 header->fontMetrics().horizontalAdvance(text) + 2 * margin, area, area.width()));
	}
}

QJsonArray texts()
{
	QJsonArray out;
	for (QWidget *widget : QApplication::allWidgets()) {
		QDockWidget *dock = ourDock(widget);
		if (!dock || !widget->isVisible())
			continue;
		if (widget == dock)
			out.append(entry(dock, dock, QStringLiteral("dock title"), dock->windowTitle(), 0, QRect(), 0));
		else if (auto *label = qobject_cast<QLabel *>(widget))
			addLabel(out, dock, label);
		else if (auto *button = qobject_cast<QAbstractButton *>(widget))
			addButton(out, dock, button);
		else if (auto *combo = qobject_cast<QComboBox *>(widget))
			addComboBox(out, dock, combo);
		else if (auto *header = qobject_cast<QHeaderView *>(widget))
			addHeader(out, dock, header);
		else if (auto *edit = qobject_cast<QLineEdit *>(widget); edit && edit->text().isEmpty())
			addPlaceholder(out, dock, edit);
		else if (auto *area = qobject_cast<QTextEdit *>(widget);
			 area && area->toPlainText().isEmpty() && !area->placeholderText().isEmpty())
			out.append(entry(dock, area, QStringLiteral("placeholder"), area->placeholderText(), 0, QRect(),
					 0));
	}
	return out;
}

int reports = 0;

void writeReport()
{
	++reports;
	QFile english(probeDir + QStringLiteral("/english.json"));
	if (english.open(QIODevice::ReadOnly))
		englishTexts = QJsonDocument::fromJson(english.readAll()).object();
	const QString name = QStringLiteral("%1/report-%2.json").arg(probeDir).arg(reports);
	QFile file(name + QStringLiteral(".part"));
	if (!file.open(QIODevice::WriteOnly))
		return;
	file.write(QJsonDocument(texts()).toJson());
	file.close();
	QFile::rename(name + QStringLiteral(".part"), name);
}

void startProbe()
{
	if (probeDir.isEmpty())
		return;
	// Read and write, so that the FIFO never reads as closed between two writers.
	const int fd =
		::open(QFile::encodeName(probeDir + QStringLiteral("/request")).constData(), O_RDWR | O_NONBLOCK);
	if (fd < 0)
		return;
	auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
	QObject::connect(notifier, &QSocketNotifier::activated, [fd] {
		char bytes[64];
		const ssize_t count = ::read(fd, bytes, sizeof bytes);
		for (ssize_t i = 0; i < count; ++i)
			writeReport();
	});
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)

// Only the program started with it is probed, not what it starts. Initialised before the startup function runs.
[[maybe_unused]] static const bool environmentTaken = [] {
	if (const char *dir = std::getenv("VANTIRO_TEXT_PROBE"))
		probeDir = QString::fromLocal8Bit(dir);
	unsetenv("VANTIRO_TEXT_PROBE");
	unsetenv("LD_PRELOAD");
	return true;
}();
