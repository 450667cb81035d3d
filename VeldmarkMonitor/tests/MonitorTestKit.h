#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

// What the monitor's program tests share: argv as main sees it, the option text encrypted by
// Python's own AES under the suite's pair, and runs of the built monitor.
namespace monitor_test {

class Argv
{
public:
    explicit Argv(const QStringList &arguments);
    int argc() const { return int(m_storage.size()); }
    char **argv() { return m_pointers.data(); }

private:
    QList<QByteArray> m_storage;
    std::vector<char *> m_pointers;
};

// Base64 of the text's UTF-8 under the build's aesOpenApi pair, by tests/peers/tov_crypto.py.
QString encryptWithPython(const QString &text);

// The built VeldmarkMonitorGlobal.
QString monitorProgram();

// Runs the monitor to its end (at most timeoutMs) with extra variables; false when it did not
// end by itself.
struct MonitorRun
{
    bool ended = false;
    int exitCode = -1;
    QByteArray standardError;
    QByteArray standardOutput;
};
MonitorRun runMonitor(const QStringList &arguments, const QStringList &environment = {}, int timeoutMs = 60000);

// The plain records of every log file below folder, file by file.
QStringList logRecordsUnder(const QString &folder);

} // namespace monitor_test
