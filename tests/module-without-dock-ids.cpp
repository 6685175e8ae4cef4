// SPDX-License-Identifier: GPL-2.0-or-later
// The Qt 6 module in an OBS Studio without obs_frontend_add_dock_by_id (28 or
// 29 built with Qt 6): it loads, says so in one error line and adds no docks.

#include "obs-frontend-api.h"
#include "obs-host-controls.hpp"
#include "wait-until.hpp"

#include <QApplication>
#include <QTest>

class ModuleWithoutDockIdsTest : public QObject {
	Q_OBJECT

	static QStringList logTexts(int level)
	{
		QStringList texts;
		for (const obshost::LogLine &line : obshost::logLines())
			if (line.level == level)
				texts << line.text;
		return texts;
	}

private slots:
	void loadsAndAddsNoDocks()
	{
		obshost::mainWindow();
		QString error;
		QVERIFY2(obshost::loadModule(QStringLiteral(VANTIRO_MODULE_PATH), &error), qPrintable(error));
		obshost::fireEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
		QVERIFY(waitPastCreationStep());
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STARTED);
		QCOMPARE(obshost::dockAddCount(), 0);
		QVERIFY(obshost::dockIds().isEmpty());
		obshost::unloadModule();

		const QStringList errors = logTexts(LOG_ERROR);
		QCOMPARE(errors.size(), 1);
		QVERIFY2(errors.first().contains(QLatin1String("obs_frontend_add_dock_by_id")),
			 qPrintable(errors.first()));
		QCOMPARE(logTexts(LOG_INFO),
			 (QStringList{QStringLiteral("[Vantiro] Native plugin loaded; waiting for the frontend"),
				      QStringLiteral("[Vantiro] Native plugin unloaded")}));
	}
};

QTEST_MAIN(ModuleWithoutDockIdsTest)
#include "module-without-dock-ids.moc"
