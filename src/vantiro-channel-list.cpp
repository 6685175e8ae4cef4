// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-channel-list.hpp"
#include "vantiro-channel-access.hpp"
#include "vantiro-text.hpp"

#include "vantiro-palette.hpp"

#include <QAccessible>
#include <QColor>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

namespace {

// The row's look, as the dock's panels, labels, switches and buttons have it.
namespace palette = vantiro::palette;
// Converted once as the module loads, so painting a cell reuses ready-made colours.
const QColor panelFill = palette::panelFill.toQColor();
const QColor panelBorder = palette::panelBorder.toQColor();
const QColor nameSelected = palette::heading.toQColor();
const QColor nameUnselected = palette::channelNameOff.toQColor();
const QColor detailSelected = palette::channelDetailOn.toQColor();
const QColor detailUnselected = palette::channelDetailOff.toQColor();
const QColor switchOffFill = palette::switchOffFill.toQColor();
const QColor switchOffBorder = palette::switchOffBorder.toQColor();
const QColor switchOnFill = palette::switchOnFill.toQColor();
const QColor switchOnBorder = palette::switchOnBorder.toQColor();
const QColor switchOffKnob = palette::switchOffKnob.toQColor();
const QColor switchOnKnob = palette::switchOnKnob.toQColor();
const QColor removeTop = palette::buttonTop.toQColor();
const QColor removeBottom = palette::buttonBottom.toQColor();
const QColor removeBorder = palette::buttonBorder.toQColor();
const QColor removeText = palette::buttonText.toQColor();
const QColor focusRing = palette::accent.toQColor();

const int panelRadius = 12;
// Counted in the row's height by measure() and taken off again by partsIn(), so this strip at the
// bottom of a row belongs to no panel, and a click there does nothing.
const int gapBelow = 7; // between one row's panel and the next
const int marginX = 10; // inside the panel's border
const int marginY = 8;
const int spacing = 9;     // between the texts, the switch and the remove control
const int lineSpacing = 4; // between the name and the detail line
const int switchWidth = 28;
const int switchHeight = 16;
// With a switch 16 high this leaves a knob 10 across (16 - 2 * 3).
const int knobInset = 3; // between the switch's edge and its knob
const int removePaddingX = 13;
const int removePaddingY = 9;

// The provider is part of the name a screen reader gets, which tells apart equal names on
// different services. Both values go into one arg() call, so a "%2" inside a channel's name is not
// taken for a placeholder.
QString switchName(const VantiroChannelView &channel)
{
	return QStringLiteral("%1 (%2)").arg(channel.name, channel.provider);
}

// Half a pen's width matters here: drawFocus() strokes this outline 2 wide, so the ring covers
// from 1.5 to 3.5 pixels outside the control. sizeColumns() leaves room for that within the cell.
QRectF ring(const QRect &around)
{
	return QRectF(around).adjusted(-2.5, -2.5, 2.5, 2.5);
}

void drawPanel(QPainter *painter, const QRect &panel)
{
	painter->setPen(QPen(panelBorder, 1));
	painter->setBrush(panelFill);
	// The half-pixel inset puts the middle of the 1-wide pen on pixel centres: the border stays
	// sharp and inside the rectangle.
	painter->drawRoundedRect(QRectF(panel).adjusted(0.5, 0.5, -0.5, -0.5), panelRadius, panelRadius);
}

void drawSwitch(QPainter *painter, const QRect &toggle, bool on)
{
	painter->setPen(QPen(on ? switchOnBorder : switchOffBorder, 1));
	painter->setBrush(on ? switchOnFill : switchOffFill);
	const qreal radius = toggle.height() / 2.0;
	painter->drawRoundedRect(QRectF(toggle).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
	const qreal knob = toggle.height() - 2 * knobInset;
	// QRect::right() is the last pixel inside, hence the + 1. For a switch 28 wide at x = 0 the
	// knob starts at 3 when off and at 28 - 3 - 10 = 15 when on.
	const qreal left = on ? toggle.right() + 1 - knobInset - knob : toggle.left() + knobInset;
	painter->setPen(Qt::NoPen);
	painter->setBrush(on ? switchOnKnob : switchOffKnob);
	painter->drawEllipse(QRectF(left, toggle.top() + knobInset, knob, knob));
}

void drawRemove(QPainter *painter, const QRect &button, const QFont &font, const QString &text)
{
	// The gradient's points are in the painter's coordinates, so it has to be built from the
	// button's own place in the row.
	QLinearGradient fill(button.topLeft(), button.bottomRight());
	fill.setColorAt(0, removeTop);
	fill.setColorAt(1, removeBottom);
	painter->setPen(QPen(removeBorder, 1));
	painter->setBrush(fill);
	painter->drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
	painter->setFont(font);
	// drawText() takes its colour from the pen, which still holds the border's colour here.
	painter->setPen(removeText);
	painter->drawText(button, Qt::AlignCenter, text);
}

void drawLine(QPainter *painter, const QRect &area, const QFont &font, const QColor &color, const QString &text)
{
	painter->setFont(font);
	painter->setPen(color);
	const QFontMetrics metrics(font);
	// The width is held at 0 or more, as a very narrow dock leaves the texts no room.
	painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
			  metrics.elidedText(text, Qt::ElideRight, std::max(0, area.width())));
}

// A tool tip that looks like markup is shown as rich text; a channel's name must show literally.
QString plainToolTip(const QString &text)
{
	// The conversion escapes the markup and so makes rich text that reads as the name was written.
	// Other names pass through unchanged.
	return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

void drawFocus(QPainter *painter, const QRect &around, qreal radius)
{
	painter->setPen(QPen(focusRing, 2));
	// The control drawn just before left its brush set; without this the ring would be filled and
	// cover it.
	painter->setBrush(Qt::NoBrush);
	painter->drawRoundedRect(ring(around), radius, radius);
}

} // namespace

int VantiroChannelModel::rowCount(const QModelIndex &parent) const
{
	// A table's cells have no children, so a valid parent has no rows; otherwise the model would
	// look like a tree.
	return parent.isValid() ? 0 : int(rows.size());
}

int VantiroChannelModel::columnCount(const QModelIndex &parent) const
{
	return parent.isValid() ? 0 : ColumnCount;
}

// The id and the whole name are answered for whichever column is asked; the other roles depend on
// the column. An unknown role gives an empty QVariant, which Qt takes as "nothing special".
QVariant VantiroChannelModel::data(const QModelIndex &index, int role) const
{
	if (!index.isValid() || index.row() >= rows.size())
		return QVariant();
	const VantiroChannelView &row = rows.at(index.row());
	if (role == IdRole)
		return row.id;
	if (role == WholeNameRole)
		return row.wholeName;
	switch (index.column()) {
	case TextColumn:
		switch (role) {
		case Qt::DisplayRole:
		case Qt::AccessibleTextRole:
			return row.name;
		case DetailRole:
		case Qt::AccessibleDescriptionRole:
			return row.detail;
		case Qt::ForegroundRole:
			// The selected state also sets the text colours, so a toggle changes the text cell as
			// well as the switch's cell.
			return row.selected ? nameSelected : nameUnselected;
		case DetailColorRole:
			return row.selected ? detailSelected : detailUnselected;
		default:
			return QVariant();
		}
	case SwitchColumn:
		switch (role) {
		case Qt::CheckStateRole:
			return row.selected ? Qt::Checked : Qt::Unchecked;
		case Qt::AccessibleTextRole:
			return switchName(row);
		case Qt::ToolTipRole:
			return vantiro::text("Channels.SwitchToolTip");
		default:
			return QVariant();
		}
	case RemoveColumn:
		switch (role) {
		case Qt::DisplayRole:
			// measure() sizes the button for this same character; change both together.
			return QString(QChar(0x00D7));
		case Qt::AccessibleTextRole:
			return vantiro::text("Channels.RemoveName").arg(row.name);
		case Qt::ToolTipRole:
			return vantiro::text("Channels.RemoveToolTip");
		default:
			return QVariant();
		}
	default:
		return QVariant();
	}
}

// No cell is selectable: a channel's "selected" is the switch's check state, not the view's
// selection.
Qt::ItemFlags VantiroChannelModel::flags(const QModelIndex &index) const
{
	if (!index.isValid())
		return Qt::NoItemFlags;
	if (index.column() == SwitchColumn)
		return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
	return Qt::ItemIsEnabled;
}

// The one way a user's toggle enters the model. Refuses other columns, other roles and rows past
// the end, and then neither changes anything nor emits a signal.
bool VantiroChannelModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
	if (!index.isValid() || index.row() >= rows.size() || index.column() != SwitchColumn ||
	    role != Qt::CheckStateRole)
		return false;
	const int row = index.row();
	// Anything but Qt::Checked counts as off, a partly checked state included.
	const bool on = value.toInt() == Qt::Checked;
	// Set before the signals go out, so a receiver that asks touched() already gets true.
	userTouched = true;
	rows[row].selected = on;
	// The whole row is announced, because the texts change colour with the switch.
	emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
	// A copy, as a receiver may call showChannels() and replace the rows while the signal is still
	// being delivered.
	const QString id = rows.at(row).id;
	emit selectionToggled(id, on);
	return true;
}

