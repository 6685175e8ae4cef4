// SPDX-License-Identifier: GPL-2.0-or-later
// The docks in every theme OBS Studio ships: every text they show, measured from the
// rendered pixels against what it stands on, reaches 4.5:1.
//
// The themes come from OBS Studio's data folder: VANTIRO_OBS_THEMES lists the folders
// (separated by ':'), by default OBS Studio 29's, /usr/share/obs/obs-studio/themes.
// OBS Studio 30's folder (in a Debian 13 root) holds its *.obt and *.ovt themes.

#include "obs-themes.hpp"
#include "plugin-fixture.hpp"
#include "vantiro-channel-list.hpp"
#include "vantiro-health-dock.hpp"
#include "vantiro-ui.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

// OBS Studio 30 puts a plug-in's dock widget into a dock of this class; its themes style it by name.
class OBSDock : public QDockWidget {
	Q_OBJECT

public:
	using QDockWidget::QDockWidget;
};

namespace {

const double required = 4.5;

double channel(int value)
{
	const double c = value / 255.0;
	return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb rgb)
{
	return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
	const double la = luminance(a);
	const double lb = luminance(b);
	return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isGlyph(QRgb a, QRgb b)
{
	return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) >= 6;
}

// The glyphs are the pixels that differ between the picture with the text and the one without. Each line
// of text (a band of rows with glyphs, between rows without) has one colour: the glyph pixel of the line
// that stands out most from what is under it (a fully covered one). A line's contrast is the lowest of
// that colour against the background under any of its glyph pixels; the result is the lowest line's,
// or -1 when no pixel differs.
double textContrast(const QImage &with, const QImage &without)
{
	double lowest = -1;
	QList<QPoint> line;
	QRgb text = 0;
	double strongest = 0;
	auto endLine = [&]() {
		if (line.isEmpty())
			return;
		double worst = 21;
		for (const QPoint &p : std::as_const(line))
			worst = std::min(worst, contrast(text, without.pixel(p)));
		lowest = lowest < 0 ? worst : std::min(lowest, worst);
		line.clear();
		strongest = 0;
	};
	for (int y = 0; y < with.height(); ++y) {
		bool any = false;
		for (int x = 0; x < with.width(); ++x) {
			const QRgb a = with.pixel(x, y);
			const QRgb b = without.pixel(x, y);
			if (!isGlyph(a, b))
				continue;
			any = true;
			line.append(QPoint(x, y));
			const double c = contrast(a, b);
			if (c > strongest) {
				strongest = c;
				text = a;
			}
		}
		if (!any)
			endLine();
	}
	endLine();
	return lowest;
}

// Takes the text out of a widget and puts it back; what is taken depends on the kind of widget.
struct TextRemoval {
	QString shown;
	std::function<void()> take;
	std::function<void()> putBack;
};

bool removalFor(QWidget *widget, TextRemoval *removal)
{
	if (auto *label = qobject_cast<QLabel *>(widget)) {
		const QString text = label->text();
		*removal = {text, [label]() { label->setText(QString()); },
			    [label, text]() {
				    label->setText(text);
			    }};
		return !text.isEmpty();
	}
	if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
		const QString text = edit->text();
		const QString placeholder = edit->placeholderText();
		const bool showsPlaceholder = text.isEmpty();
		*removal = {showsPlaceholder ? placeholder + QStringLiteral(" (placeholder)") : text,
			    [edit]() {
				    edit->setText(QString());
				    edit->setPlaceholderText(QString());
			    },
			    [edit, text, placeholder]() {
				    edit->setText(text);
				    edit->setPlaceholderText(placeholder);
			    }};
		return showsPlaceholder ? !placeholder.isEmpty() : true;
	}
	if (auto *edit = qobject_cast<QTextEdit *>(widget)) {
		const QString text = edit->toPlainText();
		*removal = {text, [edit]() { edit->setPlainText(QString()); },
			    [edit, text]() {
				    edit->setPlainText(text);
			    }};
		return !text.isEmpty();
	}
	if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
		const QString text = button->text();
		*removal = {text, [button]() { button->setText(QString()); },
			    [button, text]() {
				    button->setText(text);
			    }};
		return !text.isEmpty();
	}
	if (auto *combo = qobject_cast<QComboBox *>(widget)) {
		// An editable combo shows its text in its line edit, measured as one.
		const int index = combo->currentIndex();
		const QString text = combo->currentText();
		*removal = {text, [combo, index]() { combo->setItemText(index, QString()); },
			    [combo, index, text]() {
				    combo->setItemText(index, text);
			    }};
		return !combo->isEditable() && index >= 0 && !text.isEmpty();
	}
	if (auto *list = qobject_cast<QListWidget *>(widget)) {
		QStringList texts;
		for (int i = 0; i < list->count(); ++i)
			texts.append(list->item(i)->text());
		*removal = {texts.join(QStringLiteral(" / ")),
			    [list]() {
				    for (int i = 0; i < list->count(); ++i)
					    list->item(i)->setText(QString());
			    },
			    [list, texts]() {
				    for (int i = 0; i < list->count(); ++i)
					    list->item(i)->setText(texts.at(i));
			    }};
		return list->count() > 0;
	}
	return false;
}

