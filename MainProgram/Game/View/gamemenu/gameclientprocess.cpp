/*
 * Tells whether a game client runs from one install, asking about the root first and then about
 * each known name in the binaries folder, and stops at the first hit.
 */
#include "Game/View/gamemenu/gameclientprocess.h"

#include "NxSDKTools/NxSDKToolsSystem.h"
#include "platform/ProgramNames.h"

#include <QDir>

bool isGameClientRunningFrom(const QString &root)
{
    if (root.isEmpty())
        return false;
    const QString binaries = QDir::toNativeSeparators(root + QStringLiteral("/Veldmark/Binaries/Win64"));
    if (NxSDKTools::isProcessRunningFromDir(QString::fromLatin1(programs::kGameClient), QDir::toNativeSeparators(root)))
        return true;
    for (const char *name : programs::kGameClientNames) {
        if (NxSDKTools::isProcessRunningFromDir(QString::fromLatin1(name), binaries))
            return true;
    }
    return false;
}
