// The whole road, run once by startup_probe (the road with a recording seam) against the
// services double's event collector: the order of the steps and of the calls waiting for their
// services, the load steps as the collector receives them, the window's reveal, and what a
// clean shutdown leaves behind. While it runs, the device id in the registry is changed behind
// its back, as another program might.
#include "LauncherConstants.h"
#include "LocalLogRecords.h"
#include "PeerProcess.h"
#include "ServicesDouble.h"
#include "ShortRuntimeDir.h"
#include "TestEnvironment.h"

#include "commontool/CommonSDKTools.h"
#include "groundkit_settings.h"
#include "platform/PrivateLocalServer.h"
#include "platform/UserLock.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

constexpr int kRunMs = 120000;

} // namespace

class TestStartupOrder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void exitsWithZero();
    void stepsRunInOrder();
    void waitingCallsRunInOrder();
    void shutdownStepsRunInOrder();
    void servicesAreFreedAfterTheirLastReaders();
    void loadStepsArriveInOrder();
    void eventsCarryTheDeviceFacts();
    void cryptoFailuresAreLoggedAndTheWindowShown();
    void windowIsRevealedOnTheFirstTurn();
    void loggerShutdownIsTheLastLine();
    void deviceIdIsPersisted();
    void lockAndSocketAreFreeAfterwards();
    void noVideoLibraryLoadedWithoutAVideo();
    void noTransferLibraryLoadedWithoutATransfer_data();
    void noTransferLibraryLoadedWithoutATransfer();
    void fontsAreListedOffTheGuiThread();

private:
    int indexOf(const QString &line) const { return int(m_record.indexOf(line)); }
    QStringList logRecords() const;
    // The app_lifecycle events the collector got, in arrival order.
    QList<QJsonObject> receivedLifecycleEvents();
    // The same, as their load step and "source".
    QList<std::pair<int, QString>> receivedLifecycle();
    QList<int> receivedLoadSteps();

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<ShortRuntimeDir> m_runtime;
    ServicesDouble m_double;
    QStringList m_record;
    QString m_udidWhileRunning;
    QByteArray m_mapsWhileRunning;
    qint64 m_pid = 0;
    int m_exitCode = -1;
    QProcess::ExitStatus m_exitStatus = QProcess::CrashExit;
};

void TestStartupOrder::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    m_runtime = std::make_unique<ShortRuntimeDir>();
    QVERIFY(m_env->isValid() && m_runtime->isValid());
    QVERIFY2(m_double.start(m_env->path("double"), {"--label", "roadlbl"}), qPrintable(m_double.errorText()));
    // No service public keys: both request-crypto clients fail to set up.
    m_double.pointSettings(*m_env, {{"eventCollectorUrl", m_double.baseUrl()}, {"eventUploadIvLabel", "roadlbl"}});
    groundkit::settings::reload();

    const QString recordFile = m_env->path("record.txt");
    const QString quitFile = m_env->path("quit");
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("STARTUP_PROBE_RECORD", recordFile);
    environment.insert("STARTUP_PROBE_QUIT", quitFile);
    environment.insert("VELDMARK_PROGRAM_DIR", m_env->path("programs"));
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.setStandardOutputFile(QProcess::nullDevice());
    PeerProcess::tieToTest(probe);
    probe.start(TestEnvironment::testBinDir() + "/startup_probe", {"--from-shortcut"});
    QVERIFY(probe.waitForStarted(kRunMs));
    m_pid = probe.processId();
    PeerProcess::remember(m_pid);
    // Quit once the last start-up load step has reached the collector (the tracker uploads on
    // its own thread; what is still on its way at exit waits in the event cache for the next run).
    QTRY_VERIFY_WITH_TIMEOUT(receivedLoadSteps().contains(10) || probe.state() == QProcess::NotRunning, kRunMs);
    m_udidWhileRunning = CommonSDKTools::installRegistry().value("DeviceUDID").toString();
    m_mapsWhileRunning = TestEnvironment::readFile(QStringLiteral("/proc/%1/maps").arg(m_pid));
    QVERIFY(CommonSDKTools::installRegistry().setValue("DeviceUDID", "changed-by-another-program"));
    QVERIFY(TestEnvironment::writeFile(quitFile, "quit"));
    const bool ended = probe.waitForFinished(kRunMs);
    PeerProcess::forget(m_pid);
    if (!ended)
        probe.kill();
    QVERIFY(ended);
    m_exitStatus = probe.exitStatus();
    m_exitCode = probe.exitCode();
    m_record = QString::fromUtf8(TestEnvironment::readFile(recordFile)).split('\n', Qt::SkipEmptyParts);
}

