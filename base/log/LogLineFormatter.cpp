#include "log/LogLineFormatter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <unistd.h>

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

} // namespace

LogLineFormatter::Origin LogLineFormatter::originOf(const QMessageLogContext &context,
                                                    const QString &processId)
{
    Origin origin;
    origin.processId = processId;
    origin.threadId = currentThreadId();
    origin.file = fileNamePart(context.file);
    origin.line = QString::number(context.line);
    origin.function = shortFunctionName(context.function);
    return origin;
}

QString LogLineFormatter::currentThreadId()
{
    // A thread's kernel id never changes; asking once saves a system call per message.
    thread_local const qint64 kernelId = gettid();
    QString id = QString::number(kernelId);
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        id += QLatin1Char('*');
    return id;
}

QString LogLineFormatter::fileNamePart(const char *file)
{
    if (!file)
        return {};
    return QFileInfo(QString::fromUtf8(file)).fileName();
}

QString LogLineFormatter::shortFunctionName(const char *signature)
{
    if (!signature)
        return {};
    QString name = QString::fromUtf8(signature).trimmed();
    const qsizetype paren = name.indexOf(QLatin1Char('('));
    if (paren > 0)
        name = name.left(paren).trimmed();
    const qsizetype blank = name.lastIndexOf(QLatin1Char(' '));
    if (blank >= 0)
        name = name.mid(blank + 1).trimmed();
    return name;
}

QString LogLineFormatter::localLevelTag(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral(" [OnlyLocalINFO]:");
    case QtWarningMsg:
        return QStringLiteral(" [WARN]:");
    case QtCriticalMsg:
        return QStringLiteral(" [ERROR]:");
    case QtFatalMsg:
        return QStringLiteral(" [FATAL]:");
    case QtInfoMsg:
        return QStringLiteral(" [INFO]:");
    }
    return {};
}

QString LogLineFormatter::uploadLevel(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg:
        return QStringLiteral("WARN");
    case QtCriticalMsg:
        return QStringLiteral("ERROR");
    case QtFatalMsg:
        return QStringLiteral("FATAL");
    case QtInfoMsg:
        return QStringLiteral("INFO");
    default:
        return {};
    }
}

QString LogLineFormatter::localLine(const QDateTime &time, const Origin &origin, QtMsgType type,
                                    const QString &text)
{
    // Built in one buffer: this runs on the caller's thread for every message.
    const QString tag = localLevelTag(type);
    QString line;
    line.reserve(23 + origin.processId.size() + origin.threadId.size() + origin.file.size()
                 + origin.line.size() + origin.function.size() + tag.size() + text.size() + 10);
    line.append(time.toString(kTimeFormat)).append(QLatin1Char('[')).append(origin.processId);
    line.append(QLatin1Char(':')).append(origin.threadId).append(QLatin1String(": "));
    line.append(origin.file).append(QLatin1Char(':')).append(origin.line).append(QLatin1Char(':'));
    line.append(origin.function).append(QLatin1String(":]")).append(tag).append(text);
    return line;
}

QString LogLineFormatter::uploadRecord(const QDateTime &time, const QString &appName,
                                       const Origin &origin, QtMsgType type, const QString &text)
{
    // One multi-argument arg(): placeholders inside the values (a "%1" in the message text)
    // are never substituted.
    const QString message = QStringLiteral("[%1][%2:%3:%4:%5::%6:]%7")
                                .arg(appName, origin.processId, origin.threadId, origin.file,
                                     origin.line, origin.function, text);
    QJsonObject record;
    record.insert(QStringLiteral("clientTime"), time.toString(kTimeFormat));
    record.insert(QStringLiteral("dateTime"), time.toMSecsSinceEpoch());
    record.insert(QStringLiteral("level"), uploadLevel(type));
    record.insert(QStringLiteral("message"), message);
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}
