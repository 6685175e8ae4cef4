// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-chat-list.hpp"

#include "vantiro-text.hpp"
#include "vantiro-ui.hpp"

#include <QApplication>
#include <QColor>
#include <QIconEngine>
#include <QJsonObject>
#include <QJsonValue>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSharedPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVariant>

#include <utility>

using vantiro::displayText;

namespace {

enum class Badge { YouTube, Twitch, Kick, Other };

Badge badgeFor(const QString &provider)
{
	const QString key = provider.toUpper().toLower();
	if (key == QLatin1String("youtube"))
		return Badge::YouTube;
	if (key == QLatin1String("twitch"))
		return Badge::Twitch;
	if (key == QLatin1String("kick"))
		return Badge::Kick;
	return Badge::Other;
}

struct BadgeLook {
	QColor square;
	QString glyph;
	QColor glyphColor;
};

BadgeLook lookOf(Badge badge)
{
	switch (badge) {
	case Badge::YouTube:
		return {QColor(QStringLiteral("#ff0033")), QString(QChar(0x25B6)), Qt::white};
	case Badge::Twitch:
		return {QColor(QStringLiteral("#9146ff")), QStringLiteral("T"), Qt::white};
	case Badge::Kick:
		return {QColor(QStringLiteral("#53fc18")), QStringLiteral("K"), Qt::black};
	case Badge::Other:
		break;
	}
	return {QColor(QStringLiteral("#34e6bd")), QStringLiteral("V"), Qt::white};
}

// Paints a badge into a pixmap of `size` device-independent pixels at the given pixel ratio, so
// that it stays sharp on a high-density screen; the drawing is laid out on 20 x 20 px.
QPixmap paintBadge(Badge badge, const QSize &size, qreal ratio)
{
	const BadgeLook look = lookOf(badge);
	QPixmap pixmap(QSize(qMax(1, qRound(size.width() * ratio)), qMax(1, qRound(size.height() * ratio))));
	pixmap.setDevicePixelRatio(ratio);
	pixmap.fill(Qt::transparent);
	QPainter painter(&pixmap);
	painter.setRenderHint(QPainter::Antialiasing, true);
	painter.scale(size.width() / 20.0, size.height() / 20.0);
	painter.setPen(Qt::NoPen);
	painter.setBrush(look.square);
	painter.drawRoundedRect(QRectF(1, 1, 18, 18), 4, 4, Qt::AbsoluteSize);
	painter.setPen(look.glyphColor);
	QFont font = painter.font();
	font.setWeight(QFont::Bold);
	font.setPixelSize(11);
	painter.setFont(font);
	painter.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, look.glyph);
	return pixmap;
}

// A badge drawn for whatever size and pixel ratio the list asks for, each kept once painted.
class BadgeEngine : public QIconEngine {
public:
	explicit BadgeEngine(Badge kind) : badge(kind) {}

	void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
	{
		const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
		painter->drawPixmap(rect, scaled(rect.size(), ratio, mode, state));
	}

	QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
	{
		return scaled(size, 1.0, mode, state);
	}

	QIconEngine *clone() const override { return new BadgeEngine(badge); }

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
	QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
	{
		// Qt asks with the size in device pixels.
		return scaled(size / scale, scale, mode, state);
	}
#endif

private:
	QPixmap scaled(const QSize &size, qreal ratio, QIcon::Mode, QIcon::State)
	{
		// Asked for on every paint of every row: a key that costs no text.
		const quint64 key = (quint64(quint32(size.width()) & 0xfffff) << 40) |
				    (quint64(quint32(size.height()) & 0xfffff) << 20) |
				    quint64(quint32(qRound(ratio * 1000)) & 0xfffff);
		auto found = painted.constFind(key);
		if (found != painted.constEnd())
			return *found;
		// A handful of sizes at most: the list's icon size on the screens it has been on.
		if (painted.size() >= 8)
			painted.clear();
		const QPixmap pixmap = paintBadge(badge, size, ratio);
		painted.insert(key, pixmap);
		return pixmap;
	}

	Badge badge;
	QHash<quint64, QPixmap> painted;
};

// What a screen reader says the platform is; the badge alone does not say it.
QString platformName(Badge badge, const QString &provider)
{
	switch (badge) {
	case Badge::YouTube:
		return QStringLiteral("YouTube");
	case Badge::Twitch:
		return QStringLiteral("Twitch");
	case Badge::Kick:
		return QStringLiteral("Kick");
	case Badge::Other:
		break;
	}
	return displayText(provider.trimmed());
}

