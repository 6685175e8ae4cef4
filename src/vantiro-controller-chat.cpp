// The chat dock: the merged message list, send targets and sending.

#include "vantiro-controller.hpp"
#include "vantiro-ui.hpp"

#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

using namespace vantiro;

namespace {

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
using HashValue = size_t;
#else
using HashValue = uint;
#endif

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

QPixmap paintBadge(Badge badge)
{
	QColor square(QStringLiteral("#34e6bd"));
	QString glyph = QStringLiteral("V");
	QColor glyphColor(Qt::white);
	switch (badge) {
	case Badge::YouTube:
		square = QColor(QStringLiteral("#ff0033"));
		glyph = QString(QChar(0x25B6));
		break;
	case Badge::Twitch:
		square = QColor(QStringLiteral("#9146ff"));
		glyph = QStringLiteral("T");
		break;
	case Badge::Kick:
		square = QColor(QStringLiteral("#53fc18"));
		glyph = QStringLiteral("K");
		glyphColor = Qt::black;
		break;
	case Badge::Other:
		break;
	}

	QPixmap pixmap(20, 20);
	pixmap.fill(Qt::transparent);
	QPainter painter(&pixmap);
	painter.setRenderHint(QPainter::Antialiasing, true);
	painter.setPen(Qt::NoPen);
	painter.setBrush(square);
	painter.drawRoundedRect(QRectF(1, 1, 18, 18), 4, 4, Qt::AbsoluteSize);
	painter.setPen(glyphColor);
	QFont font = painter.font();
	font.setWeight(QFont::Bold);
	font.setPixelSize(11);
	painter.setFont(font);
	painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
	return pixmap;
}

// Draws the chat rows as the default delegate does, and remembers what rows measure. A rebuild replaces
// every row, yet most of them carry the same text as before; measuring text dominates the rebuild of a
// long list, so sizes are kept from the previous rows. Each badge is painted once and shared by every row.
class ChatRowDelegate : public QStyledItemDelegate {
public:
	explicit ChatRowDelegate(QListWidget *list) : QStyledItemDelegate(list) { list->installEventFilter(this); }

	// A new theme or font measures differently, also where the style object stays the same.
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		// The base class's filter is for item editors; the list itself must not go through it.
		if (watched != parent())
			return QStyledItemDelegate::eventFilter(watched, event);
		if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
			sizes.clear();
			previousSizes.clear();
		}
		return false;
	}

	QIcon badge(Badge kind)
	{
		auto found = badges.constFind(int(kind));
		if (found != badges.constEnd())
			return *found;
		const QIcon painted(paintBadge(kind));
		badges.insert(int(kind), painted);
		return painted;
	}

	// Keeps only the sizes of the rows shown last, so the cache never outgrows two lists.
	void beginRebuild()
	{
		if (sizes.isEmpty())
			return;
		previousSizes = std::move(sizes);
		sizes.clear();
	}

	QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
	{
		const Context context{option.font, option.decorationSize,
				      option.widget ? option.widget->style() : nullptr};
		if (!(context == measuredIn)) {
			sizes.clear();
			previousSizes.clear();
			measuredIn = context;
		}
		const RowKey key{index.data(Qt::DisplayRole).toString(), index.data(Qt::DecorationRole).isValid()};
		auto found = sizes.constFind(key);
		if (found != sizes.constEnd())
			return *found;
		auto earlier = previousSizes.constFind(key);
		const QSize size =
			earlier != previousSizes.constEnd() ? *earlier : QStyledItemDelegate::sizeHint(option, index);
		sizes.insert(key, size);
		return size;
	}

