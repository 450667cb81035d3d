// The installer window: language switch, quick-install space check, progress, dragging, the
// title buttons, the agreement box, the running tip and the finish button.
#include "Installer.h"
#include "InstallerTestAccess.h"
#include "payload/PayloadSize.h"

#include "KiteComboBox.h"
#include "KiteFrame.h"
#include "KiteTextSegment.h"
#include "commontool/CommonSDKTools.h"
#include "installer_core_settings.h"
#include "translation/TranslationManager.h"

#include "MessageLog.h"
#include "ModalDialogDriver.h"
#include "RecordingEventSink.h"
#include "InstallerTestWorld.h"
#include "TestEnvironment.h"
#include "UrlRecorder.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QtTest>

#include <memory>

using Params = QHash<QString, QVariant>;

namespace {

// The qint64 operand keeps each product a qint64, which must match the type of the freeBytes
// column: QTest checks the type of a value streamed into a row against its column.
constexpr qint64 kMiB = qint64(1) << 20;

// Events come back as copies in the order they were recorded, so a result stays usable after the
// sink is cleared. An event without a "sub_category" reads as an empty string and so does not
// match a named one.
QList<RecordingEventSink::Event> eventsOf(const RecordingEventSink &sink, const QString &subCategory)
{
    QList<RecordingEventSink::Event> found;
    for (const RecordingEventSink::Event &event : sink.events())
        if (event.params.value(QStringLiteral("sub_category")).toString() == subCategory)
            found << event;
    return found;
}

// Narrows the result of eventsOf() by category. Both must match, because the same sub-category
// turns up under different panels: "click_start" is expected under "install_panel" for the quick
// install and under "install_over_panel" for the finish button.
int countOf(const RecordingEventSink &sink, const QString &category, const QString &subCategory)
{
    int count = 0;
    for (const RecordingEventSink::Event &event : eventsOf(sink, subCategory))
        if (event.params.value(QStringLiteral("category")).toString() == category)
            ++count;
    return count;
}

// Joins the texts of the segments without their links, so a test can look for a phrase without
// knowing which segment holds it.
QString segmentsText(const kite_components::KiteCheckSegTextButton *check)
{
    QString text;
    for (const kite_components::KiteTextSegment &segment : check->Segments())
        text += segment.text_;
    return text;
}

QImage backgroundOf(Installer &window)
{
    return window.GetShadowContentFrame()->GetBackgroundImage();
}

// The expected picture comes from the same Qt resources the program is built with, and QImage
// compares by content, so it need not be the same object as the window's background.
QImage resourceImage(const QString &code)
{
    return QImage(QStringLiteral(":/images/%1_main_thumbnail.png").arg(code));
}

// Sends a mouse event in the window's own coordinates.
void sendMouse(QWidget &window, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // The global position is worked out from where the window stands at the moment of sending. A
    // move event sent after a press therefore has to carry a different local point to count as a
    // movement.
    const QPointF global = window.mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), global, button, buttons, Qt::NoModifier);
    // sendEvent() delivers at once and to the window itself, not to a child under the point. It
    // does not take ownership, so the event may live on the stack.
    QCoreApplication::sendEvent(&window, &event);
}

bool waitForTopLevel(const QString &name)
{
    // The event loop runs while waiting, so a dialog opened from a queued call or a timer can
    // appear. The wait ends as soon as the dialog is found and gives up after 10 seconds.
    return QTest::qWaitFor([&] { return ModalDialogDriver::findDialog(name) != nullptr; }, 10000);
}

// Hidden widgets also stand in topLevelWidgets(), so a dialog that is closed but not yet deleted
// has to be filtered out by its visibility.
int visibleTopLevels(const QString &name)
{
    int count = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->objectName() == name)
            ++count;
    return count;
}

} // namespace

