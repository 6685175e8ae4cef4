// SPDX-License-Identifier: GPL-2.0-or-later
#include "credential-store.hpp"

#ifdef VANTIRO_QT5
#include <qt5keychain/keychain.h>
#else
#include <qt6keychain/keychain.h>
#endif

#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

const char serviceName[] = "Vantiro/OBS Plugin";
constexpr int waitBoundMs = 2000;

QList<QPointer<QKeychain::Job>> &pendingJobs()
{
	static QList<QPointer<QKeychain::Job>> jobs;
	return jobs;
}

void prepare(QKeychain::Job *job, const QString &key)
{
	job->setAutoDelete(true);
	job->setInsecureFallback(false);
	job->setKey(key);
}

// Runs a nested loop until done() says so or the bound passes.
template<typename Done> void waitBounded(QObject *watched, Done done)
{
	if (done())
		return;
	QEventLoop loop;
	QTimer bound;
	bound.setSingleShot(true);
	QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
	QObject::connect(watched, &QObject::destroyed, &loop, &QEventLoop::quit);
	bound.start(waitBoundMs);
	while (!done() && bound.isActive())
		loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

namespace VantiroCredentialStore {

void read(const QString &key, QObject *context, std::function<void(const QString &)> done)
{
	auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(serviceName));
	prepare(job, key);
	// Whichever comes first, the answer or the bound, is the one handed on.
	auto pending = std::make_shared<std::function<void(const QString &)>>(std::move(done));
	const auto finish = [pending](const QString &text) {
		if (!*pending)
			return;
		const auto callback = std::move(*pending);
		*pending = nullptr;
		callback(text);
	};
	QObject::connect(job, &QKeychain::Job::finished, context,
			 [job, finish]() { finish(job->error() == QKeychain::NoError ? job->textData() : QString()); });
	QTimer::singleShot(waitBoundMs, context, [finish]() { finish(QString()); });
	job->start();
}

QString read(const QString &key)
{
	auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(serviceName));
	prepare(job, key);
	auto result = std::make_shared<QString>();
	auto finished = std::make_shared<bool>(false);
	QEventLoop loop;
	QTimer bound;
	bound.setSingleShot(true);
	QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
	// The loop is the context: after a time-out the job finishes on its own and reaches nothing.
	QObject::connect(job, &QKeychain::Job::finished, &loop, [&loop, job, result, finished]() {
		if (job->error() == QKeychain::NoError)
			*result = job->textData();
		*finished = true;
		loop.quit();
	});
	job->start();
	bound.start(waitBoundMs);
	while (!*finished && bound.isActive())
		loop.exec(QEventLoop::ExcludeUserInputEvents);
	return *result;
}

void write(const QString &key, const QString &value)
{
	auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(serviceName));
	prepare(job, key);
	job->setTextData(value);
	pendingJobs().append(job);
	job->start();
}

void remove(const QString &key)
{
	auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(serviceName));
	prepare(job, key);
	pendingJobs().append(job);
	job->start();
}

void waitForPendingJobs()
{
	auto &jobs = pendingJobs();
	jobs.removeAll(QPointer<QKeychain::Job>());
	while (!jobs.isEmpty()) {
		QPointer<QKeychain::Job> job = jobs.takeFirst();
		if (job)
			waitBounded(job, [&job]() { return job.isNull(); });
	}
}

} // namespace VantiroCredentialStore
