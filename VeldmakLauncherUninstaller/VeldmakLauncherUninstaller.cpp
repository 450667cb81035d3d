/*
 * Builds the uninstaller's window and turns clicks and deletion reports into page changes, stored
 * choices and tracked events. The constructor fills a stack of three pages; the check boxes on the
 * first set removeUserData and removeGame. onDeleteProgress feeds the second page, and
 * onDeleteError or onDeleteFinished brings up the third. The flag deleteFinished then decides
 * whether the close button also runs the finishing steps or merely closes the window.
 */
#include "VeldmakLauncherUninstaller.h"

#include "InstallerEvents.h"
#include "UninstallerImages.h"

#include "KiteCheckButton.h"
#include "KiteDragBand.h"
#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteProgressBar.h"
#include "KiteSmallInformationDialog.h"
#include "KiteTitleButton.h"
#include "WindowActivation.h"
#include "commontool/CommonSDKTools.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include <cerrno>

using kite_components::BorderRadiusParams;
using kite_components::IconParams;
using kite_components::KiteButton;
using kite_components::KiteCheckButton;
using kite_components::KiteDragBand;
using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteProgressBar;
using kite_components::KiteSmallInformationDialog;
using kite_components::KiteTitleButton;
using kite_components::KiteWindow;

namespace {

constexpr int kDragBandHeight = 30;
// These are positions in pageStack and hold only while the constructor calls buildChoosePage,
// buildProgressPage and buildDonePage in this order, since each appends its page at the end.
constexpr int kChoosePage = 0;
constexpr int kProgressPage = 1;
constexpr int kDonePage = 2;

// Lets one call give the same picture to all four states of an unchecked button; the big buttons
// use it and so look alike on hover, press and when disabled.
const KiteButton::StateMap kAllStates = {{KiteButton::Normal, Qt::Unchecked},
                                         {KiteButton::Hover, Qt::Unchecked},
                                         {KiteButton::Pressed, Qt::Unchecked},
                                         {KiteButton::Disabled, Qt::Unchecked}};

// Fields not set here keep their defaults, so a caller can add to the result, as makeOption does
// with the colour.
IconParams icon(const QString &path, const QSize &size)
{
    IconParams params;
    params.icon_path_ = path;
    params.size_ = size;
    return params;
}

// A title button with its picture per state: "<name>_normal", "_pressed" for hover and press,
// "_disabled".
KiteTitleButton *makeTitleButton(QWidget *parent, const QString &objectName, const QString &picture)
{
    auto *button = new KiteTitleButton(objectName, parent);
    // With "Close" as the picture, the normal state loads ":/images/imgs/Close_normal.svg". A new
    // title button therefore needs three files that follow this naming.
    const QString base = QStringLiteral(":/images/imgs/") + picture;
    button->SetPicture({{KiteButton::Normal, Qt::Unchecked}}, base + QStringLiteral("_normal.svg"));
    button->SetPicture({{KiteButton::Hover, Qt::Unchecked}, {KiteButton::Pressed, Qt::Unchecked}},
                       base + QStringLiteral("_pressed.svg"));
    button->SetPicture({{KiteButton::Disabled, Qt::Unchecked}}, base + QStringLiteral("_disabled.svg"));
    return button;
}

// A bottom bar: black, rising from alpha 15 to 204 downwards.
KiteFrame *makeBottomBar(QWidget *parent, int height)
{
    auto *bar = new KiteFrame(parent);
    QLinearGradient gradient(0, 0, 0, 1);
    // In this mode the coordinates are fractions of the painted shape, so 0 to 1 spans the full
    // height of the 48 pixel bars and the 84 pixel one alike. In the default mode the gradient
    // would be one pixel long.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, QColor(0, 0, 0, 15));
    gradient.setColorAt(1, QColor(0, 0, 0, 204));
    bar->SetBackgroundGradient(gradient);
    bar->setFixedHeight(height);
    return bar;
}

KiteIconTextButton *makeBigButton(QWidget *parent, const QString &objectName, const QString &key)
{
    auto *button = new KiteIconTextButton(parent);
    button->setObjectName(objectName);
    button->SetText(key);
    button->SetTextColorParams(QStringLiteral("#1D1D1D"));
    button->SetBaseFont(18, QFont::Bold);
    button->SetBackgroundImg(kAllStates, QImage(QStringLiteral(":/images/imgs/UninstallBtn.png")));
    button->setFixedSize(244, 70);
    return button;
}

KiteCheckButton *makeOption(QWidget *parent, const QString &objectName, const QString &key)
{
    auto *check = new KiteCheckButton(QSize(18, 18), QStringLiteral(":/kite_components/svgs/double_rect_checked.svg"),
                                      QStringLiteral(":/kite_components/svgs/double_rect_unchecked.svg"), parent);
    check->setObjectName(objectName);
    // Checked and disabled at once is a state the window really reaches: onGameResourceClicked
    // ticks and locks the user data box. The grey icon shows that the tick cannot be taken away
    // there.
    IconParams disabledChecked = icon(QStringLiteral(":/kite_components/svgs/double_rect_checked.svg"), {16, 16});
    disabledChecked.color_params_ = QStringLiteral("#9C9C9C");
    check->SetIconParams({{KiteButton::Disabled, Qt::Checked}}, disabledChecked);
    check->SetLayoutSpacing(8);
    check->SetTextColorParams(QStringLiteral("#FFFFFF"));
    check->SetBaseFont(15, QFont::Normal);
    check->SetText(key);
    // The unticked start has to agree with removeUserData and removeGame, which start as false and
    // are updated only by clicks.
    check->setChecked(false);
    return check;
}

KiteLabel *makeLabel(QWidget *parent, const QString &objectName, int pixelSize)
{
    auto *label = new KiteLabel(parent);
    label->setObjectName(objectName);
    label->SetTextColorParams(QStringLiteral("#DCDCDC"));
    label->SetBaseFont(pixelSize, QFont::Normal);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A page's column: margins 0, spacing 21, content at the bottom.
QVBoxLayout *pageColumn(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(21);
    // The stretch must stay the first item: it takes up the free height and so pushes whatever the
    // page adds later to the bottom edge.
    column->addStretch();
    return column;
}

} // namespace

VeldmakLauncherUninstaller::VeldmakLauncherUninstaller(QWidget *parent)
    : KiteWindow(QStringLiteral("VeldmakLauncherUninstaller "), parent)
{
    // Comes before anything that loads a picture, as the background and the buttons below use
    // paths under ":/images/imgs/".
    UninstallerImages::ensureRegistered();
    setObjectName(QStringLiteral("VeldmakLauncherUninstaller "));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    SetBackgroundImagePath(QStringLiteral(":/images/imgs/background.png"));
    SetContentFixedSize(800, 480);
    KiteFrame *content = GetWindowContentFrame();
    // buildTopBar adds its row to mainLayout, so the layout must exist first. The page stack is
    // added after that row and therefore lies beneath it.
    mainLayout = new QVBoxLayout(content);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    buildTopBar();
    pageStack = new QStackedWidget(content);
    pageStack->setObjectName(QStringLiteral("VeldmakLauncherUninstaller_pageStack"));
    pageStack->setStyleSheet(QStringLiteral("QStackedWidget{background-color:transparent;border:none;}"));
    mainLayout->addWidget(pageStack);
    buildChoosePage();
    buildProgressPage();
    buildDonePage();
    pageStack->setCurrentIndex(kChoosePage);
    // Has to follow the builders, because it uses topBarLayout and progressBar, which are null
    // until buildTopBar and buildProgressPage have run.
    applyLayoutStyle();
    SetTitleVisible(false);
    dragBand = new KiteDragBand(this, kDragBandHeight);
    ShowToCenter();
}

// Widgets and layouts made by the builders belong to Qt parents inside the window and go with it,
// so their raw pointers need no delete here.
VeldmakLauncherUninstaller::~VeldmakLauncherUninstaller() = default;

void VeldmakLauncherUninstaller::buildTopBar()
{
    KiteFrame *content = GetWindowContentFrame();
    // Created without a parent; addLayout at the end of this method hands it over to mainLayout.
    // The stretch added first keeps both buttons at the right edge.
    topBarLayout = new QHBoxLayout;
    topBarLayout->setSpacing(16);
    topBarLayout->addStretch();
    minimizeButton = makeTitleButton(content, QStringLiteral("VeldmakLauncherUninstaller_minimizeButton"),
                                     QStringLiteral("Minimize"));
    connect(minimizeButton, &KiteButton::clicked, this, &VeldmakLauncherUninstaller::onWindowMinium);
    topBarLayout->addWidget(minimizeButton);
    closeButton =
        makeTitleButton(content, QStringLiteral("VeldmakLauncherUninstaller_closeButton"), QStringLiteral("Close"));
    connect(closeButton, &KiteButton::clicked, this, &VeldmakLauncherUninstaller::onCloseBtnClicked);
    topBarLayout->addWidget(closeButton);
    mainLayout->addLayout(topBarLayout);
}

void VeldmakLauncherUninstaller::buildChoosePage()
{
    auto *page = new KiteFrame(pageStack);
    page->setObjectName(QStringLiteral("VeldmakLauncherUninstaller_choosePage"));
    QVBoxLayout *column = pageColumn(page);
    uninstallButton =
        makeBigButton(page, QStringLiteral("VeldmakLauncherUninstaller_uninstallButton"), QStringLiteral("Uninstall"));
    connect(uninstallButton, &KiteButton::clicked, this, &VeldmakLauncherUninstaller::onConfirmBtnClicked);
    column->addWidget(uninstallButton, 0, Qt::AlignHCenter);

    KiteFrame *bar = makeBottomBar(page, 48);
    bar->SetBorderRadius(BorderRadiusParams{0, 0, 8, 8});
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 13, 0, 13);
    row->setSpacing(68);
    userDataCheck = makeOption(bar, QStringLiteral("VeldmakLauncherUninstaller_userDataCheck"),
                               QStringLiteral("delete user data"));
    gameResourceCheck = makeOption(bar, QStringLiteral("VeldmakLauncherUninstaller_gameResourceCheck"),
                                   QStringLiteral("delete game source"));
    gameResourceCheck->setCheckable(true);
    // Both boxes report through clicked, which a user's click raises but setChecked does not. Code
    // that changes a box must therefore update the matching flag itself, as onGameResourceClicked
    // does.
    connect(userDataCheck, &KiteButton::clicked, this, &VeldmakLauncherUninstaller::onUserDataClicked);
    connect(gameResourceCheck, &KiteButton::clicked, this, &VeldmakLauncherUninstaller::onGameResourceClicked);
    row->addStretch();
    row->addWidget(userDataCheck);
    row->addWidget(gameResourceCheck);
    row->addStretch();
    column->addWidget(bar);
    pageStack->addWidget(page);
}

