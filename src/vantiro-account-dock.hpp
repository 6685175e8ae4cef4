// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The account dock: the sign-in form, or the account with its plan, the update check and sign-out.

#include "vantiro-dock.hpp"

#include <QJsonObject>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

class VantiroAccountDock : public VantiroDock {
	Q_OBJECT

public:
	VantiroAccountDock();

	// The account page is shown (signed in) rather than the sign-in form.
	bool accountPageShown() const { return kept.signedIn; }

	// The widgets, for tests and screen readers; null until the dock is first shown.
	QStackedWidget *accountStack() const { return accountStackWidget; }
	QLineEdit *emailEdit() const { return emailField; }
	QLineEdit *passwordEdit() const { return passwordField; }
	QLabel *accountStatusLabel() const { return statusLabel; }
	QLabel *accountNameLabel() const { return nameLabel; }
	QLabel *accountPlanLabel() const { return planLabel; }
	QLabel *updateStatusLabel() const { return versionLabel; }
	QPushButton *updateButton() const { return updateCheckButton; }
	QLabel *accountPageStatusLabel() const { return pageStatusLabel; }
	QString statusText() const { return kept.status; }
	QString pageStatusText() const { return kept.pageStatus; }

public slots:
	void showSignedIn(const QJsonObject &account);
	// The account page for a session whose account the service has not sent yet.
	void showSignedInAccountUnknown();
	// The sign-in form with an empty status line.
	void showSignedOut();
	// The account dock's own status line, on the sign-in page.
	void setStatus(const QString &text);
	// The status line on the account page.
	void setPageStatus(const QString &text);
	void clearPassword();
	void setUpdateLine(const QString &text);
	void setUpdateCheckEnabled(bool enabled);

signals:
	void signInRequested(const QString &email, const QString &password);
	void signOutRequested();
	void accountPageRequested();
	void updateCheckRequested();

protected:
	void build(QWidget *content, QVBoxLayout *box) override;
	void showKeptState() override;

private:
	void signIn();
	void showAccountLines();

	struct Kept {
		bool signedIn = false;
		bool accountKnown = false;
		QJsonObject account;
		QString status;
		QString pageStatus;
		QString updateLine;
		bool updateCheckEnabled = true;
	} kept;

	QStackedWidget *accountStackWidget = nullptr;
	QLineEdit *emailField = nullptr;
	QLineEdit *passwordField = nullptr;
	QLabel *statusLabel = nullptr;
	QLabel *nameLabel = nullptr;
	QLabel *planLabel = nullptr;
	QLabel *versionLabel = nullptr;
	QPushButton *updateCheckButton = nullptr;
	QLabel *pageStatusLabel = nullptr;
};
