#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

// Keeps every message of the process's Qt message handler (from any thread) while it lives,
// and passes them on to the handler it replaced.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &text) const;
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);
};
