// The extractor against a scripted stand-in for 7zz: chunks of output split anywhere, error
// texts, exit codes and signals, so parsing, smoothing and the outcome can be pinned down.
#include "sevenzip/ExtractorRunner.h"
#include "sevenzip/SevenZipExtractor.h"

#include "LogCapture.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// One entry for the "chunks" array of a scenario, for standard output or standard error;
// writeScenario reads it by these keys.
QJsonObject out(const QString &text) { return {{"out", text}}; }
QJsonObject err(const QString &text) { return {{"err", text}}; }

// Collects the first argument, the percentage, of each recorded progress signal in the order of
// arrival.
QList<int> percents(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &call : spy)
        values << call.at(0).toInt();
    return values;
}

// Both ends are included. Used for the tail of a climb, where the gap is below 12 and the display
// moves one point at a time.
QList<int> climb(int from, int to)
{
    QList<int> values;
    for (int p = from; p <= to; ++p)
        values << p;
    return values;
}

} // namespace

// A test describes a run as a scenario, writeScenario turns it into an executable script at
// m_program, and the extractor runs that in place of 7zz. Results come back in two ways: through
// signal spies, and through the files the script leaves in the tool folder. A gated script stays
// alive until release, so a test can look at the display in the middle of a run.
class TestSevenZipScripted : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::install(); }
    void init();
    void cleanup() { m_env.reset(); }
    void outcomes_data();
    void outcomes();
    void parsesOutputAsItArrives_data();
    void parsesOutputAsItArrives();
    void smoothing_data();
    void smoothing();
    void argumentsKeepSwitchesFirst();
    void passwordNeverLogged();
    void missingProgramOrArchive_data();
    void missingProgramOrArchive();
    void programThatCannotStart();
    void cancelMidwayGivesOneFailure();
    void cancelWhileIdleSaysNothing();
    void idleExtractorLogsNothing_data();
    void idleExtractorLogsNothing();
    void destroyingTheRunnerEndsTheProcess();

private:
    void writeScenario(const QJsonObject &scenario);
    QJsonArray calls() const;
    // Creates the file that a gated script polls for, which lets it go on to its end.
    void release() { QVERIFY(TestEnvironment::writeFile(m_env->path("tool/go"), "1")); }

    std::unique_ptr<TestEnvironment> m_env;
    QString m_program;
    // Its content is never unpacked, but the file has to exist: without it the extractor reports
    // "Archive file not found".
    QString m_archive;
};

void TestSevenZipScripted::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    m_program = m_env->path("tool/7zz");
    m_archive = m_env->path("pack.7z");
    QVERIFY(TestEnvironment::writeFile(m_archive, "not really an archive"));
    // The captured log is shared by the whole program, so it is emptied here to keep log checks to
    // the current row.
    LogCapture::clear();
}

namespace {

// Every byte as an octal escape, so printf writes the chunk exactly, backspaces and all.
QByteArray printfFormat(const QString &text)
{
    // A percent sign becomes \045 and a single quote \047, so printf sees no conversion and the
    // shell no end of the quoted text. The cast to unsigned keeps bytes above 127, as in Chinese
    // text, from turning into negative numbers. Three digits keep a following digit from being
    // read as part of the escape.
    QByteArray format;
    for (const char c : text.toUtf8())
        format += '\\' + QByteArray::number(static_cast<unsigned char>(c), 8).rightJustified(3, '0');
    return format;
}

QByteArray quoted(const QString &path)
{
    QByteArray text = path.toLocal8Bit();
    // Inside single quotes the shell has no escape, so a quote closes the text, adds an escaped
    // quote and opens it again: a'b becomes 'a'\''b'.
    text.replace("'", "'\\''");
    return "'" + text + "'";
}

} // namespace

