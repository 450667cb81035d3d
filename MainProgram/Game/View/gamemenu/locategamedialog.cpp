/*
 * Lets the player link a game that is already on disk, through a stack of three pages: the choice
 * of method, the running search and the results. The intro buttons lead to a folder choice or to
 * the searcher, whose signals come back to the dialog's match and completion handlers. Each page
 * change passes through onTabIndexChanged, which sets title, size and usage reports, so whatever a
 * page needs must be ready before the switch. Opening the dialog sends one event to the game's
 * event sink, and closing it without a linked game sends another that cancels it.
 */
#include "Game/View/gamemenu/locategamedialog.h"

#include "Common/filesearcher.h"
#include "Game/View/gamemenu/gamelocatelistitemdelegate.h"
#include "Game/View/gamemenu/gamemenustyle.h"
#include "GameEventSink.h"
#include "GameStateSource.h"
#include "Report/DownloadEventReports.h"
#include "Report/SettingsEventReports.h"

#include "IconParams.h"
#include "KiteButton.h"
#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteListView.h"
#include "KiteLoadingSpinner.h"
#include "KiteStackedWidget.h"
#include "KiteTextBrowser.h"
#include "translation/TranslationManager.h"

#include <QDebug>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

using kite_components::BorderRadiusParams;
using kite_components::GameLocateListItemDelegate;
using kite_components::IconParams;
using kite_components::KiteButton;
using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteListView;
using kite_components::KiteLoadingSpinner;
using kite_components::KiteStackedWidget;
using kite_components::KiteTextBrowser;

namespace {

constexpr QSize kButtonSize(160, 32);
const QString kTitle = QStringLiteral("Locate local game");
const QString kTitleColour = QStringLiteral("#858585");
const QString kPageBackground = QStringLiteral("#FF151515");

// Hover and pressed are styled once for the unchecked and once for the checked button, so a look
// stays the same whatever the check state.
const KiteButton::StateMap kActiveUnchecked{{KiteButton::Hover, Qt::Unchecked}, {KiteButton::Pressed, Qt::Unchecked}};
const KiteButton::StateMap kActiveChecked{{KiteButton::Hover, Qt::Checked}, {KiteButton::Pressed, Qt::Checked}};

// The look of one of the dialog's buttons; an empty text leaves that setting alone.
struct LocateButtonLook
{
    // Looks are written as positional lists, so a field moved or inserted here shifts the colours
    // in every makeButton call. The manual button, for example, gives an empty third value and
    // #797979 as the fourth: no gradient, a flat background.
    QString textColour;
    QString activeTextColour;
    QString gradient;
    QString colour;
    QString activeGradient;
    QString activeColour;
    QString borderColour;
};

void applyActive(KiteIconTextButton *button, const LocateButtonLook &look)
{
    for (const KiteButton::StateMap &states : {kActiveUnchecked, kActiveChecked}) {
        if (!look.activeTextColour.isEmpty())
            button->SetTextColorParams(states, look.activeTextColour);
        if (!look.activeGradient.isEmpty())
            button->SetBackgroundGradientParams(states, look.activeGradient);
        if (!look.activeColour.isEmpty())
            button->SetBackgroundColorParams(states, look.activeColour);
    }
}

// Puts the common shape on a button and then the colours of its look. textColour is the one colour
// set without a test for empty, so each look has to supply it.
void applyButtonLook(KiteIconTextButton *button, const LocateButtonLook &look)
{
    button->SetIconVisible(false);
    button->SetTextVisible(true);
    button->SetBaseFont(13, QFont::Medium);
    button->SetLayoutMargins(QMargins(0, 0, 0, 0));
    button->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    button->SetTextColorParams(look.textColour);
    if (!look.gradient.isEmpty())
        button->SetBackgroundGradientParams(look.gradient);
    if (!look.colour.isEmpty())
        button->SetBackgroundColorParams(look.colour);
    if (!look.borderColour.isEmpty()) {
        button->SetBorderColorParams(look.borderColour);
        button->SetBorderWidth(1);
    }
    // The hover and pressed colours come last, after the calls that name no state.
    applyActive(button, look);
}

KiteIconTextButton *makeButton(QWidget *parent, const QString &name, const QString &text,
                               const LocateButtonLook &look)
{
    auto *button = new KiteIconTextButton(parent);
    button->setObjectName(name);
    button->SetText(text);
    applyButtonLook(button, look);
    return button;
}

KiteLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, int pixelSize,
                     const QString &colour)
{
    auto *label = new KiteLabel(parent);
    label->setObjectName(name);
    label->SetText(text);
    label->SetBaseFont(pixelSize, QFont::Normal);
    label->SetTextColorParams(colour);
    return label;
}

