// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Answers modal dialogs (QMessageBox, QInputDialog) from a timer as they come up: while
// the code under test waits in exec(), the timer is the only way to reach them.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class ModalAnswerer : public QObject {
public:
	// Answers the dialog, or returns false to be asked again on the next tick (it waits for
	// something first). The timer pauses while a handler runs, so a handler may spin the event loop.
	using Handler = std::function<bool(QWidget *dialog)>;

	// One handler per dialog, in order. A dialog after the last one, or one left unanswered for
	// about five seconds, is rejected and timedOut() is set: a test never hangs in a dialog
	// nobody expected.
	explicit ModalAnswerer(QList<Handler> handlers);

	// The same handler for every dialog, however many come; none is rejected.
	static std::unique_ptr<ModalAnswerer> forEveryDialog(Handler handler);

	int answered() const { return done; }
	bool timedOut() const { return gaveUp; }

private:
	ModalAnswerer(QList<Handler> handlers, bool everyDialog);
	void tick();

	QTimer timer;
	QList<Handler> queue;
	bool repeat = false;
	QPointer<QWidget> current;
	bool waiting = false;
	int done = 0;
	int ticks = 0;
	bool gaveUp = false;
};
