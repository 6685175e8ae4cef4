// The stream information dock: the profile fields, saving and category search.

#include "vantiro-controller.hpp"
#include "vantiro-ui.hpp"

#include <QLabel>
#include <QVBoxLayout>

using namespace vantiro;

QWidget *VantiroController::buildStreamInfoDock()
{
	QVBoxLayout *layout = nullptr;
	QWidget *root = makeDockRoot(12, 8, &layout);
	layout->addWidget(heading(QStringLiteral("Stream Information"), root));
	layout->addWidget(muted(QStringLiteral("Updates apply to selected channels. Twitch and Kick categories open as "
					       "searchable dropdowns."),
				root));
	layout->addStretch(1);
	return root;
}

void VantiroController::saveStreamInfo() {}

void VantiroController::searchCategories(const QString &, const QString &) {}

void VantiroController::handleStreamProfileLoaded(const QJsonObject &) {}

void VantiroController::handleStreamProfileSaved(const QJsonObject &, const QJsonArray &) {}

void VantiroController::handleCategoriesLoaded(const QString &, const QJsonArray &) {}
