// The settings dialog's Download page: the shown state for the stored pair, the edit pulled
// into range, what is stored and told to the engine for each choice, and one run against the
// real download engine.
#include "SettingDialogKit.h"

#include "DownloadGameManager.h"
#include "Setting/NxSDKSetting.h"
#include "TopBar/settingspeedlimit.h"

#include "KiteLabel.h"
#include "KiteLineEditFrame.h"
#include "KiteListWidget.h"

#include <QLineEdit>
#include <QtTest>

using kite_components::KiteLabel;
using kite_components::KiteLineEditFrame;
using kite_components::KiteListWidget;

// Checks both directions of the Download page: how a stored pair of speeds becomes a button choice
// and a KB/s text, and how the user's input returns as bytes per second to the settings and the
// engine. A test usually stores a pair, opens the dialog, fetches the widgets with
// openDownloadPage, acts on them and compares storedPair with the calls recorded by the kit's
// engine. Storing comes before opening, so that the page is filled from the values under test. The
// last test uses the launcher's default speed limit in place of the recording engine.
class TestSettingsDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shownForStoredPair_data();
    void shownForStoredPair();
    void typingPullsIntoRange_data();
    void typingPullsIntoRange();
    void emptyEditStoresMinimumOnFocusLoss();
    void limitThenNoLimit();
    void focusLossWithoutLimitStoresOnlyTheLastLimit();
    void overlongDigitsCountAsMaximum();
    void realEngineTakesTheLimit();
};

namespace {

// Borrowed pointers into one dialog: they own nothing and must not be used once that dialog is
// deleted.
struct DownloadPage
{
    QAbstractButton *noLimit = nullptr;
    QAbstractButton *limit = nullptr;
    KiteLineEditFrame *edit = nullptr;
    KiteLabel *unit = nullptr;

    // Needs edit to have been found; there is no null check.
    QLineEdit *line() const { return edit->GetLineEdit(); }
    QString text() const { return line()->text(); }
};

DownloadPage openDownloadPage(NxSDKSettingDialog *dialog)
{
    // The page is built when its row is first chosen, so this has to come before the lookups,
    // which would otherwise find nothing.
    dialog->findChild<KiteListWidget *>()->setCurrentRow(1);
    DownloadPage page;
    page.noLimit = dialog->findChild<QAbstractButton *>(QStringLiteral("noDownloadSpeedLimit"));
    page.limit = dialog->findChild<QAbstractButton *>(QStringLiteral("DownloadSpeedLimit"));
    // The edit is looked up by type, not by name, so this takes the first KiteLineEditFrame in the
    // dialog.
    page.edit = dialog->findChild<KiteLineEditFrame *>();
    page.unit = dialog->findChild<KiteLabel *>(QStringLiteral("unitLabel"));
    return page;
}

// The first value is the speed in force, with 0 for no limit; the second is the limit last used,
// kept while no limit applies.
void store(qint64 speed, qint64 lastLimit)
{
    NxSDKSetting::instance()->setDownloadSpeed(speed);
    NxSDKSetting::instance()->setDownloadSpeedLimit(lastLimit);
}

QPair<qint64, qint64> storedPair()
{
    // Reads through a separate settings object, not the shared instance that store() writes to, so
    // the tests compare what was really stored.
    const std::unique_ptr<NxSDKSetting> stored = SettingDialogKit::storedSettings();
    return {stored->downloadSpeed(), stored->downloadSpeedLimit()};
}

QVariantHash downloadEvent(const SettingDialogKit &kit)
{
    // Needs at least one recorded event. Only three parameters are picked out, so any others the
    // event carries are not compared.
    const RecordingEventSink::Event event = kit.settingEvents().last();
    return {{"sub_category", event.params.value("sub_category")},
            {"before", event.params.value("before")},
            {"result", event.params.value("result")}};
}

void typeText(QLineEdit *line, const QString &text)
{
    line->clear();
    // Sends one key at a time, so the page reacts after every character, as it does for a user.
    // Typing 20000 passes through 2, 20, 200 and 2000 before it goes over the maximum.
    QTest::keyClicks(line, text);
}

} // namespace

