// Handing the docks to OBS Studio, bringing them forward, taking them back.
// What differs between OBS Studio's versions stays in the few functions here:
// hostCanAddDocks, docksAddedAtLoad, registerDock, removeDocks and
// placeDocksWithoutSavedPlace.

#include "startup-probe.hpp"
#include "vantiro-controller.hpp"
#include "vantiro-ui.hpp"

#include <obs-frontend-api.h>
#include <util/config-file.h>

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QVBoxLayout>

#include <utility>

// OBS Studio before 30 takes a ready QDockWidget and leaves its removal to us.
#if defined(VANTIRO_DOCK_WIDGETS_OF_OUR_OWN) || (defined(LIBOBS_API_MAJOR_VER) && LIBOBS_API_MAJOR_VER < 30)
#define VANTIRO_OWN_DOCK_WIDGETS 1
#else
#include <dlfcn.h>
#endif

namespace {

// Each change relays the dock out: only what differs is set.
void applyDockSettings(QDockWidget *dock)
{
	if (dock->allowedAreas() != Qt::AllDockWidgetAreas)
		dock->setAllowedAreas(Qt::AllDockWidgetAreas);
	const QDockWidget::DockWidgetFeatures features =
		QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
	if (dock->features() != features)
		dock->setFeatures(features);
	if (dock->isFloating())
		dock->setFloating(false);
}

struct DockColumn {
	QDockWidget *last = nullptr;
	int height = 0;
};
constexpr int dockColumns = 3;
using DockColumns = DockColumn[dockColumns];

// Docks without a saved place go into columns of the right area, each first
// dock opening a column and later ones going under the shortest, so that
// together they fit the height of a screen beside OBS Studio's own docks.
// Returns the column taken.
int placeInColumns(QMainWindow *window, QDockWidget *dock, DockColumns &columns)
{
	int empty = -1;
	int shortest = 0;
	for (int i = 0; i < dockColumns; ++i) {
		if (!columns[i].last) {
			if (empty < 0)
				empty = i;
		} else if (columns[i].height < columns[shortest].height) {
			shortest = i;
		}
	}
	int column = shortest;
	if (empty == 0) {
		window->addDockWidget(Qt::RightDockWidgetArea, dock);
		column = 0;
	} else if (empty > 0) {
		window->splitDockWidget(columns[empty - 1].last, dock, Qt::Horizontal);
		column = empty;
	} else {
		window->splitDockWidget(columns[shortest].last, dock, Qt::Vertical);
	}
	columns[column].last = dock;
	columns[column].height += dock->minimumSizeHint().height();
	return column;
}

#ifndef VANTIRO_OWN_DOCK_WIDGETS
// Only OBS Studio 30 and newer have these; a Qt 6 build of 28 or 29 lacks them, and a
// call through a missing symbol would end the process.
struct DockFunctions {
	bool (*add)(const char *, const char *, void *) = nullptr;
	void (*remove)(const char *) = nullptr;
};

DockFunctions dockFunctions()
{
	DockFunctions functions;
	functions.add = reinterpret_cast<decltype(functions.add)>(dlsym(RTLD_DEFAULT, "obs_frontend_add_dock_by_id"));
	functions.remove =
		reinterpret_cast<decltype(functions.remove)>(dlsym(RTLD_DEFAULT, "obs_frontend_remove_dock"));
	return functions;
}

// Where OBS Studio keeps its dock layout: the user configuration from 31, the global one in 30.
config_t *dockLayoutConfig()
{
	using Getter = config_t *(*)();
	for (const char *name : {"obs_frontend_get_user_config", "obs_frontend_get_global_config"})
		if (auto getter = reinterpret_cast<Getter>(dlsym(RTLD_DEFAULT, name)))
			return getter();
	return nullptr;
}

// Set when the docks are placed, beside the layout: OBS Studio saves both together at quit.
const char layoutSection[] = "Vantiro";
const char docksPlacedKey[] = "DocksPlaced";
#endif

} // namespace

struct VantiroController::DockEntry {
	const char *id;
	const char *title;
	int margins;
	int spacing;
	void (VantiroController::*build)(QWidget *root, QVBoxLayout *layout);
};

