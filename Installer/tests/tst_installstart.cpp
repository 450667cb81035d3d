// The start of an installation: the agreement prompt, the check of an installed version and
// the stop of launchers that still run from the old or the new version folder.
#include "Installer.h"
#include "InstallerDialogs.h"
#include "InstallerTestAccess.h"
#include "payload/PayloadSize.h"

#include "commontool/CommonSDKTools.h"
#include "installer_core_settings.h"
#include "translation/TranslationManager.h"

#include "RecordingEventSink.h"
#include "InstallerTestWorld.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include <memory>

#include <csignal>

using installer_dialogs::NoticeAnswer;

namespace {

// Starts installations from a shown window and follows them through prompts, checks and events up
// to the extraction. The payload set in init holds no archive, so a start that gets past its
// prompts fails there and returns to the first page, which gives the tests a fixed end. Prompts
// that open inside the starting call need their NoticeAnswer built beforehand, while the
// extraction notice comes later and is awaited by answerExtractionFailure. What happened is judged
// from the page, the close button, the file system and the events in the world's sink, picked out
// by category.
QStringList eventsOf(const RecordingEventSink &sink, const QString &category)
{
    // Recording order and repeats are kept, so comparing the result with a list also shows that no
    // further event of that category was sent.
    QStringList found;
    for (const RecordingEventSink::Event &event : sink.events())
        if (event.params.value(QStringLiteral("category")).toString() == category)
            found << event.params.value(QStringLiteral("sub_category")).toString();
    return found;
}

// Returns the latest match, since a later event overwrites an earlier one. Without a match a
// default-built event comes back, and a check for a value such as "auto" then fails on an empty
// string.
RecordingEventSink::Event lastOf(const RecordingEventSink &sink, const QString &category, const QString &sub)
{
    RecordingEventSink::Event found;
    for (const RecordingEventSink::Event &event : sink.events())
        if (event.params.value(QStringLiteral("category")).toString() == category
            && event.params.value(QStringLiteral("sub_category")).toString() == sub)
            found = event;
    return found;
}

// Looks a text up in the "Global" context for a language named by the caller, independent of the
// one currently set.
QString global(const char *key, const QString &language)
{
    return TranslationManager::instance()->translate(QString::fromUtf8(key), QStringLiteral("Global"), language);
}

} // namespace

// The tests share the world, the settings and the payload set up in init. Those that get as far as
// the extraction must answer its failure notice before they end.
class InstallStartTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void agreementPrompt_data();
    void agreementPrompt();
    void installedVersion_data();
    void installedVersion();
    void installFolderCannotBeMade();
    void stopsLaunchersOfBothVersionFolders();

private:
    // Lets the unpacking that follows a start fail at once (the payload holds no archive) and
    // answers its notice.
    bool answerExtractionFailure();

    std::unique_ptr<InstallerTestWorld> m_world;
};

void InstallStartTest::init()
{
    m_world = std::make_unique<InstallerTestWorld>();
    // The base address of the legal pages is fixed here so that agreementPrompt can compare
    // complete links. The reload after it makes the settings take up the new value.
    m_world->env().setSettings({{QStringLiteral("legalPagesBaseUrl"), QStringLiteral("https://legal.example.test")}});
    installer_core::settings::reload();
    // A file with plain text serves as payload: it exists and can be read, but has no archive in
    // it, so the extraction fails without running 7-Zip.
    TestEnvironment::writeFile(m_world->path(QStringLiteral("empty-payload")), "no payload here");
    setCarriedPayloadFile(m_world->path(QStringLiteral("empty-payload")));
}

void InstallStartTest::cleanup()
{
    m_world.reset();
    // Reloaded after the world is gone, so that the settings made for this test are not carried
    // on.
    installer_core::settings::reload();
}

bool InstallStartTest::answerExtractionFailure()
{
    // The number chooses the answer: as the rows of agreementPrompt_data show, 1 accepts, 0
    // declines and 2 closes the dialog.
    NoticeAnswer failure(1);
    // This waits for the notice, since the extraction ends after the starting call has returned.
    // Elsewhere finished() is enough, because the prompt was opened and closed within that call.
    if (!failure.waitUntilAnswered()) {
        qWarning() << failure.failure();
        return false;
    }
    // No language is passed, so the expected text follows the language currently set; the "ja_JP
    // ok" row needs that.
    return failure.text()
           == TranslationManager::instance()->translate(QStringLiteral("File extraction failed, please reinstall."),
                                                         QStringLiteral("Global"));
}

