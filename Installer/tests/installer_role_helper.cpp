// The installer's and the uninstaller's shared start-up with a test window.
//   installer_role_helper uninstaller   the shared pieces in the uninstaller's role: crash
//                                       filter, single instance, log set-up, own server; runs
//                                       until it is ended
//   installer_role_helper road          the installer's whole road with a window that closes
//                                       itself once the event loop runs
#include "InstallerLogging.h"
#include "InstallerSingleInstance.h"
#include "InstallerStartup.h"
#include "LocalServerMessages.h"
#include "log/Logger.h"
#include "log/ProgramLogSetup.h"
#include "platform/CrashSignalWriter.h"

#include <QApplication>
#include <QLocalServer>
#include <QTimer>
#include <QWidget>
#include <QtDebug>

#include <cstring>

namespace {

int runUninstallerRole(int argc, char **argv)
{
    const QString logKey = QString::fromLatin1(installer_logging::kLogKey);
    CrashSignalWriter::install(logKey, program_log::dumpFolder(logKey));
    QApplication app(argc, argv);
    InstallerSingleInstance instance(InstallerRole::Uninstaller);
    if (instance.claim() != InstallerSingleInstance::Outcome::Continue)
        return 0;
    initInstallerLogging(QStringLiteral("en_US"));
    QWidget window;
    QLocalServer *server = createLocalServer(&window, InstallerRole::Uninstaller,
                                             [] { qInfo() << "[Uninstall] running tip shown"; });
    window.show();
    const int result = app.exec();
    server->close();
    delete server;
    instance.release();
    Logger::instance()->shutdown(false);
    return result;
}

InstallerWindow selfClosingWindow()
{
    auto window = std::make_unique<QWidget>();
    QWidget *widget = window.get();
    QTimer::singleShot(0, widget, [widget] { widget->close(); });
    return {std::move(window), [] {}};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "uninstaller") == 0)
        return runUninstallerRole(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "road") == 0)
        return runInstaller(argc, argv, selfClosingWindow);
    return 2;
}
