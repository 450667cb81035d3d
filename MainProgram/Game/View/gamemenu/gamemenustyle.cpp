/*
 * Applies fixed colours, sizes and radii to the widgets it is handed, and switches the uninstall
 * window between its normal and busy pages. The two button styles are sets of values fed to one
 * helper, so they differ only in what ButtonLook holds. The list's font family is the one value
 * that depends on the stored language. The only thing left behind on a widget is the size keeper,
 * an object that lives as a child of the styled button.
 */
#include "Game/View/gamemenu/gamemenustyle.h"

#include "Setting/NxSDKSetting.h"

#include "DarkDialogFrame.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteListWidget.h"
#include "KiteScrollArea.h"
#include "KiteWindow.h"

#include <QHash>
#include <QStackedWidget>

using kite_components::BorderRadiusParams;
using kite_components::KiteButton;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteListWidget;
using kite_components::KiteScrollArea;
using kite_components::KiteWindow;

namespace {

constexpr QSize kDialogButtonSize(160, 32);
// Owns the connection that keeps a dialog button at its size; replacing it drops the old one
// and leaves the button's own connections to its label alone.
const QString kButtonSizeKeeper = QStringLiteral("dialogButtonSizeKeeper");

// Holds what differs between the two button styles. It is filled by position, so a new or moved
// field has to be matched in both callers.
struct ButtonLook
{
    int radius;
    int borderWidth;
    QString borderColor; // empty: no border colour set
    QString textColor;
    QString background;
    QString activeBackground; // under the cursor and pressed
};

void applyButtonLook(KiteIconTextButton *button, const ButtonLook &look)
{
    if (!button)
        return;
    button->SetLayoutMargins(QMargins(0, 0, 0, 0));
    button->SetBorderRadius(BorderRadiusParams{look.radius, look.radius, look.radius, look.radius});
    button->SetIconVisible(false);
    button->SetTextVisible(true);
    button->SetBaseFont(13, QFont::Medium);
    button->SetBorderWidth(look.borderWidth);
    // The secondary style gives width 1 and #4C4C4C; the primary gives width 0 and an empty
    // string, so this call is skipped for it.
    if (!look.borderColor.isEmpty())
        button->SetBorderColorParams(look.borderColor);
    button->SetTextColorParams(look.textColor);
    button->SetBackgroundColorParams(look.background);
    button->SetBackgroundColorParams({{KiteButton::Hover, Qt::Unchecked}}, look.activeBackground);
    button->SetBackgroundColorParams({{KiteButton::Pressed, Qt::Unchecked}}, look.activeBackground);
}

// The settings give a family in style-sheet form, in single quotes; the list pins the name it
// is given on its rows' fonts, where quotes would name no installed face.
QString familyName(const QString &styleSheetFamily)
{
    const QLatin1Char quote('\'');
    // The size test keeps a lone quote, which both starts and ends with one, from being cut to
    // nothing. For 'Arial' with its quotes the size is 7, so mid(1, 5) gives Arial; a name quoted
    // on one side only comes back unchanged.
    if (styleSheetFamily.size() >= 2 && styleSheetFamily.startsWith(quote) && styleSheetFamily.endsWith(quote))
        return styleSheetFamily.mid(1, styleSheetFamily.size() - 2);
    return styleSheetFamily;
}

} // namespace

void applyDialogWindowStyle(KiteWindow *window)
{
    kite_components::applyDarkDialogFrame(window);
}

void applyScrollAreaStyle(KiteScrollArea *area)
{
    if (!area)
        return;
    area->SetScrollBarWidth(4);
    area->SetScrollBarHandleMinHeight(68);
    area->SetScrollBarHandleColorParams(QStringLiteral("#7C7C7C"));
    area->SetScrollBarHandleHoverColorParams(QStringLiteral("#7C7C7C"));
    area->SetScrollBarHandleBorderRadius(2);
    area->SetScrollBarMargins(0);
    area->SetScrollBarOffset(4, 0);
}

