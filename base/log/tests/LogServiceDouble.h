#pragma once

#include "ServicesDouble.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The services double as the log service of a test: started with its test CA, and the library's
// settings pointed at it. Counts what arrived since a mark, so tests sharing one double see only
// their own requests.
class LogServiceDouble
{
public:
    static const QString kLogPath;
    static const QString kDumpPath;

    // Starts the double and writes the settings (plus extra ones) into env.
    bool start(TestEnvironment &env, const QMap<QString, QString> &extraSettings = {});
    void stop() { m_double.stop(); }
    QString errorText() const { return m_double.errorText(); }
    // Settings that make the library use this double.
    QMap<QString, QString> settings() const;

    // The next times requests to path get this answer (status 0: the normal one), after delayMs.
    bool script(const QString &path, int status, int delayMs = 0, int times = 1);
    // Every request recorded for path, and how many there are.
    QJsonArray received(const QString &path);
    int count(const QString &path) { return int(received(path).size()); }
    // What arrived for path since mark() was last called for it.
    void mark(const QString &path) { m_marks[path] = count(path); }
    QJsonArray receivedSinceMark(const QString &path);

private:
    ServicesDouble m_double;
    QMap<QString, int> m_marks;
};
