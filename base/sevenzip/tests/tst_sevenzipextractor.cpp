// The extractor and its runner with the real 7zz and archives made by 7zz in the test.
#include "sevenzip/ExtractorRunner.h"
#include "sevenzip/SevenZipExtractor.h"

#include "groundkit_settings.h"

#include "LogCapture.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

// Members with awkward names: a leading '-' or '@' must never be read as a switch or list file.
const QStringList kMembers = {"a.txt", "sub/b.bin", "-dash.txt", "@at.txt", "two words.txt"};

// Runs the real 7zz and returns true only for a normal exit with code 0; a failed start or 60
// seconds without an end also gives false.
bool run7zz(const QString &workingDir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(workingDir);
    process.start(QStringLiteral("7zz"), arguments);
    // With its input closed, 7zz reads end of file at a prompt instead of waiting for an answer.
    process.closeWriteChannel();
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// Round trips through the real program: init writes known files, makeArchive packs them, runToEnd
// extracts them, and the tests compare the output or the reported failure. QtTest calls init and
// cleanup around each data row, so rows do not share archives or output.
class TestSevenZipExtractor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::install(); }
    void init();
    void cleanup();
    void programChoice();
    void extracts_data();
    void extracts();
    void fails_data();
    void fails();
    void namesThatLookLikeSwitches();
    void runnerReportsOnItsOwnerThread();
    void cancelLargeArchiveGivesOneFailure();

private:
    QString makeArchive(const QString &name, const QStringList &options);
    void runToEnd(SevenZipExtractor &extractor, const QString &archive, const QString &outDir, bool *success,
                  QString *error);

    std::unique_ptr<TestEnvironment> m_env;
    // Member names and their expected bytes. The keys have to match kMembers: init writes files
    // from this map, while makeArchive packs by the names in kMembers.
    QMap<QString, QByteArray> m_contents;
    // The working directory before a test, since namesThatLookLikeSwitches changes it for the
    // whole process.
    QString m_savedCwd;
};

void TestSevenZipExtractor::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    m_savedCwd = QDir::currentPath();
    // Random bytes hardly compress, so an archive stays well above the 60000 bytes to which the
    // truncation rows cut it.
    QByteArray random(200 * 1024, Qt::Uninitialized);
    for (char &c : random)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    m_contents = {{"a.txt", "alpha\n"}, {"sub/b.bin", random}, {"-dash.txt", "dash\n"},
                  {"@at.txt", "at\n"}, {"two words.txt", "two words\n"}};
    for (auto it = m_contents.cbegin(); it != m_contents.cend(); ++it)
        QVERIFY(TestEnvironment::writeFile(m_env->path("in/" + it.key()), it.value()));
}

void TestSevenZipExtractor::cleanup()
{
    // Leaves the environment's root, where namesThatLookLikeSwitches may have moved, before the
    // environment is dropped.
    QDir::setCurrent(m_savedCwd);
    m_env.reset();
}

// Packs all of kMembers into an archive and returns its absolute path, or an empty string when 7zz
// fails, which callers check before going on.
QString TestSevenZipExtractor::makeArchive(const QString &name, const QStringList &options)
{
    const QString archive = m_env->path(name);
    // Runs inside "in" so that the members get relative names such as "sub/b.bin". The "--" ends
    // the switches, so "-dash.txt" is taken as a file name.
    if (!run7zz(m_env->path("in"), QStringList{"a", "-bso0", "-bsp0"} + options + QStringList{"--", archive} + kMembers))
        return {};
    return archive;
}

// Starts an extraction and waits for its single outcome. A failed check in here returns from this
// helper alone and leaves both results untouched, so callers preset success to the value that
// fails their own check.
void TestSevenZipExtractor::runToEnd(SevenZipExtractor &extractor, const QString &archive, const QString &outDir,
                                     bool *success, QString *error)
{
    // The spy has to exist before the start, because startExtract can emit finished before it
    // returns.
    QSignalSpy finished(&extractor, &SevenZipExtractor::finished);
    extractor.startExtract(archive, outDir, QString());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QTest::qWait(350); // longer than the delay of a clean success: no second outcome may follow
    QCOMPARE(finished.size(), 1);
    *success = finished.at(0).at(0).toBool();
    *error = finished.at(0).at(1).toString();
}

