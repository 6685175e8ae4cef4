// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Any change of a model's rows, however the view or combo makes it.

#include <QAbstractItemModel>
#include <QSignalSpy>

struct RowChangesSpy {
	explicit RowChangesSpy(QAbstractItemModel *model)
	    : inserted(model, &QAbstractItemModel::rowsInserted), removed(model, &QAbstractItemModel::rowsRemoved),
	      reset(model, &QAbstractItemModel::modelReset)
	{
	}
	bool changed() const { return !inserted.isEmpty() || !removed.isEmpty() || !reset.isEmpty(); }
	QSignalSpy inserted;
	QSignalSpy removed;
	QSignalSpy reset;
};
