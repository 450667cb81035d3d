// The self-update killed with SIGKILL at every step a player's machine can lose it at (while
// the archive downloads, while it unpacks, between the renames of the switch), then started
// through the stub as the player would: whatever runs has the player's settings byte for byte
// and a complete uninstaller beside it, and the next updater start finishes the update. The
// rows make a kill table, printed at the end.
#include "UpdaterRun.h"
#include "UpdaterStartup.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/LauncherVersion.h"
#include "groundkit_settings.h"
#include "platform/UserLock.h"

#include "InstallHarness.h"
#include "NginxPeer.h"
#include "ProcessFinder.h"
#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <memory>
#include <utility>

namespace {

const QString kNext = QStringLiteral(VELDMARK_NEXT_VERSION);
const int kRounds = 4;

QString python(const QString &code, const QStringList &arguments)
{
    return QString::fromUtf8(TestEnvironment::runPython(code, arguments)).trimmed();
}

// The settings file as the launcher writes it (compact JSON, keys in order, its digest line),
// so that the carry-over's rewrite of it is the same bytes.
bool writeSettings(const QString &path, const QString &trial)
{
    const QByteArray array = QStringLiteral(R"([{"closeChoice":"tray","gamePath":"/games/Veldmark","trial":"%1"}])")
                                 .arg(trial)
                                 .toUtf8();
    QProcess writer;
    writer.start(TestEnvironment::python(), {TestEnvironment::peersDir() + QStringLiteral("/info_file.py"),
                                            QStringLiteral("write"), path});
    writer.write(array);
    writer.closeWriteChannel();
    return writer.waitForFinished(60000) && writer.exitCode() == 0;
}

QString encryptedOrder(const QString &url, const QString &archive)
{
    return python(QStringLiteral("import runpy, sys; sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')"),
                  {TestEnvironment::peersDir() + QStringLiteral("/update_order.py"),
                   QString::fromStdString(groundkit::settings::aesOpenApi()), QStringLiteral("object"), kNext, url,
                   archive});
}

bool run(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The newer version's staged tree as the build lays it out (stub and uninstaller in the root,
// the updater, the monitor, the libraries and 7-Zip in the version folder), the stand-in in
// the main program's place, packed as the archive the updater downloads.
bool packNextArchive(const QString &stage, const QString &archive)
{
    const QString built = TestEnvironment::testBinDir() + QStringLiteral("/../next/stage");
    const QString main = stage + QLatin1Char('/') + kNext + QStringLiteral("/VeldmarkLauncherGlobal");
    return run(QStringLiteral("cp"), {QStringLiteral("-a"), built, stage}) && QFile::remove(main)
           && QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin"), main)
           && run(QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-mx=1"),
                                          QStringLiteral("-bd"), QStringLiteral("-y"), archive,
                                          QStringLiteral("Launcher"), QStringLiteral("Uninstaller"), kNext},
                  stage);
}

char processState(qint64 pid)
{
    const QByteArray stat = TestEnvironment::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() ? stat.at(close + 2) : '?';
}

// Live processes (not zombies) whose command line names folder: a 7-Zip left writing there.
QList<qint64> livingIn(const QString &folder)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid && TestEnvironment::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(QFile::encodeName(folder))
            && processState(pid) != 'Z' && processState(pid) != '?')
            found << pid;
    }
    return found;
}

// The processes that have the updater's single-instance lock file open, with their state and
// where in the kernel they wait: who a next updater start would find holding the lock.
QString lockHolders()
{
    const QString lockFile = UserLock::lockFileFor(QString::fromLatin1(updater_protocol::kMutexName));
    QStringList found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QString process = QStringLiteral("/proc/") + entry;
        const QString fds = process + QStringLiteral("/fd/");
        for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(fds + fd) != lockFile)
                continue;
            QByteArray command = TestEnvironment::readFile(process + QStringLiteral("/cmdline"));
            command.replace('\0', ' ');
            found << QStringLiteral("%1 (%2, state %3, waits in %4)")
                         .arg(entry, QString::fromLocal8Bit(command.trimmed()), QChar::fromLatin1(processState(entry.toLongLong())),
                              QString::fromLatin1(TestEnvironment::readFile(process + QStringLiteral("/wchan"))));
            break;
        }
    }
    return found.isEmpty() ? QStringLiteral("nobody") : found.join(QStringLiteral("; "));
}

