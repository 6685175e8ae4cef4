// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What our accessible interfaces share: a factory offered to Qt only while a widget that needs it
// exists, and a widget whose children are the widgets it lists, answered safely for any index.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QList>

namespace vantiro {

// Qt keeps a factory until it is removed: it goes with the last widget that uses it, before the
// module that holds it can be unloaded.
class AccessibleFactoryInUse {
public:
	constexpr explicit AccessibleFactoryInUse(QAccessible::InterfaceFactory used) : factory(used) {}
	void acquire();
	void release();

private:
	QAccessible::InterfaceFactory factory;
	int users = 0;
};

// Its children are listedChildren(), asked afresh each time: an index counted before the list
// changed is no child.
class ListedChildrenAccessible : public QAccessibleWidget {
public:
	using QAccessibleWidget::QAccessibleWidget;

	int childCount() const override;
	QAccessibleInterface *child(int index) const override;
	int indexOfChild(const QAccessibleInterface *child) const override;

protected:
	virtual QList<QWidget *> listedChildren() const = 0;
};

} // namespace vantiro
