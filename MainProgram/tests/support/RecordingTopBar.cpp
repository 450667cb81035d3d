/*
 * Logs what the window asks of its top bar; no button or entry is changed.
 */
#include "RecordingTopBar.h"

#include "MainWindowCallLog.h"

RecordingTopBar::RecordingTopBar(MainWindowCallLog &log, QWidget *parent) : TopBarView(parent), m_log(log)
{
    setObjectName(QStringLiteral("RecordingTopBar"));
}

void RecordingTopBar::updateRechargeEntry(const QString &lang)
{
    m_log.record(QStringLiteral("topBar.updateRechargeEntry(%1)").arg(lang));
}

void RecordingTopBar::updatePlayPauseButton(bool hasVideo, bool playing)
{
    // The flags are formatted as numbers: a playing video gives
    // "topBar.updatePlayPauseButton(1,1)", not "true,true".
    m_log.record(QStringLiteral("topBar.updatePlayPauseButton(%1,%2)").arg(hasVideo).arg(playing));
}
