// The repair dialog offscreen: its pages, its buttons with their events, the cancels and the
// close with the end-of-attempt log lines, and the clean-up of the engine's resume files with
// the real engine against a throttled content host.
#include "Game/View/repair/gamerepairedialog.h"

#include "DownloadGameManager.h"
#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"
#include "ToastWidget.h"
#include "launcher_core_settings.h"
#include "translation/TranslationManager.h"

#include "ContentHost.h"
#include "FakeLoginStateSource.h"
#include "GameRepaireDialogTestAccess.h"
#include "MainWindowCallLog.h"
#include "MessageLog.h"
#include "ModalDialogDriver.h"
#include "RecordingEventSink.h"
#include "RecordingRepairSource.h"
#include "RepairDialogKit.h"
#include "TestEnvironment.h"
#include "UrlRecorder.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPointer>
#include <QStorageInfo>
#include <QUrlQuery>
#include <QtTest>

#include <memory>
#include <thread>

using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::ToastWidget;

using repairkit::md5Of;
using repairkit::toastText;
using repairkit::translated;

namespace {

// The two ids differ, so a log line that swapped the trace id and the attempt id would fail the
// exact comparisons below.
const QString kTrace = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kAttempt = QStringLiteral("fedcba9876543210fedcba9876543210");
// Kept as the untranslated key; cancelDuringDownloads passes it through translated() before
// comparing it with the toast.
const QString kCanceledToast =
    QStringLiteral("The repair has been canceled, and the current progress will not be retained");
// The upper limit in milliseconds for both throttled downloads to create their temporary files.
// The wait ends as soon as they exist, so a generous value costs a passing run nothing.
constexpr int kRunTimeoutMs = 60000;

// Shows the error page of the given index: 2 the network's, 3 the disk space's, else the unknown one.
void switchToErrorPage(GameRepaireDialog &dialog, int page)
{
    // Goes through the dialog's own error entry points rather than switchPage(), because these
    // also reset the phase, set the title and send the event that errorPages() checks.
    if (page == 2)
        dialog.switch2NetWorkErrorPage();
    else if (page == 3)
        dialog.switch2SpaceErrorPage();
    else
        dialog.switch2UnKnowErrorPage();
}

} // namespace

// Qt Test runs init() and cleanup() around every data row, so each row gets its own environment,
// recorders, parent window and dialog. State that must not leak into the next row has to be undone
// in cleanup().
class TestRepairDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void switchPage_data();
    void switchPage();
    void switchPageOutOfRange_data();
    void switchPageOutOfRange();
    void errorPages_data();
    void errorPages();
    void diskSpaceVolume();
    void bulletIconLoads();
    void errorPageCentred_data();
    void errorPageCentred();
    void progressFigureShownWhole_data();
    void progressFigureShownWhole();
    void warningIsASentenceOfItsOwn();
    void buttons_data();
    void buttons();
    void confirmCancelEndLog_data();
    void confirmCancelEndLog();
    void closeConfirmWhileAttemptWaits();
    void destroyedWithQueuedCallbacks();
    void cancelDuringDownloads_data();
    void cancelDuringDownloads();

private:
    // The returned pointer is also kept in m_dialog, and callers don't own it. A dialog may delete
    // itself after a close, so use m_dialog, which then turns null, once a button has been
    // clicked.
    GameRepaireDialog *makeDialog(const QString &root = QStringLiteral("/"));
    QList<KiteFrame *> pageFrames() const;
    KiteIconTextButton *pageButton(int page, const QString &name) const;
    RecordingEventSink::Event lastSettingsEvent() const;
    QString titleText() const;

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MainWindowCallLog> m_calls;
    std::unique_ptr<RecordingRepairSource> m_source;
    std::unique_ptr<RecordingEventSink> m_events;
    // Shared because the same object is also handed to LoginStateSource::install(); cleanup()
    // installs null again.
    std::shared_ptr<FakeLoginStateSource> m_login;
    std::unique_ptr<QWidget> m_parent;
    // Turns null when the dialog is destroyed. The tests use that to notice a delayed close, and
    // it makes the delete in cleanup() harmless for a dialog that has already gone.
    QPointer<GameRepaireDialog> m_dialog;
    // Counts the calls of the customer service callback that makeDialog() passes in; init() sets
    // it back to zero.
    int m_extReports = 0;
};

// Runs once before the tests, and a failure here keeps Qt Test from running them. The language is
// fixed because the tests look up translated texts and measure whether a text fits its label.
void TestRepairDialog::initTestCase()
{
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    repairkit::routeEngineLog();
}

