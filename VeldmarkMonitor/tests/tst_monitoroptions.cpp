/*
 * Checks how the monitor turns its command line into options, first by calling the parsing
 * functions directly and then by running the built program. An encrypted text after "-e" goes
 * through decryptMonitorArguments, which returns a plain argument list, and parseMonitorOptions
 * turns that list into the fields compared here. Table rows drive the general parsing case and the
 * program case, with expected values in the order of the columns. The program cases start a real
 * monitor process and judge it by exit code and printed text, in one row also by log records, so
 * the built and staged programs must exist before the tests run.
 */
#include "MonitorOptions.h"

#include "commontool/LauncherVersion.h"

#include "MessageCapture.h"
#include "MonitorTestKit.h"
#include "TestEnvironment.h"

#include <QtTest>

using monitor_test::Argv;

using StringMap = QMap<QString, QString>;

class MonitorOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void uploadParameters();
    void metaPathsDedupe();
    void encryptedArgumentsOnly();
    void launcherTemplateWithBlanks();
    void emptyQuotedLanguage();
    void defaultLogDir();
    void program_data();
    void program();
    void stagedProgram();

private:
    // One environment serves the whole test object, so the cases share its folder and must use
    // different names under it, such as "local" and "local_" plus a number.
    TestEnvironment m_env;
};

void MonitorOptionsTest::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<quint32>("pid");
    QTest::addColumn<QString>("logKey");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("noRestart");
    QTest::addColumn<bool>("scanMode");
    // With no options the pid is 0, which is also the result for a pid that can't be read, and
    // restarting is off.
    QTest::newRow("defaults") << QStringList{} << 0u << "Monitor" << "zh_CN" << true << false;
    QTest::newRow("pid") << QStringList{"--target-pid", "4242"} << 4242u << "Monitor" << "zh_CN" << true << false;
    // 4294967295 is 2^32 - 1, the largest value a quint32 holds. The next row is one higher, no
    // longer fits and must give 0.
    QTest::newRow("largest pid") << QStringList{"--target-pid=4294967295"} << 4294967295u << "Monitor" << "zh_CN"
                                 << true << false;
    QTest::newRow("pid one too big") << QStringList{"--target-pid", "4294967296"} << 0u << "Monitor" << "zh_CN" << true
                                     << false;
    // The text has to be a number as a whole: "12ab" gives 0 and not the leading 12.
    QTest::newRow("pid with letters") << QStringList{"--target-pid", "12ab"} << 0u << "Monitor" << "zh_CN" << true
                                      << false;
    QTest::newRow("negative pid") << QStringList{"--target-pid", "-5"} << 0u << "Monitor" << "zh_CN" << true << false;
    // Covers bare flags and both ways to give a value, after a blank and after "=". The flag
    // --restart is stored inverted, so noRestart turns false.
    QTest::newRow("flags and values") << QStringList{"--restart", "--scan-mode", "--log-key", "Game", "--lang=en_US"}
                                      << 0u << "Game" << "en_US" << false << true;
    QTest::newRow("last value wins") << QStringList{"--lang", "ja_JP", "--lang", "ko_KR"} << 0u << "Monitor" << "ko_KR"
                                     << true << false;
}

void MonitorOptionsTest::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(quint32, pid);
    QFETCH(QString, logKey);
    QFETCH(QString, lang);
    QFETCH(bool, noRestart);
    QFETCH(bool, scanMode);
    // The leading "monitor" fills the place of the program name, which parseMonitorOptions expects
    // at the front of its list, just as decryptMonitorArguments puts a name there.
    const MonitorOptions options = parseMonitorOptions(QStringList{"monitor"} + arguments);
    QCOMPARE(options.targetPid, pid);
    QCOMPARE(options.logKey, logKey);
    QCOMPARE(options.lang, lang);
    QCOMPARE(options.noRestart, noRestart);
    QCOMPARE(options.scanMode, scanMode);
}

void MonitorOptionsTest::uploadParameters()
{
    const MonitorOptions options =
        parseMonitorOptions({"monitor", "--upload-params", "a=1;;b = 2;c;=d;a=3"});
    // The text splits at ";" into "a=1", "", "b = 2", "c", "=d" and "a=3". Blanks around key and
    // value are trimmed, the empty piece, the piece without "=" and the one without a key are
    // dropped, and the later "a" replaces the earlier, which leaves a=3 and b=2.
    QCOMPARE(options.uploadParams, (StringMap{{"a", "3"}, {"b", "2"}}));
    QVERIFY(parseMonitorOptions({"monitor"}).uploadParams.isEmpty());
}

