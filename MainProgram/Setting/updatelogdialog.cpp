/*
 * Shows the update log in a window whose stacked widget switches between a loading, an error and a
 * content page. The constructor builds all three, shows the loading page and then starts the
 * request; the retry button repeats those last two steps. showErrorPage fills the error page for a
 * given state and brings it up. On the content page a list of versions drives a second stack,
 * where each row selects the page at the same index.
 */
#include "Setting/updatelogdialog.h"

#include "Game/View/gamemenu/gamemenustyle.h"

#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteLabel.h"
#include "KiteListWidget.h"
#include "KiteLoadingSpinner.h"
#include "KiteScrollArea.h"
#include "KiteStackedWidget.h"
#include "KiteTextBrowser.h"

#include <QFile>
#include <QHBoxLayout>
#include <QVBoxLayout>

using kite_components::BorderRadiusParams;
using kite_components::IconParams;
using kite_components::KiteButton;
using kite_components::KiteFrame;
using kite_components::KiteIconButton;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteListWidget;
using kite_components::KiteLoadingSpinner;
using kite_components::KiteScrollArea;
using kite_components::KiteStackedWidget;
using kite_components::KiteTextBrowser;

// Q_INIT_RESOURCE declares the registration function in the enclosing namespace, so it must be
// called from a function of the global one; the static library's linker would drop it otherwise.
static void registerUpdateLogImages()
{
    Q_INIT_RESOURCE(updatelog_images);
}

