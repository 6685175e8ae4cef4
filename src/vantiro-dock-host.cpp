// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-dock-host.hpp"
#include "vantiro-dock-placement.hpp"

#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>
#include <QPair>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <dlfcn.h>
#include <numeric>
#include <obs-module.h>
#include <utility>

namespace vantiro {

void applyDockSettings(QDockWidget *dock)
{
	// Each change relays the dock out: only what differs is set.
	if (dock->allowedAreas() != Qt::AllDockWidgetAreas)
		dock->setAllowedAreas(Qt::AllDockWidgetAreas);
	const QDockWidget::DockWidgetFeatures features =
		QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
	if (dock->features() != features)
		dock->setFeatures(features);
	if (dock->isFloating())
		dock->setFloating(false);
}

namespace {

// Where the n-th dock without a saved place goes: under the one placed at that index, or (-1) into
// a new column at the end of the right area.
struct Spot {
	int under;
};
constexpr Spot spots[] = {{-1}, {0}, {-1}, {-1}, {3}};
// The docks heading the three columns, and each column's share of the screen's width: about what
// OBS Studio's preview keeps on a laptop, and room for a whole chat line on a desktop screen.
constexpr int columnHeads[] = {0, 2, 3};
constexpr double columnShares[] = {0.14, 0.15, 0.25};
// The two docks sharing a column, and the upper one's share of its height: the channel list and the
// chat take the larger part.
struct Shared {
	int upper;
	int lower;
	double upperShare;
};
constexpr Shared sharedColumns[] = {{0, 1, 0.45}, {3, 4, 0.35}};

// A window narrower than its screen grows to the screen's width, frame included. Returns the width
// it is to have, 0 when it keeps its own.
int growToWidth(QMainWindow *window, const QRect &available)
{
	if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
		return 0;
	const int frame = window->frameGeometry().width() - window->width();
	const int width = available.width() - frame;
	if (window->width() >= width)
		return 0;
	window->resize(width, window->height());
	window->move(available.x(), window->frameGeometry().y());
	return width;
}

// What QMainWindow puts between docks, about.
constexpr int separator = 6;

// The sizes the docks are given, heights within a column and widths across.
struct Columns {
	QList<QPointer<QDockWidget>> heads;
	QList<int> widths;
	QList<QPointer<QDockWidget>> stacked; // upper, lower, upper, lower...
	QList<int> heights;
	QList<QPointer<QDockWidget>> own; // OBS Studio's columns beside the preview
	QList<int> ownWidths;             // as they were before ours came
};

bool isSideColumn(QMainWindow *window, QDockWidget *dock)
{
	const Qt::DockWidgetArea area = window->dockWidgetArea(dock);
	return dock->isVisible() && !dock->isFloating() &&
	       (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea);
}

// The width an own column is to have: what it had before ours came, or more if it grew since.
int ownWidth(const Columns &columns, QDockWidget *dock)
{
	const int at = int(columns.own.indexOf(dock));
	return at < 0 ? dock->width() : std::max(dock->width(), columns.ownWidths.at(at));
}

void resizeEach(QMainWindow *window, const QList<QPointer<QDockWidget>> &docks, const QList<int> &sizes,
		Qt::Orientation orientation)
{
	QList<QDockWidget *> shown;
	QList<int> given;
	for (int i = 0; i < docks.size(); ++i) {
		QDockWidget *dock = docks.at(i);
		if (dock && !dock->isFloating() && window->dockWidgetArea(dock) != Qt::NoDockWidgetArea) {
			shown.append(dock);
			given.append(sizes.at(i));
		}
	}
	if (!shown.isEmpty())
		window->resizeDocks(shown, given, orientation);
}

bool isOurs(const Columns &columns, const QDockWidget *dock)
{
	for (const QList<QPointer<QDockWidget>> *list : {&columns.heads, &columns.stacked})
		for (const QPointer<QDockWidget> &ours : *list)
			if (ours == dock)
				return true;
	return false;
}

// The width our columns may take and leave OBS Studio's own docks theirs: its columns beside the
// preview keep their widths, and where the right area runs down beside the bottom docks (OBS
// Studio 31 and newer), those keep at least what they need.
int roomForColumns(QMainWindow *window, const Columns &columns)
{
	QList<QPair<int, int>> sides; // x ranges of OBS Studio's own columns
	int bottomRow = 0;
	const bool besideBottom = window->corner(Qt::BottomRightCorner) == Qt::RightDockWidgetArea;
	for (QDockWidget *dock : window->findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
		if (!dock->isVisible() || dock->isFloating() || isOurs(columns, dock))
			continue;
		if (isSideColumn(window, dock))
			sides.append({dock->x(), dock->x() + ownWidth(columns, dock)});
		else if (window->dockWidgetArea(dock) == Qt::BottomDockWidgetArea && besideBottom)
			bottomRow += dock->minimumSizeHint().width() + separator;
	}
	std::sort(sides.begin(), sides.end());
	int taken = 0;
	int end = INT_MIN;
	for (const auto &[from, to] : sides) {
		if (to <= end)
			continue;
		taken += to - std::max(from, end) + separator;
		end = to;
	}
	const QWidget *central = window->centralWidget();
	const int preview = central ? central->minimumSizeHint().width() : 0;
	return window->width() - taken - std::max(bottomRow, preview) - separator * int(columns.heads.size());
}

void giveWidths(QMainWindow *window, Columns columns)
{
	resizeEach(window, columns.stacked, columns.heights, Qt::Vertical);
	const int room = roomForColumns(window, columns);
	const int wanted = std::accumulate(columns.widths.begin(), columns.widths.end(), 0);
	if (wanted > room && room > 0)
		for (int &width : columns.widths)
			width = width * room / wanted;
	// In one go, so that the room ours leave goes back to the own columns they took it from.
	QList<QPointer<QDockWidget>> docks = columns.heads;
	QList<int> widths = columns.widths;
	for (int i = 0; i < columns.own.size(); ++i) {
		QDockWidget *own = columns.own.at(i);
		if (own && isSideColumn(window, own) && own->width() < columns.ownWidths.at(i)) {
			docks.append(own);
			widths.append(columns.ownWidths.at(i));
		}
	}
	resizeEach(window, docks, widths, Qt::Horizontal);
}

// Gives the columns their widths once the window has grown: a window manager answers a resize in
// its own time, and a window that grows after the widths were given hands the growth to the preview.
class WidthsOnceGrown : public QObject {
public:
	WidthsOnceGrown(QMainWindow *window, Columns wanted, int grownWidth)
	    : QObject(window), mainWindow(window), columns(std::move(wanted)), width(grownWidth)
	{
		window->installEventFilter(this);
		// Also when the window manager keeps the window narrower.
		QTimer::singleShot(1000, this, [this]() { apply(); });
	}

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		if (watched == mainWindow && event->type() == QEvent::Resize && mainWindow->width() >= width)
			apply();
		return false;
	}

private:
	void apply()
	{
		if (done)
			return;
		done = true;
		mainWindow->removeEventFilter(this);
		giveWidths(mainWindow, columns);
		deleteLater();
	}