void VeldmakLauncherUninstaller::buildProgressPage()
{
    auto *page = new KiteFrame(pageStack);
    page->setObjectName(QStringLiteral("VeldmakLauncherUninstaller_progressPage"));
    QVBoxLayout *column = pageColumn(page);
    KiteFrame *bar = makeBottomBar(page, 84);
    auto *barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 20, 0, 20);
    barColumn->setSpacing(12);
    progressLabel = makeLabel(bar, QStringLiteral("VeldmakLauncherUninstaller_progressLabel"), 16);
    progressBar = new KiteProgressBar(bar);
    progressBar->setObjectName(QStringLiteral("VeldmakLauncherUninstaller_progressBar"));
    // The range matches the percentage onDeleteProgress passes on, so the value needs no scaling.
    // The bar's own text stays off because progressLabel shows the number.
    progressBar->SetRange(0, 100);
    progressBar->SetTextVisible(false);
    barColumn->addWidget(progressLabel, 0, Qt::AlignHCenter);
    barColumn->addWidget(progressBar, 0, Qt::AlignHCenter);
    column->addWidget(bar);
    pageStack->addWidget(page);
}

void VeldmakLauncherUninstaller::buildDonePage()
{
    auto *page = new QWidget(pageStack);
    page->setObjectName(QStringLiteral("VeldmakLauncherUninstaller_donePage"));
    QVBoxLayout *column = pageColumn(page);
    finishedButton =
        makeBigButton(page, QStringLiteral("VeldmakLauncherUninstaller_finishedButton"), QStringLiteral("finished"));
    connect(finishedButton, &KiteButton::clicked, this, &VeldmakLauncherUninstaller::onFinishedButtonPressed);
    column->addWidget(finishedButton, 0, Qt::AlignHCenter);

    KiteFrame *bar = makeBottomBar(page, 48);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 13, 0, 13);
    row->setSpacing(68);
    // The label sits between two stretches in its row, which keeps it centred however long the
    // shown text turns out to be.
    completionLabel = makeLabel(bar, QStringLiteral("VeldmakLauncherUninstaller_completionLabel"), 15);
    completionLabel->SetText(QStringLiteral("Uninstalling completed, looking forward to meeting you again"));
    row->addStretch();
    row->addWidget(completionLabel);
    row->addStretch();
    column->addWidget(bar);
    pageStack->addWidget(page);
}

