/*
 * Exercises the updater's helper functions on files, registry values and child processes that the
 * tests set up themselves, then checks return values, log messages and what is left on disk. The
 * data-driven slots read their rows from the slot of the same name ending in _data, and paths come
 * from the environment held in m_env. Hashed settings files are written and read back by Python,
 * so the C++ hashing and JSON code is checked against an independent implementation and not
 * against itself.
 */
#include "UpdaterTools.h"

#include "platform/RegistryStore.h"

#include "MessageLog.h"
#include "PeerProcess.h"
#include "SysRootFixture.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

// Writes a settings file in the hashed format with Python's own JSON and SHA-256; "good" with
// its digest, "bad" with a wrong one. The array text is not compact, so a rewrite shows.
const QString kMakeConf = QStringLiteral(R"(
import hashlib, sys
text = '[ {"volume": 7}, "x" ]'
digest = hashlib.sha256(text.encode()).hexdigest()
if sys.argv[2] == 'bad':
    digest = '0' * 64
open(sys.argv[1], 'wb').write((text + '\n' + digest).encode())
print('written')
)");

// Prints the array of a hashed file when its digest line matches its text, else "digest".
const QString kReadConf = QStringLiteral(R"(
import hashlib, json, sys
data = open(sys.argv[1], 'rb').read().decode()
text, _, digest = data.rstrip('\n').rpartition('\n')
text = text.rstrip('\r')
if hashlib.sha256(text.encode()).hexdigest() != digest.strip():
    print('digest')
else:
    print(json.dumps(json.loads(text), separators=(',', ':')) + ' ' + str(text == json.dumps(json.loads(text), separators=(',', ':'))))
)");

} // namespace

class UpdaterToolsTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init and cleanup around each data row, not just around each slot, so a row
    // starts with a new environment and files written by the row before cannot decide its result.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void copyAppConfDat_data();
    void copyAppConfDat();
    void copyFileAtomicallyReplacesAStaleTemporary();
    void copyFileAtomicallyWithoutSource();
    void appDataFolders();
    void openGlInfoIsKept();
    void nvidiaAdapter_data();
    void nvidiaAdapter();
    void runtimeInstalled_data();
    void runtimeInstalled();
    void processCount();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void UpdaterToolsTest::copyAppConfDat_data()
{
    // The first two columns shape the input and the last three are the expected outcome. The
    // message column matters because two routes can both return true, and only the log tells a
    // JSON rewrite from a byte copy.
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("tmpIsFolder");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    // target: "rewritten" (compact array, fresh digest), "bytes" (the source's bytes), "empty"
    // ("[]" with its digest), "untouched" (the earlier target).
    QTest::newRow("valid") << "good" << false << true << "rewritten" << "[NxSDKTools] copyAppConfDat: migrated via JSON";
    QTest::newRow("wrong digest") << "bad" << false << true << "bytes" << "[NxSDKTools] copyAppConfDat: binary fallback ok";
    // A missing source still counts as success: the earlier target gives way to an empty array
    // with a valid digest.
    QTest::newRow("missing") << "none" << false << true << "empty"
                             << "[NxSDKTools] copyAppConfDat: source missing, write minimal conf at";
    QTest::newRow("size 0") << "zero" << false << true << "bytes" << "[NxSDKTools] copyAppConfDat: binary fallback ok";
    // Uses the "bad" source because a wrong digest leads to the byte copy, the route on which the
    // temporary file gets in the way. The row then proves that a failed copy returns false and
    // leaves the earlier target alone.
    QTest::newRow("folder at the temporary name") << "bad" << true << false << "untouched"
                                                  << "[NxSDKTools] copyFileAtomically: remove stale tmp failed:";
}

