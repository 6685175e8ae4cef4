// SPDX-License-Identifier: GPL-2.0-or-later
// The stand-in OBS Studio host: the functions the plug-in calls and the
// controls tests use. Everything runs on the thread of the QApplication.

#include "obs-frontend-api.h"
#include "obs-host-controls.hpp"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

// A reference-counted set of values, born with its creator's reference. The two buffers keep
// returned pointers valid after the getter ends; each getter overwrites only its own buffer.
struct obs_data {
	int refs = 1;
	QVariantMap values;
	QByteArray json; // what obs_data_get_json last handed out
	QByteArray text; // what obs_data_get_string last handed out
};

// Counted like obs_data. A service that is created, set as the current one and then released by
// its creator goes 1, 2, 1 and lives on as the frontend's.
struct obs_service {
	int refs = 1;
	obshost::ServiceRecord record;
	QByteArray id; // the type's identifier, as libobs hands it out
};

// The only instance handed out is a member of HostState, so releasing an output lowers a count and
// deletes nothing.
struct obs_output {
	quint64 totalBytes = 0;
	int totalFrames = 0;
	int droppedFrames = 0;
};

struct text_lookup {
	QHash<QByteArray, QByteArray> texts; // the values kept for the pointers handed out
};

struct obs_module {
	QString path;
	QString dataPath = QStringLiteral(OBSHOST_MODULE_DATA_DIR);
};

// Two separate stores: the bool functions use values, while config_get_string() reads strings,
// which exitFrontend() fills with the dock layout.
struct config_data {
	QVariantMap values;
	QHash<QString, QByteArray> strings; // kept as UTF-8 for the pointers handed out
};

namespace {

struct Callback {
	obs_frontend_event_cb callback;
	void *data;
};

// A profile other than the current one: what its service.json holds.
struct StoredService {
	bool saved = false;
	obshost::ServiceRecord record;
};

struct HostState {
	// Kept in order of registration, which is also the order of delivery.
	std::vector<Callback> callbacks;
	// False from the exit event until the next load: OBS Studio 30 and newer then answer no frontend call.
	bool frontendAnswers = true;
	// Written by exitFrontend() and read by restoreDockLayout(), so a layout outlives an unload
	// and reaches the next load, until reset() clears it.
	QByteArray savedDockLayout;
	config_data userConfig;
	// Turns null by itself when the window is deleted; mainWindow() then makes a new one.
	QPointer<QMainWindow> window;
	QPointer<QMenu> docksMenu;
	bool windowAvailable = true;
	// Refuses one registration and clears itself, unlike refusedDockIds, which stays in force
	// until reset().
	bool refuseNextDock = false;
	QStringList refusedDockIds;
	// Identifier and dock in order of registration. A pointer turns null when Qt deletes the dock,
	// for instance with its window, and forgetDeletedDocks() then drops the entry.
	QList<QPair<QString, QPointer<QDockWidget>>> docks;
	int dockAdds = 0;
	int dockRemoves = 0;

	bool streaming = false;
	bool recording = false;
	int starts = 0;
	int stops = 0;
	// Separate from streaming: a stop leaves it set, so the output and its counters can still be
	// fetched after the stream ends.
	bool outputAvailable = false;
	obs_output output;
	int outputRefs = 0;

	bool failNextService = false;
	// The current profile's service, and what its service.json holds.
	obs_service *current = nullptr;
	bool hasSaved = false;
	obshost::ServiceRecord saved;
	QString profile = QStringLiteral("Untitled");
	QMap<QString, StoredService> otherProfiles;
	// Created by the first profilePath() call; destroying it removes the folder and all that is in
	// it.
	std::unique_ptr<QTemporaryDir> profilesRoot;
	int saves = 0;
	int liveData = 0;
	int liveServices = 0;

	QList<obshost::LogLine> log;

