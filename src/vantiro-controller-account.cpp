// The account dock, sign-in, sign-out and the account handler.

#include "vantiro-controller.hpp"
#include "vantiro-ui.hpp"

#include <QLabel>
#include <QVBoxLayout>

using namespace vantiro;

QWidget *VantiroController::buildAccountDock()
{
	QVBoxLayout *layout = nullptr;
	QWidget *root = makeDockRoot(12, 10, &layout);
	auto *brand = new QLabel(QStringLiteral("VANTIRO"), root);
	brand->setObjectName(QStringLiteral("VantiroBrand"));
	layout->addWidget(brand);
	layout->addWidget(heading(QStringLiteral("Account"), root));
	layout->addStretch(1);
	return root;
}

void VantiroController::setSignedInUi(bool) {}

void VantiroController::signIn() {}

void VantiroController::handleSignedIn(const QJsonObject &, const QString &) {}

void VantiroController::handleSignedOut() {}

void VantiroController::handleAccountLoaded(const QJsonObject &) {}