void UpdaterToolsTest::copyAppConfDat()
{
    QFETCH(QString, source);
    QFETCH(bool, tmpIsFolder);
    QFETCH(bool, result);
    QFETCH(QString, target);
    QFETCH(QString, message);

    const QString from = m_env->path("1.2.8.2345/app.conf.dat");
    const QString to = m_env->path("1.2.9.1/app.conf.dat");
    // Python's open() creates no folders, so the source folder has to exist first. It is made for
    // the "none" row too, where only the file itself is absent.
    QVERIFY(QDir().mkpath(m_env->path("1.2.8.2345")));
    if (source == QLatin1String("good") || source == QLatin1String("bad"))
        QVERIFY(!TestEnvironment::runPython(kMakeConf, {from, source}).isNull());
    if (source == QLatin1String("zero"))
        QVERIFY(TestEnvironment::writeFile(from, QByteArray()));
    // The target starts with known text, so an untouched target can be told from one that was
    // replaced.
    QVERIFY(TestEnvironment::writeFile(to, "earlier target"));
    // The inner folder keeps the .tmp folder from being empty, so neither a file removal nor a
    // plain rmdir can clear it.
    if (tmpIsFolder)
        QVERIFY(QDir().mkpath(to + QStringLiteral(".tmp/inside")));

    // Created after the preparation and before the call, so the messages searched below are those
    // of the copy.
    MessageLog log;
    QCOMPARE(NxSDKTools::copyAppConfDat(from, to), result);
    QVERIFY2(!log.messagesWith(message).isEmpty(), qPrintable(log.messages().join('\n')));
    // The trailing True is Python's test that the text equals its own compact form. The source has
    // spaces, as in '[ {"volume": 7}, "x" ]', so a plain byte copy would print False here even
    // though the array is the same.
    if (target == QLatin1String("rewritten"))
        QCOMPARE(TestEnvironment::runPython(kReadConf, {to}), QByteArray(R"([{"volume":7},"x"] True)"));
    else if (target == QLatin1String("bytes"))
        QCOMPARE(TestEnvironment::readFile(to), TestEnvironment::readFile(from));
    else if (target == QLatin1String("empty"))
        QCOMPARE(TestEnvironment::runPython(kReadConf, {to}), QByteArray("[] True"));
    else
        QCOMPARE(TestEnvironment::readFile(to), QByteArray("earlier target"));
    // Skipped for the folder row, where the blocking folder is meant to be still there. In the
    // other rows no temporary file may remain beside the target.
    if (!tmpIsFolder)
        QVERIFY(!QFileInfo::exists(to + QStringLiteral(".tmp")));
}

// A .tmp file left by an interrupted copy must neither block the next copy nor leak into the
// target: "half a copy" has to vanish and "the cache" has to replace "old cache" in full.
void UpdaterToolsTest::copyFileAtomicallyReplacesAStaleTemporary()
{
    const QString from = m_env->path("source.db");
    const QString to = m_env->path("new/target.db");
    QVERIFY(TestEnvironment::writeFile(from, "the cache"));
    QVERIFY(TestEnvironment::writeFile(to, "old cache"));
    QVERIFY(TestEnvironment::writeFile(to + QStringLiteral(".tmp"), "half a copy"));
    QVERIFY(NxSDKTools::copyFileAtomically(from, to));
    QCOMPARE(TestEnvironment::readFile(to), QByteArray("the cache"));
    QVERIFY(!QFileInfo::exists(to + QStringLiteral(".tmp")));
}

// With no source the function has to give up before it touches the target, so the existing content
// survives and the log names the reason.
void UpdaterToolsTest::copyFileAtomicallyWithoutSource()
{
    MessageLog log;
    const QString to = m_env->path("target.db");
    QVERIFY(TestEnvironment::writeFile(to, "kept"));
    QVERIFY(!NxSDKTools::copyFileAtomically(m_env->path("none.db"), to));
    QVERIFY(log.contains(QStringLiteral("[NxSDKTools] copyFileAtomically: source missing:")));
    QCOMPARE(TestEnvironment::readFile(to), QByteArray("kept"));
}

void UpdaterToolsTest::appDataFolders()
{
    const QString expected = QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("VeldmarkLauncherGlobal/Tmp/"));
    // The folder must not exist yet, otherwise the isDir check below would not show that the call
    // creates it.
    QVERIFY(!QFileInfo::exists(expected));
    const QString tmp = NxSDKTools::appDataTmpDir();
    QCOMPARE(tmp, expected);
    QVERIFY(QFileInfo(tmp).isDir());
    // A file put between two calls shows that the second call reuses the folder and does not empty
    // it.
    QVERIFY(TestEnvironment::writeFile(tmp + QStringLiteral("kept.7z"), "x"));
    QCOMPARE(NxSDKTools::appDataTmpDir(), expected);
    QVERIFY(QFileInfo::exists(tmp + QStringLiteral("kept.7z")));
    const QString logs = NxSDKTools::appDataLogsDir();
    QVERIFY(logs.endsWith(QStringLiteral("/VeldmarkLauncherGlobal/Logs/")));
    QVERIFY(QFileInfo(logs).isDir());
}

void UpdaterToolsTest::openGlInfoIsKept()
{
    const NxSDKTools::OpenGlInfo &first = NxSDKTools::openGlInfo();
    const NxSDKTools::OpenGlInfo &second = NxSDKTools::openGlInfo();
    // Compares addresses, not contents: both calls must return a reference to the same stored
    // object. The separate query below then shows that the stored values agree with a new one.
    QCOMPARE(&first, &second);
    const NxSDKTools::OpenGlInfo fresh = NxSDKTools::queryOpenGlInfo();
    QCOMPARE(fresh.vendor, first.vendor);
    QCOMPARE(fresh.renderer, first.renderer);
}

