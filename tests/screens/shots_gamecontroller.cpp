/*
 * Pictures the game status button, the game panel, the download panel and the start failure notice
 * in plain host windows over a known colour. Each shot builds its widgets, waits until the window
 * is exposed, then pushes a state or emits model signals with fixed figures in place of a real
 * download. A short wait lets the widgets repaint before the picture is taken. Language and state
 * source are shared by the whole process, so the shots that change them put them back through
 * scope guards.
 */
#include "shots_gamecontroller.h"

#include "Game/Model/updatestatemachine.h"
#include "Game/View/downloadinfowidget.h"
#include "Game/View/gamecontrollerwidget.h"
#include "Game/View/gamestatusbutton.h"
#include "Game/Model/gamestatusmodel.h"

#include "KiteStyleManager.h"
#include "KiteWindow.h"
#include "translation/TranslationManager.h"

#include "FakeGameInstall.h"
#include "FakeGameStateSource.h"
#include "GamePanelFixture.h"
#include "ModalDialogDriver.h"
#include "ScreenShots.h"
#include "ProcessServices.h"

#include <QDir>
#include <QFile>
#include <QPalette>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtTest>

namespace shots {

namespace {

void useLanguage(const QString &code)
{
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(code);
    TranslationManager::instance()->setCurrentLanguage(code);
}

// A plain backdrop for a picture, so that translucent parts show over a known colour.
void paintBackground(QWidget *widget, const QString &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(colour));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

GameResourceState stateNamed(const QString &name)
{
    // Tries the values 0 to 15 and compares their names, so a state beyond 15 would not be found.
    // None doubles as the answer for an unknown name.
    for (int state = 0; state <= 15; ++state) {
        if (name == QLatin1String(UpdateStateMachine::stateName(GameResourceState(state))))
            return GameResourceState(state);
    }
    return None;
}

} // namespace

void gameStatusButton(const QString &name)
{
    const QStringList parts = name.split(QLatin1Char('_'));
    const bool hovered = parts.contains(QStringLiteral("hover"));
    // "Detecting_ru_RU" splits into three parts, and those after the first join to "ru_RU". A name
    // with only "_hover" has two parts and stays English.
    const QString language = parts.size() >= 3 ? parts.mid(1).join(QLatin1Char('_')) : QStringLiteral("en_US");
    const GameResourceState state = stateNamed(parts.first());
    // Stops a mistyped state name from being saved as a picture of some other state.
    QVERIFY2(state != None, qPrintable(name));
    useLanguage(language);
    const auto restore = qScopeGuard([] { useLanguage(QStringLiteral("en_US")); });
    auto source = std::make_shared<FakeGameStateSource>();
    GameStateSource::install(source);
    // Guards run in reverse order after the host is destroyed: the fake source is taken out first,
    // then English comes back.
    const auto uninstall = qScopeGuard([] { GameStateSource::install(nullptr); });

    QWidget host;
    paintBackground(&host, QStringLiteral("#14161A"));
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(16, 16, 16, 16);
    const LauncherServices process = processServices();
    GameStatusButtonServices buttonServices;
    buttonServices.gameState = process.gameState;
    buttonServices.gameEvents = process.gameEvents;
    buttonServices.requestSource = process.requestSource;
    auto *button = new GameStatusButton(&host, buttonServices);
    button->setFixedHeight(60);
    layout->addWidget(button);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Pushed once the button is on the screen, so the state reaches it as a change, as in a
    // running launcher.
    source->pushState(state);
    button->setExtractProgress(62);
    // 370 MiB of 1000 MiB, which is 37 %. The figures are set for every state, whether it shows
    // them or not.
    button->setDownloadProgress(37 * 1048576LL * 10, 100 * 1048576LL * 10);
    button->updateLeftTime(1048576 * 3);
    if (hovered) {
        // The enter event is sent by hand, so the hover look does not depend on where the real
        // pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(button, &enter);
    }
    QTest::qWait(50);
    QVERIFY(screens::save(screens::pictureOf(host), QStringLiteral("game_status_button_") + name));
}

void gamePanel(const QString &name)
{
    // Only a name ending in "_ja" switches to Japanese; other names are pictured in English.
    useLanguage(name.endsWith(QLatin1String("_ja")) ? QStringLiteral("ja_JP") : QStringLiteral("en_US"));
    const auto restore = qScopeGuard([] { useLanguage(QStringLiteral("en_US")); });
    GamePanelFixture fixture;
    QWidget &window = fixture.window();
    paintBackground(&window, QStringLiteral("#14161A"));
    window.resize(460, 360);
    GameControllerWidget &panel = fixture.makePanel();
    panel.setGeometry(0, 0, 440, 360);
    panel.retranslateUi();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (name == QLatin1String("downloading")) {
        fixture.state().pushState(GameDownloading);
        GameStatusModel *model = panel.gameStatusModel().get();
        // Signals are emitted on the model itself, so no download runs: 456.7 MiB of 1000 MiB
        // gives the 45.67 % in the picture.
        emit model->downloadProgress(4567LL * 1048576 / 10, 10000LL * 1048576 / 10);
        emit model->downloadSpeed(qulonglong(3 * 1048576));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(panel.statusButton(), &enter);
        // The download panel comes up with the pointer over the button; this keeps a picture
        // without it from being saved.
        QVERIFY(panel.downloadInfoWidget()->isVisible());
    } else {
        // Names other than "downloading" all show the state in which the game can be fetched.
        fixture.state().pushState(GetGame);
    }
    QTest::qWait(80);
    QVERIFY(screens::save(screens::pictureOf(window), QStringLiteral("game_panel_") + name));
}

void downloadInfoPanel()
{
    QWidget host;
    paintBackground(&host, QStringLiteral("#3A3F4A"));
    host.resize(274, 130);
    auto *info = new DownloadInfoWidget(&host);
    info->move(16, 16);
    info->setTotalSize(3LL * 1073741824);
    // 3 GiB in all with 1.25 GiB done, about 41.7 %, at 1.5 MiB per second. The time left is
    // handed over as ready text.
    info->setDownloadedSize(1342177280);
    info->setSpeed(1536 * 1024);
    info->setLeftTime(QStringLiteral("00:19:47"));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QTest::qWait(50);
    QVERIFY(screens::save(screens::pictureOf(host), QStringLiteral("download_info_panel")));
}

void gameStartFailed(WindowDialogSaver save)
{
    GamePanelFixture fixture;
    QVERIFY(fakegame::installClient(fixture.gameRoot()));
    const QString client = QDir(fixture.gameRoot()).filePath(QStringLiteral("VeldmarkClient"));
    // Read and write but no execute permission: the client file is there, yet the system refuses
    // to start it, which brings up the failure notice.
    QVERIFY(QFile::setPermissions(client, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QWidget &window = fixture.window();
    paintBackground(&window, QStringLiteral("#1B1E24"));
    window.resize(1280, 720);
    GameControllerWidget &panel = fixture.makePanel();
    panel.setGeometry(840, 300, 440, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    emit panel.gameStatusModel()->sgExcuteStartGame(QString());
    QWidget *dialog = nullptr;
    // The failure is reported some time after the signal, so the dialog is polled for up to 30
    // seconds; the lambda keeps the pointer it finds for the steps below.
    QVERIFY(QTest::qWaitFor([&] { return (dialog = ModalDialogDriver::findDialog(QStringLiteral("gameisrunning"))); },
                            30000));
    // Centred on the window because a saver may place the dialog by its screen position relative
    // to the window; one lying outside would be cut off.
    if (auto *kite = qobject_cast<kite_components::KiteWindow *>(dialog))
        kite->MoveToCenter(&window);
    save(window, *dialog, QStringLiteral("game_start_failed"));
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace shots
