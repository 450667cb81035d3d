/*
 * Checks the local half of a log upload, without a server: cleaning old logs, choosing the files
 * to send, fingerprinting them and packing them into zip volumes. Each test and each data row gets
 * its own environment, domain manager and upload manager from init(), so files and settings do not
 * carry over. Tests fill folders through LogFolders, call one step of the manager and compare what
 * is left on disk or returned. Packing runs either the configured 7-Zip program or a shell script
 * that plays its exit codes and records its arguments.
 */
#include "LogUpload/LogUploadManager.h"

#include "LogFolders.h"
#include "MessageLog.h"
#include "TestEnvironment.h"

#include "NetWork/LaunchDomainManager.h"
#include "groundkit_settings.h"
#include "nxcrypto/NxCryptoLaunchManager.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

// Stands in for 7-Zip. It first records its arguments, one to a line, then loops over them so that
// $last ends as the final one, which has to be the archive path. "<archive>.001" is written before
// the mode is looked at, so the failing modes leave a volume behind for the manager to remove.
// With exec, the sleep takes over the shell's process, so killing that process leaves no child
// running.
const QString kFakeSevenZip = QStringLiteral(R"(#!/bin/sh
printf '%s\n' "$@" > "$FAKE7Z_RECORD"
for last; do :; done
printf 'first volume' > "$last.001"
case "$FAKE7Z_MODE" in
  exit2) exit 2 ;;
  sleep) exec sleep 60 ;;
  exit1) printf 'second volume' > "$last.002"; exit 1 ;;
esac
exit 0
)");

// Noon keeps the time well inside its day, so a clock shift of an hour cannot move the file to a
// neighbouring date.
QDateTime atNoon(const QDate &date)
{
    return QDateTime(date, QTime(12, 0));
}

// The oldest day whose logs are kept. addMonths() falls back to the last day of a shorter month:
// 31 May gives 28 or 29 February.
QDate cutoff()
{
    return QDate::currentDate().addMonths(-3);
}

// Computes the expected hash independently of the C++ code: the first 512 bytes, then up to 512
// from the end without counting a byte twice. For 513 bytes the tail starts at 512 and adds one
// byte, for 1023 it also starts at 512 and adds 511, and for 5000 it starts at 4488.
QString pythonHeadTail(const QString &path)
{
    return QString::fromLatin1(TestEnvironment::runPython(QStringLiteral(
        "import hashlib, sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "part = data[:512]\n"
        "if len(data) > 512:\n"
        "    start = max(512, len(data) - 512)\n"
        "    part += data[start:start + 512]\n"
        "print(hashlib.md5(part).hexdigest())\n"), {path}));
}

} // namespace

class TestLogUploadFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cleanupKeepsTheCutoffDay_data();
    void cleanupKeepsTheCutoffDay();
    void cleanupCutsToTheLimit_data();
    void cleanupCutsToTheLimit();
    void cleanupLeavesDotFilesAndFolders();

    void collectsLogs_data();
    void collectsLogs();

    void hashesHeadAndTail_data();
    void hashesHeadAndTail();
    void fingerprintsASet();
    void remembersAnUploadedSet();

    void packsASmallSetIntoOneVolume();
    void splitsIntoVolumesInOrder();
    void missingSevenZipGivesNothing();
    void failedSevenZipLeavesNoVolume_data();
    void failedSevenZipLeavesNoVolume();
    void warningsStillGiveTheVolumes();
    void passesTheSwitchesBeforeTheArchive();

private:
    void useFakeSevenZip(const QString &mode);
    QString tempDir() const { return m_manager->tempDirPath(); }

    // Declared in the order they are built: the manager is given the domain manager, which is
    // given a path inside the environment.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<LaunchDomainManager> m_domains;
    std::unique_ptr<LogUploadManager> m_manager;
};

void TestLogUploadFiles::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // Reloaded once the new environment exists, so that settings are read under it before the
    // managers are made.
    groundkit::settings::reload();
    m_domains = std::make_unique<LaunchDomainManager>(QString(), QString(), m_env->path("domains.json"),
                                                      [] { return QDateTime::currentMSecsSinceEpoch(); });
    m_manager = std::make_unique<LogUploadManager>(*m_domains, NxCryptoLaunchManager::instance());
}