// An empty background leaves the frame's own background as it is; the result page and the
// duplicate hint use this.
KiteFrame *makePage(QWidget *parent, const QString &name, const QString &background)
{
    auto *page = new KiteFrame(parent);
    page->setObjectName(name);
    if (!background.isEmpty())
        page->SetBackgroundColorParams(background);
    return page;
}

// Equal stretches on both sides keep the widget in the middle. The row has no parent until the
// caller adds it to a layout, which then owns it.
QHBoxLayout *centredRow(QWidget *widget)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(widget);
    row->addStretch();
    return row;
}

// Blocks until the player has chosen, and returns an empty string when the folder dialog is
// cancelled.
QString defaultChooseFolder(QWidget *parent, const QString &caption)
{
    return QFileDialog::getExistingDirectory(parent, caption, QString(), QFileDialog::ShowDirsOnly);
}

FileSearcher *defaultSearcher(QObject *parent)
{
    return new FileSearcher(parent);
}

} // namespace

// The page-0 buttons and the link button keep their size whatever text they take later.
void applyFixedButtonSize(KiteIconTextButton *button)
{
    // Fixing the size once is not enough, since a new text changes the label's size hint. The
    // queued connection sets 160 by 32 again from the event loop, after direct handlers of the
    // same signal have run. The button is the context object, so the lambda cannot outlive it.
    button->setFixedSize(kButtonSize);
    if (const QPointer<KiteLabel> label = button->GetTextLabel())
        QObject::connect(label.data(), &KiteLabel::SignalSizeHintChanged, button,
                         [button] { button->setFixedSize(kButtonSize); }, Qt::QueuedConnection);
}

void setWindowTitleLabelColor(kite_components::KiteWindow *window, const QString &colour)
{
    KiteFrame *contents = window->GetTitleContentsFrame();
    if (!contents)
        return;
    // The label is found by its object name; if that name changes, the colour is silently left
    // alone.
    if (auto *label = contents->findChild<KiteLabel *>(QStringLiteral("window_title_label")))
        label->SetTextColorParams(colour);
}