// Compares ids by position first. A channel added, removed or moved resets the model, which makes
// views drop their current cell; with the same ids in the same order the rows are updated under
// the existing indexes.
bool VantiroChannelModel::showChannels(const QList<VantiroChannelView> &views)
{
	// A new list settles what the user touched before it, whichever way it is applied.
	userTouched = false;
	bool sameChannels = views.size() == rows.size();
	for (int i = 0; sameChannels && i < views.size(); ++i)
		sameChannels = rows.at(i).id == views.at(i).id;
	if (!sameChannels) {
		beginResetModel();
		rows = views;
		endResetModel();
		return true;
	}
	// Each run of changed rows is told apart: the rows between them are not drawn again, and a
	// screen reader hears of the changed ones only.
	int first = -1;
	// Runs one step past the end, where nothing counts as changed, so that a run reaching the last
	// row is announced too. With rows 1, 2 and 4 of five changed, it announces 1 to 2 at i = 3 and
	// 4 to 4 at i = 5.
	for (int i = 0; i <= views.size(); ++i) {
		const bool changed = i < views.size() && rows.at(i) != views.at(i);
		if (changed) {
			rows[i] = views.at(i);
			if (first < 0)
				first = i;
		} else if (first >= 0) {
			emit dataChanged(index(first, 0), index(i - 1, ColumnCount - 1));
			first = -1;
		}
	}
	return false;
}