// The stand-in for 7zz is a shell script written for each scenario (a shell starts in a few
// milliseconds, which keeps these tests quick):
//   listing  text printed for "l"
//   chunks   [{"out": text, "err": text}] printed for "x" in order, 20 ms apart
//   gate     after the chunks the script waits until the file tool/go exists
//   pidFile  the script writes its pid into tool/pid
//   signal   a signal the script then sends itself; otherwise it exits with "exit"
// Every call's arguments are appended to tool/calls, separated by 0x1f, one call a line.
void TestSevenZipScripted::writeScenario(const QJsonObject &scenario)
{
    const QByteArray dir = m_env->path("tool").toLocal8Bit();
    QByteArray script = "#!/bin/sh\n";
    // printf repeats its format for each argument, so each one is followed by a separator (037 in
    // octal is 0x1f), and echo then ends the line for this call. This comes first so that listing
    // calls are recorded too.
    script += "printf '%s\\037' \"$@\" >> " + quoted(dir + "/calls") + "; echo >> " + quoted(dir + "/calls") + "\n";
    // The listing call ends here with 0; chunks, gate, signal and exit code apply to the
    // extraction alone.
    script += "if [ \"$1\" = l ]; then printf '" + printfFormat(scenario.value("listing").toString()) + "'; exit 0; fi\n";
    // Written before the first chunk, so a test that has seen progress can rely on the file being
    // there.
    if (scenario.value("pidFile").toBool())
        script += "echo $$ > " + quoted(dir + "/pid") + "\n";
    const QJsonArray chunks = scenario.value("chunks").toArray();
    for (const QJsonValue &chunk : chunks) {
        const QJsonObject part = chunk.toObject();
        if (part.contains("out"))
            script += "printf '" + printfFormat(part.value("out").toString()) + "'\n";
        if (part.contains("err"))
            script += "printf '" + printfFormat(part.value("err").toString()) + "' >&2\n";
        // The pause makes it likely that the extractor receives chunks in separate reads, which
        // the tests of split lines are about.
        script += "sleep 0.02\n";
    }
    // The loop gives up after 6000 turns of 10 ms, about a minute, so a script that is never
    // released does not run forever.
    if (scenario.value("gate").toBool())
        script += "n=0; while [ ! -e " + quoted(dir + "/go") + " ] && [ $n -lt 6000 ]; do sleep 0.01; n=$((n+1)); done\n";
    // 0, also the value when the key is absent, means no signal. The sleep keeps the script from
    // reaching its exit line before the signal takes effect.
    if (const int signal = scenario.value("signal").toInt())
        script += "kill -" + QByteArray::number(signal) + " $$; sleep 5\n";
    // A scenario without "exit" ends with 0, a clean success.
    script += "exit " + QByteArray::number(scenario.value("exit").toInt()) + "\n";
    QVERIFY(TestEnvironment::writeFile(m_program, script));
    // The file has to be executable by its owner to be started; programThatCannotStart takes this
    // right away again.
    QVERIFY(QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Reads back the recorded calls in order, one array of arguments for each.
QJsonArray TestSevenZipScripted::calls() const
{
    QJsonArray result;
    const QList<QByteArray> lines = TestEnvironment::readFile(m_env->path("tool/calls")).split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        QJsonArray arguments;
        const QList<QByteArray> parts = line.split('\x1f');
        // Every argument ends with a separator, so the split yields one empty part too many at the
        // end, which this bound leaves out. Empty arguments before it are kept.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            arguments.append(QString::fromLocal8Bit(parts.at(i)));
        result.append(arguments);
    }
    return result;
}

void TestSevenZipScripted::outcomes_data()
{
    QTest::addColumn<QJsonArray>("chunks");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("error");

    QTest::newRow("exit 0") << QJsonArray{out("Everything is Ok\n")} << 0 << 0 << true << "";
    // Exit code 1 is a success, and the warning on standard error is not passed on as an error
    // text.
    QTest::newRow("exit 1 is success with warning")
        << QJsonArray{err("WARNING: some\n  file skipped\n")} << 1 << 0 << true << "";
    // The message arrives without the line breaks at its end.
    QTest::newRow("exit 2 with error text")
        << QJsonArray{err("ERROR: Wrong password : a.txt\n\n")} << 2 << 0 << false << "ERROR: Wrong password : a.txt";
    QTest::newRow("exit 2 without error text") << QJsonArray{} << 2 << 0 << false << "";
    // These four rows word a full disk differently, once in Chinese and once with exit code 8; all
    // must come out as the same short text.
    QTest::newRow("not enough space") << QJsonArray{err("ERROR: There is not enough space on the disk\n")} << 2 << 0
                                      << false << "Disk full";
    QTest::newRow("disk full") << QJsonArray{err("E: disk full\n")} << 8 << 0 << false << "Disk full";
    QTest::newRow("no space left on device")
        << QJsonArray{err("ERROR: a.bin : No space left on device\n")} << 2 << 0 << false << "Disk full";
    QTest::newRow("Chinese disk-full text") << QJsonArray{err(QString::fromUtf8("错误: 磁盘空间不足\n"))} << 2 << 0
                                            << false << "Disk full";
    // The script dies from the signal before its exit line, so the 0 in this row never becomes an
    // exit code and the run must count as failed.
    QTest::newRow("killed by SIGHUP is no success") << QJsonArray{} << 0 << int(SIGHUP) << false << " 7z.exe error";
    QTest::newRow("killed by SIGKILL") << QJsonArray{out(" 10% 1 - a\n")} << 0 << int(SIGKILL) << false << " 7z.exe error";
}

void TestSevenZipScripted::outcomes()
{
    QFETCH(QJsonArray, chunks);
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    QFETCH(bool, success);
    QFETCH(QString, error);
    writeScenario({{"chunks", chunks}, {"exit", exitCode}, {"signal", signal}});

    SevenZipExtractor extractor;
    extractor.set7zExePath(m_program);
    QSignalSpy finished(&extractor, &SevenZipExtractor::finished);
    QSignalSpy progress(&extractor, &SevenZipExtractor::progressChanged);
    extractor.startExtract(m_archive, m_env->path("out"), QStringLiteral("trace-outcomes"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    QCOMPARE(finished.at(0).at(0).toBool(), success);
    QCOMPARE(finished.at(0).at(1).toString(), error);
    if (exitCode == 0 && signal == 0)
        QCOMPARE(percents(progress).last(), 100); // the display climbs to 100 before success
    else if (signal == 0 && exitCode == 1)
        QVERIFY(progress.isEmpty()); // success at once, without the climb
    // Counted once the outcome is in, so a timer that went on reporting afterwards would show up
    // as extra signals.
    const qsizetype reports = progress.size();
    QTest::qWait(350); // longer than the delay of a clean success: nothing else may follow
    QCOMPARE(finished.size(), 1);
    QCOMPARE(progress.size(), reports);
}

void TestSevenZipScripted::parsesOutputAsItArrives_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QJsonArray>("chunks");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("file");

    // Exactly ten hyphens, the shortest rule that opens or closes the table.
    const QString rule = QStringLiteral("---------- ----\n");
    // A table of four files with 0 bytes each. The byte total is then 0, and the percentage has to
    // come from the file count: one of four is 25.
    QString fourEmpty = rule;
    for (const char *name : {"a", "b", "c", "d"})
        fourEmpty += QStringLiteral("2026-01-01 00:00:00 ....A 0 0 %1\n").arg(QLatin1String(name));
    fourEmpty += rule;

    // The first two pieces are no complete line; 27 can appear only after all three have been
    // joined.
    QTest::newRow("line split across chunks")
        << "" << QJsonArray{out("  2"), out("7% 3 - dir/al"), out("pha.txt\n")} << 27 << "dir/alpha.txt";
    // The backspaces and blanks that wipe the old text end up as empty lines, so just the two
    // progress lines count and 42 is the last value.
    QTest::newRow("backspace runs")
        << "" << QJsonArray{out("  5% 1 - a.txt\b\b\b\b\b\b\b\b\b\b\b\b\b\b"), out("              \b\b\b\b 42% 2 - b.txt\b\b\b\b")}
        << 42 << "b.txt";
    QTest::newRow("carriage returns") << "" << QJsonArray{out(" 10% 1 - a\r 35% 2 - b c.txt\r")} << 35 << "b c.txt";
    QTest::newRow("size line counts files when bytes are 0") << fourEmpty << QJsonArray{out("123 - a.txt\n")} << 25 << "a.txt";
    // The second line has no break yet, and the closed gate keeps the script from ending, so the
    // display must stay at 30.
    QTest::newRow("a rest without a break waits") << "" << QJsonArray{out(" 30% 1 - a\n 80% 2 - b")} << 30 << "a";
}

void TestSevenZipScripted::parsesOutputAsItArrives()
{
    QFETCH(QString, listing);
    QFETCH(QJsonArray, chunks);
    QFETCH(int, percent);
    QFETCH(QString, file);
    // Exit code 1 ends the run at once, without the climb to 100 that the smoothing test covers.
    writeScenario({{"listing", listing}, {"chunks", chunks}, {"gate", true}, {"exit", 1}});

    SevenZipExtractor extractor;
    extractor.set7zExePath(m_program);
    QSignalSpy finished(&extractor, &SevenZipExtractor::finished);
    QSignalSpy progress(&extractor, &SevenZipExtractor::progressChanged);
    extractor.startExtract(m_archive, m_env->path("out"), QString());
    // The display climbs in steps, so this waits for the expected value and not just for the first
    // report.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() == percent, 15000);
    QTest::qWait(200); // the display holds where the output put it
    QCOMPARE(progress.last().at(0).toInt(), percent);
    QCOMPARE(progress.last().at(1).toString(), file);
    release();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    QCOMPARE(finished.at(0), (QVariantList{true, QString()}));
}

// Each row lists the exact reports up to the script's percentage, and then those that follow a
// clean exit.
void TestSevenZipScripted::smoothing_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QList<int>>("after");

    // After the exit the gap from 60 to 100 is 40, so the steps are 6, 5, 4, 4, 3, 3, 2, 2 and
    // then 1.
    QTest::newRow("60, then a clean exit")
        << 60 << QList<int>{8, 16, 23, 29, 34, 38, 41, 44, 46, 48, 50, 51, 52} + climb(53, 60)
        << QList<int>{66, 71, 75, 79, 82, 85, 87, 89} + climb(90, 100);
    // The gap of 40 now comes first, with those same steps from 0; the climb from 40 to 100 then
    // starts with the capped step of 8.
    QTest::newRow("40, then a clean exit")
        << 40 << QList<int>{6, 11, 15, 19, 22, 25, 27, 29} + climb(30, 40)
        << QList<int>{48, 56, 63, 69, 74, 78, 81, 84, 86, 88, 90} + climb(91, 100);
}

void TestSevenZipScripted::smoothing()
{
    QFETCH(int, percent);
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);
    writeScenario({{"chunks", QJsonArray{out(QStringLiteral(" %1% 1 - a.bin\n").arg(percent))}}, {"gate", true}});

    SevenZipExtractor extractor;
    extractor.set7zExePath(m_program);
    QSignalSpy finished(&extractor, &SevenZipExtractor::finished);
    QSignalSpy progress(&extractor, &SevenZipExtractor::progressChanged);
    extractor.startExtract(m_archive, m_env->path("out"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(progress.size(), before.size(), 15000);
    // Three ticks of the 50 ms timer, enough for an unwanted extra step to show before the list is
    // compared.
    QTest::qWait(150);
    QCOMPARE(percents(progress), before);
    // Nothing but the release lets the script exit with 0, so the reports up to here belong to the
    // output and the later ones to the finish.
    release();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    QCOMPARE(percents(progress), before + after);
    QCOMPARE(finished.at(0), (QVariantList{true, QString()}));
}

void TestSevenZipScripted::argumentsKeepSwitchesFirst()
{
    writeScenario({{"exit", 1}});
    SevenZipExtractor extractor;
    extractor.set7zExePath(m_program);
    extractor.setPassword(QStringLiteral("s3cret pass"));
    extractor.setFilesToExtract({QStringLiteral("-rf.txt"), QStringLiteral("@list.txt")});
    QSignalSpy finished(&extractor, &SevenZipExtractor::finished);
    const QString outDir = m_env->path("out");
    extractor.startExtract(m_archive, outDir, QString());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);

    const QJsonArray seen = calls();
    // One call for the listing and one for the extraction, in that order.
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0).toArray(), (QJsonArray{"l", "-bsp0", "-y", "--", m_archive}));
    // The output folder and the password are joined to their switches, so the blank in the
    // password stays inside one argument. The two names come after "--", where a leading hyphen is
    // no longer read as a switch.
    QCOMPARE(seen.at(1).toArray(), (QJsonArray{"x", "-y", "-bsp1", "-o" + outDir, "-ps3cret pass", "--", m_archive,
                                               "-rf.txt", "@list.txt"}));
}

