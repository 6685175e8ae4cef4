// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The channels dock's rows as a user meets them: what each row shows (read from the
// list's model, which the rows are drawn from), what a screen reader hears (Qt's
// accessibility of the list) and where each control is drawn, to click it.

#include "vantiro-channel-list.hpp"

#include <QAccessible>
#include <QColor>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

struct ChannelRow {
	QPointer<VantiroChannelList> list;
	int row = -1;

	QModelIndex cell(int column) const { return list->channels()->index(row, column); }
	QString id() const
	{
		return cell(VantiroChannelModel::TextColumn).data(VantiroChannelModel::IdRole).toString();
	}
	QString name() const { return cell(VantiroChannelModel::TextColumn).data(Qt::DisplayRole).toString(); }
	QString detail() const
	{
		return cell(VantiroChannelModel::TextColumn).data(VantiroChannelModel::DetailRole).toString();
	}
	QColor nameColor() const
	{
		return cell(VantiroChannelModel::TextColumn).data(Qt::ForegroundRole).value<QColor>();
	}
	QColor detailColor() const
	{
		return cell(VantiroChannelModel::TextColumn).data(VantiroChannelModel::DetailColorRole).value<QColor>();
	}
	QString removeText() const { return cell(VantiroChannelModel::RemoveColumn).data(Qt::DisplayRole).toString(); }
	bool checked() const
	{
		return cell(VantiroChannelModel::SwitchColumn).data(Qt::CheckStateRole).toInt() == Qt::Checked;
	}

	// The cell as a screen reader finds it in the list.
	QAccessibleInterface *spokenCell(int column) const
	{
		QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list.data());
		if (!table || !table->tableInterface())
			return nullptr;
		return table->tableInterface()->cellAt(row, column);
	}
	QString spokenName(int column) const
	{
		QAccessibleInterface *spoken = spokenCell(column);
		return spoken ? spoken->text(QAccessible::Name) : QString();
	}
	QAccessible::State spokenState(int column) const
	{
		QAccessibleInterface *spoken = spokenCell(column);
		return spoken ? spoken->state() : QAccessible::State();
	}

	// Brings the row into view and returns where its switch or remove control is drawn.
	QPoint shown(const QRect VantiroChannelList::RowParts::*part) const
	{
		list->scrollTo(cell(VantiroChannelModel::TextColumn));
		return (list->rowParts(row).*part).center();
	}
	QPoint switchCenter() const { return shown(&VantiroChannelList::RowParts::toggle); }
	QPoint removeCenter() const { return shown(&VantiroChannelList::RowParts::remove); }
	void clickSwitch() const
	{
		QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, switchCenter());
	}
	void clickRemove() const
	{
		QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, removeCenter());
	}

	// The tool tip that hovering at `at` (viewport coordinates) brings up.
	QString toolTipAt(const QPoint &at) const
	{
		QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
		QCoreApplication::sendEvent(list->viewport(), &help);
		// A place without a tool tip leaves the event ignored (and hides what another place showed).
		const QString text = help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
		QToolTip::hideText();
		return text;
	}
};

inline QList<ChannelRow> channelRowsOf(VantiroChannelList *list)
{
	QList<ChannelRow> rows;
	if (!list)
		return rows;
	for (int row = 0; row < list->channels()->rowCount(); ++row)
		rows.append(ChannelRow{list, row});
	return rows;
}