	// Both are held by pointer so that their addresses stay the same when the vector grows: the
	// module keeps the obs_module pointer it was given at load.
	struct LoadedModule {
		std::unique_ptr<QLibrary> library;
		std::unique_ptr<obs_module> module;
	};
	std::vector<LoadedModule> modules;
	int loads = 0;
	int unloads = 0;
	QByteArray locale = "en-US"; // the language OBS Studio is set to
	obs_module sourceDataModule;
};

// Built on first use and shared by the libobs functions, the frontend functions and the controls,
// so what a test sets is what the plug-in sees.
HostState &host()
{
	static HostState state;
	return state;
}

// Gives null when the library lacks the symbol, so callers must test the result before calling it.
template<typename Fn> Fn resolve(QLibrary &library, const char *name)
{
	return reinterpret_cast<Fn>(library.resolve(name));
}

// A zero timeout runs the work on a later pass of the event loop, after the caller has returned.
// With qApp as context, the work is dropped if the application goes first.
void postToEventLoop(std::function<void()> work)
{
	QTimer::singleShot(0, qApp, std::move(work));
}

[[maybe_unused]] QDockWidget *findDock(const QString &id)
{
	for (const auto &entry : host().docks)
		if (entry.first == id)
			return entry.second;
	return nullptr;
}

// To be called before the docks are walked or searched, so that the pointers met there are not
// null. It runs from the end because removing an entry shifts those after it.
void forgetDeletedDocks()
{
	auto &docks = host().docks;
	for (int i = docks.size() - 1; i >= 0; --i)
		if (!docks[i].second)
			docks.removeAt(i);
}

// What OBS Studio's frontend library does once the frontend is gone: an error line, no effect.
bool frontendAnswers(const char *function)
{
	if (host().frontendAnswers)
		return true;
	blog(LOG_ERROR, "Tried to call %s with no callbacks!", function);
	return false;
}

// The new service holds one reference, which belongs to the caller. liveServices goes up once per
// service, not per reference, and comes down when the last reference goes.
obs_service *newService(const obshost::ServiceRecord &record)
{
	auto *service = new obs_service;
	service->record = record;
	service->id = record.type.toUtf8();
	++host().liveServices;
	return service;
}

void releaseService(obs_service *service)
{
	if (!service)
		return;
	if (--service->refs == 0) {
		--host().liveServices;
		delete service;
	}
}

} // namespace

// ---- libobs ---------------------------------------------------------------

void blog(int log_level, const char *format, ...)
{
	// Longer messages are cut to 4095 bytes plus the terminating zero, in the stored log as well
	// as on stderr.
	char buffer[4096];
	va_list args;
	va_start(args, format);
	std::vsnprintf(buffer, sizeof buffer, format, args);
	va_end(args);
	host().log.append({log_level, QString::fromUtf8(buffer)});
	std::fprintf(stderr, "[host log %d] %s\n", log_level, buffer);
}

namespace {

// As libobs reads a locale file: Key="value" lines, # comments, and \n, \t, \r, \" in values.
QByteArray unescapedLocaleValue(QByteArray value)
{
	// The closing quote is dropped only when there was an opening one. The outer quotes go before
	// the escapes are replaced, so "Say \"hi\"" ends as Say "hi" with its inner quotes kept.
	if (value.startsWith('"')) {
		value.remove(0, 1);
		if (value.endsWith('"'))
			value.chop(1);
	}
	value.replace("\\n", "\n").replace("\\t", "\t").replace("\\r", "\r").replace("\\\"", "\"");
	return value;
}

// Adds to what the table already holds, and a key read again replaces the earlier text. False
// means only that the file could not be opened; lines that do not fit are skipped.
bool addLocaleFile(text_lookup &lookup, const QString &path)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		return false;
	for (QByteArray line : file.readAll().split('\n')) {
		// Turning the carriage return into a space lets trimmed() remove it, so files with Windows
		// line endings read the same.
		line = line.replace('\r', ' ').trimmed();
		// Only the first equals sign separates key from value: Mode="a=b" gives the key Mode and
		// the text a=b. A line without one (-1) or with nothing before it (0) is skipped.
		const int equals = line.indexOf('=');
		if (line.isEmpty() || line.startsWith('#') || equals <= 0)
			continue;
		lookup.texts.insert(line.left(equals).trimmed(), unescapedLocaleValue(line.mid(equals + 1).trimmed()));
	}
	return true;
}

} // namespace

