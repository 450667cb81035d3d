/*
 * Each create method builds a fake on the shared log, hands it to the caller's parent and
 * remembers it in a QPointer, which turns null once the object is destroyed. A second call
 * replaces the remembered one.
 */
#include "RecordingViewFactory.h"

RecordingViewFactory::RecordingViewFactory() : m_requestSource(m_log)
{
    setGameState(std::make_shared<FakeGameStateSource>());
}

void RecordingViewFactory::setGameState(std::shared_ptr<FakeGameStateSource> game)
{
    // Starts from the current services so that only the two game entries change.
    LauncherServices changed = services();
    // This copy must come before the move below, which leaves game null.
    changed.gameState = game;
    changed.gameEvents = std::move(game);
    setServices(std::move(changed));
}

RecordingViewFactory::~RecordingViewFactory() = default;

TopBarView *RecordingViewFactory::createTopBar(QWidget *parent)
{
    m_topBar = new RecordingTopBar(m_log, parent);
    return m_topBar;
}

ContentPageView *RecordingViewFactory::createContentPage(const QString &lang, QWidget *parent)
{
    m_contentPage = new RecordingContentPage(m_log, lang, parent);
    return m_contentPage;
}

BottomBarView *RecordingViewFactory::createBottomBar(QWidget *parent)
{
    m_bottomBar = new RecordingBottomBar(m_log, parent);
    return m_bottomBar;
}

BackgroundMediaControl *RecordingViewFactory::createMediaController(QObject *parent)
{
    m_media = new RecordingMediaControl(m_log, parent);
    return m_media;
}

BackgroundVideoView *RecordingViewFactory::createVideoWidget(QWidget *parent)
{
    m_videoView = new RecordingVideoView(m_log, parent);
    return m_videoView;
}