void InstallStartTest::agreementPrompt_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("answer");
    // The folder name expected in the links to the legal pages. It is not always the start of the
    // language code: zh_TW leads to "tc".
    QTest::addColumn<QString>("pageCode");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QStringList>("serviceEvents");
    QTest::newRow("en_US ok") << "en_US" << 1 << "en" << 4 << QStringList{"explore", "click_start"};
    QTest::newRow("en_US cancel") << "en_US" << 0 << "en" << 4 << QStringList{"explore", "click_later"};
    QTest::newRow("en_US closed") << "en_US" << 2 << "en" << 4 << QStringList{"explore", "click_x"};
    QTest::newRow("ja_JP ok") << "ja_JP" << 1 << "ja" << 5 << QStringList{"explore", "click_start"};
    QTest::newRow("zh_TW cancel") << "zh_TW" << 0 << "tc" << 4 << QStringList{"explore", "click_later"};
    // Simplified Chinese has no page code of its own here and is expected to fall back to the
    // English pages.
    QTest::newRow("zh_CN cancel") << "zh_CN" << 0 << "en" << 4 << QStringList{"explore", "click_later"};
}

void InstallStartTest::agreementPrompt()
{
    QFETCH(QString, language);
    QFETCH(int, answer);
    QFETCH(QString, pageCode);
    QFETCH(int, runs);
    QFETCH(QStringList, serviceEvents);
    // The language has to be in place before the window is built, in both the property and the
    // TranslationManager.
    qApp->setProperty("currentLanguage", language);
    TranslationManager::instance()->setCurrentLanguage(language);
    Installer window;
    window.show();
    InstallerTestAccess access(window);
    // Built before the click, because the click returns only after the prompt has been answered.
    NoticeAnswer prompt(answer);
    // Drops what building and showing the window recorded, so the lists below hold just the events
    // caused by the click.
    m_world->events().clear();
    QVERIFY(ModalDialogDriver::clickButton(access.quickInstallButton()));
    QVERIFY2(prompt.finished(), qPrintable(prompt.failure()));
    QCOMPARE(eventsOf(m_world->events(), QStringLiteral("service_panel")), serviceEvents);
    QCOMPARE(prompt.runs().size(), runs);
    QVERIFY2(prompt.text().contains(global("Terms of Service", language)), qPrintable(prompt.text()));
    QVERIFY2(prompt.html().contains(QStringLiteral("https://legal.example.test/static/%1/terms-of-service.html")
                                        .arg(pageCode)),
             qPrintable(prompt.html()));
    QVERIFY(prompt.html().contains(QStringLiteral("/static/%1/privacy-policy.html").arg(pageCode)));
    // Declining and closing have the same effect on the window: the agreement stays unticked, the
    // first page stays and the window can still be closed. Only the event differs, click_later or
    // click_x.
    if (answer != 1) {
        QVERIFY(!access.agreementCheck()->isChecked());
        QVERIFY(access.closeButton()->isEnabled());
        QCOMPARE(access.page(), 0);
        return;
    }
    // Accepting ticks the box for the user and goes straight on with the installation, without a
    // second click.
    QVERIFY(access.agreementCheck()->isChecked());
    const RecordingEventSink::Event accepted = lastOf(m_world->events(), QStringLiteral("service_panel"), QStringLiteral("click_start"));
    QCOMPARE(accepted.params.value(QStringLiteral("type")).toString(), QStringLiteral("auto"));
    QCOMPARE(accepted.params.value(QStringLiteral("service_status")).toString(), QStringLiteral("on"));
    QCOMPARE(eventsOf(m_world->events(), QStringLiteral("install_progress")), QStringList{"install_start"});
    QCOMPARE(access.page(), 1);
    // Closing is blocked while the installation runs and allowed again once the failure has been
    // answered, as the last check shows.
    QVERIFY(!access.closeButton()->isEnabled());
    QVERIFY(answerExtractionFailure());
    QCOMPARE(access.page(), 0);
    QVERIFY(access.closeButton()->isEnabled());
}

