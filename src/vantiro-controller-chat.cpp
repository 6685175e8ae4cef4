// The chat dock: the merged message list, send targets and sending.

#include "vantiro-controller.hpp"
#include "vantiro-ui.hpp"

#include <QListWidget>
#include <QVBoxLayout>

using namespace vantiro;

QWidget *VantiroController::buildChatDock()
{
	QVBoxLayout *layout = nullptr;
	QWidget *root = makeDockRoot(10, 8, &layout);
	chatList = new QListWidget(root);
	layout->addWidget(chatList, 1);
	return root;
}

void VantiroController::sendChat() {}

void VantiroController::handleChatLoaded(const QJsonArray &, const QJsonArray &) {}

void VantiroController::handleChatMessageSent() {}
