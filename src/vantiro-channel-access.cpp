// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-channel-access.hpp"
#include "vantiro-access-support.hpp"
#include "vantiro-channel-list.hpp"

#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>

#include <utility>

// Qt's own interface for a table view toggles a cell's selection through the one action it
// offers, which a list without selection ignores, and it lists the hidden headers' cells as
// children. The rows are told here as what they are: a text, a switch that toggles and a
// control that asks to remove the channel; the table holds these cells and nothing else.

namespace {

// Presents the channel list to assistive technology as a table of cells. channelListInterface
// answers Qt's request for a list's interface with a ChannelTable, which makes a ChannelCell when
// a position is first asked for. The table keeps the cells' ids under row * columns() + column,
// the same numbering that child, indexOfChild and channelCellIndex use. Cells hold no copy of the
// channel: they read the model through their index and pass actions to the list. A change to the
// table's structure drops the kept cells, so a pointer to a cell must not be held across one.
int columns()
{
	return VantiroChannelModel::ColumnCount;
}

// One cell, made and registered by ChannelTable::cellAt. It can outlast its row or the list, so
// the methods that read the list's geometry or act on it test isValid first.
class ChannelCell : public QAccessibleInterface,
		    public QAccessibleTableCellInterface,
		    public QAccessibleActionInterface {
public:
	ChannelCell(VantiroChannelList *owner, const QModelIndex &at) : list(owner), index(at) {}

	// Turns false when the list is destroyed, its row is removed or the model is reset; cellAt
	// relies on this to replace a kept cell.
	bool isValid() const override { return list && index.isValid(); }
	// A cell is no QObject, so it can be found again only through the id it was registered under.
	QObject *object() const override { return nullptr; }
	QWindow *window() const override { return list ? list->window()->windowHandle() : nullptr; }
	// The query returns the interface Qt already holds for the list, which lets indexOfChild
	// compare this pointer with its own table.
	QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(list.data()); }
	QAccessibleInterface *child(int) const override { return nullptr; }
	QAccessibleInterface *childAt(int, int) const override { return nullptr; }
	int childCount() const override { return 0; }
	int indexOfChild(const QAccessibleInterface *) const override { return -1; }

	QString text(QAccessible::Text kind) const override
	{
		if (!isValid())
			return QString();
		if (kind == QAccessible::Name) {
			const QString name = index.data(Qt::AccessibleTextRole).toString();
			return name.isEmpty() ? index.data(Qt::DisplayRole).toString() : name;
		}
		if (kind == QAccessible::Description)
			return index.data(Qt::AccessibleDescriptionRole).toString();
		return QString();
	}
	void setText(QAccessible::Text, const QString &) override {}

	QRect rect() const override
	{
		if (!isValid())
			return QRect();
		// visualRect answers in viewport coordinates, while accessibility clients expect screen
		// coordinates; only the corner needs mapping, as the size stays the same.
		const QRect drawn = list->visualRect(index);
		return QRect(list->viewport()->mapToGlobal(drawn.topLeft()), drawn.size());
	}

	QAccessible::Role role() const override
	{
		// Needs no validity test: an invalid index has column -1 and falls through to Cell.
		switch (index.column()) {
		case VantiroChannelModel::SwitchColumn:
			return QAccessible::CheckBox;
		case VantiroChannelModel::RemoveColumn:
			return QAccessible::Button;
		default:
			return QAccessible::Cell;
		}
	}

	QAccessible::State state() const override
	{
		QAccessible::State state;
		if (!isValid()) {
			state.invalid = true;
			return state;
		}
		// A row scrolled out of view has a rectangle outside the viewport; it stays in the table
		// but is reported as invisible.
		if (!list->viewport()->rect().intersects(list->visualRect(index)))
			state.invisible = true;
		state.focusable = index.column() != VantiroChannelModel::TextColumn;
		state.focused = list->currentIndex() == QModelIndex(index);
		if (index.column() == VantiroChannelModel::SwitchColumn) {
			state.checkable = true;
			// Missing check data converts to 0, which is Unchecked, and a partial check counts as
			// unchecked too.
			state.checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
		}
		return state;
	}