void TestSevenZipScripted::passwordNeverLogged()
{
    writeScenario({{"exit", 1}});
    // Runs one extraction to its end. The trace id is fixed so the log line can be matched in
    // full.
    auto run = [this](const QString &password) {
        SevenZipExtractor extractor;
        extractor.set7zExePath(m_program);
        extractor.setPassword(password);
        QSignalSpy finished(&extractor, &SevenZipExtractor::finished);
        extractor.startExtract(m_archive, m_env->path("out"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    };
    run(QStringLiteral("hunter2-secret"));
    const QString logs = LogCapture::lines().join(QLatin1Char('\n'));
    // The masked switch has to be in the log: it shows that the command line was written there, so
    // the absence of the password below means something.
    QVERIFY(logs.contains(QLatin1String("-p***")));
    QVERIFY(!logs.contains(QLatin1String("hunter2")));
    QVERIFY(logs.contains(QLatin1String("[SevenZipExtractor] [SevenZipExtractor|Run7ZExe] traceId=0123456789abcdef0123456789abcdef")));

    run(QString());
    // Without a password the -p switch is left out altogether. The calls file grows over both
    // runs, hence the last entry.
    QCOMPARE(calls().last().toArray(), (QJsonArray{"x", "-y", "-bsp1", "-o" + m_env->path("out"), "--", m_archive}));
}

void TestSevenZipScripted::missingProgramOrArchive_data()
{
    QTest::addColumn<bool>("programThere");
    QTest::addColumn<bool>("archiveThere");
    QTest::addColumn<QString>("error");

    QTest::newRow("program missing") << false << true << "7z.exe file not found";
    // With both missing, the program is the one reported.
    QTest::newRow("both missing") << false << false << "7z.exe file not found";
    QTest::newRow("archive missing") << true << false << "Archive file not found";
}

void TestSevenZipScripted::missingProgramOrArchive()
{
    QFETCH(bool, programThere);
    QFETCH(bool, archiveThere);
    QFETCH(QString, error);
    writeScenario({});
    SevenZipExtractor extractor;
    // The script is written in any case; the extractor is pointed at a path where there is none.
    extractor.set7zExePath(programThere ? m_program : m_env->path("tool/none"));
    QSignalSpy finished(&extractor, &SevenZipExtractor::finished);
    extractor.startExtract(archiveThere ? m_archive : m_env->path("none.7z"), m_env->path("out"), QString());
    // Checked without waiting: these failures are reported before startExtract returns.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0), (QVariantList{false, error}));
    QTest::qWait(200);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(calls().size(), programThere ? 1 : 0); // only the listing ran
}

void TestSevenZipScripted::programThatCannotStart()
{
    writeScenario({});
    // The file exists but may not be executed, so the failure comes from the start itself and
    // differs from "7z.exe file not found".
    QVERIFY(QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner));
    SevenZipExtractor extractor;
    extractor.set7zExePath(m_program);
    QSignalSpy finished(&extractor, &SevenZipExtractor::finished);
    extractor.startExtract(m_archive, m_env->path("out"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    QCOMPARE(finished.at(0), (QVariantList{false, QStringLiteral(" 7z.exe error")}));
    QTest::qWait(200);
    QCOMPARE(finished.size(), 1);
}

void TestSevenZipScripted::cancelMidwayGivesOneFailure()
{
    // The gate is never opened and holds the script for about a minute, so an outcome within 15
    // seconds comes from the cancel.
    writeScenario({{"chunks", QJsonArray{out(" 20% 1 - a.bin\n")}}, {"gate", true}});
    ExtractorRunner runner;
    runner.set7zExePath(m_program);
    QSignalSpy finished(&runner, &ExtractorRunner::finished);
    QSignalSpy progress(&runner, &ExtractorRunner::progress);
    runner.extract(m_archive, m_env->path("out"), QStringLiteral("trace-cancel"));
    QCOMPARE(runner.getTraceId(), QStringLiteral("trace-cancel"));
    // Waits for progress first, so that the cancel meets a process that is already running.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 15000);
    QCOMPARE(progress.last().at(1).toString(), QStringLiteral("a.bin"));
    runner.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QTest::qWait(400);
    QCOMPARE(finished.size(), 1);
}

void TestSevenZipScripted::cancelWhileIdleSaysNothing()
{
    SevenZipExtractor extractor;
    QSignalSpy finished(&extractor, &SevenZipExtractor::finished);
    QSignalSpy progress(&extractor, &SevenZipExtractor::progressChanged);
    extractor.cancel();
    QTest::qWait(150);
    QVERIFY(finished.isEmpty());
    QVERIFY(progress.isEmpty());
    // The log line shows that the cancel was handled; the empty spies alone would also fit a call
    // that did nothing.
    QVERIFY(LogCapture::lines().join('\n').contains(QLatin1String("process not running, no need to kill")));
}

void TestSevenZipScripted::idleExtractorLogsNothing_data()
{
    QTest::addColumn<int>("exitCode"); // -1: never started
    QTest::newRow("never started") << -1;
    QTest::newRow("after a success") << 0;
    QTest::newRow("after a success with warnings") << 1;
    QTest::newRow("after a failure") << 2;
}

// An extractor must not leave its progress timer running before a run or after one, whatever the
// outcome. The extractor stays alive through the wait, because its timer would end with it.
void TestSevenZipScripted::idleExtractorLogsNothing()
{
    QFETCH(int, exitCode);
    SevenZipExtractor extractor;
    if (exitCode >= 0) {
        writeScenario({{"chunks", QJsonArray{out(" 50% 1 - a\n")}}, {"exit", exitCode}, {"signal", 0}});
        extractor.set7zExePath(m_program);
        QSignalSpy finished(&extractor, &SevenZipExtractor::finished);
        extractor.startExtract(m_archive, m_env->path("out"), QStringLiteral("trace-idle"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        // A clean success climbs to 100 by timer ticks, so the text has to appear here. That also
        // shows that the filter below looks for the right words.
        QVERIFY(LogCapture::lines().join('\n').contains(QLatin1String("OnProgressUpdated start")) || exitCode != 0);
    }
    // Drops the lines of the finished run, so whatever is found below was written while idle.
    LogCapture::clear();
    QTest::qWait(400); // eight ticks of a running timer
    QCOMPARE(LogCapture::lines().filter(QLatin1String("OnProgressUpdated")), QStringList());
}

void TestSevenZipScripted::destroyingTheRunnerEndsTheProcess()
{
    // The closed gate keeps the script running, so within this test it is the destruction of the
    // runner that ends it.
    writeScenario({{"chunks", QJsonArray{out(" 20% 1 - a.bin\n")}}, {"gate", true}, {"pidFile", true}});
    auto runner = std::make_unique<ExtractorRunner>();
    runner->set7zExePath(m_program);
    QSignalSpy progress(runner.get(), &ExtractorRunner::progress);
    runner->extract(m_archive, m_env->path("out"), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 15000);
    const pid_t pid = TestEnvironment::readFile(m_env->path("tool/pid")).toInt();
    // An unreadable file would give 0, and kill with pid 0 addresses the test's own process group.
    QVERIFY(pid > 0);
    // Signal 0 below sends nothing and just asks whether the process exists. A child that has
    // ended but was not waited for would still be found, so -1 means that it was reaped as well.
    runner.reset();
    // The extractor killed and reaped its 7-Zip before the runner's destructor returned.
    QCOMPARE(::kill(pid, 0), -1);
}

QTEST_GUILESS_MAIN(TestSevenZipScripted)
#include "tst_sevenzipscripted.moc"
