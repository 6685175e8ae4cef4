// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-stream-info-dock.hpp"
#include "vantiro-text.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTextDocument>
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

QComboBox *makeCategoryCombo(const QString &placeholder, QWidget *parent)
{
	auto *combo = new QComboBox(parent);
	combo->setEditable(true);
	combo->setInsertPolicy(QComboBox::NoInsert);
	combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
	combo->setMinimumContentsLength(20);
	if (QLineEdit *edit = combo->lineEdit())
		edit->setPlaceholderText(placeholder);
	return combo;
}

// What the combo's edit field names: a picked suggestion's whole name, which its item may show cut.
QString categoryOf(const QComboBox *combo)
{
	const QString text = combo->currentText();
	const int index = combo->currentIndex();
	if (index >= 0 && combo->itemText(index) == text) {
		const QVariant whole = combo->itemData(index);
		if (whole.isValid())
			return whole.toString();
	}
	return text;
}

// The commas a streamer types: Chinese and Japanese keyboards give the full-width comma and the
// enumeration comma, Arabic and Persian ones their own.
bool isComma(QChar c)
{
	return c == QLatin1Char(',') || c == QChar(0xFF0C) || c == QChar(0x3001) || c == QChar(0x060C);
}

// Empty pieces are dropped before trimming, so " , " still yields one empty tag.
QJsonArray tagsFromText(QString text)
{
	for (QChar &c : text)
		if (isComma(c))
			c = QLatin1Char(',');
	QJsonArray tags;
	const QStringList pieces = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
	for (const QString &piece : pieces)
		tags.append(piece.trimmed());
	return tags;
}

QString tagsToText(const QJsonValue &value)
{
	QStringList tags;
	const QJsonArray array = value.toArray();
	for (const QJsonValue &tag : array)
		tags.append(textOf(tag));
	return tags.join(QStringLiteral(", "));
}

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
		failures.append(vantiro::text("StreamInfo.ChannelFailed")
					.arg(shownText(textOf(result.value(QStringLiteral("channel")))),
					     shownText(textOf(result.value(QStringLiteral("error"))))));
	}
	if (failures.isEmpty())
		return vantiro::text("StreamInfo.Pushed").arg(succeeded);
	return vantiro::text("StreamInfo.PartlyUpdated")
		.arg(QString::number(succeeded), failures.join(QLatin1Char(' ')));
}

// Puts text, cursor and selection back as they were, so a refill never moves what the user is typing.
struct EditState {
	QString text;
	int cursor = 0;
	int selectionStart = -1;
	int selectionLength = 0;
};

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
	if (!edit || edit->text() != state.text)
		return;
	if (state.selectionStart >= 0 && state.selectionLength > 0) {
		// setSelection leaves the cursor at its far end; start from the side the cursor was on.
		if (state.cursor == state.selectionStart)
			edit->setSelection(state.selectionStart + state.selectionLength, -state.selectionLength);
		else
			edit->setSelection(state.selectionStart, state.selectionLength);
	} else {
		edit->setCursorPosition(state.cursor);
	}
}

} // namespace

VantiroStreamInfoDock::VantiroStreamInfoDock() : VantiroDock("vantiro.stream-information", "StreamInfo.Title", 12, 8) {}