	void *interface_cast(QAccessible::InterfaceType type) override
	{
		// The casts matter because the result is a void pointer: each base has its own address
		// within the object, and a plain this would point to the wrong one.
		if (type == QAccessible::TableCellInterface)
			return static_cast<QAccessibleTableCellInterface *>(this);
		if (type == QAccessible::ActionInterface)
			return static_cast<QAccessibleActionInterface *>(this);
		return nullptr;
	}

	// The cell in its table.
	bool isSelected() const override { return false; }
	QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
	QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
	int columnIndex() const override { return isValid() ? index.column() : -1; }
	int rowIndex() const override { return isValid() ? index.row() : -1; }
	int columnExtent() const override { return 1; }
	int rowExtent() const override { return 1; }
	QAccessibleInterface *table() const override { return parent(); }

	// What the cell does: the switch toggles, the remove control asks its question.
	QStringList actionNames() const override
	{
		if (!isValid())
			return {};
		if (index.column() == VantiroChannelModel::SwitchColumn)
			return {toggleAction()};
		if (index.column() == VantiroChannelModel::RemoveColumn)
			return {pressAction()};
		return {};
	}
	void doAction(const QString &name) override
	{
		if (!isValid())
			return;
		// The name must match the column's own action, so a press sent to the switch does nothing.
		// The row is read from the persistent index at this moment, not remembered from when the
		// cell was made.
		if (index.column() == VantiroChannelModel::SwitchColumn && name == toggleAction())
			list->toggle(index.row());
		else if (index.column() == VantiroChannelModel::RemoveColumn && name == pressAction())
			list->askToRemove(index.row());
	}
	QStringList keyBindingsForAction(const QString &name) const override
	{
		if (name == toggleAction() || name == pressAction())
			return {QStringLiteral("Space")};
		return {};
	}

private:
	QPointer<VantiroChannelList> list;
	QPersistentModelIndex index;
};

class ChannelTable : public QAccessibleWidget, public QAccessibleTableInterface {
public:
	explicit ChannelTable(VantiroChannelList *list) : QAccessibleWidget(list, QAccessible::Table) {}
	~ChannelTable() override { forgetCells(); }

	void *interface_cast(QAccessible::InterfaceType type) override
	{
		if (type == QAccessible::TableInterface)
			return static_cast<QAccessibleTableInterface *>(this);
		return QAccessibleWidget::interface_cast(type);
	}

	int childCount() const override { return rowCount() * columns(); }
	QAccessibleInterface *child(int at) const override
	{
		if (at < 0 || at >= childCount())
			return nullptr;
		// Undoes the row-by-row numbering: with three columns, child 7 is row 2 (7 / 3), column 1
		// (7 % 3).
		return cellAt(at / columns(), at % columns());
	}
	int indexOfChild(const QAccessibleInterface *child) const override
	{
		const QAccessibleTableCellInterface *cell =
			child ? const_cast<QAccessibleInterface *>(child)->tableCellInterface() : nullptr;
		// A cell of another table has valid numbers of its own, so its parent is compared before
		// they are used.
		if (!cell || child->parent() != this)
			return -1;
		return cell->rowIndex() * columns() + cell->columnIndex();
	}
	QAccessibleInterface *childAt(int x, int y) const override
	{
		const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
		const QModelIndex found = list()->indexAt(at);
		return found.isValid() ? cellAt(found.row(), found.column()) : nullptr;
	}
	QAccessibleInterface *focusChild() const override
	{
		const QModelIndex current = list()->currentIndex();
		if (!list()->hasFocus() || !current.isValid())
			return nullptr;
		return cellAt(current.row(), current.column());
	}