lookup_t *obs_module_load_locale(obs_module_t *module, const char *default_locale, const char *locale)
{
	if (!module || !default_locale || !locale)
		return nullptr;
	const QString folder = module->dataPath + QStringLiteral("/locale/");
	auto lookup = std::make_unique<text_lookup>();
	// The default texts go in first and must be there; without them the whole call fails.
	if (!addLocaleFile(*lookup, folder + QString::fromUtf8(default_locale) + QStringLiteral(".ini"))) {
		blog(LOG_WARNING, "Failed to load '%s' text for module: '%s'", default_locale,
		     qPrintable(module->path));
		return nullptr;
	}
	// The chosen language is laid over the default, so a key it lacks keeps the default text. If
	// its file is missing, a warning is logged and the default texts serve alone. The comparison
	// ignores case, so "en-us" does not read the en-US file twice.
	if (qstricmp(locale, default_locale) != 0 &&
	    !addLocaleFile(*lookup, folder + QString::fromUtf8(locale) + QStringLiteral(".ini")))
		blog(LOG_WARNING, "Failed to load '%s' text for module: '%s'", locale, qPrintable(module->path));
	return lookup.release();
}

bool text_lookup_getstr(lookup_t *lookup, const char *lookup_val, const char **out)
{
	if (!lookup || !lookup_val)
		return false;
	const auto found = lookup->texts.constFind(QByteArray(lookup_val));
	if (found == lookup->texts.constEnd())
		return false;
	*out = found->constData();
	return true;
}

void text_lookup_destroy(lookup_t *lookup)
{
	delete lookup;
}

obs_data_t *obs_data_create(void)
{
	++host().liveData;
	return new obs_data;
}

void bfree(void *ptr)
{
	std::free(ptr);
}

obs_data_t *obs_data_create_from_json(const char *json_string)
{
	// A null pointer is read as empty text, which is no JSON object and so ends in the null return
	// below.
	QJsonParseError error{};
	const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json_string ? json_string : ""), &error);
	// As libobs: null (and an error line) for text that is no JSON object.
	if (error.error != QJsonParseError::NoError || !document.isObject()) {
		blog(LOG_ERROR, "obs-data.c: [obs_data_create_from_json] Failed reading json string");
		return nullptr;
	}
	obs_data_t *data = obs_data_create();
	data->values = document.object().toVariantMap();
	return data;
}

const char *obs_data_get_json(obs_data_t *data)
{
	if (!data)
		return nullptr;
	// Rebuilt on each call, so the text shows the values as they are now, and a pointer from an
	// earlier call must not be used any more.
	data->json = QJsonDocument(QJsonObject::fromVariantMap(data->values)).toJson(QJsonDocument::Compact);
	return data->json.constData();
}

const char *obs_data_get_string(obs_data_t *data, const char *name)
{
	if (!data || !name)
		return "";
	// A missing name yields an empty string rather than null; a stored bool reads as "true" or
	// "false".
	data->text = data->values.value(QString::fromUtf8(name)).toString().toUtf8();
	return data->text.constData();
}

void obs_data_release(obs_data_t *data)
{
	if (data && --data->refs == 0) {
		--host().liveData;
		delete data;
	}
}

void obs_data_set_string(obs_data_t *data, const char *name, const char *val)
{
	if (data && name)
		data->values.insert(QString::fromUtf8(name), QString::fromUtf8(val ? val : ""));
}

void obs_data_set_bool(obs_data_t *data, const char *name, bool val)
{
	if (data && name)
		data->values.insert(QString::fromUtf8(name), val);
}

obs_service_t *obs_service_create(const char *id, const char *name, obs_data_t *settings, obs_data_t *)
{
	if (host().failNextService) {
		// Cleared at once, so only this creation fails and the next one goes through.
		host().failNextService = false;
		return nullptr;
	}
	obshost::ServiceRecord record;
	record.type = QString::fromUtf8(id ? id : "");
	record.name = QString::fromUtf8(name ? name : "");
	if (settings)
		record.settings = settings->values;
	return newService(record);
}

const char *obs_service_get_id(const obs_service_t *service)
{
	return service ? service->id.constData() : nullptr;
}

obs_data_t *obs_service_get_settings(const obs_service_t *service)
{
	if (!service)
		return nullptr;
	// The caller gets a separate copy: writing to it leaves the service's record as it was. It
	// counts in liveData until released.
	obs_data_t *data = obs_data_create();
	data->values = service->record.settings;
	return data;
}