// The channel rows are drawn from their model: the same rows with no text to draw.
class WithoutTexts : public QIdentityProxyModel {
public:
	QVariant data(const QModelIndex &index, int role) const override
	{
		if (role == Qt::DisplayRole || role == VantiroChannelModel::DetailRole)
			return QString();
		return QIdentityProxyModel::data(index, role);
	}
};

struct DockEntry {
	const char *id;
	const char *column;
};

const DockEntry dockEntries[] = {
	{"vantiro.account", "Account"},
	{"vantiro.channels", "Channels"},
	{"vantiro.stream-information", "Stream information"},
	{"vantiro.stream-health", "Stream health"},
	{"vantiro.chat", "Chat"},
};

} // namespace

class ThemesTest : public QObject {
	Q_OBJECT

	PluginFixture fixture;
	QPalette defaultPalette;
	QList<ObsTheme> themes;

	// The docks filled as a signed-in streamer sees them.
	void fillDocks()
	{
		fixture.emulator.setChannels(QJsonArray{QJsonObject{{"id", "t1"},
								    {"name", "Main Twitch"},
								    {"provider", "twitch"},
								    {"providerName", "Twitch"},
								    {"status", "Live"},
								    {"selected", true}},
							QJsonObject{{"id", "y1"},
								    {"name", "Main YouTube"},
								    {"provider", "youtube"},
								    {"providerName", "YouTube"},
								    {"status", "Offline"},
								    {"selected", true}},
							QJsonObject{{"id", "k1"},
								    {"name", "Kick Backup"},
								    {"provider", "kick"},
								    {"providerName", "Kick"},
								    {"status", "Offline"},
								    {"selected", false}}});
		fixture.emulator.setChat(QJsonArray{QJsonObject{{"provider", "twitch"},
								{"channel", "Main Twitch"},
								{"author", "viewer1"},
								{"text", "Hello from Twitch"}},
						    QJsonObject{{"provider", "youtube"},
								{"channel", "Main YouTube"},
								{"author", "viewer2"},
								{"text", "Great stream"}}},
					 QJsonArray{QJsonObject{{"connected", true},
								{"provider", "twitch"},
								{"channel", "Main Twitch"},
								{"channelId", "t1"}},
						    QJsonObject{{"connected", true},
								{"provider", "youtube"},
								{"channel", "Main YouTube"},
								{"channelId", "y1"}}});
		fixture.emulator.setStreamProfile(QJsonObject{{"title", "Friday night stream"},
							      {"description", "Playing through the new levels."},
							      {"notification", ""},
							      {"twitchCategory", "Just Chatting"},
							      {"kickCategory", ""},
							      {"tags", QJsonArray{"IRL", "chill"}}});
		fixture.signInThroughDock();
		auto a = fixture.access();
		QTRY_COMPARE(a.channelCountLabel()->text(), QStringLiteral("2 of 3 selected"));
		QTRY_COMPARE(a.chatList()->count(), 2);
		QTRY_COMPARE(a.titleEdit()->text(), QStringLiteral("Friday night stream"));
		QTRY_VERIFY(a.chatInput()->isEnabled());
	}

