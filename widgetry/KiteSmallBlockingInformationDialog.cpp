/*
 * Presents the two buttons as OK and Cancel and passes their texts to the base dialog's Yes and No
 * buttons. Each visibility setter also looks at the other button, so the button row goes away only
 * when neither is left showing.
 */
#include "KiteSmallBlockingInformationDialog.h"

#include "KiteIconTextButton.h"

namespace kite_components {

KiteSmallBlockingInformationDialog::KiteSmallBlockingInformationDialog(const QString &name,
                                                                       QWidget *parent)
    : KiteSmallInformationDialog(name, parent)
{
    setAutoCloseOnButtonsEnabled(true);
}

KiteSmallBlockingInformationDialog::~KiteSmallBlockingInformationDialog() = default;

void KiteSmallBlockingInformationDialog::SetButtonOkText(const QString &text)
{
    SetButtonYesText(text);
}

void KiteSmallBlockingInformationDialog::SetButtonCancelText(const QString &text)
{
    SetButtonNoText(text);
}

void KiteSmallBlockingInformationDialog::SetButtonOkVisible(bool visible)
{
    const QPointer<KiteIconTextButton> ok = GetDefaultButtonYes();
    const QPointer<KiteIconTextButton> cancel = GetDefaultButtonNo();
    if (ok)
        ok->setVisible(visible);
    // isHidden() tells an explicit hide, whereas isVisible() is also false while the dialog itself
    // is not shown yet; a missing Cancel button counts as hidden.
    SetDialogDeafultButtonVisible(visible || (cancel && !cancel->isHidden()));
}

void KiteSmallBlockingInformationDialog::SetButtonCancelVisible(bool visible)
{
    const QPointer<KiteIconTextButton> ok = GetDefaultButtonYes();
    const QPointer<KiteIconTextButton> cancel = GetDefaultButtonNo();
    if (cancel)
        cancel->setVisible(visible);
    SetDialogDeafultButtonVisible(visible || (ok && !ok->isHidden()));
}

} // namespace kite_components
