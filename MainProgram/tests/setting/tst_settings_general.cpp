// The settings dialog's General page: the language, starting at log-in, bringing the launcher
// back after the game, and the close behaviour.
#include "SettingDialogKit.h"

#include "DesktopEntryReader.h"
#include "Setting/NxSDKSetting.h"
#include "commontool/CommonSDKTools.h"
#include "translation/TranslationManager.h"

#include "KiteComboBox.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteListWidget.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QScopeGuard>
#include <QtTest>

#include <sys/stat.h>

using kite_components::KiteComboBox;
using kite_components::KiteIconTextButton;
using kite_components::KiteListWidget;

// Clicks the General page's buttons, changes its language box and follows each choice to where it
// ends up: the settings store, the registry keys, the autostart desktop entry, the translation
// manager and the recorded events. Several tests then make a second dialog from the same kit, to
// show that the stored choice is read back when the page is built. State that the page reads while
// being built, such as the autostart value or the program folder, has to be in place before
// makeDialog. The helpers reduce events and menu rows to plain values that can be compared.
class TestSettingsGeneral : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void autoStartState_data();
    void autoStartState();
    void autoStartOnAndOff();
    void autoPopAfterGame();
    void closeChoiceOnFreshStore();
    void closeChoiceFlipsBoth();
    void languageSwitch();
    void sameLanguageChangesNothing();
};

namespace {

// Serves three times: as the name of the autostart registry value, as the file name of the desktop
// entry and as the Name inside it.
const QString kRunName = QStringLiteral("VeldmarkLauncherGlobal");

QAbstractButton *button(QWidget *dialog, const QString &name)
{
    // Gives null when no button has that name; most callers use the result directly.
    return dialog->findChild<QAbstractButton *>(name);
}

// Where the start stub lies: beside the versioned folder the program runs from.
QString startStubPath()
{
    // absolutePath() drops the last part of the path, so root/1.2.8.2345 gives root/Launcher. The
    // variable must not end in a slash, or the versioned folder itself would be kept.
    return QFileInfo(qEnvironmentVariable("VELDMARK_PROGRAM_DIR")).absolutePath() + QStringLiteral("/Launcher");
}

// Gives 0 for a file that cannot be read with stat, so a missing file fails the comparison with
// 0755.
unsigned fileMode(const QString &file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return 0;
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
    // 0100755 becomes 0755.
    return st.st_mode & 07777;
}

QVariantHash paramsOf(const RecordingEventSink::Event &event)
{
    QVariantHash params;
    for (auto it = event.params.cbegin(); it != event.params.cend(); ++it)
        params.insert(it.key(), it.value());
    // The category is taken out so that the expected hashes need not repeat it. All other
    // parameters stay, so an unexpected one makes the comparison fail.
    params.remove(QStringLiteral("category"));
    return params;
}

QVariantHash closeEvent(const QString &before, const QString &result)
{
    // In these events "1" stands for staying in the tray and "2" for exiting, both as strings.
    return {{"sub_category", "close_launcher"}, {"before", before}, {"result", result}};
}

QString firstMenuRowText(QWidget *dialog)
{
    QList<KiteIconTextButton *> rows = dialog->findChild<KiteListWidget *>()->findChildren<KiteIconTextButton *>();
    // The object tree need not follow the screen order, so the top row is found by its y position.
    std::sort(rows.begin(), rows.end(), [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    return rows.at(0)->GetTextLabel()->text();
}

QList<int> menuRowHeights(QWidget *dialog)
{
    // Left unsorted, since the one caller expects the same height for every row.
    QList<int> heights;
    for (const KiteIconTextButton *row : dialog->findChild<KiteListWidget *>()->findChildren<KiteIconTextButton *>())
        heights.append(row->height());
    return heights;
}

} // namespace

void TestSettingsGeneral::initTestCase()
{
    SettingDialogKit::prepareProcess();
}

void TestSettingsGeneral::autoStartState_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("checked");
    const QString path = startStubPath();
    QTest::newRow("the path") << path << true;
    // The value counts as ours bare or with quotes on both sides; a single quote mark on either
    // end, as in the next two rows, does not.
    QTest::newRow("in quotes") << "\"" + path + "\"" << true;
    QTest::newRow("quote before only") << "\"" + path << false;
    QTest::newRow("quote after only") << path + "\"" << false;
    QTest::newRow("other letter case") << path.left(path.size() - 8) + "/launcher" << false;
    // The stub's path is only the beginning of this one, so a comparison by prefix would wrongly
    // accept it.
    QTest::newRow("another program") << "\"" + path + "2\"" << false;
    // A null string, not an empty one: autoStartState tests isNull() and then writes no value at
    // all.
    QTest::newRow("absent") << QString() << false;
}

void TestSettingsGeneral::autoStartState()
{
    QFETCH(QString, value);
    QFETCH(bool, checked);
    SettingDialogKit kit;
    // Written before the dialog is made, because the checkbox takes its state while the page is
    // built.
    if (!value.isNull())
        QVERIFY(CommonSDKTools::autoStartRegistry().setValue(kRunName, value));
    NxSDKSettingDialog *dialog = kit.makeDialog();
    QCOMPARE(button(dialog, "autostartCheckbox")->isChecked(), checked);
    QCOMPARE(kit.settingSubCategories(), QStringList{"explore"});
    dialog->close();
}

void TestSettingsGeneral::autoStartOnAndOff()
{
    SettingDialogKit kit;
    const QByteArray savedProgramDir = qgetenv("VELDMARK_PROGRAM_DIR");
    // QVERIFY and QCOMPARE return from the function when they fail, so the variable is restored by
    // a guard and not by a last line that might be skipped.
    auto restore = qScopeGuard([&] { qputenv("VELDMARK_PROGRAM_DIR", savedProgramDir); });
    // Spaces, a percent sign, a dollar sign, backquotes and a backslash all need care in the Exec
    // line of a desktop entry; a plain path would not exercise the escaping.
    const QString root = kit.environment().path("Veld mark 100% $HOME `x` \\y");
    QVERIFY(QDir().mkpath(root + "/1.2.8.2345"));
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(root + "/1.2.8.2345"));
    NxSDKSettingDialog *dialog = kit.makeDialog();
    QAbstractButton *box = button(dialog, "autostartCheckbox");
    QVERIFY(!box->isChecked());

