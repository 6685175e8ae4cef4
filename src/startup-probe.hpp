#pragma once

class QObject;

// Measures, when VANTIRO_STARTUP_PROBE=1 is in OBS Studio's environment, the plug-in's work on the UI thread
// from OBS Studio's finished-loading event until the docks show data: its handlers, and the events delivered
// to its objects (the layout and paint they cause), summed per pass of the event loop. The figures go into
// one line of OBS Studio's log; without the variable nothing is measured and nothing is written.
namespace VantiroStartupProbe {

enum Shown { ShownAccount = 1, ShownChannels = 2, ShownIngest = 4, ShownSignInPage = 8 };

// At the module's load: reads the environment. Work of ours from here to the finished-loading event is
// counted apart.
void beginAtLoad();
// At the finished-loading event.
void beginStartUp();
// Events to root and its descendants count as ours.
void addOwnObjects(QObject *root);
// The docks show this; once signed in with account, channels and ingest, or on the sign-in page, the
// measurement ends after the next pass of the event loop that paints one of our objects.
void shown(Shown what);
// The module goes: the measurement ends without a line.
void stop();

// Code of ours entered from outside: OBS Studio's calls, timers and replies whose receiver is not ours.
class Scope {
public:
	Scope();
	~Scope();
	Scope(const Scope &) = delete;
	Scope &operator=(const Scope &) = delete;

private:
	bool counted;
};

} // namespace VantiroStartupProbe
