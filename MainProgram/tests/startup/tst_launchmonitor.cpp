// The crash monitor's start: a stand-in monitor records the arguments it got, the test decrypts
// the "-e" value with the suite's key pair outside the code under test (tests/peers/tov_crypto.py)
// and splits it the way a command line is split (Python's shlex).
#include "LauncherConstants.h"
#include "MonitorLauncher.h"
#include "TestEnvironment.h"

#include "groundkit_settings.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Decrypts a Base64 ciphertext with the build's aesOpenApi pair and splits the text like a
// shell: the list of words as JSON.
const char kSplit[] = R"(
import base64, json, shlex, sys
sys.path.insert(0, sys.argv[1])
import tov_crypto
key, iv = tov_crypto.split_key_pair(sys.argv[2])
text = tov_crypto.aes_cbc_decrypt(key, iv, base64.b64decode(sys.argv[3])).decode("utf-8")
print(json.dumps(shlex.split(text)))
)";

// The stand-in monitor: one argument a line, into "argv.txt" beside it (renamed into place, so
// the file is complete once it exists).
const char kFakeMonitor[] = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/argv.tmp\"\n"
                            "mv \"$(dirname \"$0\")/argv.tmp\" \"$(dirname \"$0\")/argv.txt\"\n";

// Filled by collect() while it is installed; init() empties both lists, so the counts in a case
// are its own.
QStringList messages;
// The messages written by a thread other than the test's.
QStringList otherThreadMessages;

// Qt takes a plain function pointer as message handler, so the lists it fills cannot be members of
// the test.
void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    messages << message;
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        otherThreadMessages << message;
}

} // namespace

class TestLaunchMonitor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void optionsReachTheMonitor_data();
    void optionsReachTheMonitor();
    void quoteInAValueStopsTheStart();
    void missingMonitorIsOneWarning();

private:
    bool installFakeMonitor(const QString &programDir);

    std::unique_ptr<TestEnvironment> m_env;
    // The handler found by init(), put back by cleanup().
    QtMessageHandler m_previous = nullptr;
};

void TestLaunchMonitor::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->setSettings({{"logServiceHost", "127.0.0.1:4443"}});
    // Reads the settings again after they were written; the host set above must turn up in the
    // expected "--upload-url".
    groundkit::settings::reload();
    messages.clear();
    otherThreadMessages.clear();
    m_previous = qInstallMessageHandler(collect);
}

void TestLaunchMonitor::cleanup()
{
    // Put back first, so that messages from taking down the environment no longer reach the lists.
    qInstallMessageHandler(m_previous);
    m_env.reset();
    // Runs after the environment is gone, so its log host does not stay loaded for later code.
    groundkit::settings::reload();
}