void TestStartupOrder::cleanupTestCase()
{
    m_double.stop();
}

QStringList TestStartupOrder::logRecords() const
{
    const QString folder = m_env->path("appdata/VeldmarkLauncherGlobal/Logs/MainApp");
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("MainApp_%1_*.log").arg(m_pid)}, QDir::Files, QDir::Name);
    QStringList records;
    for (const QString &file : files)
        records << LocalLogRecords::read(QDir(folder).filePath(file));
    return records;
}

void TestStartupOrder::exitsWithZero()
{
    QCOMPARE(m_exitStatus, QProcess::NormalExit);
    QCOMPARE(m_exitCode, 0);
    QCOMPARE(m_record.last(), QStringLiteral("exit 0"));
}

void TestStartupOrder::stepsRunInOrder()
{
    QStringList steps;
    for (const QString &line : m_record) {
        if (line.startsWith("startup "))
            steps << line;
    }
    QStringList expected;
    for (int step = 1; step <= 37; ++step)
        expected << QStringLiteral("startup %1").arg(step);
    QCOMPARE(steps, expected);
}

void TestStartupOrder::waitingCallsRunInOrder()
{
    // Each call runs inside its own step: after its step's mark, before the next one's.
    const QList<std::pair<QString, int>> calls = {{"call 14", 14}, {"call 15", 15}};
    for (const auto &[call, step] : calls) {
        QVERIFY2(indexOf(call) > indexOf(QStringLiteral("startup %1").arg(step)), qPrintable(call));
        QVERIFY2(indexOf(call) < indexOf(QStringLiteral("startup %1").arg(step + 1)), qPrintable(call));
    }
    QVERIFY(indexOf("call 15") < indexOf("startup 23"));
    QVERIFY(indexOf("startup 23") < indexOf("startup 24"));
    QVERIFY(indexOf("startup 25") < indexOf("startup 29"));
    QVERIFY(indexOf("startup 29") < indexOf("startup 30"));
}

void TestStartupOrder::shutdownStepsRunInOrder()
{
    QStringList steps;
    for (const QString &line : m_record) {
        if (line.startsWith("shutdown "))
            steps << line;
    }
    QStringList expected;
    for (int step = 1; step <= 9; ++step)
        expected << QStringLiteral("shutdown %1").arg(step);
    QCOMPARE(steps, expected);
    QVERIFY(indexOf("opacity after 1") < indexOf("shutdown 1"));
}

// The views' services stay while the event tracker and the logger's last upload may still read
// them (until step 6 ends) and are gone before the activation server closes (step 7), not left to
// static destruction.
void TestStartupOrder::servicesAreFreedAfterTheirLastReaders()
{
    const int six = indexOf("shutdown 6");
    const int seven = indexOf("shutdown 7");
    QVERIFY(six >= 0 && seven > six);
    QCOMPARE(m_record.value(six + 1), QStringLiteral("services at shutdown 6: login installed, game state installed, game menu installed"));
    QCOMPARE(m_record.value(seven + 1), QStringLiteral("services at shutdown 7: login empty, game state empty, game menu empty"));
}

// The video libraries (and the many they bring) load when a video is to be played; a start
// whose home page shows none never maps them.
void TestStartupOrder::noVideoLibraryLoadedWithoutAVideo()
{
    QVERIFY(m_mapsWhileRunning.contains("libQt6Core"));
    for (const char *library : {"libavcodec.so", "libavformat.so", "libswscale.so", "libavutil.so"})
        QVERIFY2(!m_mapsWhileRunning.contains(library), library);
}

// libcurl (and the GnuTLS, LDAP and SSH libraries it brings) opens with the first
// transfer; this start's services double offers nothing to download.
void TestStartupOrder::noTransferLibraryLoadedWithoutATransfer_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::newRow("curl") << QByteArray("libcurl.so");
    QTest::newRow("curl's GnuTLS") << QByteArray("libgnutls.so");
    QTest::newRow("curl's LDAP") << QByteArray("libldap-2.5.so");
    QTest::newRow("curl's SSH") << QByteArray("libssh2.so");
}

void TestStartupOrder::noTransferLibraryLoadedWithoutATransfer()
{
    QFETCH(QByteArray, library);
    QVERIFY(m_mapsWhileRunning.contains("libQt6Core"));
    QVERIFY2(!m_mapsWhileRunning.contains(library), library.constData());
}

// Reading the installed fonts (fontconfig's configuration, then every face) runs while the
// services start; the GUI thread's first text waits for that reading instead of making its own.
void TestStartupOrder::fontsAreListedOffTheGuiThread()
{
    QCOMPARE(m_record.count("font list off the GUI thread"), 1);
    QCOMPARE(m_record.count("font list on the GUI thread"), 0);
}

