// Test helper: rewrites a hashed info file with growing content until it is killed, printing
// "ready" once the first version is on disk.
#include "commontool/CommonSDKTools.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    for (int round = 0;; ++round) {
        QJsonArray array;
        for (int i = 0; i <= round % 50; ++i)
            array.append(QJsonObject{{QStringLiteral("key%1").arg(i), QStringLiteral("value %1").arg(round)}});
        if (!CommonSDKTools::saveJsonToFile(path, array))
            return 1;
        if (round == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
