// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The operating system's credential store, through QtKeychain. Never falls back
// to plain text: where no store answers, nothing is stored.
namespace VantiroCredentialStore {

// Reads an entry without waiting: done gets the text once, from the event loop, within a
// bounded time (a locked store can prompt and never answer). An absent entry, an error or the
// bound passing all give an empty text; nothing is called once context is gone.
void read(const QString &key, QObject *context, std::function<void(const QString &)> done);

// The same, waiting in a nested loop until it has the answer; for tests.
QString read(const QString &key);

// Writes and deletions are queued by QtKeychain and run in order in the background.
void write(const QString &key, const QString &value);
void remove(const QString &key);

// Waits (bounded) until the writes and deletions started so far have finished.
void waitForPendingJobs();

} // namespace VantiroCredentialStore
