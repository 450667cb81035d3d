// The whole self-update as a player meets it: this build's version installed by the built
// installer, the stand-in running as its main program, the newer version's archive on nginx
// over TLS, and the installed updater started as the launcher starts it. Afterwards the newer
// version is installed and running, the settings and every event row travelled with it, the
// update's events reached the collector, and the old version folder is gone.
#include "UpdaterRun.h"
#include "UpdaterStartup.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/LauncherVersion.h"
#include "groundkit_settings.h"

#include "InstallHarness.h"
#include "NginxPeer.h"
#include "ProcessFinder.h"
#include "ServicesDouble.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

const QString kNext = QStringLiteral(VELDMARK_NEXT_VERSION);
const QString kSettingsArray = QStringLiteral(R"([ {"gamePath": "/games/Veldmark", "language": "en_US"} ])");
const int kCacheRows = 40;
const int kRowsOnlyInTheLog = 10;

QString python(const QString &code, const QStringList &arguments)
{
    return QString::fromUtf8(TestEnvironment::runPython(code, arguments)).trimmed();
}

// The settings file with its digest line, by the peers' own writer.
bool writeSettings(const QString &path)
{
    QProcess writer;
    writer.start(TestEnvironment::python(), {TestEnvironment::peersDir() + QStringLiteral("/info_file.py"),
                                            QStringLiteral("write"), path});
    writer.write(kSettingsArray.toUtf8());
    writer.closeWriteChannel();
    return writer.waitForFinished(60000) && writer.exitCode() == 0;
}

// An event cache in write-ahead mode whose last rows are only in its "-wal" file: the writer
// ends without closing the database, as a killed launcher does.
const char kMakeCache[] = R"py(
import os, sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA journal_mode=WAL")
db.execute("CREATE TABLE events (id INTEGER PRIMARY KEY, body TEXT)")
total, late = int(sys.argv[2]), int(sys.argv[3])
for i in range(total - late):
    db.execute("INSERT INTO events (body) VALUES (?)", ("early %d" % i,))
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.execute("PRAGMA wal_autocheckpoint=0")
for i in range(late):
    db.execute("INSERT INTO events (body) VALUES (?)", ("late %d" % i,))
sys.stdout.flush()
os._exit(0)
)py";

const char kCountRows[] = R"py(
import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM events").fetchone()[0])
)py";

// The rows a reader of the main file alone sees (the log left out).
const char kCountWithoutLog[] = R"py(
import os, shutil, sqlite3, sys, tempfile
folder = tempfile.mkdtemp()
shutil.copyfile(sys.argv[1], os.path.join(folder, "alone.db"))
print(sqlite3.connect(os.path.join(folder, "alone.db")).execute("SELECT COUNT(*) FROM events").fetchone()[0])
shutil.rmtree(folder)
)py";

QJsonObject readInfoFile(const QString &path)
{
    return QJsonDocument::fromJson(
               TestEnvironment::runPython(QStringLiteral("import runpy, sys; sys.argv = sys.argv[1:]; "
                                                         "runpy.run_path(sys.argv[0], run_name='__main__')"),
                                          {TestEnvironment::peersDir() + QStringLiteral("/info_file.py"),
                                           QStringLiteral("read"), path}))
        .object();
}

QString encryptedOrder(const QString &url, const QString &archive)
{
    return python(QStringLiteral("import runpy, sys; sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')"),
                  {TestEnvironment::peersDir() + QStringLiteral("/update_order.py"),
                   QString::fromStdString(groundkit::settings::aesOpenApi()), QStringLiteral("object"), kNext, url,
                   archive});
}