// Each updater start finds the lock free, or it would end at once as a second instance and
// the row would judge what an updater did that never ran.
bool waitForFreeLock(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (UserLock::isHeld(QString::fromLatin1(updater_protocol::kMutexName))) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

QStringList stagingFolders(const QString &root)
{
    return QDir(root).entryList({QStringLiteral(".update-*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// One kill, as the table reports it.
struct Trial
{
    QString point;
    QString landedAt;  // what the file system showed at the kill
    QString ranAfter;  // the version the stub started after the kill
    bool settingsKept = false;
    bool uninstallerWhole = false;
    QString secondStart; // what the next updater start did
    bool stagingGone = false; // after it
};

} // namespace

class UpdateKillTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedUpdate_data();
    void killedUpdate();
    void cleanupTestCase();

private:
    // Starts <root>/Launcher as the player does and returns the stand-in's record of the start.
    QJsonObject startThroughStub(const QString &root, const QString &log);
    // What the root showed when the updater was killed.
    QString landedAt(const QString &root) const;
    // The last passed trial's old version folder removed; then its folder goes.
    void settleRemoval();

    struct PendingRemoval
    {
        QString oldFolder;
        QString trial;
    };

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<NginxPeer> m_nginx;
    QString m_current;
    QString m_pristine;
    QString m_order;
    QByteArray m_oldStub;
    QByteArray m_newStub;
    QByteArray m_oldUninstaller;
    QByteArray m_newUninstaller;
    QList<Trial> m_table;
    int m_trials = 0;
    PendingRemoval m_removal;
};

void UpdateKillTest::initTestCase()
{
    m_current = veldmark::launcherVersion();
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    // The runtime folder (lock and sockets) on a short path: a socket's path has 108 bytes.
    m_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/vmk-XXXXXX"));
    QVERIFY(m_runtime->isValid());
    m_env->setEnv("VELDMARK_RUNTIME_DIR", m_runtime->filePath(QStringLiteral("rt")));
    m_env->setEnv("VELDMARK_DESKTOP_DIR", m_env->path(QStringLiteral("home/Desktop")));

    m_nginx = std::make_unique<NginxPeer>();
    QVERIFY2(m_nginx->startTls(m_env->path(QStringLiteral("cdn"))), qPrintable(m_nginx->errorText()));
    const QString archiveName = QStringLiteral("launcher_%1.7z").arg(kNext);
    const QString archive = m_env->path(QStringLiteral("cdn/launcher/") + archiveName);
    QVERIFY(QDir().mkpath(QFileInfo(archive).absolutePath()));
    const QString stage = m_env->path(QStringLiteral("next"));
    QVERIFY(packNextArchive(stage, archive));
    m_newStub = TestEnvironment::readFile(stage + QStringLiteral("/Launcher"));
    m_newUninstaller = TestEnvironment::readFile(stage + QStringLiteral("/Uninstaller"));
    m_env->setSettings({{"contentCaFile", m_nginx->caFile()}});
    m_order = encryptedOrder(m_nginx->url(QStringLiteral("/launcher/") + archiveName), archive);
    QVERIFY(!m_order.isEmpty());

    // This build installed once by the installer; every trial starts from a copy of it.
    m_pristine = m_env->path(QStringLiteral("pristine/VeldmarkLauncherGlobal"));
    {
        InstallHarness harness;
        InstallHarness::Options options;
        options.root = m_pristine;
        options.desktopShortcut = false;
        QString error;
        QVERIFY2(harness.install(options, &error), qPrintable(error));
    }
    const QString oldMain = m_pristine + QLatin1Char('/') + m_current + QStringLiteral("/VeldmarkLauncherGlobal");
    terminateProcesses(processesRunning(oldMain));
    QVERIFY(QFile::remove(oldMain));
    QVERIFY(QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin"), oldMain));
    m_oldStub = TestEnvironment::readFile(m_pristine + QStringLiteral("/Launcher"));
    m_oldUninstaller = TestEnvironment::readFile(m_pristine + QStringLiteral("/Uninstaller"));
    QVERIFY(!m_oldUninstaller.isEmpty() && m_oldUninstaller != m_newUninstaller);
    QVERIFY(m_oldStub != m_newStub);
}

void UpdateKillTest::killedUpdate_data()
{
    QTest::addColumn<QString>("point");
    // Named points stop the updater there (the test hook) before the kill; "staging seen" kills
    // it the moment the staging folder shows, wherever the unpacking has got to, and "stub
    // replaced" the moment the root's stub is no longer the old one.
    const QStringList points = {"download",     "unpack",     "staging seen", "folder-moved", "uninstaller-moved",
                                "stub-moved", "stub replaced"};
    for (int round = 1; round <= kRounds; ++round) {
        for (const QString &point : points)
            QTest::addRow("%s #%d", qPrintable(point), round) << point;
    }
}

QJsonObject UpdateKillTest::startThroughStub(const QString &root, const QString &log)
{
    const int before = UpdaterRun::standinStarts(log).size();
    QProcess stub;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELDMARK_STANDIN_LOG"), log);
    environment.insert(QStringLiteral("VELDMARK_STANDIN_EXIT"), QStringLiteral("1"));
    stub.setProcessEnvironment(environment);
    stub.start(root + QStringLiteral("/Launcher"), {});
    if (!stub.waitForFinished(60000))
        return {};
    for (int i = 0; i < 600 && UpdaterRun::standinStarts(log).size() == before; ++i)
        QTest::qWait(50);
    const QList<QJsonObject> starts = UpdaterRun::standinStarts(log);
    return starts.size() > before ? starts.last() : QJsonObject();
}

QString UpdateKillTest::landedAt(const QString &root) const
{
    const QStringList staging = stagingFolders(root);
    const bool moved = QFileInfo::exists(root + QLatin1Char('/') + kNext);
    if (staging.isEmpty())
        return moved ? QStringLiteral("switched") : QStringLiteral("root untouched");
    const QString folder = root + QLatin1Char('/') + staging.first();
    if (!QFileInfo::exists(folder + QStringLiteral("/.switching")))
        return QStringLiteral("unpacking");
    if (QFileInfo::exists(folder + QStringLiteral("/Launcher")))
        return moved ? QStringLiteral("folder moved, stub not") : QStringLiteral("switch begun");
    return QStringLiteral("stub moved, not finished");
}

void UpdateKillTest::killedUpdate()
{
    QFETCH(QString, point);
    const int number = ++m_trials;
    const QString trial = m_env->path(QStringLiteral("trial%1").arg(number));
    const QString root = trial + QStringLiteral("/VeldmarkLauncherGlobal");
    QVERIFY(QDir().mkpath(trial));
    QVERIFY(run(QStringLiteral("cp"), {QStringLiteral("-a"), m_pristine, root}));
    CommonSDKTools::uninstallRegistry().setValue(QStringLiteral("DisplayVersion"), m_current);
    const QString oldFolder = root + QLatin1Char('/') + m_current;
    QVERIFY(writeSettings(oldFolder + QStringLiteral("/app.conf.dat"), QString::number(number)));
    const QByteArray settings = TestEnvironment::readFile(oldFolder + QStringLiteral("/app.conf.dat"));
    const QString standinLog = trial + QStringLiteral("/standin.log");
    const QStringList arguments = {QStringLiteral("--from-mainprogram"), QStringLiteral("launcherVersion:") + m_current,
                                   QStringLiteral("traceId:kill"), QStringLiteral("encryptedUpdateInfo:") + m_order};
    Trial row;
    row.point = point;

    {
        UpdaterRun updater(trial + QStringLiteral("/run"), oldFolder + QStringLiteral("/Update"));
        updater.setVariable(QStringLiteral("VELDMARK_REGISTRY_ROOT"), qEnvironmentVariable("VELDMARK_REGISTRY_ROOT"));
        updater.setVariable(QStringLiteral("VELDMARK_STANDIN_LOG"), standinLog);
        updater.setVariable(QStringLiteral("VELDMARK_STANDIN_EXIT"), QStringLiteral("1"));
        const bool polled = point == QLatin1String("staging seen") || point == QLatin1String("stub replaced");
        if (!polled)
            updater.setVariable(QStringLiteral("VELDMARK_UPDATE_HALT"), point);
        QVERIFY2(waitForFreeLock(60000), qPrintable(QStringLiteral("the lock is held by ") + lockHolders()));
        QVERIFY(updater.start(arguments));
        const qint64 pid = updater.processId();
        QElapsedTimer waited;
        waited.start();
        bool reached = false;
        while (!reached && waited.elapsed() < 240000 && processState(pid) != 'Z' && processState(pid) != '?') {
            if (point == QLatin1String("staging seen"))
                reached = !stagingFolders(root).isEmpty();
            else if (point == QLatin1String("stub replaced"))
                reached = TestEnvironment::readFile(root + QStringLiteral("/Launcher")) != m_oldStub;
            else
                reached = processState(pid) == 'T';
            if (!reached)
                QTest::qSleep(1);
        }
        QVERIFY2(reached, qPrintable(updater.logRecords().join('\n')));
        ::kill(pid, SIGKILL);
        // A process killed inside a write to disk (the switch syncs every rename) ends only once
        // that write has returned: on a busy disk that can take longer than a few seconds, and
        // until it has ended it holds the single-instance lock.
        QVERIFY2(updater.waitForEnd(180000), qPrintable(QStringLiteral("the killed updater has not ended: ") + lockHolders()));
        // 7-Zip goes with the updater; none writes on into the staging folder.
        QTRY_VERIFY_WITH_TIMEOUT(livingIn(root + QStringLiteral("/.update-")).isEmpty(), 10000);
    }
    row.landedAt = landedAt(root);

    // The player starts the launcher.
    const QByteArray uninstaller = TestEnvironment::readFile(root + QStringLiteral("/Uninstaller"));
    row.uninstallerWhole = uninstaller == m_oldUninstaller || uninstaller == m_newUninstaller;
    const QJsonObject started = startThroughStub(root, standinLog);
    const QString folder = started.value(QStringLiteral("workdir")).toString();
    row.ranAfter = QFileInfo(folder).fileName();
    row.settingsKept = TestEnvironment::readFile(folder + QStringLiteral("/app.conf.dat")) == settings;

    // The next updater start, of the version that runs, settles what the kill left even when it
    // does nothing else (no update order: it ends at once).
    {
        UpdaterRun updater(trial + QStringLiteral("/settle"), folder + QStringLiteral("/Update"));
        updater.setVariable(QStringLiteral("VELDMARK_REGISTRY_ROOT"), qEnvironmentVariable("VELDMARK_REGISTRY_ROOT"));
        QVERIFY2(waitForFreeLock(60000), qPrintable(QStringLiteral("the lock is held by ") + lockHolders()));
        QVERIFY(updater.start({}));
        QVERIFY2(updater.waitForExit(120000), qPrintable(updater.logRecords().join('\n')));
        const QStringList records = updater.logRecords();
        const auto logged = [&records](const QString &text) {
            return std::any_of(records.begin(), records.end(), [&text](const QString &r) { return r.contains(text); });
        };
        row.secondStart = logged(QStringLiteral("rolled back the interrupted switch")) ? QStringLiteral("rolled back")
                          : logged(QStringLiteral("completed the interrupted switch")) ? QStringLiteral("completed")
                          : logged(QStringLiteral("removed the staging folder"))       ? QStringLiteral("staging removed")
                                                                                        : QStringLiteral("nothing left");
        row.stagingGone = stagingFolders(root).isEmpty();
    }
    // Then the update offered again, to the version that runs (which names itself).
    {
        QStringList offer = arguments;
        offer[1] = QStringLiteral("launcherVersion:") + row.ranAfter;
        UpdaterRun updater(trial + QStringLiteral("/run"), folder + QStringLiteral("/Update"));
        updater.setVariable(QStringLiteral("VELDMARK_REGISTRY_ROOT"), qEnvironmentVariable("VELDMARK_REGISTRY_ROOT"));
        updater.setVariable(QStringLiteral("VELDMARK_STANDIN_LOG"), standinLog);
        updater.setVariable(QStringLiteral("VELDMARK_STANDIN_EXIT"), QStringLiteral("1"));
        QVERIFY2(waitForFreeLock(60000), qPrintable(QStringLiteral("the lock is held by ") + lockHolders()));
        QVERIFY(updater.start(offer));
        QVERIFY2(updater.waitForExit(120000), qPrintable(updater.logRecords().join('\n')));
    }
    m_table << row;

    QVERIFY2(!folder.isEmpty(), "the stub started nothing");
    QVERIFY2(row.settingsKept, qPrintable(row.ranAfter + QStringLiteral(" runs without the player's settings")));
    QVERIFY2(row.uninstallerWhole, "the uninstaller is neither the old nor the new one");
    QVERIFY2(row.stagingGone, "a staging folder outlived the next updater start");
    QCOMPARE(QFileInfo(folder + QStringLiteral("/VeldmarkLauncherGlobal")).isExecutable(), true);

    // Afterwards the new version is installed, with the settings, and nothing is left over.
    const QJsonObject finished = startThroughStub(root, standinLog);
    const QString finalFolder = finished.value(QStringLiteral("workdir")).toString();
    QCOMPARE(finalFolder, root + QLatin1Char('/') + kNext);
    QCOMPARE(TestEnvironment::readFile(finalFolder + QStringLiteral("/app.conf.dat")), settings);
    QCOMPARE(TestEnvironment::readFile(root + QStringLiteral("/Launcher")), m_newStub);
    QCOMPARE(TestEnvironment::readFile(root + QStringLiteral("/Uninstaller")), m_newUninstaller);
    QCOMPARE(stagingFolders(root), QStringList());
    QCOMPARE(CommonSDKTools::uninstallRegistry().value(QStringLiteral("DisplayVersion")).toString(), kNext);

    // The old folder's removal pauses a few seconds after the updater has gone: the next trial
    // runs meanwhile, and the removal is checked at its end (the last one's at the close).
    settleRemoval();
    m_removal = {oldFolder, trial};
}

void UpdateKillTest::settleRemoval()
{
    const PendingRemoval pending = std::exchange(m_removal, PendingRemoval());
    if (pending.trial.isEmpty())
        return;
    // The removal must end before the trial's folder goes, or it would fail on what it lists.
    QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(pending.oldFolder),
                              qPrintable(QStringLiteral("the old version folder %1 is still there").arg(pending.oldFolder)),
                              60000);
    QDir(pending.trial).removeRecursively();
}

void UpdateKillTest::cleanupTestCase()
{
    settleRemoval();
    int lost = 0;
    int broken = 0;
    QStringList lines{QStringLiteral("self-update kill table (%1 kills)").arg(m_table.size()),
                      QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6")
                          .arg(QStringLiteral("kill point"), -18)
                          .arg(QStringLiteral("landed at"), -26)
                          .arg(QStringLiteral("stub ran"), -10)
                          .arg(QStringLiteral("settings"), -8)
                          .arg(QStringLiteral("uninstaller"), -11)
                          .arg(QStringLiteral("next updater start (no order)"))};
    for (const Trial &row : std::as_const(m_table)) {
        lost += row.settingsKept ? 0 : 1;
        broken += row.uninstallerWhole ? 0 : 1;
        lines << QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6")
                     .arg(row.point, -18)
                     .arg(row.landedAt, -26)
                     .arg(row.ranAfter, -10)
                     .arg(row.settingsKept ? QStringLiteral("kept") : QStringLiteral("LOST"), -8)
                     .arg(row.uninstallerWhole ? QStringLiteral("whole") : QStringLiteral("BROKEN"), -11)
                     .arg(row.secondStart);
    }
    lines << QStringLiteral("kills: %1, settings lost: %2, uninstaller broken: %3").arg(m_table.size()).arg(lost).arg(broken);
    for (const QString &line : std::as_const(lines))
        qInfo().noquote() << line;
    m_nginx.reset();
    m_env.reset();
}

QTEST_MAIN(UpdateKillTest)
#include "tst_update_kill.moc"