void obs_service_release(obs_service_t *service)
{
	releaseService(service);
}

uint64_t obs_output_get_total_bytes(const obs_output_t *output)
{
	return output ? output->totalBytes : 0;
}

int obs_output_get_total_frames(const obs_output_t *output)
{
	return output ? output->totalFrames : 0;
}

int obs_output_get_frames_dropped(const obs_output_t *output)
{
	return output ? output->droppedFrames : 0;
}

void obs_output_release(obs_output_t *output)
{
	if (output)
		--host().outputRefs;
}

// Joins the two into one key: "BasicWindow" and "DockState" give "BasicWindow/DockState". Null
// counts as empty.
static QString configKey(const char *section, const char *name)
{
	return QString::fromUtf8(section ? section : "") + QLatin1Char('/') + QString::fromUtf8(name ? name : "");
}

bool config_get_bool(config_t *config, const char *section, const char *name)
{
	return config && config->values.value(configKey(section, name)).toBool();
}

void config_set_bool(config_t *config, const char *section, const char *name, bool value)
{
	if (config)
		config->values.insert(configKey(section, name), value);
}

const char *config_get_string(config_t *config, const char *section, const char *name)
{
	if (!config)
		return nullptr;
	// Null when nothing is stored. The pointer refers to the host's own copy, which the next
	// exitFrontend() or reset() may replace or drop.
	const auto found = config->strings.constFind(configKey(section, name));
	return found == config->strings.constEnd() ? nullptr : found->constData();
}

// ---- frontend -------------------------------------------------------------

void obs_frontend_add_event_callback(obs_frontend_event_cb callback, void *private_data)
{
	if (!frontendAnswers(__func__))
		return;
	// Pairs are not checked for duplicates: one added twice is called twice per event and needs
	// two removals.
	host().callbacks.push_back({callback, private_data});
}

void obs_frontend_remove_event_callback(obs_frontend_event_cb callback, void *private_data)
{
	if (!frontendAnswers(__func__))
		return;
	auto &callbacks = host().callbacks;
	for (auto it = callbacks.begin(); it != callbacks.end(); ++it) {
		// Function and data must both match, so one function can be registered for several objects
		// and removed for just one of them.
		if (it->callback == callback && it->data == private_data) {
			callbacks.erase(it);
			return;
		}
	}
}

// OBS Studio before 30 (as the host without docks by identifier) lacks these two.
#ifndef OBS_STANDIN_WITHOUT_DOCKS_BY_ID
bool obs_frontend_add_dock_by_id(const char *id, const char *title, void *widget)
{
	if (!frontendAnswers(__func__))
		return false;
	auto &state = host();
	forgetDeletedDocks();
	// Tested before the other checks, so the one-time refusal is used up by the next call even if
	// that call would have failed anyway.
	if (state.refuseNextDock) {
		state.refuseNextDock = false;
		return false;
	}
	const QString dockId = QString::fromUtf8(id ? id : "");
	if (findDock(dockId)) {
		blog(LOG_WARNING, "Dock id '%s' already used!  Duplicate library?", id);
		return false;
	}
	if (!widget || dockId.isEmpty() || state.refusedDockIds.contains(dockId))
		return false;
	QMainWindow *window = obshost::mainWindow();
	// The window owns the dock and setWidget() makes the dock own the widget, so deleting the dock
	// deletes the widget too. On the refusals above, the widget is not touched and stays with the
	// caller.
	auto *dock = new QDockWidget(QString::fromUtf8(title ? title : ""), window);
	// saveState() and restoreState() match docks by object name; without it a saved layout could
	// not find this dock again.
	dock->setObjectName(dockId);
	dock->setWidget(static_cast<QWidget *>(widget));
	window->addDockWidget(Qt::RightDockWidgetArea, dock);
	// As OBS Studio 30 and newer: the dock starts hidden and floating, until a saved layout places it.
	dock->setVisible(false);
	dock->setFloating(true);
	state.docks.append({dockId, dock});
	++state.dockAdds;
	return true;
}