	// A fresh main window styled by the application's theme, with OBS Studio's own kind of widgets
	// beside where the docks go.
	std::unique_ptr<QMainWindow> themedWindow(QWidget **probe)
	{
		auto window = std::make_unique<QMainWindow>();
		auto *central = new QWidget(window.get());
		auto *row = new QHBoxLayout(central);
		*probe = new QWidget(central);
		(*probe)->setFixedSize(150, 120);
		auto *probeLayout = new QVBoxLayout(*probe);
		probeLayout->addWidget(new QLabel(QStringLiteral("OBS Studio label"), *probe));
		auto *button = new QPushButton(QStringLiteral("OBS Studio button"), *probe);
		auto *field = new QLineEdit(QStringLiteral("OBS Studio field"), *probe);
		// The same in both pictures: no focus frame, no blinking cursor.
		button->setFocusPolicy(Qt::NoFocus);
		field->setFocusPolicy(Qt::NoFocus);
		probeLayout->addWidget(button);
		probeLayout->addWidget(field);
		row->addWidget(*probe);
		window->setCentralWidget(central);
		window->resize(5 * 340 + 150, 780);
		window->show();
		return window;
	}

	// Puts the five roots into docks beside the probe.
	void addDocks(QMainWindow *window, bool obs30)
	{
		QWidget *central = window->centralWidget();
		auto *row = static_cast<QHBoxLayout *>(central->layout());
		for (const DockEntry &entry : dockEntries) {
			QWidget *root = fixture.access().docks().value(QString::fromLatin1(entry.id));
			QDockWidget *dock = obs30 ? new OBSDock(QString::fromLatin1(entry.column), central)
						  : new QDockWidget(QString::fromLatin1(entry.column), central);
			dock->setObjectName(QString::fromLatin1(entry.id));
			dock->setWidget(root);
			row->addWidget(dock);
			dock->show();
		}
	}

	static QImage picture(QWidget *widget)
	{
		return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
	}

	// Every text shown in the dock: lowest contrast over them, with the failing ones in failures.
	double measureDock(QWidget *window, QWidget *root, const QString &where, QStringList *failures, int *measured)
	{
		double lowest = 21;
		QList<QWidget *> widgets = root->findChildren<QWidget *>();
		for (QWidget *widget : widgets) {
			if (!widget->isVisibleTo(window))
				continue;
			TextRemoval removal;
			if (!removalFor(widget, &removal))
				continue;
			const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
			const QImage with = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
			const QRect geometry = widget->geometry();
			removal.take();
			const QImage without = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
			removal.putBack();
			if (widget->geometry() != geometry) {
				failures->append(QStringLiteral("%1: %2 \"%3\" moved while measured")
							 .arg(where, QLatin1String(widget->metaObject()->className()),
							      removal.shown));
				continue;
			}
			const double ratio = textContrast(with, without);
			if (ratio < 0) {
				failures->append(QStringLiteral("%1: %2 \"%3\" shows no text")
							 .arg(where, QLatin1String(widget->metaObject()->className()),
							      removal.shown));
				continue;
			}
			++*measured;
			lowest = std::min(lowest, ratio);
			if (ratio < required)
				failures->append(QStringLiteral("%1: %2 \"%3\" %4:1")
							 .arg(where, QLatin1String(widget->metaObject()->className()),
							      removal.shown)
							 .arg(ratio, 0, 'f', 2));
		}
		return lowest;
	}

	// The channel list draws its rows: each row's name, detail line and remove control is measured
	// where the row draws it, against the same rows drawn without their texts.
	double measureChannelList(QWidget *window, VantiroChannelList *list, const QString &where,
				  QStringList *failures, int *measured)
	{
		double lowest = 21;
		if (!list->isVisibleTo(window) || list->model()->rowCount() == 0)
			return lowest;
		QWidget *viewport = list->viewport();
		const QRect area(viewport->mapTo(window, QPoint(0, 0)), viewport->size());
		const QImage with = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
		QAbstractItemModel *shown = list->model();
		WithoutTexts blank;
		blank.setSourceModel(shown);
		list->setModel(&blank);
		list->doItemsLayout();
		const QImage without = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
		list->setModel(shown);
		list->doItemsLayout();
		struct Part {
			const char *what;
			QRect VantiroChannelList::RowParts::*rect;
			int column;
			int role;
		};
		const Part parts[] = {
			{"name", &VantiroChannelList::RowParts::name, VantiroChannelModel::TextColumn, Qt::DisplayRole},
			{"detail", &VantiroChannelList::RowParts::detail, VantiroChannelModel::TextColumn,
			 VantiroChannelModel::DetailRole},
			{"remove", &VantiroChannelList::RowParts::remove, VantiroChannelModel::RemoveColumn,
			 Qt::DisplayRole},
		};
		for (int row = 0; row < shown->rowCount(); ++row) {
			const VantiroChannelList::RowParts drawn = list->rowParts(row);
			for (const Part &part : parts) {
				const QRect rect = (drawn.*part.rect).intersected(viewport->rect());
				const QString text = shown->index(row, part.column).data(part.role).toString();
				if (rect.isEmpty())
					continue; // scrolled out of view
				const double ratio = textContrast(with.copy(rect), without.copy(rect));
				if (ratio < 0) {
					failures->append(QStringLiteral("%1: the channel row's %2 \"%3\" shows no text")
								 .arg(where, QLatin1String(part.what), text));
					continue;
				}
				++*measured;
				lowest = std::min(lowest, ratio);
				if (ratio < required)
					failures->append(QStringLiteral("%1: the channel row's %2 \"%3\" %4:1")
								 .arg(where, QLatin1String(part.what), text)
								 .arg(ratio, 0, 'f', 2));
			}
		}
		return lowest;
	}