namespace {

// The icon is square: size is used for both its width and its height.
IconParams iconAt(const QString &path, int size)
{
    IconParams params;
    params.icon_path_ = path;
    params.size_ = QSize(size, size);
    return params;
}

// Giving the frame to the layout's constructor installs it as that frame's layout, and a widget
// can have only one. Call this once per frame.
QVBoxLayout *column(QWidget *frame, const QMargins &margins, int spacing)
{
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

KiteLabel *textLabel(QWidget *parent, const QString &key, int pixelSize, const QString &color)
{
    auto *label = new KiteLabel(parent);
    label->SetText(key);
    label->SetBaseFont(pixelSize, QFont::Normal);
    label->SetTextColorParams(color);
    return label;
}

} // namespace

UpdateLogDialog::UpdateLogDialog(QWidget *parent, const UpdateLogServices &services)
    : KiteWindow(QStringLiteral("UpdateLogDialog"), parent)
    , m_services(services)
{
    // A function-local static, so the images are registered once per process however many dialogs
    // are opened. It stands ahead of InitUi, which gives resource paths to the icons.
    static const bool imagesRegistered = [] {
        registerUpdateLogImages();
        return true;
    }();
    Q_UNUSED(imagesRegistered);
    setObjectName(QStringLiteral("UpdateLogDialog"));
    SetTitleVisible(false);
    SetLineVisible(false);
    SetContentFixedSize(604, 350);
    // Has to come before the next two lines: it creates the stack and the pages they work with.
    InitUi();
    stackedWidget->setCurrentWidget(loadingPage);
    // Last, with the loading page already current, so an answer that arrives during the call is
    // not covered by that page afterwards.
    requestUpdateLog();
}

UpdateLogDialog::~UpdateLogDialog() = default;

void UpdateLogDialog::InitUi()
{
    KiteFrame *content = GetWindowContentFrame();
    if (!content)
        return;
    content->SetBorderRadius(BorderRadiusParams{10, 10, 0, 0});
    content->SetBackgroundColorParams(QStringLiteral("#151515"));
    QVBoxLayout *layout = column(content, QMargins(0, 0, 0, 0), 0);
    stackedWidget = new KiteStackedWidget(content);
    stackedWidget->setObjectName(QStringLiteral("UpdateLogDialog_stackedWidget"));
    layout->addWidget(stackedWidget);
    // Pages are selected by pointer through setCurrentWidget, not by index, so the order of these
    // calls carries no meaning for the rest of the dialog.
    buildLoadingPage();
    buildErrorPage();
    buildContentPage();
}

KiteLabel *UpdateLogDialog::titleLabel(QWidget *parent)
{
    auto *title = new KiteLabel(parent);
    title->SetText(QStringLiteral("Update log"));
    title->SetBaseFont(14, QFont::Medium);
    title->SetTextColorParams(QStringLiteral("#FFFFFF"));
    return title;
}

// Makes a new button on every call, because a widget can sit in only one page. Each of them closes
// the whole dialog, not just its page.
KiteIconButton *UpdateLogDialog::closeButton(QWidget *parent)
{
    auto *button = new KiteIconButton(parent);
    button->clearFocus();
    const QString normal = QStringLiteral(":/kite_components/imgs/Close_Normal.png");
    const QString hover = QStringLiteral(":/kite_components/imgs/Close_Hover.png");
    button->SetIconParams(iconAt(normal, 24));
    // Hover and pressed share one image, and both are set for the unchecked and the checked state,
    // so the look does not depend on whether the button is checked.
    const KiteButton::StateMap hoverStates{{KiteButton::Hover, Qt::Unchecked}, {KiteButton::Pressed, Qt::Unchecked}};
    const KiteButton::StateMap checkedHover{{KiteButton::Hover, Qt::Checked}, {KiteButton::Pressed, Qt::Checked}};
    button->SetIconParams(hoverStates, iconAt(hover, 24));
    button->SetIconParams(checkedHover, iconAt(hover, 24));
    button->SetBaseIconSize(QSize(24, 24));
    connect(button, &KiteButton::clicked, this, &QWidget::close);
    return button;
}

// The row is returned without a parent; the caller must add it to a layout, which then takes
// ownership. Both widgets in it belong to the page.
QHBoxLayout *UpdateLogDialog::titleRow(QWidget *page, bool withTitle)
{
    auto *row = new QHBoxLayout;
    // The 8 pixel inset changes sides: on the left with a title, on the right when the row holds
    // only the close button.
    row->setContentsMargins(withTitle ? 8 : 0, 0, withTitle ? 0 : 8, 0);
    if (withTitle)
        row->addWidget(titleLabel(page));
    // Takes up the free width and so keeps the close button at the right edge, with or without a
    // title.
    row->addStretch();
    row->addWidget(closeButton(page));
    return row;
}

void UpdateLogDialog::buildLoadingPage()
{
    loadingPage = new KiteFrame(stackedWidget);
    QVBoxLayout *layout = column(loadingPage, QMargins(24, 13, 16, 8), 0);
    layout->addLayout(titleRow(loadingPage, true));
    // This stretch and the one after the spinner share the spare height equally, which centres the
    // spinner below the title row.
    layout->addStretch();
    loadingSpinner = new KiteLoadingSpinner(loadingPage);
    loadingSpinner->SetSpinnerSize(48);
    layout->addWidget(loadingSpinner, 0, Qt::AlignCenter);
    layout->addStretch();
    stackedWidget->addWidget(loadingPage);
}

void UpdateLogDialog::buildErrorPage()
{
    errorPage = new KiteFrame(stackedWidget);
    QVBoxLayout *layout = column(errorPage, QMargins(24, 13, 16, 50), 0);
    layout->addLayout(titleRow(errorPage, true));
    layout->addStretch();
    // Two nested columns give two different gaps: 24 pixels between icon and text inside the inner
    // one, and 12 between the text and the retry row in the outer one.
    auto *group = new QVBoxLayout;
    group->setSpacing(12);
    auto *message = new QVBoxLayout;
    message->setSpacing(24);
    stateIconLabel = new KiteLabel(errorPage);
    // A starting look only; showStatePage replaces this icon and the text below for the state it
    // is given.
    stateIconLabel->SetIconParams(iconAt(QStringLiteral(":/images/svgs/LoadFailed.svg"), 48));
    stateIconLabel->SetContentsMargins(0, 0, 0, 0);
    stateIconLabel->SetBaseIconSize(48, 48);
    message->addWidget(stateIconLabel, 0, Qt::AlignHCenter);
    stateTextLabel = textLabel(errorPage, QStringLiteral("It seem to have encountered some problems"), 14,
                               QStringLiteral("#CCFFFFFF"));
    stateTextLabel->setAlignment(Qt::AlignCenter);
    // The limit works together with the word wrap: a message wider than 500 pixels breaks into
    // lines instead of stretching the page.
    stateTextLabel->SetMaxWidth(500);
    stateTextLabel->SetWordWrap(true);
    message->addWidget(stateTextLabel);
    group->addLayout(message);
    auto *retryRow = new QHBoxLayout;
    retryRow->setContentsMargins(0, 0, 0, 0);
    retryButton = new KiteIconTextButton(errorPage);
    // Works on the member, so retryButton has to be assigned first.
    styleRetryButton();
    connect(retryButton, &KiteButton::clicked, this, &UpdateLogDialog::retryLoading);
    // Equal stretches on both sides keep the fixed-width button in the middle.
    retryRow->addStretch();
    retryRow->addWidget(retryButton);
    retryRow->addStretch();
    group->addLayout(retryRow);
    layout->addLayout(group);
    layout->addStretch();
    stackedWidget->addWidget(errorPage);
}

void UpdateLogDialog::styleRetryButton()
{
    retryButton->setObjectName(QStringLiteral("UpdateLogDialog_retryButton"));
    retryButton->SetText(QStringLiteral("Click to retry"));
    retryButton->SetBaseFont(13, QFont::Medium);
    retryButton->SetTextColorParams(QStringLiteral("#1D1D1D"));
    retryButton->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    retryButton->SetBorderColorParams(QStringLiteral("#1D1D1D"));
    retryButton->SetBackgroundColorParams(QStringLiteral("#FFDF84"));
    // The unchecked states get colours of their own on top of the base colour set above: normal
    // repeats it, while hover and pressed share a second one.
    retryButton->SetBackgroundColorParams({{KiteButton::Normal, Qt::Unchecked}}, QStringLiteral("#FFDF84"));
    retryButton->SetBackgroundColorParams({{KiteButton::Hover, Qt::Unchecked}}, QStringLiteral("#FFD04B"));
    retryButton->SetBackgroundColorParams({{KiteButton::Pressed, Qt::Unchecked}}, QStringLiteral("#FFD04B"));
    retryButton->SetLayoutMargins(QMargins(32, 8, 32, 8));
    // The side margins of 32 pixels each leave 96 of the 160 for the text.
    retryButton->setFixedSize(160, 32);
    retryButton->SetLockedWidth(160);
    retryButton->SetAutoExpandWhenFixWidth(true);
}

// Builds the empty frame of the page: the version list on the left, the stack of version pages on
// the right. Rows and pages are not added here.
void UpdateLogDialog::buildContentPage()
{
    contentPage = new KiteFrame(stackedWidget);
    auto *layout = new QHBoxLayout(contentPage);
    layout->setContentsMargins(0, 0, 1, 1);
    layout->setSpacing(0);

    auto *left = new KiteFrame(contentPage);
    left->SetBackgroundColorParams(QStringLiteral("#121212"));
    left->setFixedWidth(152);
    left->SetBorderRadius(BorderRadiusParams{8, 0, 0, 8});
    QVBoxLayout *leftLayout = column(left, QMargins(8, 20, 0, 0), 15);
    // The title is placed by itself here, and the close button goes into the right column through
    // titleRow without a title, so the two stand at opposite ends of the page.
    auto *titleLine = new QHBoxLayout;
    titleLine->setContentsMargins(8, 0, 0, 0);
    titleLine->addWidget(titleLabel(left));
    titleLine->addStretch();
    leftLayout->addLayout(titleLine);
    versionList = new KiteListWidget(left);
    versionList->setObjectName(QStringLiteral("UpdateLogDialog_versionList"));
    versionList->setFixedHeight(338);
    versionList->setFocusPolicy(Qt::NoFocus);
    // The width, font size, item height and padding are set after the shared menu style, so these
    // values hold even where that style sets the same properties.
    applyMenuListStyle(versionList);
    versionList->setFixedWidth(140);
    versionList->SetFontSize(13);
    versionList->SetItemHeight(30);
    versionList->SetItemPadding(QMargins(8, 0, 0, 0));
    leftLayout->addWidget(versionList);
    leftLayout->addStretch();
    layout->addWidget(left);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 13, 5, 24);
    right->setSpacing(0);
    right->addLayout(titleRow(contentPage, false));
    versionStack = new KiteStackedWidget(contentPage);
    versionStack->setObjectName(QStringLiteral("UpdateLogDialog_versionStack"));
    versionStack->setFixedWidth(582);
    right->addWidget(versionStack);
    right->addStretch();
    layout->addLayout(right);
    // Row n shows page n, so rows and pages must be added in the same order and number. When the
    // list has no current row it sends -1, which names no page and leaves the stack as it is.
    connect(versionList, &KiteListWidget::currentRowChanged, versionStack, &QStackedWidget::setCurrentIndex);
    stackedWidget->addWidget(contentPage);
}