void obs_frontend_remove_dock(const char *id)
{
	if (!frontendAnswers(__func__))
		return;
	auto &state = host();
	forgetDeletedDocks();
	const QString dockId = QString::fromUtf8(id ? id : "");
	for (int i = 0; i < state.docks.size(); ++i) {
		if (state.docks[i].first == dockId) {
			QDockWidget *dock = state.docks[i].second;
			// The entry leaves the list before the dock is deleted, so code that runs during the
			// deletion no longer finds it. An unknown identifier changes nothing.
			state.docks.removeAt(i);
			++state.dockRemoves;
			delete dock;
			return;
		}
	}
}

#endif

void *obs_frontend_add_dock(void *dockPointer)
{
	if (!frontendAnswers(__func__))
		return nullptr;
	auto &state = host();
	auto *dock = static_cast<QDockWidget *>(dockPointer);
	if (!dock)
		return nullptr;
	QMainWindow *window = obshost::mainWindow();
	dock->setParent(window);
	window->addDockWidget(Qt::RightDockWidgetArea, dock);
	// The dock is listed under its object name, so the caller must set that name before the call.
	state.docks.append({dock->objectName(), dock});
	++state.dockAdds;
	// Made for the first dock added this way and reused for later ones; if the window was deleted,
	// the pointer is null and the new window gets its own menu.
	if (!state.docksMenu)
		state.docksMenu = window->menuBar()->addMenu(QStringLiteral("Docks"));
	QAction *action = dock->toggleViewAction();
	state.docksMenu->addAction(action);
	return action;
}

void *obs_frontend_get_main_window(void)
{
	if (!frontendAnswers(__func__))
		return nullptr;
	return host().windowAvailable ? obshost::mainWindow() : nullptr;
}

config_t *obs_frontend_get_user_config(void)
{
	if (!frontendAnswers(__func__))
		return nullptr;
	return &host().userConfig;
}

config_t *obs_frontend_get_global_config(void)
{
	if (!frontendAnswers(__func__))
		return nullptr;
	// The same store as the user configuration, so a value set through one is read through the
	// other.
	return &host().userConfig;
}

bool obs_frontend_streaming_active(void)
{
	if (!frontendAnswers(__func__))
		return false;
	return host().streaming;
}

bool obs_frontend_recording_active(void)
{
	if (!frontendAnswers(__func__))
		return false;
	return host().recording;
}

void obs_frontend_streaming_start(void)
{
	if (!frontendAnswers(__func__))
		return;
	auto &state = host();
	if (state.streaming)
		return;
	// Counts the request at once, while the state changes only when the event loop runs; right
	// after this call streaming still reads as inactive.
	++state.starts;
	postToEventLoop([] {
		auto &s = host();
		// Callbacks see streaming as inactive during STARTING and as active, with an output to
		// fetch, during STARTED.
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STARTING);
		s.streaming = true;
		s.outputAvailable = true;
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STARTED);
	});
}

void obs_frontend_streaming_stop(void)
{
	if (!frontendAnswers(__func__))
		return;
	auto &state = host();
	if (!state.streaming)
		return;
	++state.stops;
	postToEventLoop([] {
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STOPPING);
		// Changed between the two events: STOPPING still finds streaming active, STOPPED does not.
		host().streaming = false;
		obshost::fireEvent(OBS_FRONTEND_EVENT_STREAMING_STOPPED);
	});
}

obs_output_t *obs_frontend_get_streaming_output(void)
{
	if (!frontendAnswers(__func__))
		return nullptr;
	auto &state = host();
	if (!state.outputAvailable)
		return nullptr;
	// Each output handed out raises the count and each obs_output_release() lowers it, so a value
	// above zero at the end of a test shows a missed release.
	++state.outputRefs;
	return &state.output;
}

obs_service_t *obs_frontend_get_streaming_service(void)
{
	if (!frontendAnswers(__func__))
		return nullptr;
	return host().current;
}

char *obs_frontend_get_current_profile_path(void)
{
	if (!frontendAnswers(__func__))
		return nullptr;
	const QByteArray path = obshost::profilePath(host().profile).toUtf8();
	// One byte more than the path, so that the memcpy takes the terminating zero along. The memory
	// comes from malloc because bfree() ends in free.
	char *copy = static_cast<char *>(std::malloc(size_t(path.size()) + 1));
	std::memcpy(copy, path.constData(), size_t(path.size()) + 1);
	return copy;
}

