/*
 * Builds the settings window, a menu of tabs on the left and a stack of pages on the right, from
 * shared create helpers that give cards, buttons and lines one look. The constructor fills the tab
 * names and languages and then runs InitUi(), which builds the menu, the stack and the first page
 * in that order. The other pages start as empty placeholders and are built when their row is first
 * selected. Tab names, load flags, menu rows and stack pages run in parallel, so one index means
 * the same tab in all of them. Answers of the update check arrive by signal and end in a toast or
 * a small dialog.
 */
#include "TopBar/settingdialog.h"

#include "Game/View/gamemenu/gamemenustyle.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/SettingsEventReports.h"
#include "TopBar/settinglogupload.h"
#include "TopBar/settingupdatecheck.h"
#include "commontool/CommonSDKTools.h"
#include "log/NxSdkTraceLogManager.h"
#include "platform/PlatformDebugOutput.h"
#include "resources/launcherimages.h"
#include "veldmaklauncher.h"

#include "KiteCheckButton.h"
#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteLineFrame.h"
#include "KiteListWidget.h"
#include "KiteScrollArea.h"
#include "KiteSmallInformationDialog.h"
#include "KiteStackedWidget.h"
#include "ToastWidget.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstdio>

using kite_components::BorderRadiusParams;
using kite_components::IconParams;
using kite_components::KiteButton;
using kite_components::KiteCheckButton;
using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteLineFrame;
using kite_components::KiteListWidget;
using kite_components::KiteScrollArea;
using kite_components::KiteSmallInformationDialog;
using kite_components::KiteStackedWidget;
using kite_components::ToastWidget;

// Q_INIT_RESOURCE declares the registration function in the enclosing namespace, so it must be
// called from a function of the global one; the static library's linker would drop it otherwise.
static void registerSettingDialogImages()
{
    Q_INIT_RESOURCE(settingdialog_images);
}

namespace {

const QString kCategory = QStringLiteral("launcher_setting");
constexpr int kMenuRowHeight = 32;

// Measurement lines go to the debugger output, never to the log files.
void writeInitUiTiming(qint64 elapsedMs)
{
    char line[128];
    // snprintf cuts the line to the buffer and terminates it; the cast makes the argument fit
    // "%lld" whatever type qint64 stands for.
    std::snprintf(line, sizeof line, "[NxSDKSettingDialog] InitUi=%lld ms\n", static_cast<long long>(elapsedMs));
    PlatformDebugOutput::write(line);
}

// The time covers building the page and swapping it in; a call of ensureTabLoaded() that returns
// early writes no line.
void writeTabTiming(int index, qint64 elapsedMs)
{
    char line[128];
    std::snprintf(line, sizeof line, "[NxSDKSettingDialog] ensureTabLoaded(%d)=%lld ms\n", index,
                  static_cast<long long>(elapsedMs));
    PlatformDebugOutput::write(line);
}

// Maps all four mouse states to one check state, so a colour or icon set with it stays the same on
// hover, press and disable.
KiteButton::StateMap allStates(Qt::CheckState check)
{
    return {{KiteButton::Normal, check}, {KiteButton::Hover, check}, {KiteButton::Pressed, check},
            {KiteButton::Disabled, check}};
}

BorderRadiusParams radii(int radius)
{
    return BorderRadiusParams{radius, radius, radius, radius};
}

// The size equals the one createCheckButton() gives its pictures, so radio and check buttons keep
// the same icon box.
IconParams icon(const QString &path)
{
    IconParams params;
    params.icon_path_ = path;
    params.size_ = QSize(14, 14);
    return params;
}

} // namespace

