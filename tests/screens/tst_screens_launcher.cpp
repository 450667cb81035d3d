// The launcher's windows and widgets in fixed states, pictured for people to look at. Each
// picture is <snake_case name>.png in VELDMARK_SCREENS_DIR; the checks here only make sure that
// what is pictured is whole (texts fit their widgets, parts lie inside their window).
#include "CommonWidget/backdropblurframe.h"
#include "CommonWidget/switchwidget.h"
#include "CommonWidget/configclosedialog.h"
#include "CommonWidget/nxsdktopbar_popuptipwidget.h"
#include "GameStateSource.h"
#include "MainWindow/MainWindowViewFactory.h"
#include "MainWindow/TopBarView.h"
#include "NetWork/NxSDKRequestSourceInfo.h"
#include "Game/Model/gamestatusmodel.h"
#include "Game/View/gamecontrollerwidget.h"
#include "Game/View/gamemenu/bioscheckdialog.h"
#include "Game/View/gamemenu/bioschecklayer.h"
#include "Game/View/gamemenu/devicecheckdialog.h"
#include "Game/View/gamemenu/gpudrivertipdialog.h"
#include "Game/View/selectpath/downloadselectpathdialog.h"
#include "Setting/NxSDKSetting.h"
#include "veldmaklauncher.h"

#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteMenu.h"
#include "KiteShadowFrame.h"
#include "KiteSmallInformationDialog.h"
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"
#include "ToastWidget.h"
#include "shots_launcherupdate.h"
#include "translation/TranslationManager.h"

#include "FakeGameStateSource.h"
#include "MainWindowCallLog.h"
#include "ModalDialogDriver.h"
#include "ProcessServices.h"
#include "RecordingContentPage.h"
#include "RecordingEventSink.h"
#include "RecordingLocateGameOpener.h"
#include "RecordingRequestSource.h"
#include "SelectPathTestWorld.h"
#include "ScreenShots.h"
#include "ShotChecks.h"
#include "SysRootFixture.h"
#include "shots_gamemodel.h"
#include "shots_homepage.h"
#include "shots_gamesettings.h"
#include "shots_settings.h"
#include "shots_topbar.h"
#include "shots_gamecontroller.h"
#include "shots_repair.h"
#include "shots_locategame.h"
#include "shots_devicecheck.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteShadowFrame;
using kite_components::KiteTextBrowser;

namespace {

// Stands in for a downloaded card image: a 276 x 276 gradient with a translucent disc and a dark
// strip along the bottom, whose 66 pixels from y = 210 end exactly at 276.
QImage cardPicture()
{
    QImage image(276, 276, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 276, 276);
    fill.setColorAt(0, QColor(0x6A, 0x3F, 0xC8));
    fill.setColorAt(1, QColor(0xE0, 0x6C, 0x4A));
    // The opaque gradient covers the whole image, which is needed because a new QImage of a given
    // size holds uninitialised pixels.
    painter.fillRect(image.rect(), fill);
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(138, 120), 60, 60);
    painter.setBrush(QColor(0x1B, 0x1B, 0x1B, 160));
    painter.drawRect(QRectF(0, 210, 276, 66));
    // Ends the painting before the image is handed out, as an active painter still refers to it.
    painter.end();
    return image;
}

// Every text browser shows its whole text within its own width, and sits inside the window.
void verifyTextsFit(QWidget &window)
{
    // A failed check leaves only this function, so a caller that has to stop then must ask
    // QTest::currentTestFailed(). Both searches go through all levels below the window.
    const QList<KiteTextBrowser *> browsers = window.findChildren<KiteTextBrowser *>();
    for (KiteTextBrowser *browser : browsers) {
        if (!browser->isVisible())
            continue;
        // idealWidth() is the width the laid-out text really takes, and it can be fractional. The
        // one pixel of allowance absorbs rounding: in a viewport of 200 pixels a text of 200.6
        // passes and one of 201.5 fails.
        QVERIFY2(browser->document()->idealWidth() <= browser->viewport()->width() + 1,
                 qPrintable(browser->objectName()));
        QVERIFY2(browser->document()->size().height() <= browser->height() + 1,
                 qPrintable(browser->objectName()));
        // mapTo turns the widget's own origin into window coordinates, so the test holds however
        // deeply the widget is nested.
        const QRect inWindow(browser->mapTo(&window, QPoint(0, 0)), browser->size());
        QVERIFY2(window.rect().contains(inWindow), qPrintable(browser->objectName()));
    }
    const QList<KiteLabel *> labels = window.findChildren<KiteLabel *>();
    for (KiteLabel *label : labels) {
        // Icon labels and empty labels have no text that could be cut off, so neither their size
        // nor their place is checked.
        if (!label->isVisible() || label->text().isEmpty() || label->IsIcon())
            continue;
        QVERIFY2(label->IsTextDisplayFull(), qPrintable(label->text()));
        // Catches a label that a layout or a fixed width has squeezed below the size its content
        // asks for.
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        const QRect inWindow(label->mapTo(&window, QPoint(0, 0)), label->size());
        QVERIFY2(window.rect().contains(inWindow), qPrintable(label->text()));
    }
}

// The default parts, with a content page whose game panel is downloading.
class DownloadingViews : public MainWindowViewFactory
{
public:
    // Takes the default parts with the process services; createContentPage below is the only part
    // replaced.
    DownloadingViews() : MainWindowViewFactory(processServices()) {}

