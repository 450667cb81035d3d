#pragma once

#include "FakeGameStateSource.h"
#include "MainWindow/MainWindowViewFactory.h"
#include "MainWindowCallLog.h"
#include "RecordingBottomBar.h"
#include "RecordingContentPage.h"
#include "RecordingMediaControl.h"
#include "RecordingRequestSource.h"
#include "RecordingTopBar.h"
#include "RecordingVideoView.h"

#include <QPointer>

// Hands the main window recording fakes of all its views and of the launch-server client, all
// writing into one call log, and keeps the last of each for the test.
class RecordingViewFactory : public MainWindowViewFactory
{
public:
    RecordingViewFactory();
    ~RecordingViewFactory() override;

    TopBarView *createTopBar(QWidget *parent) override;
    ContentPageView *createContentPage(const QString &lang, QWidget *parent) override;
    BottomBarView *createBottomBar(QWidget *parent) override;
    BackgroundMediaControl *createMediaController(QObject *parent) override;
    BackgroundVideoView *createVideoWidget(QWidget *parent) override;
    RequestSourceClient *requestSourceClient() override { return &m_requestSource; }
    // The game's state the window reads and where its events go; an empty fake until the test
    // sets its own.
    void setGameState(std::shared_ptr<FakeGameStateSource> game);

    MainWindowCallLog &log() { return m_log; }
    RecordingTopBar *topBar() const { return m_topBar; }
    RecordingContentPage *contentPage() const { return m_contentPage; }
    RecordingBottomBar *bottomBar() const { return m_bottomBar; }
    RecordingMediaControl *media() const { return m_media; }
    RecordingVideoView *videoView() const { return m_videoView; }
    RecordingRequestSource &requestSource() { return m_requestSource; }

private:
    MainWindowCallLog m_log;
    RecordingRequestSource m_requestSource;
    QPointer<RecordingTopBar> m_topBar;
    QPointer<RecordingContentPage> m_contentPage;
    QPointer<RecordingBottomBar> m_bottomBar;
    QPointer<RecordingMediaControl> m_media;
    QPointer<RecordingVideoView> m_videoView;
};