void TestSettingsDownload::initTestCase()
{
    SettingDialogKit::prepareProcess();
}

void TestSettingsDownload::shownForStoredPair_data()
{
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<qint64>("lastLimit");
    QTest::addColumn<bool>("limited");
    QTest::addColumn<QString>("text");
    // A large stored value is in bytes per second: 2097152 / 1024 = 2048.
    QTest::newRow("2048 KB/s in force") << qint64(2097152) << qint64(0) << true << "2048";
    // A speed in force wins over the last limit, so 5000 is not shown.
    QTest::newRow("in force, another last") << qint64(2097152) << qint64(5000) << true << "2048";
    QTest::newRow("nothing stored") << qint64(0) << qint64(0) << false << "1024";
    // Small values are read as KB/s already, so 5000 stays 5000, while 3145728 in the next row is
    // divided by 1024 to give 3072. The rows place the change of unit somewhere between 524288 and
    // 2097152.
    QTest::newRow("small last limit is KB/s") << qint64(0) << qint64(5000) << false << "5000";
    QTest::newRow("last limit in bytes") << qint64(0) << qint64(3145728) << false << "3072";
    // Read as bytes, 20000 would be about 19 KB/s and end at the minimum; the expected 10240 shows
    // that it is read as KB/s and cut to the maximum.
    QTest::newRow("last limit above range") << qint64(0) << qint64(20000) << false << "10240";
    // 524288 bytes would be 512 KB/s, but the value still counts as KB/s and is therefore cut to
    // 10240.
    QTest::newRow("small in force is KB/s, clamped") << qint64(524288) << qint64(0) << true << "10240";
    QTest::newRow("below range") << qint64(0) << qint64(100) << false << "1024";
}

void TestSettingsDownload::shownForStoredPair()
{
    QFETCH(qint64, speed);
    QFETCH(qint64, lastLimit);
    QFETCH(bool, limited);
    QFETCH(QString, text);
    SettingDialogKit kit;
    store(speed, lastLimit);
    NxSDKSettingDialog *dialog = kit.openDialog();
    const DownloadPage page = openDownloadPage(dialog);
    QCOMPARE(page.limit->isChecked(), limited);
    QCOMPARE(page.noLimit->isChecked(), !limited);
    QCOMPARE(page.text(), text);
    // Without a limit the edit is locked twice over, read-only and disabled; with one it is open
    // in both respects.
    QCOMPARE(page.line()->isReadOnly(), !limited);
    QCOMPARE(page.edit->isEnabled(), limited);
    QCOMPARE(page.edit->GetBackgroundColorParams(), limited ? QStringLiteral("#171717") : QStringLiteral("#1B1B1B"));
    QCOMPARE(page.unit->GetTextColorParams(), limited ? QStringLiteral("#CECECE") : QStringLiteral("#59CECECE"));
    QCOMPARE(page.unit->text(), QStringLiteral("KB/S(1024~10240)"));
    // Building the page stores nothing and tells the engine nothing.
    QCOMPARE(storedPair(), qMakePair(speed, lastLimit));
    QVERIFY(kit.engine.calls.isEmpty());
    // Opening is the only event: filling in the stored state must not be reported as a choice.
    QCOMPARE(kit.settingSubCategories(), QStringList{"explore"});
    dialog->close();
}

