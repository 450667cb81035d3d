// The close-choice dialog run modally and driven from a timer, with the settings store over a
// file of the test's own: what confirming and closing store, return and report.
#include "CommonWidget/configclosedialog.h"
#include "Setting/NxSDKSetting.h"

#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"
#include "translation/TranslationManager.h"

#include "ModalDialogDriver.h"
#include "RecordingEventSink.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteTextBrowser;

namespace {

// These are object names: kDialogName is passed to the dialogs built here, the option and button
// names go to the driver for its clicks, and kTray and kExit also serve findChild. A renamed
// object therefore has to be renamed here too.
const QString kDialogName = QStringLiteral("VeldmakLauncher");
const QString kTray = QStringLiteral("NxConfigCloseDialog_m_quit2SysTray");
const QString kExit = QStringLiteral("NxConfigCloseDialog_m_directClose");
const QString kConfirm = QStringLiteral("dialog_default_buttons_default_yes_");
const QString kTitleClose = QStringLiteral("KiteWindow_closebtn");

// A file that cannot be opened gives an empty array, the same as an empty file, so a comparison of
// two results does not tell a missing file from an empty one.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the order of the events and any repeats, so comparing the whole list also checks how many
// close_panel reports were sent. Events under another name or category are passed over and do not
// fail a test.
QStringList homeSubCategories(const RecordingEventSink &sink)
{
    QStringList found;
    const QList<RecordingEventSink::Event> events = sink.events();
    for (const RecordingEventSink::Event &event : events) {
        if (event.name != QLatin1String("home"))
            continue;
        if (event.params.value(QStringLiteral("category")).toString() == QLatin1String("close_panel"))
            found << event.params.value(QStringLiteral("sub_category")).toString();
    }
    return found;
}

// Looks the key up in the same catalogue the test loaded, so the layout checks follow a rewording
// of the catalogue's text.
QString translated(const QString &key)
{
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"));
}

} // namespace

class TestConfigCloseDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void choiceAndResult_data();
    void choiceAndResult();
    void confirmStoresBeforeTheDialogCloses();
    void layoutAndTexts();

private:
    // Held by pointer so that init() can put a new directory in place for the next test;
    // QTemporaryDir deletes its directory when destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_confFile;
};