	QAccessibleInterface *caption() const override { return nullptr; }
	QAccessibleInterface *summary() const override { return nullptr; }
	QAccessibleInterface *cellAt(int row, int column) const override
	{
		// Without a model rowCount is 0, so each row is refused here and model() is not null
		// below.
		if (row < 0 || row >= rowCount() || column < 0 || column >= columns())
			return nullptr;
		const QModelIndex index = list()->model()->index(row, column);
		// An absent key yields id 0, which stands for no cell.
		const int key = row * columns() + column;
		// A cell kept from before the list was replaced no longer holds its row.
		if (const QAccessible::Id id = cells.value(key)) {
			QAccessibleInterface *kept = QAccessible::accessibleInterface(id);
			if (kept && kept->isValid())
				return kept;
			// The stale cell is deleted before its key is overwritten, since its id would
			// otherwise be lost and the cell would stay registered.
			QAccessible::deleteAccessibleInterface(id);
		}
		QAccessibleInterface *cell = new ChannelCell(list(), index);
		// Registering hands the cell to Qt's accessibility cache, so it is deleted by id and not
		// with delete.
		cells.insert(key, QAccessible::registerAccessibleInterface(cell));
		return cell;
	}
	int columnCount() const override { return columns(); }
	int rowCount() const override { return list()->model() ? list()->model()->rowCount() : 0; }
	QString columnDescription(int) const override { return QString(); }
	QString rowDescription(int) const override { return QString(); }
	// Nothing is ever selected: each row's switch holds its state.
	int selectedCellCount() const override { return 0; }
	int selectedColumnCount() const override { return 0; }
	int selectedRowCount() const override { return 0; }
	QList<QAccessibleInterface *> selectedCells() const override { return {}; }
	QList<int> selectedColumns() const override { return {}; }
	QList<int> selectedRows() const override { return {}; }
	bool isColumnSelected(int) const override { return false; }
	bool isRowSelected(int) const override { return false; }
	bool selectRow(int) override { return false; }
	bool selectColumn(int) override { return false; }
	bool unselectRow(int) override { return false; }
	bool unselectColumn(int) override { return false; }

	// Kept cells are filed by position, but a persistent index follows its row. After an insertion
	// at row 0, the cell under key 0 would still be valid yet describe row 1, so validity alone
	// cannot detect it.
	void modelChange(QAccessibleTableModelChangeEvent *event) override
	{
		// A changed text or state keeps the cells; any other change makes them anew when asked.
		if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
			forgetCells();
	}

private:
	VantiroChannelList *list() const { return static_cast<VantiroChannelList *>(widget()); }

	void forgetCells()
	{
		for (const QAccessible::Id id : std::as_const(cells))
			QAccessible::deleteAccessibleInterface(id);
		cells.clear();
	}

	// Mutable because the const lookups fill it on demand.
	mutable QHash<int, QAccessible::Id> cells;
};

QAccessibleInterface *channelListInterface(const QString &className, QObject *object)
{
	// Qt asks with the class names up the object's inheritance chain; null lets it try the next
	// name or factory.
	if (className != QLatin1String("VantiroChannelList"))
		return nullptr;
	auto *list = qobject_cast<VantiroChannelList *>(object);
	return list ? new ChannelTable(list) : nullptr;
}

vantiro::AccessibleFactoryInUse channelListFactory(channelListInterface);

} // namespace

namespace vantiro {

// Counterpart of channelListDestroyed; the calls belong in pairs, one for each list.
void channelListCreated()
{
	channelListFactory.acquire();
}

void channelListDestroyed()
{
	channelListFactory.release();
}

// Checks no bounds. With three columns, row 1, column 2 gives 5, which ChannelTable::child
// resolves to the same cell; the two must change together.
int channelCellIndex(int row, int column)
{
	return row * columns() + column;
}

} // namespace vantiro
