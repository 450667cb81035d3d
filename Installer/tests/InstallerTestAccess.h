/*
 * Forwards to the fields and methods of one Installer window, so that tests can inspect its state
 * and drive its steps directly. It keeps no state of its own, only a reference: each call reads or
 * changes the live window, which therefore has to outlive this object. The widgets are handed out
 * as plain pointers and stay the window's.
 */
#pragma once

#include "Installer.h"

#include "KiteCheckSegTextButton.h"
#include "KiteDragBand.h"
#include "KiteIconButton.h"
#include "KiteTitleButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteProgressBar.h"

#include <QStackedWidget>

// What the installer tests read and set of the window beyond its widgets' object names.
class InstallerTestAccess
{
public:
    explicit InstallerTestAccess(Installer &window)
        : m_window(window)
    {
    }

    // A reference, so a test can read the phase or assign it; assigning changes the field alone
    // and runs none of the window's code.
    int &installPhase() { return m_window.installPhase; }
    QString &installPath() { return m_window.installPath; }
    bool dragging() const { return m_window.dragBand->IsDragging(); }
    bool desktopShortcut() const { return m_window.desktopShortcut; }
    bool autoStart() const { return m_window.autoStart; }
    QStackedWidget *pageStack() const { return m_window.pageStack; }
    // The stack's index, counted from 0, or -1 while it has no pages.
    int page() const { return m_window.pageStack->currentIndex(); }
    // Switches the stack directly, without a button click; an index without a page leaves the
    // current one showing.
    void showPage(int index) { m_window.pageStack->setCurrentIndex(index); }
    kite_components::KiteCheckSegTextButton *agreementCheck() const { return m_window.agreementCheck; }
    kite_components::KiteIconButton *closeButton() const { return m_window.closeButton; }
    kite_components::KiteIconButton *minimizeButton() const { return m_window.minimizeButton; }
    kite_components::KiteIconTextButton *quickInstallButton() const { return m_window.quickInstallButton; }
    kite_components::KiteIconTextButton *customInstallButton() const { return m_window.customInstallButton; }
    kite_components::KiteIconTextButton *finishButton() const { return m_window.finishButton; }
    kite_components::KiteLabel *progressLabel() const { return m_window.progressLabel; }
    kite_components::KiteProgressBar *progressBar() const { return m_window.progressBar; }
    kite_components::KiteComboBox *languageBox() const { return m_window.languageBox; }
    ExtractorRunner *extractor() const { return m_window.extractor; }
    // Calls the window's method straight away, skipping whatever a click on an install button
    // would do first.
    void startInstall(Installer::InstallMethod method) { m_window.StartInstall(method); }
    bool extractInstaller(quint32 id, const QString &target) { return m_window.extractInstaller(id, target); }
    void completeInstall() { m_window.completeInstall(); }
    // Sets the field only; this assignment does not touch a check box that displays it.
    void setAutoStart(bool on) { m_window.autoStart = on; }
    void setDesktopShortcut(bool on) { m_window.desktopShortcut = on; }

private:
    Installer &m_window;
};