void obs_frontend_set_streaming_service(obs_service_t *service)
{
	if (!frontendAnswers(__func__))
		return;
	auto &state = host();
	if (!service)
		return;
	// The new reference is taken before the old one is dropped. Setting the current service again
	// while it has a single reference would otherwise delete it before it is stored.
	++service->refs;
	releaseService(state.current);
	state.current = service;
}

void obs_frontend_save_streaming_service(void)
{
	if (!frontendAnswers(__func__))
		return;
	auto &state = host();
	// Counts every call that gets this far, even with no service to store. The save is a copy of
	// the record in memory, so later changes of service do not alter it.
	++state.saves;
	if (state.current) {
		state.hasSaved = true;
		state.saved = state.current->record;
	}
}

// ---- controls -------------------------------------------------------------

namespace obshost {

bool loadModule(const QString &path, QString *error)
{
	auto &state = host();
	auto library = std::make_unique<QLibrary>(path);
	// Like OBS Studio, keep the code mapped: timers and deferred deletions may still point into it.
	library->setLoadHints(QLibrary::PreventUnloadHint);
	if (!library->load()) {
		if (error)
			*error = library->errorString();
		return false;
	}
	auto setPointer = resolve<void (*)(obs_module_t *)>(*library, "obs_module_set_pointer");
	auto setLocale = resolve<void (*)(const char *)>(*library, "obs_module_set_locale");
	auto load = resolve<bool (*)()>(*library, "obs_module_load");
	// The entry points are checked before any of them runs, so a library without them is turned
	// away and leaves no trace in the host's state.
	if (!setPointer || !setLocale || !load || !library->resolve("obs_module_unload")) {
		if (error)
			*error = QStringLiteral("missing module entry points");
		library->unload();
		return false;
	}
	auto module = std::make_unique<obs_module>();
	module->path = path;
	// Set before the module's code runs, so that after an earlier exitFrontend() the module can
	// register callbacks and docks again.
	state.frontendAnswers = true;
	// The pointer goes in before the locale, because a module needs its own record to load its
	// texts.
	setPointer(module.get());
	setLocale(state.locale.constData());
	state.modules.push_back({std::move(library), std::move(module)});
	++state.loads;
	// The module is already listed when its load function runs. If that returns false, the caller
	// is told so, but the module stays listed and unloadModule() still unloads it.
	const bool loaded = load();
	restoreDockLayout();
	return loaded;
}

// OBS Studio restores its dock layout once, after every module's load; without a saved one it
// leaves the docks modules added hidden and floating.
void restoreDockLayout()
{
	auto &state = host();
	forgetDeletedDocks();
	// restoreState() returns false for a layout it cannot use, and the docks then fall back to
	// hidden and floating. With no saved layout the window is not created here.
	if (!state.savedDockLayout.isEmpty() && mainWindow()->restoreState(state.savedDockLayout))
		return;
	for (const auto &entry : state.docks) {
		entry.second->setVisible(false);
		entry.second->setFloating(true);
	}
}

// OBS Studio 30 and newer at quit: the layout saved, the exit event, the frontend's callbacks gone and the
// docks deleted with the main window's contents; only then are modules unloaded.
void exitFrontend()
{
	auto &state = host();
	// Makes a second call do nothing, so unloadModule() can follow an exitFrontend() that a test
	// made itself.
	if (!state.frontendAnswers)
		return;
	if (state.window) {
		// Taken before the exit event, so whatever callbacks do to their docks in response does
		// not reach the saved layout.
		state.savedDockLayout = state.window->saveState();
		// Where OBS Studio keeps it between runs.
		state.userConfig.strings.insert(configKey("BasicWindow", "DockState"),
						state.savedDockLayout.toBase64());
	}
	// Callbacks can still use the frontend during this event; it stops answering only afterwards.
	fireEvent(OBS_FRONTEND_EVENT_EXIT);
	state.callbacks.clear();
	state.frontendAnswers = false;
	forgetDeletedDocks();
	// The list is copied and emptied before the docks are deleted, so nothing that runs during the
	// deletions can change the list being walked.
	const auto docks = state.docks;
	state.docks.clear();
	for (const auto &entry : docks)
		delete entry.second.data();
}

void unloadModule()
{
	auto &state = host();
	if (state.modules.empty())
		return;
	exitFrontend();
	// As OBS Studio: in the order of loading.
	for (auto &loaded : state.modules) {
		QLibrary &library = *loaded.library;
		// Unload runs first, as it may still use the module's texts, which obs_module_free_locale
		// then frees. The latter is optional: loadModule() does not ask for it.
		if (auto unload = resolve<void (*)()>(library, "obs_module_unload"))
			unload();
		if (auto freeLocale = resolve<void (*)()>(library, "obs_module_free_locale"))
			freeLocale();
		++state.unloads;
	}
	// Objects the modules scheduled for deletion must go while their code is still mapped.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	for (auto &loaded : state.modules)
		loaded.library->unload();
	state.modules.clear();
}

bool moduleLoaded()
{
	return !host().modules.empty();
}

int moduleLoadCount()
{
	return host().loads;
}

int moduleUnloadCount()
{
	return host().unloads;
}

void fireEvent(int event)
{
	// Works on a copy, so callbacks may add or remove registrations while the event runs. The
	// change counts from the next event: one removed meanwhile is still called for this one.
	const auto callbacks = host().callbacks;
	for (const Callback &entry : callbacks)
		entry.callback(static_cast<obs_frontend_event>(event), entry.data);
}

int eventCallbackCount()
{
	return static_cast<int>(host().callbacks.size());
}

QMainWindow *mainWindow()
{
	auto &state = host();
	// True on first use and again after the window was deleted, so callers always get a live
	// window. setMainWindowAvailable() has no effect here, only on obs_frontend_get_main_window().
	if (!state.window) {
		state.window = new QMainWindow;
		state.window->setObjectName(QStringLiteral("OBSBasic"));
		state.window->setWindowTitle(QStringLiteral("OBS Studio (stand-in host)"));
		state.window->resize(1280, 800);
		// On screen, as OBS Studio's is while modules run: docks shown in it are really shown.
		state.window->show();
	}
	return state.window;
}

void setMainWindowAvailable(bool available)
{
	host().windowAvailable = available;
}

void destroyMainWindow()
{
	// The docks go as children of the window, which turns their pointers null for the clean-up
	// that follows. dockRemoves does not count them.
	delete host().window.data();
	forgetDeletedDocks();
}

void refuseNextDockRegistration()
{
	host().refuseNextDock = true;
}

void refuseDockRegistration(const QString &id)
{
	host().refusedDockIds.append(id);
}

QStringList dockIds()
{
	forgetDeletedDocks();
	QStringList ids;
	for (const auto &entry : host().docks)
		ids << entry.first;
	return ids;
}

int dockAddCount()
{
	return host().dockAdds;
}

int dockRemoveCount()
{
	return host().dockRemoves;
}

void setStreamingActive(bool active)
{
	host().streaming = active;
	// Turning streaming off leaves the output available, as a normal stop does;
	// setOutputAvailable(false) takes it away.
	if (active)
		host().outputAvailable = true;
}

bool streamingActive()
{
	return host().streaming;
}

void setRecordingActive(bool active)
{
	host().recording = active;
}

bool recordingActive()
{
	return host().recording;
}

int streamingStartCount()
{
	return host().starts;
}

int streamingStopCount()
{
	return host().stops;
}

void setOutputAvailable(bool available)
{
	host().outputAvailable = available;
}

void setOutputCounters(quint64 totalBytes, int totalFrames, int droppedFrames)
{
	auto &output = host().output;
	output.totalBytes = totalBytes;
	output.totalFrames = totalFrames;
	output.droppedFrames = droppedFrames;
}

int outputReferencesHeld()
{
	return host().outputRefs;
}

void failNextServiceCreate()
{
	host().failNextService = true;
}

bool hasStreamingService()
{
	return host().current != nullptr;
}

ServiceRecord streamingService()
{
	return host().current ? host().current->record : ServiceRecord{};
}

bool hasSavedStreamingService()
{
	return host().hasSaved;
}

ServiceRecord savedStreamingService()
{
	return host().saved;
}

QString currentProfile()
{
	return host().profile;
}

QString profilePath(const QString &name)
{
	auto &state = host();
	if (!state.profilesRoot)
		state.profilesRoot = std::make_unique<QTemporaryDir>();
	// The profile "Untitled" gets basic/profiles/Untitled under the temporary folder. The folder
	// is created on every call, which does nothing if it exists.
	const QString path = state.profilesRoot->path() + QStringLiteral("/basic/profiles/") + name;
	QDir().mkpath(path);
	return path;
}

// The current profile's service.json loaded, or a default service when it has none.
void loadSavedStreamingService()
{
	auto &state = host();
	ServiceRecord loaded;
	// Type and settings come from the save, but the name is always "default_service", whatever
	// name was saved. Without a save the settings are empty.
	if (state.hasSaved) {
		loaded.type = state.saved.type;
		loaded.settings = state.saved.settings;
	} else {
		loaded.type = QStringLiteral("rtmp_common");
	}
	loaded.name = QStringLiteral("default_service");
	// Drops only the frontend's reference: a service that the plug-in still holds lives on. The
	// new one starts with the frontend's reference.
	releaseService(state.current);
	state.current = newService(loaded);
}

// As OBS Studio: the changing event, the new profile's service loaded, the changed event.
void setCurrentProfile(const QString &name)
{
	auto &state = host();
	if (name == state.profile || name.isEmpty())
		return;
	fireEvent(OBS_FRONTEND_EVENT_PROFILE_CHANGING);
	// Only the saved record is put away, so a service that was set but not saved is lost on the
	// switch.
	state.otherProfiles.insert(state.profile, StoredService{state.hasSaved, state.saved});
	// take() removes the entry, so the current profile is never in otherProfiles as well. For an
	// unknown name it gives an empty record with saved false, and the new profile starts with the
	// default service.
	const StoredService next = state.otherProfiles.take(name);
	state.profile = name;
	state.hasSaved = next.saved;
	state.saved = next.record;
	loadSavedStreamingService();
	fireEvent(OBS_FRONTEND_EVENT_PROFILE_CHANGED);
}

ServiceRecord savedStreamingServiceOf(const QString &profile)
{
	auto &state = host();
	// The current profile's save lives in the state itself, the others' in the map. Either way an
	// empty record means that nothing was saved.
	if (profile == state.profile)
		return state.hasSaved ? state.saved : ServiceRecord{};
	const StoredService stored = state.otherProfiles.value(profile);
	return stored.saved ? stored.record : ServiceRecord{};
}

int streamingServiceSaveCount()
{
	return host().saves;
}

int liveDataObjects()
{
	return host().liveData;
}

int liveServiceObjects()
{
	return host().liveServices;
}

QList<LogLine> logLines()
{
	return host().log;
}

void clearLog()
{
	host().log.clear();
}

QByteArray savedDockLayout()
{
	return host().savedDockLayout;
}

void setConfigBool(const QString &section, const QString &name, bool value)
{
	config_set_bool(&host().userConfig, section.toUtf8().constData(), name.toUtf8().constData(), value);
}

void setLocale(const QByteArray &locale)
{
	// Takes effect at the next loadModule(); modules already loaded are not told.
	host().locale = locale;
}

obs_module_t *sourceDataModule()
{
	return &host().sourceDataModule;
}

// Window, docks, callbacks and modules stay, and so do the load counts and the counts of live
// data, services and output references, so objects held from before still show in them.
void reset()
{
	auto &state = host();
	state.locale = "en-US";
	state.frontendAnswers = true;
	state.savedDockLayout.clear();
	state.userConfig.values.clear();
	state.userConfig.strings.clear();
	state.windowAvailable = true;
	state.refuseNextDock = false;
	state.refusedDockIds.clear();
	state.dockAdds = 0;
	state.dockRemoves = 0;
	state.streaming = false;
	state.recording = false;
	state.starts = 0;
	state.stops = 0;
	state.outputAvailable = false;
	state.output = obs_output{};
	state.failNextService = false;
	// Released rather than deleted, since the plug-in may hold a reference of its own.
	releaseService(state.current);
	state.current = nullptr;
	state.hasSaved = false;
	state.saved = ServiceRecord{};
	state.profile = QStringLiteral("Untitled");
	state.otherProfiles.clear();
	// Deletes the profile folders from disk; the next profilePath() call starts a new temporary
	// folder.
	state.profilesRoot.reset();
	state.saves = 0;
	state.log.clear();
}

} // namespace obshost
