// SPDX-License-Identifier: GPL-2.0-or-later
// The main() of every Google Benchmark program here: the benchmarks run inside a
// QApplication on the offscreen platform.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char **argv)
{
	if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "offscreen");
	// Keeps the controller's settings look-up away from the user's own files.
	QStandardPaths::setTestModeEnabled(true);
	QApplication app(argc, argv);
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