QList<QJsonObject> TestStartupOrder::receivedLifecycleEvents()
{
    QList<QJsonObject> events;
    const QJsonArray uploads = m_double.received("/collect");
    for (const QJsonValue &upload : uploads) {
        const QJsonArray batch = upload.toObject().value("events").toArray();
        for (const QJsonValue &value : batch) {
            const QJsonObject event = value.toObject();
            if (event.value("event_id").toString() == "app_lifecycle")
                events.append(event);
        }
    }
    return events;
}

QList<std::pair<int, QString>> TestStartupOrder::receivedLifecycle()
{
    QList<std::pair<int, QString>> events;
    for (const QJsonObject &event : receivedLifecycleEvents())
        events.append({event.value("load_step").toInt(), event.value("source").toString()});
    return events;
}

QList<int> TestStartupOrder::receivedLoadSteps()
{
    QList<int> steps;
    for (const auto &event : receivedLifecycle())
        steps << event.first;
    return steps;
}

void TestStartupOrder::loadStepsArriveInOrder()
{
    const QList<int> startup{1, 5, 70, 15, 10};
    QList<int> steps;
    QStringList sources;
    for (const auto &[step, source] : receivedLifecycle()) {
        if (startup.contains(step))
            steps << step;
        if (step == 1 || step == 10)
            sources << source;
    }
    QCOMPARE(steps, startup);
    // Load steps 1 and 10 carry the launch source of "--from-shortcut".
    QCOMPARE(sources, (QStringList{"3", "3"}));
}

void TestStartupOrder::eventsCarryTheDeviceFacts()
{
    // The event of the shown window is reported long after the tracker learnt the device facts.
    bool found = false;
    for (const QJsonObject &event : receivedLifecycleEvents()) {
        if (event.value("load_step").toInt() != 10)
            continue;
        found = true;
        QVERIFY(!event.value("device_role").toString().isEmpty());
        QVERIFY(QStringList({"ssd", "hdd"}).contains(event.value("harddisk").toString()));
        QVERIFY(QJsonDocument::fromJson(event.value("gpu_info_list").toString().toUtf8()).isArray());
    }
    QVERIFY(found);
}

void TestStartupOrder::cryptoFailuresAreLoggedAndTheWindowShown()
{
    const QStringList records = logRecords();
    int launch = 0;
    int account = 0;
    for (const QString &record : records) {
        launch += record.contains("[main] launch Tov crypto init failed:");
        account += record.contains("[main] account Tov crypto init failed:");
    }
    QCOMPARE(launch, 1);
    QCOMPARE(account, 1);
    QVERIFY(m_record.contains("opacity after 1"));
}

void TestStartupOrder::windowIsRevealedOnTheFirstTurn()
{
    QVERIFY(m_record.contains("opacity before 0"));
    QVERIFY(m_record.contains("opacity after 1"));
    bool moved = false;
    for (const QString &record : logRecords())
        moved = moved || record.contains("move to pos {");
    QVERIFY(moved);
}

void TestStartupOrder::loggerShutdownIsTheLastLine()
{
    // The logger writes its own line first and then runs the synchronous log upload, whose
    // lines follow it; nothing else does.
    const QStringList records = logRecords();
    int last = -1;
    for (int index = 0; index < records.size(); ++index) {
        if (records.at(index).contains("]:Logger shutdown true"))
            last = index;
    }
    QVERIFY(last >= 0);
    for (int index = last + 1; index < records.size(); ++index)
        QVERIFY2(records.at(index).contains("NxSDKLogReportManager::uploadLogsSync"), qPrintable(records.at(index)));
}

void TestStartupOrder::deviceIdIsPersisted()
{
    // The id the launcher ran with is written back at exit, over the change made meanwhile.
    QVERIFY(!m_udidWhileRunning.isEmpty());
    QCOMPARE(CommonSDKTools::installRegistry().value("DeviceUDID").toString(), m_udidWhileRunning);
}

void TestStartupOrder::lockAndSocketAreFreeAfterwards()
{
    QVERIFY(!UserLock::isHeld(QString::fromLatin1(launcher::kSingleInstanceMutexName)));
    const QString socket = PrivateLocalServer::socketPath(QString::fromLatin1(launcher::kApplicationId));
    QVERIFY(!socket.isEmpty());
    QVERIFY(!QFileInfo::exists(socket));
}

QTEST_GUILESS_MAIN(TestStartupOrder)
#include "tst_startup_order.moc"
