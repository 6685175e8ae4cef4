// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the five docks share: a root that OBS Studio holds in one of its docks, with the look of
// ours, whose content is built when the dock is first shown. A dock closed, or behind another in
// a tab, costs nothing until the streamer opens it; what it is told meanwhile it keeps and shows
// once built.

#include "vantiro-ui.hpp"

class QShowEvent;
class QVBoxLayout;

class VantiroDock : public vantiro::DockBackground {
	Q_OBJECT

public:
	VantiroDock(const char *id, const char *title, int contentMargins, int contentSpacing);
	~VantiroDock() override;

	const char *dockId() const { return identifier; }
	const char *dockTitle() const { return titleText; }

	bool contentBuilt() const { return built; }
	// Builds the content now if it is not there yet.
	void buildContent();

protected:
	// Makes the widgets in content, laid out by box; called once.
	virtual void build(QWidget *content, QVBoxLayout *box) = 0;
	// Shows what the dock was told before its widgets existed.
	virtual void showKeptState() = 0;

	void showEvent(QShowEvent *event) override;

private:
	const char *identifier;
	const char *titleText;
	QVBoxLayout *rootLayout;
	int margins;
	int spacing;
	bool built = false;
};
