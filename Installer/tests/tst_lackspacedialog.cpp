// The lack-of-space dialog: its size texts and path, and its two ways out as the installer
// window tracks them.
#include "Installer.h"
#include "InstallerTestAccess.h"
#include "dialogs/InstallPathLackSpaceDialog.h"
#include "payload/PayloadSize.h"

#include "KiteLabel.h"
#include "KiteLineEdit.h"
#include "translation/TranslationManager.h"

#include "MessageLog.h"
#include "ModalDialogDriver.h"
#include "RecordingEventSink.h"
#include "InstallerTestWorld.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using kite_components::KiteLabel;
using kite_components::KiteLineEdit;

namespace {

// The left side is widened before the shift, so products with these constants are 64-bit; in plain
// int, 2 * 2^30 would already overflow.
constexpr qint64 kMiB = qint64(1) << 20;
constexpr qint64 kGiB = qint64(1) << 30;

// A label that is not found gives "<missing>" instead of a null dereference, so a renamed object
// shows up as a readable comparison failure.
QString labelText(QWidget &dialog, const char *name)
{
    auto *label = dialog.findChild<KiteLabel *>(QString::fromLatin1(name));
    return label ? label->GetText() : QStringLiteral("<missing>");
}

// The wait runs the event loop for up to 10 seconds. Its result is dropped because the second
// lookup tells the same: the dialog, or null, which the caller has to check.
QWidget *openDialog()
{
    (void)QTest::qWaitFor([] { return ModalDialogDriver::findDialog(QStringLiteral("InstallPathLackSpaceDialog")); }, 10000);
    return ModalDialogDriver::findDialog(QStringLiteral("InstallPathLackSpaceDialog"));
}

// Keeps the sink's order and any duplicates, so comparing the result with a list checks order and
// count as well as content.
QStringList subCategories(const RecordingEventSink &sink, const QString &category)
{
    QStringList found;
    for (const RecordingEventSink::Event &event : sink.events())
        if (event.params.value(QStringLiteral("category")).toString() == category)
            found << event.params.value(QStringLiteral("sub_category")).toString();
    return found;
}

} // namespace

class LackSpaceDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showsTheSizesAndThePath();
    void elidesALongPath();
    void waysOut_data();
    void waysOut();

private:
    // Built afresh for each test and each data row, so events recorded by one row do not reach the
    // next.
    std::unique_ptr<InstallerTestWorld> m_world;
};

void LackSpaceDialogTest::init()
{
    m_world = std::make_unique<InstallerTestWorld>();
}

// Without this reset, the assignment in init would build the next world while the old one still
// existed.
void LackSpaceDialogTest::cleanup()
{
    m_world.reset();
}

void LackSpaceDialogTest::showsTheSizesAndThePath()
{
    const QString path = m_world->path(QStringLiteral("programs/VeldmarkLauncherGlobal"));
    // 1.2 * 2^30 is cut to 1288490188 bytes and still reads 1.20GB; 500 MiB stays below one GiB
    // and is shown in MB with one decimal.
    InstallPathLackSpaceDialog dialog(qint64(1.2 * kGiB), 500 * kMiB, path);
    QCOMPARE(labelText(dialog, "InstallPathLackSpaceDialog_needSize"), QStringLiteral("1.20GB"));
    QCOMPARE(labelText(dialog, "InstallPathLackSpaceDialog_availableSize"), QStringLiteral("500.0MB"));
    QCOMPARE(labelText(dialog, "InstallPathLackSpaceDialog_needLabel"), QStringLiteral("Required Space: "));
    auto *edit = dialog.findChild<KiteLineEdit *>(QStringLiteral("InstallPathLackSpaceDialog_pathEdit"));
    QVERIFY(edit->isReadOnly());
    // Whether the path fits depends on the font and on how long the test folder's path is, so the
    // full text and one ending in an ellipsis both pass.
    QVERIFY2(edit->text() == path || edit->text().endsWith(QChar(0x2026)), qPrintable(edit->text()));
}

void LackSpaceDialogTest::elidesALongPath()
{
    // 1 + 200 + 23 = 224 characters: to fit 385 pixels they would have to average under 1.8 pixels
    // each, so elision is certain with any readable font.
    const QString path = QStringLiteral("/") + QString(200, QLatin1Char('p')) + QStringLiteral("/VeldmarkLauncherGlobal");
    InstallPathLackSpaceDialog dialog(kGiB, kMiB, path);
    auto *edit = dialog.findChild<KiteLineEdit *>(QStringLiteral("InstallPathLackSpaceDialog_pathEdit"));
    QVERIFY(edit->text() != path);
    QVERIFY(edit->text().endsWith(QChar(0x2026)));
    QVERIFY(QFontMetrics(edit->font()).horizontalAdvance(edit->text()) <= 385);
}

void LackSpaceDialogTest::waysOut_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("confirm") << true << QStringList{"explore", "click_confirm"};
    QTest::newRow("close button") << false << QStringList{"explore", "click_x"};
}

void LackSpaceDialogTest::waysOut()
{
    QFETCH(bool, confirm);
    QFETCH(QStringList, events);
    setLauncherArchiveSizeSource([] { return 200 * kMiB; });
    // 1199 / 1024 = 1.1709, which rounds to 1.17GB. The required size rounds to the same text, so
    // the labels look equal although the space falls short.
    qputenv("VELDMARK_FREE_BYTES", QByteArray::number(1199 * kMiB));
    Installer window;
    window.show();
    InstallerTestAccess access(window);
    QVERIFY(ModalDialogDriver::clickButton(access.quickInstallButton()));
    QWidget *dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(labelText(*dialog, "InstallPathLackSpaceDialog_needSize"), QStringLiteral("1.17GB"));
    QCOMPARE(labelText(*dialog, "InstallPathLackSpaceDialog_availableSize"), QStringLiteral("1.17GB"));
    // The dialog may be deleted as it closes; the guarded pointer then turns null and the wait
    // below does not touch freed memory.
    QPointer<QWidget> alive = dialog;
    QSignalSpy closed(dialog, SIGNAL(sig_close(bool)));
    MessageLog log;
    auto *lack = qobject_cast<InstallPathLackSpaceDialog *>(dialog);
    QAbstractButton *button = confirm ? dialog->findChild<QAbstractButton *>(
                                            QStringLiteral("InstallPathLackSpaceDialog_confirmButton"))
                                      : static_cast<QAbstractButton *>(lack->GetCloseButton().data());
    QVERIFY(ModalDialogDriver::clickButton(button));
    QTRY_VERIFY(!alive || !alive->isVisible());
    QCOMPARE(subCategories(m_world->events(), QStringLiteral("quick_installation_disk_shortage_panel")), events);
    // Only confirming emits sig_close; the close button leaves the spy empty.
    QCOMPARE(closed.size(), confirm ? 1 : 0);
    QCOMPARE(log.contains(QStringLiteral("InstallPathLackSpaceDialog close-------------")), confirm);
    QCOMPARE(access.page(), 0);
    QVERIFY(window.isVisible());
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(LackSpaceDialogTest)
#include "tst_lackspacedialog.moc"