// Builds the fixture for one data row. The parent is shown at a fixed size, so the dialog is
// centred over the same area on every run.
void TestRepairDialog::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_calls = std::make_unique<MainWindowCallLog>();
    m_source = std::make_unique<RecordingRepairSource>(*m_calls);
    m_events = std::make_unique<RecordingEventSink>();
    m_login = std::make_shared<FakeLoginStateSource>();
    LoginStateSource::install(m_login);
    m_parent = std::make_unique<QWidget>();
    m_parent->resize(1280, 720);
    m_parent->show();
    m_extReports = 0;
    // A toast left over from an earlier row would upset the tests that read the toast's text or
    // check that none is shown.
    ToastWidget::instance(m_parent.get())->hideToast();
}

// Takes the fixture down from the user inwards: first the dialog, then the engine's work, then the
// events still queued, and only after these the parent, the recorders and the environment that
// they relied on.
void TestRepairDialog::cleanup()
{
    delete m_dialog.data();
    ToastWidget::instance()->hideToast();
    // The engine must have finished before m_env goes, since cancelDuringDownloads() lets it write
    // below a path of that environment.
    DownloadGameManager::instance()->waitForExit();
    QCoreApplication::processEvents();
    m_parent.reset();
    LoginStateSource::install(nullptr);
    m_events.reset();
    // m_calls stays until the next init() replaces it. By then m_source, which was built on it, is
    // already gone.
    m_source.reset();
    m_env.reset();
    // Has to follow the reset of m_env: buttons() loads customer service settings through that
    // environment, and the next row must not inherit them.
    launcher_core::settings::reload();
}

// Builds the dialog on the recording source and shows it, so tests start from a visible dialog on
// page 0. The second call within one test needs the first dialog deleted beforehand, as m_dialog
// holds just one.
GameRepaireDialog *TestRepairDialog::makeDialog(const QString &root)
{
    GameRepaireServices services;
    services.requestSource = m_source.get();
    // The root is captured by value because the dialog may ask for it long after this function has
    // returned.
    services.installRoot = [root] { return root; };
    services.reportCustomerServiceExt = [this] { ++m_extReports; };
    m_dialog = new GameRepaireDialog(QStringLiteral("GameRepaireDialog"), m_parent.get(), services);
    m_dialog->ShowToCenter(m_parent.get(), 0);
    // Lets the events posted by showing the window run before a test measures or clicks anything.
    QCoreApplication::processEvents();
    return m_dialog;
}

// Lists the page frames so that the position in the list is the page index. Just direct children
// are taken, as a frame nested inside a page would shift the indexes. A missing container gives an
// empty list, for which value(page) yields null.
QList<KiteFrame *> TestRepairDialog::pageFrames() const
{
    QWidget *content = m_dialog->findChild<QWidget *>(QStringLiteral("GameRepaireDialog_contentContainer"));
    return content ? content->findChildren<KiteFrame *>(QString(), Qt::FindDirectChildrenOnly) : QList<KiteFrame *>();
}

// Searches inside one page because names repeat: pages 0 and 1 both have
// GameRepaireDialog_cancelBtn, and pages 2 and 4 both have GameRepaireDialog_repaireRetryBtn. The
// page must exist, since its frame is dereferenced unchecked; an unknown button name gives null.
KiteIconTextButton *TestRepairDialog::pageButton(int page, const QString &name) const
{
    return pageFrames().value(page)->findChild<KiteIconTextButton *>(name);
}

// Walks backwards from the newest event, so events of other names sent after the wanted one don't
// hide it.
RecordingEventSink::Event TestRepairDialog::lastSettingsEvent() const
{
    const QList<RecordingEventSink::Event> events = m_events->events();
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        if (it->name == QLatin1String("settings"))
            return *it;
    }
    // Without a settings event the result is empty, and a caller comparing its parameters with a
    // real panel or action fails there instead of crashing.
    return {};
}

QString TestRepairDialog::titleText() const
{
    return m_dialog->findChild<KiteLabel *>(QStringLiteral("window_title_label"))->GetText();
}

// ---- Pages ----