void applyMenuListStyle(KiteListWidget *list)
{
    if (!list)
        return;
    list->SetBackgroundColorParams(QStringLiteral("#121212"));
    list->SetFontSize(14);
    list->SetFontFamily(familyName(NxSDKSetting::fontFamilyForLang(NxSDKSetting::instance()->language(), QFont::Normal)));
    list->SetItemSpacing(10);
    list->SetItemHeight(35);
    list->SetItemPadding(QMargins(8, 0, 0, 0));
    list->SetItemBorderRadius(4);
    list->SetItemTextColorParams(KiteListWidget::Normal, QStringLiteral("#656565"));
    list->SetItemTextColorParams(KiteListWidget::Selected, QStringLiteral("#FFFFFF"));
    list->SetItemBackgroundColorParams(KiteListWidget::Normal, QStringLiteral("transparent"));
    list->SetItemBackgroundColorParams(KiteListWidget::Selected, QStringLiteral("#363636"));
    list->SetScrollBarWidth(4);
    list->SetScrollBarBackgroundColorParams(QStringLiteral("transparent"));
    list->SetScrollBarHandleColorParams(QStringLiteral("rgba(255, 255, 255, 60)"));
    list->SetScrollBarHandleMinHeight(20);
    list->SetScrollBarHandleBorderRadius(2);
    list->SetScrollBarHideArrows(true);
}

void applyPrimaryButtonStyle(KiteIconTextButton *button)
{
    applyButtonLook(button, {8, 0, QString(), QStringLiteral("#1D1D1D"), QStringLiteral("#FFDF84"),
                             QStringLiteral("#FFD04B")});
}

void applySecondaryButtonStyle(KiteIconTextButton *button)
{
    applyButtonLook(button, {6, 1, QStringLiteral("#4C4C4C"), QStringLiteral("#FFFFFF"),
                             QStringLiteral("#171717"), QStringLiteral("#656565")});
}

void applyDialogButtonSize(KiteIconTextButton *button)
{
    if (!button)
        return;
    button->setFixedSize(kDialogButtonSize);
    const QPointer<KiteLabel> label = button->GetTextLabel();
    if (!label)
        return;
    // On the first call findChild finds nothing, and deleting null does nothing. On a repeat the
    // old keeper goes before the new one is made, so one connection remains. The search stops at
    // direct children so that a keeper inside a nested widget is not removed.
    delete button->findChild<QObject *>(kButtonSizeKeeper, Qt::FindDirectChildrenOnly);
    // As a child of the button and the context of the connection, the keeper ends the connection
    // when the button is destroyed, so the lambda does not run on a dead pointer.
    auto *keeper = new QObject(button);
    keeper->setObjectName(kButtonSizeKeeper);
    // Connected after the button's own handling of its label, so the size set here is the last.
    QObject::connect(label.data(), &KiteLabel::SignalSizeHintChanged, keeper,
                     [button] { button->setFixedSize(kDialogButtonSize); });
}

void setUninstallBusyState(KiteWindow *window, bool busy)
{
    if (!window)
        return;
    auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("uninstall_content_stack"));
    auto *spinner = window->findChild<KiteLabel *>(QStringLiteral("uninstall_loading_spinner"));
    // The stack is required and the spinner optional: a window with a stack but no spinner still
    // changes its page and its close behaviour.
    if (!stack)
        return;
    stack->setCurrentIndex(busy ? 1 : 0);
    if (spinner)
        spinner->SetRotate(busy);
    // The flag is inverted, so a call with busy true has to be followed by one with busy false
    // before the title button closes the window again.
    window->SetCloseWhenCloseButtonClicked(!busy);
}

int labelColumnWidthForLanguage(const QString &languageCode)
{
    static const QHash<QString, int> widths{
        {QStringLiteral("ja_JP"), 120}, {QStringLiteral("en_US"), 148}, {QStringLiteral("fr_FR"), 145},
        {QStringLiteral("es_LA"), 138}, {QStringLiteral("ru_RU"), 155}, {QStringLiteral("de_DE"), 125},
        {QStringLiteral("pt_BR"), 135}, {QStringLiteral("id_ID"), 180},
    };
    // A code that is not in the table gets 90, and so does a near miss such as en-US, since only
    // en_US finds 148.
    return widths.value(languageCode, 90);
}
