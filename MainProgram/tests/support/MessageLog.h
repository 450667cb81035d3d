#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the program's log messages (qDebug to qFatal, from any thread) while it lives; the
// previous handler still sees them. One at a time.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    // Messages that start with prefix, each as "<level letter> <text>" (D, I, W, C, F).
    QStringList lines(const QString &prefix = QString()) const;
    // The texts as they were logged, and those of them that contain text.
    QStringList messages() const;
    QStringList messagesWith(const QString &text) const;
    bool contains(const QString &text) const { return !messagesWith(text).isEmpty(); }
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable QMutex m_mutex;
    QList<QPair<QtMsgType, QString>> m_messages;
    QtMessageHandler m_previous = nullptr;
};