// Draws nothing for a widget that is not our list, since the places, fonts and row height come
// from there.
void VantiroChannelDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
				   const QModelIndex &index) const
{
	const auto *list = qobject_cast<const VantiroChannelList *>(option.widget);
	if (!list)
		return;
	// option.rect is this cell alone, while the parts are laid out over the whole row, so the
	// row's rectangle is rebuilt from the cell's top and the viewport's width.
	const VantiroChannelList::RowParts parts =
		list->partsIn(QRect(0, option.rect.top(), list->viewport()->width(), option.rect.height()));
	const bool focused = option.state & QStyle::State_HasFocus;
	painter->save();
	// Without the clip a cell would draw the whole panel over what its neighbours have already
	// drawn.
	painter->setClipRect(option.rect);
	painter->setRenderHint(QPainter::Antialiasing);
	// Each cell draws its part of the row's one panel.
	drawPanel(painter, parts.panel);
	switch (index.column()) {
	case VantiroChannelModel::TextColumn:
		drawLine(painter, parts.name, list->nameFont(), index.data(Qt::ForegroundRole).value<QColor>(),
			 index.data(Qt::DisplayRole).toString());
		drawLine(painter, parts.detail, list->detailFont(),
			 index.data(VantiroChannelModel::DetailColorRole).value<QColor>(),
			 index.data(VantiroChannelModel::DetailRole).toString());
		// moveCursor() never stops on the texts, but a mouse press can make this cell current.
		if (focused)
			drawFocus(painter, parts.name.united(parts.detail), 6);
		break;
	case VantiroChannelModel::SwitchColumn:
		drawSwitch(painter, parts.toggle, index.data(Qt::CheckStateRole).toInt() == Qt::Checked);
		// The ring is 16 + 5 = 21 high, so a radius of 8 + 2.5 = 10.5 makes its ends full half
		// circles, parallel to the switch's.
		if (focused)
			drawFocus(painter, parts.toggle, parts.toggle.height() / 2.0 + 2.5);
		break;
	case VantiroChannelModel::RemoveColumn:
		drawRemove(painter, parts.remove, list->removeFont(), index.data(Qt::DisplayRole).toString());
		if (focused)
			drawFocus(painter, parts.remove, 12);
		break;
	default:
		break;
	}
	painter->restore();
}