void VantiroStreamInfoDock::build(QWidget *content, QVBoxLayout *box)
{
	box->addWidget(muted(vantiro::text("StreamInfo.Hint"), content));

	titleField = new QLineEdit(content);
	descriptionField = new QTextEdit(content);
	descriptionField->setAcceptRichText(false);
	descriptionField->setMaximumHeight(90);
	// Tab moves on to the next field, as in every other field of the dock.
	descriptionField->setTabChangesFocus(true);
	notificationField = new QLineEdit(content);
	notificationField->setPlaceholderText(vantiro::text("StreamInfo.NotePlaceholder"));
	notificationField->setToolTip(vantiro::text("StreamInfo.NoteToolTip"));
	twitchCombo = makeCategoryCombo(vantiro::text("StreamInfo.TwitchCategoryPlaceholder"), content);
	kickCombo = makeCategoryCombo(vantiro::text("StreamInfo.KickCategoryPlaceholder"), content);
	tagsField = new QLineEdit(content);
	tagsField->setPlaceholderText(vantiro::text("StreamInfo.TagsPlaceholder"));

	auto *form = new QFormLayout;
	// Each label over its field: beside it, the labels would take half of a narrow dock.
	form->setRowWrapPolicy(QFormLayout::WrapAllRows);
	const std::pair<const char *, QWidget *> rows[] = {
		{"StreamInfo.TitleField", titleField},       {"StreamInfo.DescriptionField", descriptionField},
		{"StreamInfo.NoteField", notificationField}, {"StreamInfo.TwitchCategoryField", twitchCombo},
		{"StreamInfo.KickCategoryField", kickCombo}, {"StreamInfo.TagsField", tagsField},
	};
	for (const auto &[labelKey, field] : rows) {
		const QString name = vantiro::text(labelKey);
		form->addRow(name, field);
		// A screen reader names each field, and a category's edit field, after its row.
		field->setAccessibleName(name);
		if (auto *combo = qobject_cast<QComboBox *>(field); combo && combo->lineEdit())
			combo->lineEdit()->setAccessibleName(name);
	}
	box->addLayout(form);

	saveProfileButton = new QPushButton(vantiro::text("StreamInfo.SaveButton"), content);
	saveProfileButton->setAccessibleName(saveProfileButton->text());
	box->addWidget(saveProfileButton);
	statusLabel = muted(QString(), content);
	box->addWidget(statusLabel);
	box->addStretch(1);

	connect(saveProfileButton, &QPushButton::clicked, this, &VantiroStreamInfoDock::save);
	// textEdited fires for the user's own edits only, never for text set by code or a picked item.
	connect(twitchCombo->lineEdit(), &QLineEdit::textEdited, this,
		[this](const QString &text) { searchCategories(QStringLiteral("twitch"), text); });
	connect(kickCombo->lineEdit(), &QLineEdit::textEdited, this,
		[this](const QString &text) { searchCategories(QStringLiteral("kick"), text); });
}

void VantiroStreamInfoDock::showKeptState()
{
	if (profileKept)
		fillFields();
	setStatusText(statusLabel, keptStatus);
	updateSaveButton();
}

void VantiroStreamInfoDock::updateSaveButton()
{
	// Until the service's profile is in, a save would push empty fields over it.
	saveProfileButton->setEnabled(loaded);
	saveProfileButton->setToolTip(loaded     ? QString()
				      : signedIn ? vantiro::text("StreamInfo.WaitingForProfile")
						 : vantiro::text("StreamInfo.SignInToEdit"));
}

void VantiroStreamInfoDock::setSignedIn(bool now)
{
	if (now == signedIn)
		return;
	signedIn = now;
	loaded = false;
	profileKept = false;
	keptProfile = QJsonObject();
	if (!signedIn)
		keptStatus.clear();
	if (!contentBuilt())
		return;
	if (!signedIn) {
		emptyFields();
		setStatusText(statusLabel, keptStatus);
	}
	updateSaveButton();
}

void VantiroStreamInfoDock::save()
{
	if (!loaded)
		return;
	QJsonObject profile;
	profile.insert(QStringLiteral("title"), titleField->text().trimmed());
	profile.insert(QStringLiteral("description"), descriptionField->toPlainText().trimmed());
	profile.insert(QStringLiteral("notification"), notificationField->text().trimmed());
	profile.insert(QStringLiteral("twitchCategory"), categoryOf(twitchCombo).trimmed());
	profile.insert(QStringLiteral("kickCategory"), categoryOf(kickCombo).trimmed());
	profile.insert(QStringLiteral("tags"), tagsFromText(tagsField->text()));
	emit saveRequested(profile);
	setStatus(vantiro::text("StreamInfo.Saving"));
}

