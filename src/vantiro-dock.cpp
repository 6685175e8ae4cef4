// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-dock.hpp"
#include "vantiro-text.hpp"
#include "vantiro-view-access.hpp"

#include <QApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetItem>

#include <algorithm>

namespace {

// Docks shown but not built yet, built one per pass of the event loop: five docks that OBS Studio
// shows at once must not hold it for the time of all five.
QList<QPointer<VantiroDock>> &waitingDocks()
{
	static QList<QPointer<VantiroDock>> docks;
	return docks;
}

// Docks built from the queue whose new size OBS Studio is told once the queue is done: its main
// window is then laid out (and its docks moved) once, not once per dock.
QList<QPointer<VantiroDock>> &untoldDocks()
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
			dock->holdSizeForHost();
			untoldDocks().append(dock);
			dock->buildContent();
			break;
		}
	}
	scheduleNextBuild();
}

void tellUntoldDocks()
{
	const QList<QPointer<VantiroDock>> docks = untoldDocks();
	untoldDocks().clear();
	for (const QPointer<VantiroDock> &dock : docks)
		if (dock)
			dock->releaseSizeForHost();
}

void scheduleNextBuild()
{
	if (scheduledOn)
		return;
	QList<QPointer<VantiroDock>> &docks = waitingDocks();
	docks.removeAll(QPointer<VantiroDock>());
	if (docks.isEmpty()) {
		tellUntoldDocks();
		return;
	}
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

// A field that takes the keyboard is scrolled into view, whatever gave it the focus (a click on the
// part of it that shows, a screen reader): in a small dock the sign-in form's password field is
// otherwise typed into out of sight. A scroll area does it on its own for Tab only, and then for a
// line edit's text cursor alone.
void keepFocusInView(QScrollArea *view, int margin)
{
	QObject::connect(qApp, &QApplication::focusChanged, view, [view, margin](QWidget *, QWidget *now) {
		// Text fields only: a button scrolled away under the pointer as it is pressed would lose the click.
		if (!now || !now->testAttribute(Qt::WA_InputMethodEnabled) || !view->widget() ||
		    !view->widget()->isAncestorOf(now))
			return;
		// A list taller than the view would only be thrown to its middle.
		const QSize room = view->viewport()->size();
		if (now->height() > room.height())
			return;
		const QRect field(now->mapTo(view->widget(), QPoint(0, 0)), now->size());
		// From its left edge where the dock is narrower than the field.
		const bool fitsAcross = field.width() + 2 * margin <= room.width();
		view->ensureVisible(fitsAcross ? field.center().x() : field.left(), field.center().y(),
				    fitsAcross ? field.width() / 2 + margin : 0,
				    std::min(field.height() / 2 + margin, room.height() / 2));
	});
}

} // namespace

VantiroDock::VantiroDock(const char *dockIdentifier, const char *dockTitleKey, int contentMargins, int contentSpacing)
    : identifier(dockIdentifier), titleKey(dockTitleKey), margins(contentMargins), spacing(contentSpacing)
{
	setObjectName(QStringLiteral("VantiroRoot"));
}

QString VantiroDock::dockTitle() const
{
	return vantiro::text(titleKey);
}

VantiroDock::~VantiroDock()
{
	forgetWaiting(this);
}

void VantiroDock::buildContent()
{
	if (built) {
		// Asked for directly (to be measured): the size it needs is told now.
		if (sizeHeld)
			releaseSizeForHost();
		return;
	}
	built = true;
	forgetWaiting(this);
	// Set only now: OBS Studio moves the root into its dock, and every move would have the sheet
	// read again.
	setStyleSheet(vantiro::styleSheet());
	// Made out of sight and shown in one go: each widget shown on its own would have OBS Studio's
	// main window laid out again.
	auto *view = new QScrollArea(this);
	vantiro::dockViewCreated();
	connect(view, &QObject::destroyed, [] { vantiro::dockViewDestroyed(); });
	view->hide();
	// Into the view before it has children: moved there afterwards, every widget in it would have
	// its style worked out again.
	auto *content = new QWidget;
	putIntoView(view, content);
	auto *box = new QVBoxLayout(content);
	box->setContentsMargins(margins, margins, margins, margins);
	box->setSpacing(spacing);
	build(content, box);
	showKeptState();
	keepFocusInView(view, spacing);
	placedContent = view;
	placedContent->setGeometry(rect());
	placedContent->show();
	contentHintsMayHaveChanged();
}

// The content's hints as a layout holding it would give them.
QSize VantiroDock::sizeHint() const
{
	return placedContent ? QWidgetItem(placedContent).sizeHint() : QSize(0, 0);
}

QSize VantiroDock::minimumSizeHint() const
{
	return placedContent ? QWidgetItem(placedContent).minimumSize() : QSize(0, 0);
}

bool VantiroDock::hasHeightForWidth() const
{
	return placedContent && placedContent->hasHeightForWidth();
}

int VantiroDock::heightForWidth(int width) const
{
	return placedContent ? placedContent->heightForWidth(width) : -1;
}

VantiroDock::Hints VantiroDock::contentHints() const
{
	Hints hints;
	if (!placedContent)
		return hints;
	const QWidgetItem item(placedContent);
	hints.size = item.sizeHint();
	hints.minimum = item.minimumSize();
	hints.maximum = item.maximumSize();
	hints.heightForWidth = placedContent->hasHeightForWidth();
	return hints;
}

void VantiroDock::holdSizeForHost()
{
	sizeHeld = true;
}

void VantiroDock::releaseSizeForHost()
{
	sizeHeld = false;
	contentHintsMayHaveChanged();
}

void VantiroDock::contentHintsMayHaveChanged()
{
	if (!placedContent)
		return;
	placedContent->setGeometry(rect());
	if (sizeHeld)
		return;
	const Hints now = contentHints();
	if (now == told)
		return;
	told = now;
	updateGeometry();
}

bool VantiroDock::event(QEvent *event)
{
	// The content asks for a new layout: its hints may have changed.
	if (event->type() == QEvent::LayoutRequest) {
		contentHintsMayHaveChanged();
		return true;
	}
	return vantiro::DockBackground::event(event);
}

void VantiroDock::changeEvent(QEvent *event)
{
	// The style sheet set at the build changes the root's style: what that does to its size is
	// told with the content's.
	if (sizeHeld && (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)) {
		update();
		return;
	}
	vantiro::DockBackground::changeEvent(event);
}

void VantiroDock::resizeEvent(QResizeEvent *event)
{
	vantiro::DockBackground::resizeEvent(event);
	if (placedContent)
		placedContent->setGeometry(rect());
}

void VantiroDock::showEvent(QShowEvent *event)
{
	vantiro::DockBackground::showEvent(event);
	// A hidden root is not asked for a layout when its content changes.
	contentHintsMayHaveChanged();
	if (built || waitingDocks().contains(QPointer<VantiroDock>(this)))
		return;
	waitingDocks().append(this);
	scheduleNextBuild();
}
