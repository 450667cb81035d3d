// Takes the main program's place in an installation while the real one is not built: it
// appends what it was started with as one JSON line to $VELDMARK_STANDIN_LOG, can probe a
// local server named by $VELDMARK_STANDIN_PROBE, and then waits until it is terminated
// ($VELDMARK_STANDIN_EXIT=1: it exits at once).
#include "platform/PrivateLocalServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <csignal>
#include <unistd.h>

namespace {

QString probe(const QString &serverName)
{
    QLocalSocket socket;
    socket.connectToServer(PrivateLocalServer::socketPath(serverName));
    return socket.waitForConnected(3000) ? QStringLiteral("connected") : QStringLiteral("refused");
}

void record(const QJsonObject &line)
{
    const QString path = qEnvironmentVariable("VELDMARK_STANDIN_LOG");
    if (path.isEmpty())
        return;
    QFile log(path);
    if (log.open(QIODevice::Append))
        log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QJsonObject line;
    line.insert(QStringLiteral("program"), QCoreApplication::applicationFilePath());
    line.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(app.arguments().mid(1)));
    line.insert(QStringLiteral("workdir"), QDir::currentPath());
    line.insert(QStringLiteral("pid"), qint64(QCoreApplication::applicationPid()));
    const QString server = qEnvironmentVariable("VELDMARK_STANDIN_PROBE");
    if (!server.isEmpty())
        line.insert(QStringLiteral("probe"), probe(server));
    record(line);
    if (qEnvironmentVariable("VELDMARK_STANDIN_EXIT") == QLatin1String("1"))
        return 0;
    ::signal(SIGTERM, SIG_DFL);
    for (;;)
        ::pause();
}