// QtTest calls each private slot as a test, once per row where a matching _data slot exists, with
// init() before and cleanup() after each run. The tests build an Installer in the world made by
// init(), reach its inner widgets through InstallerTestAccess and judge the outcome by widget
// state, recorded events and files.
class InstallerWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void languageSwitch();
    void quickInstallSpace_data();
    void quickInstallSpace();
    void extractProgress_data();
    void extractProgress();
    void drag_data();
    void drag();
    void titleButtons_data();
    void titleButtons();
    void agreementBox();
    void agreementLinks();
    void runningTip();
    void finishStartsLauncher();
    void finishWithoutLauncher();
    void registeredInstallPath_data();
    void registeredInstallPath();

private:
    // Has to exist before an Installer is built and outlive it. The windows are locals of the test
    // functions, so they are gone when cleanup() runs.
    std::unique_ptr<InstallerTestWorld> m_world;
};

void InstallerWindowTest::init()
{
    m_world = std::make_unique<InstallerTestWorld>();
    // Fixes the archive size, so the space needed does not depend on a real payload. With 200 MiB
    // the window asks for 1200 MiB, which quickInstallSpace() checks.
    setLauncherArchiveSizeSource([] { return 200 * kMiB; });
}

// Runs after a failed test too, since a failing check merely returns from the test function.
// Resetting here destroys the old world before init() builds the next; assigning in init() alone
// would let two overlap for a moment.
void InstallerWindowTest::cleanup()
{
    m_world.reset();
}

