// Loaded by the preload shim into a suite program: once the application object exists, the hook
// watches for first frames and serves its socket in $VELDMARK_TEST_HOOK.
#include "FrameRecorder.h"
#include "TestHookServer.h"

#include <QApplication>

namespace {

void startTestHook()
{
    const QString folder = qEnvironmentVariable("VELDMARK_TEST_HOOK");
    if (folder.isEmpty() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *frames = new FrameRecorder(qApp);
    qApp->installEventFilter(frames);
    auto *server = new TestHookServer(*frames, qApp);
    if (!server->listenIn(folder))
        qWarning("test hook: cannot listen in %s: %s", qPrintable(folder), qPrintable(server->errorString()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startTestHook)
