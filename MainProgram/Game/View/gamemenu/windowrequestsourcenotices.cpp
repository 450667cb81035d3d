/*
 * Shows request failures to the player over the launcher window and gives access to the standard
 * advisories and BIOS page. The blocking flag picks one of two dialog classes that share the
 * methods used here but are set up through templates. showRetrievalFailure leaves its dialog open,
 * returns and reports the closing through a callback, while showErrorAndWait returns only after
 * its dialog has been closed.
 */
#include "Game/View/gamemenu/windowrequestsourcenotices.h"

#include "NetWork/AdvisoryDialogFactory.h"
#include "NetWork/BiosLayerPage.h"

#include "KiteIconTextButton.h"
#include "KiteSmallBlockingInformationDialog.h"
#include "KiteSmallInformationDialog.h"
#include "ToastWidget.h"

#include <QCoreApplication>

using kite_components::KiteSmallBlockingInformationDialog;
using kite_components::KiteSmallInformationDialog;
using kite_components::ToastWidget;

namespace {

// Looks the text up in the context "NxSDKRequestSourceInfo", so translations must be filed under
// that name. Qt returns the text itself when it finds no translation.
QString tr(const char *text)
{
    return QCoreApplication::translate("NxSDKRequestSourceInfo", text);
}

// The failure notice's common form: mask, "Configuration retrieval failed", the body with
// "(-<code>)", one button that closes it, closed after it has closed.
template<typename Dialog>
void showFailureNotice(Dialog *dialog, QWidget *window, const QString &body, int code, const QString &okText,
                       QObject *context, std::function<void()> closed, Qt::ConnectionType closing)
{
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetTitleText(tr("Configuration retrieval failed"));
    // The minus sign is added here, so the code is expected without one: 1005 is shown as
    // "(-1005)".
    dialog->SetInformationText(body, {QStringLiteral("(-%1)").arg(code)});
    dialog->SetButtonYesText(okText);
    if (auto no = dialog->GetDefaultButtonNo())
        no->setVisible(false);
    dialog->SetCloseWhenCloseButtonClicked(true);
    QObject::connect(dialog, &Dialog::sButtonYesClicked, dialog, &QWidget::close);
    // An empty function is not connected, because calling it would throw. The caller picks how the
    // callback is delivered, and the single-shot flag is added to that choice; the cast is needed
    // because combining the two values gives an int.
    if (closed)
        QObject::connect(dialog, &Dialog::sClosed, context, std::move(closed),
                         Qt::ConnectionType(closing | Qt::SingleShotConnection));
    dialog->ShowToCenter(window, 0);
}

// Sets up a dialog that the caller owns and runs it in its own event loop. With closeOnNo false,
// the No button gets no connection here.
template<typename Dialog>
void execError(Dialog &dialog, const QString &title, const QString &text, const QStringList &suffixes,
               bool closeOnNo)
{
    dialog.SetParentWindowMaskAutoShowOrHide(true, false);
    dialog.SetTitleText(title);
    if (suffixes.isEmpty())
        dialog.SetInformationText(text);
    else
        dialog.SetInformationText(text, suffixes);
    dialog.SetButtonYesText(tr("Ok"));
    dialog.SetCloseWhenCloseButtonClicked(true);
    QObject::connect(&dialog, &Dialog::sButtonYesClicked, &dialog, &QWidget::close);
    if (closeOnNo)
        QObject::connect(&dialog, &Dialog::sButtonNoClicked, &dialog, &QWidget::close);
    dialog.exec();
}

} // namespace

// The dialog is created with new and deletes itself on close, so nothing has to be kept here. The
// callback is moved in both branches, but only one of them runs.
void WindowRequestSourceNotices::showRetrievalFailure(const QString &name, bool blocking, const QString &body,
                                                      int code, const QString &okText, QObject *context,
                                                      std::function<void()> closed, Qt::ConnectionType closing)
{
    QWidget *parent = m_window.data();
    if (blocking)
        showFailureNotice(new KiteSmallBlockingInformationDialog(name, parent), parent, body, code, okText, context,
                          std::move(closed), closing);
    else
        showFailureNotice(new KiteSmallInformationDialog(name, parent), parent, body, code, okText, context,
                          std::move(closed), closing);
}

// The dialogs live on the stack and end with their branch, which is why execError, unlike
// showFailureNotice, does not set delete-on-close: Qt would then try to delete an object that was
// not made with new.
void WindowRequestSourceNotices::showErrorAndWait(bool blocking, const QString &title, const QString &text,
                                                  const QStringList &suffixes, bool closeOnNo)
{
    const QString name = QStringLiteral("GameControllerWidget");
    if (blocking) {
        KiteSmallBlockingInformationDialog dialog(name, m_window.data());
        execError(dialog, title, text, suffixes, closeOnNo);
    } else {
        KiteSmallInformationDialog dialog(name, m_window.data());
        execError(dialog, title, text, suffixes, closeOnNo);
    }
}

void WindowRequestSourceNotices::showErrorToast(const QString &text)
{
    ToastWidget::instance()->showTip(text, ToastWidget::Error, 3000);
}

AdvisoryDialogFactory &WindowRequestSourceNotices::advisories()
{
    return AdvisoryDialogFactory::standard();
}

BiosLayerPage &WindowRequestSourceNotices::biosLayer()
{
    return BiosLayerPage::standard();
}
