// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What every fuzz target shares: one QApplication under the offscreen platform
// and one initialised controller per process, replies read the way the
// service client reads them, and a clean-up after each input.

#include "controller-access.hpp"
#include "vantiro-operations.hpp"

#include <QByteArray>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

namespace fuzzharness {

// Call from LLVMFuzzerInitialize. With a controller: initialised, its docks in
// the stand-in main window (shown), its timers stopped, a session token set and
// its client pointed at a closed local port.
void start(bool withController = true);

VantiroControllerTestAccess controller();

// The reply object the client would hand to the operation: the body parsed as
// JSON, the object when it is one, else empty, read as the operation reads it
// (its lists cut to their bounds).
QJsonObject replyObject(vantiro::Operation operation, const QByteArray &body);
QByteArray bytes(const uint8_t *data, size_t size);

// Runs posted events and deferred deletions, so memory stays bounded between inputs.
void settle();

// Answers the next modal dialog (if one opens before the event loop turns) with No / Cancel.
void declineNextDialog();

// Aborts with a message when an invariant of the handlers does not hold.
void require(bool condition, const char *what);

} // namespace fuzzharness
