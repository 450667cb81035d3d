// The uninstaller's start with the built programs, each start in roots of its own: the
// installer or an earlier uninstaller running, the language it picks, and its first event
// through the real tracker to the services double.
#include "InstallerProtocol.h"
#include "UninstallerStartup.h"
#include "platform/RegistryStore.h"
#include "platform/UserLock.h"

#include "InstallerProgramRun.h"
#include "ServicesDouble.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

QString uninstallerProgram()
{
    return TestEnvironment::binDir() + QStringLiteral("/Uninstaller");
}

QString installerProgram()
{
    // The program without its payload: the start-up does not read it.
    return TestEnvironment::binDir() + QStringLiteral("/Installer.bare");
}

// Asks from the test's own process, so it sees the same lock as the started programs only while
// both use the runtime folder set in initTestCase().
bool lockHeld()
{
    return UserLock::isHeld(QString::fromLatin1(installer_protocol::kMutexName));
}

// The first event of category and sub-category that reached the collector; empty when none came
// within the wait.
QJsonObject collectedEvent(ServicesDouble &services, const QString &category, const QString &subCategory)
{
    // Up to 600 rounds with a 100 ms pause give an event at least 60 seconds to arrive. Each round
    // goes through all uploads again from the first, so an event that came in between two rounds
    // is not missed.
    for (int attempt = 0; attempt < 600; ++attempt) {
        for (const QJsonValue &upload : services.received(QStringLiteral("/collect"))) {
            for (const QJsonValue &value : upload.toObject().value(QStringLiteral("events")).toArray()) {
                const QJsonObject event = value.toObject();
                if (event.value(QStringLiteral("category")).toString() == category
                    && event.value(QStringLiteral("sub_category")).toString() == subCategory)
                    return event;
            }
        }
        QTest::qWait(100);
    }
    // An empty object stands for the timeout; the caller tests isEmpty() and fails with a message
    // of its own.
    return {};
}

} // namespace

// One environment and one runtime folder serve the whole class, so all programs started here
// compete for the same lock and sockets. A program has to be gone before the next test starts its
// own, or that one finds the place taken and ends at once.
class UninstallerStartupTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order of declaration, initTestCase() once before the others
    // and cleanupTestCase() once after them. A slot ending in _data supplies the rows for the slot
    // with the same stem.
    void initTestCase();
    void cleanupTestCase();
    void languageRule_data();
    void languageRule();
    void startedLanguage_data();
    void startedLanguage();
    void installerRunning();
    void secondUninstaller();
    void endOfSessionRunsTheShutdown();
    void installerStartedWhileRunning();
    void firstEventCarriesTheMemoryFacts();

private:
    // Parent of the per-run folders: each start takes a subfolder of its own, so logs and registry
    // values of one run do not show up in another.
    std::unique_ptr<TestEnvironment> m_env;
    // A socket address holds 108 bytes: the lock and the sockets live in a short folder.
    std::unique_ptr<QTemporaryDir> m_runtime;
};

void UninstallerStartupTest::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    // QTemporaryDir replaces the six X with letters of its own. "/tmp/vmu-XXXXXX/rt" is 18
    // characters long, which leaves about 90 of the 108 bytes for the names inside.
    m_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/vmu-XXXXXX"));
    QVERIFY(m_runtime->isValid());
    // Set before the first program starts. Installer and uninstaller get separate roots in the
    // tests below, yet must meet at one lock and reach each other's server, so this folder is
    // common to them.
    qputenv("VELDMARK_RUNTIME_DIR", QFile::encodeName(m_runtime->filePath(QStringLiteral("rt"))));
}

void UninstallerStartupTest::cleanupTestCase()
{
    m_env.reset();
    m_runtime.reset();
}

// Plain locale names without an encoding, given straight to the rule. Only the exact "zh_CN" gives
// simplified Chinese; the other Chinese rows, "zh" alone included, give zh_TW, and a locale
// without a translation of its own gives en_US.
void UninstallerStartupTest::languageRule_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::newRow("zh_CN") << "zh_CN" << "zh_CN";
    QTest::newRow("zh_HK") << "zh_HK" << "zh_TW";
    QTest::newRow("zh_TW") << "zh_TW" << "zh_TW";
    QTest::newRow("zh alone") << "zh" << "zh_TW";
    QTest::newRow("upper case is no match") << "ZH_CN" << "en_US";
    QTest::newRow("ja_JP") << "ja_JP" << "ja_JP";
    QTest::newRow("ko_KR") << "ko_KR" << "ko_KR";
    QTest::newRow("pt_BR") << "pt_BR" << "en_US";
    QTest::newRow("C") << "C" << "en_US";
}

