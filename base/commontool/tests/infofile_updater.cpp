// Test helper: updates keys of its own in a shared info file, round after round, as one of
// several programs sharing the file would. Usage: infofile_updater <path> <prefix> <rounds>.
// Exits 0 when every update succeeded, 1 at the first one that did not.
#include "commontool/CommonSDKTools.h"

#include <QCoreApplication>
#include <QJsonValue>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int rounds = QString::fromLocal8Bit(argv[3]).toInt();
    for (int round = 0; round < rounds; ++round) {
        const QString key = QStringLiteral("%1_%2").arg(prefix).arg(round % 10);
        const QString value = QString::number(round);
        // Both kinds of load-modify-save take turns.
        const bool saved = round % 2 == 0
                               ? CommonSDKTools::updateInfoByString(path, key, value)
                               : CommonSDKTools::updateInfoFields(path, {{key, QJsonValue(value)},
                                                                         {prefix + QStringLiteral("_round"), round}});
        if (!saved) {
            std::fprintf(stderr, "update %d failed\n", round);
            return 1;
        }
    }
    return 0;
}
