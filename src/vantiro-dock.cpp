// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-dock.hpp"

#include <QPointer>
#include <QScrollArea>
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

// The content scrolls where the dock is smaller than it: the dock asks OBS Studio's main window for
// little room, so the window fits a small screen beside OBS Studio's own docks.
void putIntoView(QScrollArea *view, QWidget *content)
{
	view->setObjectName(QStringLiteral("VantiroDockView"));
	view->setFrameShape(QFrame::NoFrame);
	view->setWidgetResizable(true);
	// Not expanding, as the content alone was not: OBS Studio's main window hands spare width to
	// expanding docks first, and would move columns between a layout saved and the same restored.
	view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
	// The root paints the background under both.
	content->setObjectName(QStringLiteral("VantiroDockContent"));
	view->setWidget(content);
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
	auto *view = new QScrollArea(this);
	view->hide();
	auto *content = new QWidget(view);
	auto *box = new QVBoxLayout(content);
	box->setContentsMargins(margins, margins, margins, margins);
	box->setSpacing(spacing);
	build(content, box);
	showKeptState();
	putIntoView(view, content);
	rootLayout->addWidget(view);
	view->show();
}

void VantiroDock::showEvent(QShowEvent *event)
{
	vantiro::DockBackground::showEvent(event);
	if (built || waitingDocks().contains(QPointer<VantiroDock>(this)))
		return;
	waitingDocks().append(this);
	scheduleNextBuild();
}
