// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The stream information dock: the profile's fields, saving them and the category search.

#include "vantiro-dock.hpp"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class VantiroStreamInfoDock : public VantiroDock {
	Q_OBJECT

public:
	VantiroStreamInfoDock();

	// The widgets, for tests and screen readers; null until the dock is first shown.
	QLineEdit *titleEdit() const { return titleField; }
	QTextEdit *descriptionEdit() const { return descriptionField; }
	QLineEdit *notificationEdit() const { return notificationField; }
	QComboBox *twitchCategoryCombo() const { return twitchCombo; }
	QComboBox *kickCategoryCombo() const { return kickCombo; }
	QLineEdit *tagsEdit() const { return tagsField; }
	QLabel *streamInfoStatusLabel() const { return statusLabel; }
	QPushButton *saveButton() const { return saveProfileButton; }
	QString statusText() const { return keptStatus; }
	// Whether a profile from the service fills the fields; only then can they be saved.
	bool profileLoaded() const { return loaded; }

public slots:
	void showProfile(const QJsonObject &profile);
	void showSaveResults(const QJsonArray &syncResults);
	void showCategories(const QString &provider, const QJsonArray &categories);
	void setStatus(const QString &text);
	// Signed out the fields are emptied; a new session waits for its own profile.
	void setSignedIn(bool signedIn);

signals:
	void saveRequested(const QJsonObject &profile);
	void categorySearchRequested(const QString &provider, const QString &text);

protected:
	void build(QWidget *content, QVBoxLayout *box) override;
	void showKeptState() override;

private:
	void save();
	void searchCategories(const QString &provider, const QString &text);
	void fillFields();
	void emptyFields();
	void updateSaveButton();

	QJsonObject keptProfile;
	bool profileKept = false;
	QString keptStatus;
	bool signedIn = false;
	bool loaded = false;

	QLineEdit *titleField = nullptr;
	QTextEdit *descriptionField = nullptr;
	QLineEdit *notificationField = nullptr;
	QComboBox *twitchCombo = nullptr;
	QComboBox *kickCombo = nullptr;
	QLineEdit *tagsField = nullptr;
	QPushButton *saveProfileButton = nullptr;
	QLabel *statusLabel = nullptr;
};