// A row's tool tip: the platform over the whole message, which the row may have had to cut. Made
// rich text from plain text, so that what viewers send shows literally and a long message wraps
// instead of running off the screen; a message past what a tool tip can show is cut too.
QString rowToolTip(const QString &platform, const QString &message)
{
	constexpr int longest = 1000;
	QString text = message.size() > longest ? message.left(longest) + QChar(0x2026) : message;
	if (!platform.isEmpty())
		text = platform + QLatin1Char('\n') + text;
	return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString textOf(const QJsonObject &object, const char *key)
{
	return object.value(QLatin1String(key)).toString();
}

// What a row shows for its provider: worked out once per distinct provider of a reply and
// shared by every row of that provider.
struct ProviderLook {
	QIcon badge;
	QString toolTipPlatform;
	QString platform;
};

// A message row answers the view from what it holds instead of storing a value per role: a
// rebuild of thousands of rows makes one small object each, and the text a screen reader
// reads is made only when one asks for it. Values set on it later are kept as on any row.
class MessageRow : public QListWidgetItem {
public:
	MessageRow(QSharedPointer<const ProviderLook> provider, const QString &text)
	    : QListWidgetItem(nullptr, QListWidgetItem::UserType), look(std::move(provider)), shown(text)
	{
	}

	QVariant data(int role) const override
	{
		// Whatever was set on the row since it was made wins.
		const QVariant set = QListWidgetItem::data(role);
		if (set.isValid())
			return set;
		switch (role) {
		case Qt::DisplayRole:
		case Qt::EditRole:
			return shown;
		case Qt::DecorationRole:
			return look->badge;
		case Qt::ToolTipRole:
			return rowToolTip(look->toolTipPlatform, shown);
		case Qt::AccessibleTextRole:
			if (look->platform.isEmpty())
				return QVariant();
			return vantiro::text("Chat.MessageSpoken").arg(look->platform, shown);
		default:
			return QListWidgetItem::data(role);
		}
	}

private:
	QSharedPointer<const ProviderLook> look;
	QString shown;
};

// Every row is one line as wide as the list. The rows share one measure, which Qt takes from the
// newest row: measured on a sample text, it is the least a row needs, so rows span the list and
// no sideways scroll bar follows a long message. A message is cut to what its row can show before
// the style shapes it, or one huge message would make every repaint of the list slow.
class ChatRowDelegate : public QStyledItemDelegate {
public:
	using QStyledItemDelegate::QStyledItemDelegate;

	QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
	{
		QStyleOptionViewItem sample(option);
		QStyledItemDelegate::initStyleOption(&sample, index);
		sample.text = QStringLiteral("Mg");
		if (lines() == 2)
			sample.text += QChar(QChar::LineSeparator) + sample.text;
		const QWidget *widget = sample.widget;
		const QStyle *style = widget ? widget->style() : QApplication::style();
		return style->sizeFromContents(QStyle::CT_ItemViewItem, &sample, QSize(), widget);
	}

protected:
	void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
	{
		QStyledItemDelegate::initStyleOption(option, index);
		if (lines() == 2)
			option->features |= QStyleOptionViewItem::WrapText;
		option->text = cutToShow(option->text, option->rect.width() * lines());
	}

private:
	int lines() const
	{
		const auto *list = qobject_cast<const VantiroChatList *>(parent());
		return list ? list->linesPerRow() : 1;
	}

	// No glyph is narrower than a pixel, so a row never shows more characters than it is wide.
	static QString cutToShow(const QString &text, int width)
	{
		if (width <= 0 || text.size() <= width)
			return text;
		int keep = width;
		if (text.at(keep - 1).isHighSurrogate())
			--keep;
		return text.left(keep) + QChar(0x2026);
	}
};

// The row's line filled in one pass: markers inside the values stay as they are.
QString messageText(const QString &line, const QJsonObject &message)
{
	return line.arg(displayText(textOf(message, "channel")), displayText(textOf(message, "author")),
			displayText(textOf(message, "text")));
}

} // namespace

VantiroChatList::VantiroChatList(QWidget *parent) : QListWidget(parent)
{
	setObjectName(QStringLiteral("chatList"));
	setIconSize(QSize(20, 20));
	// Rows are one line each (service text shows no line break), so the first row's measure is every
	// row's: the list is laid out without measuring thousands of texts.
	setUniformItemSizes(true);
	setItemDelegate(new ChatRowDelegate(this));
}

