// SPDX-License-Identifier: GPL-2.0-or-later
#include "modal-answerer.hpp"

#include <QApplication>
#include <QDialog>

ModalAnswerer::ModalAnswerer(QList<Handler> handlers) : ModalAnswerer(std::move(handlers), false) {}

ModalAnswerer::ModalAnswerer(QList<Handler> handlers, bool everyDialog)
    : queue(std::move(handlers)), repeat(everyDialog)
{
	timer.setInterval(5);
	connect(&timer, &QTimer::timeout, this, [this]() { tick(); });
	timer.start();
}

std::unique_ptr<ModalAnswerer> ModalAnswerer::forEveryDialog(Handler handler)
{
	return std::unique_ptr<ModalAnswerer>(new ModalAnswerer({std::move(handler)}, true));
}

void ModalAnswerer::tick()
{
	QWidget *dialog = QApplication::activeModalWidget();
	if (!dialog)
		return;
	if (!repeat && (++ticks > 1000 || done >= queue.size())) {
		gaveUp = true;
		if (auto *box = qobject_cast<QDialog *>(dialog))
			box->reject();
		return;
	}
	if (dialog == current.data() && !waiting)
		return;
	current = dialog;
	timer.stop();
	waiting = !queue[repeat ? 0 : done](dialog);
	timer.start();
	if (!waiting) {
		++done;
		ticks = 0;
	}
}