void TestLogUploadFiles::cleanup()
{
    // Taken down in reverse order of init(), since the manager was handed a reference to the
    // domain manager.
    m_manager.reset();
    m_domains.reset();
    m_env.reset();
    // The variables belong to the whole process and would otherwise reach the programs started by
    // later tests.
    qunsetenv("FAKE7Z_MODE");
    qunsetenv("FAKE7Z_RECORD");
    groundkit::settings::reload();
}

// Call this before createZipArchives(). The mode is one of the script's cases; another word, such
// as "exit0", falls through to a plain success with one volume.
void TestLogUploadFiles::useFakeSevenZip(const QString &mode)
{
    const QString program = m_env->path("fake7z.sh");
    QVERIFY(TestEnvironment::writeFile(program, kFakeSevenZip.toUtf8()));
    // The script is started as a program, so its owner needs the execute right.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_env->setSettings({{"sevenzip_program", program}});
    groundkit::settings::reload();
    // The script reads both variables from the environment it inherits from this process.
    qputenv("FAKE7Z_MODE", mode.toUtf8());
    qputenv("FAKE7Z_RECORD", m_env->path("fake7z.args").toUtf8());
}

// The age rule has to hold in each of these folders, the Upload subfolders and Monitor included.
void TestLogUploadFiles::cleanupKeepsTheCutoffDay_data()
{
    QTest::addColumn<QString>("folder");
    for (const char *folder : {"MainApp", "MainApp/Upload", "install", "install/Upload", "update", "Monitor"})
        QTest::newRow(folder) << QString::fromLatin1(folder);
}

void TestLogUploadFiles::cleanupKeepsTheCutoffDay()
{
    QFETCH(QString, folder);
    // The two files sit on either side of the limit: the cutoff day itself is kept and the day
    // before it goes. The third gets no explicit time and so counts as written now.
    QVERIFY(LogFolders::write(folder + "/on-cutoff.log", "kept", atNoon(cutoff())));
    QVERIFY(LogFolders::write(folder + "/day-before.log", "old", atNoon(cutoff().addDays(-1))));
    QVERIFY(LogFolders::write(folder + "/today.log", "new"));
    // Has to exist before the cleanup runs in order to catch its message.
    MessageLog log;
    m_manager->cleanupOldLogs();
    QCOMPARE(QDir(LogFolders::root() + folder).entryList(QDir::Files, QDir::Name),
             QStringList({"on-cutoff.log", "today.log"}));
    QVERIFY(log.contains(QStringLiteral("[LogUpload] cleanup")));
}

// The number of files a folder may keep; MainApp/Upload has a higher limit than the others.
void TestLogUploadFiles::cleanupCutsToTheLimit_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("limit");
    QTest::newRow("MainApp") << "MainApp" << 100;
    QTest::newRow("MainApp/Upload") << "MainApp/Upload" << 500;
    QTest::newRow("install") << "install" << 100;
    QTest::newRow("update") << "update" << 100;
}

void TestLogUploadFiles::cleanupCutsToTheLimit()
{
    QFETCH(QString, folder);
    QFETCH(int, limit);
    const QDateTime now = QDateTime::currentDateTime();
    // Writes one file more than the limit, each a minute older than the one before. With a limit
    // of 100 these are f000 to f100, and f100 is the oldest. Even 500 minutes is far inside the
    // three months, so only the count can remove a file.
    for (int index = 0; index <= limit; ++index)
        QVERIFY(LogFolders::write(folder + QStringLiteral("/f%1.log").arg(index, 3, 10, QLatin1Char('0')), "x",
                                  now.addSecs(-60 * index)));
    m_manager->cleanupOldLogs();
    const QStringList left = QDir(LogFolders::root() + folder).entryList(QDir::Files, QDir::Name);
    QCOMPARE(left.size(), limit);
    // The file that went must be the oldest, not just any one.
    QVERIFY(!left.contains(QStringLiteral("f%1.log").arg(limit, 3, 10, QLatin1Char('0'))));
}

// All three files are well past the cutoff, yet only the plain one directly in MainApp goes.
void TestLogUploadFiles::cleanupLeavesDotFilesAndFolders()
{
    const QDateTime old = atNoon(cutoff().addDays(-30));
    QVERIFY(LogFolders::write("MainApp/.hidden.log", "dot", old));
    QVERIFY(LogFolders::write("MainApp/sub/inner.log", "inner", old));
    QVERIFY(LogFolders::write("MainApp/old.log", "old", old));
    m_manager->cleanupOldLogs();
    // filesBelow() is used because it lists hidden files and subfolders, which a plain entryList()
    // of files would leave out.
    QCOMPARE(LogFolders::filesBelow(LogFolders::root() + "MainApp"), QStringList({".hidden.log", "sub/inner.log"}));
}

