/*
 * Gives the tests direct access to the window's pages, choices, widgets and deletion state, so
 * they can set up a run and check its outcome. It holds a reference and no state of its own, so
 * what is read is the window's current value, and the window must outlive it. The choices, and any
 * replacement removal calls, have to be set before onConfirmBtnClicked, which reads them while it
 * builds the list and starts the deleter.
 */
#pragma once

#include "VeldmakLauncherUninstaller.h"

#include "KiteCheckButton.h"
#include "KiteDragBand.h"
#include "KiteIconButton.h"
#include "KiteTitleButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteProgressBar.h"

#include <QStackedWidget>

// What the uninstaller tests read and set of the window beyond its widgets' object names.
class UninstallerTestAccess
{
public:
    explicit UninstallerTestAccess(VeldmakLauncherUninstaller &window)
        : m_window(window)
    {
    }

    int page() const { return m_window.pageStack->currentIndex(); }
    void showPage(int index) { m_window.pageStack->setCurrentIndex(index); }
    bool dragging() const { return m_window.dragBand->IsDragging(); }
    bool removeGame() const { return m_window.removeGame; }
    bool removeUserData() const { return m_window.removeUserData; }
    bool &deleteFinished() { return m_window.deleteFinished; }
    // onConfirmBtnClicked overwrites this with the uninstall entry's InstallPath, so a value set
    // before that call does not last.
    QString &registryInstallPath() { return m_window.registryInstallPath; }
    kite_components::KiteCheckButton *userDataCheck() const { return m_window.userDataCheck; }
    kite_components::KiteCheckButton *gameResourceCheck() const { return m_window.gameResourceCheck; }
    kite_components::KiteIconButton *closeButton() const { return m_window.closeButton; }
    kite_components::KiteIconButton *minimizeButton() const { return m_window.minimizeButton; }
    kite_components::KiteIconTextButton *uninstallButton() const { return m_window.uninstallButton; }
    kite_components::KiteIconTextButton *finishedButton() const { return m_window.finishedButton; }
    kite_components::KiteLabel *progressLabel() const { return m_window.progressLabel; }
    kite_components::KiteLabel *completionLabel() const { return m_window.completionLabel; }
    kite_components::KiteProgressBar *progressBar() const { return m_window.progressBar; }
    void setRemoveGame(bool on) { m_window.removeGame = on; }
    void setRemoveUserData(bool on) { m_window.removeUserData = on; }
    // Only the pointer is kept and then handed to the deleter, so the operations must outlive the
    // run.
    void setFileOperations(const SafeRemoval::FileOperations *operations) { m_window.fileOperations = operations; }
    void setProgramPath(const QString &path) { m_window.programPath = path; }
    FileDeleter *deleter() const { return m_window.deleter; }

private:
    VeldmakLauncherUninstaller &m_window;
};
