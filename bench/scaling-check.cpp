// SPDX-License-Identifier: GPL-2.0-or-later
// The scaling check that CI runs: what a change of each list costs the user (the
// handler, then the deferred deletions, layout and paint) at 100, 1,000 and 10,000
// items, all in one run: the channel list changed as while streaming and all new,
// the chat all new and moved on by one message, the whole refresh round changed. Ten
// times the items may cost at most twelve times the time.
// A ratio within one run holds on a busy machine where absolute times do not; each
// figure is the UI thread's processor time (which other programs hardly change),
// the least of a few repetitions.
// The absolute budgets are scripts/bench.sh's.

#include "dock-scenes.hpp"

#include <QApplication>
#include <QStandardPaths>

#include <array>
#include <memory>
#include <vector>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

const int sizes[] = {100, 1000, 10000};
const double allowedRatio = 12.0;
const int maxAttempts = 3;

// Prepares the replies of `count` items and returns the change to time; the change
// with index 0 is made once, untimed, so that every timed one replaces a full list.
using Prepare = std::function<std::function<void(int)>(scenes::ShownController &, int count, int changes)>;

struct ListCase {
	const char *name;
	Prepare prepare;
};

double quickest(const ListCase &list, int count, int repetitions)
{
	scenes::ShownController running;
	const std::function<void(int)> change = list.prepare(running, count, repetitions + 1);
	change(0);
	scenes::settle();
	double best = std::numeric_limits<double>::max();
	for (int i = 1; i <= repetitions; ++i)
		best = std::min(best, scenes::timedOnThread([&]() { change(i); }));
	return best;
}

std::vector<ListCase> lists()
{
	return {
		{"channel list, changed",
		 [](scenes::ShownController &running, int count, int) {
			 auto replies = std::make_shared<std::array<QJsonArray, 2>>(
				 std::array<QJsonArray, 2>{scenes::channels(count, 1), scenes::channels(count, 2)});
			 return [&running, replies](int i) {
				 emit running.api().channelsLoaded(replies->at(i % 2), scenes::user());
			 };
		 }},
		{"channel list, all new",
		 [](scenes::ShownController &running, int count, int changes) {
			 auto replies = std::make_shared<QList<QJsonArray>>();
			 for (int i = 0; i < changes; ++i)
				 replies->append(scenes::channels(count, i, true));
			 return [&running, replies](int i) {
				 emit running.api().channelsLoaded(replies->at(i), scenes::user());
			 };
		 }},
		{"chat, all new",
		 [](scenes::ShownController &running, int count, int changes) {
			 auto replies = std::make_shared<QList<QJsonArray>>();
			 for (int i = 0; i < changes; ++i)
				 replies->append(scenes::messages(count, i, true));
			 const QJsonArray adapters = scenes::adapters(4, 1);
			 return [&running, replies, adapters](int i) {
				 emit running.api().chatLoaded(replies->at(i), adapters);
			 };
		 }},
		{"chat, one new message",
		 [](scenes::ShownController &running, int count, int) {
			 auto replies = std::make_shared<std::array<QJsonArray, 2>>(
				 std::array<QJsonArray, 2>{scenes::messages(count, 1), scenes::messages(count, 2)});
			 const QJsonArray adapters = scenes::adapters(4, 1);
			 return [&running, replies, adapters](int i) {
				 emit running.api().chatLoaded(replies->at(i % 2), adapters);
			 };
		 }},
		{"refresh round, changed",
		 [](scenes::ShownController &running, int count, int) {
			 auto rounds = std::make_shared<std::array<scenes::Round, 2>>(std::array<scenes::Round, 2>{
				 scenes::round(count, count, 1), scenes::round(count, count, 2)});
			 return [&running, rounds](int i) {
				 running.handleRound(rounds->at(i % 2));
			 };
		 }},
	};
}

} // namespace

int main(int argc, char **argv)
{
	if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "offscreen");
	QStandardPaths::setTestModeEnabled(true);
	QApplication app(argc, argv);

	bool scales = true;
	std::printf("%-26s %12s %12s %12s %10s %10s\n", "list", "100 (ms)", "1,000 (ms)", "10,000 (ms)", "x 1,000",
		    "x 10,000");
	for (const ListCase &list : lists()) {
		// A busy machine can slow one size of a run (memory and caches shared with other programs);
		// a list that really grows faster than its items is over in every attempt.
		bool ok = false;
		for (int attempt = 1; attempt <= maxAttempts && !ok; ++attempt) {
			double ms[3];
			for (int i = 0; i < 3; ++i)
				ms[i] = quickest(list, sizes[i], sizes[i] >= 10000 ? 3 : 5);
			const double first = ms[1] / ms[0];
			const double second = ms[2] / ms[1];
			ok = first <= allowedRatio && second <= allowedRatio;
			std::printf("%-26s %12.2f %12.2f %12.2f %10.1f %10.1f %s\n", list.name, ms[0], ms[1], ms[2],
				    first, second, ok ? "" : "OVER");
			std::fflush(stdout);
		}
		scales = scales && ok;
	}
	std::printf(scales ? "every list scales linearly (at most %.0f x the time for 10 x the items)\n"
			   : "a list grows faster than its items (more than %.0f x the time for 10 x the items)\n",
		    allowedRatio);
	return scales ? 0 : 1;
}
