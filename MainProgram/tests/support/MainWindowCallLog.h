#pragma once

#include <QString>
#include <QStringList>

// The calls the main window made on its recording views, in order, each as
// "<part>.<call>(<arguments joined by ",">)", e.g. "media.Pause(suspend)".
class MainWindowCallLog
{
public:
    void record(const QString &call) { m_calls << call; }
    QStringList calls() const { return m_calls; }
    // The calls that start with prefix.
    QStringList callsStartingWith(const QString &prefix) const;
    int count(const QString &call) const { return int(m_calls.count(call)); }
    bool contains(const QString &call) const { return m_calls.contains(call); }
    void clear() { m_calls.clear(); }

private:
    QStringList m_calls;
};
