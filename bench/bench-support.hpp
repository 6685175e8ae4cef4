// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the benchmark programs share: their main() (bench-support.cpp) runs the
// benchmarks inside a QApplication on the offscreen platform, and BenchController
// is the controller as the module runs it, on the stand-in host.

#include "controller-access.hpp"
#include "obs-host-controls.hpp"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>
#include <QSize>

#include <memory>

class BenchController {
public:
	// A fresh stand-in host and an initialised controller, shut down again at the end.
	BenchController();
	~BenchController();
	BenchController(const BenchController &) = delete;
	BenchController &operator=(const BenchController &) = delete;

	VantiroControllerTestAccess access() const { return VantiroControllerTestAccess(controller.get()); }

	// OBS Studio's main window on screen (at size, when one is given), so that the docks'
	// rows are polished and laid out as they are in OBS Studio.
	void showMainWindow(const QSize &size = QSize());

	// Whether the controller started with what the benchmark drives; if not, the benchmark
	// is skipped with the text given to require().
	bool readyFor(benchmark::State &state) const;

protected:
	void require(bool built, const char *missing);

private:
	std::unique_ptr<VantiroController> controller;
	bool initialized = false;
	bool hasWidgets = true;
	const char *missingText = "";
};

// Mean time of QJsonDocument::fromJson over all the bodies, in milliseconds, measured over `runs` rounds.
double meanParseMilliseconds(const QList<QByteArray> &bodies, int runs);
