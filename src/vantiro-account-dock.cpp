// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-account-dock.hpp"
#include "vantiro-text.hpp"
#include "vantiro-version.hpp"

#include <QFrame>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace vantiro;

namespace {

// Shows the account dock as a stack of two pages, sign-in and account. What it shows is recorded
// in kept, apart from the widgets: the setters record a value first and touch a widget only when
// contentBuilt() says it exists, and showKeptState() copies the whole record into the widgets. The
// buttons do no account work here: clicks leave as signals, and the pages change through calls
// such as showSignedIn() and showSignedOut().
struct AccountLines {
	QString name;
	QString plan;
};

// What the account page shows for an account object.
AccountLines accountLines(const QJsonObject &account)
{
	const QString name = account.value(QStringLiteral("name")).toString().trimmed();
	const QString email = account.value(QStringLiteral("email")).toString().trimmed();

	const QJsonValue planValue = account.value(QStringLiteral("plan"));
	// The plan may be an object with a name or a plain string. A missing plan or a number converts
	// to an empty string and takes the free plan's name below.
	QString plan = planValue.isObject() ? planValue.toObject().value(QStringLiteral("name")).toString()
					    : planValue.toString();
	if (plan.isEmpty())
		plan = text("Account.FreePlanName");

	// Without a name the email heads the page and so appears in both lines. One arg() call fills
	// both places, so a plan name containing %2 is not taken for a placeholder.
	return {shownText(name.isEmpty() ? email : name),
		text("Account.PlanAndEmail").arg(shownText(plan), shownText(email))};
}

QPushButton *namedButton(const QString &text, QWidget *parent)
{
	auto *button = new QPushButton(text, parent);
	button->setAccessibleName(text);
	return button;
}

} // namespace

VantiroAccountDock::VantiroAccountDock() : VantiroDock("vantiro.account", "Account.Title", 12, 10)
{
	// Only recorded here, since build() creates the version label; it stands until setUpdateLine()
	// replaces it.
	kept.updateLine = text("Update.CurrentVersion").arg(QLatin1String(pluginVersion));
}

void VantiroAccountDock::build(QWidget *content, QVBoxLayout *box)
{
	auto *brand = new QLabel(QStringLiteral("VANTIRO"), content);
	brand->setObjectName(QStringLiteral("VantiroBrand"));
	brand->setTextFormat(Qt::PlainText);
	box->addWidget(brand);

	accountStackWidget = new QStackedWidget(content);

	QFrame *signInPage = makePanel(accountStackWidget);
	auto *signInLayout = new QVBoxLayout(signInPage);
	signInLayout->addWidget(muted(text("Account.SignInHint"), signInPage));
	emailField = new QLineEdit(signInPage);
	emailField->setPlaceholderText(text("Account.EmailAddress"));
	emailField->setAccessibleName(text("Account.EmailAddress"));
	signInLayout->addWidget(emailField);
	passwordField = new QLineEdit(signInPage);
	passwordField->setEchoMode(QLineEdit::Password);
	passwordField->setPlaceholderText(text("Account.Password"));
	passwordField->setAccessibleName(text("Account.Password"));
	signInLayout->addWidget(passwordField);
	QPushButton *signInButton = namedButton(text("Account.SignInButton"), signInPage);
	signInLayout->addWidget(signInButton);
	statusLabel = muted(QString(), signInPage);
	signInLayout->addWidget(statusLabel);

	QFrame *accountPage = makePanel(accountStackWidget);
	auto *accountLayout = new QVBoxLayout(accountPage);
	nameLabel = makeValueLabel(QStringLiteral("Vantiro"), accountPage);
	accountLayout->addWidget(nameLabel);
	planLabel = muted(text("Account.FreePlan"), accountPage);
	accountLayout->addWidget(planLabel);
	QPushButton *manageButton = namedButton(text("Account.ManageAccountButton"), accountPage);
	accountLayout->addWidget(manageButton);
	updateCheckButton = namedButton(text("Account.CheckForUpdatesButton"), accountPage);
	accountLayout->addWidget(updateCheckButton);
	versionLabel = muted(QString(), accountPage);
	accountLayout->addWidget(versionLabel);
	QPushButton *signOutButton = namedButton(text("Account.SignOutButton"), accountPage);
	accountLayout->addWidget(signOutButton);
	pageStatusLabel = statusLine(accountPage);
	accountLayout->addWidget(pageStatusLabel);

	// The order fixes the page numbers: the other methods select 0 for sign-in and 1 for the
	// account, so swapping these calls would swap the pages.
	accountStackWidget->addWidget(signInPage);
	accountStackWidget->addWidget(accountPage);
	accountStackWidget->setCurrentIndex(0);
	box->addWidget(accountStackWidget);
	box->addStretch(1);

	connect(signInButton, &QPushButton::clicked, this, &VantiroAccountDock::signIn);
	// Return goes through the button's click, so both ways end in signIn().
	connect(passwordField, &QLineEdit::returnPressed, signInButton, &QPushButton::click);
	connect(manageButton, &QPushButton::clicked, this, &VantiroAccountDock::accountPageRequested);
	connect(updateCheckButton, &QPushButton::clicked, this, &VantiroAccountDock::updateCheckRequested);
	connect(signOutButton, &QPushButton::clicked, this, &VantiroAccountDock::signOutRequested);
}