void InstallerWindowTest::languageSwitch()
{
    // The language is set in both places before the window is built, because the first checks look
    // at what the constructor made of it.
    qApp->setProperty("currentLanguage", QStringLiteral("de_DE"));
    TranslationManager::instance()->setCurrentLanguage(QStringLiteral("de_DE"));
    Installer window;
    InstallerTestAccess access(window);
    // German is a language without a picture of its own here: the background is the en_US one
    // although the box shows Deutsch. Japanese, below, has its own.
    QCOMPARE(backgroundOf(window), resourceImage(QStringLiteral("en_US")));
    QCOMPARE(TranslationManager::instance()->translate(access.languageBox()->currentText(), QStringLiteral("Global")),
             QStringLiteral("Deutsch"));

    // The position in supportedLanguages() is used as the index in the box, so the two must keep
    // the same order. The -1 stops the test if ja_JP is not in the list.
    int japanese = -1;
    const QList<LanguageOption> languages = CommonSDKTools::supportedLanguages();
    for (int i = 0; i < languages.size(); ++i)
        if (languages[i].code == QLatin1String("ja_JP"))
            japanese = i;
    QVERIFY(japanese >= 0);
    // The index really changes, so the signal fires and the window's handler has run by the time
    // this call returns. The checks below need no waiting.
    access.languageBox()->setCurrentIndex(japanese);
    QCOMPARE(qApp->property("currentLanguage").toString(), QStringLiteral("ja_JP"));
    QCOMPARE(backgroundOf(window), resourceImage(QStringLiteral("ja_JP")));
    QCOMPARE(CommonSDKTools::uninstallRegistry().value(QStringLiteral("language")).toString(), QStringLiteral("ja_JP"));
    const QList<RecordingEventSink::Event> switches = eventsOf(m_world->events(), QStringLiteral("click_language"));
    QCOMPARE(switches.size(), 1);
    QCOMPARE(switches[0].name, QStringLiteral("installer"));
    QCOMPARE(switches[0].params.value(QStringLiteral("category")).toString(), QStringLiteral("install_panel"));
    // "before" must still be the old code, so the handler has to read it before the application
    // property is overwritten with ja_JP.
    QCOMPARE(switches[0].params.value(QStringLiteral("before")).toString(), QStringLiteral("de_DE"));
    QCOMPARE(switches[0].params.value(QStringLiteral("after")).toString(), QStringLiteral("ja_JP"));
    // The agreement text has to follow the switch in the open window, without a new Installer
    // being built. On failure the actual text is printed.
    QVERIFY2(segmentsText(access.agreementCheck()).contains(QStringLiteral("利用規約")),
             qPrintable(segmentsText(access.agreementCheck())));

    // The same language once more: the stored value is not written again.
    const QString entryFile = m_world->path(QStringLiteral("registry")) + QStringLiteral("/HKLM");
    QStringList files;
    QDirIterator it(entryFile, {QStringLiteral("*.ini")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // The test registry keeps its entries in ini files. The check for exactly one file makes sure
    // that files[0] is the one holding the language value.
    QCOMPARE(files.size(), 1);
    // An old time stamp acts as the marker: a write would replace it with the current time. Whole
    // seconds survive file systems that store times coarsely.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(946684800);
    {
        // setFileTime() needs an open file. The inner block closes it again before the handler
        // runs, so the test's own handle cannot disturb the time stamp.
        QFile file(files[0]);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // Setting the current index again would emit nothing, so the signal is sent by hand to reach
    // the handler with an unchanged language.
    emit access.languageBox()->currentIndexChanged(japanese);
    QCOMPARE(QFileInfo(files[0]).lastModified(), old);
    // The click is still reported the second time, so the count rises from 1 to 2 while the file
    // stays untouched.
    QCOMPARE(eventsOf(m_world->events(), QStringLiteral("click_language")).size(), 2);
}

// The rows sit on both sides of the limit of 1200 MiB: 1199 MiB is too little, and exactly 1200
// MiB is enough, so the comparison must accept equality.
void InstallerWindowTest::quickInstallSpace_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<bool>("lacking");
    QTest::newRow("1199 MiB for a 200 MiB archive") << 1199 * kMiB << true;
    QTest::newRow("1200 MiB for a 200 MiB archive") << 1200 * kMiB << false;
}

void InstallerWindowTest::quickInstallSpace()
{
    QFETCH(qint64, freeBytes);
    QFETCH(bool, lacking);
    // The free space is set through the environment, in bytes, so the result does not depend on
    // the disk of the machine running the test. It has to be in place before the click.
    qputenv("VELDMARK_FREE_BYTES", QByteArray::number(freeBytes));
    Installer window;
    window.show();
    InstallerTestAccess access(window);
    access.agreementCheck()->setChecked(true);
    // Ticking the agreement reports an event of its own, as agreementBox() shows. Clearing
    // afterwards leaves just what the quick-install click causes.
    m_world->events().clear();
    QCOMPARE(window.requiredSpace(), 1200 * kMiB);
    QVERIFY(ModalDialogDriver::clickButton(access.quickInstallButton()));

    const QString shortage = QStringLiteral("quick_installation_disk_shortage_panel");
    // The click is reported whether or not the space suffices; the shortage panel is reported in
    // addition when it does not.
    QCOMPARE(countOf(m_world->events(), QStringLiteral("install_panel"), QStringLiteral("click_start")), 1);
    QCOMPARE(countOf(m_world->events(), shortage, QStringLiteral("explore")), lacking ? 1 : 0);
    // The install folder is expected in both cases, so it is created even if the installation is
    // then held back.
    QCOMPARE(QFileInfo(access.installPath()).isDir(), true);
    if (!lacking) {
        QCOMPARE(visibleTopLevels(QStringLiteral("InstallPathLackSpaceDialog")), 0);
        // The installation has started: the progress page, the close button held.
        QCOMPARE(countOf(m_world->events(), QStringLiteral("install_progress"), QStringLiteral("install_start")), 1);
        QCOMPARE(access.page(), 1);
        QVERIFY(!access.closeButton()->isEnabled());
        return;
    }
    // The shortage dialog may open after the click has returned, hence the wait. The window must
    // stay on page 0, the start page.
    QVERIFY(waitForTopLevel(QStringLiteral("InstallPathLackSpaceDialog")));
    QCOMPARE(access.page(), 0);
}

// Rows for the clamping to 0..100: -5 is shown as 0 and 140 as 100, in the bar and in the label
// alike. In phase 0 the report is ignored, so 80 leaves the bar at 0 and the label empty.
void InstallerWindowTest::extractProgress_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("label");
    QTest::newRow("below the range") << 1 << -5 << 0 << "Installing: 0%";
    QTest::newRow("within") << 1 << 57 << 57 << "Installing: 57%";
    QTest::newRow("above the range") << 1 << 140 << 100 << "Installing: 100%";
    QTest::newRow("not unpacking") << 0 << 80 << 0 << "";
}

void InstallerWindowTest::extractProgress()
{
    QFETCH(int, phase);
    QFETCH(int, percent);
    QFETCH(int, shown);
    QFETCH(QString, label);
    Installer window;
    InstallerTestAccess access(window);
    // installPhase() gives access to the window's own field, so the assignment puts it into the
    // wanted phase without running an installation.
    access.installPhase() = phase;
    window.onExtractProgress(percent, QStringLiteral("VeldmarkLauncherGlobal"));
    QCOMPARE(access.progressBar()->Value(), shown);
    QCOMPARE(access.progressLabel()->GetText(), label);
}

// The strip that drags the window reaches from the top edge down to y 30 inclusive; 31 is the
// first row outside it.
void InstallerWindowTest::drag_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("drags");
    QTest::newRow("y 0") << 0 << true;
    QTest::newRow("y 30") << 30 << true;
    QTest::newRow("y 31") << 31 << false;
    QTest::newRow("y 200") << 200 << false;
}