// The newer version laid out as the archive unpacks it over the install root: the stub built
// for it, and in its version folder the stand-in as the main program beside the libraries that
// the build staged for that version.
bool packNextArchive(const QString &stage, const QString &archive)
{
    const QString folder = stage + QLatin1Char('/') + kNext;
    const QString nextBuild = TestEnvironment::testBinDir() + QStringLiteral("/../next");
    if (!QDir().mkpath(folder)
        || !QFile::copy(nextBuild + QStringLiteral("/bin/Launcher"), stage + QStringLiteral("/Launcher"))
        || !QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin"),
                        folder + QStringLiteral("/VeldmarkLauncherGlobal")))
        return false;
    QDirIterator libraries(nextBuild + QStringLiteral("/stage/") + kNext, {QStringLiteral("*.so")}, QDir::Files);
    while (libraries.hasNext()) {
        const QString library = libraries.next();
        if (!QFile::copy(library, folder + QLatin1Char('/') + QFileInfo(library).fileName()))
            return false;
    }
    QProcess sevenZip;
    sevenZip.setWorkingDirectory(stage);
    sevenZip.start(QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bd"),
                                           QStringLiteral("-y"), archive, QStringLiteral("Launcher"), kNext});
    return sevenZip.waitForFinished(120000) && sevenZip.exitCode() == 0;
}

// The collector's events by their sub-category, the last of each.
QHash<QString, QJsonObject> collectedEvents(ServicesDouble &services)
{
    QHash<QString, QJsonObject> events;
    for (const QJsonValue &upload : services.received(QStringLiteral("/collect"))) {
        for (const QJsonValue &value : upload.toObject().value(QStringLiteral("events")).toArray())
            events.insert(value.toObject().value(QStringLiteral("sub_category")).toString(), value.toObject());
    }
    return events;
}

// The events the updater's shut-down kept in the shared event cache, from which the next
// program's start sends them: an upload still under way when the updater ends is cut short.
const char kCachedEvents[] = R"py(
import json, os, sqlite3, sys
groups = {}
if os.path.exists(sys.argv[1]):
    for group, key, value in sqlite3.connect(sys.argv[1]).execute("SELECT group_id, key, value FROM event_cache ORDER BY id"):
        groups.setdefault(group, {})[key] = value
print(json.dumps(list(groups.values())))
)py";

void addCachedEvents(const QString &cache, QHash<QString, QJsonObject> &events)
{
    const QByteArray listed = TestEnvironment::runPython(QString::fromLatin1(kCachedEvents), {cache});
    for (const QJsonValue &value : QJsonDocument::fromJson(listed).array()) {
        const QString name = value.toObject().value(QStringLiteral("sub_category")).toString();
        if (!events.contains(name))
            events.insert(name, value.toObject());
    }
}

bool isExecutable(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

class UpdateEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void updateToTheNextVersion();
};

