// Writes the installer program from the bare one and its payload:
//   installer_payload_append <bare program> <output> <id>=<file>...
#include "LauncherPayload.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        QTextStream(stderr) << "usage: installer_payload_append <bare program> <output> <id>=<file>...\n";
        return 2;
    }
    QList<QPair<quint32, QString>> files;
    // With just the two required arguments this list is empty and write gets no entries.
    for (const QString &arg : args.mid(3)) {
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        bool ok = false;
        const quint32 id = arg.left(equals).toUInt(&ok);
        // Without an equals sign, left(-1) yields the whole argument, so a bare "3" parses as a
        // number; the position test is what refuses it.
        if (equals <= 0 || !ok) {
            QTextStream(stderr) << "not <id>=<file>: " << arg << "\n";
            return 2;
        }
        // Only the first equals sign splits, so "3=/tmp/a=b" keeps the path "/tmp/a=b".
        files.append({id, arg.mid(equals + 1)});
    }
    QString error;
    if (!LauncherPayload::write(args[1], files, args[2], &error)) {
        QTextStream(stderr) << error << "\n";
        return 1;
    }
    return 0;
}