// Narrower than a message of ordinary length with its channel and author, each row takes two lines,
// wrapped: on one, a laptop's chat column would show no more than who wrote.
void VantiroChatList::resizeEvent(QResizeEvent *event)
{
	QListWidget::resizeEvent(event);
	const int lines = viewport()->width() < fontMetrics().averageCharWidth() * 64 ? 2 : 1;
	if (lines == rowLines)
		return;
	rowLines = lines;
	// Every row has the first row's height: measured again at the next layout.
	scheduleDelayedItemsLayout();
}

bool VantiroChatList::showMessages(const QJsonArray &messages)
{
	if (showsMessages && messages.size() == shown.size() && messages == shown)
		// Compares nothing when the client handed on the same array; stops at the first difference.
		return false;
	// Read back in the list, the streamer keeps their place; at its end, the list follows the chat.
	const bool following = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
	const int topRow = indexAt(QPoint(1, 1)).row();
	const qsizetype gone = showsMessages ? continuedAfter(messages) : -1;
	if (gone >= 0) {
		// In one removal: row by row, the view would be told of each.
		if (gone > 0)
			model()->removeRows(0, int(gone));
		appendRows(messages, shown.size() - gone);
	} else {
		const int keptScroll = verticalScrollBar()->value();
		setUpdatesEnabled(false);
		clear();
		appendRows(messages, 0);
		setUpdatesEnabled(true);
		if (!following)
			verticalScrollBar()->setValue(keptScroll);
	}
	shown = messages;
	showsMessages = true;
	if (following)
		scrollToBottom();
	else if (gone > 0 && topRow >= 0)
		keepTopRow(int(topRow - gone));
	return true;
}

void VantiroChatList::keepTopRow(int row)
{
	if (row < 0)
		scrollToTop();
	else
		scrollTo(model()->index(row, 0), QAbstractItemView::PositionAtTop);
}

void VantiroChatList::showNotice(const QString &text)
{
	clear();
	addItem(text);
	shown = QJsonArray();
	showsMessages = false;
}

qsizetype VantiroChatList::continuedAfter(const QJsonArray &messages) const
{
	const qsizetype count = shown.size();
	if (count == 0 || messages.isEmpty())
		return -1;
	const QJsonValue first = messages.at(0);
	const QJsonValue last = shown.at(count - 1);
	// Equal sizes were found unequal as a whole, so at least one row goes; never more rows stay
	// than the new list holds.
	qsizetype gone = qMax<qsizetype>(count - messages.size(), messages.size() == count ? 1 : 0);
	for (; gone < count; ++gone) {
		// The boundaries first: the newest shown message must sit where the oldest kept one
		// puts it. Only then is the overlap compared, once, so hostile repeats stay linear.
		const qsizetype kept = count - gone;
		if (shown.at(gone) != first || messages.at(kept - 1) != last)
			continue;
		for (qsizetype i = 1; i + 1 < kept; ++i)
			if (messages.at(i) != shown.at(gone + i))
				return -1;
		return gone;
	}
	return -1;
}

void VantiroChatList::appendRows(const QJsonArray &messages, qsizetype from)
{
	const QString line = vantiro::text("Chat.MessageLine");
	QHash<QString, QSharedPointer<const ProviderLook>> looks;
	// Rows mostly come in runs of one provider: the last one found is tried first.
	QString lastProvider;
	QSharedPointer<const ProviderLook> lastLook;
	for (qsizetype i = from; i < messages.size(); ++i) {
		const QJsonObject message = messages.at(i).toObject();
		const QString provider = textOf(message, "provider");
		if (!lastLook || provider != lastProvider) {
			QSharedPointer<const ProviderLook> &look = looks[provider];
			if (!look) {
				const Badge kind = badgeFor(provider);
				look.reset(new ProviderLook{badge(int(kind)), displayText(provider.toUpper()),
							    platformName(kind, provider)});
			}
			lastProvider = provider;
			lastLook = look;
		}
		addItem(new MessageRow(lastLook, messageText(line, message)));
	}
}

QIcon VantiroChatList::badge(int kind)
{
	auto found = badges.constFind(kind);
	if (found != badges.constEnd())
		return *found;
	const QIcon icon(new BadgeEngine(Badge(kind)));
	badges.insert(kind, icon);
	return icon;
}
