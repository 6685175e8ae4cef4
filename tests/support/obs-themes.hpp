// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// OBS Studio's themes as OBS Studio itself turns them into an application palette
// and style sheet: 29's *.qss files with their OBSTheme palette blocks, and 30's
// *.obt base themes and *.ovt variants, whose variables are compiled at run time.

#include <QList>
#include <QPalette>
#include <QString>

struct ObsTheme {
	QString name; // the file's name without its suffix for 29, the theme's id for 30
	bool obs30 = false;
	QPalette palette;
	QString styleSheet; // what OBS Studio hands to QApplication::setStyleSheet
};

// Every theme in dir, sorted by name; a 30 variant whose chain of parents is broken is left out, as OBS
// Studio leaves it out. defaultPalette is the application's palette before any theme.
QList<ObsTheme> loadObsThemes(const QString &dir, const QPalette &defaultPalette);
