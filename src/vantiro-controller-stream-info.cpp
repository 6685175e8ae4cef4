// The stream information dock: the profile fields, saving and category search.

#include "vantiro-controller.hpp"
#include "vantiro-ui.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTextEdit>
#include <QVBoxLayout>

#include <utility>

using namespace vantiro;

namespace {

// The service reads only strings; anything else shows as an empty field.
QString textOf(const QJsonValue &value)
{
	return value.toString();
}

// The typed text is a value in its own right: it need not match a suggestion, and saveStreamInfo
// sends it as it stands.
QComboBox *makeCategoryCombo(const QString &placeholder, QWidget *parent)
{
	auto *combo = new QComboBox(parent);
	combo->setEditable(true);
	// Pressing Return must not add the typed text to the suggestions.
	combo->setInsertPolicy(QComboBox::NoInsert);
	// The width follows the minimum length set below, not the longest item, so a long category
	// name cannot widen the dock.
	combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
	combo->setMinimumContentsLength(20);
	if (QLineEdit *edit = combo->lineEdit())
		edit->setPlaceholderText(placeholder);
	return combo;
}

// Empty pieces are dropped before trimming, so " , " still yields one empty tag.
QJsonArray tagsFromText(const QString &text)
{
	// "IRL, basketball,,chill" gives three tags: the piece between the double commas is skipped
	// and the space before "basketball" is trimmed.
	QJsonArray tags;
	const QStringList pieces = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
	for (const QString &piece : pieces)
		tags.append(piece.trimmed());
	return tags;
}

// Writes the form that tagsFromText reads back. A value that is no array gives an empty field.
QString tagsToText(const QJsonValue &value)
{
	QStringList tags;
	const QJsonArray array = value.toArray();
	for (const QJsonValue &tag : array)
		tags.append(textOf(tag));
	return tags.join(QStringLiteral(", "));
}

// An entry counts as a success only if its "ok" is the boolean true; a missing or other value
// makes it a failure. Two successes and a failed kick entry with the error "expired" read "Updated
// 2. kick: expired".
QString syncResultText(const QJsonArray &syncResults)
{
	qint32 succeeded = 0;
	QStringList failures;
	for (const QJsonValue &value : syncResults) {
		const QJsonObject result = value.toObject();
		if (result.value(QStringLiteral("ok")).toBool(false)) {
			++succeeded;
			continue;
		}
		// Both texts go in with one call, so a "%2" inside a channel name is not taken for a
		// placeholder, as it could be with chained calls.
		failures.append(QStringLiteral("%1: %2").arg(textOf(result.value(QStringLiteral("channel"))),
							     textOf(result.value(QStringLiteral("error")))));
	}
	// An empty result list also ends here and reports 0 channels.
	if (failures.isEmpty())
		return QStringLiteral("Stream information pushed to %1 connected channel(s).").arg(succeeded);
	return QStringLiteral("Updated %1. %2").arg(QString::number(succeeded), failures.join(QLatin1Char(' ')));
}

// Puts text, cursor and selection back as they were, so a refill never moves what the user is typing.
struct EditState {
	QString text;
	int cursor = 0;
	// -1 is what QLineEdit reports when nothing is selected.
	int selectionStart = -1;
	int selectionLength = 0;
};

// Has to run before the combo is emptied, since it reads the live edit field. Without an edit
// field, only the text is filled in and the positions keep their defaults.
EditState captureEditState(const QComboBox *combo)
{
	EditState state;
	state.text = combo->currentText();
	if (const QLineEdit *edit = combo->lineEdit()) {
		state.cursor = edit->cursorPosition();
		state.selectionStart = edit->selectionStart();
		state.selectionLength = edit->selectionLength();
	}
	return state;
}

void restoreEditState(QComboBox *combo, const EditState &state)
{
	combo->setCurrentText(state.text);
	QLineEdit *edit = combo->lineEdit();
	// The positions were measured in the saved text; if the field now holds another one, they
	// would point at the wrong characters.
	if (!edit || edit->text() != state.text)
		return;
	// With characters 2 to 5 selected and the cursor at 2, the call is setSelection(5, -3): it
	// selects backwards and ends with the cursor at 2 again.
	if (state.selectionStart >= 0 && state.selectionLength > 0) {
		// setSelection leaves the cursor at its far end; start from the side the cursor was on.
		if (state.cursor == state.selectionStart)
			edit->setSelection(state.selectionStart + state.selectionLength, -state.selectionLength);
		else
			edit->setSelection(state.selectionStart, state.selectionLength);
	} else {
		// Setting the text moved the cursor to the end, so without this, typing in the middle of a
		// word would jump.
		edit->setCursorPosition(state.cursor);
	}
}

} // namespace