private:
	struct Context {
		QFont font;
		QSize decoration;
		const QStyle *style = nullptr;
		bool operator==(const Context &other) const
		{
			return font == other.font && decoration == other.decoration && style == other.style;
		}
	};
	struct RowKey {
		QString text;
		bool icon = false;
		bool operator==(const RowKey &other) const { return icon == other.icon && text == other.text; }
	};
	friend HashValue qHash(const RowKey &key, HashValue seed)
	{
		return qHash(key.text, seed) ^ HashValue(key.icon);
	}

	QHash<int, QIcon> badges;
	mutable Context measuredIn;
	mutable QHash<RowKey, QSize> sizes;
	mutable QHash<RowKey, QSize> previousSizes;
};

ChatRowDelegate *rowDelegateOf(QListWidget *list)
{
	auto *delegate = dynamic_cast<ChatRowDelegate *>(list->itemDelegate());
	if (!delegate) {
		delegate = new ChatRowDelegate(list);
		list->setItemDelegate(delegate);
	}
	return delegate;
}

// Tool tips that look like markup are rendered as rich text; what viewers send must show literally.
QString plainToolTip(const QString &text)
{
	return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

QString textOf(const QJsonObject &object, const char *key)
{
	return object.value(QLatin1String(key)).toString();
}

QString wholeNumberText(const QJsonValue &value)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
	// Integers the JSON reader kept exactly must not lose digits through a double.
	const qint64 whole = value.toInteger(0);
	if (whole == value.toInteger(1))
		return QString::number(whole);
#endif
	const double truncated = std::trunc(value.toDouble());
	if (std::fabs(truncated) < 9223372036854775808.0)
		return QString::number(static_cast<qint64>(truncated));
	return QString::number(truncated, 'f', 0);
}

QString channelIdOf(const QJsonObject &adapter)
{
	const QJsonValue id = adapter.value(QStringLiteral("channelId"));
	if (id.isString())
		return id.toString().trimmed();
	if (id.isDouble())
		return wholeNumberText(id);
	return QString();
}

bool isConnected(const QJsonObject &adapter)
{
	return adapter.value(QStringLiteral("connected")).toBool(false);
}

// What a row shows for its provider: worked out once per distinct provider of a reply.
struct ProviderLook {
	QIcon badge;
	QString toolTip;
};

void renderMessageRows(QListWidget *list, const QJsonArray &messages)
{
	ChatRowDelegate *rows = rowDelegateOf(list);
	QHash<QString, ProviderLook> looks;
	rows->beginRebuild();
	list->setUpdatesEnabled(false);
	list->clear();
	for (const QJsonValue &value : messages) {
		const QJsonObject message = value.toObject();
		const QString provider = textOf(message, "provider");
		auto look = looks.find(provider);
		if (look == looks.end())
			look = looks.insert(provider,
					    {rows->badge(badgeFor(provider)), plainToolTip(provider.toUpper())});
		auto *item = new QListWidgetItem(
			look->badge,
			QStringLiteral("%1 \u2022 %2: %3")
				.arg(textOf(message, "channel"), textOf(message, "author"), textOf(message, "text")));
		item->setData(Qt::ToolTipRole, look->toolTip);
		list->addItem(item);
	}
	list->setUpdatesEnabled(true);
}

void rebuildTargets(QComboBox *combo, const QJsonArray &adapters)
{
	const QString remembered = combo->currentData().toString();
	combo->setUpdatesEnabled(false);
	combo->clear();
	combo->addItem(QStringLiteral("All connected channels"), QStringLiteral("all"));

	QStringList providers;
	for (const QJsonValue &value : adapters) {
		const QJsonObject adapter = value.toObject();
		if (!isConnected(adapter))
			continue;
		const QString provider = textOf(adapter, "provider").toLower();
		if (!providers.contains(provider))
			providers.append(provider);
		combo->addItem(QStringLiteral("%1 \u2022 %2").arg(provider.toUpper(), textOf(adapter, "channel")),
			       QStringLiteral("channel:%1").arg(channelIdOf(adapter)));
	}
	int position = 1;
	for (const QString &provider : providers)
		combo->insertItem(position++, QStringLiteral("All %1 channels").arg(provider.toUpper()),
				  QStringLiteral("provider:%1").arg(provider));

	const int kept = combo->findData(remembered, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
	combo->setCurrentIndex(kept >= 0 ? kept : 0);
	combo->setUpdatesEnabled(true);
}

} // namespace