const VantiroController::DockEntry VantiroController::dockEntries[] = {
	{"vantiro.account", "Vantiro Account", 12, 10, &VantiroController::buildAccountDock},
	{"vantiro.channels", "Vantiro Channels", 10, 8, &VantiroController::buildChannelsDock},
	{"vantiro.stream-information", "Vantiro Stream Information", 12, 8, &VantiroController::buildStreamInfoDock},
	{"vantiro.stream-health", "Vantiro Stream Health", 12, 8, &VantiroController::buildHealthDock},
	{"vantiro.chat", "Vantiro Chat", 10, 8, &VantiroController::buildChatDock},
};
const int VantiroController::dockCount = int(sizeof(dockEntries) / sizeof(dockEntries[0]));

#ifdef VANTIRO_OWN_DOCK_WIDGETS

bool VantiroController::hostCanAddDocks()
{
	return true;
}

// OBS Studio 29 has restored its layout before modules could add docks:
// restoreDockWidget finds each dock's saved place when it comes.
bool VantiroController::docksAddedAtLoad()
{
	return false;
}

// Built inside the dock that will hold it, the content meets OBS Studio's theme once; moved into it
// afterwards, every widget of it would be matched against the theme again.
bool VantiroController::contentBeforeRegistration()
{
	return true;
}

void VantiroController::holdInDock(const char *id, const char *title, QWidget *root)
{
	auto *window = static_cast<QWidget *>(obs_frontend_get_main_window());
	auto *dock = new QDockWidget(QString::fromUtf8(title), window);
	dock->setObjectName(QString::fromUtf8(id));
	dock->setWidget(root);
	VantiroStartupProbe::addOwnObjects(dock);
}

bool VantiroController::registerDock(const char *id, const char *title, QWidget *widget)
{
	if (!widget)
		return false;
	auto *dock = qobject_cast<QDockWidget *>(widget->parentWidget());
	if (!dock || dock->objectName() != QString::fromUtf8(id)) {
		auto *window = static_cast<QWidget *>(obs_frontend_get_main_window());
		dock = new QDockWidget(QString::fromUtf8(title), window);
		dock->setObjectName(QString::fromUtf8(id));
		dock->setWidget(widget);
	}
	auto *action = static_cast<QAction *>(obs_frontend_add_dock(dock));
	if (!action) {
		delete dock;
		return false;
	}
	// OBS Studio 29 only lists the dock in its Docks menu: put it into the main
	// window, where the place saved under its identifier may be waiting for it.
	int column = -1;
	auto *mainWindow = qobject_cast<QMainWindow *>(dock->parentWidget());
	if (mainWindow && mainWindow->dockWidgetArea(dock) == Qt::NoDockWidgetArea &&
	    !mainWindow->restoreDockWidget(dock)) {
		DockColumns columns;
		for (const OwnDockWidget &entry : ownDockWidgets) {
			if (!entry.dock || entry.column < 0)
				continue;
			columns[entry.column].last = entry.dock;
			columns[entry.column].height += entry.dock->minimumSizeHint().height();
		}
		column = placeInColumns(mainWindow, dock, columns);
	}
	applyDockSettings(dock);
	ownDockWidgets.append({dock, action, column});
	rememberDock(id, widget);
	return true;
}

// OBS Studio 29 may already have deleted its main window, and the docks with it:
// delete only what is still there and never reach for the main window.
void VantiroController::removeDocks()
{
	releaseAllPaint();
	const auto added = ownDockWidgets;
	ownDockWidgets.clear();
	for (const OwnDockWidget &entry : added) {
		// The dock goes first: its toggle still talks to the menu action.
		delete entry.dock.data();
		delete entry.action.data();
	}
	docks.clear();
	dockOrder.clear();
	deleteUnregisteredDocks();
}

// Docks without a saved place were put into columns, visible, as they came.
bool VantiroController::docksNeedPlacing()
{
	return false;
}

void VantiroController::placeDockWithoutSavedPlace(int) {}

void VantiroController::placeDocksWithoutSavedPlace() {}

#else

bool VantiroController::hostCanAddDocks()
{
	const DockFunctions functions = dockFunctions();
	return functions.add && functions.remove;
}

// OBS Studio 30 and newer restore the saved layout once, after every module's
// load: only docks that exist by then come back where the streamer left them.
bool VantiroController::docksAddedAtLoad()
{
	return true;
}