void UpdaterToolsTest::nvidiaAdapter_data()
{
    QTest::addColumn<QStringList>("devices"); // "<vendor> <class>" each
    QTest::addColumn<bool>("found");
    // The matching device comes second, so the search must go past the first folder. The later
    // rows each satisfy one half of the condition: a display class with another vendor, and the
    // right vendor with an audio class. Neither half may be enough alone.
    QTest::newRow("NVIDIA display") << QStringList{"0x8086 0x060000", "0x10de 0x030000"} << true;
    QTest::newRow("NVIDIA 3D controller") << QStringList{"0x10de 0x030200"} << true;
    QTest::newRow("Intel display only") << QStringList{"0x8086 0x030000"} << false;
    QTest::newRow("NVIDIA audio only") << QStringList{"0x10de 0x040300"} << false;
    QTest::newRow("no devices") << QStringList{} << false;
}

void UpdaterToolsTest::nvidiaAdapter()
{
    QFETCH(QStringList, devices);
    QFETCH(bool, found);
    SysRootFixture machine(m_env->path("sysroot"));
    // Made before the loop so that the "no devices" row sees an existing but empty folder.
    QVERIFY(QDir().mkpath(machine.path("/sys/bus/pci/devices")));
    for (int i = 0; i < devices.size(); ++i) {
        const QStringList parts = devices.at(i).split(' ');
        // The index fills one digit of the PCI address, giving 0000:00:00.0 and then 0000:01:00.0,
        // so this pattern suits up to ten devices.
        const QString folder = QStringLiteral("/sys/bus/pci/devices/0000:0%1:00.0").arg(i);
        // Linux ends these sysfs values with a newline, so the reader has to cope with it here as
        // well.
        QVERIFY(machine.write(folder + QStringLiteral("/vendor"), parts.at(0).toLatin1() + '\n'));
        QVERIFY(machine.write(folder + QStringLiteral("/class"), parts.at(1).toLatin1() + '\n'));
    }
    QCOMPARE(NxSDKTools::updater::hasNvidiaGpu(), found);
}

void UpdaterToolsTest::runtimeInstalled_data()
{
    QTest::addColumn<QVariant>("installed");
    QTest::addColumn<bool>("result");
    QTest::newRow("1") << QVariant(1) << true;
    QTest::newRow("0") << QVariant(0) << false;
    // Shows that the value is compared with 1 and not merely tested for being non-zero.
    QTest::newRow("2") << QVariant(2) << false;
    // An invalid QVariant means that nothing is written. This row runs after the one that stored
    // 2, so it also relies on the environment starting without that value; a leftover would be
    // logged as 2 and not 0.
    QTest::newRow("missing") << QVariant() << false;
}

void UpdaterToolsTest::runtimeInstalled()
{
    QFETCH(QVariant, installed);
    QFETCH(bool, result);
    const QString key = QStringLiteral("SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64");
    if (installed.isValid())
        QVERIFY(RegistryStore::setValue(RegistryHive::LocalMachine, key, QStringLiteral("Installed"), installed));
    MessageLog log;
    QCOMPARE(NxSDKTools::updater::IsVCRuntimeInstalled(), result);
    QVERIFY(log.contains(QStringLiteral("[VCRuntime] installed: %1").arg(installed.isValid() ? installed.toInt() : 0)));
}

void UpdaterToolsTest::processCount()
{
    // The process id makes the name unique, so a parallel run of the same test or an ordinary
    // sleep process does not disturb the count.
    const QString name = QStringLiteral("vm_updater_probe_%1").arg(QCoreApplication::applicationPid());
    const QString program = m_env->path(name);
    // A copy of a real program under the new name gives a process that can be found by that name.
    // QFile::copy carries the permissions over, so the copy stays executable.
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QProcess first;
    QProcess second;
    for (QProcess *process : {&first, &second}) {
        PeerProcess::tieToTest(*process);
        process->start(program, {QStringLiteral("120")});
        QVERIFY(process->waitForStarted(30000));
    }
    // Checks the count from both sides. With two processes 2 is met and 3 is not; after one is
    // killed 2 is no longer met and 1 still is.
    QVERIFY(NxSDKTools::updater::isProcessRunning(name, 2));
    QVERIFY(!NxSDKTools::updater::isProcessRunning(name, 3));
    first.kill();
    // Waiting lets QProcess reap the killed child. Without it the process could still be in the
    // process table, as a zombie, when the next count is made.
    first.waitForFinished(10000);
    QVERIFY(!NxSDKTools::updater::isProcessRunning(name, 2));
    QVERIFY(NxSDKTools::updater::isProcessRunning(name, 1));
    second.kill();
    second.waitForFinished(10000);
}

QTEST_MAIN(UpdaterToolsTest)
#include "tst_updatertools.moc"