void UpdateEndToEndTest::updateToTheNextVersion()
{
    const QString current = veldmark::launcherVersion();
    QVERIFY2(QVersionNumber::fromString(current) < QVersionNumber::fromString(kNext), qPrintable(current));
    TestEnvironment env;
    QVERIFY(env.isValid());
    // The runtime folder (lock and sockets) on a short path: a socket's path has 108 bytes.
    QTemporaryDir runtime(QStringLiteral("/tmp/vme-XXXXXX"));
    QVERIFY(runtime.isValid());
    env.setEnv("VELDMARK_RUNTIME_DIR", runtime.filePath(QStringLiteral("rt")));
    env.setEnv("VELDMARK_DESKTOP_DIR", env.path(QStringLiteral("home/Desktop")));

    // The peers: the collector, and nginx with the newer version's archive.
    ServicesDouble services;
    QVERIFY2(services.start(env.path(QStringLiteral("double")), {"--label", "e2elbl"}), qPrintable(services.errorText()));
    NginxPeer nginx;
    QVERIFY2(nginx.startTls(env.path(QStringLiteral("cdn"))), qPrintable(nginx.errorText()));
    const QString archiveName = QStringLiteral("launcher_%1.7z").arg(kNext);
    const QString archive = env.path(QStringLiteral("cdn/launcher/") + archiveName);
    QVERIFY(QDir().mkpath(QFileInfo(archive).absolutePath()));
    QVERIFY(packNextArchive(env.path(QStringLiteral("next")), archive));
    services.pointSettings(env, {{"eventCollectorUrl", services.baseUrl()},
                                 {"eventUploadIvLabel", "e2elbl"},
                                 {"contentCaFile", nginx.caFile()},
                                 {"logServiceHost", QStringLiteral("127.0.0.1:%1").arg(QUrl(services.baseUrl()).port())}});

    // This build's version, installed through the installer's window, the stand-in put in
    // place of its main program.
    const QString root = env.path(QStringLiteral("programs/VeldmarkLauncherGlobal"));
    const QString oldFolder = root + QLatin1Char('/') + current;
    const QString newFolder = root + QLatin1Char('/') + kNext;
    {
        InstallHarness harness;
        InstallHarness::Options options;
        options.root = root;
        options.desktopShortcut = false;
        QString error;
        QVERIFY2(harness.install(options, &error), qPrintable(error));
    }
    QCOMPARE(InstallHarness::versionFolder(root), oldFolder);
    const QString oldMain = oldFolder + QStringLiteral("/VeldmarkLauncherGlobal");
    terminateProcesses(processesRunning(oldMain));
    QVERIFY(QFile::remove(oldMain));
    QVERIFY(QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin"), oldMain));
    QVERIFY(writeSettings(oldFolder + QStringLiteral("/app.conf.dat")));
    const QString oldCache = oldFolder + QStringLiteral("/event_cache.db");
    python(QString::fromLatin1(kMakeCache), {oldCache, QString::number(kCacheRows), QString::number(kRowsOnlyInTheLog)});
    QVERIFY(QFileInfo(oldCache + QStringLiteral("-wal")).size() > 0);
    QCOMPARE(python(QString::fromLatin1(kCountWithoutLog), {oldCache}).toInt(), kCacheRows - kRowsOnlyInTheLog);

    // The old version runs.
    const QString standinLog = env.path(QStringLiteral("standin.log"));
    QProcess running;
    QProcessEnvironment runningEnvironment = QProcessEnvironment::systemEnvironment();
    runningEnvironment.insert(QStringLiteral("VELDMARK_STANDIN_LOG"), standinLog);
    running.setProcessEnvironment(runningEnvironment);
    running.start(oldMain, {});
    QVERIFY(running.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(UpdaterRun::standinStarts(standinLog).size() == 1, 30000);

    // The installed updater, started as the launcher starts it.
    UpdaterRun run(env.path(QStringLiteral("run")), oldFolder + QStringLiteral("/Update"));
    run.setVariable(QStringLiteral("VELDMARK_REGISTRY_ROOT"), qEnvironmentVariable("VELDMARK_REGISTRY_ROOT"));
    run.setVariable(QStringLiteral("VELDMARK_STANDIN_LOG"), standinLog);
    run.setVariable(QStringLiteral("VELDMARK_STANDIN_EXIT"), QStringLiteral("1"));
    run.setVariable(QStringLiteral("VELDMARK_STANDIN_PROBE"), QString::fromLatin1(updater_protocol::kUpdateServer));
    const QString order = encryptedOrder(nginx.url(QStringLiteral("/launcher/") + archiveName), archive);
    QVERIFY(!order.isEmpty());
    QVERIFY(run.start({QStringLiteral("--from-mainprogram"), QStringLiteral("launcherVersion:") + current,
                       QStringLiteral("traceId:t1"), QStringLiteral("encryptedUpdateInfo:") + order}));
    QVERIFY2(run.waitForExit(240000), qPrintable(run.logRecords().join('\n')));
    QCOMPARE(run.exitCode(), 0);

    // The shut-down: the events flushed and the logs sent before the old folder's removal starts.
    const QStringList records = run.logRecords();
    const auto firstWith = [&records](const QString &text) {
        for (int i = 0; i < records.size(); ++i) {
            if (records.at(i).contains(text))
                return i;
        }
        return -1;
    };
    const int trackerDown = firstWith(QStringLiteral("enterShutdownMode completed"));
    const int logsSent = firstWith(QStringLiteral("reportLogSync end"));
    const int removal = firstWith(QStringLiteral(" start delete old data"));
    QVERIFY2(trackerDown >= 0 && logsSent >= 0 && removal >= 0,
             qPrintable(QStringLiteral("%1 %2 %3\n").arg(trackerDown).arg(logsSent).arg(removal)
                        + records.mid(qMax(0, records.size() - 40)).join(QLatin1Char('\n'))));
    QVERIFY2(trackerDown < removal && logsSent < removal,
             qPrintable(QStringLiteral("%1 %2 %3").arg(trackerDown).arg(logsSent).arg(removal)));

    // The newer version in place and started, the old one ended.
    QVERIFY(running.waitForFinished(30000));
    QVERIFY(isExecutable(newFolder + QStringLiteral("/VeldmarkLauncherGlobal")));
    QVERIFY(QFileInfo(newFolder + QStringLiteral("/libgroundkit.so")).isFile());
    QCOMPARE(TestEnvironment::readFile(root + QStringLiteral("/Launcher")),
             TestEnvironment::readFile(env.path(QStringLiteral("next/Launcher"))));
    QCOMPARE(CommonSDKTools::uninstallRegistry().value(QStringLiteral("DisplayVersion")).toString(), kNext);
    // Nothing of the unpacking is left beside the versions.
    QCOMPARE(QDir(root).entryList({QStringLiteral(".update-*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(UpdaterRun::standinStarts(standinLog).size() == 2, 30000);
    const QJsonObject started = UpdaterRun::standinStarts(standinLog).last();
    QCOMPARE(started.value(QStringLiteral("program")).toString(), newFolder + QStringLiteral("/VeldmarkLauncherGlobal"));
    QCOMPARE(started.value(QStringLiteral("arguments")).toArray(), QJsonArray());
    QCOMPARE(started.value(QStringLiteral("workdir")).toString(), newFolder);
    QCOMPARE(started.value(QStringLiteral("probe")).toString(), QStringLiteral("refused"));

    // The settings and every event row carried over.
    const QJsonObject settings = readInfoFile(newFolder + QStringLiteral("/app.conf.dat"));
    QCOMPARE(settings.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    QCOMPARE(settings.value(QStringLiteral("array")).toArray(), QJsonDocument::fromJson(kSettingsArray.toUtf8()).array());
    QCOMPARE(python(QString::fromLatin1(kCountRows), {newFolder + QStringLiteral("/event_cache.db")}).toInt(), kCacheRows);

    // No archive left behind.
    QDirIterator left(env.path(QStringLiteral("run")), {archiveName + QLatin1Char('*')}, QDir::Files,
                      QDirIterator::Subdirectories);
    QVERIFY2(!left.hasNext(), qPrintable(left.hasNext() ? left.next() : QString()));

    // The update's events: at the collector, or in the shared cache when the updater's end cut
    // their upload short.
    QHash<QString, QJsonObject> events;
    const QStringList expected = {"update_download_start", "update_download_end", "update_unzip_start",
                                  "update_unzip_end", "update_end"};
    for (int attempt = 0; attempt < 300; ++attempt) {
        events = collectedEvents(services);
        if (std::all_of(expected.begin(), expected.end(), [&](const QString &name) { return events.contains(name); }))
            break;
        QTest::qWait(100);
    }
    addCachedEvents(env.path(QStringLiteral("run/appdata/VeldmarkLauncherGlobal/EventCache/event_cache.db")), events);
    for (const QString &name : expected)
        QVERIFY2(events.contains(name), qPrintable(name + QStringLiteral(" missing; seen: ") + QStringList(events.keys()).join(',')));
    const QJsonObject end = events.value(QStringLiteral("update_end"));
    QCOMPARE(end.value(QStringLiteral("message")).toString(), QStringLiteral("0"));
    QCOMPARE(end.value(QStringLiteral("result")).toString(), QStringLiteral("1"));
    QCOMPARE(end.value(QStringLiteral("rank")).toString(), QStringLiteral("99"));

    // The old version folder goes once the clean-up's pause has passed.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(oldFolder), 60000);
    QVERIFY(QFileInfo::exists(newFolder + QStringLiteral("/VeldmarkLauncherGlobal")));
    terminateProcesses(processesRunning(newFolder + QStringLiteral("/VeldmarkLauncherGlobal")));
}

QTEST_MAIN(UpdateEndToEndTest)
#include "tst_update_e2e.moc"