void VantiroController::buildStreamInfoDock(QWidget *root, QVBoxLayout *layout)
{
	layout->addWidget(heading(QStringLiteral("Stream Information"), root));
	layout->addWidget(muted(QStringLiteral("Updates apply to selected channels. Twitch and Kick categories open as "
					       "searchable dropdowns."),
				root));

	titleEdit = new QLineEdit(root);
	descriptionEdit = new QTextEdit(root);
	// Pasted formatting is dropped on entry, so the field shows the same plain text that saving
	// reads.
	descriptionEdit->setAcceptRichText(false);
	descriptionEdit->setMaximumHeight(90);
	// Tab moves on to the next field, as in every other field of the dock.
	descriptionEdit->setTabChangesFocus(true);
	notificationEdit = new QLineEdit(root);
	notificationEdit->setPlaceholderText(
		QStringLiteral("Stored in Vantiro; Twitch/Kick do not expose custom notification text"));
	notificationEdit->setToolTip(
		QStringLiteral("Twitch and Kick control follower notifications and do not expose a "
			       "custom go-live notification field through their channel APIs."));
	twitchCategoryCombo = makeCategoryCombo(QStringLiteral("Type to search Twitch"), root);
	kickCategoryCombo = makeCategoryCombo(QStringLiteral("Type to search Kick"), root);
	tagsEdit = new QLineEdit(root);
	tagsEdit->setPlaceholderText(QStringLiteral("IRL, basketball, chill"));

	auto *form = new QFormLayout;
	// The table copies the pointers, so the fields must all have been created above it. Its order
	// is the order of the rows on screen.
	const std::pair<const char *, QWidget *> rows[] = {
		{"Title", titleEdit},
		{"Description", descriptionEdit},
		{"Vantiro go-live note", notificationEdit},
		{"Twitch category", twitchCategoryCombo},
		{"Kick category", kickCategoryCombo},
		{"Tags", tagsEdit},
	};
	for (const auto &[label, field] : rows) {
		const QString name = QString::fromUtf8(label);
		form->addRow(name, field);
		// A screen reader names each field, and a category's edit field, after its row.
		field->setAccessibleName(name);
		if (auto *combo = qobject_cast<QComboBox *>(field); combo && combo->lineEdit())
			combo->lineEdit()->setAccessibleName(name);
	}
	// The dock's layout takes ownership of the form here; it was created without a parent.
	layout->addLayout(form);

	auto *saveButton = new QPushButton(QStringLiteral("Save Stream Information"), root);
	saveButton->setAccessibleName(saveButton->text());
	layout->addWidget(saveButton);
	// Starts empty and is shared by loading, saving and category search: the latest message
	// replaces the one before.
	streamInfoStatusLabel = muted(QString(), root);
	layout->addWidget(streamInfoStatusLabel);
	layout->addStretch(1);

	connect(saveButton, &QPushButton::clicked, this, &VantiroController::saveStreamInfo);
	// textEdited fires for the user's own edits only, never for text set by code or a picked item.
	connect(twitchCategoryCombo->lineEdit(), &QLineEdit::textEdited, this,
		[this](const QString &text) { searchCategories(QStringLiteral("twitch"), text); });
	connect(kickCategoryCombo->lineEdit(), &QLineEdit::textEdited, this,
		[this](const QString &text) { searchCategories(QStringLiteral("kick"), text); });
}