// Goes through the sources of the program path in rising rank: the 7zz found on the PATH, the
// sevenzip_program setting, then set7zExePath. Only strings are compared; neither of the two fixed
// paths is run.
void TestSevenZipExtractor::programChoice()
{
    groundkit::settings::reload();
    QCOMPARE(SevenZipExtractor::defaultProgramPath(), QStandardPaths::findExecutable(QStringLiteral("7zz")));
    m_env->setSettings({{"sevenzip_program", "/opt/tools/7zz"}});
    groundkit::settings::reload();
    SevenZipExtractor extractor;
    QCOMPARE(extractor.sevenZipExePath(), QStringLiteral("/opt/tools/7zz"));
    extractor.set7zExePath(QStringLiteral("/usr/local/bin/7zz"));
    QCOMPARE(extractor.sevenZipExePath(), QStringLiteral("/usr/local/bin/7zz"));
    // Empties the settings again and reloads them, so the path set above does not reach later
    // tests.
    m_env->setSettings({});
    groundkit::settings::reload();
}

void TestSevenZipExtractor::extracts_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("password");

    QTest::newRow("7z") << QStringList{"-t7z"} << "";
    QTest::newRow("zip") << QStringList{"-tzip"} << "";
    // The blank and the non-ASCII letter have to reach 7zz within one argument and unchanged, or
    // the password would not open the archive.
    QTest::newRow("7z with password") << QStringList{"-t7z", "-pPa ss-wörd"} << "Pa ss-wörd";
    // With -mhe=on the file names are encrypted too, so the archive cannot even be listed without
    // the password.
    QTest::newRow("7z with encrypted names") << QStringList{"-t7z", "-mhe=on", "-psecret"} << "secret";
}

void TestSevenZipExtractor::extracts()
{
    QFETCH(QStringList, options);
    QFETCH(QString, password);
    const QString archive = makeArchive(QStringLiteral("pack.arc"), options);
    QVERIFY(!archive.isEmpty());

    SevenZipExtractor extractor;
    extractor.setPassword(password);
    QSignalSpy progress(&extractor, &SevenZipExtractor::progressChanged);
    bool success = false;
    QString error;
    runToEnd(extractor, archive, m_env->path("out"), &success, &error);
    QVERIFY2(success, qPrintable(error));
    QCOMPARE(error, QString());
    // Compares whole contents, so a member that is missing, cut short or altered fails under its
    // own name.
    for (auto it = m_contents.cbegin(); it != m_contents.cend(); ++it)
        QVERIFY2(TestEnvironment::readFile(m_env->path("out/" + it.key())) == it.value(), qPrintable(it.key()));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toInt(), 100);
    // Reports must rise strictly: a repeated percentage fails just as a falling one does.
    for (qsizetype i = 1; i < progress.size(); ++i)
        QVERIFY(progress.at(i).at(0).toInt() > progress.at(i - 1).at(0).toInt());
    // Rows without a password are left out because any text contains an empty string.
    if (!password.isEmpty())
        QVERIFY(!LogCapture::lines().join('\n').contains(password));
}

void TestSevenZipExtractor::fails_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("password");
    QTest::addColumn<qint64>("cutTo"); // bytes kept of the archive; -1 keeps it whole
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("wrong password") << QStringList{"-t7z", "-pright"} << "wrong" << qint64(-1) << "Wrong password";
    // Encrypted names and no password would make 7zz ask for one. The run has to end as a failure
    // within the timeout of runToEnd instead of waiting for input.
    QTest::newRow("password missing: no prompt, a failure")
        << QStringList{"-t7z", "-mhe=on", "-pright"} << "" << qint64(-1) << "";
    // A 7z archive keeps its header at the end and a zip its central directory, so cutting the
    // tail removes the index as well as part of the random member.
    QTest::newRow("truncated 7z") << QStringList{"-t7z"} << "" << qint64(60000) << "";
    QTest::newRow("truncated zip") << QStringList{"-tzip"} << "" << qint64(60000) << "";
    // Ten bytes keep the 7z signature but not the whole 32-byte start header.
    QTest::newRow("not an archive") << QStringList{"-t7z"} << "" << qint64(10) << "";
}

void TestSevenZipExtractor::fails()
{
    QFETCH(QStringList, options);
    QFETCH(QString, password);
    QFETCH(qint64, cutTo);
    QFETCH(QString, errorPart);
    const QString archive = makeArchive(QStringLiteral("pack.arc"), options);
    QVERIFY(!archive.isEmpty());
    if (cutTo >= 0)
        QVERIFY(QFile::resize(archive, cutTo));

    SevenZipExtractor extractor;
    extractor.setPassword(password);
    // Preset to true so that an early return from runToEnd cannot pass for the expected failure.
    bool success = true;
    QString error;
    runToEnd(extractor, archive, m_env->path("out"), &success, &error);
    QVERIFY(!success);
    QVERIFY2(error.contains(errorPart), qPrintable(error));
}