void TestRepairDialog::switchPage_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("names");
    // The confirm and repairing pages are 528 wide and the three error pages 428. Each row also
    // names widgets that must be found inside that page's own frame.
    QTest::newRow("confirm") << 0 << 528
                             << QStringList{"GameRepaireDialog_textbrowser_tip", "GameRepaireDialog_cancelBtn",
                                            "GameRepaireDialog_repaireBtn", "ellipse1", "detail"};
    QTest::newRow("repairing") << 1 << 528
                               << QStringList{"GameRepaireDialog_textbrowser_repaire", "GameRepaireDialog_cancelBtn"};
    QTest::newRow("network error") << 2 << 428
                                   << QStringList{"GameRepaireDialog_textbrowser_networkerror",
                                                  "GameRepaireDialog_repaireRetryBtn"};
    QTest::newRow("space error") << 3 << 428
                                 << QStringList{"GameRepaireDialog_textbrowser_disklack",
                                                "GameRepaireDialog_diskSpaceOkBtn"};
    QTest::newRow("unknown error") << 4 << 428
                                   << QStringList{"GameRepaireDialog_textbrowser_unknow", "GameRepaireDialog_serviceBtn",
                                                  "GameRepaireDialog_repaireRetryBtn"};
}

// Starts on page 0, switches once and checks that exactly the chosen frame is visible. The confirm
// row switches to the page already shown, which must leave it in place.
void TestRepairDialog::switchPage()
{
    QFETCH(int, page);
    QFETCH(int, width);
    QFETCH(QStringList, names);
    makeDialog();
    QCOMPARE(GameRepaireDialogTestAccess(*m_dialog).currentPage(), 0);
    m_dialog->switchPage(page);
    const QList<KiteFrame *> frames = pageFrames();
    QCOMPARE(frames.size(), 5);
    // isVisibleTo() asks whether the frame would show if the dialog did, so the answer concerns
    // the page choice and not the state of the window.
    for (int index = 0; index < frames.size(); ++index)
        QCOMPARE(frames[index]->isVisibleTo(m_dialog), index == page);
    // Equal minimum and maximum widths mean the page is fixed at that width and a layout can't
    // stretch it.
    QCOMPARE(frames[page]->minimumWidth(), width);
    QCOMPARE(frames[page]->maximumWidth(), width);
    QCOMPARE(GameRepaireDialogTestAccess(*m_dialog).currentPage(), page);
    if (page == 2)
        QCOMPARE(frames[page]->objectName(), QStringLiteral("GameRepaireDialog_networkErrorFrame_2"));
    for (const QString &name : names) {
        QWidget *widget = frames[page]->findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        QVERIFY2(widget->isVisibleTo(m_dialog), qPrintable(name));
    }
}

void TestRepairDialog::switchPageOutOfRange_data()
{
    QTest::addColumn<int>("page");
    // The valid indexes are 0 to 4, so 5 is the first one past the end and -1 the last one before
    // the start.
    QTest::newRow("5") << 5;
    QTest::newRow("-1") << -1;
}

void TestRepairDialog::switchPageOutOfRange()
{
    QFETCH(int, page);
    makeDialog();
    // Page 3 is chosen first because a dialog begins on page 0: if the bad index fell back to the
    // first page, starting from there would not reveal it.
    m_dialog->switchPage(3);
    m_dialog->switchPage(page);
    QCOMPARE(GameRepaireDialogTestAccess(*m_dialog).currentPage(), 3);
    const QList<KiteFrame *> frames = pageFrames();
    for (int index = 0; index < frames.size(); ++index)
        QCOMPARE(frames[index]->isVisibleTo(m_dialog), index == 3);
}

void TestRepairDialog::errorPages_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("panel");
    QTest::newRow("network") << 2 << "network_repair_failed_panel";
    QTest::newRow("disk space") << 3 << "disk_space_repair_failed_panel";
    QTest::newRow("unknown") << 4 << "repair_failed_panel";
}

// Moves the dialog into the middle of an attempt and then shows an error page, which must end the
// attempt's phase, change the title and report the panel as explored.
void TestRepairDialog::errorPages()
{
    QFETCH(int, page);
    QFETCH(QString, panel);
    makeDialog();
    GameRepaireDialogTestAccess access(*m_dialog);
    m_dialog->switchPage(1);
    // Sets a phase other than Idle, so that the later check for Idle proves the error page reset
    // it.
    access.setPhase(GameRepaireDialog::RequestingManifest);
    // Created after the preparation, so the single "show" line counted at the end comes from the
    // switch to the error page.
    MessageLog log;
    switchToErrorPage(*m_dialog, page);
    QCOMPARE(access.currentPage(), page);
    QCOMPARE(access.phase(), int(GameRepaireDialog::Idle));
    QCOMPARE(m_dialog->GetShadowContentFrame()->maximumHeight(), 274);
    QCOMPARE(titleText(), translated(QStringLiteral("Repair not completed")));
    const RecordingEventSink::Event event = lastSettingsEvent();
    QCOMPARE(event.params.value("category").toString(), panel);
    QCOMPARE(event.params.value("sub_category").toString(), QStringLiteral("explore"));
    QCOMPARE(log.messagesWith(QStringLiteral("[GameRepaireDialog] show ")).size(), 1);
}

