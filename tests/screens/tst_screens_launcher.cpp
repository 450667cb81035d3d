// The launcher's windows and widgets in fixed states, pictured for people to look at. Each
// picture is <snake_case name>.png in VELDMARK_SCREENS_DIR; the checks here only make sure that
// what is pictured is whole (texts fit their widgets, parts lie inside their window).
#include "CommonWidget/backdropblurframe.h"
#include "CommonWidget/gamebottombarwidget.h"
#include "CommonWidget/switchwidget.h"
#include "Content/contentwidget.h"
#include "CommonWidget/configclosedialog.h"
#include "CommonWidget/nxsdktopbar_popuptipwidget.h"
#include "GameStateSource.h"
#include "MainWindow/MainWindowViewFactory.h"
#include "Background/BackgroundVideoWidget.h"
#include "MainWindow/TopBarView.h"
#include "NetWork/NxSDKRequestSourceInfo.h"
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
#include "RecordingContentPage.h"
#include "RecordingEventSink.h"
#include "RecordingLocateGameOpener.h"
#include "RecordingRequestSource.h"
#include "SelectPathTestWorld.h"
#include "ScreenShots.h"
#include "ShotChecks.h"
#include "SysRootFixture.h"
#include "shots_gamemodel.h"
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
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteShadowFrame;
using kite_components::KiteTextBrowser;

namespace {

// A stand-in for the home page's background: a dusk sky, hills and a few lights, enough
// detail for a blur to show.
QImage landscape(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0.0, QColor(0x1B, 0x2A, 0x4A));
    sky.setColorAt(0.55, QColor(0xC8, 0x6B, 0x3C));
    sky.setColorAt(1.0, QColor(0x2B, 0x1A, 0x12));
    painter.fillRect(image.rect(), sky);
    QRadialGradient sun(size.width() * 0.7, size.height() * 0.55, size.height() * 0.18);
    sun.setColorAt(0, QColor(0xFF, 0xE3, 0x9A));
    sun.setColorAt(1, QColor(0xFF, 0xE3, 0x9A, 0));
    painter.fillRect(image.rect(), sun);
    const int w = size.width();
    const int h = size.height();
    QPainterPath hills;
    hills.moveTo(0, h * 0.72);
    hills.cubicTo(w * 0.25, h * 0.58, w * 0.45, h * 0.86, w * 0.7, h * 0.7);
    hills.cubicTo(w * 0.85, h * 0.62, w * 0.95, h * 0.74, w, h * 0.7);
    hills.lineTo(w, h);
    hills.lineTo(0, h);
    painter.fillPath(hills, QColor(0x24, 0x30, 0x2A));
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 14; ++i) {
        painter.setBrush(QColor::fromHsv((i * 47) % 360, 160, 255));
        painter.drawEllipse(QPointF(w * (0.05 + 0.07 * i), h * (0.86 + 0.05 * (i % 3))), 9, 9);
    }
    // A word across the bottom bar's upper edge: sharp above it, blurred behind it.
    QFont font;
    font.setPixelSize(h / 8);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0xF4, 0xF1, 0xEA));
    painter.drawText(QRect(0, int(h * 0.83), w, h / 6), Qt::AlignCenter, QStringLiteral("VELDMARK"));
    painter.end();
    return image;
}

QImage cardPicture()
{
    QImage image(276, 276, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 276, 276);
    fill.setColorAt(0, QColor(0x6A, 0x3F, 0xC8));
    fill.setColorAt(1, QColor(0xE0, 0x6C, 0x4A));
    painter.fillRect(image.rect(), fill);
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(138, 120), 60, 60);
    painter.setBrush(QColor(0x1B, 0x1B, 0x1B, 160));
    painter.drawRect(QRectF(0, 210, 276, 66));
    painter.end();
    return image;
}

