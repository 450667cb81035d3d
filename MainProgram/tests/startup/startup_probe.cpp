// The launcher's road with a recording seam: every numbered step, the two calls that wait for
// their service and the window's opacity around the reveal are appended, one per line, to the
// file STARTUP_PROBE_RECORD names. After the reveal the probe quits once the file that
// STARTUP_PROBE_QUIT names exists (at once when that variable is not set), as a user would.
// The probe also stands in front of fontconfig's FcFontList, which Qt calls once to read the
// installed fonts into its font database, and records whether the GUI thread made that call.
// Around the end of the services it records which of the road's services are still installed.
#include "LauncherRoad.h"

#include "Game/View/gamemenu/gamemenudialogs.h"
#include "GameStateSource.h"
#include "LoginStateSource.h"
#include "veldmaklauncher.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <typeinfo>

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void record(const QString &line)
{
    QFile file(qEnvironmentVariable("STARTUP_PROBE_RECORD"));
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
}

QString windowOpacity()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<VeldmakLauncher *>(widget))
            return QString::number(widget->windowOpacity());
    }
    return QStringLiteral("none");
}

// "installed" while the road's service answers, "empty" once the empty stand-in is back.
template<typename Source>
QString installedOrEmpty(const std::shared_ptr<Source> &current)
{
    return typeid(*current) == typeid(Source) ? QStringLiteral("empty") : QStringLiteral("installed");
}

void recordServices(int step)
{
    record(QStringLiteral("services at shutdown %1: login %2, game state %3, game menu %4")
               .arg(step)
               .arg(installedOrEmpty(LoginStateSource::current()), installedOrEmpty(GameStateSource::current()),
                    installedOrEmpty(GameMenuDialogs::current())));
}

void quitWhenAsked()
{
    const QString signal = qEnvironmentVariable("STARTUP_PROBE_QUIT");
    if (signal.isEmpty() || QFile::exists(signal)) {
        QCoreApplication::quit();
        return;
    }
    QTimer::singleShot(50, []() { quitWhenAsked(); });
}

} // namespace

// Found before libfontconfig's own: the program's exported definition comes first in the lookup
// order of the libraries it loads. Forwards to fontconfig's.
extern "C" __attribute__((visibility("default"))) void *FcFontList(void *config, void *pattern, void *objects)
{
    using List = void *(*)(void *, void *, void *);
    static const List next = reinterpret_cast<List>(dlsym(RTLD_NEXT, "FcFontList"));
    const bool guiThread = ::syscall(SYS_gettid) == ::getpid();
    record(guiThread ? QStringLiteral("font list on the GUI thread") : QStringLiteral("font list off the GUI thread"));
    return next ? next(config, pattern, objects) : nullptr;
}

int main(int argc, char *argv[])
{
    StartupSeam seam;
    seam.cleanupOldLogs = []() { record(QStringLiteral("call 14")); };
    seam.clearLocalResultsOnStartup = []() { record(QStringLiteral("call 15")); };
    seam.startupStep = [](int step) {
        record(QStringLiteral("startup %1").arg(step));
        if (step != 37)
            return;
        record(QStringLiteral("opacity before %1").arg(windowOpacity()));
        // Queued after the reveal's zero timer, so it runs after it on the first turn.
        QTimer::singleShot(0, []() {
            record(QStringLiteral("opacity after %1").arg(windowOpacity()));
            quitWhenAsked();
        });
    };
    seam.shutdownStep = [](int step) {
        record(QStringLiteral("shutdown %1").arg(step));
        if (step == 6 || step == 7)
            recordServices(step);
    };
    const int code = runLauncher(argc, argv, seam);
    record(QStringLiteral("exit %1").arg(code));
    return code;
}