void UninstallerStartupTest::languageRule()
{
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QCOMPARE(uninstallerLanguageForLocale(locale), language);
}

// The same rule seen from outside, with the encoding suffix a real environment carries. An empty
// "stored" means that no registry value is written; "line" is the text expected on standard error.
void UninstallerStartupTest::startedLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("line");
    QTest::newRow("zh_HK") << "zh_HK.UTF-8" << "" << "set lang zh_TW";
    QTest::newRow("zh_CN") << "zh_CN.UTF-8" << "" << "set lang zh_CN";
    QTest::newRow("ja_JP") << "ja_JP.UTF-8" << "" << "set lang ja_JP";
    QTest::newRow("ko_KR") << "ko_KR.UTF-8" << "" << "set lang ko_KR";
    QTest::newRow("pt_BR") << "pt_BR.UTF-8" << "" << "set lang en_US";
    QTest::newRow("C") << "C" << "" << "set lang en_US";
    // The locale alone would give zh_TW and the fallback en_US, so ko_KR can come only from the
    // stored value.
    QTest::newRow("registry value wins") << "zh_HK.UTF-8" << "ko_KR" << "reg lang is: ko_KR";
}

void UninstallerStartupTest::startedLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, stored);
    QFETCH(QString, line);
    InstallerProgramRun run(m_env->path(QStringLiteral("language/") + QString::fromLatin1(QTest::currentDataTag())),
                            uninstallerProgram());
    if (!stored.isEmpty()) {
        // The child's registry root, written through the same store it reads.
        const QByteArray previous = qgetenv("VELDMARK_REGISTRY_ROOT");
        // The variable holds for the whole test process, so it is switched just for this write and
        // put back after it. The write comes before run.start(), because the child picks its
        // language while starting.
        qputenv("VELDMARK_REGISTRY_ROOT", QFile::encodeName(run.registryRoot()));
        QVERIFY(RegistryStore::setValue(
            QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                           "VeldmarkLauncherGlobal"),
            QStringLiteral("language"), stored));
        qputenv("VELDMARK_REGISTRY_ROOT", previous);
    }
    // LC_ALL overrides LANG and the other LC_ variables, so the language settings of the machine
    // running the test do not matter.
    run.start({}, {QStringLiteral("LC_ALL=") + locale, QStringLiteral("LANG=") + locale});
    QVERIFY(waitUntilInstallerListening(installer_protocol::kUninstallServer));
    // Read once, without a retry: the test relies on the language line being written before the
    // server starts to listen.
    const QString output = run.standardError();
    QVERIFY2(output.contains(line), qPrintable(output));
    // A stored value must replace the locale rule, not merely come before it: "set lang" appears
    // exactly in the rows that store nothing.
    QCOMPARE(output.contains(QLatin1String("set lang")), stored.isEmpty());
    run.killHard();
}

void UninstallerStartupTest::installerRunning()
{
    InstallerProgramRun installer(m_env->path(QStringLiteral("running/installer")), installerProgram());
    installer.start();
    // Without this wait the uninstaller could take the lock first, or find no server to give its
    // keyword to.
    QVERIFY(waitUntilInstallerListening(installer_protocol::kInstallServer));
    InstallerProgramRun uninstaller(m_env->path(QStringLiteral("running/uninstaller")), uninstallerProgram());
    uninstaller.start();
    QVERIFY(uninstaller.waitForExit());
    QCOMPARE(uninstaller.exitCode(), 0);
    // It ended before its logging began, which comes only after the lock.
    QVERIFY(!QFileInfo::exists(uninstaller.logFile()));
    // Polled, because the installer handles the keyword in its own process and may record it after
    // the uninstaller has ended.
    QTRY_COMPARE_WITH_TIMEOUT(installer.receivedKeyword(), QStringLiteral("ShowMessageAndActive"), 30000);
    QVERIFY(installer.running());
}