// Too large a number is cut at once, too small a one is raised only on Return. Typing 4096 passes
// through 4, 40 and 409, all below the minimum, so raising them at once would make the number
// impossible to type.
void TestSettingsDownload::typingPullsIntoRange_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("pressReturn");
    QTest::addColumn<QString>("shown");
    QTest::newRow("above range at once") << "20000" << false << "10240";
    QTest::newRow("the maximum") << "10240" << false << "10240";
    QTest::newRow("one above") << "10241" << false << "10240";
    QTest::newRow("small without return") << "10" << false << "10";
    QTest::newRow("small and return") << "10" << true << "1024";
    QTest::newRow("in range and return") << "4096" << true << "4096";
    QTest::newRow("letters refused") << "ab12" << false << "12";
    // Already the fifth digit gives 12345, which is above 10240; the digits after it must not get
    // past the maximum either.
    QTest::newRow("twenty digits") << "12345678901234567890" << false << "10240";
}

void TestSettingsDownload::typingPullsIntoRange()
{
    QFETCH(QString, typed);
    QFETCH(bool, pressReturn);
    QFETCH(QString, shown);
    SettingDialogKit kit;
    // A limit in force makes the edit writable; with 0 as the speed it would be read-only and
    // refuse the keys.
    store(2097152, 2097152);
    NxSDKSettingDialog *dialog = kit.openDialog();
    const DownloadPage page = openDownloadPage(dialog);
    typeText(page.line(), typed);
    if (pressReturn)
        QTest::keyClick(page.line(), Qt::Key_Return);
    QCOMPARE(page.text(), shown);
    // Typing stores nothing; the focus leaving or a choice does.
    QCOMPARE(storedPair(), qMakePair(qint64(2097152), qint64(2097152)));
    QVERIFY(kit.engine.calls.isEmpty());
    dialog->close();
}

void TestSettingsDownload::emptyEditStoresMinimumOnFocusLoss()
{
    SettingDialogKit kit;
    store(2097152, 2097152);
    NxSDKSettingDialog *dialog = kit.openDialog();
    const DownloadPage page = openDownloadPage(dialog);
    page.line()->clear();
    // Runs the focus-loss handling directly, without depending on which window has the real
    // keyboard focus.
    page.edit->SetFocus(false);
    QCOMPARE(page.text(), QStringLiteral("1024"));
    // An empty edit counts as the minimum: 1024 * 1024 = 1048576. Both halves change because a
    // limit is in force.
    QCOMPARE(storedPair(), qMakePair(qint64(1048576), qint64(1048576)));
    QCOMPARE(kit.engine.calls, (QStringList{"setMaxDownloadSpeed(1048576)", "apply()"}));
    // Leaving the edit stores and applies the value but records no download event; only the
    // buttons do that.
    QCOMPARE(kit.settingSubCategories(), QStringList{"explore"});
    dialog->close();
}

void TestSettingsDownload::limitThenNoLimit()
{
    SettingDialogKit kit;
    NxSDKSettingDialog *dialog = kit.openDialog();
    const DownloadPage page = openDownloadPage(dialog);
    // The fresh kit starts without a limit, so the edit is read-only for keys, but its text can
    // still be set from code.
    page.edit->SetText(QStringLiteral("3000"));
    page.limit->click();
    QVERIFY(page.limit->isChecked());
    QVERIFY(!page.noLimit->isChecked());
    QVERIFY(!page.line()->isReadOnly());
    // 3000 * 1024 = 3072000, stored as the speed in force and as the last limit.
    QCOMPARE(storedPair(), qMakePair(qint64(3072000), qint64(3072000)));
    QCOMPARE(kit.engine.calls, (QStringList{"setMaxDownloadSpeed(3072000)", "apply()"}));
    // Events write no limit as -1, whereas the settings and the engine use 0.
    QCOMPARE(downloadEvent(kit), (QVariantHash{{"sub_category", "download"}, {"before", -1}, {"result", 3072000}}));

    page.limit->click(); // the checked one: nothing changes
    QVERIFY(page.limit->isChecked());
    // Still the one pair of calls from the first click.
    QCOMPARE(kit.engine.calls.size(), 2);

    page.noLimit->click();
    QVERIFY(page.noLimit->isChecked());
    QVERIFY(page.line()->isReadOnly());
    // Only the speed goes to 0. The last limit stays, so the page can offer 3072000 / 1024 = 3000
    // again.
    QCOMPARE(storedPair(), qMakePair(qint64(0), qint64(3072000)));
    QCOMPARE(kit.engine.calls,
             (QStringList{"setMaxDownloadSpeed(3072000)", "apply()", "setMaxDownloadSpeed(0)", "apply()"}));
    QCOMPARE(downloadEvent(kit), (QVariantHash{{"sub_category", "download"}, {"before", 3072000}, {"result", -1}}));
    QCOMPARE(kit.settingSubCategories(), (QStringList{"explore", "download", "download"}));
    dialog->close();
}

