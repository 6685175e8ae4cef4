// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Controls of the stand-in OBS Studio host, for tests and the development host.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QMainWindow;
struct obs_module;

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

// Loading and unloading modules the way OBS Studio 30 and newer do; more than one may be loaded.
// Load: set pointer, locale, obs_module_load, then restoreDockLayout().
bool loadModule(const QString &path, QString *error = nullptr);
// Unload: exitFrontend() if not done yet, then obs_module_unload, free locale, unload, for every module.
void unloadModule();
// The layout saved at the last exit; without one, the docks left hidden and floating.
void restoreDockLayout();
// The layout saved, the exit event, the callbacks gone (frontend calls then log an error), the docks deleted.
void exitFrontend();
QByteArray savedDockLayout();
bool moduleLoaded();
// The language the next loaded module is told (obs_module_set_locale); en-US until set.
void setLocale(const QByteArray &locale);
// A module record whose data folder is the source tree's data/, where loaded modules find their locale
// files too: for code that uses the module's texts without loading the module.
obs_module *sourceDataModule();
int moduleLoadCount();
int moduleUnloadCount();

// Frontend events and callbacks.
void fireEvent(int event); // delivers to every registered callback, synchronously
int eventCallbackCount();

// The main window, created on first use (needs a QApplication).
QMainWindow *mainWindow();
void setMainWindowAvailable(bool available); // false: obs_frontend_get_main_window() returns null
void destroyMainWindow();                    // deletes the window with its docks, as OBS Studio 29 does at exit

// Docks.
void refuseNextDockRegistration();
void refuseDockRegistration(const QString &id); // refuses every registration of this identifier until reset()
QStringList dockIds();                          // docks currently in the main window, in registration order
int dockAddCount();
int dockRemoveCount();

// Streaming. Start and stop fire their events through the event loop, as OBS Studio does.
void setStreamingActive(bool active); // flips the state without events
bool streamingActive();
void setRecordingActive(bool active); // flips the state without events
bool recordingActive();
int streamingStartCount();
int streamingStopCount();
void setOutputAvailable(bool available); // whether obs_frontend_get_streaming_output() returns an output
void setOutputCounters(quint64 totalBytes, int totalFrames, int droppedFrames);
int outputReferencesHeld(); // references handed out and not released

// Streaming service.
void failNextServiceCreate();
bool hasStreamingService();
ServiceRecord streamingService(); // the service last set
bool hasSavedStreamingService();
ServiceRecord savedStreamingService(); // what the last save stored
int streamingServiceSaveCount();
// Profiles, each with its own streaming service; the host starts in "Untitled". Profile folders
// live in a temporary folder that reset() empties.
QString currentProfile();
QString profilePath(const QString &name);
void setCurrentProfile(const QString &name); // as OBS Studio's profile switch, with its two events
void loadSavedStreamingService();            // as OBS Studio at start: the profile's service.json
ServiceRecord savedStreamingServiceOf(const QString &profile);
int liveDataObjects();    // obs_data_t not yet released
int liveServiceObjects(); // obs_service_t references not released (the frontend's own included)

// OBS Studio's user configuration, as obs_frontend_get_user_config() hands it out.
void setConfigBool(const QString &section, const QString &name, bool value);

// Logging.
QList<LogLine> logLines();
void clearLog();

// Back to the state of a fresh host, without saved layout or configuration (keeps a loaded module loaded).
void reset();

} // namespace obshost
