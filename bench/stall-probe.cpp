// SPDX-License-Identifier: GPL-2.0-or-later
// LD_PRELOAD library for bench/obs-startup.py, never part of the module: a thread posts a no-op event to the
// Qt main loop every 5 ms and writes how long each one waited to be delivered, so that the event-loop stalls
// of a program we do not build are seen from outside. One line per event: CLOCK_MONOTONIC ns when posted, ns
// waited. It also times each relayout of a main window (its layout request handled), one line each:
// "relayout", CLOCK_MONOTONIC ns when it began, ns of the main thread's CPU it took (so that a busy
// machine does not count as cost). The file is VANTIRO_STALL_LOG; builds against
// Qt 5 or Qt 6 Core:
//   g++ -O2 -fPIC -shared -std=c++17 stall-probe.cpp $(pkg-config --cflags --libs Qt6Core) -o stall-probe.so
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::string logPath;

std::int64_t nowNs()
{
	timespec ts{};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t threadCpuNs()
{
	timespec ts{};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
	return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Probe {
	QEvent::Type type = QEvent::None;
	QObject *receiver = nullptr;
	std::mutex mutex;
	std::condition_variable delivered;
	std::int64_t deliveredAt = 0;
	std::atomic<bool> stopping{false};
};

// Never deleted: the thread may outlive the application object at exit.
Probe *probe = nullptr;
FILE *probeOut = nullptr;

// Sees every event of the application; a main window's layout request is delivered again from here, timed,
// and the original one taken.
class RelayoutTimer : public QObject {
public:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		if (event->type() != QEvent::LayoutRequest || delivering || !watched->isWidgetType() ||
		    !watched->inherits("QMainWindow"))
			return false;
		delivering = true;
		const std::int64_t began = nowNs();
		const std::int64_t cpuBefore = threadCpuNs();
		QCoreApplication::sendEvent(watched, event);
		const std::int64_t took = threadCpuNs() - cpuBefore;
		delivering = false;
		std::lock_guard<std::mutex> lock(probe->mutex);
		if (probeOut)
			std::fprintf(probeOut, "relayout %lld %lld\n", static_cast<long long>(began),
				     static_cast<long long>(took));
		return true;
	}

private:
	bool delivering = false;
};

class Receiver : public QObject {
public:
	bool event(QEvent *event) override
	{
		if (event->type() != probe->type)
			return QObject::event(event);
		const std::int64_t at = nowNs();
		{
			std::lock_guard<std::mutex> lock(probe->mutex);
			probe->deliveredAt = at;
		}
		probe->delivered.notify_one();
		return true;
	}
};

void postLoop(FILE *out)
{
	using namespace std::chrono;
	while (!probe->stopping.load()) {
		const std::int64_t posted = nowNs();
		{
			// Held while posting: once aboutToQuit has taken it, nothing is posted to an ending
			// application.
			std::lock_guard<std::mutex> lock(probe->mutex);
			if (probe->stopping.load())
				break;
			probe->deliveredAt = 0;
			QCoreApplication::postEvent(probe->receiver, new QEvent(probe->type));
		}
		std::int64_t at = 0;
		{
			std::unique_lock<std::mutex> lock(probe->mutex);
			// A bounded wait, so that a loop that has ended does not keep the thread.
			while (probe->deliveredAt == 0 && !probe->stopping.load())
				probe->delivered.wait_for(lock, milliseconds(100));
			at = probe->deliveredAt;
		}
		if (at == 0)
			break;
		{
			std::lock_guard<std::mutex> lock(probe->mutex);
			std::fprintf(out, "%lld %lld\n", static_cast<long long>(posted),
				     static_cast<long long>(at - posted));
			std::fflush(out);
		}
		const std::int64_t next = posted + 5000000;
		const std::int64_t left = next - nowNs();
		if (left > 0)
			std::this_thread::sleep_for(nanoseconds(left));
	}
	std::lock_guard<std::mutex> lock(probe->mutex);
	probeOut = nullptr;
	std::fclose(out);
}

// Runs inside QCoreApplication's constructor, on the main thread.
void startProbe()
{
	if (logPath.empty() || probe)
		return;
	FILE *out = std::fopen(logPath.c_str(), "w");
	if (!out)
		return;
	probe = new Probe;
	probeOut = out;
	probe->type = static_cast<QEvent::Type>(QEvent::registerEventType());
	probe->receiver = new Receiver;
	QCoreApplication::instance()->installEventFilter(new RelayoutTimer);
	QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
		std::lock_guard<std::mutex> lock(probe->mutex);
		probe->stopping.store(true);
	});
	std::thread(postLoop, out).detach();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)

// Only the program started with it is measured, not what it starts. Initialised after logPath (same file).
static const bool environmentTaken = [] {
	if (const char *path = std::getenv("VANTIRO_STALL_LOG"))
		logPath = path;
	unsetenv("VANTIRO_STALL_LOG");
	unsetenv("LD_PRELOAD");
	return true;
}();
