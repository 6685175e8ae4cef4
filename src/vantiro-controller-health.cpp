// The stream health dock: output figures, the stream button and live platforms.

#include "vantiro-controller.hpp"
#include "vantiro-ui.hpp"

#include <QLabel>
#include <QVBoxLayout>

using namespace vantiro;

QWidget *VantiroController::buildHealthDock()
{
	QVBoxLayout *layout = nullptr;
	QWidget *root = makeDockRoot(12, 8, &layout);
	layout->addWidget(heading(QStringLiteral("Stream Health"), root));
	layout->addStretch(1);
	return root;
}

void VantiroController::refreshHealth() {}

void VantiroController::toggleStreaming() {}

void VantiroController::handleLiveStatsLoaded(const QJsonArray &) {}
