// The install-path dialog: the folder choice, the space measure and its gate, the close
// signal, the size texts and the tip of a long path.
#include "dialogs/InstallDialogStyle.h"
#include "dialogs/InstallPathDialog.h"

#include "KiteArrowTip.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteFrame.h"
#include "translation/TranslationManager.h"

#include "MessageLog.h"
#include "ModalDialogDriver.h"
#include "InstallerTestWorld.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using kite_components::KiteArrowTip;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;

namespace {

constexpr qint64 kMiB = qint64(1) << 20;
// 100 * kGiB is 107374182400, far beyond 32 bits, so the multiplication has to be done in qint64.
constexpr qint64 kGiB = qint64(1) << 30;

// The dialog's idea of free space comes from this variable. It can be changed while a dialog is
// open, which spaceDropsAfterOpening() uses, and a negative value stands for unknown space.
void setFreeBytes(qint64 bytes)
{
    qputenv("VELDMARK_FREE_BYTES", QByteArray::number(bytes));
}

// Searches the whole tree below the dialog by object name and type, and gives null when nothing
// fits both.
template<typename T>
T *child(QWidget &dialog, const char *name)
{
    return dialog.findChild<T *>(QString::fromLatin1(name));
}

// Asks isHidden() because isVisible() is false for a child as long as its dialog has not been
// shown, and several tests check before show().
bool warningVisible(QWidget &dialog)
{
    return !child<QWidget>(dialog, "InstallPathDialog_warningFrame")->isHidden();
}

bool continueEnabled(QWidget &dialog)
{
    return child<KiteIconTextButton>(dialog, "InstallPathDialog_continueButton")->isEnabled();
}

} // namespace

// The tests build the dialog from the bytes required, a start path, a parent and, where browsing
// is tested, a function in place of the folder chooser, so no native dialog opens. Each run gets
// its own world from init(); free space is steered through setFreeBytes().
class InstallPathDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void browse_data();
    void browse();
    void browseCancelled();
    void measuresTheParentOfAMissingFolder();
    void makesAPathWithoutParent();
    void spaceGate_data();
    void spaceGate();
    void spaceDropsAfterOpening();
    void closeButtonEmitsFalse();
    void formatSizes_data();
    void formatSizes();
    void pathTip_data();
    void pathTip();

private:
    std::unique_ptr<InstallerTestWorld> m_world;
};

void InstallPathDialogTest::init()
{
    m_world = std::make_unique<InstallerTestWorld>();
    // The environment belongs to the process, so a low value from an earlier test would carry
    // over. Plenty of space is the default, and the space tests override it.
    setFreeBytes(100 * kGiB);
}

void InstallPathDialogTest::cleanup()
{
    m_world.reset();
}

// The program folder name is appended to the picked folder, even if that already bears the same
// name. Picking the same folder twice does not nest it, and the root gives a single leading slash.
void InstallPathDialogTest::browse_data()
{
    QTest::addColumn<QStringList>("picks"); // relative to the test's root, "/" for the root
    QTest::addColumn<QString>("expected");  // the same
    QTest::newRow("a folder") << QStringList{"Games"} << "Games/VeldmarkLauncherGlobal";
    QTest::newRow("the same folder twice") << QStringList{"Games", "Games"} << "Games/VeldmarkLauncherGlobal";
    QTest::newRow("a folder already named so")
        << QStringList{"VeldmarkLauncherGlobal"} << "VeldmarkLauncherGlobal/VeldmarkLauncherGlobal";
    QTest::newRow("the file system root") << QStringList{"/"} << "/VeldmarkLauncherGlobal";
}

void InstallPathDialogTest::browse()
{
    QFETCH(QStringList, picks);
    QFETCH(QString, expected);
    // Leaves absolute paths as they are and places the others below the test's root. Picks and
    // expectations both go through it, so they stay comparable.
    auto absolute = [&](const QString &relative) {
        return relative.startsWith(QLatin1Char('/')) ? relative : m_world->path(relative);
    };
    for (const QString &pick : picks)
        QDir().mkpath(absolute(pick));
    QStringList captions;
    int next = 0;
    InstallPathDialog dialog(kMiB, m_world->path(QStringLiteral("start/VeldmarkLauncherGlobal")), nullptr,
                             [&](QWidget *, const QString &caption) {
                                 captions << caption;
                                 // Each browse takes the next pick, so the second call in the
                                 // two-pick row gets the second entry.
                                 return absolute(picks.value(next++));
                             });
    for (int i = 0; i < picks.size(); ++i)
        dialog.browsePath();
    QCOMPARE(dialog.selectedPath(), absolute(expected));
    QCOMPARE(child<KiteLabel>(dialog, "InstallPathDialog_pathLabel")->GetText(), absolute(expected));
    // value(0) gives an empty string if the chooser was never called, so the comparison fails
    // instead of indexing an empty list.
    QCOMPARE(captions.value(0), QStringLiteral("Select Installation Path"));
    // Browsing chooses a path and does not create the folder.
    QVERIFY(!QFileInfo::exists(absolute(expected)));
}