void TestSettingsDownload::focusLossWithoutLimitStoresOnlyTheLastLimit()
{
    SettingDialogKit kit;
    store(0, 2097152);
    NxSDKSettingDialog *dialog = kit.openDialog();
    const DownloadPage page = openDownloadPage(dialog);
    page.edit->SetText(QStringLiteral("4000"));
    page.edit->SetFocus(false);
    QCOMPARE(storedPair(), qMakePair(qint64(0), qint64(4096000)));
    // With no limit in force, 4000 * 1024 = 4096000 goes into the second half only. The engine
    // gets apply() but no new maximum, and no event is recorded.
    QCOMPARE(kit.engine.calls, QStringList{"apply()"});
    QCOMPARE(kit.settingSubCategories(), QStringList{"explore"});
    dialog->close();
}

void TestSettingsDownload::overlongDigitsCountAsMaximum()
{
    SettingDialogKit kit;
    store(2097152, 2097152);
    NxSDKSettingDialog *dialog = kit.openDialog();
    const DownloadPage page = openDownloadPage(dialog);
    // Past the text handler, as text arriving in one piece would be read.
    {
        // Blocks the edit's signals so that the eleven digits are not cut on arrival. The inner
        // scope ends the blocking before the focus loss, which then meets a number too big for a
        // 32-bit integer.
        const QSignalBlocker quiet(page.line());
        page.line()->setText(QStringLiteral("99999999999"));
    }
    page.edit->SetFocus(false);
    QCOMPARE(page.text(), QStringLiteral("10240"));
    // The maximum in bytes: 10240 * 1024 = 10485760.
    QCOMPARE(storedPair(), qMakePair(qint64(10485760), qint64(10485760)));
    QCOMPARE(kit.engine.calls, (QStringList{"setMaxDownloadSpeed(10485760)", "apply()"}));
    dialog->close();
}

void TestSettingsDownload::realEngineTakesTheLimit()
{
    SettingDialogKit kit;
    store(0, 0);
    // The manager is shared by the whole process, so it is reset here; a leftover value could
    // otherwise hide a missing call.
    DownloadGameManager::instance()->setMaxDownloadSpeed(0);
    // Built by hand because the speed limit part must be the launcher's own. The dialog has the
    // kit's window as parent and points to the kit's members, so the kit must outlive it.
    auto *dialog = new NxSDKSettingDialog(QStringLiteral("NxSDKSettingDialog"), &kit.window(),
                                          {&kit.upload, &kit.updates, SettingSpeedLimit::launcherDefault(), {}});
    dialog->prepareForShow();
    const DownloadPage page = openDownloadPage(dialog);
    page.edit->SetText(QStringLiteral("2500"));
    page.limit->click();
    QCOMPARE(storedPair().first, qint64(2560000));
    // 2500 * 1024 = 2560000 has to arrive in the manager itself, and choosing no limit must bring
    // it back to 0.
    QCOMPARE(DownloadGameManager::instance()->maxDownloadSpeed(), quint64(2560000));
    page.noLimit->click();
    QCOMPARE(DownloadGameManager::instance()->maxDownloadSpeed(), quint64(0));
    dialog->close();
}

QTEST_MAIN(TestSettingsDownload)
#include "tst_settings_download.moc"