// Every text browser shows its whole text within its own width, and sits inside the window.
void verifyTextsFit(QWidget &window)
{
    const QList<KiteTextBrowser *> browsers = window.findChildren<KiteTextBrowser *>();
    for (KiteTextBrowser *browser : browsers) {
        if (!browser->isVisible())
            continue;
        QVERIFY2(browser->document()->idealWidth() <= browser->viewport()->width() + 1,
                 qPrintable(browser->objectName()));
        QVERIFY2(browser->document()->size().height() <= browser->height() + 1,
                 qPrintable(browser->objectName()));
        const QRect inWindow(browser->mapTo(&window, QPoint(0, 0)), browser->size());
        QVERIFY2(window.rect().contains(inWindow), qPrintable(browser->objectName()));
    }
    const QList<KiteLabel *> labels = window.findChildren<KiteLabel *>();
    for (KiteLabel *label : labels) {
        if (!label->isVisible() || label->text().isEmpty() || label->IsIcon())
            continue;
        QVERIFY2(label->IsTextDisplayFull(), qPrintable(label->text()));
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        const QRect inWindow(label->mapTo(&window, QPoint(0, 0)), label->size());
        QVERIFY2(window.rect().contains(inWindow), qPrintable(label->text()));
    }
}

// The default parts, with a content page whose game panel is downloading.
class DownloadingViews : public MainWindowViewFactory
{
public:
    ContentPageView *createContentPage(const QString &lang, QWidget *parent) override
    {
        auto *page = new RecordingContentPage(m_log, lang, parent);
        page->setDownloading(true);
        return page;
    }

private:
    MainWindowCallLog m_log;
};

// The window and the open dialog over it, as they stand on the screen.
QImage pictureWithDialog(QWidget &window, QWidget &dialog)
{
    const qreal ratio = window.devicePixelRatio();
    QImage canvas(window.size() * ratio, QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(QColor(0x3A, 0x3A, 0x3A));
    QPainter painter(&canvas);
    painter.drawImage(QPoint(0, 0), screens::pictureOf(window));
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
    QTest::qWait(50);
    verifyTextsFit(dialog);
    const QRect inWindow(dialog.pos() - window.pos(), dialog.size());
    QVERIFY(window.rect().contains(inWindow));
    QVERIFY(screens::save(pictureWithDialog(window, dialog), name));
}

// The game menu's advisories are shot in these languages.
void addLanguageRows()
{
    QTest::addColumn<QString>("language");
    for (const char *code : {"en_US", "zh_CN", "ru_RU"})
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
    QFETCH(QString, language);
    screens::setLanguage(language);
    shot(language);
    screens::setLanguage(QStringLiteral("en_US"));
}

// A dialog that deletes itself on close, shown, checked, pictured and closed.
bool shootAdvisory(kite_components::KiteWindow *dialog, const QString &name)
{
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog))
        return false;
    verifyTextsFit(*dialog);
    const bool saved = !QTest::currentTestFailed() && screens::save(screens::pictureOf(*dialog), name);
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return saved;
}

} // namespace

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
    void backgroundLetterbox();
    void backgroundNoFrame();

    // The launcher's own update: the offer and the confirmation during a game download.
    void launcherUpdateDialogs_data();
    void launcherUpdateDialogs();
    // The home page's content (carousel and text tabs) and the bottom strip.
    void homePage_data();
    void homePage();
    void bottomBar();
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

    // The game model's version check after a start click.
    void gameVersionCheck() { shots::gameVersionCheck(saveDialogOverWindow); }
    // The game model's install failure alerts.
    void gameInstallAlerts_data() { addLanguageRows(); }
    void gameInstallAlerts();

    // The game settings window: both pages, no game bound, the game running.
    void gameSettingPages_data() { addLanguageRows(); }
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
    void settingsDialog_data() { addLanguageRows(); }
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
    void repairDialogs() { shots::repairDialogs(saveDialogOverWindow); }
    // The locate dialog: introduction, result list, not-found hint, and the search under way.
    void locateGame_data() { addLanguageRows(); }
    void locateGame() { QFETCH(QString, language); shots::locateGame(language, saveDialogOverWindow); }
    void locateGameSearching() { shots::locateGameSearching(saveDialogOverWindow); }

private:
    QTemporaryDir m_dir;
    // The main window's reports go here, not to the event tracker.
    RecordingEventSink m_reports;
};

void TestScreensLauncher::gameStatusButton_data()
{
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
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    QVERIFY(m_dir.isValid());
    // The settings store of the main window lives beside the program: here in the test's folder.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_dir.path()));
}