void InstallPathDialogTest::browseCancelled()
{
    const QString start = m_world->path(QStringLiteral("start/VeldmarkLauncherGlobal"));
    // An empty string is what a cancelled folder chooser returns; the path must stay as it was.
    InstallPathDialog dialog(kMiB, start, nullptr, [](QWidget *, const QString &) { return QString(); });
    dialog.browsePath();
    QCOMPARE(dialog.selectedPath(), start);
}

void InstallPathDialogTest::measuresTheParentOfAMissingFolder()
{
    QVERIFY(QDir().mkpath(m_world->path(QStringLiteral("Programs"))));
    const QString path = m_world->path(QStringLiteral("Programs/VeldmarkLauncherGlobal"));
    // The target is missing but its parent exists, so space can be measured there. The target is
    // not created, and Continue is enabled with 100 GiB free against 1 MiB needed.
    InstallPathDialog dialog(kMiB, path, nullptr);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(continueEnabled(dialog));
}

void InstallPathDialogTest::makesAPathWithoutParent()
{
    const QString path = m_world->path(QStringLiteral("gone/Games/VeldmarkLauncherGlobal"));
    // Here the parent is missing as well, and the constructor creates the whole path, unlike the
    // case above.
    InstallPathDialog dialog(kMiB, path, nullptr);
    QVERIFY(QFileInfo(path).isDir());
}

// 1200 MiB divided by 1024 is 1.171875, shown as 1.17GB. One byte less prints the same text and
// yet blocks, so the gate compares bytes, not the rounded figure. Unknown space, -1, does not
// block.
void InstallPathDialogTest::spaceGate_data()
{
    QTest::addColumn<qint64>("required");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("availableText");
    QTest::newRow("exactly enough") << 1200 * kMiB << 1200 * kMiB << false << "Storage available: 1.17GB";
    QTest::newRow("one byte short") << 1200 * kMiB << 1200 * kMiB - 1 << true << "Storage available: 1.17GB";
    QTest::newRow("unknown free space") << 1200 * kMiB << qint64(-1) << false << "Storage available: -1B";
}

void InstallPathDialogTest::spaceGate()
{
    QFETCH(qint64, required);
    QFETCH(qint64, available);
    QFETCH(bool, blocked);
    QFETCH(QString, availableText);
    setFreeBytes(available);
    QVERIFY(QDir().mkpath(m_world->path(QStringLiteral("Programs"))));
    // The log has to listen before the dialog is built, because the messages counted below come
    // from the measuring done in the constructor.
    MessageLog log;
    InstallPathDialog dialog(required, m_world->path(QStringLiteral("Programs/VeldmarkLauncherGlobal")), nullptr);
    // The dialog's own answers are compared with the widgets, so that state and display cannot
    // drift apart.
    QCOMPARE(dialog.spaceWarningShown(), blocked);
    QCOMPARE(dialog.continueBlocked(), blocked);
    QCOMPARE(warningVisible(dialog), blocked);
    QCOMPARE(continueEnabled(dialog), !blocked);
    QCOMPARE(child<KiteLabel>(dialog, "InstallPathDialog_needSpaceLabel")->GetText(),
             QStringLiteral("Storage required: 1.17GB"));
    QCOMPARE(child<KiteLabel>(dialog, "InstallPathDialog_availableSpaceLabel")->GetText(), availableText);
    QCOMPARE(log.messagesWith(QStringLiteral("free space unknown")).size(), available < 0 ? 1 : 0);
    QCOMPARE(log.messagesWith(QStringLiteral("select path has no space")).size(), blocked ? 1 : 0);

    QSignalSpy closed(&dialog, &InstallPathDialog::sig_close);
    dialog.show();
    if (!blocked) {
        QVERIFY(ModalDialogDriver::clickButton(child<KiteIconTextButton>(dialog, "InstallPathDialog_continueButton")));
        QCOMPARE(closed.size(), 1);
        // The signal's argument tells how the dialog ended: true for Continue, false for the close
        // button, as closeButtonEmitsFalse() shows.
        QCOMPARE(closed[0][0].toBool(), true);
    }
}