    box->click();
    const QString stub = root + "/Launcher";
    QCOMPARE(CommonSDKTools::autoStartRegistry().value(kRunName).toString(), "\"" + stub + "\"");
    const QString entry = kit.environment().path("config/autostart/VeldmarkLauncherGlobal.desktop");
    QCOMPARE(fileMode(entry), 0755u);
    const QJsonObject read = readDesktopEntryWithPython(entry);
    // Exactly one argument, equal to the stub's path, shows that the escaping can be undone:
    // nothing was split at a space or expanded.
    QCOMPARE(read.value("ExecArgs").toArray(), QJsonArray{stub});
    QCOMPARE(read.value("Name").toString(), kRunName);
    QCOMPARE(read.value("Type").toString(), QStringLiteral("Application"));
    QCOMPARE(read.value("Terminal").toString(), QStringLiteral("false"));
    QCOMPARE(paramsOf(kit.settingEvents().last()), (QVariantHash{{"sub_category", "auto_start"}, {"result", "open"}}));

    // Made while the first dialog is still open, to read the new state back; the first dialog's
    // box is then used to switch it off.
    NxSDKSettingDialog *again = kit.makeDialog();
    QVERIFY(button(again, "autostartCheckbox")->isChecked());
    again->close();

    box->click();
    // Switching off removes both traces, the registry value and the desktop entry.
    QVERIFY(!CommonSDKTools::autoStartRegistry().contains(kRunName));
    QVERIFY(!QFileInfo::exists(entry));
    QCOMPARE(paramsOf(kit.settingEvents().last()), (QVariantHash{{"sub_category", "auto_start"}, {"result", "close"}}));
    dialog->close();
}

void TestSettingsGeneral::autoPopAfterGame()
{
    SettingDialogKit kit;
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    QVERIFY(!entry.contains("IsStartGameLauncher"));
    NxSDKSettingDialog *dialog = kit.makeDialog();
    QAbstractButton *box = button(dialog, "autoPopGameCheckBox");
    // A missing value counts as on, and the check after this one makes sure that building the page
    // does not write that default.
    QVERIFY(box->isChecked());
    QVERIFY(!entry.contains("IsStartGameLauncher"));
    box->click();
    // Off is stored as 0, and on again as 1 further down; the value is not removed to return to
    // the default.
    QCOMPARE(entry.value("IsStartGameLauncher"), QVariant(0));
    QCOMPARE(paramsOf(kit.settingEvents().last()), (QVariantHash{{"sub_category", "exit_popup"}, {"result", "close"}}));
    dialog->close();

    NxSDKSettingDialog *second = kit.makeDialog();
    QVERIFY(!button(second, "autoPopGameCheckBox")->isChecked());
    button(second, "autoPopGameCheckBox")->click();
    QCOMPARE(entry.value("IsStartGameLauncher"), QVariant(1));
    QCOMPARE(paramsOf(kit.settingEvents().last()), (QVariantHash{{"sub_category", "exit_popup"}, {"result", "open"}}));
    second->close();
}

