/*
 * Pictures one GameRepaireDialog after another over a single launcher window, each on the page its
 * shot needs. repairDialogs sets the language, shows the window and calls shoot for each picture;
 * shoot builds a fresh dialog, lets a callback choose the page and hands window and dialog to the
 * caller's save function. The callbacks switch pages directly, so no shot waits for a repair to
 * get there.
 */
#include "shots_repair.h"

#include "Game/View/repair/gamerepairedialog.h"
#include "veldmaklauncher.h"

#include "KiteStyleManager.h"
#include "translation/TranslationManager.h"

#include "GameRepaireDialogTestAccess.h"
#include "MainWindowCallLog.h"
#include "RecordingRepairSource.h"
#include "ProcessServices.h"

#include <QPointer>
#include <QtTest>

#include <functional>

namespace shots {

namespace {

void useLanguage(const QString &code)
{
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(code);
    TranslationManager::instance()->setCurrentLanguage(code);
}

// One dialog over the window, put on its page by arrange, pictured and closed.
void shoot(DialogSaver save, QWidget &window, RequestSourceClient &source, const QString &name,
           const std::function<void(GameRepaireDialog &)> &arrange)
{
    GameRepaireServices services;
    services.requestSource = &source;
    services.installRoot = [] { return QStringLiteral("/"); };
    QPointer<GameRepaireDialog> dialog = new GameRepaireDialog(QStringLiteral("GameRepaireDialog"), &window, services);
    arrange(*dialog);
    dialog->ShowToCenter(&window, 0);
    save(window, *dialog, name);
    // The dialog goes while its window and request source still exist, and the next shot starts
    // without it. If it has already been deleted, the QPointer is null and the delete does
    // nothing.
    delete dialog.data();
    QCoreApplication::processEvents();
}

} // namespace

void repairDialogs(const QString &language, DialogSaver save)
{
    MainWindowCallLog calls;
    RecordingRepairSource source(calls);
    useLanguage(language);
    // Declared before the window, so English comes back after the window is destroyed, also when a
    // failed QVERIFY returns early.
    const auto restore = qScopeGuard([] { useLanguage(QStringLiteral("en_US")); });
    VeldmakLauncher window(language, nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // English keeps the shots' plain names.
    const QString suffix = language == QLatin1String("en_US") ? QString() : QLatin1Char('_') + language;
    // "ru_RU" gives "repair_confirm_ru_RU", "en_US" just "repair_confirm".
    shoot(save, window, source, QStringLiteral("repair_confirm") + suffix, [](GameRepaireDialog &) {});
    shoot(save, window, source, QStringLiteral("repair_repairing") + suffix, [](GameRepaireDialog &dialog) {
        GameRepaireDialogTestAccess access(dialog);
        access.enterRepairingPage();
        access.showProgress(37.5);
    });
    shoot(save, window, source, QStringLiteral("repair_finished") + suffix, [](GameRepaireDialog &dialog) {
        GameRepaireDialogTestAccess access(dialog);
        // The finished shot is the repairing page at 100, not a page of its own.
        access.enterRepairingPage();
        access.showProgressText(100, QStringLiteral("100%"));
    });
    shoot(save, window, source, QStringLiteral("repair_network_error") + suffix,
          [](GameRepaireDialog &dialog) { dialog.switch2NetWorkErrorPage(); });
    shoot(save, window, source, QStringLiteral("repair_space_error") + suffix,
          [](GameRepaireDialog &dialog) { dialog.switch2SpaceErrorPage(); });
    shoot(save, window, source, QStringLiteral("repair_unknown_error") + suffix,
          [](GameRepaireDialog &dialog) { dialog.switch2UnKnowErrorPage(); });
    // Only the English run takes the extra German shot, so its file is written once.
    if (language != QLatin1String("en_US"))
        return;
    useLanguage(QStringLiteral("de_DE"));
    shoot(save, window, source, QStringLiteral("repair_confirm_de"), [](GameRepaireDialog &) {});
}

} // namespace shots