// The placeholders are turned into dates when the row runs. The second column is also the expected
// order.
void TestLogUploadFiles::collectsLogs_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("collected");
    // A launcher log from yesterday is left out when its process has none from today, while the
    // install and update logs are still taken.
    QTest::newRow("no launcher log from today")
        << QStringList{"MainApp/MainApp_11_{yesterday}.log", "install/install.log", "update/u.log"}
        << QStringList{"install/install.log", "update/u.log"};
    // Process 11 has a log from today, so its log from yesterday comes along. Process 22 has only
    // yesterday's and is left out, as is notes.txt, which does not fit the name pattern.
    QTest::newRow("today's process brings its older days")
        << QStringList{"MainApp/MainApp_11_{yesterday}.log", "MainApp/MainApp_11_{today}.log",
                       "MainApp/MainApp_11_{today}_1.log", "MainApp/MainApp_22_{yesterday}.log", "MainApp/notes.txt"}
        << QStringList{"MainApp/MainApp_11_{yesterday}.log", "MainApp/MainApp_11_{today}.log",
                       "MainApp/MainApp_11_{today}_1.log"};
    QTest::newRow("installer log alone") << QStringList{"install/install.log"} << QStringList{"install/install.log"};
    // The current installer log comes before its backup, whatever order they were written in, and
    // other files of the folder are ignored.
    QTest::newRow("installer log and backup")
        << QStringList{"install/install.log.backup", "install/install.log", "install/other.log"}
        << QStringList{"install/install.log", "install/install.log.backup"};
    // Case matters neither for the order nor for the ending .TXT, and the subfolder is not
    // entered.
    QTest::newRow("update folder in name order ignoring case")
        << QStringList{"update/b.txt", "update/A.txt", "update/c.TXT", "update/sub/d.txt"}
        << QStringList{"update/A.txt", "update/b.txt", "update/c.TXT"};
    QTest::newRow("upload logs and the monitor are not sent")
        << QStringList{"MainApp/Upload/MainApp_11_{today}.log", "Monitor/m.log", "install/Upload/i.log"}
        << QStringList{};
}

void TestLogUploadFiles::collectsLogs()
{
    QFETCH(QStringList, present);
    QFETCH(QStringList, collected);
    for (const QString &file : present)
        QVERIFY(LogFolders::write(LogFolders::dated(file), "log line\n"));
    QStringList expected;
    for (const QString &file : collected)
        expected << QDir(LogFolders::root()).absoluteFilePath(LogFolders::dated(file));
    // Compares order as well as content, with absolute paths.
    QCOMPARE(m_manager->collectLogFiles(), expected);
}

