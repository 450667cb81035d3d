// The resource check of a click as the game model takes it: a start that needs an update shows
// the version-check dialog, a start without one starts the game, other scenes fail the run.
#include "GameModelFixture.h"
#include "ModalDialogDriver.h"

#include "KiteLabel.h"
#include "KiteIconTextButton.h"
#include "KiteSmallInformationDialog.h"
#include "KiteTextBrowser.h"

#include <QSignalSpy>

#include <algorithm>
#include <QtTest>

using kite_components::KiteLabel;
using kite_components::KiteSmallInformationDialog;

namespace {

// The version check uses the same object name as the failure alert of a first install, so the
// tests tell the two apart by their label and text.
const QString kDialogName = QStringLiteral("GameControllerState_GameDownloadError");

// Null when no dialog of that name is found or when it is of another class; tests use this both to
// find the dialog and to prove that it is gone.
KiteSmallInformationDialog *versionDialog()
{
    return qobject_cast<KiteSmallInformationDialog *>(ModalDialogDriver::findDialog(kDialogName));
}

bool hasLabel(QWidget *widget, const QString &text)
{
    // findChildren searches the whole widget tree, so the label may sit in any nested layout; its
    // text must match exactly.
    const QList<KiteLabel *> labels = widget->findChildren<KiteLabel *>();
    return std::any_of(labels.begin(), labels.end(), [&](KiteLabel *label) { return label->text() == text; });
}

} // namespace

// The tests call the model's handlers directly, without a content host or an engine run. What they
// check is which dialog appears, what is reported, and whether and when an event reaches the state
// machine.
class TestGameDownloadClick : public QObject
{
    Q_OBJECT

private slots:
    void startThatNeedsAnUpdateShowsTheVersionCheck_data();
    void startThatNeedsAnUpdateShowsTheVersionCheck();
    void startWithoutUpdateStartsTheGame();
    void otherScenesFailTheRun_data();
    void otherScenesFailTheRun();
    void failureAlert_data();
    void failureAlert();
    void failureAlertWithoutWindowFeedsAtOnce();
};

// The two rows cross the flag that asks for an update with the way the dialog is closed, and each
// way of closing has its own report.
void TestGameDownloadClick::startThatNeedsAnUpdateShowsTheVersionCheck_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("closeBy");
    QTest::addColumn<QString>("closingReport");
    QTest::newRow("main package, Ok") << "major" << "ok" << "click_ok";
    QTest::newRow("paks, close button") << "pak" << "close" << "click_x";
}