bool TestLaunchMonitor::installFakeMonitor(const QString &programDir)
{
    // The launcher looks for this exact name in the program folder, as
    // missingMonitorIsOneWarning() shows.
    const QString path = programDir + "/VeldmarkMonitorGlobal";
    if (!TestEnvironment::writeFile(path, kFakeMonitor))
        return false;
    // The system refuses to run a script without the execute bit.
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestLaunchMonitor::optionsReachTheMonitor_data()
{
    QTest::addColumn<QString>("appData");
    QTest::addColumn<QString>("programDir");
    QTest::addColumn<bool>("inBackground");
    QTest::newRow("plain") << "appdata" << "programs" << false;
    // Blanks in both folders: each path must still come back as one word after the split.
    QTest::newRow("blanks") << "app data/with blanks" << "program files/launcher" << false;
    // QString::arg() would replace markers such as %1 if a path already inserted passed through it
    // again.
    QTest::newRow("percent signs") << "appdata/%5x" << "programs/%1 %10" << false;
    QTest::newRow("started off the calling thread") << "appdata" << "programs" << true;
}

void TestLaunchMonitor::optionsReachTheMonitor()
{
    QFETCH(QString, appData);
    QFETCH(QString, programDir);
    QFETCH(bool, inBackground);
    const QString appRoot = m_env->path(appData);
    const QString programs = m_env->path(programDir);
    qputenv("APPDATA", QFile::encodeName(appRoot));
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(programs));
    QVERIFY(QDir().mkpath(appRoot));
    QVERIFY(installFakeMonitor(programs));

    if (inBackground) {
        std::future<bool> started = launchMonitorInBackground();
        // get() blocks until the background start has finished and hands over its result.
        QVERIFY(started.get());
    } else {
        QVERIFY(launchMonitor());
    }
    const QString recorded = programs + "/argv.txt";
    // The monitor is a process of its own, so a successful start does not mean that it has written
    // its file yet.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(recorded), 30000);
    // Skipping empty parts drops the piece after the last line feed; what remains must be "-e" and
    // one encrypted value.
    const QStringList argv = QString::fromUtf8(TestEnvironment::readFile(recorded)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(argv.size(), 2);
    QCOMPARE(argv.at(0), QStringLiteral("-e"));

    const QByteArray split = TestEnvironment::runPython(
        kSplit, {TestEnvironment::peersDir(), QString::fromStdString(groundkit::settings::aesOpenApi()), argv.at(1)});
    QVERIFY(!split.isNull());
    QStringList words;
    // If the script's output is not a JSON array, the list stays empty and the comparison below
    // fails.
    for (const QJsonValue &word : QJsonDocument::fromJson(split).array())
        words << word.toString();

    const QString logs = appRoot + "/VeldmarkLauncherGlobal/Logs";
    const QString app = QString::fromLatin1(launcher::kBundleIdOfficial);
    // Order counts as well as content. The program folder "program files/launcher", for example,
    // must be a single word after "--workdir".
    const QStringList expected = {
        "--target-pid",    QString::number(QCoreApplication::applicationPid()),
        "--target-exe",    programs + "/VeldmarkLauncherGlobal",
        "--workdir",       programs,
        "--dmp-dir",       logs + "/MainApp/dmps",
        "--log-dir",       logs,
        "--upload-url",    "https://127.0.0.1:4443/crash/crashreport/v2",
        "--bundle-name",   "com.nimbral.vmlaunchervg",
        "--app-version",   "1.2.8.2345",
        "--lang",          launcher::startupLanguage(),
        "--upload-params", "appName=" + app + ";app_index=" + app};
    QCOMPARE(words, expected);
    QCOMPARE(messages.filter("[Monitor] launched, pid:").size(), 1);
    // A background start must log from another thread, a direct one from the test's own.
    QCOMPARE(otherThreadMessages.filter("[Monitor] launched, pid:").size(), inBackground ? 1 : 0);
}

void TestLaunchMonitor::quoteInAValueStopsTheStart()
{
    const QString programs = m_env->path("programs");
    // The quote ends up in the paths built from APPDATA, where it would upset the quoting of the
    // command line.
    qputenv("APPDATA", QFile::encodeName(m_env->path("app\"data")));
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(programs));
    // The monitor is present, so its absence cannot be the reason for the refusal.
    QVERIFY(installFakeMonitor(programs));

    QVERIFY(!launchMonitor());
    const QStringList lines = messages.filter("[Monitor]");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("[Monitor] not started:"), qPrintable(lines.first()));
    // The one line must name the option whose value stopped the start.
    QVERIFY(lines.first().contains("--dmp-dir"));
}

void TestLaunchMonitor::missingMonitorIsOneWarning()
{
    const QString programs = m_env->path("empty programs");
    // The folder exists but holds no monitor, so only the missing program can stop the start.
    QVERIFY(QDir().mkpath(programs));
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(programs));
    QVERIFY(!launchMonitor());
    const QStringList lines = messages.filter("[Monitor]");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("[Monitor] exe not found:"), qPrintable(lines.first()));
    // The warning must give the full path that was tried.
    QVERIFY(lines.first().contains(programs + "/VeldmarkMonitorGlobal"));
}

QTEST_GUILESS_MAIN(TestLaunchMonitor)
#include "tst_launchmonitor.moc"