void TestLogUploadFiles::hashesHeadAndTail_data()
{
    QTest::addColumn<int>("size");
    // The sizes lie around the edges: empty, head only, head full, a tail of one byte, a tail one
    // byte short, both parts full, and a gap between them.
    for (int size : {0, 1, 512, 513, 1023, 1024, 5000})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void TestLogUploadFiles::hashesHeadAndTail()
{
    QFETCH(int, size);
    const QString path = m_env->path("hashed.bin");
    // noise() leaves up to three bytes at the end unset, so four extra are asked for and cut off
    // again. Size 1 asks for 5, of which the first 4 are filled.
    QByteArray data = LogFolders::noise(size + 4, 7).left(size);
    QVERIFY(TestEnvironment::writeFile(path, data));
    QCOMPARE(LogUploadManager::headTailMd5(path), pythonHeadTail(path));
    // An unreadable path gives an empty string, unlike an empty file, which has the hash of no
    // bytes.
    QCOMPARE(LogUploadManager::headTailMd5(m_env->path("missing.bin")), QString());
}

void TestLogUploadFiles::fingerprintsASet()
{
    QVERIFY(LogFolders::write("update/a.log", "alpha"));
    QVERIFY(LogFolders::write("update/b.log", "beta"));
    const QList<QString> files{LogFolders::root() + "update/a.log", LogFolders::root() + "update/b.log"};
    const auto entries = LogUploadManager::buildFingerprintEntries(files);
    // Both contents are shorter than 512 bytes, so the head-and-tail hash equals the plain MD5 of
    // the whole file.
    const QString alpha = QString::fromLatin1(QCryptographicHash::hash("alpha", QCryptographicHash::Md5).toHex());
    const QString beta = QString::fromLatin1(QCryptographicHash::hash("beta", QCryptographicHash::Md5).toHex());
    QCOMPARE(LogUploadManager::fingerprintText(entries),
             QStringLiteral(R"([{"file":"a.log","md5":"%1"},{"file":"b.log","md5":"%2"}])").arg(alpha, beta));
    // The archive name is the MD5 of the hex digests joined in list order. File names do not enter
    // it, though they are part of the fingerprint text.
    QCOMPARE(LogUploadManager::archiveBaseName(entries),
             QString::fromLatin1(QCryptographicHash::hash((alpha + beta).toLatin1(), QCryptographicHash::Md5).toHex()));

    // The same heads and tails elsewhere: the same name. A grown file: a new fingerprint.
    const QByteArray big = LogFolders::noise(4096, 3);
    QVERIFY(LogFolders::write("update/c.log", big));
    QByteArray changedMiddle = big;
    // Of 4096 bytes only 0 to 511 and 3584 to 4095 are hashed. Byte 2000 lies in neither part, so
    // flipping one bit of it must go unnoticed.
    changedMiddle[2000] = char(changedMiddle[2000] ^ 1);
    QVERIFY(TestEnvironment::writeFile(m_env->path("other/c.log"), changedMiddle));
    const auto first = LogUploadManager::buildFingerprintEntries({LogFolders::root() + "update/c.log"});
    const auto second = LogUploadManager::buildFingerprintEntries({m_env->path("other/c.log")});
    QCOMPARE(LogUploadManager::archiveBaseName(first), LogUploadManager::archiveBaseName(second));
    // The 14 added bytes move the tail to 3598 to 4109, so its hash changes although the head is
    // the same.
    QVERIFY(LogFolders::write("update/c.log", big + "one more line\n"));
    const auto grown = LogUploadManager::buildFingerprintEntries({LogFolders::root() + "update/c.log"});
    QVERIFY(LogUploadManager::fingerprintText(grown) != LogUploadManager::fingerprintText(first));
}

void TestLogUploadFiles::remembersAnUploadedSet()
{
    const QString text = QStringLiteral(R"([{"file":"a.log","md5":"00"}])");
    QVERIFY(!m_manager->isAlreadyUploaded(text));
    // The folder has to be there before the fingerprint is saved into it.
    QDir().mkpath(QFileInfo(m_manager->fingerprintFilePath()).path());
    m_manager->saveFingerprint(text);
    QCOMPARE(TestEnvironment::readFile(m_manager->fingerprintFilePath()), text.toUtf8());
    // White space around the text does not count in the comparison, but a single different digit
    // in the hash does.
    QVERIFY(m_manager->isAlreadyUploaded(QStringLiteral("  ") + text + QStringLiteral("\n")));
    QVERIFY(!m_manager->isAlreadyUploaded(QStringLiteral(R"([{"file":"a.log","md5":"01"}])")));
}

void TestLogUploadFiles::packsASmallSetIntoOneVolume()
{
    QVERIFY(LogFolders::write("update/a.log", "alpha\n"));
    QVERIFY(LogFolders::write("update/b.log", "beta\n"));
    const QList<QString> volumes =
        m_manager->createZipArchives({LogFolders::root() + "update/a.log", LogFolders::root() + "update/b.log"},
                                     QStringLiteral("base"));
    // Even a single volume carries the .001 ending.
    QCOMPARE(volumes, QList<QString>({tempDir() + "/base.zip.001"}));
    // The list of input files handed to 7-Zip must be gone after packing.
    QVERIFY(!QFileInfo::exists(tempDir() + "/_filelist.tmp"));
}

void TestLogUploadFiles::splitsIntoVolumesInOrder()
{
    // Noise hardly shrinks, so the archive stays near 22020096 bytes: two full volumes of 10485760
    // and a third with the remaining megabyte or so.
    const QByteArray big = LogFolders::noise(21 * 1024 * 1024, 11);
    QVERIFY(LogFolders::write("update/big.log", big));
    QVERIFY(LogFolders::write("update/small.log", "small\n"));
    const QList<QString> volumes = m_manager->createZipArchives(
        {LogFolders::root() + "update/big.log", LogFolders::root() + "update/small.log"}, QStringLiteral("set"));
    QCOMPARE(volumes, QList<QString>({tempDir() + "/set.zip.001", tempDir() + "/set.zip.002", tempDir() + "/set.zip.003"}));
    for (const QString &volume : volumes)
        QVERIFY(QFileInfo(volume).size() <= 10485760);

    QProcess unzip;
    // Only the first volume is named; 7-Zip finds the following ones by their numbers. This needs
    // 7zz on the search path.
    unzip.start(QStringLiteral("7zz"), {"x", "-y", "-o" + m_env->path("out"), "--", volumes.first()});
    QVERIFY(unzip.waitForFinished(120000));
    QCOMPARE(unzip.exitCode(), 0);
    QCOMPARE(TestEnvironment::readFile(m_env->path("out/big.log")), big);
    QCOMPARE(TestEnvironment::readFile(m_env->path("out/small.log")), QByteArray("small\n"));
}

void TestLogUploadFiles::missingSevenZipGivesNothing()
{
    // Points at a program that does not exist, so packing has to give up before a process runs.
    m_env->setSettings({{"sevenzip_program", m_env->path("no/7zz")}});
    groundkit::settings::reload();
    QVERIFY(LogFolders::write("update/a.log", "alpha\n"));
    MessageLog log;
    QVERIFY(m_manager->createZipArchives({LogFolders::root() + "update/a.log"}, QStringLiteral("base")).isEmpty());
    QVERIFY(log.contains(QStringLiteral("[LogUpload] 7z.exe not found at")));
    QVERIFY(!QFileInfo::exists(tempDir() + "/_filelist.tmp"));
}

void TestLogUploadFiles::failedSevenZipLeavesNoVolume_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("exit code 2") << "exit2";
    QTest::newRow("past the wait") << "sleep";
}