QSize VantiroChannelDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
	const auto *list = qobject_cast<const VantiroChannelList *>(option.widget);
	// The width is left at 0 because sizeColumns() sets the columns and does not ask for hints.
	return QSize(0, list ? list->rowHeight() : 0);
}

// Acts on the release of the left button and does not call the base class, whose own check box
// handling would look for the box where the style puts it, not where the switch is drawn.
bool VantiroChannelDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
					 const QModelIndex &index)
{
	auto *list = qobject_cast<VantiroChannelList *>(const_cast<QWidget *>(option.widget));
	if (!list || !event || event->type() != QEvent::MouseButtonRelease)
		return false;
	const auto *mouse = static_cast<QMouseEvent *>(event);
	if (mouse->button() != Qt::LeftButton)
		return false;
	// The switch's and the remove control's cells are their targets, within the panel.
	const VantiroChannelList::RowParts parts =
		list->partsIn(QRect(0, option.rect.top(), list->viewport()->width(), option.rect.height()));
	// The target is the cell's full width but the panel's height: a click just beside the switch
	// counts, one in the gap below the panel does not.
	QRect target = option.rect;
	target.setTop(parts.panel.top());
	target.setBottom(parts.panel.bottom());
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
	const QPoint at = mouse->position().toPoint();
#else
	const QPoint at = mouse->pos();
#endif
	if (!target.contains(at))
		return false;
	if (index.column() == VantiroChannelModel::SwitchColumn) {
		list->toggle(index.row());
		return true;
	}
	if (index.column() == VantiroChannelModel::RemoveColumn) {
		list->askToRemove(index.row());
		return true;
	}
	return false;
}

VantiroChannelList::VantiroChannelList(QWidget *parent)
    : QTableView(parent), channelModel(new VantiroChannelModel(this))
{
	// Before anything can ask for the list's interface (setting its name tells a screen reader).
	vantiro::channelListCreated();
	setObjectName(QStringLiteral("VantiroChannelList"));
	setAccessibleName(vantiro::text("Channels.ListName"));
	setModel(channelModel);
	// A view does not take ownership of its delegate; the parent given here deletes it.
	setItemDelegate(new VantiroChannelDelegate(this));
	for (QHeaderView *header : {horizontalHeader(), verticalHeader()}) {
		header->hide();
		// The style's minimum would otherwise keep the text column from shrinking to 0 in a narrow
		// dock.
		header->setMinimumSectionSize(0);
		// Sections change size from code alone, in measure() and sizeColumns().
		header->setSectionResizeMode(QHeaderView::Fixed);
	}
	setShowGrid(false);
	setWordWrap(false);
	setCornerButtonEnabled(false);
	// The current cell still moves and shows the focus ring; there is just no selection beside it.
	setSelectionMode(QAbstractItemView::NoSelection);
	setEditTriggers(QAbstractItemView::NoEditTriggers);
	// Tab goes on to the next control of the dock; the arrows move within the list.
	setTabKeyNavigation(false);
	setFocusPolicy(Qt::StrongFocus);
	setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
	setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
	setFrameShape(QFrame::NoFrame);
	setAutoFillBackground(false);
	viewport()->setAutoFillBackground(false);
	// Comes after setModel(), as the header has no columns to size until the model is there.
	measure();
}

VantiroChannelList::~VantiroChannelList()
{
	vantiro::channelListDestroyed();
}

