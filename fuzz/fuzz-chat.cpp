// The chat reply: the chat handler renders "messages" and builds the send
// targets from "adapters", each only when it changed.

#include "harness.hpp"

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzzharness::start();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QJsonObject reply = fuzzharness::replyObject(fuzzharness::bytes(data, size));
	const QJsonArray messages = reply.value(QStringLiteral("messages")).toArray();
	const QJsonArray adapters = reply.value(QStringLiteral("adapters")).toArray();
	auto c = fuzzharness::controller();
	emit c.api().chatLoaded(messages, adapters);

	int connected = 0;
	for (const QJsonValue &adapter : adapters)
		connected += adapter.toObject().value(QStringLiteral("connected")).toBool(false);
	fuzzharness::require(c.chatSendButton()->isEnabled() == (connected > 0), "sending follows the connected count");
	fuzzharness::require(c.chatInput()->isEnabled() == (connected > 0), "the input follows the connected count");
	fuzzharness::require(c.chatTargetCombo()->count() >= 1 + connected, "one target per connected adapter");
	fuzzharness::require(c.chatTargetCombo()->currentIndex() >= 0, "a target is always selected");
	fuzzharness::require(c.chatList()->count() >= messages.size(), "one row per message");
	fuzzharness::settle();
	return 0;
}