// OBS Studio 30 and newer take the dock's root and put it into a dock of theirs: the root goes in
// empty, and its content is built inside, where it meets OBS Studio's theme once.
bool VantiroController::contentBeforeRegistration()
{
	return false;
}

void VantiroController::holdInDock(const char *, const char *, QWidget *) {}

bool VantiroController::registerDock(const char *id, const char *title, QWidget *widget)
{
	if (!widget)
		return false;
	const DockFunctions functions = dockFunctions();
	if (!functions.add || !functions.add(id, title, widget)) {
		delete widget;
		return false;
	}
	if (auto *dock = qobject_cast<QDockWidget *>(widget->parentWidget()))
		applyDockSettings(dock);
	rememberDock(id, widget);
	return true;
}

void VantiroController::removeDocks()
{
	releaseAllPaint();
	const DockFunctions functions = dockFunctions();
	const auto ids = docks.keys();
	if (functions.remove)
		for (const QString &id : ids)
			functions.remove(id.toUtf8().constData());
	docks.clear();
	dockOrder.clear();
	deleteUnregisteredDocks();
}

// Without a layout saved with these docks (the first start, or a layout an
// earlier version saved with them hidden) they go into columns and are shown,
// once; after that OBS Studio's saved layout decides, closed docks included.
bool VantiroController::docksNeedPlacing()
{
	config_t *config = dockLayoutConfig();
	return !config || !config_get_bool(config, layoutSection, docksPlacedKey);
}

// One dock under the shortest column (or into a column of its own) and shown: at start-up each in
// a pass of the event loop of its own, as showing one lays out and paints the main window.
void VantiroController::placeDockWithoutSavedPlace(int index)
{
	const QPointer<QWidget> widget = docks.value(QString::fromUtf8(dockEntries[index].id));
	auto *dock = widget ? qobject_cast<QDockWidget *>(widget->parentWidget()) : nullptr;
	auto *window = dock ? qobject_cast<QMainWindow *>(dock->parentWidget()) : nullptr;
	if (!window)
		return;
	DockColumns columns;
	for (const PlacedDock &placed : placedDocks) {
		if (!placed.dock)
			continue;
		columns[placed.column].last = placed.dock;
		columns[placed.column].height += placed.dock->minimumSizeHint().height();
	}
	dock->setFloating(false);
	placedDocks.append({dock, placeInColumns(window, dock, columns)});
	dock->show();
	dock->raise();
}

void VantiroController::placeDocksWithoutSavedPlace()
{
	if (placedDocks.isEmpty())
		return;
	placedDocks.clear();
	if (config_t *config = dockLayoutConfig())
		config_set_bool(config, layoutSection, docksPlacedKey, true);
}

#endif

bool VantiroController::registerDocks()
{
	if (!docks.isEmpty())
		return true;
	for (int i = 0; i < dockCount; ++i) {
		if (!registerDockAt(i)) {
			removeDocks();
			forgetDockWidgets();
			return false;
		}
	}
	return true;
}

bool VantiroController::registerDockAt(int index)
{
	const DockEntry &entry = dockEntries[index];
	QVBoxLayout *layout = nullptr;
	QWidget *root = vantiro::makeDockRoot(entry.margins, entry.spacing, &layout);
	const bool buildNow = contentBeforeRegistration();
	if (buildNow) {
		holdInDock(entry.id, entry.title, root);
		(this->*entry.build)(root, layout);
	}
	if (!registerDock(entry.id, entry.title, root))
		return false;
	// In the dock OBS Studio made for it, still hidden: its widgets are matched against the theme as
	// they are made, once.
	if (!buildNow)
		(this->*entry.build)(root, layout);
	return true;
}

bool VantiroController::prepareDock(int index)
{
	const DockEntry &entry = dockEntries[index];
	if (docks.contains(QString::fromUtf8(entry.id)))
		return true;
	if (!contentBeforeRegistration())
		return registerDockAt(index);
	// Built and styled out of sight, handed to OBS Studio in a later step.
	QVBoxLayout *layout = nullptr;
	QWidget *root = vantiro::makeDockRoot(entry.margins, entry.spacing, &layout);
	holdInDock(entry.id, entry.title, root);
	(this->*entry.build)(root, layout);
	root->ensurePolished();
	docksBuiltUnregistered.append({index, root});
	return true;
}