void TestScreensLauncher::closeChoiceDialog()
{
    NxSDKSetting settings(m_dir.filePath(QStringLiteral("app.conf.dat")));
    NxConfigCloseDialog dialog(QStringLiteral("VeldmakLauncher"), nullptr, &settings);
    const auto shoot = [](const QString &name) {
        return [name](QWidget *shown) {
            verifyTextsFit(*shown);
            QVERIFY(screens::save(screens::pictureOf(*shown), name));
        };
    };
    ModalDialogDriver driver(QStringLiteral("VeldmakLauncher"));
    driver.then(shoot(QStringLiteral("close_choice_dialog")))
        .click(QStringLiteral("NxConfigCloseDialog_m_directClose"))
        .then(shoot(QStringLiteral("close_choice_dialog_exit")))
        .click(QStringLiteral("KiteWindow_closebtn"))
        .start();
    QCOMPARE(dialog.exec(), 2);
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    QVERIFY(QFileInfo::exists(screens::pathOf(QStringLiteral("close_choice_dialog"))));
    QVERIFY(QFileInfo::exists(screens::pathOf(QStringLiteral("close_choice_dialog_exit"))));
}

void TestScreensLauncher::topBarPopupTip()
{
    // A piece of the top bar with one entry, the card open below it.
    KiteFrame bar;
    bar.setWindowFlags(Qt::FramelessWindowHint);
    bar.SetBackgroundColorParams(QStringLiteral("#1E1E1E"));
    bar.setGeometry(240, 80, 320, 48);
    auto *entry = new KiteLabel(&bar);
    entry->SetBaseFont(14, QFont::Medium);
    entry->SetTextColorParams(QStringLiteral("#FFFFFF"));
    entry->SetText(QStringLiteral("Events"));
    entry->move(120, (48 - entry->sizeHint().height()) / 2);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    const QString picture = m_dir.filePath(QStringLiteral("card.png"));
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
    content->SetBackgroundImage(landscape(QSize(1280, 720)));
    // Set up as the main window sets up its bottom bar: radius 2 and a dark tint from top to
    // bottom in the panel's own coordinates.
    auto *bottomBar = new BackdropBlurFrame(content);
    bottomBar->setObjectName(QStringLiteral("m_bottomBarWidget_blurframe"));
    bottomBar->setGeometry(0, 540 - 56, 960, 56);
    bottomBar->SetBorderRadius(kite_components::BorderRadiusParams{0, 0, 10, 10});
    bottomBar->setBlurRadius(2);
    QLinearGradient tint(0, 0, 0, 1);
    tint.setCoordinateMode(QGradient::ObjectMode);
    tint.setColorAt(0, QColor(18, 18, 18, 204));
    tint.setColorAt(1, QColor(51, 51, 51, 204));
    bottomBar->setOverlayGradient(tint);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = screens::pictureOf(window);
    QVERIFY(!bottomBar->cachedBackdrop().isNull());
    QVERIFY(screens::save(image, QStringLiteral("backdrop_blur_frame")));
}

