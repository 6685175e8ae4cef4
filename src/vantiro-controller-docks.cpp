// Handing the docks to OBS Studio, bringing them forward, taking them back.

#include "vantiro-controller.hpp"

#include <obs-frontend-api.h>

#include <QDockWidget>

bool VantiroController::registerDock(const char *id, const char *title, QWidget *widget)
{
	if (!widget)
		return false;
	if (!obs_frontend_add_dock_by_id(id, title, widget)) {
		delete widget;
		return false;
	}
	if (auto *dock = qobject_cast<QDockWidget *>(widget->parentWidget())) {
		dock->setAllowedAreas(Qt::AllDockWidgetAreas);
		dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
				  QDockWidget::DockWidgetFloatable);
		dock->setFloating(false);
	}
	docks.insert(QString::fromUtf8(id), widget);
	return true;
}

void VantiroController::showDocks()
{
	const auto widgets = docks.values();
	for (const QPointer<QWidget> &widget : widgets) {
		if (!widget)
			continue;
		QWidget *target = widget->parentWidget() ? widget->parentWidget() : widget.data();
		target->show();
		target->raise();
	}
}

void VantiroController::removeDocks()
{
	const auto ids = docks.keys();
	for (const QString &id : ids)
		obs_frontend_remove_dock(id.toUtf8().constData());
	docks.clear();
}