void InstallPathDialogTest::spaceDropsAfterOpening()
{
    QVERIFY(QDir().mkpath(m_world->path(QStringLiteral("Programs"))));
    // Created on the heap and watched by a QPointer, because closing makes this dialog delete
    // itself and the test must notice if that happens here.
    auto *dialog = new InstallPathDialog(1200 * kMiB, m_world->path(QStringLiteral("Programs/VeldmarkLauncherGlobal")),
                                         nullptr);
    QPointer<InstallPathDialog> alive = dialog;
    dialog->show();
    QSignalSpy closed(dialog, &InstallPathDialog::sig_close);
    // The dialog opened with 100 GiB free. Dropping to 100 MiB, below the 1200 MiB needed, shows
    // that the click measures again instead of relying on the first result.
    setFreeBytes(100 * kMiB);
    MessageLog log;
    QVERIFY(ModalDialogDriver::clickButton(child<KiteIconTextButton>(*dialog, "InstallPathDialog_continueButton")));
    QCOMPARE(closed.size(), 0);
    QVERIFY(warningVisible(*dialog));
    QVERIFY(dialog->spaceWarningShown());
    QVERIFY(log.contains(QStringLiteral("[InstallPathDialog] continue install blocked: insufficient disk space, path:")));
    // Lets queued events run, so a close or a deferred deletion set off by the click would show up
    // in the next check.
    QTest::qWait(20);
    QVERIFY(alive && alive->isVisible());
    // The dialog stayed open and has no parent, so the test has to delete it.
    delete dialog;
}

void InstallPathDialogTest::closeButtonEmitsFalse()
{
    auto *dialog = new InstallPathDialog(kMiB, m_world->path(QStringLiteral("VeldmarkLauncherGlobal")), nullptr);
    QPointer<InstallPathDialog> alive = dialog;
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QSignalSpy closed(dialog, &InstallPathDialog::sig_close);
    QVERIFY(ModalDialogDriver::clickButton(dialog->GetCloseButton()));
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed[0][0].toBool(), false);
    // Deletion follows through the event loop after the signal, hence the polling. That is also
    // why this dialog must not live on the stack.
    QTRY_VERIFY(!alive);
}

// Below 2^20 the size is printed in plain bytes, with no KB step; below 2^30 in MB with one
// decimal, and from there in GB with two. Negative values fall into the first group.
void InstallPathDialogTest::formatSizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("1023") << qint64(1023) << "1023B";
    QTest::newRow("2^20 - 1") << kMiB - 1 << "1048575B";
    QTest::newRow("5 MiB") << 5 * kMiB << "5.0MB";
    // The unit is chosen before rounding: 2^30 - 1 bytes are just under 1024 MB, so they round up
    // to 1024.0MB and do not become 1.00GB.
    QTest::newRow("2^30 - 1") << kGiB - 1 << "1024.0MB";
    QTest::newRow("2^30") << kGiB << "1.00GB";
    // The product 1288490188.8 is cut to a whole number of bytes, which still rounds to 1.20.
    QTest::newRow("1.2 GiB") << qint64(1.2 * kGiB) << "1.20GB";
    QTest::newRow("negative") << qint64(-5) << "-5B";
}

void InstallPathDialogTest::formatSizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatSize(bytes), text);
}

void InstallPathDialogTest::pathTip_data()
{
    QTest::addColumn<QString>("folder"); // relative to the test's root, or absolute
    QTest::addColumn<bool>("tip");
    QTest::newRow("short") << "/" << false;
    // 60 + 8 + 40 gives 108 characters on top of the test's root. The length is spread over
    // several folders because file systems limit the length of a single name.
    QTest::newRow("long") << QString(60, QLatin1Char('x')) + QStringLiteral("/deeper/") + QString(40, QLatin1Char('y'))
                          << true;
}

void InstallPathDialogTest::pathTip()
{
    QFETCH(QString, folder);
    QFETCH(bool, tip);
    const QString picked = folder.startsWith(QLatin1Char('/')) ? folder : m_world->path(folder);
    QVERIFY(QDir().mkpath(picked));
    InstallPathDialog dialog(kMiB, m_world->path(QStringLiteral("a")), nullptr,
                             [&](QWidget *, const QString &) { return picked; });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.browsePath();
    // Gives the layout time to settle after the new path, since whether the text fits depends on
    // the label's width.
    QTest::qWait(50);
    auto *label = child<KiteLabel>(dialog, "InstallPathDialog_pathLabel");
    // Enter is sent by hand, so the result does not depend on where the real pointer is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(label, &enter);
    QCOMPARE(KiteArrowTip::GetInstance()->IsTargeting(label), tip);
    // The tip is one shared object, so the hover is ended before the label it may point at is
    // destroyed.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(label, &leave);
}

QTEST_MAIN(InstallPathDialogTest)
#include "tst_installpathdialog.moc"
