#pragma once

#include "NetWork/RequestSourceClient.h"

class MainWindowCallLog;

// A launch-server client that records the window's calls as "request.<call>(...)" and answers
// the main thumbnail the test set; the test emits its signals.
class RecordingRequestSource : public RequestSourceClient
{
    Q_OBJECT

public:
    explicit RecordingRequestSource(MainWindowCallLog &log);

    void SetMainWindow(QPointer<QWidget> window) override;
    void restoreBiosCheckStateFromConfig() override;
    void tryShowBiosCheckLayer() override;
    void checkTotalGameResourceData() override;
    void requestSource() override;
    void checkLauncherTranslation(const QString &traceId) override;
    MainThumbnail getMainThumbnail(const QString &lang, const QString &traceId) override;

    QPointer<QWidget> mainWindow() const { return m_window; }
    void setMainThumbnail(const MainThumbnail &thumbnail) { m_thumbnail = thumbnail; }

private:
    MainWindowCallLog &m_log;
    QPointer<QWidget> m_window;
    MainThumbnail m_thumbnail;
};