bool VantiroController::registerNextBuiltDock()
{
	if (docksBuiltUnregistered.isEmpty())
		return true;
	const BuiltDock built = docksBuiltUnregistered.takeFirst();
	const DockEntry &entry = dockEntries[built.index];
	// A refused dock is deleted by registerDock; removeDocks() deletes the others still waiting.
	return built.root && registerDock(entry.id, entry.title, built.root);
}

// Each its own step, so that initializeInSteps() spreads them over passes of the event loop: a dock
// built takes a few milliseconds, one handed to OBS Studio a few more for the main window's layout.
QList<VantiroController::Step> VantiroController::dockSteps()
{
	QList<Step> steps;
	for (int i = 0; i < dockCount; ++i)
		steps.append([this, i]() { return prepareDock(i); });
	if (contentBeforeRegistration())
		steps.append([this]() {
			holdHostPaint();
			return true;
		});
	for (int i = 0; i < dockCount; ++i)
		steps.append([this]() { return registerNextBuiltDock(); });
	if (contentBeforeRegistration()) {
		steps.append([this]() {
			releaseHostPaint();
			return true;
		});
		for (int i = 0; i < dockCount; ++i)
			steps.append([this]() {
				releaseNextDockPaint();
				return true;
			});
	}
	if (!docksNeedPlacing())
		return steps;
	// Styled out of sight first: shown afterwards, a dock is only laid out and painted.
	for (int i = 0; i < dockCount; ++i)
		steps.append([this, i]() {
			if (QWidget *root = docks.value(QString::fromUtf8(dockEntries[i].id)))
				root->ensurePolished();
			return true;
		});
	for (int i = 0; i < dockCount; ++i)
		steps.append([this, i]() {
			placeDockWithoutSavedPlace(i);
			return true;
		});
	return steps;
}

// Each dock handed over relays the main window out and repaints every dock already there, once per
// pass. Held, the window relays out and repaints once after the last, and our docks one per pass, so
// that no pass paints all five.
void VantiroController::holdHostPaint()
{
	auto *window = static_cast<QWidget *>(obs_frontend_get_main_window());
	if (!window || !window->isVisible() || !window->updatesEnabled())
		return;
	window->setUpdatesEnabled(false);
	paintHeldWindow = window;
}

void VantiroController::releaseHostPaint()
{
	QWidget *window = paintHeldWindow.data();
	paintHeldWindow = nullptr;
	if (!window)
		return;
	for (const QString &id : std::as_const(dockOrder)) {
		QWidget *root = docks.value(id);
		QWidget *dock = root && root->parentWidget() ? root->parentWidget() : root;
		if (!dock)
			continue;
		// Kept unpainted while the window around it paints again.
		dock->setUpdatesEnabled(false);
		paintHeldDocks.append(dock);
	}
	window->setUpdatesEnabled(true);
}

void VantiroController::releaseNextDockPaint()
{
	while (!paintHeldDocks.isEmpty()) {
		if (QWidget *dock = paintHeldDocks.takeFirst().data()) {
			dock->setUpdatesEnabled(true);
			return;
		}
	}
}

void VantiroController::releaseAllPaint()
{
	releaseHostPaint();
	while (!paintHeldDocks.isEmpty())
		releaseNextDockPaint();
}

// The docks built out of sight that never went to OBS Studio.
void VantiroController::deleteUnregisteredDocks()
{
	const auto built = docksBuiltUnregistered;
	docksBuiltUnregistered.clear();
	for (const BuiltDock &dock : built) {
		if (!dock.root)
			continue;
		QWidget *outer = dock.root->parentWidget() ? dock.root->parentWidget() : dock.root.data();
		delete outer;
	}
}

// OBS Studio deletes its main window, and the panels with it, before it
// unloads the module, and its event loop runs on in between: from then on
// timers and replies must find no widget to write to.
void VantiroController::rememberDock(const char *id, QWidget *widget)
{
	const QString key = QString::fromUtf8(id);
	docks.insert(key, widget);
	if (!dockOrder.contains(key))
		dockOrder.append(key);
	connect(widget, &QObject::destroyed, this, &VantiroController::forgetDockWidgets);
	VantiroStartupProbe::addOwnObjects(widget->parentWidget() ? widget->parentWidget() : widget);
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
