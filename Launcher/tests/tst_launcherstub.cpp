/*
 * Copies the built stub into scratch roots and runs it as a real process, with a shell script in
 * the place of the main program. installStub lays out the root, runStub runs the stub and collects
 * its exit state and error text, and the script's record file shows which folder and arguments
 * arrived. The record has to be waited for separately, because the stub's exit says nothing about
 * its child's progress. The library check runs no stub; it reads the built file with readelf.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Must equal the STUB_VERSION_FOLDER the stub was compiled with; otherwise the recorder lands in a
// folder the stub does not look in.
const QString kVersion = QStringLiteral(EXPECTED_LAUNCHER_VERSION);

// Stands in for the main program: writes its working folder and then each argument in
// brackets, one a line, to the file named by STUB_RECORD (written aside, then renamed, so a
// reader never sees half of it).
const QByteArray kRecorder = "#!/bin/sh\n"
                             "out=\"$STUB_RECORD\"\n"
                             "{ pwd -P; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$out.part\"\n"
                             "mv \"$out.part\" \"$out\"\n";

QString builtStub()
{
    return TestEnvironment::binDir() + QStringLiteral("/Launcher");
}

// Copies the built stub to <root>/<name> and, unless withTarget is false, puts the recorder in
// its version folder as the main program.
QString installStub(const QString &root, const QString &name, bool withTarget)
{
    QDir().mkpath(root);
    const QString stub = root + QLatin1Char('/') + name;
    // A real copy is needed: the stub finds its folder through /proc/self/exe, which resolves
    // symbolic links, so a link would lead it back to the build folder. QFile::copy refuses to
    // overwrite, and the empty result reports that to the test.
    if (!QFile::copy(builtStub(), stub))
        return {};
    if (withTarget) {
        const QString target = root + QLatin1Char('/') + kVersion + QStringLiteral("/VeldmarkLauncherGlobal");
        if (!TestEnvironment::writeFile(target, kRecorder))
            return {};
        // Without the execute bit the stub's posix_spawn would fail and no record would appear.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return stub;
}

// The defaults describe a failed run, so a stub that never started or finished fails the exit
// checks.
struct StubRun
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray standardError;
};

StubRun runStub(const QString &stub, const QStringList &arguments, const QString &record)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The stub passes its own environment to the program it starts, which is how the recorder
    // learns where to write.
    environment.insert(QStringLiteral("STUB_RECORD"), record);
    process.setProcessEnvironment(environment);
    process.start(stub, arguments);
    StubRun run;
    if (!process.waitForFinished(30000))
        return run;
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.standardError = process.readAllStandardError();
    return run;
}

} // namespace

class LauncherStubTest : public QObject
{
    Q_OBJECT

private slots:
    void startsTheVersionsMainProgram_data();
    void startsTheVersionsMainProgram();
    void missingTargetFailsQuietly();
    void linksTheCLibraryAlone();
};

void LauncherStubTest::startsTheVersionsMainProgram_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("desktop shortcut") << "Root" << "Launcher" << QStringList{"--from-shortcut"};
    QTest::newRow("no arguments") << "Root" << "Launcher" << QStringList{};
    // Recorded as [a b], [] and [--from-startmenu]; joining or splitting on blanks would change
    // the number of lines.
    QTest::newRow("blank and empty arguments kept apart")
        << "Root" << "Launcher" << QStringList{"a b", "", "--from-startmenu"};
    // Copied elsewhere under another name: its own folder counts, its name plays no part.
    QTest::newRow("renamed and moved") << "Elsewhere/deeper" << "Other Name" << QStringList{"x"};
}

void LauncherStubTest::startsTheVersionsMainProgram()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    TestEnvironment env;
    QVERIFY(env.isValid());
    const QString root = env.path(folder);
    const QString stub = installStub(root, name, true);
    QVERIFY(!stub.isEmpty());
    const QString record = env.path(QStringLiteral("record.txt"));

    const StubRun run = runStub(stub, arguments, record);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardError, QByteArray());

    // The stub does not wait for the program it started.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
    // The record ends in a newline, so the split leaves an empty last entry. Once that and the
    // folder line are taken off, only arguments remain; with none given, the list is empty.
    QStringList lines = QString::fromUtf8(TestEnvironment::readFile(record)).split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString());
    // The recorder prints its folder with links resolved (pwd -P), so the expected path must be
    // canonical too, or a linked temporary folder would break the match.
    QCOMPARE(lines.takeFirst(), QFileInfo(root + QLatin1Char('/') + kVersion).canonicalFilePath());
    QStringList expected;
    for (const QString &argument : arguments)
        expected << QLatin1Char('[') + argument + QLatin1Char(']');
    QCOMPARE(lines, expected);
}

void LauncherStubTest::missingTargetFailsQuietly()
{
    TestEnvironment env;
    QVERIFY(env.isValid());
    const QString stub = installStub(env.path(QStringLiteral("Root")), QStringLiteral("Launcher"), false);
    QVERIFY(!stub.isEmpty());

    const StubRun run = runStub(stub, {QStringLiteral("--from-shortcut")}, env.path(QStringLiteral("record.txt")));
    QCOMPARE(run.status, QProcess::NormalExit);
    // The stub returns 0 even when the start fails; its line on standard error is the only sign.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardError, QByteArray("Failed to start process!\n"));
}

void LauncherStubTest::linksTheCLibraryAlone()
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), builtStub()});
    QVERIFY(readelf.waitForFinished(30000));
    QCOMPARE(readelf.exitCode(), 0);
    const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
    QStringList needed;
    // From "(NEEDED) Shared library: [libc.so.6]" this captures libc.so.6. The dot does not match
    // a newline, so each match stays within one entry.
    static const QRegularExpression neededLine(QStringLiteral("\\(NEEDED\\).*\\[(.+)\\]"));
    for (auto it = neededLine.globalMatch(dynamic); it.hasNext();)
        needed << it.next().captured(1);
    // The whole list is compared, so an extra library fails the test, and so does a static build,
    // which has no entries.
    QCOMPARE(needed, QStringList{QStringLiteral("libc.so.6")});
}

// No window is made, so the test runs without a display.
QTEST_GUILESS_MAIN(LauncherStubTest)
#include "tst_launcherstub.moc"
