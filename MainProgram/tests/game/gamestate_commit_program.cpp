// Commits installs in a loop until a stop file appears, for the reader on the other side:
//   gamestate_commit_program ROOT SETTINGS_FILE STOP_FILE
// Prints "ready" after the first commit and the number of commits at the end; exit code 2
// when a commit fails.
#include "Game/Model/updatestatemachine.h"
#include "Game/gamesetting.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 1;
    qInstallMessageHandler(&quiet);
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString stop = QString::fromLocal8Bit(argv[3]);
    GameSetting setting(QString::fromLocal8Bit(argv[2]));
    UpdateStateMachine machine(&setting);
    setting.setUpdateContext(&machine.context());
    setting.updateVeldmarkPath(root);
    UpdateContext &context = machine.context();
    int commits = 0;
    while (!QFileInfo::exists(stop)) {
        context.updateCurDownloadingDirToMemory(QStringLiteral("1.0_2.0"));
        context.updateDownloadingVersionToMemory(commits % 2 ? QStringLiteral("3.0") : QStringLiteral("2.0"));
        if (!context.saveDownloadingDatasToConfFile())
            return 2;
        if (++commits == 1) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
    std::printf("%d\n", commits);
    return 0;
}
