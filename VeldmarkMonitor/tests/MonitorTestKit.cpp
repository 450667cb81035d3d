/*
 * Runs the built monitor as a child process and prepares its input and output for the tests:
 * argument arrays, encrypted option text, and decrypted log records.
 */
#include "MonitorTestKit.h"

#include "LocalLogReader.h"
#include "PeerProcess.h"
#include "TestEnvironment.h"

#include "groundkit_settings.h"

#include <QDirIterator>

namespace monitor_test {

Argv::Argv(const QStringList &arguments)
{
    m_storage << QByteArray("VeldmarkMonitorGlobal");
    for (const QString &argument : arguments)
        m_storage << argument.toLocal8Bit();
    // Pointers are taken only when m_storage is complete, as appending could move the entries. Two
    // arguments give argc() 3 and four pointers, the last one null.
    for (QByteArray &entry : m_storage)
        m_pointers.push_back(entry.data());
    m_pointers.push_back(nullptr);
}

QString encryptWithPython(const QString &text)
{
    static const QString code = QStringLiteral(R"(
import base64, sys
sys.path.insert(0, sys.argv[1])
import tov_crypto
key, iv = tov_crypto.split_key_pair(sys.argv[2])
print(base64.b64encode(tov_crypto.aes_cbc_encrypt(key, iv, sys.stdin.buffer.read())).decode())
)");
    // The text goes in through stdin; the peers folder and the key pair are the script's two
    // arguments.
    return QString::fromLatin1(TestEnvironment::runPython(
        code, {TestEnvironment::peersDir(), QString::fromStdString(groundkit::settings::aesOpenApi())}, text.toUtf8()));
}

QString monitorProgram()
{
    return TestEnvironment::binDir() + QStringLiteral("/VeldmarkMonitorGlobal");
}

MonitorRun runMonitor(const QStringList &arguments, const QStringList &environment, int timeoutMs)
{
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    // Splits at the first "=" only: "A=b=c" sets A to "b=c".
    for (const QString &entry : environment)
        variables.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(variables);
    PeerProcess::tieToTest(process);
    process.start(monitorProgram(), arguments);
    MonitorRun run;
    if (!process.waitForStarted(30000))
        return run;
    // A crash counts as not ended, just like a timeout.
    run.ended = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    if (!run.ended) {
        process.kill();
        // Waits for the killed process to be gone before its exit code and remaining output are
        // read.
        process.waitForFinished(10000);
    }
    run.exitCode = process.exitCode();
    run.standardError = process.readAllStandardError();
    run.standardOutput = process.readAllStandardOutput();
    return run;
}

// Walks the subfolders as well; the order of the files is the directory iterator's, so callers
// should not rely on it.
QStringList logRecordsUnder(const QString &folder)
{
    QStringList records;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QString error;
        records << LocalLogReader::decryptFile(files.next(), &error);
    }
    return records;
}

} // namespace monitor_test
