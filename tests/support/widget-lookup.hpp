// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Finds the widgets a user would click by what they show.

#include <QPushButton>
#include <QString>
#include <QWidget>

// The push button under root that shows text; null when there is none (or no root).
inline QPushButton *buttonIn(QWidget *root, const QString &text)
{
	if (!root)
		return nullptr;
	const auto buttons = root->findChildren<QPushButton *>();
	for (QPushButton *button : buttons)
		if (button->text() == text)
			return button;
	return nullptr;
}