// The confirm page's bullets are drawn from the launcher's images.
void TestRepairDialog::bulletIconLoads()
{
    makeDialog();
    const QList<KiteLabel *> bullets = pageFrames().value(0)->findChildren<KiteLabel *>(QStringLiteral("ellipse1"));
    // Both bullets carry the same object name, hence the search for a list rather than for one
    // child.
    QCOMPARE(bullets.size(), 2);
    // Checks that the image resource can be decoded at all. If this passes and the pixel check
    // below fails, the fault lies in how the label draws it.
    QVERIFY(!QImage(QStringLiteral(":/images/svgs/game/Ellipse_Yellow.svg")).isNull());
    // The bullet's own picture shows the yellow dot at its centre.
    const QImage shown = bullets.first()->grab().toImage();
    // Yellow has much red and little blue, and the alpha limit rules out a bullet that was left
    // transparent.
    const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    QVERIFY2(centre.alpha() > 128 && centre.red() > 200 && centre.blue() < 150, qPrintable(centre.name(QColor::HexArgb)));
}

void TestRepairDialog::errorPageCentred_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("shown");
    // Gives six rows, each error page once with the window already shown and once chosen before
    // the first show.
    for (const bool shown : {true, false}) {
        const char *when = shown ? "shown" : "before show";
        QTest::addRow("network, %s", when) << 2 << shown;
        QTest::addRow("disk space, %s", when) << 3 << shown;
        QTest::addRow("unknown, %s", when) << 4 << shown;
    }
}

// The window takes the width of the page it shows, so an error page sits in its middle, also
// when the page was chosen before the window first showed.
void TestRepairDialog::errorPageCentred()
{
    QFETCH(int, page);
    QFETCH(bool, shown);
    // Builds the dialog by hand because makeDialog() shows it at once, which the "before show"
    // rows must avoid.
    GameRepaireServices services;
    services.requestSource = m_source.get();
    services.installRoot = [] { return QStringLiteral("/"); };
    m_dialog = new GameRepaireDialog(QStringLiteral("GameRepaireDialog"), m_parent.get(), services);
    if (shown) {
        m_dialog->ShowToCenter(m_parent.get(), 0);
        QCoreApplication::processEvents();
    }
    // Passes through the 528 wide repairing page first, so the window has to shrink for the 428
    // wide error page. Margins aside, a window that stayed at 528 with the page at its left edge
    // would have the page centre at 214 instead of 264, far outside the tolerance.
    m_dialog->switchPage(1);
    switchToErrorPage(*m_dialog, page);
    if (!shown)
        m_dialog->ShowToCenter(m_parent.get(), 0);
    // Positions are meaningful once the window is exposed and the layout events have run.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog));
    QCoreApplication::processEvents();
    QWidget *window = m_dialog->GetShadowContentFrame();
    KiteFrame *frame = pageFrames().value(page);
    // Maps the frame's left edge into the window's coordinates and adds half its width, which
    // holds however many containers lie between the two.
    const int frameCentre = frame->mapTo(window, QPoint(0, 0)).x() + frame->width() / 2;
    // Two pixels of slack absorb the rounding of the integer halves.
    QVERIFY2(qAbs(frameCentre - window->width() / 2) <= 2,
             qPrintable(QStringLiteral("page centre %1 in a window %2 wide").arg(frameCentre).arg(window->width())));
    // The top-level window itself, what the screen shows, is as narrow as its page.
    const int onScreen = frame->mapTo(m_dialog.data(), QPoint(0, 0)).x() + frame->width() / 2;
    QVERIFY2(qAbs(onScreen - m_dialog->width() / 2) <= 2,
             qPrintable(QStringLiteral("page centre %1 in a top-level window %2 wide").arg(onScreen).arg(m_dialog->width())));
}

void TestRepairDialog::progressFigureShownWhole_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("100%") << 100.0 << "100%";
    // The same value as the row above with a longer text, as the room needed depends on the
    // characters and not on the number.
    QTest::newRow("100.00%") << 100.0 << "100.00%";
    QTest::newRow("57.25%") << 57.25 << "57.25%";
}

