#pragma once

#include "MainWindow/TopBarView.h"

class MainWindowCallLog;

// A top bar that records the window's calls as "topBar.<call>(...)"; the test emits its
// signals.
class RecordingTopBar : public TopBarView
{
    Q_OBJECT

public:
    RecordingTopBar(MainWindowCallLog &log, QWidget *parent);

    void updateRechargeEntry(const QString &lang) override;
    void updatePlayPauseButton(bool hasVideo, bool playing) override;

private:
    MainWindowCallLog &m_log;
};