	// The health dock's figures each show on one line, whole.
	void checkFiguresOnOneLine(const QString &where, QStringList *failures)
	{
		auto a = fixture.access();
		for (QLabel *figure :
		     {a.healthStatusLabel(), a.uploadLabel(), a.droppedFramesLabel(), a.platformsLabel()}) {
			const QFontMetrics metrics(figure->font());
			const QRect room = figure->contentsRect();
			const QRect drawn =
				metrics.boundingRect(room, int(figure->alignment()) | Qt::TextWordWrap, figure->text());
			if (metrics.horizontalAdvance(figure->text()) > room.width() ||
			    drawn.height() > metrics.height())
				failures->append(
					QStringLiteral("%1: the figure \"%2\" does not fit on one line of %3 px")
						.arg(where, figure->text())
						.arg(room.width()));
		}
	}

	// Each combo box's arrow stands out from the field it is drawn on (3:1, as any control's part).
	double measureArrows(QWidget *window, QWidget *root, const QString &where, QStringList *failures, int *measured)
	{
		double lowest = 21;
		const QList<QComboBox *> combos = root->findChildren<QComboBox *>();
		for (QComboBox *combo : combos) {
			if (!combo->isVisibleTo(window))
				continue;
			QStyleOptionComboBox option;
			option.initFrom(combo);
			option.editable = combo->isEditable();
			option.subControls = QStyle::SC_All;
			const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
									   QStyle::SC_ComboBoxArrow, combo);
			const QImage picture = window->grab(QRect(combo->mapTo(window, QPoint(0, 0)), combo->size()))
						       .toImage()
						       .convertToFormat(QImage::Format_RGB32);
			// The field's own colour just left of the arrow's room, where no text reaches.
			const QRgb field = picture.pixel(std::max(0, arrow.left() - 1), arrow.center().y());
			double strongest = 1;
			for (int y = arrow.top(); y <= arrow.bottom(); ++y)
				for (int x = arrow.left(); x <= arrow.right(); ++x)
					if (picture.rect().contains(x, y))
						strongest = std::max(strongest, contrast(picture.pixel(x, y), field));
			++*measured;
			lowest = std::min(lowest, strongest);
			if (strongest < 3.0)
				failures->append(QStringLiteral("%1: the arrow of the combo box \"%2\" %3:1")
							 .arg(where, combo->currentText())
							 .arg(strongest, 0, 'f', 2));
		}
		return lowest;
	}

	// The list a combo opens: its items' texts, taken out of the combo's model.
	double measurePopup(QComboBox *combo, const QString &where, QStringList *failures)
	{
		combo->showPopup();
		QWidget *popup = combo->view()->window();
		if (!QTest::qWaitForWindowExposed(popup)) {
			failures->append(where + QStringLiteral(": the list did not open"));
			return 0;
		}
		QCoreApplication::processEvents();
		QStringList texts;
		for (int i = 0; i < combo->count(); ++i)
			texts.append(combo->itemText(i));
		const QRect area(combo->view()->viewport()->mapTo(popup, QPoint(0, 0)),
				 combo->view()->viewport()->size());
		const QImage with = popup->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
		for (int i = 0; i < combo->count(); ++i)
			combo->setItemText(i, QString());
		QCoreApplication::processEvents();
		const QImage without = popup->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
		for (int i = 0; i < combo->count(); ++i)
			combo->setItemText(i, texts.at(i));
		combo->hidePopup();
		const double ratio = textContrast(with, without);
		if (ratio < required)
			failures->append(QStringLiteral("%1: the list \"%2\" %3:1")
						 .arg(where, texts.join(QStringLiteral(" / ")))
						 .arg(ratio, 0, 'f', 2));
		return ratio;
	}

	// The channels dock's questions open over the dock, parented to its root, and take its look.
	double measureDialogs(QWidget *root, const QString &theme, QStringList *failures)
	{
		QMessageBox question(root);
		question.setIcon(QMessageBox::Question);
		question.setWindowTitle(QStringLiteral("Remove Channel"));
		question.setText(
			QStringLiteral("Remove Main Twitch (Twitch) from Vantiro? You can connect it again later."));
		question.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
		QInputDialog input(root);
		input.setWindowTitle(QStringLiteral("Instagram Live Server"));
		input.setLabelText(QStringLiteral("Paste the Server URL from Instagram Live Producer:"));
		input.setTextValue(QStringLiteral("rtmps://live-upload.instagram.com:443/rtmp/"));
		double lowest = 21;
		for (QDialog *dialog : {static_cast<QDialog *>(&question), static_cast<QDialog *>(&input)}) {
			dialog->show();
			if (!QTest::qWaitForWindowExposed(dialog))
				failures->append(theme + QStringLiteral(": a channel dialog did not show"));
			if (QWidget *focus = QApplication::focusWidget())
				focus->clearFocus();
			QCoreApplication::processEvents();
			int measured = 0;
			lowest = std::min(lowest,
					  measureDock(dialog, dialog, theme + QStringLiteral(" / channel dialog"),
						      failures, &measured));
			if (measured < 2)
				failures->append(theme +
						 QStringLiteral(": too little text measured in a channel dialog"));
			dialog->hide();
		}
		return lowest;
	}