NxSDKSettingDialog::NxSDKSettingDialog(const QString &name, QWidget *parent, const SettingDialogServices &services)
    : KiteWindow(name, parent)
    , m_services(services)
{
    // A function-local static runs the registration once per process, however many dialogs are
    // opened.
    static const bool imagesRegistered = [] {
        registerSettingDialogImages();
        return true;
    }();
    Q_UNUSED(imagesRegistered);
    // The title's gear is one of the launcher's own pictures, which the game settings share.
    LauncherImages::ensureRegistered();
    // Closing the dialog deletes it, so it must be created with new, and whoever keeps a pointer
    // to it must expect it to be gone after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    if (KiteFrame *content = GetWindowContentFrame()) {
        content->SetBorderRadius(BorderRadiusParams{0, 0, 8, 8});
        content->SetBackgroundColorParams(QStringLiteral("#151515"));
    }
    // 698 is the sum of the fixed widths in buildMenu() and buildStack(), 176 + 522; change the
    // three together.
    SetContentFixedSize(698, 454);
    setObjectName(name);
    SetCloseWhenCloseButtonClicked(true);
    // The order is fixed by ensureTabLoaded(), which picks the page by position. The list must be
    // filled before InitUi(), as both the menu rows and the placeholders are made from it.
    m_tabNames = {QStringLiteral("common"), QStringLiteral("download"), QStringLiteral("about")};
    for (const LanguageOption &language : CommonSDKTools::supportedLanguages()) {
        // Name and code are appended as a pair, so one index finds both. This comes before
        // InitUi() because that already builds the first page.
        m_langNameList.append(language.name);
        m_sysLangList.append(language.code);
    }
    QElapsedTimer timer;
    timer.start();
    InitUi();
    writeInitUiTiming(timer.elapsed());
    // The service is optional. With the dialog as receiver the connection ends when the dialog is
    // deleted, even if the service lives on.
    if (m_services.updateCheck)
        connect(m_services.updateCheck, &SettingUpdateCheck::sigNotifyNoUpdate, this,
                &NxSDKSettingDialog::onUpdateCheckAnswer);
    // Reported once for each dialog built; prepareForShow() does not report it again.
    reportSettingsEvent(kCategory, QStringLiteral("explore"));
}

NxSDKSettingDialog::~NxSDKSettingDialog() = default;

void NxSDKSettingDialog::InitUi()
{
    // Connected before the content check, so a click on the close button is reported even when the
    // window has no content.
    connect(this, &KiteWindow::sCloseButtonClicked, this,
            [] { reportSettingsEvent(kCategory, QStringLiteral("click_x")); });
    SetCustomTitleBar(QStringLiteral("setting"), 176, QStringLiteral(":/images/imgs/topbar/Setting.png"));
    KiteFrame *content = GetWindowContentFrame();
    // Without a content frame neither menu nor stack is built, which is why ensureTabLoaded(),
    // prepareForShow() and refreshMenuItems() test those pointers first.
    if (!content) {
        qWarning() << "[NxSDKSettingDialog]" << "dialog_content_frame is null";
        return;
    }
    // Must exist before the two build calls, as both add their side through content->layout(). The
    // order of those calls puts the menu on the left.
    auto *layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildMenu(content);
    buildStack(content);
    ensureTabLoaded(0);
    m_stackedWidget->setCurrentIndex(0);
}

void NxSDKSettingDialog::buildMenu(KiteFrame *content)
{
    auto *left = new KiteFrame(content);
    left->SetBackgroundColorParams(QStringLiteral("#121212"));
    left->setFixedWidth(176);
    left->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    left->SetBorderRadius(BorderRadiusParams{0, 0, 0, 8});
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(10, 0, 9, 0);
    leftLayout->setSpacing(0);

    m_menuList = new KiteListWidget(left);
    m_menuList->SetItemBackgroundColorParams(KiteListWidget::Selected, QStringLiteral("#363636"));
    m_menuList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_menuList->setFocusPolicy(Qt::NoFocus);
    m_menuList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_menuList->SetItemHeight(kMenuRowHeight);
    m_menuList->SetItemBorderRadius(4);
    applyMenuListStyle(m_menuList);
    for (const QString &tab : std::as_const(m_tabNames))
        m_menuList->addItem(tab);
    // The row is selected before buildStack() connects currentRowChanged, so this does not reach
    // onTabIndexChanged() while there is no stack yet.
    m_menuList->setCurrentRow(0);
    leftLayout->addWidget(m_menuList);
    content->layout()->addWidget(left);
}