void VantiroStreamInfoDock::searchCategories(const QString &provider, const QString &text)
{
	// The search runs in the account's name; signed out it could only fail.
	if (!signedIn || text.trimmed().size() < 2)
		return;
	// The client trims the query itself.
	emit categorySearchRequested(provider, text);
}

void VantiroStreamInfoDock::showProfile(const QJsonObject &profile)
{
	keptProfile = profile;
	profileKept = true;
	loaded = true;
	keptStatus = vantiro::text("StreamInfo.Synced");
	if (!contentBuilt())
		return;
	fillFields();
	setStatusText(statusLabel, keptStatus);
	updateSaveButton();
}

void VantiroStreamInfoDock::fillFields()
{
	// A field the streamer has typed in keeps their words; the save sends them.
	if (!titleField->isModified())
		titleField->setText(textOf(keptProfile.value(QStringLiteral("title"))));
	if (!descriptionField->document()->isModified()) {
		descriptionField->setPlainText(textOf(keptProfile.value(QStringLiteral("description"))));
		descriptionField->document()->setModified(false);
	}
	if (!notificationField->isModified())
		notificationField->setText(textOf(keptProfile.value(QStringLiteral("notification"))));
	if (!twitchCombo->lineEdit()->isModified())
		twitchCombo->setCurrentText(textOf(keptProfile.value(QStringLiteral("twitchCategory"))));
	if (!kickCombo->lineEdit()->isModified())
		kickCombo->setCurrentText(textOf(keptProfile.value(QStringLiteral("kickCategory"))));
	if (!tagsField->isModified())
		tagsField->setText(tagsToText(keptProfile.value(QStringLiteral("tags"))));
	// Filled once; later edits are the streamer's own.
	profileKept = false;
}

void VantiroStreamInfoDock::emptyFields()
{
	for (QLineEdit *field : {titleField, notificationField, tagsField})
		field->clear();
	descriptionField->clear();
	descriptionField->document()->setModified(false);
	for (QComboBox *combo : {twitchCombo, kickCombo}) {
		combo->clear();
		combo->setCurrentText(QString());
		combo->lineEdit()->setModified(false);
	}
}

void VantiroStreamInfoDock::showSaveResults(const QJsonArray &syncResults)
{
	setStatus(syncResultText(syncResults));
}

void VantiroStreamInfoDock::setStatus(const QString &text)
{
	keptStatus = text;
	if (contentBuilt())
		setStatusText(statusLabel, text);
}

void VantiroStreamInfoDock::showCategories(const QString &provider, const QJsonArray &categories)
{
	// Asked for while typing, so only a dock on screen has asked.
	if (!contentBuilt())
		return;
	QComboBox *combo = provider == QLatin1String("twitch") ? twitchCombo : kickCombo;

	// Emptying the combo and adding the first item rewrite the edit field; put the user's text back.
	const EditState typed = captureEditState(combo);
	const bool wasBlocked = combo->blockSignals(true);
	combo->clear();
	// Each item shows its name as far as a line does and keeps all of it, to be sent back when picked.
	for (const QJsonValue &value : categories) {
		const QString name = textOf(value.toObject().value(QStringLiteral("name")));
		combo->addItem(shownText(name), name);
	}
	restoreEditState(combo, typed);
	combo->blockSignals(wasBlocked);

	const QLineEdit *edit = combo->lineEdit();
	const bool typing = edit && edit->hasFocus();
	if (typing && !categories.isEmpty())
		combo->hidePopup();
	if (!typing)
		return;
	if (categories.isEmpty())
		setStatus(vantiro::text("StreamInfo.NoMatchingCategories").arg(provider));
	else
		setStatus(vantiro::text("StreamInfo.SuggestionsLoaded")
				  .arg(QString::number(categories.size()), provider));
}