void TestLogUploadFiles::failedSevenZipLeavesNoVolume()
{
    QFETCH(QString, mode);
    useFakeSevenZip(mode);
    // Has to stay well below the script's 60-second sleep, or the "sleep" row would not run into
    // the wait.
    m_manager->setArchiveWaitForTesting(3000);
    QVERIFY(LogFolders::write("update/a.log", "alpha\n"));
    QVERIFY(m_manager->createZipArchives({LogFolders::root() + "update/a.log"}, QStringLiteral("base")).isEmpty());
    // The record proves that the script was started, so the empty result comes from its failure
    // and not from a program that was not found.
    QVERIFY(QFileInfo::exists(m_env->path("fake7z.args")));
    // Covers the .001 file the script wrote before failing as well as the file list.
    QCOMPARE(LogFolders::filesBelow(tempDir()), QStringList());
}

// Exit code 1 is 7-Zip's warning, for instance for a file it could not read, and the archive is
// still usable. Both volumes must be returned in order.
void TestLogUploadFiles::warningsStillGiveTheVolumes()
{
    useFakeSevenZip(QStringLiteral("exit1"));
    QVERIFY(LogFolders::write("update/a.log", "alpha\n"));
    QCOMPARE(m_manager->createZipArchives({LogFolders::root() + "update/a.log"}, QStringLiteral("base")),
             QList<QString>({tempDir() + "/base.zip.001", tempDir() + "/base.zip.002"}));
}

void TestLogUploadFiles::passesTheSwitchesBeforeTheArchive()
{
    useFakeSevenZip(QStringLiteral("exit0"));
    QVERIFY(LogFolders::write("update/a.log", "alpha\n"));
    QCOMPARE(m_manager->createZipArchives({LogFolders::root() + "update/a.log"}, QStringLiteral("base")).size(), 1);
    const QList<QByteArray> arguments = TestEnvironment::readFile(m_env->path("fake7z.args")).split('\n');
    // The trailing line break leaves an empty last entry after the split, so only the first ten
    // are compared. "--" ends the switches, so the path behind it is taken as the archive name
    // even if it began with a dash.
    QCOMPARE(arguments.mid(0, 10),
             QList<QByteArray>({"a", "-tzip", "-y", "-ssw", "-v10485760b", "-bsp0", "-bso0",
                                "-i@" + (tempDir() + "/_filelist.tmp").toUtf8(), "--",
                                (tempDir() + "/base.zip").toUtf8()}));
}

// Runs under a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestLogUploadFiles)
#include "tst_logupload_files.moc"
