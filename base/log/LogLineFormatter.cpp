/*
 * Turns one log message into text: a readable line for the local log or a compact JSON record for
 * upload. originOf() first gathers the process id, thread id and shortened source position into an
 * Origin, which either output function then takes along with the time, type and text. It must run
 * on the thread that logged the message, because the thread id is read from the caller. The only
 * state kept between calls is a kernel thread id cached per thread.
 */
#include "log/LogLineFormatter.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <unistd.h>

namespace {

void appendDigits(QString &out, int value, int width)
{
    // Filled from the right, so short values get leading zeros: 7 at width 3 becomes "007". Digits
    // beyond width are dropped, and width must not exceed the 8 places here.
    char16_t digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out.append(QStringView(digits, width));
}

// "yyyy-MM-dd hh:mm:ss.zzz" by hand: QDateTime::toString parses its format and asks the locale
// on every call, which made it the dearest part of a record.
QString timeText(const QDateTime &time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    // The fixed four-digit year fits only 0 to 9999; other years and invalid times take the slower
    // Qt path.
    if (!date.isValid() || !clock.isValid() || date.year() < 0 || date.year() > 9999)
        return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    QString text;
    text.reserve(23);
    appendDigits(text, date.year(), 4);
    text.append(QLatin1Char('-'));
    appendDigits(text, date.month(), 2);
    text.append(QLatin1Char('-'));
    appendDigits(text, date.day(), 2);
    text.append(QLatin1Char(' '));
    appendDigits(text, clock.hour(), 2);
    text.append(QLatin1Char(':'));
    appendDigits(text, clock.minute(), 2);
    text.append(QLatin1Char(':'));
    appendDigits(text, clock.second(), 2);
    text.append(QLatin1Char('.'));
    appendDigits(text, clock.msec(), 3);
    return text;
}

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
    // Without an application object there is no main thread to compare with, so the id stays
    // unmarked.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        id += QLatin1Char('*');
    return id;
}

QString LogLineFormatter::fileNamePart(const char *file)
{
    if (!file)
        return {};
    const QString path = QString::fromUtf8(file);
    // With no slash lastIndexOf() gives -1, so mid(0) keeps the whole name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString LogLineFormatter::shortFunctionName(const char *signature)
{
    if (!signature)
        return {};
    QString name = QString::fromUtf8(signature).trimmed();
    const qsizetype paren = name.indexOf(QLatin1Char('('));
    // Parameters go first, since they may contain blanks that would mislead the search for the
    // return type. "void A::run(int n)" becomes "void A::run", then "A::run".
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
    // Reached only by a value outside the cases above; the line is then written without a tag.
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
    // 23 is the length of the time text, and 10 covers the 8 punctuation characters added below
    // with two to spare.
    line.reserve(23 + origin.processId.size() + origin.threadId.size() + origin.file.size()
                 + origin.line.size() + origin.function.size() + tag.size() + text.size() + 10);
    // A finished line looks like "2024-05-01 09:07:03.045[120:121*: a.cpp:42:A::run:]
    // [INFO]:text". The application name is not part of it; LocalLoggerWorker puts that in front
    // when writing.
    line.append(timeText(time)).append(QLatin1Char('[')).append(origin.processId);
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
    record.insert(QStringLiteral("clientTime"), timeText(time));
    // Milliseconds since the epoch do not depend on the UTC offset, whereas clientTime holds the
    // local wall-clock text without naming its offset.
    record.insert(QStringLiteral("dateTime"), time.toMSecsSinceEpoch());
    record.insert(QStringLiteral("level"), uploadLevel(type));
    record.insert(QStringLiteral("message"), message);
    // JSON escapes line breaks inside the message, so the compact record stays on one line even
    // for multi-line text.
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}
