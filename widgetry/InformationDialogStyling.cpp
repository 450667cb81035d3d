/*
 * Styles a KiteDialog as an information dialog with dark frames and two pill-shaped buttons of
 * equal width. ApplyStyling sets the whole look and ends with the grey left button, so a caller
 * wanting the other style calls StyleLeftButton after it. SpreadButtons then spaces the buttons
 * evenly, and depends on their locked width and on which of them are hidden.
 */
#include "InformationDialogStyling.h"

#include "KiteDialog.h"
#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"

#include <QHBoxLayout>

namespace kite_components::information_dialog {

namespace {

// Used both to lock the buttons' width and to work out the gaps in SpreadButtons, so the two stay
// in step.
constexpr int kButtonWidth = 160;

KiteButton::StateMap hoverAndPressed()
{
    return {{KiteButton::Hover, Qt::Unchecked}, {KiteButton::Pressed, Qt::Unchecked}};
}

void stylePill(KiteIconTextButton &button)
{
    button.SetBaseFont(13, QFont::Medium);
    button.SetLayoutMargins(QMargins(0, 8, 0, 8));
    button.SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    button.SetBorderWidth(0);
}

void styleRightButton(KiteIconTextButton &button)
{
    stylePill(button);
    // Both stops are equal, so the gradient looks flat. Gradient and plain colour are set to the
    // same value for the normal state and again for hover and pressed, so change them in pairs.
    button.SetBackgroundGradientParams(QStringLiteral("#FFDF84,#FFDF84"));
    button.SetBackgroundColorParams(QStringLiteral("#FFDF84"));
    button.SetBackgroundGradientParams(hoverAndPressed(), QStringLiteral("#FFD04B,#FFD04B"));
    button.SetBackgroundColorParams(hoverAndPressed(), QStringLiteral("#FFD04B"));
    button.SetTextColorParams(QStringLiteral("#3D2F28"));
    button.SetLockedWidth(kButtonWidth);
}

// A width that is still unknown before the first layout falls back to the fixed width.
int knownWidth(const QWidget *widget)
{
    if (!widget)
        return 0;
    int width = widget->width();
    if (width < 1)
        width = widget->geometry().width();
    // Equal minimum and maximum widths mean the widget is fixed, so that width is certain even
    // before a layout has run.
    if (width < 1 && widget->minimumWidth() == widget->maximumWidth())
        width = widget->minimumWidth();
    return width < 1 ? 0 : width;
}

} // namespace

void ApplyStyling(KiteDialog &dialog)
{
    dialog.SetParentWindowMaskColor(QStringLiteral("#80000000"));
    if (KiteFrame *title = dialog.GetTitleFrame()) {
        title->SetBorderRadius(BorderRadiusParams{10, 10, 0, 0});
        title->SetBackgroundColorParams(QStringLiteral("#FF121212"));
    }
    if (KiteFrame *contents = dialog.GetTitleContentsFrame()) {
        if (auto *label = contents->findChild<KiteLabel *>(QStringLiteral("window_title_label")))
            label->SetTextColorParams(QStringLiteral("#858585"));
    }
    if (KiteFrame *content = dialog.GetWindowContentFrame()) {
        content->SetBorderRadius(BorderRadiusParams{0, 0, 10, 10});
        content->SetBackgroundColorParams(QStringLiteral("#FF151515"));
    }
    dialog.SetContentFrameBorderWidth(1);
    dialog.SetContentFrameBorderColorParams(QStringLiteral("#303030"));
    dialog.SetLineVisible(false);
    dialog.SetBottomLineVisible(false);
    // A dialog may come without this button, hence the test.
    if (QPointer<KiteIconTextButton> yes = dialog.GetDefaultButtonYes())
        styleRightButton(*yes);
    StyleLeftButton(dialog, LeftButtonGrey);
}

void StyleLeftButton(KiteDialog &dialog, InformationDialogLeftButtonStyle style)
{
    const QPointer<KiteIconTextButton> no = dialog.GetDefaultButtonNo();
    if (!no)
        return;
    stylePill(*no);
    no->SetTextColorParams(QStringLiteral("#1D1D1D"));
    // The grey style keeps the dark text set above; the other branch replaces it with white for
    // its dark background.
    if (style == LeftButtonGrey) {
        no->SetBackgroundColorParams(QStringLiteral("#797979"));
        no->SetBackgroundColorParams(hoverAndPressed(), QStringLiteral("#B6B6B6"));
    } else {
        no->SetTextColorParams(QStringLiteral("#FFFFFF"));
        no->SetBackgroundColorParams(QStringLiteral("#171717"));
        no->SetBackgroundColorParams(hoverAndPressed(), QStringLiteral("#656565"));
    }
    no->SetLockedWidth(kButtonWidth);
}

void SpreadButtons(KiteDialog &dialog)
{
    const QPointer<KiteFrame> row = dialog.GetDialogDeafultButtonFrame();
    auto *layout = row ? qobject_cast<QHBoxLayout *>(row->layout()) : nullptr;
    if (!layout)
        return;
    int shown = 0;
    for (const QPointer<KiteIconTextButton> &button :
         {dialog.GetDefaultButtonYes(), dialog.GetDefaultButtonNo()}) {
        // isHidden() reports only an explicit hide. isVisible() would be false for both buttons
        // until the dialog itself is shown, and nothing would be spread.
        if (button && !button->isHidden())
            ++shown;
    }
    if (shown == 0)
        return;
    // Takes the larger of the two frames, so one whose width is still unknown, and so counts as 0,
    // does no harm.
    const int room = qMax(knownWidth(dialog.GetWindowContentFrame()),
                          knownWidth(dialog.GetShadowContentFrame()));
    // With no space left over the gaps would be zero or negative, so the layout keeps its current
    // margins.
    if (shown * kButtonWidth >= room)
        return;
    // Two buttons: margin, gap, margin; the stretch between them takes no spacing of its own.
    const int d = (room - shown * kButtonWidth) / (shown == 2 ? 3 : 2);
    // In a room of 500, two buttons leave 500 - 320 = 180, so margins and gap are 60 each; a
    // single button gets margins of 170 and sits in the middle.
    layout->setContentsMargins(d, 0, d, 0);
    layout->setSpacing(shown == 2 ? d : 0);
    // Applies the new margins at once instead of at the next layout pass.
    layout->activate();
}

} // namespace kite_components::information_dialog
