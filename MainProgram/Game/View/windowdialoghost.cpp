/*
 * Shows the game model's notices as small dialogs with one button, or as a toast. The dialogs come
 * from one helper that sets up their buttons and deletion on close; each method then adds its text
 * and callbacks and shows the dialog centred on the window. The toast is queued to the
 * application's thread instead of being shown during the call.
 */
#include "Game/View/windowdialoghost.h"

#include "KiteIconTextButton.h"
#include "KiteSmallInformationDialog.h"
#include "ToastWidget.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

using kite_components::KiteSmallInformationDialog;

namespace {

// The version check and the download failure share their name.
const QString kUpdateNeededDialogName = QStringLiteral("GameControllerState_GameDownloadError");
const QString kDownloadErrorDialogName = QStringLiteral("GameControllerState_GameDownloadError");
const QString kUpdateErrorDialogName = QStringLiteral("GameControllerState_UpdateGameError");

// Looks the text up in the "GameStatusModel" context, so translations have to be filed under that
// name and not under this class.
QString tr(const char *text)
{
    return QCoreApplication::translate("GameStatusModel", text);
}

// A dialog with one "Ok" button that closes it, deleted once closed.
KiteSmallInformationDialog *makeOkDialog(const QString &name, QWidget *window, const QString &title)
{
    auto *dialog = new KiteSmallInformationDialog(name, window);
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    // The dialog frees itself after closing, so callers must not keep the returned pointer beyond
    // that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetTitleText(title);
    dialog->SetButtonYesText(tr("Ok"));
    if (auto no = dialog->GetDefaultButtonNo())
        no->setVisible(false);
    dialog->SetCloseWhenCloseButtonClicked(true);
    return dialog;
}

} // namespace

void WindowDialogHost::showUpdateNeeded(std::function<void()> ok, std::function<void()> closeButton)
{
    QWidget *parent = window();
    KiteSmallInformationDialog *dialog = makeOkDialog(kUpdateNeededDialogName, parent, tr("Version Check"));
    dialog->SetInformationText(tr("A new version detected. Please update and restart."));
    // The callback is copied into the connection, since the dialog stays open after this method
    // has returned. It runs before the dialog closes.
    QObject::connect(dialog, &KiteSmallInformationDialog::sButtonYesClicked, dialog, [dialog, ok] {
        if (ok)
            ok();
        dialog->close();
    });
    QObject::connect(dialog, &KiteSmallInformationDialog::sCloseButtonClicked, dialog, [closeButton] {
        if (closeButton)
            closeButton();
    });
    dialog->ShowToCenter(parent, 0);
}

bool WindowDialogHost::showDownloadFailure(bool firstInstall, const QString &body, std::function<void()> closed)
{
    QWidget *parent = window();
    // On false nothing was shown and closed will not be called, so the caller has to carry on by
    // itself.
    if (!parent)
        return false;
    KiteSmallInformationDialog *dialog =
        makeOkDialog(firstInstall ? kDownloadErrorDialogName : kUpdateErrorDialogName, parent, tr("Error"));
    dialog->SetInformationText(body);
    QObject::connect(dialog, &KiteSmallInformationDialog::sButtonYesClicked, dialog, &QWidget::close);
    // Bound to the closing and not to the button, so closed also runs when the dialog is dismissed
    // another way. The single-shot connection limits it to one run.
    QObject::connect(
        dialog, &KiteSmallInformationDialog::sClosed, dialog,
        [closed] {
            if (closed)
                closed();
        },
        Qt::SingleShotConnection);
    dialog->ShowToCenter(parent, 0);
    return true;
}

void WindowDialogHost::showInstallError(const QString &name, const QString &title)
{
    QWidget *parent = window();
    KiteSmallInformationDialog *dialog = makeOkDialog(name, parent, title);
    // The placeholder becomes "(-1)": the minus sign is part of the text and 1 is filled in.
    dialog->SetInformationText(QStringLiteral("An error occurred during game installation."),
                               {QStringLiteral("(-%1)").arg(1)});
    QObject::connect(dialog, &KiteSmallInformationDialog::sButtonYesClicked, dialog, &QWidget::close);
    dialog->ShowToCenter(parent, 0);
}

void WindowDialogHost::showErrorToast(const QString &text)
{
    // The window may be gone by the time the queued call runs; the guarded pointer is then null
    // instead of dangling.
    const QPointer<QWidget> parent = window();
    // Queued on the application object, so the toast is created in its thread whichever thread
    // reports the error, and only after control returns to the event loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [parent, text] {
            kite_components::ToastWidget::instance(parent.data())
                ->showTip(text, kite_components::ToastWidget::Error, 3000, false);
        },
        Qt::QueuedConnection);
}