// Needs the widgets from build() and does not check for them itself. When signed out, the account
// labels are left alone because their page is not the current one.
void VantiroAccountDock::showKeptState()
{
	accountStackWidget->setCurrentIndex(kept.signedIn ? 1 : 0);
	if (kept.signedIn)
		showAccountLines();
	setStatusText(statusLabel, kept.status);
	setStatusLine(pageStatusLabel, kept.pageStatus);
	versionLabel->setText(shownText(kept.updateLine, TextRoom::Paragraph));
	updateCheckButton->setEnabled(kept.updateCheckEnabled);
}

void VantiroAccountDock::signIn()
{
	// Set before the signal, so that a directly connected receiver can replace it with its own
	// result at once.
	setStatus(text("Account.SigningIn"));
	emit signInRequested(emailField->text(), passwordField->text());
}

void VantiroAccountDock::showSignedIn(const QJsonObject &account)
{
	kept.signedIn = true;
	kept.accountKnown = true;
	kept.account = account;
	if (!contentBuilt())
		return;
	accountStackWidget->setCurrentIndex(1);
	showAccountLines();
}

// Drops any earlier account object, so that a previous name and plan cannot stay on the page.
void VantiroAccountDock::showSignedInAccountUnknown()
{
	kept.signedIn = true;
	kept.accountKnown = false;
	kept.account = QJsonObject();
	if (!contentBuilt())
		return;
	accountStackWidget->setCurrentIndex(1);
	showAccountLines();
}

// Reads only kept, so callers update that first. An unknown account gets an empty plan line, while
// a known one without a plan gets the free plan's name.
void VantiroAccountDock::showAccountLines()
{
	// No plan is shown that the service has not sent.
	const AccountLines lines =
		kept.accountKnown ? accountLines(kept.account) : AccountLines{QStringLiteral("Vantiro"), QString()};
	nameLabel->setText(lines.name);
	planLabel->setText(lines.plan);
}

// Empties both status lines too, so a message meant for the sign-in page has to be set after this
// call. The typed email and password stay in their fields.
void VantiroAccountDock::showSignedOut()
{
	kept.signedIn = false;
	kept.accountKnown = false;
	kept.account = QJsonObject();
	setStatus(QString());
	setPageStatus(QString());
	if (contentBuilt())
		accountStackWidget->setCurrentIndex(0);
}

void VantiroAccountDock::setStatus(const QString &text)
{
	kept.status = text;
	if (contentBuilt())
		setStatusText(statusLabel, text);
}

void VantiroAccountDock::setPageStatus(const QString &text)
{
	kept.pageStatus = text;
	if (contentBuilt())
		setStatusLine(pageStatusLabel, text);
}

// The password is never copied into kept, so without widgets there is nothing to clear.
void VantiroAccountDock::clearPassword()
{
	if (contentBuilt())
		passwordField->clear();
}

// The text is kept as given; shownText() is applied each time it goes into the label, here and in
// showKeptState().
void VantiroAccountDock::setUpdateLine(const QString &text)
{
	kept.updateLine = text;
	if (contentBuilt())
		versionLabel->setText(shownText(text, TextRoom::Paragraph));
}

void VantiroAccountDock::setUpdateCheckEnabled(bool enabled)
{
	kept.updateCheckEnabled = enabled;
	if (contentBuilt())
		updateCheckButton->setEnabled(enabled);
}