    ContentPageView *createContentPage(const QString &lang, QWidget *parent) override
    {
        auto *page = new RecordingContentPage(m_log, lang, parent);
        // Set before the page is handed out, so the window never sees it in another state.
        page->setDownloading(true);
        return page;
    }

private:
    MainWindowCallLog m_log;
};

// The window and the open dialog over it, as they stand on the screen.
QImage pictureWithDialog(QWidget &window, QWidget &dialog)
{
    // The canvas is sized in device pixels but painted in logical ones: a window of 1280 x 720 at
    // a ratio of 1.5 gets 1920 x 1080 pixels, and setDevicePixelRatio makes the painter scale the
    // offsets below by itself.
    const qreal ratio = window.devicePixelRatio();
    QImage canvas(window.size() * ratio, QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(ratio);
    // Clears the uninitialised pixels and gives translucent edges and shadows a backdrop.
    canvas.fill(QColor(0x3A, 0x3A, 0x3A));
    QPainter painter(&canvas);
    painter.drawImage(QPoint(0, 0), screens::pictureOf(window));
    // For top-level widgets pos() is in screen coordinates, so the difference is the dialog's
    // place within the window: a dialog at (500, 300) over a window at (100, 50) is drawn at (400,
    // 250).
    painter.drawImage(dialog.pos() - window.pos(), screens::pictureOf(dialog));
    painter.end();
    return canvas;
}

QWidget *visibleTopLevel(const QString &name)
{
    return ModalDialogDriver::findDialog(name);
}

// A dialog of the main window, once it has been centred over it (on the next turn): every text
// fits, the dialog lies inside the window, and the picture shows both.
void saveDialogOverWindow(QWidget &window, QWidget &dialog, const QString &name)
{
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Runs the event loop for 50 ms so that the centring takes place; the position read below
    // would otherwise be the one from before it.
    QTest::qWait(50);
    // When a text does not fit, this function still goes on to the position check and the picture,
    // but the test is already marked as failed. Callers with more to do afterwards ask
    // QTest::currentTestFailed().
    verifyTextsFit(dialog);
    const QRect inWindow(dialog.pos() - window.pos(), dialog.size());
    QVERIFY(window.rect().contains(inWindow));
    QVERIFY(screens::save(pictureWithDialog(window, dialog), name));
}

// The game menu's advisories are shot in these languages.
void addLanguageRows()
{
    // The column's type and name must match the QFETCH(QString, language) of the test that uses
    // these rows. The code is also the row's name, so one language can be run alone, as in
    // getSignUrlFailed:ru_RU.
    QTest::addColumn<QString>("language");
    for (const char *code : {"en_US", "zh_CN", "ru_RU"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

// The windows a player meets first are shot in Thai and Korean too.
void addWideLanguageRows()
{
    QTest::addColumn<QString>("language");
    for (const char *code : {"en_US", "zh_CN", "ru_RU", "th_TH", "ko_KR"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

// The social-media bar is shot in these languages.
void addSocialLanguageRows()
{
    QTest::addColumn<QString>("language");
    for (const char *code : {"en_US", "ja_JP", "ru_RU"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

// Runs the shot in the row's language and puts en_US back.
void shootInLanguage(void (*shot)(const QString &lang))
{
    // QFETCH reads the row that is running at the moment, so it works in this helper as well as in
    // the test function, as long as that test's rows have a language column.
    QFETCH(QString, language);
    screens::setLanguage(language);
    shot(language);
    // A failed check inside the shot returns only from there, so en_US is put back in that case
    // too and the next test does not start in the row's language.
    screens::setLanguage(QStringLiteral("en_US"));
}

// A dialog that deletes itself on close, shown, checked, pictured and closed.
bool shootAdvisory(kite_components::KiteWindow *dialog, const QString &name)
{
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog))
        return false;
    verifyTextsFit(*dialog);
    // The failure test stands first, so && skips the saving when a text was cut off: the result is
    // then false and no picture is written. It is worked out before the closing below, after which
    // the dialog must not be touched.
    const bool saved = !QTest::currentTestFailed() && screens::save(screens::pictureOf(*dialog), name);
    dialog->close();
    // Deletions asked for with deleteLater would otherwise wait for the event loop. Carrying them
    // out here means that the dialog is gone before the caller's locals are.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return saved;
}

} // namespace

// Each private slot is a test, run in the order of declaration, and a slot ending in _data
// supplies the rows for the slot of the same name without it. The tests share one temporary folder
// and process-wide objects such as the translations, the settings and the installed game source,
// so a change to those is seen by later tests unless it is put back.
class TestScreensLauncher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void closeChoiceDialog();
    void topBarPopupTip();
    void backdropBlurFrame();
    void mainWindow();
    void exitConfirmation_data();
    void exitConfirmation();
    void trayMenu();

    // Game menu: the device advisories and the BIOS card over a page.
    void deviceCheckDialog_data();
    void deviceCheckDialog();
    void biosCheckDialog_data();
    void biosCheckDialog();
    void gpuDriverTipDialog_data();
    void gpuDriverTipDialog();
    void biosCheckLayer_data();
    void biosCheckLayer();

    // The background layer, painted on images.
    void backgroundLetterbox() { shots::backgroundLetterbox(); }
    void backgroundNoFrame() { shots::backgroundNoFrame(); }

    // The launcher's own update: the offer and the confirmation during a game download.
    void launcherUpdateDialogs_data();
    void launcherUpdateDialogs();
    // The home page's content (carousel and text tabs) and the bottom strip.
    void homePage_data();
    void homePage();
    void bottomBar() { shots::bottomBar(); }
    // The install-path dialog: an SSD, an HDD, too little room, a folder with the game, and
    // the long texts of other languages.
    void selectInstallPath_data();
    void selectInstallPath();

    // The launcher update check that cannot reach the network: its toast.
    void updateCheckNetworkToast();
    // The launch-server client's configuration failure: its dialog and its toast.
    void fetchingResourceFailed();
    // The request source's download notices.
    void getSignUrlFailed_data() { addLanguageRows(); }
    void getSignUrlFailed();
    void manifestUrlError_data() { addLanguageRows(); }
    void manifestUrlError();
    void diskSpaceError_data() { addLanguageRows(); }
    void diskSpaceError();
    void configurationToast();
    void gamePanelAlertOverTheWindow();

    // The game model's version check after a start click.
    void gameVersionCheck() { shots::gameVersionCheck(saveDialogOverWindow); }
    // The game model's install failure alerts.
    void gameInstallAlerts_data() { addLanguageRows(); }
    void gameInstallAlerts();

    // The game settings window: both pages, no game bound, the game running.
    void gameSettingPages_data() { addLanguageRows(); }
    // The shot functions get saveDialogOverWindow as an argument, so the fit and position checks
    // made here also apply to dialogs that are built elsewhere. A change to its parameters
    // therefore reaches all of these calls.
    void gameSettingPages() { QFETCH(QString, language); shots::gameSettingPages(language, saveDialogOverWindow); }
    void gameSettingUnbound() { shots::gameSettingUnbound(saveDialogOverWindow); }
    void gameSettingRunning() { shots::gameSettingRunning(saveDialogOverWindow); }
    // The device check's notices, and the settings window's maintenance windows.
    void deviceCheckRejected() { shots::deviceCheckRejected(saveDialogOverWindow); }
    void deviceCheckInvalidResponse() { shots::deviceCheckInvalidResponse(saveDialogOverWindow); }
    void uninstallConfirm_data() { addLanguageRows(); }
    void uninstallConfirm() { QFETCH(QString, language); shots::uninstallConfirm(language, saveDialogOverWindow); }
    void uninstallBusy() { shots::uninstallBusy(saveDialogOverWindow); }
    void uninstallRunningTip_data() { addLanguageRows(); }
    void uninstallRunningTip() { QFETCH(QString, language); shots::uninstallRunningTip(language, saveDialogOverWindow); }
    void repairUpdateFirst_data() { addLanguageRows(); }
    void repairUpdateFirst() { QFETCH(QString, language); shots::repairUpdateFirst(language, saveDialogOverWindow); }
    void crashLogTip_data() { addLanguageRows(); }
    void crashLogTip() { QFETCH(QString, language); shots::crashLogTip(language, saveDialogOverWindow); }

    // The launcher settings dialog: its pages and the no-update tip.
    void settingsDialog_data() { addWideLanguageRows(); }
    // These shots get only the text check, and not the saving function that the dialogs over a
    // main window use.
    void settingsDialog() { QFETCH(QString, language); shots::settingsDialog(language, verifyTextsFit); }
    void settingsDownloadNoLimit() { shots::settingsDownloadNoLimit(verifyTextsFit); }
    void settingsAbout_data() { addLanguageRows(); }
    void settingsAbout() { QFETCH(QString, language); shots::settingsAbout(language, verifyTextsFit); }
    void settingsAboutUploading() { shots::settingsAboutUploading(verifyTextsFit); }
    void updateLog_data() { addLanguageRows(); }
    void updateLog() { QFETCH(QString, language); shots::updateLog(language, verifyTextsFit); }
    void updateLogLoadingAndEmpty() { shots::updateLogLoadingAndEmpty(verifyTextsFit); }

    // The social-media bar of the built-in template, its customer-service card and a server
    // template's card with a QR image.
    void socialBar_data() { addSocialLanguageRows(); }
    // shootInLanguage takes a plain function pointer, and only a lambda without captures converts
    // to one. That is why these lambdas name free functions such as verifyTextsFit and use nothing
    // of the test object.
    void socialBar() { shootInLanguage([](const QString &lang) { shots::socialBar(lang); }); }
    void servicePopup_data() { addSocialLanguageRows(); }
    void servicePopup() { shootInLanguage([](const QString &lang) { shots::servicePopup(lang, verifyTextsFit); }); }
    void socialBarPopup() { shots::socialBarPopup(m_dir.path(), verifyTextsFit); }

    // The top bar, its logout confirmation and its account menu.
    void topBar_data() { addLanguageRows(); }
    void topBar() { shootInLanguage([](const QString &lang) { shots::topBar(lang); }); }
    void topBarLogoutDialog_data() { addLanguageRows(); }
    void topBarLogoutDialog()
    {
        shootInLanguage([](const QString &lang) { shots::topBarLogoutDialog(lang, saveDialogOverWindow); });
    }
    void topBarAccountMenu() { shots::topBarAccountMenu(); }

    // The game status button by state.
    void gameStatusButton_data();
    void gameStatusButton() { QFETCH(QString, name); shots::gameStatusButton(name); }
    // The game panel, its download panel and the failed start of the game client.
    void gamePanel_data();
    void gamePanel() { QFETCH(QString, name); shots::gamePanel(name); }
    void downloadInfoPanel() { shots::downloadInfoPanel(); }
    void gameStartFailed() { shots::gameStartFailed(saveDialogOverWindow); }
    // The repair dialog's five pages, and its confirmation in German.
    void repairDialogs_data() { addWideLanguageRows(); }
    void repairDialogs()
    {
        QFETCH(QString, language);
        shots::repairDialogs(language, saveDialogOverWindow);
    }
    // The locate dialog: introduction, result list, not-found hint, and the search under way.
    void locateGame_data() { addLanguageRows(); }
    void locateGame() { QFETCH(QString, language); shots::locateGame(language, saveDialogOverWindow); }
    void locateGameSearching() { shots::locateGameSearching(saveDialogOverWindow); }

private:
    // Holds the settings store, the card picture and the made-up machine, and is removed together
    // with the test object.
    QTemporaryDir m_dir;
    // The main window's reports go here, not to the event tracker.
    RecordingEventSink m_reports;
};

void TestScreensLauncher::gameStatusButton_data()
{
    // The name is all that the shot receives, so variants such as GameDownloading_hover and
    // Detecting_ru_RU have to be told apart by their suffix.
    QTest::addColumn<QString>("name");
    for (const char *name : {"GetGame", "StartGame", "UpdateGame", "GameDownloadContinue", "GameDownloading",
                             "GameDownloading_hover", "Extracting", "Detecting", "Maintaining", "GameRunning",
                             "Pausing", "Detecting_ru_RU"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestScreensLauncher::gamePanel_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"get_game", "downloading", "get_game_ja"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestScreensLauncher::initTestCase()
{
    // The translations and the style manager each keep a language of their own, so both are set to
    // en_US before the first test.
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    // An invalid QTemporaryDir has no usable folder, so this is checked before its path goes into
    // the environment. initTestCase runs ahead of the tests, so they all find the variable set.
    QVERIFY(m_dir.isValid());
    // The settings store of the main window lives beside the program: here in the test's folder.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_dir.path()));
}

void TestScreensLauncher::closeChoiceDialog()
{
    // The dialog gets a settings object of its own in place of NxSDKSetting::instance(), so the
    // choice made here does not go through the shared one.
    NxSDKSetting settings(m_dir.filePath(QStringLiteral("app.conf.dat")));
    NxConfigCloseDialog dialog(QStringLiteral("VeldmakLauncher"), nullptr, &settings);
    // Makes a driver step that pictures the dialog under the given name. The inner lambda keeps a
    // copy of the name, because it runs only later, inside exec(), when the temporary passed in
    // here no longer exists.
    const auto shoot = [](const QString &name) {
        return [name](QWidget *shown) {
            verifyTextsFit(*shown);
            QVERIFY(screens::save(screens::pictureOf(*shown), name));
        };
    };
    // The steps run in this order: the dialog as it opens, the exit option clicked, the dialog
    // again, then the close button. They are started before exec(), which blocks in its own event
    // loop until the last click closes the dialog.
    ModalDialogDriver driver(QStringLiteral("VeldmakLauncher"));
    driver.then(shoot(QStringLiteral("close_choice_dialog")))
        .click(QStringLiteral("NxConfigCloseDialog_m_directClose"))
        .then(shoot(QStringLiteral("close_choice_dialog_exit")))
        .click(QStringLiteral("KiteWindow_closebtn"))
        .start();
    // exec() is expected to return 2 when the dialog was left by its close button.
    QCOMPARE(dialog.exec(), 2);
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    // A failed check inside a step returns only from that step's lambda, so both files are looked
    // for once more after the dialog has closed.
    QVERIFY(QFileInfo::exists(screens::pathOf(QStringLiteral("close_choice_dialog"))));
    QVERIFY(QFileInfo::exists(screens::pathOf(QStringLiteral("close_choice_dialog_exit"))));
}

void TestScreensLauncher::topBarPopupTip()
{
    // A piece of the top bar with one entry, the card open below it.
    KiteFrame bar;
    // Without a window frame pos() and geometry() start at the same point. The joint picture
    // relies on this, as it measures the area with geometry() and places the bar with pos().
    bar.setWindowFlags(Qt::FramelessWindowHint);
    bar.SetBackgroundColorParams(QStringLiteral("#1E1E1E"));
    bar.setGeometry(240, 80, 320, 48);
    auto *entry = new KiteLabel(&bar);
    entry->SetBaseFont(14, QFont::Medium);
    entry->SetTextColorParams(QStringLiteral("#FFFFFF"));
    entry->SetText(QStringLiteral("Events"));
    // Centres the label vertically in the 48-pixel bar: a text 20 pixels high is put at y = 14.
    entry->move(120, (48 - entry->sizeHint().height()) / 2);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    const QString picture = m_dir.filePath(QStringLiteral("card.png"));
    // The card takes its image by path, so the painted picture has to be a file first.
    QVERIFY(cardPicture().save(picture));
    TopBarPopupWidget card;
    card.setImagePath(picture);
    card.setButtonText(QStringLiteral("Event details"));
    card.setPlacement(TopBarPopupWidget::Below);
    card.showAt(entry);
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    verifyTextsFit(card);

    // Bar and card together on one picture, as they stand on the screen.
    const QRect area = bar.geometry().united(card.geometry()).adjusted(-12, 0, 12, 12);
    const qreal ratio = card.devicePixelRatio();
    QImage canvas(area.size() * ratio, QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(QColor(0x3A, 0x3A, 0x3A));
    QPainter painter(&canvas);
    // Subtracting the area's corner turns screen positions into canvas positions. If the card
    // reaches no further left than the bar, the area starts at 240 - 12 = 228 and the bar is drawn
    // at x = 12. There is no margin above, so the bar touches the top edge.
    painter.drawImage(bar.pos() - area.topLeft(), screens::pictureOf(bar));
    painter.drawImage(card.pos() - area.topLeft(), screens::pictureOf(card));
    painter.end();
    QVERIFY(screens::save(canvas, QStringLiteral("topbar_popup_tip")));
}

void TestScreensLauncher::backdropBlurFrame()
{
    KiteShadowFrame window(QStringLiteral("backdrop_window"));
    window.SetContentFixedSize(960, 540);
    KiteFrame *content = window.GetShadowContentFrame();
    // Picture and content are both 16:9 (1280 x 720 and 960 x 540), so the landscape can be scaled
    // to the content without distortion or cropping.
    content->SetBackgroundImage(shots::landscape(QSize(1280, 720)));
    // The strip starts at y = 540 - 56 = 484 and so ends flush with the bottom of the content.
    BackdropBlurFrame *bottomBar = shots::bottomBarFrame(content, QRect(0, 540 - 56, 960, 56));
    bottomBar->setObjectName(QStringLiteral("m_bottomBarWidget_blurframe"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = screens::pictureOf(window);
    // Asked only after pictureOf has rendered the window, when the frame has had its chance to
    // fill the cache. A null backdrop fails the test before a picture without the blur is saved.
    QVERIFY(!bottomBar->cachedBackdrop().isNull());
    QVERIFY(screens::save(image, QStringLiteral("backdrop_blur_frame")));
}

void TestScreensLauncher::mainWindow()
{
    // The game panel as a player without the game first sees it.
    auto game = std::make_shared<FakeGameStateSource>();
    // Installed before the window is built, so that the window's parts meet the fake source from
    // the start.
    GameStateSource::install(game);
    // Declared before the window and therefore run after the window's destructor: the window is
    // gone when its game source is taken away. It also runs when a check below returns early.
    const auto uninstall = qScopeGuard([] { GameStateSource::install(nullptr); });
    VeldmakLauncher window(QStringLiteral("en_US"), nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    game->pushState(GetGame);
    // Handles what pushState left in the event queue, so that the panel shows the new state before
    // it is measured and pictured.
    QCoreApplication::processEvents();
    // Measures the content frame and not the window, whose own size can include the shadow around
    // it.
    QCOMPARE(window.GetShadowContentFrame()->size(), QSize(1280, 720));
    verifyTextsFit(window);
    QVERIFY(screens::save(screens::pictureOver(window, QColor(0x3A, 0x3A, 0x3A), 0),
                          QStringLiteral("main_window")));
}

void TestScreensLauncher::exitConfirmation_data()
{
    // The state is what the fake game source reports. The content page says that it is downloading
    // in both rows, so this number is the only input that differs between the two confirmations.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("downloading") << 4 << "exit_confirmation_download";
    QTest::newRow("extracting") << 10 << "exit_confirmation_extracting";
}

void TestScreensLauncher::exitConfirmation()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    auto game = std::make_shared<FakeGameStateSource>();
    // State, source and settings are all in place before the window is built, as it may read them
    // while it is constructed.
    game->setGameResourceState(state);
    GameStateSource::install(game);
    NxSDKSetting::instance()->setDirectClose(true);
    NxSDKSetting::instance()->setFirstStart(false);

    VeldmakLauncher window(QStringLiteral("en_US"), nullptr, std::make_shared<DownloadingViews>());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *topBar = window.findChild<TopBarView *>();
    QVERIFY(topBar);
    // Emits the top bar's signal directly in place of a click on its close button. The dialog is
    // looked up on the very next line, so it has to be open, and must not block, by the time emit
    // returns.
    emit topBar->WindowCloseEvent(true);
    QWidget *dialog = visibleTopLevel(QStringLiteral("infodlg"));
    QVERIFY(dialog);
    saveDialogOverWindow(window, *dialog, name);
    // The checks in saveDialogOverWindow return only from that function, so this test has to ask
    // whether one of them failed.
    if (QTest::currentTestFailed())
        return;
    dialog->close();
    GameStateSource::install(nullptr);
}

void TestScreensLauncher::trayMenu()
{
    VeldmakLauncher window(QStringLiteral("en_US"), nullptr, processViews());
    // The menu is found by its type as a child of the window and opened at a fixed point, so
    // neither the window nor a system tray has to be on the screen.
    auto *menu = window.findChild<kite_components::KiteMenu *>();
    QVERIFY(menu);
    menu->popup(QPoint(400, 300));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    verifyTextsFit(*menu);
    QVERIFY(screens::save(screens::pictureOver(*menu, QColor(0x3A, 0x3A, 0x3A), 12),
                          QStringLiteral("tray_menu")));
    menu->close();
}

// ---- Game menu: device advisories and the BIOS card ----

void TestScreensLauncher::deviceCheckDialog_data()
{
    addLanguageRows();
}

void TestScreensLauncher::deviceCheckDialog()
{
    QFETCH(QString, language);
    screens::setLanguage(language);
    // A guard and not a plain call at the end, because a failing QVERIFY returns from the test at
    // once and would skip that call.
    const auto restore = qScopeGuard([] { screens::setLanguage(QStringLiteral("en_US")); });
    RecordingEventSink events; // its usage events stay here
    QVERIFY(shootAdvisory(new DeviceCheckDialog(QStringLiteral("DeviceCheckDialog")),
                          QStringLiteral("device_check_dialog_") + language));
}

void TestScreensLauncher::biosCheckDialog_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("guideUrl");
    QTest::addColumn<QString>("name");
    for (const char *code : {"en_US", "zh_CN", "ru_RU"}) {
        QTest::newRow(code) << QString::fromLatin1(code) << QStringLiteral("https://guide.example.test/bios")
                            << QStringLiteral("bios_check_dialog_") + QLatin1String(code);
    }
    // An English row with an empty guide address. Its file name differs from that of the en_US row
    // above, as two rows with one name would write the same picture.
    QTest::newRow("en_US, no guide") << "en_US" << QString() << "bios_check_dialog_noguide_en_US";
}

void TestScreensLauncher::biosCheckDialog()
{
    QFETCH(QString, language);
    QFETCH(QString, guideUrl);
    QFETCH(QString, name);
    // A processor whose microcode predates the fix.
    SysRootFixture machine(m_dir.filePath(QStringLiteral("machine")));
    // One processor's block in the layout of Linux's /proc/cpuinfo, closed by an empty line. It is
    // written before the dialog is made, and the fixture stays alive until the test ends.
    QVERIFY(machine.write(QStringLiteral("/proc/cpuinfo"),
                          "processor\t: 0\nmodel name\t: 13th Gen Intel(R) Core(TM) i7-13700K\n"
                          "microcode\t: 0x129\n\n"));
    screens::setLanguage(language);
    const auto restore = qScopeGuard([] { screens::setLanguage(QStringLiteral("en_US")); });
    // The 12B is hexadecimal like the microcode above: 0x129 is 297 and 0x12B is 299, so the
    // machine is two steps below it.
    QVERIFY(shootAdvisory(new BIOSCheckDialog(QStringLiteral("BIOSCheckDialog"), QStringLiteral("12B"), guideUrl),
                          name));
}

void TestScreensLauncher::gpuDriverTipDialog_data()
{
    addLanguageRows();
}

void TestScreensLauncher::gpuDriverTipDialog()
{
    QFETCH(QString, language);
    screens::setLanguage(language);
    const auto restore = qScopeGuard([] { screens::setLanguage(QStringLiteral("en_US")); });
    // The two driver versions differ only in their last part, 3623 against 5222, so the dialog has
    // to show them in full for the difference to be seen.
    QVERIFY(shootAdvisory(new GPUDriverTipDialog(QStringLiteral("GPUDriverTipDialog"),
                                                 QStringLiteral("NVIDIA GeForce RTX 3060"),
                                                 QStringLiteral("31.0.15.3623"), QStringLiteral("31.0.15.5222"),
                                                 QStringLiteral("https://drivers.example.test/nvidia")),
                          QStringLiteral("gpu_driver_tip_dialog_") + language));
}

void TestScreensLauncher::biosCheckLayer_data()
{
    addLanguageRows();
}

void TestScreensLauncher::biosCheckLayer()
{
    QFETCH(QString, language);
    screens::setLanguage(language);
    const auto restore = qScopeGuard([] { screens::setLanguage(QStringLiteral("en_US")); });
    // A content page with a picture behind the card's top-right corner.
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    // Has to come before window.rect() and window.size() are read below: no layout sizes the page
    // later, and a widget that was never resized would give it Qt's default size.
    window.resize(1000, 560);
    auto *page = new KiteFrame(&window);
    page->setGeometry(window.rect());
    page->SetBackgroundImage(shots::landscape(window.size()));
    auto *layer = new BIOSCheckLayer(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The address is given before the card is shown, so the picture has the card with its guide at
    // hand.
    layer->setGuideUrl(QStringLiteral("https://guide.example.test/bios"));
    layer->showOverlay();
    QVERIFY(layer->isVisible());
    verifyTextsFit(window);
    QVERIFY(screens::save(screens::pictureOf(window), QStringLiteral("bios_check_layer_") + language));
}

// ---- The launcher's own update ------------------------------------------------------------

void TestScreensLauncher::launcherUpdateDialogs_data()
{
    QTest::addColumn<bool>("confirmation");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QString>("name");
    // The two flags are independent, and each of their four combinations has its own row and file.
    QTest::newRow("offer, optional") << false << false << "update_dialog_optional";
    QTest::newRow("offer, forced") << false << true << "update_dialog_forced";
    QTest::newRow("confirmation, optional") << true << false << "update_confirm_optional";
    QTest::newRow("confirmation, forced") << true << true << "update_confirm_forced";
}

void TestScreensLauncher::launcherUpdateDialogs()
{
    QFETCH(bool, confirmation);
    QFETCH(bool, forced);
    QFETCH(QString, name);
    shots::launcherUpdateDialog(confirmation, forced, name, saveDialogOverWindow);
}

// ---- The home page -------------------------------------------------------------------------

void TestScreensLauncher::homePage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("carousel");
    QTest::addColumn<bool>("texts");
    QTest::addColumn<QString>("name");
    QTest::newRow("full") << "en_US" << true << true << "home_page_full";
    QTest::newRow("full, ru_RU") << "ru_RU" << true << true << "home_page_full_ru_RU";
    QTest::newRow("full, zh_CN") << "zh_CN" << true << true << "home_page_full_zh_CN";
    QTest::newRow("texts only") << "en_US" << false << true << "home_page_texts_only";
    QTest::newRow("carousel only") << "en_US" << true << false << "home_page_carousel_only";
    QTest::newRow("empty") << "en_US" << false << false << "home_page_empty";
    QTest::newRow("full, th_TH") << "th_TH" << true << true << "home_page_full_th_TH";
    QTest::newRow("full, ko_KR") << "ko_KR" << true << true << "home_page_full_ko_KR";
}

void TestScreensLauncher::homePage()
{
    QFETCH(QString, language);
    QFETCH(bool, carousel);
    QFETCH(bool, texts);
    QFETCH(QString, name);
    shots::homePage(language, carousel, texts, name, m_dir.path());
}

// ---- The launch-server client's configuration failure -------------------------------------

void TestScreensLauncher::fetchingResourceFailed()
{
    // The window's own client: the main window hands itself over while it is built.
    VeldmakLauncher window(QStringLiteral("en_US"), nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The text is translated in the context NxSDKRequestSourceInfo, because tr() in this class
    // would look under TestScreensLauncher and miss the entry. The call returns with the dialog
    // still open, which lets the next line look it up.
    NxSDKRequestSourceInfo::instance().showFetchingResourceFailedDialog(
        25, QCoreApplication::translate("NxSDKRequestSourceInfo", "Please check network and then retry"), {});
    QWidget *dialog = visibleTopLevel(QStringLiteral("FetchingGameResourceFailedDlg"));
    QVERIFY(dialog);
    saveDialogOverWindow(window, *dialog, QStringLiteral("fetching_resource_failed"));
    if (QTest::currentTestFailed())
        return;
    dialog->close();
    // Carries out the dialog's pending deletion now. manifestUrlError looks for a dialog of the
    // same object name, and a leftover could be mistaken for its own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- The request source's download notices ------------------------------------------------

namespace {

// The common end of getSignUrlFailed and manifestUrlError, which have already raised their notice
// through a call that does not block. It finds the notice by object name, pictures it over the
// window and closes it.
void shootRequestSourceNotice(VeldmakLauncher &window, const QString &dialogName, const QString &name)
{
    QWidget *dialog = visibleTopLevel(dialogName);
    QVERIFY(dialog);
    saveDialogOverWindow(window, *dialog, name);
    if (QTest::currentTestFailed())
        return;
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The English shot keeps the plain name; the others carry their language.
QString shotName(const QString &name, const QString &language)
{
    // For example, get_sign_url_failed stays as it is for en_US and becomes
    // get_sign_url_failed_ru_RU for ru_RU. With an empty name the result is the bare suffix,
    // _ru_RU or nothing, which is how gameInstallAlerts uses it.
    return language == QLatin1String("en_US") ? name : name + QLatin1Char('_') + language;
}

} // namespace

void TestScreensLauncher::getSignUrlFailed()
{
    QFETCH(QString, language);
    screens::setLanguage(language);
    // Declared before the window, so the window is destroyed while the row's language is still
    // set, and en_US comes back only after that.
    const auto restore = qScopeGuard([] { screens::setLanguage(QStringLiteral("en_US")); });
    VeldmakLauncher window(language, nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    NxSDKRequestSourceInfo::instance().showGetSignUrlFailedDialog(5, QString());
    shootRequestSourceNotice(window, QStringLiteral("GetSignUrlFailedDlg"),
                             shotName(QStringLiteral("get_sign_url_failed"), language));
}

void TestScreensLauncher::manifestUrlError()
{
    QFETCH(QString, language);
    screens::setLanguage(language);
    const auto restore = qScopeGuard([] { screens::setLanguage(QStringLiteral("en_US")); });
    VeldmakLauncher window(language, nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Download_url_error is a lookup key. Qt returns the source text when it finds no translation,
    // so a missing entry would show in the picture as this very word.
    NxSDKRequestSourceInfo::instance().showFetchingResourceFailedDialog(
        221, QCoreApplication::translate("NxSDKRequestSourceInfo", "Download_url_error"), {});
    shootRequestSourceNotice(window, QStringLiteral("FetchingGameResourceFailedDlg"),
                             shotName(QStringLiteral("manifest_url_error"), language));
}

void TestScreensLauncher::diskSpaceError()
{
    QFETCH(QString, language);
    screens::setLanguage(language);
    const auto restore = qScopeGuard([] { screens::setLanguage(QStringLiteral("en_US")); });
    VeldmakLauncher window(language, nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // This notice blocks its caller, unlike the two above, so a driver has to picture and answer
    // it from inside the call. The step refers to window and name by reference; both live until
    // the driver has finished.
    ModalDialogDriver driver(QStringLiteral("GameControllerWidget"));
    const QString name = shotName(QStringLiteral("disk_space_error"), language);
    driver.then([&window, &name](QWidget *dialog) { saveDialogOverWindow(window, *dialog, name); })
        .click(QStringLiteral("dialog_default_buttons_default_yes_"))
        .start();
    // The neighbouring literals join into a single key, which must match the entry in the context
    // Global letter for letter, spaces included.
    const QString text = TranslationManager::instance()->translate(
        QStringLiteral("The current disk space is insufficient. Please clean up the disk space or uninstall the game "
                       "then choose another installation directory"),
        QStringLiteral("Global"));
    // Returns only once the driver has clicked the button, so the driver's result can be asked for
    // directly afterwards.
    NxSDKRequestSourceInfo::instance().showErrorThenProcessEvent(text, 10, QString());
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
}

// The window's own game panel, not one handed a host by the test: its model's failure alert
// is shown over the main window.
void TestScreensLauncher::gamePanelAlertOverTheWindow()
{
    VeldmakLauncher window(QStringLiteral("en_US"), nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *panel = window.findChild<GameControllerWidget *>();
    QVERIFY(panel);
    // Calls the model's failure handler directly, so no real unpacking has to go wrong for the
    // alert to appear.
    panel->gameStatusModel()->OnFailedOnAlert(QString(), QStringLiteral("test"), UnzipAndMovingFailed);
    kite_components::KiteSmallInformationDialog *dialog = nullptr;
    // The alert is picked by being visible, because only the beginning of its object name is
    // relied on here. If several dialogs were open, the last one found would be taken; the name
    // check below then confirms that it comes from the game panel.
    for (auto *candidate : window.findChildren<kite_components::KiteSmallInformationDialog *>()) {
        if (candidate->isVisible())
            dialog = candidate;
    }
    QVERIFY2(dialog, "no failure alert over the main window");
    QVERIFY2(dialog->objectName().startsWith(QLatin1String("GameControllerState_")),
             qPrintable(dialog->objectName()));
    saveDialogOverWindow(window, *dialog, QStringLiteral("game_panel_alert"));
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestScreensLauncher::configurationToast()
{
    VeldmakLauncher window(QStringLiteral("en_US"), nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    kite_components::ToastWidget *toast = kite_components::ToastWidget::instance(&window);
    // Puts away a toast that the starting window may have shown, so that the wait below is for the
    // one asked for on the next line.
    toast->hideToast();
    NxSDKRequestSourceInfo::instance().showConfigurationFailedToast();
    QTRY_VERIFY(toast->isShow());
    // Makes sure that the toast belongs to this window, since the picture places it relative to
    // the window.
    QCOMPARE(toast->parentWidget(), &window);
    auto *fade = toast->findChild<QPropertyAnimation *>();
    QVERIFY(fade);
    // Waits for the fade to end; a picture taken earlier would show the toast half transparent.
    QTRY_COMPARE(fade->state(), QAbstractAnimation::Stopped);
    verifyTextsFit(*toast);
    QVERIFY(screens::save(pictureWithDialog(window, *toast), QStringLiteral("configuration_toast")));
    toast->hideToast();
}

void TestScreensLauncher::updateCheckNetworkToast()
{
    shots::updateCheckNetworkToast(pictureWithDialog, verifyTextsFit);
}

// ---- Game views: the install-path dialog ----

void TestScreensLauncher::selectInstallPath_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("state"); // ssd, hdd, no_space, installed
    QTest::addColumn<QString>("name");
    // English covers all four states. The other languages repeat only the installed state, to see
    // whether their longer texts fit.
    for (const char *state : {"ssd", "hdd", "no_space", "installed"})
        QTest::newRow(state) << "en_US" << state << QStringLiteral("select_install_path_") + QLatin1String(state);
    QTest::newRow("de_DE") << "de_DE" << "installed" << "select_install_path_de";
    QTest::newRow("ru_RU") << "ru_RU" << "installed" << "select_install_path_ru";
    QTest::newRow("zh_CN") << "zh_CN" << "installed" << "select_install_path_zh";
    QTest::newRow("th_TH") << "th_TH" << "installed" << "select_install_path_th";
    QTest::newRow("ko_KR") << "ko_KR" << "installed" << "select_install_path_ko";
}

void TestScreensLauncher::selectInstallPath()
{
    QFETCH(QString, language);
    QFETCH(QString, state);
    QFETCH(QString, name);
    // The LL suffix keeps the products in 64 bits: the 86 GiB required below are 92,341,796,864
    // bytes, far beyond a 32-bit int.
    constexpr qint64 kGiB = 1024LL * 1024 * 1024;
    screens::setLanguage(language);
    const auto restore = qScopeGuard([] { screens::setLanguage(QStringLiteral("en_US")); });
    SelectPathTestWorld world(QStringLiteral("/mnt"));
    // Against the 86 GiB required below, 12 GiB is too little room and 412 GiB is plenty. The next
    // argument is false only in the hdd state, which makes this volume the slow one.
    world.addVolume(QStringLiteral("fast"), (state == QLatin1String("no_space") ? 12 : 412) * kGiB,
                    state != QLatin1String("hdd"), true);
    // Adds a second volume that already holds the game and makes it the folder that will be
    // picked. This is done before world.environment() is handed to the dialog.
    if (state == QLatin1String("installed")) {
        const QString games = world.addVolume(QStringLiteral("games"), 730 * kGiB, true);
        world.markInstalled(games + QStringLiteral("/VeldmarkGamesGlobal/Veldmark"));
        world.setPicked(games);
    }
    MainWindowCallLog log;
    RecordingRequestSource requests(log);
    GameDataInfo data;
    data.requiredDiskSpace = 86 * kGiB;
    requests.setGameDataInfo(data);
    RecordingLocateGameOpener locate;
    // The request source, the opener and the log are declared before the dialog, so they are
    // destroyed after it; the dialog is given plain pointers to them.
    DownloadSelectPathDialog dialog(QStringLiteral("GetGameSelectPathDialog"), nullptr, &requests, &locate,
                                    world.environment());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // In the installed state the folder is changed by a real click on the button, and the pick
    // prepared in the world answers the choice. The other states are pictured with the folder the
    // dialog opens with.
    if (state == QLatin1String("installed"))
        QVERIFY(ModalDialogDriver::clickButton(dialog.findChild<KiteIconTextButton *>(QStringLiteral("modifyBtn"))));
    QCoreApplication::processEvents();
    verifyTextsFit(dialog);
    QVERIFY(screens::save(screens::pictureOf(dialog), name));
    dialog.close();
}

void TestScreensLauncher::gameInstallAlerts()
{
    QFETCH(QString, language);
    screens::setLanguage(language);
    const auto restore = qScopeGuard([] { screens::setLanguage(QStringLiteral("en_US")); });
    shots::gameInstallAlerts(saveDialogOverWindow, language, shotName(QString(), language));
}

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestScreensLauncher)
#include "tst_screens_launcher.moc"
