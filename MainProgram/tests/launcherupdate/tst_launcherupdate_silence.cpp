// A launcher whose settings ask for silent launcher updates: an announced update, forced or
// not, shows nothing and starts nothing, and the periodic checks stay stopped.
#include "Content/LauncherUpdate/launcherupdatemanager.h"
#include "Setting/NxSDKSetting.h"

#include "InfoFilePeer.h"
#include "MessageLog.h"
#include "UpdateDialogs.h"
#include "UpdateWindowKit.h"

#include <QtTest>

class TestLauncherUpdateSilence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void announcedUpdateStaysSilent_data();
    void announcedUpdateStaysSilent();
};

void TestLauncherUpdateSilence::initTestCase()
{
    // The settings store is made here, over a file that asks for silence, before the shared
    // preparation would make it over an empty folder.
    static QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(programDir.path()));
    QVERIFY(InfoFilePeer::write(programDir.filePath(QStringLiteral("app.conf.dat")),
                                R"([{"UpdateLauncherSilence":true,"FirstStart":false}])"));
    {
        RecordingEventSink quiet;
        QVERIFY(NxSDKSetting::instance()->isUpdateLauncherSilence());
    }
    LauncherWindowKit::prepareProcess();
}

void TestLauncherUpdateSilence::announcedUpdateStaysSilent_data()
{
    QTest::addColumn<bool>("forced");
    QTest::newRow("optional") << false;
    QTest::newRow("forced") << true;
}

void TestLauncherUpdateSilence::announcedUpdateStaysSilent()
{
    QFETCH(bool, forced);
    UpdateWindowKit kit;
    QVERIFY(kit.installFakeUpdater());
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    QVERIFY(kit.waitForUpdateConnection());
    MessageLog messages;
    kit.client().answerUpdate(forced, QStringLiteral("1.2.9.100"), 1048576, QStringLiteral("trace-silent"));
    QVERIFY(messages.contains(QStringLiteral("[VeldmakLauncher|UpdateLauncher_Silence] traceId=trace-silent "
                                             "silence update")));
    QVERIFY(!updatedialogs::find(*window, QStringLiteral("updateDlg")));
    QVERIFY(!kit.loadSteps().contains(47));
    QVERIFY(kit.installerEvents().isEmpty());
    // The answer was passed on, so the timer stopped; nothing starts it again.
    QVERIFY(!kit.manager().isTimerActive());
    QTest::qWait(500);
    QVERIFY(kit.updaterArguments().isEmpty());
    QVERIFY(window->isVisible());
}

QTEST_MAIN(TestLauncherUpdateSilence)
#include "tst_launcherupdate_silence.moc"
