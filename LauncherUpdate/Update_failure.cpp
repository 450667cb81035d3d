// The way back when an update cannot be carried out, and the tip for a launcher that tries to
// start while the updater runs.
#include "Update.h"

#include "UpdateEvents.h"

#include "KiteIconTextButton.h"
#include "KiteSmallInformationDialog.h"
#include "NxSDKTools/NxSDKToolsSystem.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"

#include <QtDebug>

using kite_components::KiteSmallInformationDialog;
using Step = TraceLogEnum::LauncherUpdateExeStep;

namespace {

KiteSmallInformationDialog *makeNotice(QWidget *parent, const QString &name, const QString &title,
                                       const QString &text)
{
    auto *dialog = new KiteSmallInformationDialog(name, parent);
    dialog->setObjectName(name);
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetTitleText(title);
    dialog->SetInformationText(text);
    dialog->SetButtonYesText(QStringLiteral("Ok"));
    if (auto no = dialog->GetDefaultButtonNo())
        no->setVisible(false);
    dialog->SetCloseWhenCloseButtonClicked(true);
    return dialog;
}

// Restored, raised and active; the window manager has the last word. (A top-most toggle is left
// out: changing the stays-on-top hint makes a new native window on X11.)
void bringToFront(QWidget *widget)
{
    widget->showNormal();
    widget->raise();
    widget->activateWindow();
}

} // namespace

void Update::processFailed()
{
    const QString launcher = PlatformPaths::programDir() + QLatin1Char('/') + QLatin1String(programs::kLauncher);
    qInfo().noquote() << "[Update]" << updateStepPrefix(Step::RestartLauncher)
                      << "processFailed, restart launcher start, launcher path: " << launcher;
    // The old launcher probes the update server as it starts and would hand over to it.
    closeUpdateServer();
    if (NxSDKTools::executeProcess(launcher, {}, false)) {
        qInfo().noquote() << "[Update]" << updateStepPrefix(Step::RestartLauncher_Success)
                          << "processFailed, restart launcher success";
        close();
    } else {
        qWarning().noquote() << "[Update]" << updateStepPrefix(Step::RestartLauncher_Failed)
                             << "processFailed, restart launcher failed";
        showProcessFailedDialog();
    }
    qWarning().noquote() << "[Update]" << updateStepPrefix(Step::UpdateFailed)
                         << "update failed, current version: " << m_currentVersion;
}

void Update::showProcessFailedDialog()
{
    KiteSmallInformationDialog *dialog = makeNotice(this, QStringLiteral("Update_processFailed"),
                                                    QStringLiteral("Open error"), QStringLiteral("open launcher failed!"));
    connect(dialog, &KiteSmallInformationDialog::sButtonYesClicked, this, [this, dialog] {
        dialog->close();
        close();
    });
    dialog->ShowToCenter(this, 0);
}

void Update::showUpdaterRunningTip()
{
    bringToFront(this);
    if (!m_tipDialog) {
        KiteSmallInformationDialog *tip = makeNotice(
            this, QStringLiteral("UpdateExeIsRunning"), QStringLiteral("Tip"),
            QStringLiteral("The launcher cannot be opened while the updater is running.Please complete or close the "
                           "updater before trying again."));
        // m_tipDialog, a QPointer, forgets the tip by itself when it is destroyed.
        m_tipDialog = tip;
        connect(tip, &KiteSmallInformationDialog::sButtonYesClicked, this, [this, tip] {
            tip->close();
            m_tipDialog = nullptr;
        });
    }
    bringToFront(m_tipDialog);
    m_tipDialog->ShowToCenter(this, 0);
}
