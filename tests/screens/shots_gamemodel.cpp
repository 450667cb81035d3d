#include "shots_gamemodel.h"

#include "Game/Model/gamestatusmodel.h"
#include "Game/Model/updatestatemachine.h"
#include "Game/gamesetting.h"
#include "veldmaklauncher.h"

#include "ModalDialogDriver.h"
#include "PlainWindowDialogHost.h"

#include <QTemporaryDir>
#include <QtTest>

namespace shots {

void gameVersionCheck(DialogSaver save)
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    GameSetting setting(dir.filePath(QStringLiteral("app.conf.dat")));
    UpdateStateMachine machine(&setting);
    machine.context().updateLatestGamePackageVersion(QStringLiteral("1.0.1"));
    machine.context().SetNeedUpdateMajor(true);

    VeldmakLauncher window(QStringLiteral("en_US"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    GameModelServices services;
    services.machine = &machine;
    services.dialogHost = std::make_shared<PlainWindowDialogHost>(&window);
    GameStatusModel model(nullptr, services);
    model.OnFetchingResourceSucceedWhenClick(1, {}, QStringLiteral("shot"));
    QWidget *dialog = ModalDialogDriver::findDialog(QStringLiteral("GameControllerState_GameDownloadError"));
    QVERIFY(dialog);
    save(window, *dialog, QStringLiteral("game_version_check"));
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace shots