void InstallerWindowTest::drag()
{
    QFETCH(int, y);
    QFETCH(bool, drags);
    Installer window;
    window.show();
    // The position is read once the window is exposed, so that its first placement on the screen
    // is not mistaken for a drag.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    InstallerTestAccess access(window);
    const QPoint start = window.pos();
    sendMouse(window, QEvent::MouseButtonPress, QPoint(100, y), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(access.dragging(), drags);
    // A move event names no button of its own and lists the held one in the buttons argument.
    // Going from (100, y) to (150, y + 40) asks for a shift of (50, 40).
    sendMouse(window, QEvent::MouseMove, QPoint(150, y + 40), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(window.pos(), drags ? start + QPoint(50, 40) : start);
    sendMouse(window, QEvent::MouseButtonRelease, QPoint(150, y + 40), Qt::LeftButton, Qt::NoButton);
    // Holds for the rows that never started a drag as well: after the release the flag is down in
    // either case.
    QVERIFY(!access.dragging());
}

void InstallerWindowTest::titleButtons_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("close");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("subCategory");
    // The page number is the index into this array, so the order must follow the window's pages:
    // start, progress, finished.
    const char *categories[] = {"install_panel", "install_progress", "install_over_panel"};
    for (int page = 0; page < 3; ++page) {
        // addRow() formats the row name like printf. Three pages with two buttons each give six
        // rows.
        QTest::addRow("page %d close", page) << page << true << categories[page] << "click_x";
        QTest::addRow("page %d minimise", page) << page << false << categories[page] << "click_small";
    }
}

void InstallerWindowTest::titleButtons()
{
    QFETCH(int, page);
    QFETCH(bool, close);
    QFETCH(QString, category);
    QFETCH(QString, subCategory);
    Installer window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    InstallerTestAccess access(window);
    access.showPage(page);
    // Cleared after the page is shown, so the count of exactly one event below covers the click
    // alone.
    m_world->events().clear();
    QVERIFY(ModalDialogDriver::clickButton(close ? access.closeButton() : access.minimizeButton()));
    QCOMPARE(m_world->events().events().size(), 1);
    QCOMPARE(m_world->events().last().params.value(QStringLiteral("category")).toString(), category);
    QCOMPARE(m_world->events().last().params.value(QStringLiteral("sub_category")).toString(), subCategory);
    // Closing hides the window at once, whereas the minimised state may arrive later from the
    // window system and is polled for.
    if (close)
        QVERIFY(!window.isVisible());
    else
        QTRY_VERIFY(window.isMinimized());
}

void InstallerWindowTest::agreementBox()
{
    Installer window;
    window.show();
    InstallerTestAccess access(window);
    m_world->events().clear();
    access.agreementCheck()->setChecked(true);
    QCOMPARE(countOf(m_world->events(), QStringLiteral("install_panel"), QStringLiteral("click_service")), 1);
    access.agreementCheck()->setChecked(false);
    // The total is still 1, so taking the tick away reports nothing, under any name.
    QCOMPARE(m_world->events().events().size(), 1);
}

void InstallerWindowTest::agreementLinks()
{
    m_world->env().setSettings({{QStringLiteral("legalPagesBaseUrl"), QStringLiteral("https://legal.example.test")}});
    // The new settings take effect through reload(), and both steps come before the window is
    // built, because the links are read from the fresh window.
    installer_core::settings::reload();
    UrlRecorder recorder;
    Installer window;
    InstallerTestAccess access(window);
    QList<QString> links;
    for (const kite_components::KiteTextSegment &segment : access.agreementCheck()->Segments())
        if (!segment.href_.isEmpty())
            links << segment.href_;
    // The order counts: the terms first, then the privacy policy. The extra parentheses keep the
    // macro from splitting the list at its comma.
    QCOMPARE(links, (QList<QString>{QStringLiteral("https://legal.example.test/static/en/terms-of-service.html"),
                                    QStringLiteral("https://legal.example.test/static/en/privacy-policy.html")}));
    MessageLog log;
    emit access.agreementCheck()->segmentClicked(0, links[0]);
    // A link to a local file sent through the same signal must not be opened: the recorder ends up
    // with the first address alone.
    emit access.agreementCheck()->segmentClicked(1, QStringLiteral("file:///etc/passwd"));
    QCOMPARE(recorder.urls(), QList<QUrl>{QUrl(links[0])});
    QVERIFY(log.contains(QStringLiteral("[OpenUrl] https://legal.example.test/static/en/terms-of-service.html")));
    // Puts the settings back to empty and reloads them, so the base address does not carry over
    // into the tests that follow.
    m_world->env().setSettings({});
    installer_core::settings::reload();
}

void InstallerWindowTest::runningTip()
{
    Installer window;
    window.show();
    const QString name = QStringLiteral("InstallCallInstallDialog");
    window.showRunningTip();
    QVERIFY(waitForTopLevel(name));
    // A second call while the tip is open must not add another. The short wait gives a wrongly
    // opened one time to appear before the count.
    window.showRunningTip();
    QTest::qWait(50);
    QCOMPARE(visibleTopLevels(name), 1);
    QWidget *tip = ModalDialogDriver::findDialog(name);
    // The QPointer turns null if the dialog is deleted, so the check after the click accepts both
    // a hidden and a destroyed tip.
    QPointer<QWidget> first = tip;
    QVERIFY(ModalDialogDriver::clickButton(
        tip->findChild<QAbstractButton *>(QStringLiteral("dialog_default_buttons_default_yes_"))));
    QTRY_VERIFY(!first || !first->isVisible());
    window.showRunningTip();
    QVERIFY(waitForTopLevel(name));
    // The third call has to bring a new dialog. If the first was deleted, its address may be used
    // again, so a null QPointer counts as proof too.
    QVERIFY(ModalDialogDriver::findDialog(name) != first.data() || !first);
}

void InstallerWindowTest::finishStartsLauncher()
{
    Installer window;
    window.show();
    InstallerTestAccess access(window);
    const QString root = access.installPath();
    QVERIFY(QDir().mkpath(root));
    const QString record = m_world->path(QStringLiteral("launcher.record"));
    const QString script = QStringLiteral("#!/bin/sh\necho \"$# $PWD\" > '%1'\n").arg(record);
    QVERIFY(TestEnvironment::writeFile(root + QStringLiteral("/Launcher"), script.toUtf8()));
    // The script needs the execute bit to be started and the read bit for the shell to read it.
    QFile::setPermissions(root + QStringLiteral("/Launcher"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    access.showPage(2);
    QVERIFY(ModalDialogDriver::clickButton(access.finishButton()));
    QCOMPARE(countOf(m_world->events(), QStringLiteral("install_over_panel"), QStringLiteral("click_start")), 1);
    QVERIFY(!window.isVisible());
    // The launcher runs as a separate process and finishes in its own time. The size is polled,
    // not the existence, because the shell creates the file empty before echo fills it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, 20000);
    // No arguments are passed and the working directory is the install folder. The canonical path
    // is compared because symbolic links in the root could otherwise give a different spelling.
    QCOMPARE(TestEnvironment::readFile(record).trimmed(), ("0 " + QFileInfo(root).canonicalFilePath()).toUtf8());
}

void InstallerWindowTest::finishWithoutLauncher()
{
    Installer window;
    window.show();
    InstallerTestAccess access(window);
    access.showPage(2);
    MessageLog log;
    // The active modal widget: the notice is named like the window.
    ModalDialogDriver driver;
    // Runs on the dialog before its button is clicked. As the name cannot tell the notice from the
    // window, the pointer and the modal flag do.
    driver.then([&](QWidget *dialog) {
        if (dialog == &window || !dialog->isModal())
            driver.fail(QStringLiteral("the start failure is not a dialog of its own"));
    });
    driver.click(QStringLiteral("dialog_default_buttons_default_yes_"));
    // Started before the click, since the modal notice is answered while the click is still being
    // handled; finished() is checked right after it returns.
    driver.start();
    QVERIFY(ModalDialogDriver::clickButton(access.finishButton()));
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    // The window closes even though nothing could be started.
    QVERIFY(!window.isVisible());
    QVERIFY(log.contains(QStringLiteral("file is exist: false")));
}

void InstallerWindowTest::registeredInstallPath_data()
{
    // The entry's "InstallLocation" is a file the user can write: it becomes the default only
    // where an installation of ours stands.
    QTest::addColumn<QString>("registered"); // relative to the test's root; "home"; empty: none
    QTest::addColumn<bool>("stub");          // the location holds the start stub
    QTest::addColumn<bool>("taken");
    QTest::newRow("earlier installation") << "Games/VeldmarkLauncherGlobal" << true << true;
    QTest::newRow("nothing registered") << "" << false << false;
    QTest::newRow("no stub in it") << "Games/VeldmarkLauncherGlobal" << false << false;
    // This row and the two below do have the stub in place, so the refusal can come just from
    // which folder it is: the home folder, a user folder or a base folder.
    QTest::newRow("the home folder") << "home" << true << false;
    QTest::newRow("the user's documents") << "home/Documents" << true << false;
    QTest::newRow("a base folder") << "data" << true << false;
}

void InstallerWindowTest::registeredInstallPath()
{
    QFETCH(QString, registered);
    QFETCH(bool, stub);
    QFETCH(bool, taken);
    // Makes home/Documents the documents folder for this run; QStandardPaths reads that file on
    // Linux. It must be written before the window picks its default path.
    QVERIFY(TestEnvironment::writeFile(m_world->path(QStringLiteral("config/user-dirs.dirs")),
                                       "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"));
    const QString location = registered == QLatin1String("home") ? QDir::homePath() : m_world->path(registered);
    // With nothing registered the value is not written at all, rather than written empty.
    if (!registered.isEmpty()) {
        QVERIFY(QDir().mkpath(location));
        if (stub)
            QVERIFY(TestEnvironment::writeFile(location + QStringLiteral("/Launcher"), "stub"));
        CommonSDKTools::uninstallRegistry().setValue(QStringLiteral("InstallLocation"), location);
    }
    Installer window;
    // A refused location falls back to the standard folder under programs; an accepted one is used
    // as registered, with nothing appended.
    QCOMPARE(InstallerTestAccess(window).installPath(),
             taken ? location : m_world->path(QStringLiteral("programs/VeldmarkLauncherGlobal")));
}

// Creates the QApplication that the widgets and the qApp property need, then runs the slots. The
// moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(InstallerWindowTest)
#include "tst_installerwindow.moc"