QWidget *VantiroController::buildChatDock()
{
	QVBoxLayout *layout = nullptr;
	QWidget *root = makeDockRoot(10, 8, &layout);

	chatList = new QListWidget(root);
	chatList->setIconSize(QSize(20, 20));
	chatList->setItemDelegate(new ChatRowDelegate(chatList));
	chatList->addItem(QStringLiteral("Loading connected platform chats..."));
	layout->addWidget(chatList, 1);

	auto *row = new QHBoxLayout;
	chatTargetCombo = new QComboBox(root);
	chatTargetCombo->addItem(QStringLiteral("All channels"));
	row->addWidget(chatTargetCombo, 0);
	chatInput = new QLineEdit(root);
	chatInput->setPlaceholderText(QStringLiteral("Send to the selected live chat"));
	chatInput->setEnabled(false);
	row->addWidget(chatInput, 1);
	chatSendButton = new QPushButton(QStringLiteral("Send"), root);
	chatSendButton->setEnabled(false);
	row->addWidget(chatSendButton, 0);
	layout->addLayout(row, 0);
	chatStatusLabel = statusLine(root);
	layout->addWidget(chatStatusLabel);

	connect(chatSendButton, &QPushButton::clicked, this, &VantiroController::sendChat);
	// click() does nothing while the button is disabled, so Return cannot send then either.
	connect(chatInput, &QLineEdit::returnPressed, chatSendButton, &QPushButton::click);
	return root;
}

void VantiroController::sendChat()
{
	if (!chatInput)
		return;
	const QString text = chatInput->text().trimmed();
	if (text.isEmpty())
		return;
	const QString target = chatTargetCombo ? chatTargetCombo->currentData().toString() : QString();
	if (target.startsWith(QLatin1String("channel:")))
		api.sendChatMessage(text, target.mid(8), QString());
	else if (target.startsWith(QLatin1String("provider:")))
		api.sendChatMessage(text, QString(), target.mid(9));
	else
		api.sendChatMessage(text, QString(), QString());
}

void VantiroController::handleChatLoaded(const QJsonArray &messages, const QJsonArray &adapters)
{
	if (!chatList || !chatTargetCombo)
		return;

	// Replies repeat every few seconds; leave the list alone unless it really changed.
	bool rendered = false;
	const QString messagesJson = compactJson(messages);
	if (messagesJson != chatMessagesJson) {
		renderMessageRows(chatList, messages);
		chatMessagesJson = messagesJson;
		rendered = true;
	}

	int connectedCount = 0;
	QStringList statusLines;
	for (const QJsonValue &value : adapters) {
		const QJsonObject adapter = value.toObject();
		if (isConnected(adapter))
			++connectedCount;
		else
			statusLines.append(
				QStringLiteral("%1: %2").arg(textOf(adapter, "channel"), textOf(adapter, "detail")));
	}

	const QString adaptersJson = compactJson(adapters);
	if (adaptersJson != chatChannelsJson) {
		rebuildTargets(chatTargetCombo, adapters);
		chatChannelsJson = adaptersJson;
	}

	if (rendered && messages.isEmpty())
		chatList->addItem(connectedCount > 0 ? QStringLiteral("Chat connected. Waiting for viewer messages.")
						     : statusLines.join(QLatin1Char('\n')));

	const bool canSend = connectedCount > 0;
	if (chatInput)
		chatInput->setEnabled(canSend);
	if (chatSendButton)
		chatSendButton->setEnabled(canSend);

	if (rendered && !messages.isEmpty())
		chatList->scrollToBottom();
}

void VantiroController::handleChatMessageSent()
{
	if (chatInput)
		chatInput->clear();
	api.fetchChatMessages();
}
