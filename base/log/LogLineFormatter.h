#pragma once

#include "groundkit_global.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The texts the logger makes of one message: the pieces taken from the message context and
// the calling thread, the local log line and the upload record.
class GROUNDKIT_EXPORT LogLineFormatter
{
public:
    struct Origin {
        QString processId;
        QString threadId; // kernel thread id, "*" appended for the application's main thread
        QString file;     // file-name part of the source path
        QString line;     // decimal, "0" without context
        QString function; // qualified function name without return type and parameters
    };

    static Origin originOf(const QMessageLogContext &context, const QString &processId);
    static QString currentThreadId();
    static QString fileNamePart(const char *file);
    static QString shortFunctionName(const char *signature);

    // " [WARN]:" and so on; empty for a type outside the five Qt knows.
    static QString localLevelTag(QtMsgType type);
    // "WARN", "ERROR", "FATAL", "INFO"; empty for debug messages, which stay local.
    static QString uploadLevel(QtMsgType type);

    static QString localLine(const QDateTime &time, const Origin &origin, QtMsgType type,
                             const QString &text);
    // Compact JSON of the upload record, as text.
    static QString uploadRecord(const QDateTime &time, const QString &appName,
                                const Origin &origin, QtMsgType type, const QString &text);
};
