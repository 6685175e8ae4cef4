// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The channels dock's list: one drawn row per channel over a small model, so that a
// row costs its texts and nothing else (no widgets, no style sheets per row).

#include <QAbstractTableModel>
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVector>

// What one channel's row shows, read from its channel object.
// The texts are cut to what a row can show; the id is whole, as it goes back to the service.
struct VantiroChannelView {
	QString id;
	QString name;
	// The name as far as its tool tip shows it, for a name that the row elides.
	QString wholeName;
	QString detail;
	QString provider;
	bool selected = false;

	bool operator==(const VantiroChannelView &other) const
	{
		return selected == other.selected && id == other.id && name == other.name &&
		       wholeName == other.wholeName && detail == other.detail && provider == other.provider;
	}
	bool operator!=(const VantiroChannelView &other) const { return !(*this == other); }
};

// The rows: the texts in column 0, the switch in column 1 and the remove control in column 2,
// each a cell of its own so that a screen reader reaches each by its own name.
class VantiroChannelModel : public QAbstractTableModel {
	Q_OBJECT

public:
	enum Column { TextColumn, SwitchColumn, RemoveColumn, ColumnCount };
	enum Role { DetailRole = Qt::UserRole + 1, DetailColorRole, IdRole, WholeNameRole };

	using QAbstractTableModel::QAbstractTableModel;

	int rowCount(const QModelIndex &parent = QModelIndex()) const override;
	int columnCount(const QModelIndex &parent = QModelIndex()) const override;
	QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
	Qt::ItemFlags flags(const QModelIndex &index) const override;
	// The switch's check state is the user's toggle: the row shows it and selectionToggled goes out.
	bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

	// The same channels in the same order change in place (only the rows that differ);
	// any other list replaces the rows (and true is returned).
	bool showChannels(const QList<VantiroChannelView> &views);
	const VantiroChannelView &channel(int row) const { return rows.at(row); }
	// Toggled or asked to remove since the list came: the next list is shown even if it is the same.
	bool touched() const { return userTouched; }
	void markTouched() { userTouched = true; }

signals:
	void selectionToggled(const QString &id, bool selected);

private:
	QList<VantiroChannelView> rows;
	bool userTouched = false;
};

// Draws a row's panel, texts, switch and remove control, and turns clicks and keys on
// them into a toggle or a removal.
class VantiroChannelDelegate : public QStyledItemDelegate {
	Q_OBJECT

public:
	using QStyledItemDelegate::QStyledItemDelegate;

	void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
	QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
	QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override
	{
		return nullptr;
	}
	bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
			 const QModelIndex &index) override;
};

class VantiroChannelList : public QTableView {
	Q_OBJECT

public:
	// Where a row's parts are drawn, in the viewport's coordinates.
	struct RowParts {
		QRect panel;
		QRect name;
		QRect detail;
		QRect toggle;
		QRect remove;
	};

	explicit VantiroChannelList(QWidget *parent = nullptr);
	~VantiroChannelList() override;

	VantiroChannelModel *channels() const { return channelModel; }
	// Shows the list, keeping the current row (by channel), with the keyboard focus and the scroll position.
	void showChannels(const QList<VantiroChannelView> &views);
	RowParts rowParts(int row) const;
	RowParts partsIn(const QRect &rowRect) const;
	QFont nameFont() const { return nameTextFont; }
	QFont detailFont() const { return font(); }
	QFont removeFont() const { return removeTextFont; }
	int rowHeight() const { return heightOfRow; }

	// The user's toggle of a row, and the user's wish to remove one.
	void toggle(int row);
	void askToRemove(int row);

signals:
	// With copies of what the question needs: the rows may be replaced before it is answered.
	void removalAsked(const QString &id, const QString &name, const QString &platform);

protected:
	bool viewportEvent(QEvent *event) override;
	void keyPressEvent(QKeyEvent *event) override;
	void changeEvent(QEvent *event) override;
	void updateGeometries() override;
	void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
			 const QVector<int> &roles = QVector<int>()) override;
	QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
	void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
	void measure();
	void sizeColumns();

	VantiroChannelModel *channelModel;
	QFont nameTextFont;
	QFont removeTextFont;
	int heightOfRow = 0;
	int removeWidth = 0;
	int nameHeight = 0;
	int detailHeight = 0;
};
