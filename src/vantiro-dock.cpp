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

VantiroDock::VantiroDock(const char *dockIdentifier, const char *dockTitleText, int margins, int spacing)
    : identifier(dockIdentifier), titleText(dockTitleText), rootLayout(new QVBoxLayout(this))
{
	setObjectName(QStringLiteral("VantiroRoot"));
	setStyleSheet(vantiro::styleSheet());
	rootLayout->setContentsMargins(margins, margins, margins, margins);
	rootLayout->setSpacing(spacing);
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
	const bool updating = updatesEnabled();
	setUpdatesEnabled(false);
	build(rootLayout);
	showKeptState();
	// Widgets added to a root on screen would each show a pass later; they show with it instead.
	if (isVisible()) {
		const auto children = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
		for (QWidget *child : children)
			if (!child->isWindow() &&
			    !(child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide)))
				child->show();
	}
	setUpdatesEnabled(updating);
}

void VantiroDock::showEvent(QShowEvent *event)
{
	vantiro::DockBackground::showEvent(event);
	if (built || waitingDocks().contains(QPointer<VantiroDock>(this)))
		return;
	waitingDocks().append(this);
	scheduleNextBuild();
}
