#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Keeps every message the process logs (qDebug to qFatal, from any thread) for the test to
// read; the messages still reach the previous handler.
class MessageCapture
{
public:
    static void install();
    static QStringList lines();
    // The lines that contain the text.
    static QStringList linesWith(const QString &text);
    static void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    static QtMessageHandler s_previous;
    static QMutex s_mutex;
    static QStringList s_lines;
};
