/*
 * Gives the two space dialogs one look and one way to write sizes. Each dialog calls
 * prepareInstallDialog on itself first, then builds its content with the button and text helpers.
 */
#include "InstallDialogStyle.h"

#include "BorderRadiusParams.h"
#include "DarkDialogFrame.h"
#include "KiteIconTextButton.h"
#include "KiteTextBrowser.h"
#include "KiteWindow.h"

using kite_components::BorderRadiusParams;
using kite_components::KiteButton;
using kite_components::KiteTextBrowser;

QString formatSize(qint64 bytes)
{
    constexpr qint64 kGiB = qint64(1) << 30;
    constexpr qint64 kMiB = qint64(1) << 20;
    if (bytes >= kGiB)
        return QString::number(double(bytes) / double(kGiB), 'f', 2) + QStringLiteral("GB");
    // There is no step below this one, so 1048575 bytes gives "1048575B". Rounding does not move a
    // value up a unit: one byte less than 2^30 gives "1024.0MB".
    if (bytes >= kMiB)
        return QString::number(double(bytes) / double(kMiB), 'f', 1) + QStringLiteral("MB");
    return QString::number(bytes) + QStringLiteral("B");
}

void applyConfirmButtonStyle(kite_components::KiteIconTextButton *button)
{
    if (!button)
        return;
    button->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    button->SetIconVisible(false);
    button->SetTextVisible(true);
    button->SetBaseFont(13, QFont::Medium);
    button->SetBorderWidth(1);
    button->SetBorderColorParams(QStringLiteral("transparent"));
    button->SetTextColorParams(QStringLiteral("#3D2F28"));
    button->SetBackgroundColorParams({{KiteButton::Normal, Qt::Unchecked}}, QStringLiteral("#FFDF84"));
    button->SetBackgroundColorParams({{KiteButton::Hover, Qt::Unchecked}, {KiteButton::Pressed, Qt::Unchecked}},
                                     QStringLiteral("#FFD04B"));
    // Needed by InstallPathDialog, which disables its button while space lacks.
    button->SetBackgroundColorParams({{KiteButton::Disabled, Qt::Unchecked}}, QStringLiteral("#7C7257"));
    button->setFixedSize(160, 32);
}

void prepareInstallDialog(kite_components::KiteWindow *dialog, const QString &titleKey)
{
    dialog->setWindowModality(Qt::ApplicationModal);
    // setWindowFlags replaces the whole set, so both flags go in one call.
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The dialog must be created with new, and its values have to be read before the close deletes
    // it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    kite_components::applyDarkDialogFrame(dialog);
    dialog->SetCloseWhenCloseButtonClicked(true);
    dialog->SetTitleText(titleKey);
}

KiteTextBrowser *makeDialogText(QWidget *parent, const QString &name, const QString &key, int pixelSize,
                                QFont::Weight weight, const QString &color)
{
    auto *text = new KiteTextBrowser(parent);
    text->setObjectName(name);
    text->setFixedWidth(448);
    text->SetTextWidth(448, true);
    text->SetForceAlignment(Qt::AlignLeft);
    text->SetBaseFont(pixelSize, weight, true);
    text->SetTextColor(color);
    text->SetText(key);
    // The height is computed from the width, font and text set above, so this step stays last. It
    // is fixed here once; a later change of any of them needs a new calculation.
    text->setFixedHeight(text->CalcTextLayout());
    return text;
}
