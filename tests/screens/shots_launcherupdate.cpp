/*
 * Shows the launcher update's messages over a real main window and saves them. The network toast
 * comes from a genuine update check whose request goes to a closed local port; the failure travels
 * from the client through the window's notices to the toast. The offer and confirmation dialogs
 * are opened by calling the window directly, without any request.
 */
#include "shots_launcherupdate.h"

#include "Game/View/gamemenu/windowrequestsourcenotices.h"
#include "NetWork/LaunchDomainManager.h"
#include "NetWork/NxSDKRequestSourceInfo.h"
#include "ScreenShots.h"
#include "veldmaklauncher.h"

#include "RequestSourceTestKit.h"

#include "KiteSmallInformationDialog.h"
#include "ToastWidget.h"
#include "nxcrypto/NxCrypto.h"
#include "ProcessServices.h"

#include <QDateTime>
#include <QPropertyAnimation>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A launch-server session toward a key no server holds: the envelope is made, and the request
// goes to a port where nothing listens.
class UnreachableServerCrypto : public NxCrypto
{
public:
    const char *serviceName() const override { return "launch-server"; }
    const char *serverPubKeyB64() const override
    {
        return "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEoBL69Vpk1vFRttDAwiMk+0qE9+PjI5trcjKPoVqh/Md5qkZw/iP43VgB2QQ8"
               "xlExxjhE+Gbxd4mxbO9U7Dp83g==";
    }
};

} // namespace

namespace shots {

void updateCheckNetworkToast(const PictureWithToast &picture, const TextsFitCheck &textsFit)
{
    // Keeps the domain manager's state file out of the user's data. It is declared first, so the
    // folder outlives everything that may write to it.
    QTemporaryDir state;
    QVERIFY(state.isValid());
    VeldmakLauncher window(QStringLiteral("en_US"), nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    kite_components::ToastWidget *toast = kite_components::ToastWidget::instance(&window);
    // Removes whatever toast the window may have raised while starting, so that one seen later
    // belongs to the update check.
    toast->hideToast();
    const QString unreachable = QStringLiteral("https://127.0.0.1:%1").arg(RequestSourceTestKit::closedLocalPort());
    LaunchDomainManager domains(unreachable, QString(), state.filePath(QStringLiteral("launch_domain_state.json")),
                                [] { return QDateTime::currentMSecsSinceEpoch(); });
    UnreachableServerCrypto crypto;
    // The client works with the domain manager and the session made above, so both are declared
    // before it and destroyed after it.
    NxSDKRequestSourceInfo client(domains, crypto);
    client.SetNotices(std::make_shared<WindowRequestSourceNotices>(&window));
    client.checkLauncherUpdate(QStringLiteral("screens"));
    QTRY_VERIFY_WITH_TIMEOUT(toast->isShow(), 30000);
    QCOMPARE(toast->parentWidget(), &window);
    auto *fade = toast->findChild<QPropertyAnimation *>();
    QVERIFY(fade);
    // The toast counts as shown while it is still fading in; a picture taken then would be half
    // transparent.
    QTRY_COMPARE(fade->state(), QAbstractAnimation::Stopped);
    textsFit(*toast);
    QVERIFY(screens::save(picture(window, *toast), QStringLiteral("update_check_network_toast")));
    toast->hideToast();
}

void launcherUpdateDialog(bool confirmation, bool forced, const QString &name, DialogSaver save)
{
    VeldmakLauncher window(QStringLiteral("en_US"), nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString dialogName = confirmation ? QStringLiteral("ConfirmUpdateLauncherDlg") : QStringLiteral("updateDlg");
    // 52428800 bytes are 50 MiB (50 x 1024 x 1024), the size given to both dialogs.
    if (confirmation)
        window.showConfirmUpdateLauncherDlg(forced, 52428800, QStringLiteral("ORDER"), QStringLiteral("trace"));
    else
        window.onUpdateLauncher(forced, QStringLiteral("1.2.9.2401"), QString(), 52428800, QStringLiteral("trace"));
    auto *dialog = window.findChild<kite_components::KiteSmallInformationDialog *>(dialogName);
    QVERIFY(dialog);
    save(window, *dialog, name);
    // A failed check inside save returns only from save, so the failure has to be asked for here.
    // The dialog is the window's child and is deleted with it on this early return.
    if (QTest::currentTestFailed())
        return;
    dialog->close();
    // Carries out deletions that closing has put off, so the dialog is gone while its window still
    // exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace shots