void VeldmakLauncherUninstaller::applyLayoutStyle()
{
    topBarLayout->setContentsMargins(0, 12, 12, 0);
    // Centred in the 800 pixel window, a width of 704 leaves 48 pixels on either side. The radius
    // of 4 below is half the height of 8, which rounds the ends fully; change the two together.
    progressBar->setFixedSize(704, 8);
    progressBar->SetBackgroundColorParams(QStringLiteral("#57FFFFFF"));
    progressBar->SetChunkColorParams(QStringLiteral("#E8BF68"));
    progressBar->SetBorderRadius(4);
    progressBar->SetTextVisible(false);
}

void VeldmakLauncherUninstaller::onUserDataClicked()
{
    removeUserData = userDataCheck->isChecked();
}

// Removing the game includes removing the user data, so ticking this box ticks and locks the other
// one. Unticking it only unlocks the other: if user data was off before, it is now on and
// removeUserData stays true until the user unticks that box too.
void VeldmakLauncherUninstaller::onGameResourceClicked()
{
    removeGame = gameResourceCheck->isChecked();
    if (removeGame) {
        userDataCheck->setChecked(true);
        userDataCheck->setEnabled(false);
    } else {
        userDataCheck->setEnabled(true);
    }
    // Read again from the box because setChecked above did not run onUserDataClicked; without this
    // line the flag could still be false beside a ticked box.
    removeUserData = userDataCheck->isChecked();
}

