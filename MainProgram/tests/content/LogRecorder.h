#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// Records the Qt log lines written while it lives (and still prints them), so a test can ask
// whether a line with a given level and text was logged.
class LogRecorder
{
public:
    struct Line
    {
        QtMsgType type;
        QString text;
    };

    LogRecorder() : m_outer(s_current)
    {
        const QtMessageHandler previous = qInstallMessageHandler(&LogRecorder::handle);
        if (!m_outer)
            s_print = previous;
        s_current = this;
    }
    // Recorders nest: an inner one records while the outer ones go on recording too.
    ~LogRecorder()
    {
        s_current = m_outer;
        if (!m_outer)
            qInstallMessageHandler(s_print);
    }
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    QList<Line> lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

    // Lines of the level whose text contains the fragment.
    int count(QtMsgType type, const QString &fragment) const
    {
        int n = 0;
        for (const Line &line : lines())
            n += (line.type == type && line.text.contains(fragment)) ? 1 : 0;
        return n;
    }
    bool has(QtMsgType type, const QString &fragment) const { return count(type, fragment) > 0; }
    bool hasText(const QString &fragment) const
    {
        for (const Line &line : lines()) {
            if (line.text.contains(fragment))
                return true;
        }
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        for (LogRecorder *recorder = s_current; recorder; recorder = recorder->m_outer) {
            QMutexLocker lock(&recorder->m_mutex);
            recorder->m_lines.append({type, text});
        }
        if (s_print)
            s_print(type, context, text);
    }

    static inline LogRecorder *s_current = nullptr;
    static inline QtMessageHandler s_print = nullptr;
    LogRecorder *m_outer;
    mutable QMutex m_mutex;
    QList<Line> m_lines;
};