void NxSDKSettingDialog::buildStack(KiteFrame *content)
{
    auto *right = new KiteFrame(content);
    right->SetBackgroundColorParams(QStringLiteral("#151515"));
    right->SetBorderRadius(BorderRadiusParams{0, 8, 8, 0});
    right->setFixedWidth(522);
    right->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(16, 0, 0, 16);
    rightLayout->setSpacing(0);
    content->layout()->addWidget(right);

    m_stackedWidget = new KiteStackedWidget(right);
    m_stackedWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // One empty widget and one false flag for each tab make stack indexes equal menu rows from the
    // start, though no page is built yet.
    for (int i = 0; i < m_tabNames.size(); ++i) {
        m_tabLoaded.append(false);
        m_stackedWidget->addWidget(new QWidget(m_stackedWidget));
    }
    // Connected after the placeholders are in, since the handler switches the stack to the row it
    // is given.
    connect(m_menuList, &KiteListWidget::currentRowChanged, this, &NxSDKSettingDialog::onTabIndexChanged);
    rightLayout->addWidget(m_stackedWidget, 1);
}

// Builds the page of a tab on first use and puts it in the placeholder's position. Calling it
// again for a loaded tab does nothing, so callers need not check.
void NxSDKSettingDialog::ensureTabLoaded(int index)
{
    // The lower bound also catches -1, which a list sends when no row is current.
    if (!m_stackedWidget || index < 0 || index >= m_tabLoaded.size() || m_tabLoaded.at(index))
        return;
    QElapsedTimer timer;
    timer.start();
    KiteScrollArea *page = nullptr;
    if (index == 0)
        page = commonWidget();
    else if (index == 1)
        page = downloadWidget();
    else if (index == 2)
        page = aboutWidget();
    // The flag stays false and the placeholder stays in place, so the next selection of the tab
    // tries again.
    if (!page)
        return;
    QWidget *placeholder = m_stackedWidget->widget(index);
    const int current = m_stackedWidget->currentIndex();
    // removeWidget() takes the page out without deleting it, hence the delete. Until the insert,
    // later pages sit one index lower: while tab 1 is swapped, "about" is at 1 and then returns to
    // 2.
    m_stackedWidget->removeWidget(placeholder);
    delete placeholder;
    m_stackedWidget->insertWidget(index, page);
    // Removing the visible page makes the stack show another one, so the new page has to be made
    // current by hand. For a hidden tab the visible page stays as it is.
    if (index == current)
        m_stackedWidget->setCurrentIndex(index);
    m_tabLoaded[index] = true;
    writeTabTiming(index, timer.elapsed());
}

void NxSDKSettingDialog::onTabIndexChanged(int index)
{
    // Loaded first, so the stack switches to the finished page and not to its empty placeholder.
    ensureTabLoaded(index);
    m_stackedWidget->setCurrentIndex(index);
}

// Brings an existing dialog back to its starting state: first tab in front and the log-upload
// display in step with the service.
void NxSDKSettingDialog::prepareForShow()
{
    refreshMenuItems();
    // Returns at once when InitUi() has already loaded the first page; it matters when that build
    // gave no page.
    ensureTabLoaded(0);
    // An upload may be running from before, so the state is asked for anew; without an upload
    // service it counts as not uploading.
    applyUploadLogState(m_services.logUpload && m_services.logUpload->isUploading() ? 1 : 0);
    if (!m_menuList || !m_stackedWidget)
        return;
    // Changing the row sends currentRowChanged, and onTabIndexChanged() then switches the stack.
    // When row 0 is already current no signal comes, so the stack is set directly.
    if (m_menuList->currentRow() != 0)
        m_menuList->setCurrentRow(0);
    else
        m_stackedWidget->setCurrentIndex(0);
}

// Applies the row height from buildMenu() once more; a list without rows is left as it is.
void NxSDKSettingDialog::refreshMenuItems()
{
    if (!m_menuList)
        return;
    for (int row = 0; row < m_menuList->count(); ++row) {
        if (m_menuList->item(row))
            m_menuList->SetItemHeight(kMenuRowHeight);
    }
}

void NxSDKSettingDialog::onUpdateCheckAnswer(const QString &traceId, bool checkFailed)
{
    // A check that could not be made must never read as "up to date".
    if (checkFailed) {
        ToastWidget::instance(this)->showTip(QStringLiteral("request failed!"), ToastWidget::Error, 3000);
        return;
    }
    onNoUpdateLauncher(traceId);
}