// Builds one version's page with both texts shown as given. The page is a child of versionStack
// but not yet one of its pages: the caller still has to add it, at the index of its row.
QWidget *UpdateLogDialog::versionPage(const QString &publishTime, const QString &description)
{
    auto *page = new KiteFrame(versionStack);
    QVBoxLayout *layout = column(page, QMargins(24, 17, 8, 0), 32);

    auto *timeGroup = new QVBoxLayout;
    timeGroup->setContentsMargins(0, 0, 0, 0);
    timeGroup->setSpacing(16);
    auto *timeTitle = new QHBoxLayout;
    timeTitle->setContentsMargins(0, 0, 0, 0);
    timeTitle->setSpacing(8);
    timeTitle->addWidget(textLabel(page, QStringLiteral("Update time:"), 14, QStringLiteral("#FFFFFF")));
    timeTitle->addStretch();
    timeGroup->addLayout(timeTitle);
    auto *timeRow = new QHBoxLayout;
    timeRow->setContentsMargins(0, 0, 0, 0);
    KiteLabel *time = textLabel(page, publishTime, 13, QStringLiteral("#656565"));
    time->setObjectName(QStringLiteral("UpdateLogDialog_publishTime"));
    timeRow->addWidget(time);
    timeRow->addStretch();
    timeGroup->addLayout(timeRow);
    layout->addLayout(timeGroup);

    auto *contentGroup = new QVBoxLayout;
    contentGroup->setContentsMargins(0, 0, 0, 0);
    contentGroup->setSpacing(16);
    auto *contentTitle = new QHBoxLayout;
    contentTitle->setContentsMargins(0, 0, 0, 0);
    contentTitle->setSpacing(8);
    contentTitle->addWidget(textLabel(page, QStringLiteral("Update content:"), 14, QStringLiteral("#FFFFFF")));
    contentGroup->addLayout(contentTitle);
    auto *area = new KiteScrollArea(page);
    // Lets the area size the box itself, so the box fills the width and grows with the text;
    // without it the box would keep its own size.
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A fixed view gives every version page the same layout; a description taller than 150 pixels
    // scrolls inside it.
    area->setFixedSize(410, 150);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it and the text inside.
    auto *box = new KiteFrame;
    box->SetBackgroundColorParams(QStringLiteral("#151515"));
    QVBoxLayout *boxLayout = column(box, QMargins(0, 0, 0, 0), 4);
    auto *text = new KiteTextBrowser(box);
    text->setObjectName(QStringLiteral("UpdateLogDialog_description"));
    text->SetForceAlignment(1);
    // The same 410 as the width of the scroll area; change both together.
    text->SetTextWidth(410, true);
    text->SetBaseFont(13, QFont::Normal, true);
    text->SetText(description);
    text->SetTextColor(QStringLiteral("#656565"));
    boxLayout->addWidget(text, 1);
    boxLayout->addStretch();
    area->setWidget(box);
    contentGroup->addWidget(area);
    layout->addLayout(contentGroup);
    layout->addStretch();
    return page;
}

