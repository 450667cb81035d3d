// Runs the deletion worker over the given paths in a process of its own and prints what it
// reported, one line each ("progress 1/4 <path>", "error <path> <message>", "finished"), so a
// test can run it where it cannot go itself (in a mount namespace of its own).
#include "FileDeleteWorker.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FileDeleteWorker worker(app.arguments().mid(1), true);
    const auto print = [](const QString &line) {
        std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
        std::fflush(stdout);
    };
    QObject::connect(&worker, &FileDeleteWorker::progress, [&](int current, int total, const QString &path) {
        print(QStringLiteral("progress %1/%2 %3").arg(current).arg(total).arg(path));
    });
    QObject::connect(&worker, &FileDeleteWorker::error, [&](const QString &path, const QString &message) {
        print(QStringLiteral("error %1 %2").arg(path, message));
    });
    QObject::connect(&worker, &FileDeleteWorker::finished, [&] { print(QStringLiteral("finished")); });
    worker.startDelete();
    return 0;
}