void MonitorOptionsTest::metaPathsDedupe()
{
    const MonitorOptions options = parseMonitorOptions(
        {"monitor", "--meta-json", "/games/v/meta.json", "--meta-json", "/other/m.json; /GAMES/V/META.JSON"});
    // Paths are gathered from both uses of the option, split at ";" and trimmed.
    // "/GAMES/V/META.JSON" differs from the first path only in case, so it counts as a duplicate,
    // and the first spelling and the order of arrival are kept.
    QCOMPARE(options.metaJsonPaths, (QStringList{"/games/v/meta.json", "/other/m.json"}));
    // Unlike the path list, metaJson holds just the last value given, unsplit and with its blank.
    QCOMPARE(options.metaJson, QStringLiteral("/other/m.json; /GAMES/V/META.JSON"));

    // A value made up of separators alone gives an empty list, not a list of empty paths.
    const MonitorOptions single = parseMonitorOptions({"monitor", "--meta-json", ";;"});
    QVERIFY(single.metaJsonPaths.isEmpty());
}

void MonitorOptionsTest::encryptedArgumentsOnly()
{
    const QString cipher = monitor_test::encryptWithPython(QStringLiteral("--target-pid 77 --lang en_US"));
    QVERIFY(!cipher.isEmpty());
    Argv argv({"--target-pid", "5", "-e", cipher, "--scan-mode"});
    const QStringList list = decryptMonitorArguments(argv.argc(), argv.argv());
    // The decrypted text replaces the plain arguments instead of joining them: pid 5 and
    // --scan-mode are gone, and only the program name stands before the decrypted options.
    QCOMPARE(list, (QStringList{"VeldmarkMonitorGlobal", "--target-pid", "77", "--lang", "en_US"}));

    // A trailing "-e" is passed over: the plain arguments stay.
    Argv trailing({"--target-pid", "5", "-e"});
    QCOMPARE(decryptMonitorArguments(trailing.argc(), trailing.argv()),
             (QStringList{"VeldmarkMonitorGlobal", "--target-pid", "5", "-e"}));

    // The capture has to exist before the failing call, because the message it looks for is logged
    // during that call.
    MessageCapture capture;
    Argv broken({"-e", "bm90IGEgY2lwaGVy", "--target-pid", "5"});
    // After a failed decryption the plain arguments don't come back as a fallback. The list
    // shrinks to the program name, so pid 5 is lost and the caller sees a command line without a
    // target.
    QCOMPARE(decryptMonitorArguments(broken.argc(), broken.argv()), QStringList{"VeldmarkMonitorGlobal"});
    QVERIFY(!capture.startingWith(QStringLiteral("[Monitor] Failed to decrypt args:")).isEmpty());
}

void MonitorOptionsTest::launcherTemplateWithBlanks()
{
    const QString folder = QStringLiteral("/opt/Veld mark/1.2.8.2345");
    // The ten values are filled in by one arg() call, so a value that held a "%" would not be
    // taken for a place marker, and "%10" is read as the tenth place rather than "%1" followed by
    // a 0. The tenth value is used twice. Paths with blanks stay whole only through the quotes
    // around them.
    const QString text =
        QStringLiteral("--target-pid %1 --target-exe \"%2\" --workdir \"%3\" --dmp-dir \"%4\" --log-dir \"%5\" "
                       "--upload-url \"%6\" --bundle-name \"%7\" --app-version \"%8\" --lang \"%9\" "
                       "--upload-params \"appName=%10;app_index=%10\"")
            .arg(QStringLiteral("31337"), folder + QStringLiteral("/VeldmarkLauncherGlobal"), folder,
                 QStringLiteral("/home/a b/VeldmarkLauncherGlobal/Logs/MainApp/dmps"),
                 QStringLiteral("/home/a b/VeldmarkLauncherGlobal/Logs"),
                 QStringLiteral("https://127.0.0.1:9/crash/crashreport/v2"), QStringLiteral("com.nimbral.vmlaunchervg"),
                 QStringLiteral("1.2.8.2345"), QStringLiteral("de_DE"),
                 QStringLiteral("com.nimbral.vmlaunchervg_official"));
    Argv argv({"-e", monitor_test::encryptWithPython(text)});
    const MonitorOptions options = parseMonitorOptions(decryptMonitorArguments(argv.argc(), argv.argv()));
    QCOMPARE(options.targetPid, 31337u);
    QCOMPARE(options.targetExe, folder + QStringLiteral("/VeldmarkLauncherGlobal"));
    QCOMPARE(options.workDir, folder);
    QCOMPARE(options.dmpDir, QStringLiteral("/home/a b/VeldmarkLauncherGlobal/Logs/MainApp/dmps"));
    QCOMPARE(options.logDir, QStringLiteral("/home/a b/VeldmarkLauncherGlobal/Logs"));
    QCOMPARE(options.uploadUrl, QStringLiteral("https://127.0.0.1:9/crash/crashreport/v2"));
    QCOMPARE(options.bundleName, QStringLiteral("com.nimbral.vmlaunchervg"));
    QCOMPARE(options.appVersion, QStringLiteral("1.2.8.2345"));
    QCOMPARE(options.lang, QStringLiteral("de_DE"));
    // Both keys come out of one quoted argument: the quotes keep it together while the command
    // line is split, and the ";" inside it is handled later by the upload parameter parsing.
    QCOMPARE(options.uploadParams, (StringMap{{"appName", "com.nimbral.vmlaunchervg_official"},
                                              {"app_index", "com.nimbral.vmlaunchervg_official"}}));
    // The template has no --restart, so the default must still hold after decryption.
    QVERIFY(options.noRestart);
}

