// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The stream health dock: the streaming output's figures, the live channels and the stream button.

#include "vantiro-dock.hpp"
#include "vantiro-health-model.hpp"

#include <QJsonArray>
#include <QString>

class QLabel;
class QPushButton;

class VantiroHealthDock : public VantiroDock {
	Q_OBJECT

public:
	VantiroHealthDock();

	// The widgets, for tests and screen readers; null until the dock is first shown.
	QLabel *healthStatusLabel() const { return statusValue; }
	QLabel *uploadLabel() const { return uploadValue; }
	QLabel *droppedFramesLabel() const { return droppedValue; }
	QLabel *optimizationLabel() const { return optimizationValue; }
	QLabel *platformsLabel() const { return platformsValue; }
	QPushButton *streamButton() const { return streamToggle; }
	QLabel *healthNoticeLabel() const { return noticeLabel; }
	QString noticeText() const { return keptNotice; }

public slots:
	void showFigures(const vantiro::HealthFigures &figures);
	// The selected channels on the Platforms line. In a refresh round the live statistics follow
	// and write the line again: a line that already ends in this summary is left for them, so
	// that it changes (and is laid out) once per round, not twice.
	void showChannelSummary(const QJsonArray &channels, bool liveStatsFollow);
	void showLiveStats(const QJsonArray &stats);
	void setNotice(const QString &text);
	// Signed out, the platform line starts again and the button only stops a stream that runs.
	void setSignedIn(bool signedIn);

signals:
	void streamToggleRequested();

protected:
	void build(QWidget *content, QVBoxLayout *box) override;
	void showKeptState() override;

private:
	QString channelSummary();
	// liveOn: the summary a line of live channels was made with; empty for the summary alone.
	void setPlatformsLine(const QString &text, const QString &liveOn = QString());
	void updateStreamButton();

	vantiro::HealthFigures keptFigures;
	bool figuresKept = false;
	QString keptPlatforms;
	QString liveLineSummary;
	QString keptNotice;
	bool signedIn = false;
	bool sessionKnown = false; // told once start-up has read the stored session
	QJsonArray channels;
	// What the counts on the Platforms line were made from: a repeated list is not counted again.
	vantiro::ListKey countedChannelsKey;
	int countedSelected = 0;
	vantiro::ListKey countedStatsKey;
	int countedLive = 0;

	QLabel *statusValue = nullptr;
	QLabel *uploadValue = nullptr;
	QLabel *droppedValue = nullptr;
	QLabel *optimizationValue = nullptr;
	QLabel *platformsValue = nullptr;
	QPushButton *streamToggle = nullptr;
	QLabel *noticeLabel = nullptr;
};
