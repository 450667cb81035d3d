#include "MainWindowViewFactory.h"

#include "Background/BackgroundMediaController.h"
#include "Background/BackgroundVideoWidget.h"
#include "Background/RasterVideoWidget.h"
#include "CommonWidget/gamebottombarwidget.h"
#include "Content/LauncherUpdate/launcherupdatemanager.h"
#include "Content/contentpageneighbours.h"
#include "Content/contentwidget.h"
#include "TopBar/topbarwidget.h"

#include "PlaceholderVideoView.h"

#include <QGuiApplication>

MainWindowViewFactory::MainWindowViewFactory(LauncherServices services) : m_services(std::move(services)) {}

MainWindowViewFactory::~MainWindowViewFactory() = default;

TopBarView *MainWindowViewFactory::createTopBar(QWidget *parent)
{
    return new NxSDKLaunchTopBarWidget(parent, {requestSourceClient(), {}});
}

ContentPageView *MainWindowViewFactory::createContentPage(const QString &lang, QWidget *parent)
{
    return new NxSDKLaunchContentWidget(lang, std::make_shared<ContentPageNeighbours>(m_services),
                                        requestSourceClient(), parent);
}

BottomBarView *MainWindowViewFactory::createBottomBar(QWidget *parent)
{
    return new GameBottomBarWidget(parent);
}

BackgroundMediaControl *MainWindowViewFactory::createMediaController(QObject *parent)
{
    return new BackgroundMediaController(parent);
}

namespace {

// A window system that shows windows on a screen (not the offscreen or minimal platforms).
bool onDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

} // namespace

BackgroundVideoView *MainWindowViewFactory::createVideoWidget(QWidget *parent)
{
    // A software rasteriser composes the whole window through OpenGL for every video frame;
    // the raster surface paints the same for a fraction of that. On a display where OpenGL
    // could only be one, OpenGL is not even started.
    if (onDisplay() && BackgroundVideoWidget::softwareOpenGLOnly())
        return new RasterVideoWidget(parent);
    // An OpenGL widget cannot be put on a screen without OpenGL (the offscreen platform, a
    // display without GLX): there the still picture is drawn by the raster surface instead.
    if (!BackgroundVideoWidget::openGLAvailable())
        return new PlaceholderVideoView(parent);
    if (BackgroundVideoWidget::softwareOpenGL())
        return new RasterVideoWidget(parent);
    return new BackgroundVideoWidget(parent);
}

RequestSourceClient *MainWindowViewFactory::requestSourceClient()
{
    return m_services.requestSource;
}

LauncherUpdateManager *MainWindowViewFactory::launcherUpdateManager()
{
    return LauncherUpdateManager::instance(requestSourceClient());
}
