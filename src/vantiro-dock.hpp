// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the five docks share: a root that OBS Studio holds in one of its docks, with the look of
// ours, whose content is built when the dock is first shown. A dock closed, or behind another in
// a tab, costs nothing until the streamer opens it; what it is told meanwhile it keeps and shows
// once built. The root places its content itself: a change inside that leaves the content's size
// hints as they were goes no further, so OBS Studio's main window is not laid out again for it
// (the health figures change every two seconds while streaming).

#include "vantiro-ui.hpp"

class QResizeEvent;
class QShowEvent;
class QVBoxLayout;

class VantiroDock : public vantiro::DockBackground {
	Q_OBJECT

public:
	VantiroDock(const char *id, const char *titleKey, int contentMargins, int contentSpacing);
	~VantiroDock() override;

	const char *dockId() const { return identifier; }
	QString dockTitle() const;

	bool contentBuilt() const { return built; }
	// Builds the content now if it is not there yet.
	void buildContent();
	// While held, what the content needs is not told to the layout holding the dock; released, it
	// is told if it changed.
	void holdSizeForHost();
	void releaseSizeForHost();

	QSize sizeHint() const override;
	QSize minimumSizeHint() const override;
	bool hasHeightForWidth() const override;
	int heightForWidth(int width) const override;

protected:
	// Makes the widgets in content, laid out by box; called once.
	virtual void build(QWidget *content, QVBoxLayout *box) = 0;
	// Shows what the dock was told before its widgets existed.
	virtual void showKeptState() = 0;

	bool event(QEvent *event) override;
	void changeEvent(QEvent *event) override;
	void showEvent(QShowEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;

private:
	struct Hints {
		QSize size;
		QSize minimum;
		QSize maximum;
		bool heightForWidth = false;
		bool operator==(const Hints &other) const
		{
			return size == other.size && minimum == other.minimum && maximum == other.maximum &&
			       heightForWidth == other.heightForWidth;
		}
	};
	Hints contentHints() const;
	// Tells OBS Studio's layout only when the content's hints differ from those it was told.
	void contentHintsMayHaveChanged();

	const char *identifier;
	const char *titleKey;
	QWidget *placedContent = nullptr;
	Hints told;
	bool sizeHeld = false;
	int margins;
	int spacing;
	bool built = false;
};
