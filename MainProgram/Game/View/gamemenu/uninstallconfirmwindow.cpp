/*
 * Builds the uninstall confirmation and returns it with its two buttons, without showing it or
 * connecting the buttons; both are left to the caller. The picture stays in place above a page
 * stack, so changing from the question to the waiting page swaps only the part below it.
 * confirmPage writes the button pointers into the struct that build returns, while the parts of
 * the busy page can be reached only by object name.
 */
#include "Game/View/gamemenu/uninstallconfirmwindow.h"

#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteTextBrowser.h"
#include "KiteWindow.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

using kite_components::BorderRadiusParams;
using kite_components::IconParams;
using kite_components::KiteButton;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteTextBrowser;
using kite_components::KiteWindow;

namespace {

// The colour is optional: the spinner passes white, the picture passes none and so hands on an
// empty string.
IconParams iconOf(const QString &path, const QSize &size, const QString &colour = QString())
{
    IconParams params;
    params.icon_path_ = path;
    params.size_ = size;
    params.color_params_ = colour;
    return params;
}

// The caller gives two colours: one for the button at rest, and one that serves both hover and
// press. Only the unchecked states are set, as these buttons are not used as toggles here.
KiteIconTextButton *choiceButton(QWidget *parent, const QString &key, const QString &normal, const QString &active)
{
    auto *button = new KiteIconTextButton(parent);
    // The button sizes itself to its text: a locked width of 160 holds short texts, a longer
    // translation widens it, and the margins give the 32 of height and room at the edges.
    button->SetLayoutMargins(QMargins(12, 8, 12, 8));
    button->SetLockedWidth(160);
    button->SetAutoExpandWhenFixWidth(true);
    button->SetIconVisible(false);
    button->SetText(key);
    button->SetTextColorParams(QStringLiteral("#1D1D1D"));
    button->SetBackgroundColorParams({{KiteButton::Normal, Qt::Unchecked}}, normal);
    button->SetBackgroundColorParams({{KiteButton::Hover, Qt::Unchecked}}, active);
    button->SetBackgroundColorParams({{KiteButton::Pressed, Qt::Unchecked}}, active);
    button->SetBorderWidth(0);
    button->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    button->SetBaseFont(13, QFont::Medium);
    return button;
}

KiteLabel *whiteLabel(QWidget *parent, const QString &key, int pixelSize)
{
    auto *label = new KiteLabel(parent);
    label->SetTextColorParams(QStringLiteral("#FFFFFF"));
    label->SetBaseFont(pixelSize, QFont::Medium);
    label->SetText(key);
    return label;
}

// Besides returning the page it fills built.cancel and built.confirm. Both buttons are children of
// the page, so they are destroyed with the window and the struct does not own them.
QWidget *confirmPage(QWidget *stack, UninstallConfirmWindow &built)
{
    auto *page = new QWidget(stack);
    page->setObjectName(QStringLiteral("uninstall_confirm_content"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(whiteLabel(page, QStringLiteral("Confirm uninstall game?"), 15), 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto *text = new KiteTextBrowser(page);
    text->setContentsMargins(0, 0, 0, 0);
    // The width is what the window leaves between its side margins: 698 - 2 * 24 = 650. Change it
    // together with the content size and the margins in build.
    text->SetTextWidth(650, true);
    text->SetBaseFont(13, QFont::Normal, true);
    text->SetText(QStringLiteral("Do you want to uninstall all resources of the Veld City? After uninstallation, it is "
                                 "necessary to download again"));
    text->SetTextColor(QStringLiteral("#59FFFFFF"));
    column->addWidget(text);
    column->addSpacing(22);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    built.cancel = choiceButton(page, QStringLiteral("Cancel"), QStringLiteral("#797979"), QStringLiteral("#B6B6B6"));
    built.confirm = choiceButton(page, QStringLiteral("Confirm"), QStringLiteral("#FFDF84"), QStringLiteral("#FFD04B"));
    // Equal stretches on both sides keep the pair centred. With both buttons at 160 the row takes
    // 160 + 40 + 160 = 360 of the 650, which leaves 145 on each side; a longer translation takes
    // its room from the stretches.
    buttons->addStretch();
    buttons->addWidget(built.cancel);
    buttons->addSpacing(40);
    buttons->addWidget(built.confirm);
    buttons->addStretch();
    column->addLayout(buttons);
    return page;
}

QWidget *busyPage(QWidget *stack)
{
    auto *page = new QWidget(stack);
    page->setObjectName(QStringLiteral("uninstall_loading_content"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(12);
    auto *spinner = new KiteLabel(page);
    // The struct has no pointer to this label, so the object name is the way to find it from
    // outside. Nothing here sets it turning.
    spinner->setObjectName(QStringLiteral("uninstall_loading_spinner"));
    spinner->setFixedSize(24, 24);
    spinner->SetBaseFont(14, QFont::Medium);
    spinner->SetIconParams(iconOf(QStringLiteral(":/images/svgs/loading-icon.svg"), QSize(24, 24), QStringLiteral("#FFFFFF")));
    spinner->SetBaseIconSize(QSize(24, 24));
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    KiteLabel *wait = whiteLabel(page, QStringLiteral("Uninstalling, please wait patiently..."), 14);
    wait->SetWordWrap(true);
    column->addWidget(wait, 0, Qt::AlignTop | Qt::AlignHCenter);
    // The stack gives both pages the same area, and this stretch takes the spare height so that
    // the spinner and the text stay together at the top.
    column->addStretch();
    return page;
}

} // namespace

UninstallConfirmWindow UninstallConfirmWindow::build(QWidget *parent)
{
    UninstallConfirmWindow built;
    auto *window = new KiteWindow(QStringLiteral("uninstall_ensure_dlg"), parent);
    built.window = window;
    window->setObjectName(QStringLiteral("uninstall_ensure_dlg"));
    window->SetContentFixedSize(698, 454);
    // Closing the window destroys the buttons as well, so the three pointers in the returned
    // struct must not be used after that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    window->SetTitleVisible(false);
    window->SetParentWindowMaskAutoShowOrHide(true, false);
    window->SetCloseWhenCloseButtonClicked(true);
    window->SetContentFrameBackgroundColorParams(QStringLiteral("#F2151515"));
    window->SetContentFrameBorderColorParams(QStringLiteral("#F2303030"));
    // Without a content frame the window is returned bare: window is set but cancel and confirm
    // are still null, so a caller has to check them before connecting.
    QWidget *content = window->GetWindowContentFrame();
    if (!content)
        return built;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(0);
    // This stretch and the one at the end share the spare height and keep the picture and the
    // pages vertically centred.
    column->addStretch();
    auto *image = new KiteLabel(content);
    image->setFixedSize(142, 80);
    image->SetIconParams(iconOf(QStringLiteral(":/images/imgs/dialog/uninstall_img.png"), QSize(142, 80)));
    image->SetBaseIconSize(QSize(142, 80));
    column->addWidget(image, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto *stack = new QStackedWidget(content);
    stack->setObjectName(QStringLiteral("uninstall_content_stack"));
    // The confirm page must be added first: QStackedWidget shows the first page added, so it
    // becomes index 0 and the one seen at the start, with the busy page at index 1.
    stack->addWidget(confirmPage(stack, built));
    stack->addWidget(busyPage(stack));
    column->addWidget(stack);
    column->addStretch();
    return built;
}
