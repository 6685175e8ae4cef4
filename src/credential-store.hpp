// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The operating system's credential store, through QtKeychain. Never falls back
// to plain text: where no store answers, nothing is stored.
namespace VantiroCredentialStore {

// Reads an entry without waiting: done gets the text once, from the event loop, whenever the
// store answers (a store waiting for the user to unlock it can take minutes, or never answer).
// An absent entry or an error gives an empty text; nothing is called once context is gone.
void read(const QString &key, QObject *context, std::function<void(const QString &)> done);

// The same, waiting in a nested loop (bounded) until it has the answer; for tests.
QString read(const QString &key);

// Writes and deletions are queued by QtKeychain and run in order in the background. A write the
// store refuses or cannot take calls refused, from the event loop, unless context is gone.
void write(const QString &key, const QString &value);
void write(const QString &key, const QString &value, QObject *context, std::function<void()> refused);
void remove(const QString &key);

// Waits until the writes and deletions started so far have finished, or about two seconds in all
// have passed, however many there are.
void waitForPendingJobs();

} // namespace VantiroCredentialStore