void TestSevenZipExtractor::namesThatLookLikeSwitches()
{
    QVERIFY(!makeArchive(QStringLiteral("-pack.7z"), {"-t7z"}).isEmpty());
    // The archive is passed below by its bare name, which begins with a hyphen. That resolves only
    // when the working directory is the folder holding it.
    QVERIFY(QDir::setCurrent(m_env->root()));
    SevenZipExtractor extractor;
    extractor.setFilesToExtract({QStringLiteral("-dash.txt"), QStringLiteral("@at.txt")});
    bool success = false;
    QString error;
    runToEnd(extractor, QStringLiteral("-pack.7z"), m_env->path("out"), &success, &error);
    QVERIFY2(success, qPrintable(error));
    QCOMPARE(TestEnvironment::readFile(m_env->path("out/-dash.txt")), QByteArray("dash\n"));
    QCOMPARE(TestEnvironment::readFile(m_env->path("out/@at.txt")), QByteArray("at\n"));
    // This member is in the archive but was not asked for, so its absence shows that the file
    // selection took effect.
    QVERIFY(!QFile::exists(m_env->path("out/a.txt")));
}

// Runs one extraction through ExtractorRunner and checks the thread on which its signals are
// handled, the outcome, the trace id and one extracted member.
void TestSevenZipExtractor::runnerReportsOnItsOwnerThread()
{
    const QString archive = makeArchive(QStringLiteral("pack.7z"), {"-t7z"});
    QVERIFY(!archive.isEmpty());
    ExtractorRunner runner;
    QList<QThread *> threads;
    connect(&runner, &ExtractorRunner::progress, this, [&threads] { threads << QThread::currentThread(); });
    connect(&runner, &ExtractorRunner::finished, this, [&threads] { threads << QThread::currentThread(); });
    QSignalSpy finished(&runner, &ExtractorRunner::finished);
    runner.extract(archive, m_env->path("out"), QStringLiteral("fedcba9876543210fedcba9876543210"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(finished.at(0), (QVariantList{true, QString()}));
    QCOMPARE(runner.getTraceId(), QStringLiteral("fedcba9876543210fedcba9876543210"));
    QCOMPARE(TestEnvironment::readFile(m_env->path("out/sub/b.bin")), m_contents.value("sub/b.bin"));
    // The finish adds one entry, so two or more mean that progress was reported as well and the
    // loop below has something to compare.
    QVERIFY(threads.size() >= 2);
    for (QThread *thread : threads)
        QCOMPARE(thread, QThread::currentThread());
    QVERIFY(LogCapture::lines().join('\n').contains(
        QLatin1String("[SevenZipExtractor|ExtractSuccess] traceId=fedcba9876543210fedcba9876543210")));
}

void TestSevenZipExtractor::cancelLargeArchiveGivesOneFailure()
{
    // 64 MiB of zeros pack into a few KiB, but writing them out takes a while.
    const QString big = m_env->path("in/big.bin");
    QFile file(big);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Growing an empty file by resize fills it with zeros, without building 64 MiB in memory.
    QVERIFY(file.resize(64LL * 1024 * 1024));
    file.close();
    const QString archive = m_env->path("big.7z");
    QVERIFY(run7zz(m_env->path("in"), {"a", "-bso0", "-bsp0", "-t7z", "-mx1", "--", archive, "big.bin"}));
    QVERIFY(QFile::remove(big));

    ExtractorRunner runner;
    QSignalSpy finished(&runner, &ExtractorRunner::finished);
    runner.extract(archive, m_env->path("out"), QString());
    // Queued behind the start, so it reaches 7-Zip while it runs.
    runner.cancel();
    // An outcome has to arrive even though the run was cancelled, and it has to be a failure.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // Leaves time for a late second outcome, for example one from the killed process, before
    // counting again.
    QTest::qWait(400);
    QCOMPARE(finished.size(), 1);
    // A missing file has size 0 in QFileInfo, so this holds both when nothing was written and when
    // the output is partial; a complete file fails.
    QVERIFY(QFileInfo(m_env->path("out/big.bin")).size() < 64LL * 1024 * 1024);
}

// Provides an application object, and so an event loop for signals and timers, without needing a
// display.
QTEST_GUILESS_MAIN(TestSevenZipExtractor)
#include "tst_sevenzipextractor.moc"