// Shows the "already the latest" dialog and logs its showing and hiding under the trace id of the
// check that led to it.
void NxSDKSettingDialog::onNoUpdateLauncher(const QString &traceId)
{
    using Step = TraceLogEnum::SettingDialogStep;
    NxSdkTraceLogManager *trace = NxSdkTraceLogManager::instance();
    qInfo().noquote() << trace->makeTraceLogPrefix(TraceLogEnum::LogModule::SettingDialog, Step::ShowLauncherNoUpdateView, traceId)
                      << "Show no update view";
    auto *tip = new KiteSmallInformationDialog(QStringLiteral("noneedupdatedlg"), this);
    // The tip deletes itself on close, so nothing here has to keep or free it.
    tip->setAttribute(Qt::WA_DeleteOnClose);
    tip->SetTitleText(QStringLiteral("Tip"));
    tip->SetInformationText(
        QStringLiteral("The current version is already the latest and does not require any updates"));
    tip->SetButtonYesText(QStringLiteral("Ok"));
    if (auto no = tip->GetDefaultButtonNo())
        no->setVisible(false);
    tip->SetCloseWhenCloseButtonClicked(true);
    tip->SetParentWindowMaskAutoShowOrHide(true, false);
    // Built once up front and copied into both handlers, so either way of closing logs the same
    // trace id without needing the tip or the manager.
    const QString hidePrefix =
        trace->makeTraceLogPrefix(TraceLogEnum::LogModule::SettingDialog, Step::HideLauncherNoUpdateView, traceId);
    connect(tip, &KiteSmallInformationDialog::sButtonYesClicked, this, [tip, hidePrefix] {
        tip->close();
        qInfo().noquote() << hidePrefix << "Hide no update view by yes button click";
    });
    connect(tip, &KiteWindow::sCloseButtonClicked, this,
            [hidePrefix] { qInfo().noquote() << hidePrefix << "Hide no update view by close button click"; });
    // Centred over the launcher's window when one is found, otherwise over this dialog.
    QWidget *mainWindow = NxSDKTools::findLauncherWindow(this);
    tip->ShowToCenter(mainWindow ? mainWindow : static_cast<QWidget *>(this), 0);
}

// Makes an empty scrolling page and returns its scroll area, which ensureTabLoaded() puts into the
// stack. The page and its layout come back through the two out parameters, both written without a
// check, so neither may be null.
KiteScrollArea *NxSDKSettingDialog::createPage(QWidget **frame, QVBoxLayout **layout)
{
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto *page = new KiteFrame(nullptr);
    page->SetBackgroundColorParams(QStringLiteral("#151515"));
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto *area = new KiteScrollArea(m_stackedWidget);
    // Lets the page follow the width of the area; otherwise it would keep its own size.
    area->setWidgetResizable(true);
    area->setWidget(page);
    area->setFrameShape(QFrame::NoFrame);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    applyScrollAreaStyle(area);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setSpacing(16);
    // The gap on the right is inside the page, while buildStack() leaves none there, so a scroll
    // bar sits at the window's edge and clear of the cards.
    pageLayout->setContentsMargins(0, 0, 16, 0);
    *frame = page;
    *layout = pageLayout;
    return area;
}

// Adds a titled card to the page and returns its layout, which already holds the title and the
// separator line, so what the caller adds comes below them. The page must have a layout, as one
// from createPage() does; card may be null when the frame itself is not needed.
QVBoxLayout *NxSDKSettingDialog::createSectionCard(QWidget *page, const QString &titleKey, KiteFrame **card)
{
    KiteFrame *frame = createCardFrame(page);
    page->layout()->addWidget(frame);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 10, 14, 12);
    layout->setSpacing(10);
    auto *title = new KiteLabel(frame);
    title->SetText(titleKey);
    title->SetBaseFont(14, QFont::Normal);
    title->SetTextColorParams(QStringLiteral("#FFFFFF"));
    layout->addWidget(title);
    layout->addWidget(createSeparatorLine(frame));
    if (card)
        *card = frame;
    return layout;
}

KiteFrame *NxSDKSettingDialog::createCardFrame(QWidget *parent)
{
    auto *card = new KiteFrame(parent);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Border and fill share one colour, so the one-pixel border does not stand out.
    card->SetBorderColorParams(QStringLiteral("#202020"));
    card->SetBackgroundColorParams(QStringLiteral("#202020"));
    card->SetBorderRadius(radii(8));
    card->SetBorderWidth(1);
    return card;
}

KiteLineFrame *NxSDKSettingDialog::createSeparatorLine(QWidget *parent)
{
    auto *line = new KiteLineFrame(parent);
    line->SetColorParams(QStringLiteral("#2E2E2E"));
    line->setFixedHeight(1);
    return line;
}

