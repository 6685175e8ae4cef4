// The account dock, sign-in, sign-out and the account handler.

#include "startup-probe.hpp"
#include "vantiro-controller.hpp"
#include "vantiro-ui.hpp"
#include "vantiro-version.hpp"

#include <QDesktopServices>
#include <QFrame>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace vantiro;

namespace {

// Fills the account dock and moves it between its two pages as the session changes. The handlers
// store the new account object in the controller's account field first, and setSignedInUi then
// reads that field to choose the page and write its labels, so the assignment has to come before
// the call. Signing out runs the other way: the stored state is emptied, then the page is switched
// and the channel list is redrawn from an empty array. A sign-in starts in signIn, which only
// passes the typed fields to the client; the page changes once handleSignedIn runs.
struct AccountLines {
	QString name;
	QString plan;
};

// What the account page shows for an account object.
AccountLines accountLines(const QJsonObject &account)
{
	const QString name = account.value(QStringLiteral("name")).toString().trimmed();
	const QString email = account.value(QStringLiteral("email")).toString().trimmed();

	// The plan may arrive as an object with a name or as a bare string. A missing or null plan, or
	// an object without a name, gives an empty string and so ends up as "Free".
	const QJsonValue planValue = account.value(QStringLiteral("plan"));
	QString plan = planValue.isObject() ? planValue.toObject().value(QStringLiteral("name")).toString()
					    : planValue.toString();
	if (plan.isEmpty())
		plan = QStringLiteral("Free");

	// The two-argument arg() fills both places in one pass, so a "%2" inside the plan's name is
	// not replaced by the email. A plan of "Pro" gives "Pro plan" with the email on the line
	// below; an account without a name shows its email as the name too.
	return {name.isEmpty() ? email : name, QStringLiteral("%1 plan\n%2").arg(plan, email)};
}

// Keeps the scheme, host and port of the base URL and replaces the rest, so a path, query or
// fragment in the base does not reach the browser.
QUrl accountPageUrl(const QUrl &base)
{
	QUrl url = base;
	url.setPath(QStringLiteral("/account/"));
	url.setQuery(QString());
	url.setFragment(QString());
	return url;
}

} // namespace

void VantiroController::buildAccountDock(QWidget *root, QVBoxLayout *layout)
{
	auto *brand = new QLabel(QStringLiteral("VANTIRO"), root);
	brand->setObjectName(QStringLiteral("VantiroBrand"));
	brand->setTextFormat(Qt::PlainText);
	layout->addWidget(brand);
	layout->addWidget(heading(QStringLiteral("Account"), root));

	accountStack = new QStackedWidget(root);

	QFrame *signInPage = makePanel(accountStack);
	auto *signInLayout = new QVBoxLayout(signInPage);
	signInLayout->addWidget(
		muted(QStringLiteral("Sign in with the same Vantiro account you use on the website."), signInPage));
	emailEdit = new QLineEdit(signInPage);
	emailEdit->setPlaceholderText(QStringLiteral("Email address"));
	emailEdit->setAccessibleName(QStringLiteral("Email address"));
	signInLayout->addWidget(emailEdit);
	passwordEdit = new QLineEdit(signInPage);
	passwordEdit->setEchoMode(QLineEdit::Password);
	passwordEdit->setPlaceholderText(QStringLiteral("Password"));
	passwordEdit->setAccessibleName(QStringLiteral("Password"));
	signInLayout->addWidget(passwordEdit);
	auto *signInButton = new QPushButton(QStringLiteral("Sign In"), signInPage);
	signInButton->setAccessibleName(signInButton->text());
	signInLayout->addWidget(signInButton);
	accountStatusLabel = muted(QString(), signInPage);
	signInLayout->addWidget(accountStatusLabel);

	QFrame *accountPage = makePanel(accountStack);
	auto *accountLayout = new QVBoxLayout(accountPage);
	accountNameLabel = makeValueLabel(QStringLiteral("Vantiro"), accountPage);
	accountLayout->addWidget(accountNameLabel);
	accountPlanLabel = muted(QStringLiteral("Free plan"), accountPage);
	accountLayout->addWidget(accountPlanLabel);
	auto *manageButton = new QPushButton(QStringLiteral("Manage Account"), accountPage);
	manageButton->setAccessibleName(manageButton->text());
	accountLayout->addWidget(manageButton);
	updateButton = new QPushButton(QStringLiteral("Check for Updates"), accountPage);
	updateButton->setAccessibleName(updateButton->text());
	accountLayout->addWidget(updateButton);
	updateStatusLabel =
		muted(QStringLiteral("Vantiro OBS Plugin v%1").arg(QLatin1String(pluginVersion)), accountPage);
	accountLayout->addWidget(updateStatusLabel);
	auto *signOutButton = new QPushButton(QStringLiteral("Sign Out"), accountPage);
	signOutButton->setAccessibleName(signOutButton->text());
	accountLayout->addWidget(signOutButton);
	accountPageStatusLabel = statusLine(accountPage);
	accountLayout->addWidget(accountPageStatusLabel);

	// The order of these two calls fixes the page numbers: 0 is sign-in and 1 is the account, and
	// setSignedInUi selects pages by those numbers.
	accountStack->addWidget(signInPage);
	accountStack->addWidget(accountPage);
	accountStack->setCurrentIndex(0);
	layout->addWidget(accountStack);
	layout->addStretch(1);

	connect(signInButton, &QPushButton::clicked, this, [this]() { signIn(); });
	// Return in the password field goes through the button's click, so both ways of submitting end
	// in the same signIn call.
	connect(passwordEdit, &QLineEdit::returnPressed, signInButton, &QPushButton::click);
	connect(manageButton, &QPushButton::clicked, this,
		[this]() { QDesktopServices::openUrl(accountPageUrl(api.baseUrl())); });
	connect(signOutButton, &QPushButton::clicked, &api, &VantiroApi::logout);
}