void MonitorOptionsTest::emptyQuotedLanguage()
{
    // If the empty quotes vanished, --lang would take "--upload-params" as its value and the
    // parameters would be lost. The explicit empty value also beats the default "zh_CN".
    Argv argv({"-e", monitor_test::encryptWithPython(
                         QStringLiteral("--target-pid 1 --lang \"\" --upload-params \"appName=x\""))});
    const MonitorOptions options = parseMonitorOptions(decryptMonitorArguments(argv.argc(), argv.argv()));
    // An empty quoted value is an empty argument, as on the Windows command line: the options
    // after it keep their own values.
    QCOMPARE(options.lang, QString());
    QCOMPARE(options.uploadParams, (StringMap{{"appName", "x"}}));
}

void MonitorOptionsTest::defaultLogDir()
{
    qputenv("LOCALAPPDATA", m_env.path("local").toLocal8Bit());
    QCOMPARE(defaultMonitorLogDir(), m_env.path("local") + QStringLiteral("/Veldmark/Saved/Logs/Monitor"));
    qunsetenv("LOCALAPPDATA");
    // Without the variable the base folder depends on the machine, so only the fixed end of the
    // path can be compared.
    QVERIFY(defaultMonitorLogDir().endsWith(QStringLiteral("/Veldmark/Saved/Logs/Monitor")));
}

void MonitorOptionsTest::program_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outputText");
    QTest::addColumn<QString>("logText");
    // A trailing "-e" is left in the list by the decryption step, so it is the option parser that
    // rejects it as unknown.
    QTest::newRow("-e last") << QStringList{"--target-pid", "1", "-e"} << 1 << "Unknown option 'e'" << "";
    // Two texts are expected in two places: the decryption failure is printed, and because the
    // list is then reduced to the program name, the missing pid ends up in the log.
    QTest::newRow("bad cipher") << QStringList{"-e", "bm90IGEgY2lwaGVy"} << 1 << "[Monitor] Failed to decrypt args:"
                                << "[Monitor] --target-pid is required";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Process monitor - crash dump upload and restart" << "";
    QTest::newRow("unknown option") << QStringList{"--no-such-option"} << 1 << "Unknown option 'no-such-option'" << "";
    QTest::newRow("value missing") << QStringList{"--target-pid"} << 1 << "Missing value after '--target-pid'" << "";
}

void MonitorOptionsTest::program()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, outputText);
    QFETCH(QString, logText);
    const QString local = m_env.path(QStringLiteral("local_%1").arg(QString::number(qHash(QTest::currentDataTag()))));
    // These rows pass no --log-dir, so the child writes to its default folder, which LOCALAPPDATA
    // moves below the test's own environment.
    const monitor_test::MonitorRun run = monitor_test::runMonitor(arguments, {QStringLiteral("LOCALAPPDATA=") + local});
    QVERIFY(run.ended);
    QCOMPARE(run.exitCode, exitCode);
    // Both streams are joined because a row states the text but not the stream it is printed to.
    const QByteArray output = run.standardOutput + run.standardError;
    QVERIFY2(output.contains(outputText.toUtf8()), output.constData());
    if (!logText.isEmpty()) {
        const QStringList records = monitor_test::logRecordsUnder(local + QStringLiteral("/Veldmark/Saved/Logs/Monitor"));
        QVERIFY2(records.join('\n').contains(logText), qPrintable(records.join('\n')));
    }
}

// The installer's payload carries the monitor in the version folder, where the launcher starts it.
void MonitorOptionsTest::stagedProgram()
{
    // The version folder is named by launcherVersion(), so the staged copy has to match the
    // version this test was built with.
    const QString staged = QStringLiteral("%1/../stage/%2/VeldmarkMonitorGlobal").arg(TestEnvironment::binDir(), veldmark::launcherVersion());
    QVERIFY2(QFileInfo(staged).isExecutable(), qPrintable(staged));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(staged, {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Finding the monitor's own option in the help text shows that the staged file is the monitor
    // and not just something that runs and returns 0.
    QVERIFY(process.readAll().contains("--scan-mode"));
}

QTEST_GUILESS_MAIN(MonitorOptionsTest)
#include "tst_monitoroptions.moc"