private slots:
	void initTestCase()
	{
		defaultPalette = QApplication::palette();
		// OBS Studio's own style on Linux, under every theme.
		QApplication::setStyle(QStringLiteral("Fusion"));
		QString folders = qEnvironmentVariable("VANTIRO_OBS_THEMES");
		if (folders.isEmpty())
			folders = QStringLiteral("/usr/share/obs/obs-studio/themes");
		const QStringList list = folders.split(QLatin1Char(':'), Qt::SkipEmptyParts);
		for (const QString &folder : list) {
			const QList<ObsTheme> found = loadObsThemes(folder, defaultPalette);
			QVERIFY2(!found.isEmpty(),
				 qPrintable(QStringLiteral("no OBS Studio themes in %1").arg(folder)));
			themes += found;
		}
		for (const ObsTheme &theme : std::as_const(themes)) {
			QVERIFY2(!theme.obs30 || !theme.styleSheet.contains(QLatin1String("var(--")),
				 qPrintable(theme.name + QStringLiteral(": a variable was left in the style sheet")));
		}
		forgetStoredSession();
		fixture.start();
	}

	void cleanupTestCase()
	{
		// The roots left the host's docks for the test's windows: they go after the controller.
		const QList<QPointer<QWidget>> roots =
			fixture.controller ? fixture.access().docks().values() : QList<QPointer<QWidget>>();
		fixture.stop();
		for (const QPointer<QWidget> &root : roots)
			delete root.data();
		qApp->setStyleSheet(QString());
	}

	// Each theme's docks as they are now: the lowest contrast per dock, and of the channel dialogs, into lowest.
	void measureEveryTheme(const QString &state, std::map<QString, QList<double>> *lowest, QStringList *failures)
	{
		auto a = fixture.access();
		for (const ObsTheme &theme : std::as_const(themes)) {
			qApp->setPalette(theme.palette);
			qApp->setStyleSheet(theme.styleSheet);
			QWidget *probe = nullptr;
			std::unique_ptr<QMainWindow> window = themedWindow(&probe);
			QVERIFY(QTest::qWaitForWindowExposed(window.get()));
			QCoreApplication::processEvents();
			const QImage outside = picture(probe);
			addDocks(window.get(), theme.obs30);
			// A blinking cursor would count as text.
			if (QWidget *focus = QApplication::focusWidget())
				focus->clearFocus();
			QCoreApplication::processEvents();

			// Nothing of our look reaches OBS Studio's own widgets.
			if (picture(probe) != outside)
				failures->append(
					theme.name +
					QStringLiteral(": OBS Studio's widgets look different beside the docks"));

			QList<double> &cells = (*lowest)[theme.name];
			if (cells.isEmpty())
				cells = QList<double>(std::size(dockEntries) + 1, 21.0);
			for (size_t i = 0; i < std::size(dockEntries); ++i) {
				const DockEntry &entry = dockEntries[i];
				QWidget *root = a.docks().value(QString::fromLatin1(entry.id));
				const QString where = QStringLiteral("%1, %2 / %3")
							      .arg(theme.name, state, QLatin1String(entry.column));
				int measured = 0;
				// Both pages of the account dock.
				const int pages = root == a.accountStack()->parentWidget() ? 2 : 1;
				const int shown = a.accountStack()->currentIndex();
				for (int page = 0; page < pages; ++page) {
					if (pages == 2) {
						a.accountStack()->setCurrentIndex(page);
						QCoreApplication::processEvents();
					}
					cells[int(i)] = std::min(cells[int(i)], measureDock(window.get(), root, where,
											    failures, &measured));
				}
				a.accountStack()->setCurrentIndex(shown);
				int arrows = 0;
				cells[int(i)] = std::min(cells[int(i)],
							 measureArrows(window.get(), root, where, failures, &arrows));
				if (root == a.docks().value(QStringLiteral("vantiro.stream-health")))
					checkFiguresOnOneLine(where, failures);
				if (root == a.docks().value(QStringLiteral("vantiro.channels"))) {
					// Three texts a row, every row in view.
					int rowTexts = 0;
					cells[int(i)] = std::min(cells[int(i)],
								 measureChannelList(window.get(), a.channelList(),
										    where, failures, &rowTexts));
					QVERIFY2(
						rowTexts == 3 * a.channelList()->model()->rowCount(),
						qPrintable(where +
							   QStringLiteral(": the channel rows were not all measured")));
					measured += rowTexts;
				}
				QVERIFY2(measured > 0, qPrintable(where + QStringLiteral(": no text measured")));
			}
			// The chat's target list, open.
			if (a.chatTargetCombo()->count() > 1) {
				const int chat = int(std::size(dockEntries)) - 1;
				cells[chat] =
					std::min(cells[chat], measurePopup(a.chatTargetCombo(),
									   theme.name + QStringLiteral(", ") + state +
										   QStringLiteral(" / Chat targets"),
									   failures));
			}
			cells.last() = std::min(cells.last(),
						measureDialogs(a.docks().value(QStringLiteral("vantiro.channels")),
							       theme.name, failures));
			// The roots go back to no parent before the window goes; the next window takes them.
			for (const DockEntry &entry : dockEntries)
				a.docks().value(QString::fromLatin1(entry.id))->setParent(nullptr);
		}
	}

	void everyTextContrastsInEveryTheme()
	{
		QStringList failures;
		std::map<QString, QList<double>> lowest;
		// As built, signed out: the chat's input and button disabled, the channels' sign-in line.
		measureEveryTheme(QStringLiteral("signed out"), &lowest, &failures);

		fillDocks();
		auto a = fixture.access();
		a.emailEdit()->setText(fixture.emulator.demoEmail());
		a.accountStatusLabel()->setText(QStringLiteral("Sign in: Invalid email or password."));
		vantiro::setStatusLine(a.accountPageStatusLabel(), QStringLiteral("Sign out: Try again soon"));
		vantiro::setStatusLine(a.channelsStatusLabel(), QStringLiteral("Update channel: Channel not found"));
		vantiro::setStatusLine(
			a.healthNoticeLabel(),
			QStringLiteral("Preparing this account's unique stream key. Try again in a moment."));
		vantiro::setStatusLine(a.chatStatusLabel(), QStringLiteral("Send chat: Chat relay unavailable"));
		a.healthDock()->showFigures({QStringLiteral("Stop Streaming"), QStringLiteral("1.19 Mbps"),
					     QStringLiteral("12 (0.40%)"), QStringLiteral("Needs attention")});
		measureEveryTheme(QStringLiteral("signed in"), &lowest, &failures);

		QStringList table{QStringLiteral("| theme | Account | Channels | Stream information | Stream health | "
						 "Chat | Channel dialogs |"),
				  QStringLiteral("|---|---|---|---|---|---|---|")};
		for (const auto &[theme, cells] : lowest) {
			QStringList row{theme};
			for (double cell : cells)
				row.append(QString::number(cell, 'f', 2));
			table.append(QStringLiteral("| %1 |").arg(row.join(QStringLiteral(" | "))));
		}
		qInfo().noquote() << "\nLowest contrast of any text, theme by dock:\n" + table.join(QLatin1Char('\n'));
		QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
	}
};

QTEST_MAIN(ThemesTest)
#include "test-themes.moc"