KiteIconTextButton *NxSDKSettingDialog::createActionButton(const QString &textKey, const QString &objectName,
                                                           QWidget *parent)
{
    auto *button = new KiteIconTextButton(parent);
    button->setObjectName(objectName);
    button->SetLockedWidth(166);
    button->SetAutoExpandWhenFixWidth(true);
    button->SetText(textKey);
    button->SetBorderWidth(1);
    button->SetBaseFont(13, QFont::Normal);
    button->SetTextColorParams(QStringLiteral("#FFFFFF"));
    button->SetBorderRadius(radii(4));
    button->SetBorderColorParams(QStringLiteral("#4C4C4C"));
    // Colours are given for the unchecked state alone, as nothing here makes the button checkable.
    // Hover and press look the same.
    button->SetBackgroundColorParams({{KiteButton::Normal, Qt::Unchecked}}, QStringLiteral("#171717"));
    button->SetBackgroundColorParams({{KiteButton::Hover, Qt::Unchecked}}, QStringLiteral("#656565"));
    button->SetBackgroundColorParams({{KiteButton::Pressed, Qt::Unchecked}}, QStringLiteral("#656565"));
    button->SetBackgroundColorParams({{KiteButton::Disabled, Qt::Unchecked}}, QStringLiteral("#2F2F3D"));
    button->SetLayoutMargins(QMargins(5, 5, 5, 5));
    button->SetTextAlignment(Qt::AlignCenter);
    return button;
}

KiteCheckButton *NxSDKSettingDialog::createCheckButton(const QString &textKey, const QString &objectName,
                                                       QWidget *parent)
{
    auto *button = new KiteCheckButton(QSize(14, 14), QStringLiteral(":/kite_components/svgs/checkbox_checked_white.svg"),
                                       QStringLiteral(":/kite_components/svgs/checkbox_unchecked_white.svg"), parent);
    button->SetText(textKey);
    button->setObjectName(objectName);
    // The text fades with the check state: in Qt's #AARRGGBB form the unchecked colour is the same
    // grey at alpha 0x59, 89 of 255 or about 35 percent.
    button->SetTextColorParams(allStates(Qt::Checked), QStringLiteral("#CECECE"));
    button->SetTextColorParams(allStates(Qt::Unchecked), QStringLiteral("#59CECECE"));
    button->SetLayoutSpacing(4);
    button->SetLayoutMargins(QMargins(0, 3, 0, 3));
    button->SetBaseFont(13, QFont::Normal);
    button->setCheckable(true);
    // The limit and the word wrap work together: a long translated text runs on in further lines
    // and does not stretch the row.
    button->SetMaxWidth(350);
    button->SetTextWordWrap(true);
    return button;
}

// A check button with round pictures in place of the square ones. Nothing here makes several of
// them exclude one another, so that is left to the caller.
KiteCheckButton *NxSDKSettingDialog::createRadioButton(const QString &textKey, const QString &objectName,
                                                       QWidget *parent)
{
    KiteCheckButton *button = createCheckButton(textKey, objectName, parent);
    // Must follow createCheckButton(), whose pictures these replace for both check states.
    button->SetIconParams(allStates(Qt::Unchecked), icon(QStringLiteral(":/kite_components/svgs/checkbox_circle_unchecked.svg")));
    button->SetIconParams(allStates(Qt::Checked), icon(QStringLiteral(":/kite_components/svgs/checkbox_circle_checked.svg")));
    button->SetLayoutMargins(QMargins(0, 2, 0, 2));
    return button;
}

KiteIconTextButton *NxSDKSettingDialog::createRecommendTag(QWidget *parent)
{
    auto *tag = new KiteIconTextButton(parent);
    tag->SetBorderRadius(radii(4));
    tag->SetLayoutMargins(QMargins(6, 2, 6, 2));
    tag->SetBackgroundColorParams(QStringLiteral("#48402A"));
    tag->SetBorderWidth(1);
    tag->SetBorderColorParams(QStringLiteral("#48402A"));
    tag->SetTextColorParams(QStringLiteral("#FFD050"));
    tag->SetBaseFont(12, QFont::Medium);
    tag->SetText(QStringLiteral("recommand"));
    tag->setVisible(true);
    // The tag is a button used as a label; disabled, it takes no clicks.
    tag->setEnabled(false);
    return tag;
}
