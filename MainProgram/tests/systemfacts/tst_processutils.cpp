// The running-process queries against a helper program copied into two folders, and the start
// of another program with an argument list.
#include "NxSDKTools/NxSDKToolsSystem.h"

#include "MessageLog.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

QString helperProgram()
{
    return TestEnvironment::testBinDir() + QStringLiteral("/process_helper");
}

// The working folder and the arguments the helper recorded.
QStringList readRecord(const QString &path)
{
    // The helper ends each field with a zero byte. Just one is cut off, or the split would add an
    // empty field; cutting more would lose an empty last argument. A folder followed by one empty
    // argument thus still gives two fields.
    QByteArray data = TestEnvironment::readFile(path);
    if (data.endsWith('\0'))
        data.chop(1);
    QStringList fields;
    for (const QByteArray &field : data.split('\0'))
        fields.append(QString::fromUtf8(field));
    return fields;
}

} // namespace

// Each slot puts its own copy of the helper into a folder of its own and then looks at it from
// outside, either through the process queries or through the record the helper writes. The copies
// share one name, so a slot has to end its helper before the next one asks whether that name is
// running. The record's path reaches the helper through an environment variable, set just before
// the start and removed right after it so that it does not leak into later starts.
class TestProcessUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void runningFromItsFolder();
    void nameRunningWhileItRuns();
    void argumentsArriveUnchanged_data();
    void argumentsArriveUnchanged();
    void startsDetached();
    void missingProgram();
    void logLineShowsTheCommandLine();

private:
    // Returns the path of the copy, or an empty text if copying failed.
    QString copyHelper(const QString &folder) const;

    std::unique_ptr<TestEnvironment> m_env;
    // File name of the copies in every folder, set once in initTestCase because it contains the
    // process id.
    QString m_name;
};

void TestProcessUtils::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    // Fails at once with the expected path if the helper was not built, instead of leaving each
    // slot to fail on its copy.
    QVERIFY2(QFileInfo(helperProgram()).isExecutable(), qPrintable(helperProgram()));
    // A name of this run alone, so another test's copy never answers for this one.
    m_name = QStringLiteral("vm_helper_%1").arg(QCoreApplication::applicationPid());
}

void TestProcessUtils::cleanupTestCase()
{
    m_env.reset();
}

QString TestProcessUtils::copyHelper(const QString &folder) const
{
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(m_name);
    // QFile::copy does not overwrite, so a second call for the same folder fails and returns an
    // empty text. Each slot and each data row therefore needs a new folder.
    if (!QFile::copy(helperProgram(), target))
        return QString();
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner);
    return target;
}

void TestProcessUtils::runningFromItsFolder()
{
    const QString a = m_env->path("A");
    const QString b = m_env->path("B");
    const QString fromA = copyHelper(a);
    QVERIFY(!fromA.isEmpty());
    QVERIFY(!copyHelper(b).isEmpty());
    QProcess helper;
    // With this argument the helper stays alive until its input is closed, so the checks below do
    // not race against its end.
    helper.start(fromA, {"--hold"});
    QVERIFY(helper.waitForStarted());
    QVERIFY(NxSDKTools::isProcessRunningFromDir(m_name, a));
    // The folder is compared as a place and not as text: a closing slash or a detour through
    // B/../A must still match.
    QVERIFY(NxSDKTools::isProcessRunningFromDir(m_name, a + "/"));
    QVERIFY(NxSDKTools::isProcessRunningFromDir(m_name, m_env->path("B/../A")));
    // B holds a file of the same name, but the running process was started from A.
    QVERIFY(!NxSDKTools::isProcessRunningFromDir(m_name, b));
    // Names match by case and in full, so neither the upper-case form nor the name without its
    // last character counts.
    QVERIFY(!NxSDKTools::isProcessRunningFromDir(m_name.toUpper(), a));
    QVERIFY(!NxSDKTools::isProcessRunningFromDir(m_name.left(m_name.size() - 1), a));
    // Several images at once: any one of them running is enough, a near miss is not.
    QVERIFY(NxSDKTools::isAnyProcessRunningFromDirs({{m_name, b}, {m_name.toUpper(), a}, {m_name, a}}));
    QVERIFY(!NxSDKTools::isAnyProcessRunningFromDirs({{m_name, b}, {m_name.toUpper(), a}}));
    QVERIFY(!NxSDKTools::isAnyProcessRunningFromDirs({}));
    // Closing the input is the signal to end. The wait that follows makes sure the process is gone
    // before the last query.
    helper.closeWriteChannel();
    QVERIFY(helper.waitForFinished());
    QVERIFY(!NxSDKTools::isProcessRunningFromDir(m_name, a));
}

void TestProcessUtils::nameRunningWhileItRuns()
{
    const QString program = copyHelper(m_env->path("C"));
    QVERIFY(!program.isEmpty());
    // The copy already lies on disk here, which shows that a file alone does not count as running.
    QVERIFY(!NxSDKTools::isExeNameRunning(m_name));
    QProcess helper;
    helper.start(program, {"--hold"});
    QVERIFY(helper.waitForStarted());
    QVERIFY(NxSDKTools::isExeNameRunning(m_name));
    QVERIFY(!NxSDKTools::isExeNameRunning(m_name.toUpper()));
    helper.closeWriteChannel();
    QVERIFY(helper.waitForFinished());
    QVERIFY(!NxSDKTools::isExeNameRunning(m_name));
}

