// SPDX-License-Identifier: GPL-2.0-or-later
#include "credential-store.hpp"

#ifdef VANTIRO_QT5
#include <qt5keychain/keychain.h>
#else
#include <qt6keychain/keychain.h>
#endif

#include <QDeadlineTimer>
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

// Runs a nested loop until the job is gone or the deadline passes.
void waitUntilGone(const QPointer<QKeychain::Job> &job, const QDeadlineTimer &deadline)
{
	if (job.isNull() || deadline.hasExpired())
		return;
	QEventLoop loop;
	QTimer bound;
	bound.setSingleShot(true);
	QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
	QObject::connect(job.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
	bound.start(static_cast<int>(deadline.remainingTime()));
	while (!job.isNull() && bound.isActive())
		loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

namespace VantiroCredentialStore {

void read(const QString &key, QObject *context, std::function<void(const QString &)> done)
{
	auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(serviceName));
	prepare(job, key);
	QObject::connect(job, &QKeychain::Job::finished, context, [job, done = std::move(done)]() {
		done(job->error() == QKeychain::NoError ? job->textData() : QString());
	});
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
	write(key, value, nullptr, nullptr);
}

void write(const QString &key, const QString &value, QObject *context, std::function<void()> refused)
{
	auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(serviceName));
	prepare(job, key);
	job->setTextData(value);
	if (context && refused) {
		QObject::connect(job, &QKeychain::Job::finished, context, [job, refused = std::move(refused)]() {
			if (job->error() != QKeychain::NoError)
				refused();
		});
	}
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
	// One bound for all: a silent store must not hold the quit up once per queued job.
	const QDeadlineTimer deadline(waitBoundMs);
	auto &jobs = pendingJobs();
	jobs.removeAll(QPointer<QKeychain::Job>());
	// Jobs still running at the deadline stay listed: a later wait takes them up again.
	while (!jobs.isEmpty() && !deadline.hasExpired()) {
		const QPointer<QKeychain::Job> oldest = jobs.first();
		waitUntilGone(oldest, deadline);
		jobs.removeAll(QPointer<QKeychain::Job>());
	}
}

} // namespace VantiroCredentialStore
