// SPDX-License-Identifier: GPL-2.0-or-later
#include "vantiro-module-copies.hpp"

#include <QCoreApplication>
#include <QVariant>

#include <dlfcn.h>

namespace vantiro {

namespace {

// Keeps two dynamic properties on the application object: the running copy's file and a list of
// inactive ones. Callers pass the file in, and unmarkRunningModuleCopy acts only when it equals
// the recorded one. Without an application object, reads are empty and writes do nothing.
const char runningProperty[] = "vantiroRunningModule";
const char inactiveProperty[] = "vantiroInactiveModules";

// Any object of this copy's image: its address names the file.
const char imageAnchor = 0;

} // namespace

QString thisModuleFile()
{
	Dl_info info{};
	if (dladdr(&imageAnchor, &info) == 0 || !info.dli_fname)
		return QString();
	return QString::fromUtf8(info.dli_fname);
}

QString runningModuleCopy()
{
	return qApp ? qApp->property(runningProperty).toString() : QString();
}

void markRunningModuleCopy(const QString &file)
{
	if (qApp)
		qApp->setProperty(runningProperty, file);
}

void unmarkRunningModuleCopy(const QString &file)
{
	if (!qApp || runningModuleCopy() != file)
		return;
	// An invalid QVariant removes a dynamic property, so later reads give an empty string.
	qApp->setProperty(runningProperty, QVariant());
	qApp->setProperty(inactiveProperty, QVariant());
}

void addInactiveModuleCopy(const QString &file)
{
	if (!qApp)
		return;
	QStringList files = inactiveModuleCopies();
	// A copy that is reported twice is listed once.
	if (!files.contains(file))
		files.append(file);
	qApp->setProperty(inactiveProperty, files);
}

QStringList inactiveModuleCopies()
{
	return qApp ? qApp->property(inactiveProperty).toStringList() : QStringList();
}

} // namespace vantiro