void VantiroController::setSignedInUi(bool signedInNow)
{
	if (!accountStack)
		return;
	accountStack->setCurrentIndex(signedInNow ? 1 : 0);
	if (!signedInNow) {
		if (accountStatusLabel)
			accountStatusLabel->clear();
		// Status lines of other docks are emptied as well, since what they report belongs to the
		// session that is over.
		for (QLabel *line : {accountPageStatusLabel, channelsStatusLabel, healthNoticeLabel, chatStatusLabel})
			setStatusLine(line, QString());
		// The name and plan labels keep their old text on the page now hidden; the next signed-in
		// call overwrites them before returning.
		return;
	}
	const AccountLines lines = accountLines(account);
	if (accountNameLabel)
		accountNameLabel->setText(lines.name);
	if (accountPlanLabel)
		accountPlanLabel->setText(lines.plan);
}

void VantiroController::signIn()
{
	if (accountStatusLabel)
		accountStatusLabel->setText(QStringLiteral("Signing in..."));
	const QString email = emailEdit ? emailEdit->text() : QString();
	const QString password = passwordEdit ? passwordEdit->text() : QString();
	api.login(email, password);
}

void VantiroController::handleSignedIn(const QJsonObject &user, const QString &sessionToken)
{
	account = user;
	ingestReady = false;
	saveSession(sessionToken);
	// The password leaves the field once the sign-in has succeeded; the email stays for the next
	// time.
	if (passwordEdit)
		passwordEdit->clear();
	setSignedInUi(true);
	refreshAll();
	showDocks();
}

// The stored account and channels are emptied before the interface is updated, so nothing drawn
// from here on can pick up the old session's data. The empty array makes renderChannels show its
// empty-list text.
void VantiroController::handleSignedOut()
{
	clearSession();
	clearObsIngest();
	account = QJsonObject();
	channels = QJsonArray();
	setSignedInUi(false);
	renderChannels(QJsonArray());
}

void VantiroController::handleSessionEnded()
{
	// This has to run first: setSignedInUi(false) clears accountStatusLabel, and would wipe the
	// message if it were set earlier.
	handleSignedOut();
	if (accountStatusLabel)
		accountStatusLabel->setText(QStringLiteral("Your Vantiro session has ended. Sign in again."));
}

void VantiroController::handleAccountLoaded(const QJsonObject &user)
{
	account = user;
	setSignedInUi(true);
	VantiroStartupProbe::shown(VantiroStartupProbe::ShownAccount);
}