// A reset loses the current cell, so its row, column and id are noted first and the cell is set
// again afterwards. If there was no current cell, or the new list is empty, none is set.
void VantiroChannelList::showChannels(const QList<VantiroChannelView> &views)
{
	const QModelIndex current = currentIndex();
	const int currentRow = current.isValid() ? current.row() : -1;
	const int currentColumn = current.isValid() ? current.column() : int(VantiroChannelModel::SwitchColumn);
	const QString currentId = currentRow >= 0 ? channelModel->channel(currentRow).id : QString();
	if (!channelModel->showChannels(views))
		return; // changed in place: the current row, the focus and the scroll position stay as they are
	if (currentRow >= 0 && !views.isEmpty()) {
		int row = -1;
		// The old place is tried first, so that the current row does not jump to an earlier one
		// with the same id.
		if (currentRow < views.size() && views.at(currentRow).id == currentId)
			row = currentRow;
		for (int i = 0; row < 0 && i < views.size(); ++i)
			if (views.at(i).id == currentId)
				row = i;
		// The channel is gone: the row now in its place becomes current, or the last one. If row 4
		// of five was removed, this gives min(4, 3) = 3.
		if (row < 0)
			row = std::min(currentRow, int(views.size()) - 1);
		const bool scrolls = hasAutoScroll();
		// With auto scroll on, setting the current cell would scroll it into view and lose the
		// user's scroll position. The earlier setting is put back below.
		setAutoScroll(false);
		selectionModel()->setCurrentIndex(channelModel->index(row, currentColumn),
						  QItemSelectionModel::NoUpdate);
		setAutoScroll(scrolls);
	}
}

VantiroChannelList::RowParts VantiroChannelList::rowParts(int row) const
{
	return partsIn(QRect(0, rowViewportPosition(row), viewport()->width(), heightOfRow));
}

// The one layout shared by painting, clicks and tool tips, so what is drawn and what reacts agree.
// Built from the right: with a row 300 wide and a remove control 36 wide, the content spans 11 to
// 288, the remove control starts at 253, the switch at 216, and the texts get 216 - 9 - 11 = 196.
VantiroChannelList::RowParts VantiroChannelList::partsIn(const QRect &rowRect) const
{
	RowParts parts;
	// The panel's height comes from the measured row height, not from the height of the rectangle
	// passed in.
	parts.panel = QRect(rowRect.left(), rowRect.top(), rowRect.width(), std::max(0, heightOfRow - gapBelow));
	const QRect content = parts.panel.adjusted(1 + marginX, 1 + marginY, -(1 + marginX), -(1 + marginY));
	const int middle = content.top() + content.height() / 2;
	const int removeHeight = std::min(content.height(), QFontMetrics(removeTextFont).height() + 2 * removePaddingY);
	parts.remove = QRect(content.right() + 1 - removeWidth, middle - removeHeight / 2, removeWidth, removeHeight);
	parts.toggle = QRect(parts.remove.left() - spacing - switchWidth, middle - switchHeight / 2, switchWidth,
			     switchHeight);
	const int textWidth = std::max(0, parts.toggle.left() - spacing - content.left());
	// Centres the two lines as one block, which matters when the remove control is the taller
	// part.
	const int textTop = content.top() + (content.height() - (nameHeight + lineSpacing + detailHeight)) / 2;
	parts.name = QRect(content.left(), textTop, textWidth, nameHeight);
	parts.detail = QRect(content.left(), textTop + nameHeight + lineSpacing, textWidth, detailHeight);
	return parts;
}

