// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-access-support.hpp"

#include <QWidget>

namespace vantiro {

// Installs an accessibility factory while its use count is above zero, and answers child queries
// from a widget list fetched anew for each call.
void AccessibleFactoryInUse::acquire()
{
	if (users++ == 0)
		QAccessible::installFactory(factory);
}

void AccessibleFactoryInUse::release()
{
	if (--users == 0)
		QAccessible::removeFactory(factory);
}

int ListedChildrenAccessible::childCount() const
{
	return int(listedChildren().size());
}

QAccessibleInterface *ListedChildrenAccessible::child(int index) const
{
	const QList<QWidget *> list = listedChildren();
	// One copy serves both the bound check and the access; with three widgets listed, index 3 or
	// -1 gives null.
	return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index)) : nullptr;
}

int ListedChildrenAccessible::indexOfChild(const QAccessibleInterface *child) const
{
	if (!child || !child->object() || !child->object()->isWidgetType())
		return -1;
	return int(listedChildren().indexOf(static_cast<QWidget *>(child->object())));
}

} // namespace vantiro