void TestGameDownloadClick::startThatNeedsAnUpdateShowsTheVersionCheck()
{
    QFETCH(QString, flag);
    QFETCH(QString, closeBy);
    QFETCH(QString, closingReport);
    GameModelFixture fixture;
    // Installed 1.0.0 and latest 1.0.1 are the two versions that the explore report must name
    // further down.
    fixture.machine().writeInstalled(QStringLiteral("1.0.0"));
    fixture.context().updateLatestGamePackageVersion(QStringLiteral("1.0.1"));
    fixture.machine().setFlags(flag);
    fixture.machine().startIn(ResourceFetching);
    fixture.window().show();
    GameStatusModel &model = fixture.makeModel();
    QSignalSpy startGame(&model, &GameStatusModel::sgExcuteStartGame);
    // Counted after the set-up, which may feed events itself; the test then compares against this
    // number to show that the dialog feeds none.
    const int fedBefore = fixture.fedEvents().size();

    // Scene 1 is the click on start. The dialog is looked up straight after the call, so the model
    // must not wait in it for an answer.
    model.OnFetchingResourceSucceedWhenClick(1, {}, QStringLiteral("start-click"));
    KiteSmallInformationDialog *dialog = versionDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->parentWidget(), &fixture.window());
    QVERIFY(hasLabel(dialog, QStringLiteral("Version Check")));
    QCOMPARE(dialog->GetTextBrowser()->toPlainText(), QStringLiteral("A new version detected. Please update and restart."));
    // With the No button hidden, Ok and the close button are the ways out that the rows try.
    QVERIFY(dialog->GetDefaultButtonNo()->isHidden());
    const RecordingEventSink::Event explore = fixture.reports().last();
    QCOMPARE(explore.params.value(QStringLiteral("sub_category")).toString(), QStringLiteral("explore"));
    QCOMPARE(explore.params.value(QStringLiteral("game_version")).toString(), QStringLiteral("1.0.0"));
    QCOMPARE(explore.params.value(QStringLiteral("update_version")).toString(), QStringLiteral("1.0.1"));

    // The Ok row emits the button's signal itself and needs no mouse event; the other row goes
    // through the close handler.
    if (closeBy == QLatin1String("ok"))
        emit dialog->sButtonYesClicked();
    else
        dialog->OnCloseButtonClicked();
    // Deferred deletions are run only by an event loop or by such a call; without it the closed
    // dialog could still be found below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!versionDialog());
    QCOMPARE(fixture.reports().last().params.value(QStringLiteral("sub_category")).toString(), closingReport);
    // Closing the dialog must leave everything as it was: no event fed, no game started, and the
    // machine still in ResourceFetching.
    QCOMPARE(fixture.fedEvents().size(), fedBefore);
    QCOMPARE(startGame.size(), 0);
    QCOMPARE(fixture.state(), ResourceFetching);
}

void TestGameDownloadClick::startWithoutUpdateStartsTheGame()
{
    GameModelFixture fixture;
    // With no update flag set the same scene 1 goes straight to the game, and the signal carries
    // the click's trace id.
    fixture.machine().setFlags(QString());
    GameStatusModel &model = fixture.makeModel();
    QSignalSpy startGame(&model, &GameStatusModel::sgExcuteStartGame);
    const int fedBefore = fixture.fedEvents().size();
    model.OnFetchingResourceSucceedWhenClick(1, {}, QStringLiteral("start-click"));
    QCOMPARE(startGame.size(), 1);
    QCOMPARE(startGame.first().at(0).toString(), QStringLiteral("start-click"));
    QVERIFY(!versionDialog());
    QCOMPARE(fixture.fedEvents().size(), fedBefore);
}

void TestGameDownloadClick::otherScenesFailTheRun_data()
{
    QTest::addColumn<int>("scene");
    // Scenes 1 and 2 are the ones the model handles, start and download, so 0 and 3 lie just
    // outside on either side.
    QTest::newRow("none") << 0;
    QTest::newRow("three") << 3;
}

void TestGameDownloadClick::otherScenesFailTheRun()
{
    QFETCH(int, scene);
    GameModelFixture fixture;
    // The machine has to be in GameDownloading first, so that DownloadFailed has a state to move
    // on from, here to GameDownloadContinue.
    QVERIFY(fixture.driveToDownloading(QString(), QStringLiteral("1.0.1")));
    GameStatusModel &model = fixture.makeModel();
    model.OnFetchingResourceSucceedWhenClick(scene, {}, QStringLiteral("odd-click"));
    // The event carries no trace id although the call was given "odd-click".
    QCOMPARE(fixture.lastFed(), qMakePair(QStringLiteral("DownloadFailed"), QString()));
    QCOMPARE(fixture.state(), GameDownloadContinue);
    QVERIFY(fixture.log().contains(QStringLiteral("not dealed\uFF0C scene: %1").arg(scene)));
    QVERIFY(fixture.source().manifestRequests.isEmpty());
}

