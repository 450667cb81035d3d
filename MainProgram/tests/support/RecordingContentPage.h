#pragma once

#include "MainWindow/ContentPageView.h"

class MainWindowCallLog;

// A content page that records the window's calls as "content.<call>(...)" and downloads when
// the test says so; the test emits its signals.
class RecordingContentPage : public ContentPageView
{
    Q_OBJECT

public:
    RecordingContentPage(MainWindowCallLog &log, const QString &lang, QWidget *parent);

    bool isDownLoading() const override { return m_downloading; }
    void cleanupBeforeExit() override;
    void onLanguageChanged(const QString &lang) override;
    void reloadContent(const QString &lang) override;

    void setDownloading(bool downloading) { m_downloading = downloading; }

private:
    MainWindowCallLog &m_log;
    bool m_downloading = false;
};