void TestRepairDialog::progressFigureShownWhole()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    makeDialog();
    GameRepaireDialogTestAccess access(*m_dialog);
    access.enterRepairingPage();
    QCoreApplication::processEvents();
    access.showProgressText(value, text);
    QCoreApplication::processEvents();
    KiteLabel *figure = nullptr;
    // Looks the label up by the text it holds, so a figure that was changed or not shown at all
    // leaves the pointer null and fails the check after the loop.
    for (KiteLabel *label : pageFrames().value(1)->findChildren<KiteLabel *>()) {
        if (label->GetText() == text)
            figure = label;
    }
    QVERIFY(figure);
    // Painting tells whether the text fitted.
    m_dialog->grab();
    QVERIFY2(figure->IsTextDisplayFull(), qPrintable(QStringLiteral("%1 px wide").arg(figure->width())));
}

// The red warning follows the tip's last sentence after a space, in the text the player reads.
void TestRepairDialog::warningIsASentenceOfItsOwn()
{
    makeDialog();
    auto *tip = pageFrames().value(0)->findChild<kite_components::KiteTextBrowser *>(
        QStringLiteral("GameRepaireDialog_textbrowser_tip"));
    QVERIFY(tip);
    // Reads the plain text, not the markup, so the character before the warning is the one that is
    // really displayed.
    const QString shown = tip->document()->toPlainText();
    const QString warning = translated(QStringLiteral("Do not run the game during the repair period."));
    const int at = shown.indexOf(warning);
    // The position must be above zero, not just found: -1 means the warning is missing, and at 0
    // there would be no character before it for the next check to read.
    QVERIFY2(at > 0, qPrintable(shown));
    QVERIFY2(shown.at(at - 1).isSpace(), qPrintable(shown));
}

void TestRepairDialog::diskSpaceVolume()
{
    // The text names the volume of the install root; without a root it names none.
    const QString key = QStringLiteral("Insufficient disk space was detected on the %1 drive, and this repair is not "
                                       "yet complete. Please free up space and repair again.");
    const QString name = QStringLiteral("GameRepaireDialog_textbrowser_disklack");
    makeDialog(m_env->root());
    // The expected volume is worked out from the same root that the dialog receives, so the test
    // doesn't depend on the drive it runs on.
    const QString volume = QStorageInfo(m_env->root()).rootPath();
    QVERIFY(!volume.isEmpty());
    QCOMPARE(m_dialog->findChild<kite_components::KiteTextBrowser *>(name)->GetText(), translated(key).arg(volume));
    // The first dialog goes before makeDialog() overwrites m_dialog; otherwise it would live on as
    // a child of m_parent with nothing here pointing at it.
    delete m_dialog.data();
    makeDialog(QString());
    QCOMPARE(m_dialog->findChild<kite_components::KiteTextBrowser *>(name)->GetText(), translated(key).arg(QString()));
}

// ---- Buttons ----

namespace {
// What must be true after a click. ClosesAtOnce means hidden when the click returns, while
// ClosesLater means still visible then and destroyed within the wait. StartsAttempt keeps the page
// and requests the manifest; OpensPage hides the dialog and opens a web address.
enum class Outcome { ClosesAtOnce, ClosesLater, StartsAttempt, OpensPage };
}

void TestRepairDialog::buttons_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("button"); // empty: the title's close button
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("outcome");
    const auto row = [](const char *name, int page, const char *button, const char *panel, const char *action,
                        Outcome outcome) {
        // The outcome travels as an int, which Qt Test can store without a meta-type declaration
        // for the enum; buttons() casts it back.
        QTest::newRow(name) << page << QString::fromLatin1(button) << QString::fromLatin1(panel)
                            << QString::fromLatin1(action) << int(outcome);
    };
    row("confirm cancel", 0, "GameRepaireDialog_cancelBtn", "confirm_repair_panel", "click_cancel", Outcome::ClosesAtOnce);
    row("confirm repair", 0, "GameRepaireDialog_repaireBtn", "confirm_repair_panel", "click_repair",
        Outcome::StartsAttempt);
    row("repairing cancel", 1, "GameRepaireDialog_cancelBtn", "repairing_panel", "click_cancel", Outcome::ClosesLater);
    row("network retry", 2, "GameRepaireDialog_repaireRetryBtn", "network_repair_failed_panel", "click_retry_repair",
        Outcome::StartsAttempt);
    row("space ok", 3, "GameRepaireDialog_diskSpaceOkBtn", "disk_space_repair_failed_panel", "click_ok",
        Outcome::ClosesAtOnce);
    row("customer support", 4, "GameRepaireDialog_serviceBtn", "repair_failed_panel", "click_consult_customer_service",
        Outcome::OpensPage);
    row("unknown retry", 4, "GameRepaireDialog_repaireRetryBtn", "repair_failed_panel", "click_retry_repair",
        Outcome::StartsAttempt);
    row("close on confirm", 0, "", "confirm_repair_panel", "click_x", Outcome::ClosesLater);
    row("close on repairing", 1, "", "repairing_panel", "click_x", Outcome::ClosesLater);
    row("close on network error", 2, "", "network_repair_failed_panel", "click_x", Outcome::ClosesLater);
    row("close on space error", 3, "", "disk_space_repair_failed_panel", "click_x", Outcome::ClosesLater);
    row("close on unknown error", 4, "", "repair_failed_panel", "click_x", Outcome::ClosesLater);
}