void TestSettingsGeneral::closeChoiceOnFreshStore()
{
    SettingDialogKit kit;
    NxSDKSettingDialog *dialog = kit.makeDialog();
    QAbstractButton *tray = button(dialog, "m_quit2SysTray");
    QAbstractButton *exit = button(dialog, "launcherSettingdlgDirectCloseButton");
    QVERIFY(tray->isChecked());
    QVERIFY(!exit->isChecked());
    // Building the page stores nothing.
    QVERIFY(SettingDialogKit::storedSettings()->isFirstStart());

    exit->click();
    QVERIFY(exit->isChecked());
    QVERIFY(!tray->isChecked());
    // Kept in a variable so that both flags are read from the same loaded settings.
    const std::unique_ptr<NxSDKSetting> stored = SettingDialogKit::storedSettings();
    QVERIFY(stored->isDirectClose());
    // Making a choice also ends the first-start state, which merely building the page left alone.
    QVERIFY(!stored->isFirstStart());
    QCOMPARE(kit.settingSubCategories(), (QStringList{"explore", "close_launcher"}));
    QCOMPARE(paramsOf(kit.settingEvents().last()), closeEvent("1", "2"));
    dialog->close();

    // The second dialog must start with Exit checked, from the store and not from the first
    // dialog's widgets.
    NxSDKSettingDialog *second = kit.makeDialog();
    QVERIFY(button(second, "launcherSettingdlgDirectCloseButton")->isChecked());
    QVERIFY(!button(second, "m_quit2SysTray")->isChecked());
    second->close();
}

// These two buttons act as a switch: clicking the checked one turns it off and the other on. On
// the Download page, a click on the checked limit button changes nothing.
void TestSettingsGeneral::closeChoiceFlipsBoth()
{
    SettingDialogKit kit;
    NxSDKSettingDialog *dialog = kit.makeDialog();
    QAbstractButton *tray = button(dialog, "m_quit2SysTray");
    QAbstractButton *exit = button(dialog, "launcherSettingdlgDirectCloseButton");

    tray->click(); // the checked one: it goes off and Exit comes on
    QVERIFY(!tray->isChecked());
    QVERIFY(exit->isChecked());
    QVERIFY(SettingDialogKit::storedSettings()->isDirectClose());

    exit->click(); // the checked one again
    QVERIFY(tray->isChecked());
    QVERIFY(!exit->isChecked());
    QVERIFY(!SettingDialogKit::storedSettings()->isDirectClose());

    const QList<RecordingEventSink::Event> events = kit.settingEvents();
    // The explore event from making the dialog is at index 0, so the two clicks are at 1 and 2.
    QCOMPARE(events.size(), 3);
    QCOMPARE(paramsOf(events.at(1)), closeEvent("1", "2"));
    QCOMPARE(paramsOf(events.at(2)), closeEvent("2", "1"));
    dialog->close();
}

void TestSettingsGeneral::languageSwitch()
{
    SettingDialogKit kit;
    NxSDKSettingDialog *dialog = kit.openDialog();
    QCOMPARE(firstMenuRowText(dialog), TranslationManager::instance()->translate("common", "Global", "en_US"));
    auto *box = dialog->findChild<KiteComboBox *>();
    QVERIFY(box);
    QCOMPARE(box->count(), 12);
    // Index 2 is en_US and index 3, chosen next, is ja_JP.
    QCOMPARE(box->currentIndex(), 2);

    box->setCurrentIndex(3);
    QCOMPARE(TranslationManager::instance()->currentLanguageString(), QStringLiteral("ja_JP"));
    const QString japanese = TranslationManager::instance()->translate("common", "Global", "ja_JP");
    // If both languages had the same text, the menu check below would pass without any switch, so
    // the texts must differ.
    QVERIFY(japanese != TranslationManager::instance()->translate("common", "Global", "en_US"));
    QCOMPARE(firstMenuRowText(dialog), japanese);
    QCOMPARE(paramsOf(kit.settingEvents().last()),
             (QVariantHash{{"sub_category", "language"}, {"before", "en_US"}, {"result", "ja_JP"}}));
    // The choice has to reach the settings store, the uninstall registry key and a property of the
    // application object, besides the translation manager.
    QCOMPARE(SettingDialogKit::storedSettings()->language(), QStringLiteral("ja_JP"));
    QCOMPARE(CommonSDKTools::uninstallRegistry().value("language").toString(), QStringLiteral("ja_JP"));
    QCOMPARE(qApp->property("widgetInspectorLanguage").toString(), QStringLiteral("ja_JP"));
    // The new texts must not bring back the height of 35 that rows have before prepareForShow.
    QCOMPARE(menuRowHeights(dialog), (QList<int>{32, 32, 32}));
    dialog->close();
}

void TestSettingsGeneral::sameLanguageChangesNothing()
{
    SettingDialogKit kit;
    NxSDKSettingDialog *dialog = kit.openDialog();
    auto *box = dialog->findChild<KiteComboBox *>();
    // This index is already the current one, so there must be neither an event nor a change of
    // language.
    box->setCurrentIndex(2);
    QCOMPARE(kit.settingSubCategories(), QStringList{"explore"});
    // The translation manager is shared by the process and languageSwitch left it on ja_JP, so
    // this also relies on the language being back at en_US for a new kit.
    QCOMPARE(TranslationManager::instance()->currentLanguageString(), QStringLiteral("en_US"));
    dialog->close();
}

QTEST_MAIN(TestSettingsGeneral)
#include "tst_settings_general.moc"
