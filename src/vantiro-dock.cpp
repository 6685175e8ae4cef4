// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-dock.hpp"

#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Docks shown but not built yet, built one per pass of the event loop: five docks that OBS Studio
// shows at once must not hold it for the time of all five.
QList<QPointer<VantiroDock>> &waitingDocks()
{
	static QList<QPointer<VantiroDock>> docks;
	return docks;
}

// The dock the next build is scheduled on; the timer goes with it.
QPointer<VantiroDock> scheduledOn;

void scheduleNextBuild();

void buildNextWaiting()
{
	scheduledOn = nullptr;
	QList<QPointer<VantiroDock>> &docks = waitingDocks();
	while (!docks.isEmpty()) {
		const QPointer<VantiroDock> dock = docks.takeFirst();
		// Hidden again since (OBS Studio shows a dock for a moment as it adds it): the next show asks again.
		if (dock && dock->isVisible()) {
			dock->buildContent();
			break;
		}
	}
	scheduleNextBuild();
}

void scheduleNextBuild()
{
	if (scheduledOn)
		return;
	QList<QPointer<VantiroDock>> &docks = waitingDocks();
	docks.removeAll(QPointer<VantiroDock>());
	if (docks.isEmpty())
		return;
	scheduledOn = docks.first();
	QTimer::singleShot(0, scheduledOn.data(), buildNextWaiting);
}

void forgetWaiting(VantiroDock *dock)
{
	waitingDocks().removeAll(QPointer<VantiroDock>(dock));
	if (scheduledOn == dock) {
		scheduledOn = nullptr;
		scheduleNextBuild();
	}
}

} // namespace

VantiroDock::VantiroDock(const char *dockIdentifier, const char *dockTitleText, int contentMargins, int contentSpacing)
    : identifier(dockIdentifier), titleText(dockTitleText), rootLayout(new QVBoxLayout(this)), margins(contentMargins),
      spacing(contentSpacing)
{
	setObjectName(QStringLiteral("VantiroRoot"));
	rootLayout->setContentsMargins(0, 0, 0, 0);
}

VantiroDock::~VantiroDock()
{
	forgetWaiting(this);
}

void VantiroDock::buildContent()
{
	if (built)
		return;
	built = true;
	forgetWaiting(this);
	// Set only now: OBS Studio moves the root into its dock, and every move would have the sheet
	// read again.
	setStyleSheet(vantiro::styleSheet());
	// Made out of sight and shown in one go: each widget shown on its own would have OBS Studio's
	// main window laid out again.
	auto *content = new QWidget(this);
	content->hide();
	auto *box = new QVBoxLayout(content);
	box->setContentsMargins(margins, margins, margins, margins);
	box->setSpacing(spacing);
	build(content, box);
	showKeptState();
	rootLayout->addWidget(content);
	content->show();
}

void VantiroDock::showEvent(QShowEvent *event)
{
	vantiro::DockBackground::showEvent(event);
	if (built || waitingDocks().contains(QPointer<VantiroDock>(this)))
		return;
	waitingDocks().append(this);
	scheduleNextBuild();
}