QString VeldmakLauncherUninstaller::pageCategory() const
{
    switch (pageStack->currentIndex()) {
    case kProgressPage:
        return QStringLiteral("unload_progress");
    case kDonePage:
        return QStringLiteral("unload_over_panel");
    // Covers the choice page and also any index without a case of its own, such as the -1 of an
    // empty stack.
    default:
        return QStringLiteral("unload_panel");
    }
}

void VeldmakLauncherUninstaller::onWindowMinium()
{
    // Tracked before the window changes, with the category of the page the user is on at the
    // click.
    trackInstallerEvent(pageCategory(), QStringLiteral("click_small"));
    showMinimized();
}

void VeldmakLauncherUninstaller::onCloseBtnClicked()
{
    const bool choosing = pageStack->currentIndex() == kChoosePage;
    // Only the choice page reports "click_x"; from the other two pages the close button reports
    // "unload_end_close", told apart by their category.
    trackInstallerEvent(pageCategory(), choosing ? QStringLiteral("click_x") : QStringLiteral("unload_end_close"));
    // The flag decides here, not the visible page. Once it is set, onFinishedBtnClicked cleans up
    // the registered entries, starts the self-removal and closes the window itself; before that,
    // the button just closes the window.
    if (deleteFinished)
        onFinishedBtnClicked();
    else
        close();
}