// Clicks one button on one page, then checks first the event that the click sent and after that
// what became of the dialog.
void TestRepairDialog::buttons()
{
    QFETCH(int, page);
    QFETCH(QString, button);
    QFETCH(QString, panel);
    QFETCH(QString, action);
    QFETCH(int, outcome);
    // The host setting includes a port, so the test can see that the address carries both parts:
    // help.example.test as its host and 8443 as its port.
    m_env->setSettings({{QStringLiteral("customerServiceHost"), QStringLiteral("help.example.test:8443")},
                        {QStringLiteral("customerServiceSignKey"), QStringLiteral("00112233445566778899aabbccddeeff")}});
    launcher_core::settings::reload();
    UrlRecorder urls;
    makeDialog();
    m_dialog->switchPage(page);
    // The cast gives both branches of the conditional the same pointer type; an empty name selects
    // the title's close button.
    QAbstractButton *target = button.isEmpty() ? static_cast<QAbstractButton *>(m_dialog->GetCloseButton().data())
                                               : pageButton(page, button);
    QVERIFY(target);
    // Drops the events sent by showing the dialog and switching pages, so that the first one left
    // belongs to the click.
    m_events->clear();
    QVERIFY(ModalDialogDriver::clickButton(target));

    QList<RecordingEventSink::Event> events = m_events->events();
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.first().name, QStringLiteral("settings"));
    QCOMPARE(events.first().params.value("category").toString(), panel);
    QCOMPARE(events.first().params.value("sub_category").toString(), action);

    switch (Outcome(outcome)) {
    case Outcome::ClosesAtOnce:
        QVERIFY(!m_dialog->isVisible());
        break;
    case Outcome::ClosesLater:
        QVERIFY(m_dialog->isVisible());
        // Keeps the event loop running until the dialog is destroyed, as a plain check here would
        // come too early.
        QTRY_VERIFY_WITH_TIMEOUT(m_dialog.isNull(), 5000);
        break;
    case Outcome::StartsAttempt:
        QCOMPARE(m_source->manifestRequests().size(), 1);
        QVERIFY(m_dialog->isVisible());
        // The page stays as it was because the manifest has merely been requested; just the phase
        // has moved on.
        QCOMPARE(GameRepaireDialogTestAccess(*m_dialog).currentPage(), page);
        QCOMPARE(GameRepaireDialogTestAccess(*m_dialog).phase(), int(GameRepaireDialog::RequestingManifest));
        break;
    case Outcome::OpensPage: {
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_extReports, 1);
        QCOMPARE(urls.urls().size(), 1);
        const QUrl url = urls.urls().first();
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.host(), QStringLiteral("help.example.test"));
        QCOMPARE(url.port(), 8443);
        QCOMPARE(url.path(), QStringLiteral("/fans/faq.php"));
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("os")), QStringLiteral("windows"));
        // The signature has to be the last query item, after the parameters.
        QCOMPARE(QUrlQuery(url).queryItems().last().first, QStringLiteral("sig"));
        break;
    }
    }
    // No button other than customer support may open an address.
    if (Outcome(outcome) != Outcome::OpensPage)
        QVERIFY(urls.urls().isEmpty());
}

// ---- The end-of-attempt log lines ----

void TestRepairDialog::confirmCancelEndLog_data()
{
    QTest::addColumn<bool>("attempt");
    QTest::newRow("attempt waits for its manifest") << true;
    QTest::newRow("no attempt") << false;
}

