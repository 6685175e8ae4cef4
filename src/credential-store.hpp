#pragma once

#include <QString>

// The operating system's credential store, through QtKeychain. Never falls back
// to plain text: where no store answers, nothing is stored.
namespace VantiroCredentialStore {

// Reads an entry, waiting at most a bounded time (a locked store can prompt and
// never answer). An absent entry, an error or a time-out all read as empty.
QString read(const QString &key);

// Writes and deletions are queued by QtKeychain and run in order in the background.
void write(const QString &key, const QString &value);
void remove(const QString &key);

// Waits (bounded) until the writes and deletions started so far have finished.
void waitForPendingJobs();

} // namespace VantiroCredentialStore
