#include "PlayMode.h"

#include "GameFiles.h"
#include "GameSettings.h"
#include "PlaySession.h"
#include "PlayWindow.h"

#include <QApplication>
#include <QCoreApplication>

#include <memory>

namespace {

bool hasDisplay()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
           || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

} // namespace

int runPlayMode(int argc, char **argv, const std::string &pipeName)
{
    static int count = argc;
    std::unique_ptr<QCoreApplication> app;
    if (hasDisplay())
        app = std::make_unique<QApplication>(count, argv);
    else
        app = std::make_unique<QCoreApplication>(count, argv);
    GameFiles files(QCoreApplication::applicationFilePath());
    files.writeStartFiles();
    PlaySession session(files, pipeName, gameSetting("pipe_app_id"));
    std::unique_ptr<PlayWindow> window;
    if (qobject_cast<QApplication *>(app.get())) {
        window = std::make_unique<PlayWindow>(session, files.version());
        session.onChanged = [&window] { window->showPipeState(); };
        window->show();
    }
    session.start();
    return app->exec();
}