void UpdateLogDialog::retryLoading()
{
    // Switch first, then ask: if the request fails at once and shows the error page, that page
    // stays visible instead of being replaced by the loading page.
    stackedWidget->setCurrentWidget(loadingPage);
    requestUpdateLog();
}

void UpdateLogDialog::showStatePage(int type)
{
    // These three widgets are made together in buildErrorPage; until then there is nothing to
    // fill.
    if (!stateTextLabel || !stateIconLabel || !retryButton)
        return;
    struct StateLook
    {
        const char *key;
        const char *icon;
    };
    // Indexed directly by the state's value, so the rows must stay in the order of the enum,
    // starting at 0 and ending with NoChangelog. A new state needs a row here and a look at the
    // range test below.
    static const StateLook looks[] = {
        {"Cannot connect to the network. Please check your connection and try again.", ":/images/svgs/LoadingNetworkError.svg"},
        {"Server busy. Please try again later.", ":/images/svgs/LoadingServerBusy.svg"},
        {"Invalid response. Please try again later.", ":/images/svgs/LoadingInvalidResponse.svg"},
        {"Something went wrong. Please try again later.", ":/images/svgs/LoadingUnknownError.svg"},
        {"No changelog available. Stay tuned for future updates.", ":/images/svgs/LoadingNoUpdateLog.svg"},
    };
    // Guards the table access: a type outside the range, such as -1 or 99, is shown as
    // GeneralError.
    const int index = (type >= NetworkError && type <= NoChangelog) ? type : GeneralError;
    QString icon = QString::fromLatin1(looks[index].icon);
    // QFile also looks up ":/" resource paths, so an icon absent from the registered resources is
    // replaced by the general failure image.
    if (!QFile::exists(icon))
        icon = QStringLiteral(":/images/svgs/LoadFailed.svg");
    stateIconLabel->SetIconParams(iconAt(icon, 48));
    stateIconLabel->SetBaseIconSize(48, 48);
    stateTextLabel->SetText(QString::fromLatin1(looks[index].key));
    // An absent changelog is not a failure, so retrying is not offered. Setting the visibility
    // both ways brings the button back when a later state is an error.
    retryButton->setVisible(index != NoChangelog);
    // Records the path really used, after the fallback, as a dynamic property that can be read
    // from outside the label.
    stateIconLabel->setProperty("stateIcon", icon);
}

void UpdateLogDialog::showErrorPage(int type)
{
    // The page is filled before it is shown, so the look of an earlier error does not appear
    // first.
    showStatePage(type);
    stackedWidget->setCurrentWidget(errorPage);
}
