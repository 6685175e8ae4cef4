// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench-support.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QMainWindow>
#include <QStandardPaths>

BenchController::BenchController()
{
	obshost::reset();
	controller = std::make_unique<VantiroController>(nullptr);
	initialized = controller->initialize();
}

BenchController::~BenchController()
{
	controller->shutdown();
}

void BenchController::showMainWindow(const QSize &size)
{
	QMainWindow *window = obshost::mainWindow();
	if (size.isValid())
		window->resize(size);
	window->show();
	QCoreApplication::processEvents();
}

bool BenchController::readyFor(benchmark::State &state) const
{
	// hasWidgets starts out true, so without a call to require() the start of the controller alone
	// decides.
	if (initialized && hasWidgets)
		return true;
	state.SkipWithError(missingText);
	return false;
}

void BenchController::require(bool built, const char *missing)
{
	hasWidgets = built;
	missingText = missing;
}

double meanParseMilliseconds(const QList<QByteArray> &bodies, int runs)
{
	QElapsedTimer clock;
	clock.start();
	for (int i = 0; i < runs; ++i)
		for (const QByteArray &body : bodies) {
			const QJsonDocument document = QJsonDocument::fromJson(body);
			benchmark::DoNotOptimize(document.isObject());
		}
	// The mean is per round over all the bodies, not per body: 50 runs in 100,000,000 ns give 2.0
	// ms.
	return double(clock.nsecsElapsed()) / runs / 1e6;
}
