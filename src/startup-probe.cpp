// Where the time between two marks goes: to us while code of ours runs (a Scope is open) or since an event to
// one of our objects was delivered; otherwise to OBS Studio. Marks are every event delivery on the UI thread,
// every Scope's start and end, and every pass of the event loop (aboutToBlock); a pass is what the user
// waits for, so the longest sum of ours within one pass is the longest stall we caused. A paint event of ours is
// delivered by the probe itself, so that its end is a mark too: the copy of the window to the screen after the
// last widget is not ours.

#include "startup-probe.hpp"

#include <obs-module.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

bool requested = false;

QList<QPointer<QObject>> &ownRoots()
{
	static QList<QPointer<QObject>> roots;
	return roots;
}

enum Kind { Handlers, Layout, Paint, OtherEvents, KindCount };

Kind kindOf(QEvent::Type type)
{
	switch (type) {
	case QEvent::Paint:
	case QEvent::UpdateRequest:
	case QEvent::UpdateLater:
		return Paint;
	case QEvent::LayoutRequest:
	case QEvent::Resize:
	case QEvent::Move:
	case QEvent::Show:
	case QEvent::ShowToParent:
	case QEvent::Hide:
	case QEvent::HideToParent:
	case QEvent::Polish:
	case QEvent::PolishRequest:
	case QEvent::StyleChange:
	case QEvent::FontChange:
	case QEvent::ContentsRectChange:
		return Layout;
	default:
		return OtherEvents;
	}
}

double ms(qint64 ns)
{
	return double(ns) / 1e6;
}

constexpr int signedInData =
	VantiroStartupProbe::ShownAccount | VantiroStartupProbe::ShownChannels | VantiroStartupProbe::ShownIngest;
constexpr int paintBoundMs = 1000;     // docks that are all closed paint nothing
constexpr int dataBoundMs = 60 * 1000; // a service that never answers

class Probe : public QObject {
public:
	Probe()
	{
		clock.start();
		qApp->installEventFilter(this);
		if (auto *dispatcher = QAbstractEventDispatcher::instance(qApp->thread()))
			connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Probe::endPass);
	}

	~Probe() override
	{
		if (qApp)
			qApp->removeEventFilter(this);
	}

	void enterScope()
	{
		mark();
		++depth;
	}

	void leaveScope()
	{
		mark();
		if (--depth == 0)
			inOurEvent = false;
	}

	void beginStartUp()
	{
		mark();
		startUp = true;
		startUpBegan = clock.nsecsElapsed();
		QTimer::singleShot(dataBoundMs, this, [this]() { finish("the docks showed no data"); });
	}

	void shown(int what)
	{
		if (!startUp || awaitingPaint)
			return;
		shownMask |= what;
		if ((shownMask & signedInData) != signedInData && !(shownMask & VantiroStartupProbe::ShownSignInPage))
			return;
		dataShownAt = clock.nsecsElapsed();
		awaitingPaint = true;
		paintSeen = !anyOwnWidgetVisible();
		QTimer::singleShot(paintBoundMs, this, [this]() { finish("no dock painted its data"); });
	}

	bool eventFilter(QObject *receiver, QEvent *event) override
	{
		mark();
		if (depth > 0 || delivering)
			return false;
		inOurEvent = isOurs(receiver);
		eventKind = kindOf(event->type());
		if (!inOurEvent || event->type() != QEvent::Paint)
			return false;
		if (awaitingPaint)
			paintSeen = true;
		// Delivered from here, so that its end is known: what follows it (the next widget, the copy of the
		// window to the screen) is OBS Studio's.
		delivering = true;
		QCoreApplication::sendEvent(receiver, event);
		delivering = false;
		mark();
		inOurEvent = false;
		return true;
	}