// Sends the whole profile, not just what changed: each key is present, and a field that was not
// built goes out as an empty value.
void VantiroController::saveStreamInfo()
{
	QJsonObject profile;
	profile.insert(QStringLiteral("title"), titleEdit ? titleEdit->text().trimmed() : QString());
	profile.insert(QStringLiteral("description"),
		       descriptionEdit ? descriptionEdit->toPlainText().trimmed() : QString());
	profile.insert(QStringLiteral("notification"),
		       notificationEdit ? notificationEdit->text().trimmed() : QString());
	profile.insert(QStringLiteral("twitchCategory"),
		       twitchCategoryCombo ? twitchCategoryCombo->currentText().trimmed() : QString());
	profile.insert(QStringLiteral("kickCategory"),
		       kickCategoryCombo ? kickCategoryCombo->currentText().trimmed() : QString());
	profile.insert(QStringLiteral("tags"), tagsFromText(tagsEdit ? tagsEdit->text() : QString()));
	api.saveStreamProfile(profile);
	// Stands until a later message replaces it, normally the result from handleStreamProfileSaved.
	if (streamInfoStatusLabel)
		streamInfoStatusLabel->setText(QStringLiteral("Saving..."));
}

void VantiroController::searchCategories(const QString &provider, const QString &text)
{
	// Counted without surrounding spaces, so "a " starts no search while "ab" does. Suggestions
	// already in the list stay.
	if (text.trimmed().size() < 2)
		return;
	// The client trims the query itself.
	api.fetchCategories(provider, text);
}

// Overwrites what is in the fields, and a key missing from the profile empties its field. Text set
// here does not emit textEdited, so filling in the categories starts no search.
void VantiroController::handleStreamProfileLoaded(const QJsonObject &profile)
{
	if (titleEdit)
		titleEdit->setText(textOf(profile.value(QStringLiteral("title"))));
	if (descriptionEdit)
		descriptionEdit->setPlainText(textOf(profile.value(QStringLiteral("description"))));
	if (notificationEdit)
		notificationEdit->setText(textOf(profile.value(QStringLiteral("notification"))));
	if (twitchCategoryCombo)
		twitchCategoryCombo->setCurrentText(textOf(profile.value(QStringLiteral("twitchCategory"))));
	if (kickCategoryCombo)
		kickCategoryCombo->setCurrentText(textOf(profile.value(QStringLiteral("kickCategory"))));
	if (tagsEdit)
		tagsEdit->setText(tagsToText(profile.value(QStringLiteral("tags"))));
	if (streamInfoStatusLabel)
		streamInfoStatusLabel->setText(QStringLiteral("Synced with Vantiro."));
}

// The returned profile is left unused: writing it into the fields would overwrite what the user
// has typed since pressing save.
void VantiroController::handleStreamProfileSaved(const QJsonObject &, const QJsonArray &syncResults)
{
	if (streamInfoStatusLabel)
		streamInfoStatusLabel->setText(syncResultText(syncResults));
}

void VantiroController::handleCategoriesLoaded(const QString &provider, const QJsonArray &categories)
{
	// Any provider other than "twitch" fills the Kick combo, so a further provider needs its own
	// case here.
	QComboBox *combo = provider == QLatin1String("twitch") ? twitchCategoryCombo : kickCategoryCombo;
	if (!combo)
		return;

	// Emptying the combo and adding the first item rewrite the edit field; put the user's text back.
	const EditState typed = captureEditState(combo);
	// Keeps the combo's own signals from reporting the passing states of the refill. The earlier
	// setting is remembered, because a caller may already have blocked them.
	const bool wasBlocked = combo->blockSignals(true);
	combo->clear();
	for (const QJsonValue &value : categories)
		combo->addItem(textOf(value.toObject().value(QStringLiteral("name"))));
	// Done while signals are still blocked, so listeners to the combo do not see the text change
	// and change back.
	restoreEditState(combo, typed);
	combo->blockSignals(wasBlocked);

	const QLineEdit *edit = combo->lineEdit();
	// A reply can arrive after the user has moved on; the list is still refilled, but the status
	// line then keeps its message, such as "Saving...".
	const bool typing = edit && edit->hasFocus();
	if (typing && !categories.isEmpty())
		combo->hidePopup();
	if (!streamInfoStatusLabel || !typing)
		return;
	if (categories.isEmpty())
		streamInfoStatusLabel->setText(QStringLiteral("No matching %1 categories.").arg(provider));
	else
		streamInfoStatusLabel->setText(QStringLiteral("%1 %2 category suggestions loaded.")
						       .arg(QString::number(categories.size()), provider));
}
