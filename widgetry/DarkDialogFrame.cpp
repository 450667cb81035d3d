/*
 * Gives an existing KiteWindow a fixed dark look through its setters, skipping frames the window
 * does not have.
 */
#include "DarkDialogFrame.h"

#include "BorderRadiusParams.h"
#include "KiteFrame.h"
#include "KiteLabel.h"
#include "KiteWindow.h"

namespace kite_components {

void applyDarkDialogFrame(KiteWindow *window)
{
    if (!window)
        return;
    window->SetBorderRadius(8);
    if (KiteFrame *title = window->GetTitleFrame()) {
        // The title rounds only its top corners and the content frame only its bottom ones, both
        // by the window's own radius of 8. Change the three together, or the frames no longer
        // follow the window's outline.
        title->SetBorderRadius(BorderRadiusParams{8, 8, 0, 0});
        title->SetBackgroundColorParams(QStringLiteral("#FF121212"));
    }
    if (KiteFrame *content = window->GetWindowContentFrame()) {
        content->SetBorderRadius(BorderRadiusParams{0, 0, 8, 8});
        content->SetBackgroundColorParams(QStringLiteral("#FF151515"));
    }
    if (KiteFrame *titleContents = window->GetTitleContentsFrame()) {
        if (auto *label = titleContents->findChild<KiteLabel *>(QStringLiteral("window_title_label")))
            label->SetTextColorParams(QStringLiteral("#858585"));
    }
    window->SetContentFrameBorderWidth(1);
    window->SetContentFrameBorderColorParams(QStringLiteral("#303030"));
    window->SetLineVisible(false);
}

} // namespace kite_components
