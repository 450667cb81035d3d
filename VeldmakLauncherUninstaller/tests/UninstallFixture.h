#pragma once

#include "commontool/CommonSDKTools.h"
#include "commontool/LauncherVersion.h"
#include "platform/PlatformPaths.h"
#include "platform/RegistryStore.h"

#include "ModalDialogDriver.h"
#include "TestEnvironment.h"
#include "VeldmakLauncherUninstaller.h"

#include "KiteWindow.h"

#include <QAbstractButton>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

// An installed launcher made by hand for the uninstaller's tests, in the test environment's
// roots: the install root with the start stub, the uninstaller and the version folder, the
// uninstall entry, user data with the account database, the SDK data and the game's local data,
// and a game in ".../VeldmarkGamesGlobal/Veldmark".
namespace uninstall_fixture {

inline QString version()
{
    return veldmark::launcherVersion();
}

inline void makeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(TestEnvironment::writeFile(path, data));
}

inline bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The launcher's hashed JSON file: the array, a line feed, the SHA-256 in lower-case hex, the
// digest computed by Python.
inline QByteArray hashedJson(const QByteArray &json)
{
    const QByteArray digest = TestEnvironment::runPython(
        QStringLiteral("import hashlib,sys; print(hashlib.sha256(sys.argv[1].encode()).hexdigest(), end='')"),
        {QString::fromUtf8(json)});
    return json + '\n' + digest;
}

inline QByteArray pathRecord(const QString &gamePath, int version = 1)
{
    return QStringLiteral("[{\"version\":%1,\"VeldmarkrPath\":\"%2\"}]").arg(version).arg(gamePath).toUtf8();
}

struct Installed
{
    QString root;
    QString versionFolder;
    QString userData;
    QString sdkData;
    QString gameLocalData;
    QString game;
    QString gamesParent;
};

inline const QString kLoginKey = QStringLiteral("Software\\nimbral\\VeldmarkLauncherGlobal");

// Everything in place under env, the uninstall entry naming root.
inline Installed install(TestEnvironment &env)
{
    Installed installed;
    installed.root = env.path(QStringLiteral("programs/VeldmarkLauncherGlobal"));
    installed.versionFolder = installed.root + QLatin1Char('/') + version();
    makeFile(installed.root + QStringLiteral("/Launcher"));
    makeFile(installed.root + QStringLiteral("/Uninstaller"));
    makeFile(installed.versionFolder + QStringLiteral("/VeldmarkLauncherGlobal"));
    makeFile(installed.versionFolder + QStringLiteral("/.hidden"));
    installed.userData = PlatformPaths::appDataRoot() + QStringLiteral("/VeldmarkLauncherGlobal");
    makeFile(installed.userData + QStringLiteral("/data/presistentData.db"));
    makeFile(installed.userData + QStringLiteral("/Logs/install/install.log"));
    installed.gameLocalData = PlatformPaths::localAppDataRoot() + QStringLiteral("/Veldmark");
    installed.sdkData = installed.gameLocalData + QStringLiteral("/Saved/NxSDK");
    makeFile(installed.sdkData + QStringLiteral("/sdk.bin"));
    makeFile(installed.gameLocalData + QStringLiteral("/Config/user.ini"));
    installed.gamesParent = env.path(QStringLiteral("games/VeldmarkGamesGlobal"));
    installed.game = installed.gamesParent + QStringLiteral("/Veldmark");
    makeFile(installed.game + QStringLiteral("/game.conf.dat"));
    makeFile(installed.game + QStringLiteral("/.dotfile"));
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    entry.setValue(QStringLiteral("InstallPath"), installed.root);
    entry.setValue(QStringLiteral("InstallLocation"), installed.root);
    entry.setValue(QStringLiteral("DisplayVersion"), version());
    entry.setValue(QStringLiteral("DisplayName"), QStringLiteral("Veldmark"));
    entry.setValue(QStringLiteral("DisplayUninstallName"), QStringLiteral("Uninstall Veldmark"));
    entry.setValue(QStringLiteral("click_id"), QStringLiteral("abc"));
    RegistryStore::setValue(RegistryHive::CurrentUser, kLoginKey, QStringLiteral("key"), QStringLiteral("secret"));
    return installed;
}

// The binding file of the user data naming the game folder.
inline void bindGame(const Installed &installed, const QByteArray &record)
{
    makeFile(installed.userData + QStringLiteral("/game_install_binding.conf.dat"), hashedJson(record));
}

// Answers the confirmation: 0 the No button ("Confirm"), 1 the Yes button ("Cancel"), 2 the
// title's close button; then runs the uninstall button's slot.
inline bool answerConfirmation(VeldmakLauncherUninstaller &window, int answer)
{
    ModalDialogDriver driver(QStringLiteral("VeldmakLauncherUninstaller"), 30000);
    driver.click([answer](QWidget *dialog) -> QAbstractButton * {
        if (answer == 2) {
            auto *frame = qobject_cast<kite_components::KiteWindow *>(dialog);
            return frame ? frame->GetCloseButton().data() : nullptr;
        }
        return dialog->findChild<QAbstractButton *>(answer == 1 ? QStringLiteral("dialog_default_buttons_default_yes_")
                                                                : QStringLiteral("dialog_default_buttons_default_no_"));
    });
    driver.start();
    window.onConfirmBtnClicked();
    return driver.finished();
}

} // namespace uninstall_fixture