void InstallStartTest::installedVersion_data()
{
    QTest::addColumn<QString>("location"); // "-" for none, else relative to the root
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("answer");       // -1: no prompt
    QTest::addColumn<QStringList>("checkEvents");
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("nothing registered") << "-" << "" << -1 << QStringList{} << true;
    // Location and version must both be registered for the check to compare anything; this row and
    // the next leave out one each and expect no prompt.
    QTest::newRow("no version") << "old" << "" << -1 << QStringList{} << true;
    QTest::newRow("no location") << "-" << "1.2.8.2345" << -1 << QStringList{} << true;
    // The numbers are compared from left to right: 7 is below 8 in the third place, so the larger
    // 9999 at the end does not make this version newer than 1.2.8.2345.
    QTest::newRow("older") << "old" << "1.2.7.9999" << -1 << QStringList{} << true;
    QTest::newRow("same, continue") << "old" << "1.2.8.2345" << 1 << QStringList{"explore", "click_start"} << true;
    QTest::newRow("same, cancel") << "old" << "1.2.8.2345" << 0 << QStringList{"explore", "click_cancel"} << false;
    QTest::newRow("same, closed") << "old" << "1.2.8.2345" << 2 << QStringList{"explore", "click_x"} << false;
    // A higher installed version is treated like the same one: it prompts, and cancelling ends the
    // attempt.
    QTest::newRow("higher, cancel") << "old" << "1.3.0.0" << 0 << QStringList{"explore", "click_cancel"} << false;
}

void InstallStartTest::installedVersion()
{
    QFETCH(QString, location);
    QFETCH(QString, version);
    QFETCH(int, answer);
    QFETCH(QStringList, checkEvents);
    QFETCH(bool, goesOn);
    // The entry is filled before the window exists, so it looks like the result of an earlier
    // installation.
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    if (location != QLatin1String("-"))
        entry.setValue(QStringLiteral("InstallLocation"), m_world->path(location));
    if (!version.isEmpty())
        entry.setValue(QStringLiteral("DisplayVersion"), version);
    Installer window;
    window.show();
    InstallerTestAccess access(window);
    // With the agreement already ticked the service prompt stays away, and the version prompt is
    // the first one to appear.
    access.agreementCheck()->setChecked(true);
    // Neither "fresh" nor the folder below it exists yet, so their presence later shows whether
    // the installation went on.
    const QString target = m_world->path(QStringLiteral("fresh/VeldmarkLauncherGlobal"));
    access.installPath() = target;
    std::unique_ptr<NoticeAnswer> prompt;
    // Built just for rows that expect a prompt, and before the start, which does not return until
    // the prompt is answered.
    if (answer >= 0)
        prompt = std::make_unique<NoticeAnswer>(answer);
    access.startInstall(Installer::Quick);
    if (prompt) {
        QVERIFY2(prompt->finished(), qPrintable(prompt->failure()));
        QCOMPARE(prompt->text(), QStringLiteral("The same or a newer version is already installed. There is no need "
                                                "to install it again!"));
        QCOMPARE(lastOf(m_world->events(), QStringLiteral("install_progress_check_panel"), QStringLiteral("explore"))
                     .params.value(QStringLiteral("installed_version")).toString(),
                 version);
    }
    QCOMPARE(eventsOf(m_world->events(), QStringLiteral("install_progress_check_panel")), checkEvents);
    if (!goesOn) {
        // Refusing ends the whole attempt: the window goes away, no folder is made and
        // install_start is not sent.
        QVERIFY(!window.isVisible());
        QVERIFY(!QFileInfo::exists(m_world->path(QStringLiteral("fresh"))));
        QVERIFY(eventsOf(m_world->events(), QStringLiteral("install_progress")).isEmpty());
        return;
    }
    const RecordingEventSink::Event start = lastOf(m_world->events(), QStringLiteral("install_progress"), QStringLiteral("install_start"));
    // The registered version is reported even when no prompt was due: the "no location" row still
    // sends 1.2.8.2345, and the first two rows send an empty text.
    QCOMPARE(start.params.value(QStringLiteral("installed_version")).toString(), version);
    QCOMPARE(start.params.value(QStringLiteral("type")).toString(), QStringLiteral("auto"));
    QCOMPARE(start.params.value(QStringLiteral("shortcut")).toString(), QStringLiteral("on"));
    QCOMPARE(start.params.value(QStringLiteral("auto_start")).toString(), QStringLiteral("off"));
    // Looked at before the failure is awaited, because a failed first installation removes its
    // folder again.
    QVERIFY(QFileInfo(target).isDir());
    QVERIFY(answerExtractionFailure());
}

