/*
 * Looks up the launcher window and hands over ready callbacks through NxSDKTools, with an anchor
 * that reads null once destroyed.
 */
#include "Game/Model/launcherdialoghost.h"

#include "NxSDKTools/NxSDKTools.h"
#include "veldmaklauncher.h"

QWidget *LauncherDialogHost::window() const
{
    return NxSDKTools::findLauncherWindow(m_anchor.data());
}

void LauncherDialogHost::whenReady(std::function<void()> callback)
{
    NxSDKTools::runWhenMainWindowReady(m_anchor.data(), std::move(callback));
}
