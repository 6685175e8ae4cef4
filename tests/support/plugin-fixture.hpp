// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A controller wired to the in-process emulator and the stand-in host, as the
// module would create it, for tests that drive the real widgets.

#include "controller-access.hpp"
#include "credential-store.hpp"
#include "obs-host-controls.hpp"
#include "vantiro-emulator.hpp"
#include "wait-until.hpp"

#include <obs-frontend-api.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

// Each test starts signed out: a sign-in in an earlier test left its token in the store.
inline void forgetStoredSession()
{
	VantiroCredentialStore::remove(QStringLiteral("sessionToken"));
	VantiroCredentialStore::waitForPendingJobs();
}

// A reply for VantiroEmulator::scriptNext: the body sent as it is, with the status.
inline VantiroEmulator::ScriptedReply scriptedReply(const QByteArray &body, int status = 200)
{
	VantiroEmulator::ScriptedReply reply;
	reply.status = status;
	reply.body = body;
	return reply;
}

struct PluginFixture {
	VantiroEmulator emulator;
	std::unique_ptr<VantiroController> controller;
	// How the controller adds its docks: as the OBS Studio of the stand-in host wants.
	std::function<std::unique_ptr<VantiroDockHost>()> makeDockHost = VantiroDockHost::forThisObs;

	// Fresh host, emulator listening, controller created and pointed at it (not initialised).
	void create()
	{
		obshost::reset();
		if (!emulator.port())
			QVERIFY(emulator.listen());
		controller = std::make_unique<VantiroController>(makeDockHost(), emulator.baseUrl());
	}

	// The next run of OBS Studio: the same profiles, the current one's service loaded from what was
	// saved; a new controller, initialised.
	void restart()
	{
		stop();
		obshost::loadSavedStreamingService();
		controller = std::make_unique<VantiroController>(makeDockHost(), emulator.baseUrl());
		QVERIFY(controller->initialize());
		finishStartUp();
	}

	// create() and initialize().
	void start()
	{
		create();
		QVERIFY(controller->initialize());
		finishStartUp();
	}

	// Start-up goes on once the credential store has answered.
	void finishStartUp()
	{
		QVERIFY(waitUntil([this]() { return !access().startUpPending(); }));
	}

	void stop()
	{
		if (controller) {
			controller->shutdown();
			controller.reset();
		}
	}

	VantiroControllerTestAccess access() const { return VantiroControllerTestAccess(controller.get()); }

	// Types the demo credentials into the account dock and clicks "Sign In"; waits for the account page.
	void signInThroughDock()
	{
		auto a = access();
		QVERIFY(a.emailEdit() && a.passwordEdit());
		a.emailEdit()->clear();
		QTest::keyClicks(a.emailEdit(), emulator.demoEmail());
		a.passwordEdit()->clear();
		QTest::keyClicks(a.passwordEdit(), emulator.demoPassword());
		QTest::keyClick(a.passwordEdit(), Qt::Key_Return);
		QTRY_VERIFY(!a.api().sessionToken().isEmpty());
	}

	// Waits until the emulator has seen n requests to method+path.
	bool waitForRequests(const QByteArray &method, const QByteArray &path, int n = 1, int timeoutMs = 5000)
	{
		QElapsedTimer clock;
		clock.start();
		while (emulator.requestsTo(method, path).size() < n && clock.elapsed() < timeoutMs)
			QTest::qWait(5);
		return emulator.requestsTo(method, path).size() >= n;
	}
};
