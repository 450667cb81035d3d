/*
 * Logs that a shadow was set, without its values; the last parameters are kept for the test to
 * read.
 */
#include "RecordingVideoView.h"

#include "MainWindowCallLog.h"

RecordingVideoView::RecordingVideoView(MainWindowCallLog &log, QWidget *parent) : QWidget(parent), m_log(log)
{
    setObjectName(QStringLiteral("RecordingVideoView"));
}

void RecordingVideoView::setShadowStyle(const kite_components::ShadowParams &params)
{
    m_shadow = params;
    m_log.record(QStringLiteral("video.setShadowStyle()"));
}
