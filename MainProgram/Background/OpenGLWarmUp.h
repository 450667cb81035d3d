#pragma once

#include <thread>

// Loads the OpenGL driver on a thread of its own while the launcher's services start: making
// the first context is what loads the driver (with a software rasteriser, LLVM and all), and
// the main window's background would otherwise pay for it on the GUI thread. The context is
// made and dropped on that thread; nothing else is kept. finish() joins it before the first
// window uses OpenGL on the GUI thread; the destructor joins it at the latest and must run
// before the application object goes.
class OpenGLWarmUp
{
public:
    OpenGLWarmUp();
    ~OpenGLWarmUp();
    OpenGLWarmUp(const OpenGLWarmUp &) = delete;
    OpenGLWarmUp &operator=(const OpenGLWarmUp &) = delete;

    void finish();

private:
    std::thread m_thread;
};
