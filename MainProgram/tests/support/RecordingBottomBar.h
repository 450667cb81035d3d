#pragma once

#include "MainWindow/BottomBarView.h"

class MainWindowCallLog;

// A bottom bar that records the window's calls as "bottomBar.<call>(...)".
class RecordingBottomBar : public BottomBarView
{
    Q_OBJECT

public:
    RecordingBottomBar(MainWindowCallLog &log, QWidget *parent);

    void setLogoSize(const QSize &size) override;
    void setLogoPath(const QString &path) override;
    void setGameIcon(const QString &path) override;
    void setGameName(const QString &name) override;

private:
    MainWindowCallLog &m_log;
};