	QMainWindow *mainWindow;
	Columns columns;
	int width;
	bool done = false;
};

} // namespace

void FirstStartLayout::place(QMainWindow *mainWindow, QDockWidget *dock)
{
	if (placed.isEmpty()) {
		ownColumns.clear();
		ownWidths.clear();
		for (QDockWidget *own : mainWindow->findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly))
			if (own != dock && isSideColumn(mainWindow, own)) {
				ownColumns.append(own);
				ownWidths.append(own->width());
			}
	}
	window = mainWindow;
	const int index = int(placed.size());
	const int count = int(sizeof spots / sizeof spots[0]);
	const int under = index < count ? spots[index].under : index - 1;
	QDockWidget *above = under >= 0 ? placed.at(under).data() : nullptr;
	if (above && mainWindow->dockWidgetArea(above) != Qt::NoDockWidgetArea)
		mainWindow->splitDockWidget(above, dock, Qt::Vertical);
	else
		// Horizontally: a column of its own beside what the area holds.
		mainWindow->addDockWidget(Qt::RightDockWidgetArea, dock, index == 0 ? Qt::Vertical : Qt::Horizontal);
	placed.append(dock);
}

void FirstStartLayout::finish()
{
	const QList<QPointer<QDockWidget>> docks = placed;
	placed.clear();
	Columns columns;
	columns.own = std::exchange(ownColumns, {});
	columns.ownWidths = std::exchange(ownWidths, {});
	const QScreen *screen = window ? window->screen() : nullptr;
	if (!screen || docks.isEmpty())
		return;
	const QRect available = screen->availableGeometry();
	for (int i = 0; i < int(sizeof columnHeads / sizeof columnHeads[0]); ++i) {
		if (columnHeads[i] < docks.size() && docks.at(columnHeads[i])) {
			columns.heads.append(docks.at(columnHeads[i]));
			columns.widths.append(qRound(available.width() * columnShares[i]));
		}
	}
	for (const Shared &shared : sharedColumns) {
		if (shared.lower < docks.size() && docks.at(shared.upper) && docks.at(shared.lower)) {
			const int height = window->height();
			columns.stacked << docks.at(shared.upper) << docks.at(shared.lower);
			columns.heights << qRound(height * shared.upperShare)
					<< qRound(height * (1 - shared.upperShare));
		}
	}
	if (const int grown = growToWidth(window, available))
		new WidthsOnceGrown(window, std::move(columns), grown);
	else
		giveWidths(window, columns);
}

void *frontendFunction(const char *name)
{
	return dlsym(RTLD_DEFAULT, name);
}

} // namespace vantiro

std::unique_ptr<VantiroDockHost> VantiroDockHost::forThisObs()
{
	if (vantiro::frontendFunction("obs_frontend_add_dock_by_id") &&
	    vantiro::frontendFunction("obs_frontend_remove_dock"))
		return makeDockHostById();
#if defined(LIBOBS_API_MAJOR_VER) && LIBOBS_API_MAJOR_VER < 30
	// Built for OBS Studio 29: its dock widgets are ours to make.
	if (vantiro::frontendFunction("obs_frontend_add_dock"))
		return makeDockHostWithOwnWidgets();
#endif
	return nullptr;
}
