// The channels dock: the list, selection, removal and new connections.

#include "vantiro-controller.hpp"
#include "vantiro-ui.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace vantiro;

QWidget *VantiroController::buildChannelsDock()
{
	QVBoxLayout *layout = nullptr;
	QWidget *root = makeDockRoot(10, 8, &layout);
	auto *header = new QHBoxLayout;
	header->addWidget(heading(QStringLiteral("Your Channels"), root));
	header->addStretch(1);
	channelCountLabel = muted(QStringLiteral("0 selected"), root);
	header->addWidget(channelCountLabel);
	layout->addLayout(header);
	return root;
}

void VantiroController::renderChannels(const QJsonArray &) {}

QString VantiroController::channelSummary() const
{
	return QString();
}

void VantiroController::handleChannelsLoaded(const QJsonArray &, const QJsonObject &) {}

void VantiroController::handleProviderAuthorizationReady(const QString &, const QUrl &) {}

void VantiroController::addManualDestination(const QString &) {}

void VantiroController::askToRemoveChannel(const QString &, const QString &) {}