// Both blocked starts end with 0, so the keyword tells them apart: a second uninstaller sends
// ACTIVATE to the first, while an uninstaller blocked by the installer sends ShowMessageAndActive.
void UninstallerStartupTest::secondUninstaller()
{
    InstallerProgramRun first(m_env->path(QStringLiteral("second/first")), uninstallerProgram());
    first.start();
    QVERIFY(waitUntilInstallerListening(installer_protocol::kUninstallServer));
    InstallerProgramRun second(m_env->path(QStringLiteral("second/second")), uninstallerProgram());
    second.start();
    QVERIFY(second.waitForExit());
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(first.receivedKeyword(), QStringLiteral("ACTIVATE"), 30000);
    QVERIFY(first.running());
    first.killHard();
}

// SIGTERM while the uninstaller's window shows: its shutdown steps run (the server and the shared
// lock given back, the logger's last lines) and it ends with 0.
void UninstallerStartupTest::endOfSessionRunsTheShutdown()
{
    InstallerProgramRun run(m_env->path(QStringLiteral("session")), uninstallerProgram());
    run.start();
    QVERIFY(waitUntilInstallerListening(installer_protocol::kUninstallServer));
    run.signal(SIGTERM);
    QVERIFY(run.waitForExit());
    // QProcess reports CrashExit for a process that a signal killed. NormalExit therefore shows
    // that the program handled SIGTERM and left by its own way out; only then does the exit code
    // mean anything.
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(!installerServerAnswers(installer_protocol::kUninstallServer));
    QVERIFY(!UserLock::isHeld(QString::fromLatin1(installer_protocol::kMutexName)));
    QVERIFY(!run.logRecords().filter(QStringLiteral("Logger shutdown")).isEmpty());
}

// The case of installerRunning() with the roles exchanged: whichever program holds the lock stays,
// and the later one hands over its keyword and ends.
void UninstallerStartupTest::installerStartedWhileRunning()
{
    InstallerProgramRun uninstaller(m_env->path(QStringLiteral("blocked/uninstaller")), uninstallerProgram());
    uninstaller.start();
    QVERIFY(waitUntilInstallerListening(installer_protocol::kUninstallServer));
    InstallerProgramRun installer(m_env->path(QStringLiteral("blocked/installer")), installerProgram());
    installer.start();
    QVERIFY(installer.waitForExit());
    QCOMPARE(installer.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(uninstaller.receivedKeyword(), QStringLiteral("ShowMessageAndActive"), 30000);
    QVERIFY(uninstaller.running());
    // The blocked installer's exit must not have released the lock that the uninstaller still
    // holds.
    QVERIFY(lockHeld());
    uninstaller.killHard();
}

void UninstallerStartupTest::firstEventCarriesTheMemoryFacts()
{
    TestEnvironment env;
    QVERIFY(env.isValid());
    ServicesDouble services;
    QVERIFY2(services.start(env.path(QStringLiteral("double")), {"--label", "unilbl"}), qPrintable(services.errorText()));
    // The settings must point to the double before the uninstaller starts, since the awaited event
    // is sent without any action in its window.
    services.pointSettings(env, {{"eventCollectorUrl", services.baseUrl()}, {"eventUploadIvLabel", "unilbl"}});
    InstallerProgramRun uninstaller(m_env->path(QStringLiteral("events")), uninstallerProgram());
    uninstaller.start();
    const QJsonObject event = collectedEvent(services, QStringLiteral("unload_panel"), QStringLiteral("explore"));
    // Ended before the checks, because a failing QVERIFY leaves the function at once.
    uninstaller.killHard();
    QVERIFY2(!event.isEmpty(), "the event did not reach the collector");
    QCOMPARE(event.value(QStringLiteral("event_id")).toString(), QStringLiteral("installer"));
    // A missing field is not a string either, so this checks presence and type. The content
    // depends on the machine and is left open; an empty string would pass.
    QVERIFY(event.value(QStringLiteral("device_ram_gen")).isString());
    QVERIFY(event.value(QStringLiteral("device_ram_frequency")).isString());
    services.stop();
}

QTEST_MAIN(UninstallerStartupTest)
#include "tst_uninstallerstartup.moc"
