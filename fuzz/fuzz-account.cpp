// SPDX-License-Identifier: GPL-2.0-or-later
// The account reply: the account handler shows the name, e-mail and plan of
// any "user" object.

#include "harness.hpp"

#include <QLabel>
#include <QStackedWidget>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzzharness::start();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QJsonObject reply =
		fuzzharness::replyObject(vantiro::Operation::LoadAccount, fuzzharness::bytes(data, size));
	auto c = fuzzharness::controller();
	emit c.api().accountLoaded(reply.value(QStringLiteral("user")).toObject());

	fuzzharness::require(c.accountStack()->currentIndex() == 1, "the account page shows");
	fuzzharness::require(c.accountPlanLabel()->text().contains(QStringLiteral(" plan\n")),
			     "the plan line names a plan");
	fuzzharness::settle();
	return 0;
}
