// SPDX-License-Identifier: GPL-2.0-or-later
// The channel list reply: the channels handler rebuilds the list from any
// "channels" array and takes over any "user" object.

#include "harness.hpp"
#include "vantiro-channel-list.hpp"
#include "vantiro-reply-bounds.hpp"

#include <QJsonArray>
#include <QLabel>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzzharness::start();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QJsonObject reply =
		fuzzharness::replyObject(vantiro::Operation::LoadChannels, fuzzharness::bytes(data, size));
	const QJsonArray channels = reply.value(QStringLiteral("channels")).toArray();
	auto c = fuzzharness::controller();
	emit c.api().channelsLoaded(channels, reply.value(QStringLiteral("user")).toObject());

	fuzzharness::require(channels.size() <= vantiro::ReplyBounds::channels, "a flood reaches the dock cut");
	fuzzharness::require(c.channels() == channels, "the handler keeps the list it rendered");
	fuzzharness::require(
		c.channelCountLabel()->text().endsWith(QStringLiteral(" of %1 selected").arg(channels.size())),
		"the header counts every element");
	fuzzharness::require(c.platformsLabel()->text() == c.channelSummary(), "the health dock shows the summary");
	fuzzharness::settle();
	// Old rows are gone, and each element, object or not, has its row with a switch and a removal.
	const VantiroChannelModel *rows = c.channelList()->channels();
	fuzzharness::require(rows->rowCount() == channels.size(), "one row per element");
	for (int row = 0; row < rows->rowCount(); ++row) {
		const QModelIndex toggle = rows->index(row, VantiroChannelModel::SwitchColumn);
		fuzzharness::require(toggle.flags().testFlag(Qt::ItemIsUserCheckable) &&
					     toggle.data(Qt::CheckStateRole).isValid(),
				     "each row has its switch");
		fuzzharness::require(rows->index(row, VantiroChannelModel::RemoveColumn)
					     .data(Qt::AccessibleTextRole)
					     .toString()
					     .startsWith(QStringLiteral("Remove ")),
				     "each row has its removal");
	}
	return 0;
}