// The finishing button has its own slot so that its event is tracked once: onCloseBtnClicked
// tracks a different route and then calls the same onFinishedBtnClicked, which tracks nothing
// itself.
void VeldmakLauncherUninstaller::onFinishedButtonPressed()
{
    trackInstallerEvent(QStringLiteral("unload_over_panel"), QStringLiteral("unload_end_close"));
    onFinishedBtnClicked();
}

void VeldmakLauncherUninstaller::showRunningTip()
{
    // The window comes forward on every request, even when a tip is already open and the next test
    // ends the call.
    kite_components::bringWindowToFront(this);
    if (tipDialog)
        return;
    auto *tip = new KiteSmallInformationDialog(QStringLiteral("InstallCallUninstallDialog"), this);
    tip->setObjectName(QStringLiteral("InstallCallUninstallDialog"));
    tipDialog = tip;
    tip->SetParentWindowMaskAutoShowOrHide(true, false);
    // The tip frees itself when closed, so nothing else may delete it or keep a plain pointer to
    // it beyond that.
    tip->setAttribute(Qt::WA_DeleteOnClose);
    tip->SetTitleText(QStringLiteral("Tip"));
    tip->SetInformationText(QStringLiteral("The uninstaller is running, and installation is blocked. Please complete "
                                           "or close the uninstaller before trying again."));
    tip->SetButtonYesText(QStringLiteral("Ok"));
    // The tip offers nothing to decide, so the dialog's default No button is removed and only "Ok"
    // remains.
    if (auto no = tip->GetDefaultButtonNo())
        delete no.data();
    tip->SetCloseWhenCloseButtonClicked(true);
    // tipDialog, a QPointer, forgets the tip by itself when it is destroyed.
    connect(tip, &KiteSmallInformationDialog::sButtonYesClicked, this, [this, tip] {
        // With WA_DeleteOnClose the object is destroyed later, from the event loop, not inside
        // close(). Clearing tipDialog at once lets a request that arrives in between open a new
        // tip.
        tip->close();
        tipDialog = nullptr;
    });
    tip->ShowToCenter(this, 0);
    kite_components::bringWindowToFront(tip);
}

void VeldmakLauncherUninstaller::onDeleteProgress(int current, int total, const QString &)
{
    // Multiplying by 100.0 first avoids integer division: 3 of 8 gives 37.5, shown as "37.50",
    // where integers would give 37. A total of 0 counts as 0 percent instead of dividing by zero.
    const double percent = total > 0 ? current * 100.0 / total : 0.0;
    progressBar->SetValue(percent);
    progressLabel->SetText(QStringLiteral("Uninstalling%1%"), {QString::number(percent, 'f', 2)});
}

// Ends the progress page like onDeleteFinished, but leaves deleteFinished as it is and tracks no
// success event.
void VeldmakLauncherUninstaller::onDeleteError(const QString &, const QString &)
{
    qDebug().noquote() << "GetLastError " << errno;
    closeButton->setEnabled(true);
    pageStack->setCurrentIndex(kDonePage);
}

void VeldmakLauncherUninstaller::onDeleteFinished()
{
    // Set before the close button is enabled again, so that a click on it from now on takes the
    // route through the finishing steps.
    deleteFinished = true;
    trackUninstallEventWithResult(QStringLiteral("unload_progress"), QStringLiteral("unload_end"),
                                  QStringLiteral("success"));
    closeButton->setEnabled(true);
    pageStack->setCurrentIndex(kDonePage);
    // Follows the page change, so the events keep the order the user sees: the end of the progress
    // page, then the display of the last one.
    trackInstallerEvent(QStringLiteral("unload_over_panel"), QStringLiteral("explore"));
    qInfo() << "remove click_id";
    // Done here and not left to the finishing steps, which empty the same uninstall entry: the
    // value is gone even if the user never gets as far as the last click.
    CommonSDKTools::uninstallRegistry().remove(QStringLiteral("click_id"));
}