void TestScreensLauncher::mainWindow()
{
    // The game panel as a player without the game first sees it.
    auto game = std::make_shared<FakeGameStateSource>();
    GameStateSource::install(game);
    const auto uninstall = qScopeGuard([] { GameStateSource::install(nullptr); });
    VeldmakLauncher window(QStringLiteral("en_US"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    game->pushState(GetGame);
    QCoreApplication::processEvents();
    QCOMPARE(window.GetShadowContentFrame()->size(), QSize(1280, 720));
    verifyTextsFit(window);
    QVERIFY(screens::save(screens::pictureOver(window, QColor(0x3A, 0x3A, 0x3A), 0),
                          QStringLiteral("main_window")));
}

void TestScreensLauncher::exitConfirmation_data()
{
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
    game->setGameResourceState(state);
    GameStateSource::install(game);
    NxSDKSetting::instance()->setDirectClose(true);
    NxSDKSetting::instance()->setFirstStart(false);

    VeldmakLauncher window(QStringLiteral("en_US"), nullptr, std::make_shared<DownloadingViews>());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *topBar = window.findChild<TopBarView *>();
    QVERIFY(topBar);
    emit topBar->WindowCloseEvent(true);
    QWidget *dialog = visibleTopLevel(QStringLiteral("infodlg"));
    QVERIFY(dialog);
    saveDialogOverWindow(window, *dialog, name);
    if (QTest::currentTestFailed())
        return;
    dialog->close();
    GameStateSource::install(nullptr);
}

void TestScreensLauncher::trayMenu()
{
    VeldmakLauncher window(QStringLiteral("en_US"));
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
    QTest::newRow("en_US, no guide") << "en_US" << QString() << "bios_check_dialog_noguide_en_US";
}

void TestScreensLauncher::biosCheckDialog()
{
    QFETCH(QString, language);
    QFETCH(QString, guideUrl);
    QFETCH(QString, name);
    // A processor whose microcode predates the fix.
    SysRootFixture machine(m_dir.filePath(QStringLiteral("machine")));
    QVERIFY(machine.write(QStringLiteral("/proc/cpuinfo"),
                          "processor\t: 0\nmodel name\t: 13th Gen Intel(R) Core(TM) i7-13700K\n"
                          "microcode\t: 0x129\n\n"));
    screens::setLanguage(language);
    const auto restore = qScopeGuard([] { screens::setLanguage(QStringLiteral("en_US")); });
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
    window.resize(1000, 560);
    auto *page = new KiteFrame(&window);
    page->setGeometry(window.rect());
    page->SetBackgroundImage(landscape(window.size()));
    auto *layer = new BIOSCheckLayer(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    layer->setGuideUrl(QStringLiteral("https://guide.example.test/bios"));
    layer->showOverlay();
    QVERIFY(layer->isVisible());
    verifyTextsFit(window);
    QVERIFY(screens::save(screens::pictureOf(window), QStringLiteral("bios_check_layer_") + language));
}

// ---- The background layer ----------------------------------------------------------------

namespace {

// The background as the widget paints it, over the screens' grey so the shadow shows.
QImage paintedBackground(QSize size, const QImage &frame)
{
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    kite_components::ShadowParams shadow = BackgroundVideoWidget::defaultShadow();
    BackgroundVideoWidget::paintBackground(painter, size, frame, shadow);
    painter.end();
    QImage canvas(size, QImage::Format_ARGB32);
    canvas.fill(QColor(0x3A, 0x3A, 0x3A));
    QPainter over(&canvas);
    over.drawImage(0, 0, layer);
    over.end();
    return canvas;
}

// A 2:1 picture: a horizontal colour ramp with a white cross through its centre.
QImage twoToOneFrame()
{
    QImage frame(640, 320, QImage::Format_RGB32);
    QPainter painter(&frame);
    QLinearGradient ramp(0, 0, frame.width(), 0);
    ramp.setColorAt(0, QColor(0x1E, 0x5A, 0xC8));
    ramp.setColorAt(1, QColor(0xE0, 0x6C, 0x2A));
    painter.fillRect(frame.rect(), ramp);
    painter.fillRect(QRect(0, 150, 640, 20), Qt::white);
    painter.fillRect(QRect(310, 0, 20, 320), Qt::white);
    painter.end();
    return frame;
}

} // namespace

void TestScreensLauncher::backgroundLetterbox()
{
    // A 4:3 area (400x300) inside the default 8 pixel shadow.
    QVERIFY(screens::save(paintedBackground(QSize(416, 316), twoToOneFrame()),
                          QStringLiteral("background_letterbox")));
}

void TestScreensLauncher::backgroundNoFrame()
{
    QVERIFY(screens::save(paintedBackground(QSize(416, 316), QImage()),
                          QStringLiteral("background_no_frame")));
}

// ---- The launcher's own update ------------------------------------------------------------

void TestScreensLauncher::launcherUpdateDialogs_data()
{
    QTest::addColumn<bool>("confirmation");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QString>("name");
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
    VeldmakLauncher window(QStringLiteral("en_US"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString dialogName = confirmation ? QStringLiteral("ConfirmUpdateLauncherDlg") : QStringLiteral("updateDlg");
    if (confirmation)
        window.showConfirmUpdateLauncherDlg(forced, 52428800, QStringLiteral("ORDER"), QStringLiteral("trace"));
    else
        window.onUpdateLauncher(forced, QStringLiteral("1.2.9.2401"), QString(), 52428800, QStringLiteral("trace"));
    auto *dialog = window.findChild<kite_components::KiteSmallInformationDialog *>(dialogName);
    QVERIFY(dialog);
    saveDialogOverWindow(window, *dialog, name);
    if (QTest::currentTestFailed())
        return;
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- The home page and the bottom strip ----------------------------------------------------

namespace {

// A banner of the home page: a 2:1 picture with a headline.
QImage bannerPicture(const QColor &from, const QColor &to, const QString &headline)
{
    QImage image(896, 448, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 896, 448);
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    painter.fillRect(image.rect(), fill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 40));
    painter.drawEllipse(QPointF(700, 150), 180, 180);
    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawRect(QRectF(0, 300, 896, 148));
    QFont font;
    font.setPixelSize(56);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0xFF, 0xF4, 0xD6));
    painter.drawText(QRect(48, 300, 800, 120), Qt::AlignLeft | Qt::AlignVCenter, headline);
    painter.end();
    return image;
}

struct HomeTexts
{
    QList<DisplayTextInfo> actives;
    QList<DisplayTextInfo> announcements;
    QList<DisplayTextInfo> infos;
};

DisplayTextInfo textEntry(const QString &content, const QString &date, bool linked = true)
{
    DisplayTextInfo info;
    info.content = content;
    info.date = date;
    if (linked)
        info.link = QStringLiteral("https://news.example.test/") + date;
    return info;
}

HomeTexts homeTexts(const QString &language)
{
    HomeTexts texts;
    if (language == QLatin1String("ru_RU")) {
        texts.actives = {textEntry(QStringLiteral("Зимний фестиваль: новые задания, награды и праздничные облики для всех героев"), QStringLiteral("12/17")),
                         textEntry(QStringLiteral("Двойной опыт в выходные"), QStringLiteral("12/20"))};
        texts.announcements = {textEntry(QStringLiteral("Плановые технические работы 18 декабря"), QStringLiteral("12/18"), false)};
        texts.infos = {textEntry(QStringLiteral("Обновление 1.4: примечания к выпуску"), QStringLiteral("12/10"))};
    } else if (language == QLatin1String("zh_CN")) {
        texts.actives = {textEntry(QStringLiteral("冬日庆典开启：全新任务、丰厚奖励与限定节日外观等你来拿，活动期间每日登录即可领取"), QStringLiteral("12/17")),
                         textEntry(QStringLiteral("周末双倍经验"), QStringLiteral("12/20"))};
        texts.announcements = {textEntry(QStringLiteral("12月18日停机维护公告"), QStringLiteral("12/18"), false)};
        texts.infos = {textEntry(QStringLiteral("1.4 版本更新说明"), QStringLiteral("12/10"))};
    } else {
        texts.actives = {textEntry(QStringLiteral("Winter Festival: new quests, rewards and festive looks for every hero"), QStringLiteral("12/17")),
                         textEntry(QStringLiteral("Double experience this weekend"), QStringLiteral("12/20"))};
        texts.announcements = {textEntry(QStringLiteral("Scheduled maintenance on 18 December"), QStringLiteral("12/18"), false)};
        texts.infos = {textEntry(QStringLiteral("Update 1.4: release notes"), QStringLiteral("12/10"))};
    }
    return texts;
}

// The home page's texts that must be whole: the tabs and the dates. A row's text may end in an
// ellipsis (its tooltip shows it whole) but stays inside the panel; everything stays inside
// the page.
void verifyHomePage(QWidget &page)
{
    const QList<KiteLabel *> labels = page.findChildren<KiteLabel *>();
    for (KiteLabel *label : labels) {
        if (!label->isVisible() || label->text().isEmpty() || label->IsIcon())
            continue;
        const QRect inPage(label->mapTo(&page, QPoint(0, 0)), label->size());
        QVERIFY2(page.rect().contains(inPage), qPrintable(label->text()));
        auto *owner = qobject_cast<KiteIconTextButton *>(label->parentWidget());
        const bool row = owner && owner->parentWidget()
                         && owner->parentWidget()->objectName().endsWith(QLatin1String("Widget"))
                         && owner->parentWidget()->objectName().startsWith(QLatin1String("m_"));
        if (!row)
            QVERIFY2(label->IsTextDisplayFull(), qPrintable(label->text()));
    }
    if (QWidget *panel = page.findChild<QWidget *>(QStringLiteral("NxSDKLaunchContentWidget_m_leftPanel"))) {
        for (QWidget *child : panel->findChildren<QWidget *>()) {
            if (!child->isVisible() || child->width() == 0)
                continue;
            const QRect inPanel(child->mapTo(panel, QPoint(0, 0)), child->size());
            QVERIFY2(panel->rect().contains(inPanel), qPrintable(child->objectName()));
        }
    }
}

} // namespace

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
}

void TestScreensLauncher::homePage()
{
    QFETCH(QString, language);
    QFETCH(bool, carousel);
    QFETCH(bool, texts);
    QFETCH(QString, name);
    screens::setLanguage(language);
    const auto restore = qScopeGuard([] { screens::setLanguage(QStringLiteral("en_US")); });
    RecordingEventSink events; // the banner's exposure stays here
    MainWindowCallLog log;
    RecordingRequestSource client(log);
    if (carousel) {
        const QString first = m_dir.filePath(QStringLiteral("banner_festival.png"));
        const QString second = m_dir.filePath(QStringLiteral("banner_update.png"));
        QVERIFY(bannerPicture(QColor(0x2A, 0x3F, 0x8C), QColor(0xC8, 0x5A, 0x3C), QStringLiteral("WINTER FESTIVAL")).save(first));
        QVERIFY(bannerPicture(QColor(0x1E, 0x6A, 0x5A), QColor(0x3A, 0x2A, 0x6A), QStringLiteral("UPDATE 1.4")).save(second));
        CarouselItem festival;
        festival.local = first;
        festival.link = QStringLiteral("https://news.example.test/festival");
        CarouselItem update = festival;
        update.local = second;
        client.setCarouselItems(language, {festival, update, festival});
    }
    if (texts) {
        const HomeTexts lists = homeTexts(language);
        client.setActives(language, lists.actives);
        client.setAnnouncements(language, lists.announcements);
        client.setInfos(language, lists.infos);
    }

    // The page where the main window holds it: 1280 x 612 between the top and the bottom bar,
    // over the window's background picture.
    KiteShadowFrame window(QStringLiteral("home_page_window"));
    window.SetContentFixedSize(1280, 612);
    KiteFrame *content = window.GetShadowContentFrame();
    content->SetBackgroundImage(landscape(QSize(1280, 612)));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new NxSDKLaunchContentWidget(language, nullptr, &client, content);
    layout->addWidget(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The deferred relayout and the panel's fresh blur.
    QCoreApplication::processEvents();
    QTest::qWait(50);
    verifyHomePage(*page);
    QVERIFY(screens::save(screens::pictureOf(window), name));
}

void TestScreensLauncher::bottomBar()
{
    // The bottom band of the main window: the blurred, tinted frame and the strip in it.
    KiteShadowFrame window(QStringLiteral("bottom_bar_window"));
    window.SetContentFixedSize(1280, 120);
    KiteFrame *content = window.GetShadowContentFrame();
    QImage background = landscape(QSize(1280, 720)).copy(0, 600, 1280, 120);
    content->SetBackgroundImage(background);
    auto *frame = new BackdropBlurFrame(content);
    frame->setGeometry(0, 64, 1280, 56);
    frame->SetBorderRadius(kite_components::BorderRadiusParams{0, 0, 10, 10});
    frame->setBlurRadius(2);
    QLinearGradient tint(0, 0, 0, 1);
    tint.setCoordinateMode(QGradient::ObjectMode);
    tint.setColorAt(0, QColor(18, 18, 18, 204));
    tint.setColorAt(1, QColor(51, 51, 51, 204));
    frame->setOverlayGradient(tint);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new GameBottomBarWidget(frame);
    bar->setLogoSize(QSize(40, 40));
    bar->setLogoPath(QStringLiteral(":/images/imgs/topbar/AppIco.png"));
    bar->setGameIcon(QStringLiteral(":/images/imgs/contents/bottom_game_icon_showthumbpic.png"));
    bar->setGameName(QStringLiteral("Veldmark"));
    bar->SetBorderRadius(kite_components::BorderRadiusParams{0, 0, 10, 10});
    frameLayout->addWidget(bar);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(bar->geometry(), QRect(0, 0, 1280, 56));
    QCOMPARE(bar->logoArea(), QRect(616, 4, 48, 48));
    QVERIFY(screens::save(screens::pictureOf(window), QStringLiteral("bottom_bar")));
}

// ---- The launch-server client's configuration failure -------------------------------------

void TestScreensLauncher::fetchingResourceFailed()
{
    // The window's own client: the main window hands itself over while it is built.
    VeldmakLauncher window(QStringLiteral("en_US"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    NxSDKRequestSourceInfo::instance().showFetchingResourceFailedDialog(
        25, QCoreApplication::translate("NxSDKRequestSourceInfo", "Please check network and then retry"), {});
    QWidget *dialog = visibleTopLevel(QStringLiteral("FetchingGameResourceFailedDlg"));
    QVERIFY(dialog);
    saveDialogOverWindow(window, *dialog, QStringLiteral("fetching_resource_failed"));
    if (QTest::currentTestFailed())
        return;
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- The request source's download notices ------------------------------------------------

namespace {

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
    return language == QLatin1String("en_US") ? name : name + QLatin1Char('_') + language;
}

} // namespace

void TestScreensLauncher::getSignUrlFailed()
{
    QFETCH(QString, language);
    screens::setLanguage(language);
    const auto restore = qScopeGuard([] { screens::setLanguage(QStringLiteral("en_US")); });
    VeldmakLauncher window(language);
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
    VeldmakLauncher window(language);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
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
    VeldmakLauncher window(language);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ModalDialogDriver driver(QStringLiteral("GameControllerWidget"));
    const QString name = shotName(QStringLiteral("disk_space_error"), language);
    driver.then([&window, &name](QWidget *dialog) { saveDialogOverWindow(window, *dialog, name); })
        .click(QStringLiteral("dialog_default_buttons_default_yes_"))
        .start();
    const QString text = TranslationManager::instance()->translate(
        QStringLiteral("The current disk space is insufficient. Please clean up the disk space or uninstall the game "
                       "then choose another installation directory"),
        QStringLiteral("Global"));
    NxSDKRequestSourceInfo::instance().showErrorThenProcessEvent(text, 10, QString());
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
}

void TestScreensLauncher::configurationToast()
{
    VeldmakLauncher window(QStringLiteral("en_US"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    kite_components::ToastWidget *toast = kite_components::ToastWidget::instance(&window);
    toast->hideToast();
    NxSDKRequestSourceInfo::instance().showConfigurationFailedToast();
    QTRY_VERIFY(toast->isShow());
    QCOMPARE(toast->parentWidget(), &window);
    auto *fade = toast->findChild<QPropertyAnimation *>();
    QVERIFY(fade);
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
    for (const char *state : {"ssd", "hdd", "no_space", "installed"})
        QTest::newRow(state) << "en_US" << state << QStringLiteral("select_install_path_") + QLatin1String(state);
    QTest::newRow("de_DE") << "de_DE" << "installed" << "select_install_path_de";
    QTest::newRow("ru_RU") << "ru_RU" << "installed" << "select_install_path_ru";
    QTest::newRow("zh_CN") << "zh_CN" << "installed" << "select_install_path_zh";
}

void TestScreensLauncher::selectInstallPath()
{
    QFETCH(QString, language);
    QFETCH(QString, state);
    QFETCH(QString, name);
    constexpr qint64 kGiB = 1024LL * 1024 * 1024;
    screens::setLanguage(language);
    const auto restore = qScopeGuard([] { screens::setLanguage(QStringLiteral("en_US")); });
    SelectPathTestWorld world(QStringLiteral("/mnt"));
    world.addVolume(QStringLiteral("fast"), (state == QLatin1String("no_space") ? 12 : 412) * kGiB,
                    state != QLatin1String("hdd"), true);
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
    DownloadSelectPathDialog dialog(QStringLiteral("GetGameSelectPathDialog"), nullptr, &requests, &locate,
                                    world.environment());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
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

QTEST_MAIN(TestScreensLauncher)
#include "tst_screens_launcher.moc"
