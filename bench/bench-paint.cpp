// SPDX-License-Identifier: GPL-2.0-or-later
// What one dock's full repaint costs: every dock on screen, signed in and showing a
// refresh round, repainted through its window's backing store as OBS Studio does when
// the dock is uncovered or the window first shows. With VANTIRO_BENCH_GRAB_DIR set, each
// dock is also grabbed to DIR/<dock id>.png, to compare the look of two builds.

#include "dock-scenes.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

namespace {

const char *const dockIds[] = {"vantiro.account", "vantiro.channels", "vantiro.stream-information",
			       "vantiro.stream-health", "vantiro.chat"};

struct AllDocksShown : scenes::ShownController {
	AllDocksShown()
	{
		for (const char *id : dockIds)
			if (QWidget *root = access().docks().value(QLatin1String(id)))
				if (auto *dock = qobject_cast<QDockWidget *>(root->parentWidget()))
					dock->show();
		showMainWindow(QSize(1280, 1000));
		handleRound(scenes::round(10, 50, 1));
		scenes::settle();
	}
	QWidget *root(const char *id) const { return access().docks().value(QLatin1String(id)); }
};

// Time spent inside paint events, delivered from here so that their end is known, as the start-up
// probe counts paint: what Qt draws for a widget before its paint event (a style sheet's
// background) is outside it.
struct PaintEventClock : QObject {
	PaintEventClock() { QCoreApplication::instance()->installEventFilter(this); }
	bool eventFilter(QObject *receiver, QEvent *event) override
	{
		if (delivering || event->type() != QEvent::Paint)
			return false;
		delivering = true;
		QElapsedTimer clock;
		clock.start();
		QCoreApplication::sendEvent(receiver, event);
		spent += clock.nsecsElapsed();
		delivering = false;
		return true;
	}
	bool delivering = false;
	qint64 spent = 0;
};

void grabIfAsked(const AllDocksShown &running, const char *id)
{
	const QString dir = qEnvironmentVariable("VANTIRO_BENCH_GRAB_DIR");
	if (dir.isEmpty())
		return;
	QDir().mkpath(dir);
	running.root(id)->grab().save(dir + QLatin1Char('/') + QLatin1String(id) + QStringLiteral(".png"));
}

void BM_DockRepaint(benchmark::State &state)
{
	AllDocksShown running;
	if (!running.readyFor(state))
		return;
	const char *id = dockIds[state.range(0)];
	QWidget *root = running.root(id);
	if (!root || !root->isVisible()) {
		state.SkipWithError("the dock is not on screen");
		return;
	}
	grabIfAsked(running, id);
	PaintEventClock inPaintEvents;
	QElapsedTimer clock;
	clock.start();
	for (auto _ : state)
		root->repaint();
	state.SetLabel(id);
	state.counters["ms"] = double(clock.nsecsElapsed()) / double(state.iterations()) / 1e6;
	state.counters["in_paint_events_ms"] = double(inPaintEvents.spent) / double(state.iterations()) / 1e6;
	state.counters["width"] = root->width();
	state.counters["height"] = root->height();
}

// The window a few pixels taller or shorter each time, every dock laid out and painted at its new
// size, as while OBS Studio restores its layout at start-up or the user drags a dock's edge.
void BM_WindowPaintAtNewSize(benchmark::State &state)
{
	AllDocksShown running;
	if (!running.readyFor(state))
		return;
	QWidget *window = running.root(dockIds[0])->window();
	const QSize size = window->size();
	int next = 0;
	PaintEventClock inPaintEvents;
	QElapsedTimer clock;
	clock.start();
	for (auto _ : state) {
		window->resize(size + QSize(0, ++next % 2 * 6));
		scenes::settle();
		window->repaint();
	}
	state.counters["ms"] = double(clock.nsecsElapsed()) / double(state.iterations()) / 1e6;
	state.counters["in_paint_events_ms"] = double(inPaintEvents.spent) / double(state.iterations()) / 1e6;
}

} // namespace

BENCHMARK(BM_DockRepaint)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowPaintAtNewSize)->Unit(benchmark::kMillisecond);
