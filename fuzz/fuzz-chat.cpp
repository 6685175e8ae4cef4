// SPDX-License-Identifier: GPL-2.0-or-later
// The chat reply: the chat handler renders "messages" and builds the send
// targets from "adapters", each only when it changed. Whatever the service
// sends, rows, tool tips and targets show on one line, in the order written,
// and each row's author is the message's author.

#include "harness.hpp"
#include "vantiro-reply-bounds.hpp"
#include "vantiro-ui.hpp"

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

namespace {

bool oneLineInWrittenOrder(const QString &text)
{
	for (const QChar c : text) {
		const char16_t u = c.unicode();
		if (u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029 ||
		    u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
		    (u >= 0x2066 && u <= 0x2069))
			return false;
	}
	return true;
}

QString textOf(const QJsonValue &message, const char *key)
{
	return message.toObject().value(QLatin1String(key)).toString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QJsonObject reply =
		fuzzharness::replyObject(vantiro::Operation::LoadChat, fuzzharness::bytes(data, size));
	const QJsonArray messages = reply.value(QStringLiteral("messages")).toArray();
	const QJsonArray adapters = reply.value(QStringLiteral("adapters")).toArray();
	fuzzharness::require(messages.size() <= vantiro::ReplyBounds::chatMessages &&
				     adapters.size() <= vantiro::ReplyBounds::chatAdapters,
			     "a flood reaches the dock cut");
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
	if (!messages.isEmpty()) {
		fuzzharness::require(c.chatList()->count() == messages.size(), "exactly one row per message");
		for (int i = 0; i < messages.size(); ++i) {
			const QListWidgetItem *row = c.chatList()->item(i);
			fuzzharness::require(oneLineInWrittenOrder(row->text()),
					     "a row shows one line in written order");
			// The tool tip puts the platform over the whole message, each line in written order.
			for (const QString &line : row->toolTip().split(QLatin1Char('\n')))
				fuzzharness::require(oneLineInWrittenOrder(line), "a tool tip's lines each show one line");
			const QString author = QStringLiteral("%1 \u2022 %2: ")
						       .arg(vantiro::displayText(textOf(messages.at(i), "channel")),
							    vantiro::displayText(textOf(messages.at(i), "author")));
			fuzzharness::require(row->text().startsWith(author), "the author stays the author");
		}
	} else if (c.chatList()->count() == 1) {
		// The status row: one line per adapter, joined by line feeds.
		for (const QString &line : c.chatList()->item(0)->text().split(QLatin1Char('\n')))
			fuzzharness::require(oneLineInWrittenOrder(line), "a status line shows one line");
	}
	for (int i = 0; i < c.chatTargetCombo()->count(); ++i)
		fuzzharness::require(oneLineInWrittenOrder(c.chatTargetCombo()->itemText(i)),
				     "a target shows one line");
	fuzzharness::settle();
	return 0;
}
