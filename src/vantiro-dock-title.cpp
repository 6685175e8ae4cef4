// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-dock-title.hpp"

#include <QAbstractButton>
#include <QDockWidget>
#include <QEvent>
#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariant>

namespace {

// The style's icon, drawn as the style draws it; only the sizes it reports are kept.
class SizeRememberingIcon : public QIconEngine {
public:
	explicit SizeRememberingIcon(const QIcon &styleIcon) : icon(styleIcon) {}

	void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
	{
		icon.paint(painter, rect, Qt::AlignCenter, mode, state);
	}

	QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
	{
		return icon.pixmap(size, mode, state);
	}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
	QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
	{
		// Qt asks with the size in device pixels.
		return icon.pixmap(size / scale, scale, mode, state);
	}
#endif

	QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
	{
		const quint64 key = (quint64(quint32(size.width()) & 0xffffff) << 40) |
				    (quint64(quint32(size.height()) & 0xffffff) << 16) | (quint64(mode) << 8) |
				    quint64(state);
		const auto found = sizes.constFind(key);
		if (found != sizes.constEnd())
			return *found;
		// A handful of sizes at most: the button's icon size on the screens it has been on.
		if (sizes.size() >= 16)
			sizes.clear();
		const QSize actual = icon.actualSize(size, mode, state);
		sizes.insert(key, actual);
		return actual;
	}

	QString key() const override
	{
		return QStringLiteral("vantiro-title-button");
	}
	QIconEngine *clone() const override
	{
		return new SizeRememberingIcon(icon);
	}

private:
	QIcon icon;
	QHash<quint64, QSize> sizes;
};

const char wrappedProperty[] = "vantiroTitleIcon";
const char watchedProperty[] = "vantiroTitleWatched";

void wrapButtonIcons(QDockWidget *dock)
{
	for (QAbstractButton *button : dock->findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly)) {
		if (!button->objectName().startsWith(QLatin1String("qt_dockwidget_")))
			continue;
		const QIcon current = button->icon();
		// Already ours, unless the dock set the style's icon again since.
		if (current.cacheKey() == button->property(wrappedProperty).toLongLong())
			continue;
		const QIcon remembering(new SizeRememberingIcon(current));
		button->setIcon(remembering);
		button->setProperty(wrappedProperty, remembering.cacheKey());
	}
}

// The dock sets the style's icons again when it is polished, and after a change of style, parent or
// direction.
class TitleButtonWatcher : public QObject {
public:
	explicit TitleButtonWatcher(QDockWidget *dock) : QObject(dock) { dock->installEventFilter(this); }

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		switch (event->type()) {
		case QEvent::Polish:
		case QEvent::Show:
		case QEvent::StyleChange:
		case QEvent::ParentChange:
		case QEvent::LayoutDirectionChange:
		case QEvent::ApplicationLayoutDirectionChange: {
			// Seen before the dock handles it: wrapped once the dock has set its icons.
			const QPointer<QDockWidget> dock = static_cast<QDockWidget *>(watched);
			QTimer::singleShot(0, this, [dock]() {
				if (dock)
					wrapButtonIcons(dock);
			});
			break;
		}
		default:
			break;
		}
		return false;
	}
};

} // namespace

namespace vantiro {

void rememberTitleButtonSizes(QDockWidget *dock)
{
	if (!dock)
		return;
	if (!dock->property(watchedProperty).toBool()) {
		dock->setProperty(watchedProperty, true);
		new TitleButtonWatcher(dock);
	}
	wrapButtonIcons(dock);
}

} // namespace vantiro