// Clicks and keys both end here, and setData() does the change, so the model's signals go out the
// same way for both.
void VantiroChannelList::toggle(int row)
{
	if (row < 0 || row >= channelModel->rowCount())
		return;
	const QModelIndex toggle = channelModel->index(row, VantiroChannelModel::SwitchColumn);
	const bool on = toggle.data(Qt::CheckStateRole).toInt() == Qt::Checked;
	channelModel->setData(toggle, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
	// A screen reader says the new state at once, whichever way the switch was toggled.
	if (QAccessible::isActive()) {
		QAccessibleInterface *table = QAccessible::queryAccessibleInterface(this);
		QAccessibleTableInterface *cells = table ? table->tableInterface() : nullptr;
		if (QAccessibleInterface *cell =
			    cells ? cells->cellAt(row, VantiroChannelModel::SwitchColumn) : nullptr) {
			QAccessible::State changed;
			// Marks which state changed, not its new value; a screen reader asks the cell for
			// that.
			changed.checked = true;
			QAccessibleStateChangeEvent event(cell, changed);
			QAccessible::updateAccessibility(&event);
		}
	}
}

// Removes nothing itself: it marks the model as touched and passes the wish on through
// removalAsked(). The row stays until a new list without it is shown.
void VantiroChannelList::askToRemove(int row)
{
	if (row < 0 || row >= channelModel->rowCount())
		return;
	channelModel->markTouched();
	const VantiroChannelView &channel = channelModel->channel(row);
	emit removalAsked(channel.id, channel.name, channel.provider);
}

bool VantiroChannelList::viewportEvent(QEvent *event)
{
	// A name the row elides shows whole in its tool tip; the cells' own tool tips say what they do.
	if (event->type() == QEvent::ToolTip) {
		const auto *help = static_cast<QHelpEvent *>(event);
		const QModelIndex at = indexAt(help->pos());
		if (at.isValid() && at.column() == VantiroChannelModel::TextColumn) {
			const RowParts parts = rowParts(at.row());
			const QString name = at.data(Qt::DisplayRole).toString();
			const QString whole = at.data(VantiroChannelModel::WholeNameRole).toString();
			// A name can be shortened twice: before it reached the row, where it differs from the
			// whole name, and in drawLine(), where it is wider than its place.
			const bool elided = QFontMetrics(nameTextFont).horizontalAdvance(name) > parts.name.width() ||
					    whole != name;
			if (elided && parts.name.united(parts.detail).contains(help->pos())) {
				QToolTip::showText(help->globalPos(), plainToolTip(whole), viewport(), parts.name);
				return true;
			}
			// Takes down a tip left from another cell, and keeps the event from the base class.
			QToolTip::hideText();
			event->ignore();
			return true;
		}
	}
	return QTableView::viewportEvent(event);
}

void VantiroChannelList::keyPressEvent(QKeyEvent *event)
{
	const QModelIndex current = currentIndex();
	// Keys on the number pad carry a modifier of their own, which must not count as one. With
	// Shift, Ctrl or Alt the key goes to QTableView.
	const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
	if (current.isValid() && plain) {
		const bool onRemove = current.column() == VantiroChannelModel::RemoveColumn;
		switch (event->key()) {
		case Qt::Key_Space:
		case Qt::Key_Select:
			if (onRemove)
				askToRemove(current.row());
			else
				toggle(current.row());
			event->accept();
			return;
		case Qt::Key_Return:
		case Qt::Key_Enter:
			// Return on the switch is left to QTableView; Space is the key that toggles.
			if (!onRemove)
				break;
			askToRemove(current.row());
			event->accept();
			return;
		// Delete and Backspace work from whichever cell of the row is current.
		case Qt::Key_Delete:
		case Qt::Key_Backspace:
			askToRemove(current.row());
			event->accept();
			return;
		default:
			break;
		}
	}
	QTableView::keyPressEvent(event);
}

// QTableView works out the move and a stop on the texts is turned into the switch of that row.
// Left from the switch thus stays where it is, and Home lands on the switch.
QModelIndex VantiroChannelList::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
	// The keyboard moves between the controls: the switch and the remove control of each row.
	const QModelIndex moved = QTableView::moveCursor(cursorAction, modifiers);
	if (moved.isValid() && moved.column() == VantiroChannelModel::TextColumn)
		return moved.sibling(moved.row(), VantiroChannelModel::SwitchColumn);
	return moved;
}

void VantiroChannelList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
	// Not QTableView's: it tells a screen reader the current cell by a place that counts the
	// headers, which our accessible table does not hold.
	QAbstractItemView::currentChanged(current, previous);
	// Without the keyboard focus a screen reader must not be told that it moved here, as when
	// showChannels() sets the current cell while the user is elsewhere.
	if (QAccessible::isActive() && current.isValid() && hasFocus()) {
		QAccessibleEvent event(this, QAccessible::Focus);
		event.setChild(vantiro::channelCellIndex(current.row(), current.column()));
		QAccessible::updateAccessibility(&event);
	}
}