void InstallStartTest::installFolderCannotBeMade()
{
    // A regular file where a parent folder is needed makes creating the path below it fail for any
    // user, which taking away write permission would not do for root.
    QVERIFY(TestEnvironment::writeFile(m_world->path(QStringLiteral("file")), "in the way"));
    Installer window;
    window.show();
    InstallerTestAccess access(window);
    access.agreementCheck()->setChecked(true);
    access.installPath() = m_world->path(QStringLiteral("file/VeldmarkLauncherGlobal"));
    NoticeAnswer failure(1);
    access.startInstall(Installer::Quick);
    // The notice is raised inside startInstall, before any extraction, so answerExtractionFailure
    // is not needed here.
    QVERIFY2(failure.finished(), qPrintable(failure.failure()));
    QCOMPARE(failure.text(), QStringLiteral("Failed to create the installation directory"));
    QCOMPARE(access.page(), 0);
    QVERIFY(access.closeButton()->isEnabled());
}

void InstallStartTest::stopsLaunchersOfBothVersionFolders()
{
    const QString registered = m_world->path(QStringLiteral("old"));
    const QString target = m_world->path(QStringLiteral("new/VeldmarkLauncherGlobal"));
    // One launcher in the registered version's folder, one in the folder the new version will use,
    // and one in an unrelated folder that must be left running.
    const QStringList folders = {registered + QStringLiteral("/1.2.7.9999"), target + QStringLiteral("/1.2.8.2345"),
                                 m_world->path(QStringLiteral("third"))};
    const QString standin = TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin");
    // Started detached, so that only the stop ends them and no one but their parent reaps them.
    QList<qint64> launchers;
    for (const QString &folder : folders) {
        QVERIFY(QDir().mkpath(folder));
        const QString copy = folder + QStringLiteral("/VeldmarkLauncherGlobal");
        QVERIFY(QFile::copy(standin, copy));
        qint64 pid = 0;
        QVERIFY(QProcess::startDetached(copy, {}, folder, &pid));
        // Until the new process has replaced its image, its exe link still names the program that
        // started it. Waiting for the copy's path makes sure the installer can find it by folder.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == copy; },
                                10000));
        launchers << pid;
    }
    // An ended process that has not been reaped still has its /proc entry, but its exe link can no
    // longer be read. Asking for a link target therefore counts it as stopped.
    const auto running = [](qint64 pid) { return QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(pid)) &&
                                                 !QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().isEmpty(); };
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    entry.setValue(QStringLiteral("InstallLocation"), registered);
    // An older version than the carried one, so no version prompt interrupts the start.
    entry.setValue(QStringLiteral("DisplayVersion"), QStringLiteral("1.2.7.9999"));
    Installer window;
    window.show();
    InstallerTestAccess access(window);
    access.agreementCheck()->setChecked(true);
    access.installPath() = target;
    access.startInstall(Installer::Quick);
    QVERIFY(answerExtractionFailure());
    // Retried for up to 20 seconds, as a process may take a moment to end after it was told to
    // stop.
    QTRY_VERIFY_WITH_TIMEOUT(!running(launchers[0]), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!running(launchers[1]), 20000);
    // Checked after the other two are gone, when a stop that went by file name would have reached
    // this one too.
    QVERIFY(running(launchers[2]));
    ::kill(pid_t(launchers[2]), SIGTERM);
}

QTEST_MAIN(InstallStartTest)
#include "tst_installstart.moc"
