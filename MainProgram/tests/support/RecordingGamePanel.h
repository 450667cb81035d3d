#pragma once

#include "Content/gamepanelview.h"

class MainWindowCallLog;

// A game panel that records the calls made of it as "panel.<call>()" and answers whether it
// downloads as the test set; the test emits its signals.
class RecordingGamePanel : public GamePanelView
{
    Q_OBJECT

public:
    RecordingGamePanel(MainWindowCallLog &log, QWidget *parent);

    bool isDownLoading() const override;
    void retranslateUi() override;

    void setDownloading(bool downloading) { m_downloading = downloading; }

private:
    MainWindowCallLog &m_log;
    bool m_downloading = false;
};