void TestConfigCloseDialog::initTestCase()
{
    // The catalogue and the style manager are process-wide, so setting them once covers all tests.
    // layoutAndTexts() relies on English being loaded.
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void TestConfigCloseDialog::init()
{
    // Qt Test calls init() before each test function and again before each data row, so no row
    // sees a choice stored by an earlier one. The file itself is only named here, not created.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_confFile = m_dir->filePath(QStringLiteral("app.conf.dat"));
}

void TestConfigCloseDialog::cleanup()
{
    m_dir.reset();
}

void TestConfigCloseDialog::choiceAndResult_data()
{
    // The clicks before the last, the last click, then what the check marks show before that
    // last click, the modal result, the stored choice and the reports.
    QTest::addColumn<bool>("storedBefore");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("finalClick");
    QTest::addColumn<bool>("trayCheckedAtEnd");
    QTest::addColumn<bool>("exitCheckedAtEnd");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("storedAfter");
    QTest::addColumn<QStringList>("reports");
    const QStringList know{"click_know"};
    // The store starts at true, yet the tray option is the checked one: the dialog does not open
    // on the stored choice. Confirming without a click then turns the stored true into false.
    QTest::newRow("confirm untouched: tray") << true << QStringList{} << kConfirm << true << false
                                             << 1 << false << know;
    QTest::newRow("exit, then confirm") << false << QStringList{kExit} << kConfirm << false << true
                                        << 1 << true << know;
    // The two options act as a pair that swaps: tray is checked at the start, a click on it
    // unchecks it and checks exit, and confirm stores true. The last confirm row does two such
    // swaps, tray to exit and back, and stores false.
    QTest::newRow("click on the checked tray option switches to exit")
        << false << QStringList{kTray} << kConfirm << false << true << 1 << true << know;
    QTest::newRow("exit, then tray again") << true << QStringList{kExit, kTray} << kConfirm << true
                                           << false << 1 << false << know;
    // The same button twice in a row would meet the button's click cooldown.
    QTest::newRow("click on the checked exit option switches back")
        << true << QStringList{kTray, kExit} << kConfirm << true << false << 1 << false << know;
    // Exit is checked when the title button is clicked, but the store stays at false: a choice
    // counts once it is confirmed. Result 2 tells this way out from a confirm, which gives 1.
    QTest::newRow("title close stores nothing") << false << QStringList{kExit} << kTitleClose
                                                << false << true << 2 << false
                                                << QStringList{"click_x"};
    // The reverse case: the marks show tray while the store holds true, and closing must not write
    // the shown mark over it.
    QTest::newRow("title close keeps an earlier exit") << true << QStringList{} << kTitleClose
                                                       << true << false << 2 << true
                                                       << QStringList{"click_x"};
}

void TestConfigCloseDialog::choiceAndResult()
{
    QFETCH(bool, storedBefore);
    QFETCH(QStringList, options);
    QFETCH(QString, finalClick);
    QFETCH(bool, trayCheckedAtEnd);
    QFETCH(bool, exitCheckedAtEnd);
    QFETCH(int, result);
    QFETCH(bool, storedAfter);
    QFETCH(QStringList, reports);

    NxSDKSetting settings(m_confFile);
    settings.setDirectClose(storedBefore);
    // Taken after setDirectClose() and before the dialog exists, so that any later difference in
    // the bytes comes from the dialog.
    const QByteArray fileBefore = contentOf(m_confFile);
    RecordingEventSink sink;
    NxConfigCloseDialog dialog(kDialogName, nullptr, &settings);

    bool trayChecked = false;
    bool exitChecked = false;
    ModalDialogDriver driver(kDialogName);
    // The clicks are queued here and carried out once exec() is running. With an empty option list
    // the check marks are read as the dialog opened.
    for (const QString &option : std::as_const(options))
        driver.click(option);
    // Reads the marks as a step of its own between the option clicks and the last click, which
    // closes the dialog. The captured locals outlive the step because it runs inside exec() below.
    driver.then([&](QWidget *shown) {
        trayChecked = shown->findChild<KiteIconTextButton *>(kTray)->isChecked();
        exitChecked = shown->findChild<KiteIconTextButton *>(kExit)->isChecked();
    });
    driver.click(finalClick);
    // Has to come before exec(), which does not return until the dialog is closed; the driver
    // works from within that nested event loop.
    driver.start();
    QCOMPARE(dialog.exec(), result);
    // The modal result alone does not show that all the steps ran, so the driver is asked as well,
    // and its own account becomes the failure message.
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    QCOMPARE(driver.dialog(), &dialog);
    QVERIFY(!dialog.isVisible());

    QCOMPARE(trayChecked, trayCheckedAtEnd);
    QCOMPARE(exitChecked, exitCheckedAtEnd);
    QCOMPARE(settings.isDirectClose(), storedAfter);
    // A second settings object over the same file shows that the choice reached the file and not
    // just the object the dialog was given.
    QCOMPARE(NxSDKSetting(m_confFile).isDirectClose(), storedAfter);
    // Stricter than the value check above: a title close that rewrote the same choice in different
    // bytes would still fail.
    if (finalClick == kTitleClose)
        QCOMPARE(contentOf(m_confFile), fileBefore);
    QCOMPARE(homeSubCategories(sink), reports);
}

// The choice is in the store, and reported, by the time the dialog closes.
void TestConfigCloseDialog::confirmStoresBeforeTheDialogCloses()
{
    NxSDKSetting settings(m_confFile);
    NxConfigCloseDialog dialog(kDialogName, nullptr, &settings);
    RecordingEventSink sink;
    bool storedWhenClosed = false;
    QStringList reportedWhenClosed;
    // Looks at the file and the reports at the moment of the signal, since checks after exec()
    // could not tell whether storing came before or after closing. Both captured values start out
    // as false and empty, so a signal that never comes fails the test too.
    connect(&dialog, &kite_components::KiteWindow::sClosed, this, [&] {
        storedWhenClosed = NxSDKSetting(m_confFile).isDirectClose();
        reportedWhenClosed = homeSubCategories(sink);
    });
    ModalDialogDriver driver;
    driver.click(kExit).click(kConfirm).start();
    QCOMPARE(dialog.exec(), 1);
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    QVERIFY(settings.isDirectClose());
    QVERIFY(NxSDKSetting(m_confFile).isDirectClose());
    QVERIFY(storedWhenClosed);
    QCOMPARE(reportedWhenClosed, QStringList{"click_know"});
}

void TestConfigCloseDialog::layoutAndTexts()
{
    NxSDKSetting settings(m_confFile);
    NxConfigCloseDialog dialog(kDialogName, nullptr, &settings);
    dialog.show();
    // The isVisible() checks below need the dialog on screen. It is shown without exec(), so the
    // test goes on with the dialog open.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.objectName(), kDialogName);
    // Measures the content frame inside the shadow, not the whole window.
    QCOMPARE(dialog.GetShadowContentFrame()->width(), 528);
    QVERIFY(!dialog.isDirectClose());

    auto *tray = dialog.findChild<KiteIconTextButton *>(kTray);
    auto *exit = dialog.findChild<KiteIconTextButton *>(kExit);
    QVERIFY(tray && exit);
    QVERIFY(tray->isCheckable() && tray->isChecked());
    QVERIFY(exit->isCheckable() && !exit->isChecked());
    // The string is a lookup key and has to match the catalogue letter for letter, spelling
    // included.
    QCOMPARE(tray->GetText(), translated("minimun to system tray"));
    QCOMPARE(exit->GetText(), translated("Close and exit the launcher"));
    // The catalogue knows the keys: what shows is their English text, not the keys.
    QVERIFY(tray->GetText() != QLatin1String("minimun to system tray"));

    const auto *detail = dialog.findChild<KiteLabel *>(
        QStringLiteral("NxConfigCloseDialog_titleDetailLabel"));
    QVERIFY(detail);
    QCOMPARE(detail->GetText(), translated("You clicked the close button, hoping to:"));
    // These frames are checked for presence alone; the name is passed as the message so that a
    // failure says which one is absent.
    for (const QString &name : {QStringLiteral("NxConfigCloseDialog_totalfram"),
                                QStringLiteral("NxConfigCloseDialog_fram1"),
                                QStringLiteral("NxConfigCloseDialog_fram2")})
        QVERIFY2(dialog.findChild<QWidget *>(name), qPrintable(name));
    const auto *trayText = dialog.findChild<KiteTextBrowser *>(
        QStringLiteral("NxConfigCloseDialog_quitToTrayLabel"));
    const auto *exitText = dialog.findChild<KiteTextBrowser *>(
        QStringLiteral("NxConfigCloseDialog_directCloseLabel"));
    QVERIFY(trayText && exitText);
    // Compares just the opening words, which leaves the rest of the paragraph free to change.
    QVERIFY(trayText->GetText().startsWith(QLatin1String("Minimizing to the tray")));

    const QPointer<KiteIconTextButton> confirm = dialog.GetDefaultButtonYes();
    QVERIFY(confirm && confirm->isVisible());
    QCOMPARE(confirm->size(), QSize(160, 32));
    QCOMPARE(confirm->GetText(), translated("Got it"));
    // The dialog has a default "no" button as well, but keeps it hidden: confirm is the one
    // default button on offer.
    QVERIFY(!dialog.GetDefaultButtonNo()->isVisible());
    dialog.close();
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestConfigCloseDialog)
#include "tst_configclosedialog.moc"