// Compares the whole list of lines, so the order counts and an extra line fails. With an attempt
// set, the attempt's cancel line comes first and the dialog's own line second; without one, just
// the second is written.
void TestRepairDialog::confirmCancelEndLog()
{
    QFETCH(bool, attempt);
    makeDialog();
    if (attempt)
        GameRepaireDialogTestAccess(*m_dialog).setAttempt(kTrace, kAttempt);
    MessageLog log;
    QVERIFY(ModalDialogDriver::clickButton(pageButton(0, QStringLiteral("GameRepaireDialog_cancelBtn"))));
    const QStringList lines = log.messagesWith(QStringLiteral("[GameRepair|"));
    QStringList expected;
    if (attempt)
        expected << QStringLiteral("[GameRepair|Cancel] traceId=%1 cancel repair by confirmation button attemptId=%2")
                        .arg(kTrace, kAttempt);
    expected << QStringLiteral("[GameRepair|ConfirmCancel] cancel repair confirmation dialog by cancel button");
    QCOMPARE(lines, expected);
    QVERIFY(!m_dialog->isVisible());
}

// Closing by the title button logs the attempt's cancel late: nothing is logged when the click
// returns, and exactly one line, naming the close button, is there once the dialog is destroyed.
void TestRepairDialog::closeConfirmWhileAttemptWaits()
{
    makeDialog();
    GameRepaireDialogTestAccess(*m_dialog).setAttempt(kTrace, kAttempt);
    MessageLog log;
    QVERIFY(ModalDialogDriver::clickButton(m_dialog->GetCloseButton()));
    QCOMPARE(lastSettingsEvent().params.value("sub_category").toString(), QStringLiteral("click_x"));
    QVERIFY(log.messagesWith(QStringLiteral("[GameRepair|Cancel]")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog.isNull(), 5000);
    QCOMPARE(log.messagesWith(QStringLiteral("[GameRepair|Cancel]")),
             QStringList{QStringLiteral("[GameRepair|Cancel] traceId=%1 cancel repair by close button attemptId=%2")
                             .arg(kTrace, kAttempt)});
    // Cancelling from the confirm page shows no toast, unlike cancelling on the repairing page,
    // which cancelDuringDownloads() covers.
    QVERIFY(!ToastWidget::instance()->isShow());
}

// A file result reported from another thread must not reach a dialog that was deleted before its
// events ran, and the deletion itself must log that the attempt ended without a result.
void TestRepairDialog::destroyedWithQueuedCallbacks()
{
    makeDialog();
    GameRepaireDialogTestAccess access(*m_dialog);
    access.setAttempt(kTrace, kAttempt);
    const auto callback = access.queuedFileCallback();
    // An engine worker reports a file while the dialog goes away.
    std::thread worker([callback] {
        callback("http://127.0.0.1/x.bin", DownloadResult::DownloadFailed, DownloadGameError::NetworkError,
                 CURLE_COULDNT_CONNECT, CURLM_OK, std::string());
    });
    // Joining first makes the order certain: the report has been made, but this thread hasn't
    // processed events since, so whatever was queued for the dialog is still waiting when it is
    // deleted.
    worker.join();
    MessageLog log;
    delete m_dialog.data();
    // Gives a leftover queued call its chance to run; if it did, its DownloadFileResult line would
    // show up in the log checked below.
    QCoreApplication::processEvents();
    QCOMPARE(log.messagesWith(QStringLiteral("repair attempt ended without a result")),
             QStringList{QStringLiteral("[GameRepaireDialog] repair attempt ended without a result traceId=%1 "
                                        "attemptId=%2")
                             .arg(kTrace, kAttempt)});
    QVERIFY(log.messagesWith(QStringLiteral("DownloadFileResult")).isEmpty());
}

// ---- Cancel during downloads ----

void TestRepairDialog::cancelDuringDownloads_data()
{
    QTest::addColumn<bool>("byTitleClose");
    QTest::newRow("cancel button") << false;
    QTest::newRow("title close") << true;
}

// Starts two real downloads, cancels while both are under way, and checks that their temporary
// files are removed while neighbouring files stay.
void TestRepairDialog::cancelDuringDownloads()
{
    QFETCH(bool, byTitleClose);
    const QString hostRoot = m_env->path(QStringLiteral("host"));
    const QString root = m_env->path(QStringLiteral("game"));
    QList<RepaireFileInfo> files;
    QJsonObject rules;
    for (const QString &name : {QStringLiteral("a.bin"), QStringLiteral("b.bin")}) {
        // Each file has 614400 bytes, which at 40000 a second takes over 15 seconds, leaving time
        // to cancel before a download completes. The fill letter differs between the files, and so
        // does their MD5.
        const QByteArray data(600 * 1024, name.at(0).toLatin1());
        QVERIFY(TestEnvironment::writeFile(hostRoot + QLatin1Char('/') + name, data));
        RepaireFileInfo file;
        file.file_path = QStringLiteral("Veldmark/Content/") + name;
        file.md5 = md5Of(data);
        file.full_md5 = file.md5;
        file.size = data.size();
        files.append(file);
        rules.insert(QLatin1Char('/') + name, QJsonObject{{"throttle_bps", 40000}});
    }
    ContentHost host;
    QVERIFY2(host.start(hostRoot), qPrintable(host.errorText()));
    host.setRules(rules);
    // The addresses are filled in after the host has started, whereas the rules above are keyed by
    // path alone.
    files[0].url = host.url(QStringLiteral("/a.bin"));
    files[1].url = host.url(QStringLiteral("/b.bin"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Veldmark/Content")));
    // An unrelated file in the same folder, there to show that the clean-up removes files by their
    // exact names and not everything that ends in .tmp.
    const QString beside = root + QStringLiteral("/Veldmark/Content/beside.tmp");
    QVERIFY(TestEnvironment::writeFile(beside, "kept"));

    makeDialog(root);
    GameRepaireDialogTestAccess access(*m_dialog);
    access.setAttempt(kTrace, kAttempt);
    m_dialog->switchPage(GameRepaireDialog::Repairing);
    access.setRepairFiles(files);
    access.queueDownloads();
    QCOMPARE(access.phase(), int(GameRepaireDialog::Downloading));
    QStringList temps;
    for (const RepaireFileInfo &file : files) {
        // Asks the engine itself for the name, which depends on both the address and the target
        // path, so the test needn't copy the naming rule.
        temps << QString::fromStdString(DownloadGameManager::getTempFilePathFromUrl(
            file.url.toStdString(), (root + QLatin1Char('/') + file.file_path).toStdString()));
    }
    // Both files must be seen to exist before the cancel; otherwise the checks that they are gone
    // would also pass if they had never been created.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(temps[0]) && QFile::exists(temps[1]), kRunTimeoutMs);

    // An entry whose path leaves the game folder names nothing to delete.
    RepaireFileInfo outside;
    outside.file_path = QStringLiteral("../outside.bin");
    outside.url = host.url(QStringLiteral("/outside.bin"));
    const QString outsideTemp = QString::fromStdString(DownloadGameManager::getTempFilePathFromUrl(
        outside.url.toStdString(), (root + QStringLiteral("/../outside.bin")).toStdString()));
    QVERIFY(TestEnvironment::writeFile(outsideTemp, "not ours"));
    // The extra entry is added after queueDownloads() has run, so it isn't among the queued
    // downloads and matters just to the clean-up.
    access.setRepairFiles(files + QList<RepaireFileInfo>{outside});

    MessageLog log;
    QAbstractButton *target = byTitleClose ? static_cast<QAbstractButton *>(m_dialog->GetCloseButton().data())
                                           : pageButton(1, QStringLiteral("GameRepaireDialog_cancelBtn"));
    QVERIFY(ModalDialogDriver::clickButton(target));
    // The click stops the engine once straight away; at least one more stop must have followed by
    // the time the dialog is destroyed.
    QCOMPARE(log.messagesWith(QStringLiteral("stopDownload, manager")).size(), 1);
    // The access object refers to the dialog, so it is read here, before the wait in which the
    // dialog is destroyed.
    QVERIFY(access.canceled());
    QCOMPARE(toastText(), translated(kCanceledToast));
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog.isNull(), 5000);
    QVERIFY(log.messagesWith(QStringLiteral("stopDownload, manager")).size() >= 2);
    // Waits for the engine to finish before looking at the disk, so that a download still winding
    // down can't affect the result.
    DownloadGameManager::instance()->waitForExit();
    QVERIFY(!QFile::exists(temps[0]));
    QVERIFY(!QFile::exists(temps[1]));
    QVERIFY(QFile::exists(beside));
    QVERIFY(QFile::exists(outsideTemp));
    QVERIFY(!log.messagesWith(QStringLiteral("repair tmp file path refused: ../outside.bin")).isEmpty());
    // Although the engine is stopped more than once, the cancel itself is logged a single time.
    QCOMPARE(log.messagesWith(QStringLiteral("[GameRepair|Cancel]")).size(), 1);
}

// Supplies main() with an application object. The moc include after it is needed because a class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestRepairDialog)
#include "tst_repairdialog.moc"