void TestGameDownloadClick::failureAlert_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("error");
    // Passed through the table as a plain int and cast back to UpdateEvent at the call.
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("report");
    const QString download = QStringLiteral("GameControllerState_GameDownloadError");
    const QString update = QStringLiteral("GameControllerState_UpdateGameError");
    QTest::newRow("first install, no text")
        << "" << "" << int(DownloadFailed) << download << "Game download failed!" << "download";
    QTest::newRow("first install, the engine's text")
        << "" << "Network error(-20)" << int(DownloadFailed) << download << "Network error(-20)" << "download";
    // An installed version makes it an update, which changes the dialog's name, the default text
    // and the report's name. An error text that is not empty replaces the default text.
    QTest::newRow("update, no text") << "1.0.0" << "" << int(DownloadFailed) << update << "Game update failed!" << "update";
    QTest::newRow("update, an install error")
        << "1.0.0" << "An error occurred during game installation.(-4)" << int(UnzipAndMovingFailed) << update
        << "An error occurred during game installation.(-4)" << "update";
}

void TestGameDownloadClick::failureAlert()
{
    QFETCH(QString, installed);
    QFETCH(QString, error);
    QFETCH(int, event);
    QFETCH(QString, name);
    QFETCH(QString, body);
    QFETCH(QString, report);
    GameModelFixture fixture;
    QVERIFY(fixture.driveToDownloading(installed, QStringLiteral("1.0.1")));
    // An install error comes after the download, so the machine is first moved on to Extracting by
    // the event a finished download would feed.
    if (event == UnzipAndMovingFailed) {
        fixture.machine().machine().processEvent(DownloadSucceed, QStringLiteral("run"));
        QCOMPARE(fixture.state(), Extracting);
    }
    GameStatusModel &model = fixture.makeModel();
    const int fedBefore = fixture.fedEvents().size();

    model.OnFailedOnAlert(error, QStringLiteral("failed-run"), UpdateEvent(event));
    auto *dialog = qobject_cast<KiteSmallInformationDialog *>(ModalDialogDriver::findDialog(name));
    QVERIFY(dialog);
    QCOMPARE(dialog->parentWidget(), &fixture.window());
    QVERIFY(hasLabel(dialog, QStringLiteral("Error")));
    QCOMPARE(dialog->GetTextBrowser()->toPlainText(), body);
    const RecordingEventSink::Event end = fixture.reports().last();
    QCOMPARE(end.name, report);
    QCOMPARE(end.params.value(QStringLiteral("result")).toString(), QStringLiteral("fail"));
    // The end of the run is reported at once, but the event is held back until the user closes the
    // dialog.
    QCOMPARE(fixture.fedEvents().size(), fedBefore);

    dialog->OnCloseButtonClicked();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!ModalDialogDriver::findDialog(name));
    // Exactly one more event after the close, with the trace id that was given to the alert.
    QCOMPARE(fixture.fedEvents().size(), fedBefore + 1);
    QCOMPARE(fixture.lastFed().second, QStringLiteral("failed-run"));
    QCOMPARE(fixture.state(), GameDownloadContinue);
}

void TestGameDownloadClick::failureAlertWithoutWindowFeedsAtOnce()
{
    GameModelFixture fixture;
    QVERIFY(fixture.driveToDownloading(QString(), QStringLiteral("1.0.1")));
    // The dialog host has no window here, so no dialog can hold the event back: it must be fed
    // within the call itself, or the machine would stay in GameDownloading.
    GameStatusModel &model = fixture.makeModel({}, false);
    model.OnFailedOnAlert(QStringLiteral("boom"), QStringLiteral("failed-run"), DownloadFailed);
    QVERIFY(!ModalDialogDriver::findDialog(QStringLiteral("GameControllerState_GameDownloadError")));
    QCOMPARE(fixture.lastFed(), qMakePair(QStringLiteral("DownloadFailed"), QStringLiteral("failed-run")));
    QCOMPARE(fixture.state(), GameDownloadContinue);
}

// The fixture's window and the dialogs need a QApplication, which this macro creates when the
// program is built with Qt Widgets.
QTEST_MAIN(TestGameDownloadClick)
#include "tst_gamedownload_click.moc"
