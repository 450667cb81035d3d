/*
 * Logs the calls made of the panel; even the download query leaves a line before it answers from
 * the flag the test set.
 */
#include "RecordingGamePanel.h"

#include "MainWindowCallLog.h"

RecordingGamePanel::RecordingGamePanel(MainWindowCallLog &log, QWidget *parent)
    : GamePanelView(parent)
    , m_log(log)
{
    setFixedSize(310, 272);
}

bool RecordingGamePanel::isDownLoading() const
{
    m_log.record(QStringLiteral("panel.isDownLoading()"));
    return m_downloading;
}

void RecordingGamePanel::retranslateUi()
{
    m_log.record(QStringLiteral("panel.retranslateUi()"));
}