void VantiroChannelList::changeEvent(QEvent *event)
{
	QTableView::changeEvent(event);
	// Both can change the fonts that the row height and the remove control's width are measured
	// from.
	if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
		measure();
}

void VantiroChannelList::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
				     const QVector<int> &roles)
{
	// Qt draws the whole list again for a change of more than one cell: here only the changed
	// rows in view are. A screen reader's events come from Qt's own handling.
	if (QAccessible::isActive() || topLeft == bottomRight || !topLeft.isValid()) {
		QTableView::dataChanged(topLeft, bottomRight, roles);
		return;
	}
	// A hidden list is drawn in full when it is shown again, so there is nothing to update now.
	if (!isVisible())
		return;
	const int firstShown = rowAt(0);
	// No row at the top of the viewport means there are no rows in view.
	if (firstShown < 0)
		return;
	int lastShown = rowAt(viewport()->height() - 1);
	// The rows end above the viewport's bottom edge, so the last row is the last one shown.
	if (lastShown < 0)
		lastShown = channelModel->rowCount() - 1;
	const int first = std::max(topLeft.row(), firstShown);
	const int last = std::min(bottomRight.row(), lastShown);
	if (first > last)
		return;
	const int top = rowViewportPosition(first);
	// One rectangle from the first changed row's top to the last one's bottom. For rows 60 high at
	// 40 and 100 that is 100 + 60 - 40 = 120 high.
	viewport()->update(QRect(0, top, viewport()->width(), rowViewportPosition(last) + heightOfRow - top));
}

// Qt calls this when the viewport is resized, among other times. The columns are fitted first, so
// that the base class works out the scroll bars from their new widths.
void VantiroChannelList::updateGeometries()
{
	sizeColumns();
	QTableView::updateGeometries();
}

// Works out the sizes that partsIn(), sizeColumns() and the row header rely on. Run it again
// whenever a font changes.
void VantiroChannelList::measure()
{
	nameTextFont = font();
	// The name has a fixed pixel size, while the detail line and the remove control follow the
	// list's font.
	nameTextFont.setPixelSize(14);
	nameTextFont.setWeight(QFont::ExtraBold);
	removeTextFont = font();
	removeTextFont.setWeight(QFont::Bold);
	nameHeight = QFontMetrics(nameTextFont).height();
	detailHeight = QFontMetrics(font()).height();
	const QFontMetrics removeMetrics(removeTextFont);
	removeWidth = removeMetrics.horizontalAdvance(QChar(0x00D7)) + 2 * removePaddingX;
	const int content =
		std::max(nameHeight + lineSpacing + detailHeight, removeMetrics.height() + 2 * removePaddingY);
	// The 2 is the panel's border, top and bottom. With a name 18 high, a detail line of 16 and a
	// remove control of 34, the content is max(38, 34) = 38 and the row 2 + 16 + 38 + 7 = 63.
	const int height = 2 + 2 * marginY + content + gapBelow;
	// Setting the default size lays out the rows again, so it is left alone while the height is
	// unchanged.
	if (height != heightOfRow) {
		heightOfRow = height;
		verticalHeader()->setDefaultSectionSize(heightOfRow);
	}
	sizeColumns();
	// A font can change its look without changing the height, so the rows are redrawn in either
	// case.
	viewport()->update();
}

void VantiroChannelList::sizeColumns()
{
	// The remove control and the switch keep their room at the right; the texts take the rest.
	const int removeColumn = removeWidth + 1 + marginX + spacing / 2;
	const int switchColumn = switchWidth + spacing;
	QHeaderView *header = horizontalHeader();
	header->resizeSection(VantiroChannelModel::RemoveColumn, removeColumn);
	header->resizeSection(VantiroChannelModel::SwitchColumn, switchColumn);
	// Sized from what the other two columns leave, so the three fill the viewport exactly unless
	// it is narrower than those two.
	header->resizeSection(VantiroChannelModel::TextColumn,
			      std::max(0, viewport()->width() - removeColumn - switchColumn));
}