private:
	void mark()
	{
		const qint64 now = clock.nsecsElapsed();
		const qint64 spent = now - lastMark;
		lastMark = now;
		if (depth > 0)
			count(Handlers, spent);
		else if (inOurEvent)
			count(eventKind, spent);
	}

	void count(Kind kind, qint64 spent)
	{
		if (!startUp) {
			atLoad += spent;
			return;
		}
		spentOn[kind] += spent;
		inPass += spent;
	}

	void endPass()
	{
		mark();
		inOurEvent = false;
		if (inPass > 0) {
			++passes;
			longestPass = std::max(longestPass, inPass);
			inPass = 0;
		}
		if (awaitingPaint && paintSeen && depth == 0)
			finish(nullptr);
	}

	static bool isOurs(const QObject *object)
	{
		const auto &roots = ownRoots();
		for (; object; object = object->parent()) {
			for (const QPointer<QObject> &root : roots) {
				if (root.data() == object)
					return true;
			}
		}
		return false;
	}

	static bool anyOwnWidgetVisible()
	{
		for (const QPointer<QObject> &root : ownRoots()) {
			if (root && root->isWidgetType() && static_cast<QWidget *>(root.data())->isVisible())
				return true;
		}
		return false;
	}

	void finish(const char *failure);

	QElapsedTimer clock;
	qint64 lastMark = 0;
	int depth = 0;
	bool inOurEvent = false;
	bool delivering = false; // a paint event of ours, sent on from eventFilter
	Kind eventKind = OtherEvents;
	bool startUp = false;
	qint64 atLoad = 0;
	qint64 spentOn[KindCount] = {};
	qint64 inPass = 0;
	qint64 longestPass = 0;
	int passes = 0;
	qint64 startUpBegan = 0;
	qint64 dataShownAt = 0;
	int shownMask = 0;
	bool awaitingPaint = false;
	bool paintSeen = false;
	bool finished = false;
};

Probe *probe = nullptr;

void Probe::finish(const char *failure)
{
	if (finished)
		return;
	finished = true;
	mark();
	longestPass = std::max(longestPass, inPass);
	qint64 total = 0;
	for (qint64 spent : spentOn)
		total += spent;
	const char *state = failure                                              ? failure
			    : (shownMask & VantiroStartupProbe::ShownSignInPage) ? "signed out"
										 : "signed in";
	blog(LOG_INFO,
	     "[Vantiro] Start-up timing (%s): %.3f ms of UI-thread work from the finished-loading event until the "
	     "docks showed data %.0f ms later, longest pass %.3f ms, %d passes (handlers %.3f ms, layout %.3f ms, "
	     "paint %.3f ms, other events %.3f ms); %.3f ms at load",
	     state, ms(total), ms((dataShownAt ? dataShownAt : clock.nsecsElapsed()) - startUpBegan), ms(longestPass),
	     passes, ms(spentOn[Handlers]), ms(spentOn[Layout]), ms(spentOn[Paint]), ms(spentOn[OtherEvents]),
	     ms(atLoad));
	// Called from its own signal or timer: gone once the event loop has it back.
	probe = nullptr;
	qApp->removeEventFilter(this);
	disconnect();
	deleteLater();
}

} // namespace

namespace VantiroStartupProbe {

void beginAtLoad()
{
	requested = qEnvironmentVariableIntValue("VANTIRO_STARTUP_PROBE") == 1 && qApp;
	if (requested && !probe)
		probe = new Probe;
}

void beginStartUp()
{
	if (probe)
		probe->beginStartUp();
}

void addOwnObjects(QObject *root)
{
	if (!requested || !root)
		return;
	auto &roots = ownRoots();
	roots.removeAll(QPointer<QObject>());
	if (!roots.contains(root))
		roots.append(root);
}

void shown(Shown what)
{
	if (probe)
		probe->shown(what);
}

void stop()
{
	delete probe;
	probe = nullptr;
	ownRoots().clear();
	requested = false;
}

Scope::Scope() : counted(probe != nullptr)
{
	if (counted)
		probe->enterScope();
}

Scope::~Scope()
{
	if (counted && probe)
		probe->leaveScope();
}

} // namespace VantiroStartupProbe