// m_state reads from m_services and not from the parameter, which has been moved from by then.
// Members are initialised in the order of their declaration, so m_services has to stay declared
// before m_state.
LocateGameDialog::LocateGameDialog(const QString &objectName, QWidget *parent, const QString &source,
                                   LocateGameDialogServices services)
    : KiteWindow(objectName, parent)
    , m_services(std::move(services))
    , m_state(m_services.gameState)
{
    // Callers may supply their own folder chooser and searcher factory; an empty function gets the
    // default, so later calls need no test.
    if (!m_services.chooseFolder)
        m_services.chooseFolder = defaultChooseFolder;
    if (!m_services.makeSearcher)
        m_services.makeSearcher = defaultSearcher;
    // Opens the linking step in the game's event flow; closeEvent sends the matching cancel.
    // gameEvents is used without a test and must not be null.
    m_services.gameEvents->processEvent(UserClickRelatedGame, QString());
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    applyDialogWindowStyle(this);
    SetTitleText(kTitle);
    setObjectName(objectName);
    SetCloseWhenCloseButtonClicked(true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The pages are built before the searcher exists, so no search result can arrive while a page
    // is missing.
    InitUi();
    m_searcher = m_services.makeSearcher(this);
    connect(m_searcher, &FileSearcher::matchFound, this, &LocateGameDialog::handleMatchFound);
    connect(m_searcher, &FileSearcher::searchCompleted, this, &LocateGameDialog::handleSearchCompleted);
    reportSettingsEventSource(QStringLiteral("location_panel"), QStringLiteral("explore"), source);
}

// The search is stopped and the searcher deleted here, while the dialog's members still exist.
// Left to the parent's clean-up of children, it would go only after they had been destroyed.
// Deleting it by hand also takes it off the parent's list, so it is not deleted twice.
LocateGameDialog::~LocateGameDialog()
{
    if (m_searcher) {
        m_searcher->stopSearch();
        delete m_searcher;
        m_searcher = nullptr;
    }
}

void LocateGameDialog::InitUi()
{
    KiteFrame *content = GetWindowContentFrame();
    if (!content) {
        qWarning().noquote() << "[LocateGameDialog]" << "dialog_content_frame is null";
        return;
    }
    auto *layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stackedWidget = new KiteStackedWidget(content);
    m_stackedWidget->setObjectName(QStringLiteral("LocateGameDialog_stackedWidget"));
    // Connected before a page is added, because adding the first page to an empty stack makes it
    // current and emits currentChanged(0). That first signal gives the dialog its opening title
    // and size.
    connect(m_stackedWidget, &QStackedWidget::currentChanged, this, &LocateGameDialog::onTabIndexChanged);
    layout->addWidget(m_stackedWidget);
    // The order of these calls fixes the page numbers 0, 1 and 2 that onTabIndexChanged switches
    // on.
    buildIntroPage();
    buildFindingPage();
    buildResultPage();
    // Only reports the click; the closing itself comes from SetCloseWhenCloseButtonClicked in the
    // constructor.
    connect(this, &KiteWindow::sCloseButtonClicked, this, [] { reportLocationPanelClickX(); });
}

void LocateGameDialog::buildIntroPage()
{
    KiteFrame *page = makePage(m_stackedWidget, QStringLiteral("LocateGameDialog_contentFrame"), kPageBackground);
    m_contentLayout = new QVBoxLayout(page);
    m_contentLayout->setContentsMargins(0, 16, 0, 0);
    m_contentLayout->setSpacing(16);

    auto *intro = new KiteFrame(page);
    intro->setObjectName(QStringLiteral("LocateGameDialog_introFrame"));
    auto *introLayout = new QVBoxLayout(intro);
    introLayout->setContentsMargins(24, 0, 24, 0);
    m_introBrowser = new KiteTextBrowser(intro);
    m_introBrowser->setObjectName(QStringLiteral("LocateGameDialog_introBrowser"));
    m_introBrowser->SetBaseFont(14, QFont::Normal, true);
    // 372 is the page width of 420 less the side margins of 24 each.
    m_introBrowser->SetTextWidth(372, true);
    m_introBrowser->SetText(
        QStringLiteral("You can locate local game by auto finding game or manually select dir by yourself"));
    m_introBrowser->SetTextColor(QStringLiteral("#ffffff"));
    introLayout->addWidget(m_introBrowser);

    m_buttonsContainer = new KiteFrame(page);
    m_buttonsContainer->setObjectName(QStringLiteral("LocateGameDialog_buttons_container"));
    m_buttonsContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *buttonsLayout = new QVBoxLayout(m_buttonsContainer);
    buttonsLayout->setContentsMargins(0, 0, 0, 16);
    buttonsLayout->setSpacing(0);
    m_defaultButtonsContainer = new KiteFrame(m_buttonsContainer);
    m_defaultButtonsContainer->setObjectName(QStringLiteral("LocateGameDialog_default_buttons_container"));
    m_defaultButtonsContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_defaultButtonsLayout = new QHBoxLayout(m_defaultButtonsContainer);
    m_defaultButtonsLayout->setContentsMargins(0, 0, 0, 0);
    m_defaultButtonsLayout->setSpacing(0);

    m_defaultNoButton = makeButton(m_defaultButtonsContainer, QStringLiteral("LocateGameDialog_default_no"),
                                   QStringLiteral("Manually select directory"),
                                   {QStringLiteral("#FFFFFF"), QString(), QString(), QStringLiteral("#797979"),
                                    QString(), QStringLiteral("#B6B6B6"), QStringLiteral("#4C4C4C")});
    m_defaultNoButton->clearFocus();
    m_defaultNoButton->SetLockedWidth(160);
    m_defaultNoButton->SetAutoExpandWhenFixWidth(true);
    // Replaces the zero margins that makeButton has just set, so it must come after that call.
    m_defaultNoButton->SetLayoutMargins(QMargins(5, 7, 5, 7));
    applyFixedButtonSize(m_defaultNoButton);
    connect(m_defaultNoButton, &KiteButton::clicked, this, &LocateGameDialog::onManuallySelect);

    m_defaultYesButton = makeButton(m_defaultButtonsContainer, QStringLiteral("LocateGameDialog_default_yes"),
                                    QStringLiteral("Automatic Find"),
                                    {QStringLiteral("#3D2F28"), QStringLiteral("#3D2F28"),
                                     QStringLiteral("#FFDF84,#FFDF84"), QString(), QStringLiteral("#FFD04B,#FFD04B"),
                                     QString(), QStringLiteral("#99FFFFFF")});
    m_defaultYesButton->clearFocus();
    applyFixedButtonSize(m_defaultYesButton);
    connect(m_defaultYesButton, &KiteButton::clicked, this, &LocateGameDialog::onAutoFinding);

    // The left and right alignments hold the buttons against the outer margins, so spare width
    // gathers between them. updateDefaultButtonsLayout relies on this.
    m_defaultButtonsLayout->addWidget(m_defaultNoButton, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_defaultButtonsLayout->addWidget(m_defaultYesButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    buttonsLayout->addWidget(m_defaultButtonsContainer);

    m_contentLayout->addStretch(0);
    // The intro is the one item with a stretch factor above zero, so it takes the spare height and
    // the buttons stay at the bottom.
    m_contentLayout->addWidget(intro, 128);
    m_contentLayout->addStretch(0);
    m_contentLayout->addWidget(m_buttonsContainer, 0, Qt::AlignBottom);
    m_stackedWidget->addWidget(page);
    // Gives the buttons a first placement; later ones follow from resizeEvent.
    updateDefaultButtonsLayout();
}

void LocateGameDialog::buildFindingPage()
{
    m_findingWidget = makePage(m_stackedWidget, QStringLiteral("LocateGameDialog_findingWidget"), kPageBackground);
    auto *layout = new QVBoxLayout(m_findingWidget);
    // The bottom margin is 28 larger than the top one, which puts the spinner and its text 14
    // pixels above the middle of the page.
    layout->setContentsMargins(24, 34, 24, 62);
    layout->setSpacing(12);
    auto *spinner = new KiteLoadingSpinner(m_findingWidget);
    spinner->setObjectName(QStringLiteral("LocateGameDialog_findingSpinner"));
    spinner->SetSpinnerSize(30);
    KiteLabel *text = makeLabel(m_findingWidget, QStringLiteral("LocateGameDialog_findingTextLabel"),
                                QStringLiteral("Quickly search for local games"), 14, QStringLiteral("#ccffffff"));
    layout->addStretch();
    layout->addLayout(centredRow(spinner));
    layout->addLayout(centredRow(text));
    layout->addStretch();
    m_stackedWidget->addWidget(m_findingWidget);
}

void LocateGameDialog::buildResultPage()
{
    m_resultWidget = makePage(m_stackedWidget, QStringLiteral("LocateGameDialog_resultWidget"), QString());
    auto *layout = new QVBoxLayout(m_resultWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(24, 16, 24, 0);
    header->addStretch();
    header->addWidget(makeLabel(m_resultWidget, QStringLiteral("LocateGameDialog_resultSubTitle"),
                                QStringLiteral("We have found the following game resources for you"), 14,
                                QStringLiteral("#FFFFFF")));
    header->addStretch();
    layout->addLayout(header);
    layout->addSpacing(12);
    // The list, the hint and the button are stacked in the order they are added, so the hint
    // appears between the other two.
    buildResultList(layout);
    layout->addSpacing(18);
    buildDuplicateHint(layout);

    m_releatedGameBtn = makeButton(m_resultWidget, QStringLiteral("LocateGameDialog_releatedGameBtn"),
                                   QStringLiteral("Related games"),
                                   {QStringLiteral("#3D2F28"), QString(), QStringLiteral("#FFDF84;#FFDF84"),
                                    QString(), QStringLiteral("#FFD04B,#FFD04B"), QString(), QString()});
    // Starts disabled, so a click cannot reach onReleatedGame before the button is enabled.
    m_releatedGameBtn->setEnabled(false);
    applyFixedButtonSize(m_releatedGameBtn);
    connect(m_releatedGameBtn, &KiteButton::clicked, this, &LocateGameDialog::onReleatedGame);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 24, 0, 24);
    buttonRow->addWidget(m_releatedGameBtn, 0, Qt::AlignHCenter);
    layout->addLayout(buttonRow);
    layout->setAlignment(buttonRow, Qt::AlignHCenter);
    m_stackedWidget->addWidget(m_resultWidget);
}

void LocateGameDialog::buildResultList(QVBoxLayout *page)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(24, 0, 24, 0);
    m_listview = new KiteListView(m_resultWidget);
    m_listview->setObjectName(QStringLiteral("DirSelectListWidget"));
    m_listview->SetHeightAdaptive(false);
    // Without tracking, Qt sends move events only while a mouse button is held, and the path
    // tooltip would not react to plain hovering.
    m_listview->setMouseTracking(true);
    m_listview->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listview->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listview->SetOverlayScrollBarEnabled(false);
    m_listview->setMinimumHeight(164);
    m_listview->setSpacing(4);
    m_listview->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The selector matches the object name set above; the two must change together.
    m_listview->setStyleSheet(QStringLiteral("#DirSelectListWidget { background-color: transparent; }"));

    // A Qt view does not take ownership of its model or delegate, so both get the view as parent
    // and are deleted with it.
    m_model = new QStandardItemModel(m_listview);
    m_listview->setModel(m_model);
    m_delegate = new GameLocateListItemDelegate(m_listview);
    GameLocateListItemDelegate::UiParams params;
    params.item_radius_ = 8;
    params.item_margin_left_ = 0;
    params.item_margin_right_ = 0;
    params.item_padding_left_ = 12;
    params.item_padding_right_ = 12;
    params.checkbox_spacing_ = 8;
    params.icon_left_spacing_ = 8;
    params.icon_right_spacing_ = 8;
    params.badge_spacing_ = 10;
    params.icon_left_size_ = QSize(36, 36);
    params.icon_right_size_ = QSize(0, 0);
    params.title_font_size_ = 13;
    params.path_font_size_ = 12;
    params.tag_font_size_ = 12;
    params.title_path_spacing_ = 4;
    params.badge_font_size_ = 12;
    params.badge_padding_h_ = 12;
    params.badge_padding_v_ = 6;
    params.badge_height_ = 28;
    params.badge_radius_ = 14;
    params.item_background_color_ = QStringLiteral("#1F1F1F");
    params.title_color_ = QStringLiteral("#FFFFFF");
    params.title_active_color_ = QStringLiteral("#FFFFFF");
    params.path_color_ = QStringLiteral("#E5FFFFFF");
    params.path_active_color_ = QStringLiteral("#E5FFFFFF");
    params.tag_background_color_ = QStringLiteral("#4A4D5E");
    params.tag_text_color_ = QStringLiteral("#FFFFFF");
    params.badge_text_color_ = QStringLiteral("#FFDF84");
    params.badge_background_color_ = QStringLiteral("#FFFFFF0A");
    params.badge_glow_color_ = QStringLiteral("#FFEDED29");
    params.badge_glow_width_ = 4;
    params.item_border_width_ = 1;
    params.item_border_color_ = QStringLiteral("#FED1711A");
    params.item_selected_border_width_ = 1;
    params.item_selected_border_color_ = QStringLiteral("#FFD784");
    // Hover and selection use the same fill as a normal row, so the border colour is what marks
    // the selected one. Both borders are 1 pixel wide.
    params.item_hover_color_ = QStringLiteral("#1F1F1F");
    params.item_selected_color_ = QStringLiteral("#1F1F1F");
    params.view_clip_radius_ = 0;
    m_delegate->SetUIParams(params);
    m_delegate->SetRowHeight(64);
    m_delegate->SetView(m_listview);
    m_listview->setItemDelegate(m_delegate);
    // When the delegate sets the last flag, the tooltip function gets an invalid index and empty
    // rectangles in place of the row's own.
    connect(m_delegate, &GameLocateListItemDelegate::sgMouseMove, this,
            [this](const QModelIndex &index, const QRect &pathRect, const QRect &backgroundRect, int, bool full) {
                if (full)
                    showPathTooltip(QModelIndex(), QRect(), QRect());
                else
                    showPathTooltip(index, pathRect, backgroundRect);
            });
    // The row is chosen on mouse release, through selectRow.
    connect(m_delegate, &GameLocateListItemDelegate::sgMouseButtonRelease, this,
            [this](const QModelIndex &index, int) { selectRow(index); });
    row->addWidget(m_listview);
    // With a stretch of 1 the list takes the height that the heading, hint and button leave over.
    page->addLayout(row, 1);
}

// Builds the row with an icon and a note about identical versions. Whether the row is hidden also
// decides the height of the result page.
void LocateGameDialog::buildDuplicateHint(QVBoxLayout *page)
{
    m_dupTipRow = makePage(m_resultWidget, QStringLiteral("LocateGameDialog_dupTipRow"), QString());
    auto *row = new QHBoxLayout(m_dupTipRow);
    row->setContentsMargins(26, 0, 24, 0);
    row->setSpacing(8);
    row->setAlignment(Qt::AlignVCenter);
    auto *icon = new KiteLabel(m_dupTipRow);
    icon->setObjectName(QStringLiteral("LocateGameDialog_dupTipIcon"));
    icon->SetBaseIconSize(8, 8);
    IconParams iconParams;
    iconParams.icon_path_ = QStringLiteral(":/images/imgs/dialog/info_circle_yellow.png");
    iconParams.size_ = QSize(8, 8);
    icon->SetIconParams(iconParams);
    icon->setFixedSize(8, 8);
    m_duplicateVersionTipLabel = makeLabel(m_dupTipRow, QStringLiteral("LocateGameDialog_duplicateVersionTipLabel"),
                                           QStringLiteral("Multiple identical versions were detected; you can select any one."),
                                           13, QStringLiteral("#E16A3B"));
    m_duplicateVersionTipLabel->setFocusPolicy(Qt::NoFocus);
    m_duplicateVersionTipLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_duplicateVersionTipLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The page is 528 wide; margins of 26 and 24, the icon's 8 and the spacing of 8 leave 462, so
    // a text of up to 452 fits beside the icon.
    m_duplicateVersionTipLabel->SetMaxWidth(452);
    m_duplicateVersionTipLabel->SetWordWrap(true);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(m_duplicateVersionTipLabel, 0, Qt::AlignVCenter);
    row->addStretch();
    // Hidden explicitly, since onTabIndexChanged tests this flag and not whether the row is on
    // screen.
    m_dupTipRow->hide();
    page->addWidget(m_dupTipRow);
}

// Spreads the visible intro buttons evenly over the width by computing the side margins and the
// gap. It can run before the window is laid out and again on each resize, so it returns early when
// there is nothing to measure.
void LocateGameDialog::updateDefaultButtonsLayout()
{
    if (!m_defaultButtonsContainer || !m_defaultButtonsLayout)
        return;
    // A container that has not been laid out yet can report a width that is too small, so the
    // widest of the four frames counts.
    int width = m_defaultButtonsContainer->width();
    if (m_buttonsContainer)
        width = std::max(width, m_buttonsContainer->width());
    if (KiteFrame *content = GetWindowContentFrame())
        width = std::max(width, content->width());
    if (KiteFrame *shadow = GetShadowContentFrame())
        width = std::max(width, shadow->width());
    if (width <= 0)
        return;
    // Makes the container as wide as the width used for the sums below; otherwise the margins
    // would not fit it.
    if (m_defaultButtonsContainer->width() < width)
        m_defaultButtonsContainer->setMinimumWidth(width);
    int shown = 0;
    // isHidden() is true just for a button hidden explicitly. isVisible() would be false for both
    // until the dialog is on screen, and nothing would be placed.
    for (const QPointer<KiteIconTextButton> &button : {m_defaultYesButton, m_defaultNoButton})
        shown += (button && !button->isHidden()) ? 1 : 0;
    if (shown == 0)
        return;
    // At width 420 with two buttons the gap is (420 - 320) / 3 = 33; with one it is (420 - 160) /
    // 2 = 130. A width below that of the buttons would give a negative value, hence the lower
    // bound of 0.
    const int gap = std::max(0, (width - kButtonSize.width() * shown) / (shown + 1));
    const bool brazilian = TranslationManager::instance()->currentLanguageString() == QLatin1String("pt_BR");
    // For pt_BR the sides are halved, from 33 to 16 at width 420, and the buttons move outwards:
    // 420 - 32 - 320 leaves 68 between them.
    const int side = brazilian ? gap / 2 : gap;
    m_defaultButtonsLayout->setContentsMargins(side, 0, side, 0);
    // With a single button there is nothing to separate, so the two side margins alone centre it.
    m_defaultButtonsLayout->setSpacing(shown == 2 ? gap : 0);
}

// Runs after each change of page and adapts the window to it. Pages 0 and 1 share one size and
// title, while the result page is larger and has its own title. An index of -1, which an empty
// stack reports, falls through to the default.
void LocateGameDialog::onTabIndexChanged(int index)
{
    switch (index) {
    case 0:
        SetTitleText(kTitle);
        setWindowTitleLabelColor(this, kTitleColour);
        SetContentFixedSize(420, 278);
        break;
    case 1:
        SetTitleText(kTitle);
        setWindowTitleLabelColor(this, kTitleColour);
        SetTitleVisible(true);
        // Sent on each entry to the search page, so a repeated search is reported again.
        reportSettingsEvent(QStringLiteral("location_find"), QStringLiteral("explore"));
        SetContentFixedSize(420, 278);
        break;
    case 2:
        SetTitleText(QStringLiteral("Locate successful"));
        setWindowTitleLabelColor(this, kTitleColour);
        // The duplicate hint needs 36 more pixels, 380 instead of 344. It must be shown or hidden
        // before the switch to this page, because the height is decided here.
        SetContentFixedSize(528, m_dupTipRow->isHidden() ? 344 : 380);
        // m_resultListJson also has to be filled before the switch, or the report would carry old
        // or empty results.
        reportSettingsEventResultList(QStringLiteral("location_result"), QStringLiteral("explore"),
                                      QStringLiteral("success"), m_resultListJson);
        // Waits for the next turn of the event loop, so the centring sees the new size. With this
        // as context the call is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, this, [this] { ShowToCenter(parentWidget(), 0); });
        break;
    default:
        break;
    }
}

// The shared style is applied first, so the corner radii set here have the last word on the
// content frame.
void LocateGameDialog::useRoundedBottom()
{
    applyDialogWindowStyle(this);
    if (KiteFrame *content = GetWindowContentFrame())
        content->SetBorderRadius(BorderRadiusParams{0, 0, 10, 10});
}

void LocateGameDialog::resizeEvent(QResizeEvent *event)
{
    // The base class handles the resize first, and the button gaps are then computed from the
    // widths it leaves.
    KiteWindow::resizeEvent(event);
    updateDefaultButtonsLayout();
}

// Sends the cancel event on a close with no game linked, whichever way close() was reached.
// m_associated must therefore be set before a successful link closes the dialog. Destroying the
// dialog without closing it does not come through here.
void LocateGameDialog::closeEvent(QCloseEvent *event)
{
    if (!m_associated)
        m_services.gameEvents->processEvent(UserRelatedGameCanceled, QString());
    KiteWindow::closeEvent(event);
}
