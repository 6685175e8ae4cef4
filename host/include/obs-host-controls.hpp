#pragma once

// Controls of the stand-in OBS Studio host, for tests and the development host.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QMainWindow;

namespace obshost {

struct LogLine {
	int level = 0;
	QString text;
};

struct ServiceRecord {
	QString type;
	QString name;
	QVariantMap settings;
};

// Loading a module the way OBS Studio does.
bool loadModule(const QString &path, QString *error = nullptr); // set pointer, locale, obs_module_load
void unloadModule();                                            // obs_module_unload, free locale, unload
bool moduleLoaded();
int moduleLoadCount();
int moduleUnloadCount();

// Frontend events and callbacks.
void fireEvent(int event); // delivers to every registered callback, synchronously
int eventCallbackCount();

// The main window, created on first use (needs a QApplication).
QMainWindow *mainWindow();
void setMainWindowAvailable(bool available); // false: obs_frontend_get_main_window() returns null
void destroyMainWindow();                     // deletes the window with its docks, as OBS Studio 29 does at exit

// Docks.
void refuseNextDockRegistration();
void refuseDockRegistration(const QString &id); // refuses every registration of this identifier until reset()
QStringList dockIds(); // docks currently in the main window, in registration order
int dockAddCount();
int dockRemoveCount();

// Streaming. Start and stop fire their events through the event loop, as OBS Studio does.
void setStreamingActive(bool active); // flips the state without events
bool streamingActive();
int streamingStartCount();
int streamingStopCount();
void setOutputAvailable(bool available); // whether obs_frontend_get_streaming_output() returns an output
void setOutputCounters(quint64 totalBytes, int totalFrames, int droppedFrames);
int outputReferencesHeld(); // references handed out and not released

// Streaming service.
void failNextServiceCreate();
bool hasStreamingService();
ServiceRecord streamingService();      // the service last set
bool hasSavedStreamingService();
ServiceRecord savedStreamingService(); // what the last save stored
int streamingServiceSaveCount();
int liveDataObjects();    // obs_data_t not yet released
int liveServiceObjects(); // obs_service_t references not released (the frontend's own included)

// Logging.
QList<LogLine> logLines();
void clearLog();

// Back to the state of a fresh host (keeps a loaded module loaded).
void reset();

} // namespace obshost
