#include "Background/OpenGLWarmUp.h"

#include "Background/BackgroundVideoWidget.h"

#include <QGuiApplication>
#include <QOpenGLContext>

OpenGLWarmUp::OpenGLWarmUp()
{
    // Only on X11, where Qt's GLX contexts may be made on any thread. Asking Qt whether that is
    // allowed would itself load the driver on this thread; the context made here is never made
    // current, so no drawing happens off the GUI thread.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Where OpenGL could only be a software rasteriser the background paints without it, and
    // loading the driver here would only cost memory.
    if (BackgroundVideoWidget::softwareOpenGLOnly())
        return;
    m_thread = std::thread([] {
        QOpenGLContext context;
        context.create();
    });
}

OpenGLWarmUp::~OpenGLWarmUp()
{
    finish();
}

void OpenGLWarmUp::finish()
{
    if (m_thread.joinable())
        m_thread.join();
}