void TestProcessUtils::argumentsArriveUnchanged_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    QTest::newRow("blank, empty, word") << QStringList{"a b", "", "w"};
    // These would change if the arguments were joined into one command line and split again
    // without exact quoting, above all the lone quote and the backslash at the end.
    QTest::newRow("quote characters") << QStringList{"say \"hi\"", "'single'", "\"", "back\\slash\\"};
    // A shell would expand or run these. They have to arrive as plain text.
    QTest::newRow("shell characters") << QStringList{"$(touch injected)", "; rm -rf x", "`id`", "*", "a|b"};
    QTest::newRow("updater hand-off") << QStringList{"--from-mainprogram", "launcherVersion:1.2.8.2345",
                                                     "traceId:t-1", "encryptedUpdateInfo:QUJD+/=="};
    QTest::newRow("tab and line feed") << QStringList{"a\tb", "line\nbreak"};
}

void TestProcessUtils::argumentsArriveUnchanged()
{
    QFETCH(QStringList, arguments);
    // The row's name makes the folder unique, which the copy needs, and its blank also tests a
    // program path with a blank in it.
    const QString folder = m_env->path("run " + QString::fromLatin1(QTest::currentDataTag()));
    const QString program = copyHelper(folder);
    const QString record = m_env->path("record");
    // All rows use one record path, so an old record has to go or it could pass for the result of
    // this row.
    QFile::remove(record);
    qputenv("PROCESS_HELPER_RECORD", QFile::encodeName(record));
    QVERIFY(NxSDKTools::executeProcess(program, arguments, true));
    qunsetenv("PROCESS_HELPER_RECORD");
    // Waited for: the record is there at once, written in the program's own folder.
    const QStringList fields = readRecord(record);
    QVERIFY(!fields.isEmpty());
    // The first field is the working folder, which must be the program's own. The canonical path
    // resolves symbolic links on the expected side.
    QCOMPARE(fields.first(), QFileInfo(folder).canonicalFilePath());
    QCOMPARE(fields.mid(1), arguments);
    // The command substitution of the shell row would create this file in the working folder if a
    // shell had ever seen it.
    QVERIFY(!QFile::exists(QDir(folder).filePath("injected")));
}

void TestProcessUtils::startsDetached()
{
    const QString program = copyHelper(m_env->path("detached"));
    const QString record = m_env->path("detached-record");
    qputenv("PROCESS_HELPER_RECORD", QFile::encodeName(record));
    MessageLog log;
    // With false the call returns without waiting for the program, so the record may appear later
    // and is polled for below.
    QVERIFY(NxSDKTools::executeProcess(program, {"x y"}, false));
    qunsetenv("PROCESS_HELPER_RECORD");
    QVERIFY(log.contains("ShellExecuteEx statrt success"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
    QCOMPARE(readRecord(record).mid(1), QStringList{"x y"});
}

void TestProcessUtils::missingProgram()
{
    const QString program = m_env->path("nowhere/Update");
    const QString record = m_env->path("missing-record");
    qputenv("PROCESS_HELPER_RECORD", QFile::encodeName(record));
    MessageLog log;
    QVERIFY(!NxSDKTools::executeProcess(program, {"--from-mainprogram"}, false));
    qunsetenv("PROCESS_HELPER_RECORD");
    // Only the warnings are gathered, so the comparison demands exactly one without depending on
    // messages of other levels.
    QStringList warnings;
    for (const QString &line : log.lines())
        if (line.startsWith("W "))
            warnings.append(line);
    QCOMPARE(warnings, QStringList{"W File does not exist: " + program});
    // The missing file has to be noticed before the start is logged or attempted.
    QVERIFY(!log.contains("ShellExecuteEx start arg"));
    QVERIFY(!QFile::exists(record));
}

void TestProcessUtils::logLineShowsTheCommandLine()
{
    const QString folder = m_env->path("logged");
    const QString program = copyHelper(folder);
    MessageLog log;
    QVERIFY(NxSDKTools::executeProcess(program, {"a b", "", "w"}, true));
    const QStringList lines = log.lines("ShellExecuteEx");
    QCOMPARE(lines.size(), 2);
    // In the logged line an argument is quoted only when it needs it: the one with a blank and the
    // empty one are, the plain w is not. This text is for reading; argumentsArriveUnchanged checks
    // what the program really receives.
    QCOMPARE(lines.at(0), QStringLiteral("I ShellExecuteEx start arg: Executing: %1 Arguments: \"a b\" \"\" w "
                                         "Working directory: %2")
                              .arg(program, folder));
    QCOMPARE(lines.at(1), QStringLiteral("I ShellExecuteEx statrt success"));
}

QTEST_GUILESS_MAIN(TestProcessUtils)
#include "tst_processutils.moc"
