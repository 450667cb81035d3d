// The two pages of the game settings window, built on first use: the base-info page and the
// "More" page.
#include "Game/View/gamemenu/gamesettingdialog.h"

#include "Game/View/gamemenu/gamemenustyle.h"
#include "GameStateSource.h"

#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteLineFrame.h"
#include "KiteScrollArea.h"
#include "KiteStackedWidget.h"
#include "KiteTextBrowser.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using kite_components::BorderRadiusParams;
using kite_components::IconParams;
using kite_components::KiteButton;
using kite_components::KiteFrame;
using kite_components::KiteIconButton;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteLineFrame;
using kite_components::KiteScrollArea;
using kite_components::KiteTextBrowser;

namespace {

const QString kPlainBackground = QStringLiteral("#171717");
// The same 171717 as the plain background with a leading alpha byte, in the #AARRGGBB form that Qt
// colours use: 4D is 77 of 255, about 30 percent opaque.
const QString kFadedBackground = QStringLiteral("#4D171717");
// White with alpha 59, which is 89 of 255 or about 35 percent; this is what dims the fact lines
// and the explanatory texts.
const QString kDetailColour = QStringLiteral("#59FFFFFF");

// Wraps one state into the map form the style setters take, paired with Qt::Unchecked. No look is
// set for a checked button through it.
KiteButton::StateMap stateOf(KiteButton::CommonState state)
{
    return {{state, Qt::Unchecked}};
}

// The framed buttons of both pages; the waiting button keeps the faded background throughout.
void applyFramedButtonLook(KiteIconTextButton *button, bool fadedBackground = false)
{
    button->SetBorderWidth(1);
    button->SetBorderRadius(BorderRadiusParams{6, 6, 6, 6});
    button->SetBaseFont(13, QFont::Normal);
    struct Look
    {
        KiteButton::CommonState state;
        QString text;
        QString border;
        QString background;
    };
    // One row per state. Hover and Pressed are alike here and differ from Normal by the lighter
    // border alone.
    const QList<Look> looks{
        {KiteButton::Normal, QStringLiteral("#FFFFFF"), QStringLiteral("#4C4C4C"), kPlainBackground},
        {KiteButton::Hover, QStringLiteral("#FFFFFF"), QStringLiteral("#A8A8A8"), kPlainBackground},
        {KiteButton::Pressed, QStringLiteral("#FFFFFF"), QStringLiteral("#A8A8A8"), kPlainBackground},
        {KiteButton::Disabled, QStringLiteral("#4DFFFFFF"), QStringLiteral("#4C4C4C"), kFadedBackground},
    };
    for (const Look &look : looks) {
        button->SetTextColorParams(stateOf(look.state), look.text);
        button->SetBorderColorParams(stateOf(look.state), look.border);
        // With the flag set, all four states get the faded colour: Normal receives #4D171717 in
        // place of #171717, while Disabled is the same either way.
        button->SetBackgroundColorParams(stateOf(look.state), fadedBackground ? kFadedBackground : look.background);
    }
}

// The 16 by 16 size belongs to the icon parameters. Callers set the button's base icon size
// separately, so a new size has to be considered in both places.
IconParams iconOf(const QString &path)
{
    IconParams params;
    params.icon_path_ = path;
    params.size_ = QSize(16, 16);
    return params;
}

// The fixed length of 466 sets the width the cards need: with side margins of 12 and 12, a card
// takes 490 pixels to show its line uncut. The upright form, 1 by 18, divides the path from the
// folder button.
KiteLineFrame *separator(QWidget *parent, const QString &name, bool horizontal = true)
{
    auto *line = new KiteLineFrame(parent);
    line->setObjectName(name);
    line->SetColorParams(QStringLiteral("#2E2E2E"));
    if (horizontal) {
        line->setFixedSize(466, 1);
    } else {
        line->SetLineShape(QFrame::VLine);
        line->setFixedSize(1, 18);
    }
    return line;
}

// Leaves the text to the caller, because some labels are filled later and one takes an argument.
KiteLabel *label(QWidget *parent, const QString &name, int pixelSize, QFont::Weight weight, const QString &colour)
{
    auto *text = new KiteLabel(parent);
    text->setObjectName(name);
    text->SetBaseFont(pixelSize, weight);
    text->SetTextColorParams(colour);
    return text;
}

// One fact line of the game info column: dim, cut at the right end when too long.
KiteLabel *factLabel(QWidget *parent, const QString &name)
{
    KiteLabel *fact = label(parent, name, 13, QFont::Normal, kDetailColour);
    fact->SetContentsMargins(0, 0, 0, 0);
    fact->SetBorderWidth(0);
    fact->setMinimumWidth(0);
    // Ignored makes the layout disregard the text's own width. Together with the zero minimum this
    // lets a long value be cut with an ellipsis; otherwise it would widen the card and the page
    // with it.
    fact->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fact->SetTextElideMode(Qt::ElideRight);
    return fact;
}

// Background and corners only. The caller installs the layout and places the card in its page.
KiteFrame *card(QWidget *parent, const QString &name)
{
    auto *frame = new KiteFrame(parent);
    frame->setObjectName(name);
    frame->SetBackgroundColorParams(QStringLiteral("#202020"));
    frame->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    return frame;
}

QHBoxLayout *row(QBoxLayout *column, const QMargins &margins, int spacing)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    // Adding the row gives it a parent layout. That passes ownership to the column and lets
    // parentWidget() on the row find the card, which superSettingWidget relies on.
    column->addLayout(layout);
    return layout;
}

// A card of the base-info page: a title row (title, stretch) over a separator; the caller
// adds to the row and fills the column below.
struct BaseInfoCard
{
    // These pointers own nothing: the frame belongs to its parent widget, and the frame's layout
    // takes in the column and the title row.
    KiteFrame *frame = nullptr;
    QVBoxLayout *column = nullptr;
    QHBoxLayout *titleRow = nullptr;
};

// Role becomes part of the object names: "gameInfo" gives GameSettingDialog_gameInfoFrame,
// GameSettingDialog_gameInfoTitle and GameSettingDialog_gameInfoSeparatorLine. The card is not put
// into the page here; unlike section(), this leaves that to the caller, who adds it once it is
// filled.
BaseInfoCard baseInfoCard(QWidget *parent, const QString &role, const QString &titleKey, QFont::Weight weight,
                          int rowSpacing)
{
    BaseInfoCard built;
    built.frame = card(parent, QStringLiteral("GameSettingDialog_%1Frame").arg(role));
    built.frame->setMinimumWidth(0);
    built.frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    built.column = new QVBoxLayout(built.frame);
    // No top or bottom margin: the title row brings its own 10 above and below, and callers add
    // the space under the separator themselves.
    built.column->setContentsMargins(12, 0, 12, 0);
    built.column->setSpacing(0);
    built.titleRow = row(built.column, QMargins(0, 10, 0, 10), rowSpacing);
    KiteLabel *title = label(built.frame, QStringLiteral("GameSettingDialog_%1Title").arg(role), 14, weight,
                             QStringLiteral("#FFFFFF"));
    title->SetContentsMargins(0, 0, 0, 0);
    title->SetText(titleKey);
    built.titleRow->addWidget(title);
    // Must come before anything the caller adds, so that a later widget such as the uninstall
    // button lands at the right edge.
    built.titleRow->addStretch();
    built.column->addWidget(separator(built.frame, QStringLiteral("GameSettingDialog_%1SeparatorLine").arg(role)));
    return built;
}

KiteScrollArea *pageArea(QWidget *parent, const QString &name)
{
    auto *area = new KiteScrollArea(parent);
    area->setObjectName(name);
    // Lets the content follow the viewport's width. Without it the content would keep its own size
    // and the expanding cards would not fill the page.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    applyScrollAreaStyle(area);
    return area;
}

KiteFrame *pageContent(KiteScrollArea *area, const QString &name)
{
    auto *content = new KiteFrame(area);
    content->setObjectName(name);
    content->SetBackgroundColorParams(QStringLiteral("#151515"));
    content->setMinimumWidth(0);
    // Minimum in the vertical direction makes the height hint a lower bound: content taller than
    // the viewport keeps its height and scrolls, and shorter content can still stretch.
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    return content;
}

// Icon and text colour are set from the same row of the table so that they change together; a new
// state needs both. Click handling and the enabled state are left to the page.
KiteIconTextButton *uninstallButton(QWidget *parent)
{
    auto *button = new KiteIconTextButton(parent);
    button->setObjectName(QStringLiteral("GameSettingDialog_uninstallGameBtn"));
    button->SetIconVisible(true);
    button->SetTextVisible(true);
    button->SetText(QStringLiteral("unintsall game"));
    button->SetBaseIconSize(QSize(16, 16));
    button->SetBaseFont(14, QFont::Normal);
    button->SetLayoutMargins(QMargins(0, 0, 0, 0));
    button->SetLayoutSpacing(6);
    struct Look
    {
        KiteButton::CommonState state;
        QString icon;
        QString text;
    };
    const QList<Look> looks{
        {KiteButton::Normal, QStringLiteral(":/images/svgs/game/Uninstall.svg"), QStringLiteral("#A8A8A8")},
        {KiteButton::Hover, QStringLiteral(":/images/svgs/game/Uninstall_pressed.svg"), QStringLiteral("#EF4949")},
        {KiteButton::Pressed, QStringLiteral(":/images/svgs/game/Uninstall_pressed.svg"), QStringLiteral("#EF4949")},
        {KiteButton::Disabled, QStringLiteral(":/images/svgs/game/Uninstall_disabled.svg"), QStringLiteral("#626262")},
    };
    for (const Look &look : looks) {
        button->SetIconParams(stateOf(look.state), iconOf(look.icon));
        button->SetTextColorParams(stateOf(look.state), look.text);
    }
    return button;
}

// Hover and Pressed share one picture. The click is connected by the page that places the button.
KiteIconButton *openFolderButton(QWidget *parent)
{
    auto *button = new KiteIconButton(parent);
    button->setObjectName(QStringLiteral("GameSettingDialog_openGameDirBtn"));
    button->SetBaseIconSize(QSize(16, 16));
    button->SetIconParams(stateOf(KiteButton::Normal), iconOf(QStringLiteral(":/images/svgs/game/folder.svg")));
    button->SetIconParams(stateOf(KiteButton::Hover), iconOf(QStringLiteral(":/images/svgs/game/folder_press.svg")));
    button->SetIconParams(stateOf(KiteButton::Pressed), iconOf(QStringLiteral(":/images/svgs/game/folder_press.svg")));
    button->SetIconParams(stateOf(KiteButton::Disabled), iconOf(QStringLiteral(":/images/svgs/game/folder_disabled.svg")));
    return button;
}

// The width is the wrapping width of the text, so it has to suit the space the caller leaves: the
// relocation hint uses 310 in a frame of 310.
KiteTextBrowser *detailBrowser(QWidget *parent, const QString &name, const QString &key, int width)
{
    auto *browser = new KiteTextBrowser(parent);
    browser->setObjectName(name);
    browser->SetTextWidth(width, false);
    browser->SetForceAlignment(Qt::AlignLeft);
    browser->SetBaseFont(13, QFont::Normal, false);
    browser->SetText(key);
    browser->SetTextColor(kDetailColour);
    return browser;
}

// The icon starts hidden, and the waiting button switches it back on. Sizing is up to the caller,
// through a locked width or a fixed size.
KiteIconTextButton *framedButton(QWidget *parent, const QString &name, const QString &key)
{
    auto *button = new KiteIconTextButton(parent);
    button->setObjectName(name);
    applyFramedButtonLook(button);
    button->SetIconVisible(false);
    button->SetText(key);
    return button;
}

// A section of the "More" page: a card with its title, a separator and the row it returns.
QHBoxLayout *section(QWidget *parent, QBoxLayout *column, const QString &frameName, const QString &title,
                     int titleSize)
{
    KiteFrame *frame = card(parent, QStringLiteral("GameSettingDialog_%1Frame").arg(frameName));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(10);
    KiteLabel *heading = label(frame, QStringLiteral("GameSettingDialog_%1Title").arg(frameName), titleSize,
                               QFont::Normal, QStringLiteral("#FFFFFF"));
    heading->SetText(title);
    layout->addWidget(heading, 0, Qt::AlignLeft);
    layout->addWidget(separator(frame, QStringLiteral("GameSettingDialog_%1SeparatorLine").arg(frameName)));
    // Adds to the layout's spacing of 10, giving 12 between the separator and the row, the same as
    // the bottom margin.
    layout->addSpacing(2);
    column->addWidget(frame);
    return row(layout, QMargins(0, 0, 0, 0), 0);
}

} // namespace

// Builds the page from top to bottom and refreshes it last. Four of the fact labels get no text
// during the build, so the refresh has to come after all of them exist. The scroll area is
// returned with rightStackedWidget as its parent.
KiteScrollArea *GameSettingDialog::baseInfoWidget()
{
    KiteScrollArea *area = pageArea(rightStackedWidget, QStringLiteral("GameSettingDialog_baseInfoScrollArea"));
    area->setAutoFillBackground(false);
    KiteFrame *content = pageContent(area, QStringLiteral("GameSettingDialog_baseInfoContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    const BaseInfoCard infoCard = baseInfoCard(content, QStringLiteral("gameInfo"), QStringLiteral("Game Info"), QFont::Normal, 10);
    KiteFrame *info = infoCard.frame;
    // Its enabled state comes with the refresh that ends the build.
    uninstallGameBtn = uninstallButton(info);
    // A local shared pointer keeps the state source alive for the whole build.
    const std::shared_ptr<GameStateSource> game = m_game;
    // Goes in after the stretch that baseInfoCard added, which holds the button at the right.
    infoCard.titleRow->addWidget(uninstallGameBtn);
    auto *facts = new QVBoxLayout;
    facts->setContentsMargins(0, 12, 0, 12);
    facts->setSpacing(4);
    infoCard.column->addLayout(facts);
    sizeLabel = factLabel(info, QStringLiteral("GameSettingDialog_sizeLabel"));
    installTimeLabel = factLabel(info, QStringLiteral("GameSettingDialog_installTimeLabel"));
    // Kept in a local variable, unlike the other four, because its text is complete here: the
    // start time is passed as the argument for %1.
    KiteLabel *lastPlayTimeLabel = factLabel(info, QStringLiteral("GameSettingDialog_lastPlayTimeLabel"));
    lastPlayTimeLabel->SetText(QStringLiteral("last play time:%1"), {game->gameStartTime()});
    curGameVersionLabel = factLabel(info, QStringLiteral("GameSettingDialog_curGameVersionLabel"));
    latestGameVersionLabel = factLabel(info, QStringLiteral("GameSettingDialog_latestGameVersionLabel"));
    // The list order is the order on screen: size, install time, last play time, current version,
    // latest version.
    for (KiteLabel *fact : {sizeLabel, installTimeLabel, lastPlayTimeLabel, curGameVersionLabel, latestGameVersionLabel})
        facts->addWidget(fact);
    column->addWidget(info);

    const BaseInfoCard dirCard = baseInfoCard(content, QStringLiteral("gameDir"), QStringLiteral("game dir"), QFont::Medium, 8);
    KiteFrame *dir = dirCard.frame;
    QVBoxLayout *dirColumn = dirCard.column;
    dirColumn->addSpacing(12);

    auto *pathWidget = new KiteFrame(dir);
    pathWidget->setObjectName(QStringLiteral("GameSettingDialog_pathWidget"));
    pathWidget->SetBorderRadius(BorderRadiusParams{6, 6, 6, 6});
    pathWidget->SetBackgroundColorParams(QStringLiteral("#1B1B1B"));
    pathWidget->setMinimumWidth(0);
    pathWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *pathRow = new QHBoxLayout(pathWidget);
    pathRow->setContentsMargins(12, 6, 10, 6);
    pathRow->setSpacing(10);
    pathLabel = factLabel(pathWidget, QStringLiteral("GameSettingDialog_pathLabel"));
    // Replaces factLabel's cut at the right end. Cutting in the middle keeps both the drive and
    // the last folder readable, as in "D:/Ga…/Veldmark".
    pathLabel->SetTextElideMode(Qt::ElideMiddle);
    pathLabel->SetText(game->veldmarkPath());
    // The stretch factor of 1 hands the path the width left over by the line and the folder
    // button. It matters because the label's Ignored policy asks for no width of its own.
    pathRow->addWidget(pathLabel, 1);
    pathRow->addWidget(separator(pathWidget, QStringLiteral("GameSettingDialog_pathSeparatorLine"), false));
    openGameDirBtn = openFolderButton(pathWidget);
    connect(openGameDirBtn, &KiteButton::clicked, this, [this] { openGameFolder(); });
    pathRow->addWidget(openGameDirBtn);
    dirColumn->addWidget(pathWidget);
    dirColumn->addSpacing(12);

    auto *relocateWidget = new KiteFrame(dir);
    relocateWidget->setObjectName(QStringLiteral("GameSettingDialog_relocateWidget"));
    auto *relocateRow = new QHBoxLayout(relocateWidget);
    relocateRow->setContentsMargins(0, 0, 0, 0);
    relocateRow->setSpacing(10);
    auto *browserFrame = new KiteFrame(relocateWidget);
    browserFrame->setObjectName(QStringLiteral("GameSettingDialog_relocateBrowserFrame"));
    // Must match the wrapping width given to the hint below, or the text would be wrapped for
    // another width than it is shown in.
    browserFrame->setFixedWidth(310);
    auto *browserRow = new QHBoxLayout(browserFrame);
    browserRow->setContentsMargins(0, 0, 0, 0);
    browserRow->setSpacing(0);
    KiteTextBrowser *hint = detailBrowser(browserFrame, QStringLiteral("GameSettingDialog_relocateHintBrowser"),
                                          QStringLiteral("if you want to select dir where veld.exe at to relocate"), 310);
    browserRow->addWidget(hint);
    // Taken once from the laid-out hint, so it has to follow the text, font and width. A hint
    // changed later would need the height calculated again.
    browserFrame->setFixedHeight(hint->CalcTextLayout());
    relocateRow->addWidget(browserFrame);
    relocateRow->addStretch();
    relocateGameDirBtn = framedButton(relocateWidget, QStringLiteral("GameSettingDialog_relocateGameDirBtn"),
                                      QStringLiteral("relocate game dir"));
    relocateGameDirBtn->SetLayoutMargins(QMargins(4, 6, 4, 6));
    // Text and button fit the card: 310 for the hint, 10 of spacing and 126 here make 446, within
    // the separator's 466.
    relocateGameDirBtn->SetLockedWidth(126);
    relocateGameDirBtn->SetAutoExpandWhenFixWidth(true);
    relocateRow->addWidget(relocateGameDirBtn, 32);
    dirColumn->addWidget(relocateWidget);
    dirColumn->addSpacing(12);
    column->addWidget(dir);
    // Takes up spare height at the bottom, so the cards stay at the top of a tall window.
    column->addStretch();

    connect(uninstallGameBtn, &KiteButton::clicked, this, &GameSettingDialog::onUninstallGame);
    connect(relocateGameDirBtn, &KiteButton::clicked, this, &GameSettingDialog::onRelocateGame);
    // The content already has its layout at this point, as QScrollArea requires: a layout added
    // after setWidget() would leave the content invisible.
    area->setWidget(content);
    refreshBaseInfo();
    return area;
}

// Builds three cards, for repair, cache and logs, through section(). There is no common refresh at
// the end as on the base-info page; the repair and cache buttons get their state right after they
// are made.
KiteScrollArea *GameSettingDialog::superSettingWidget()
{
    KiteScrollArea *area = pageArea(rightStackedWidget, QStringLiteral("GameSettingDialog_superSettingScrollArea"));
    KiteFrame *content = pageContent(area, QStringLiteral("GameSettingDialog_superSettingContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 16, 0);
    column->setSpacing(16);

    QHBoxLayout *repairRow = section(content, column, QStringLiteral("repaire"), QStringLiteral("One-Click Repair"), 13);
    // The row is a layout, not a widget, so the card found through it becomes the parent of the
    // labels and buttons.
    QWidget *repairFrame = repairRow->parentWidget();
    KiteLabel *repairDetail = label(repairFrame, QStringLiteral("GameSettingDialog_repaireDetailLabel"), 13,
                                    QFont::Normal, kDetailColour);
    repairDetail->SetText(QStringLiteral("Click to repair game resources"));
    repairRow->addWidget(repairDetail);
    repairRow->addStretch();
    repaireBtn = framedButton(repairFrame, QStringLiteral("GameSettingDialog_repaireBtn"), QStringLiteral("One-Click Repair"));
    repaireBtn->SetLockedWidth(126);
    repaireBtn->SetLayoutMargins(QMargins(5, 5, 5, 5));
    repaireBtn->SetAutoExpandWhenFixWidth(true);
    repaireBtn->SetLayoutSpacing(4);
    repaireBtn->show();
    // An empty version disables the repair. restoreRepairButtons applies the same condition after
    // a repair attempt, so the two must be changed together.
    repaireBtn->setEnabled(!m_game->curGamePackageVersion().isEmpty());
    repairRow->addWidget(repaireBtn);
    // Shares the row with the repair button. Hidden widgets take no room in a Qt layout, so
    // showing one and hiding the other swaps them in place; equal width and margins keep the row
    // from shifting.
    repaireWaitingBtn = framedButton(repairFrame, QStringLiteral("GameSettingDialog_repaireWaitingBtn"), QStringLiteral("waiting"));
    // A second pass over the look framedButton has just applied, now with the faded background in
    // the enabled states as well.
    applyFramedButtonLook(repaireWaitingBtn, true);
    repaireWaitingBtn->SetLockedWidth(126);
    repaireWaitingBtn->SetLayoutMargins(QMargins(5, 5, 5, 5));
    repaireWaitingBtn->SetAutoExpandWhenFixWidth(true);
    repaireWaitingBtn->SetLayoutSpacing(4);
    repaireWaitingBtn->SetTextAlignment(Qt::AlignCenter);
    repaireWaitingBtn->SetIconParams(iconOf(QStringLiteral(":/images/svgs/game/GameStatusClock.svg")));
    repaireWaitingBtn->SetBaseIconSize(QSize(14, 14));
    repaireWaitingBtn->SetIconVisible(true);
    // The icon label may be absent, so it is tested before its rotation is turned on.
    if (const QPointer<KiteLabel> icon = repaireWaitingBtn->GetIconLabel())
        icon->SetRotate(true);
    // Equal stretches at both ends centre the icon and text as a group. If the button has no
    // horizontal box layout the cast gives null and its arrangement is left alone.
    if (auto *buttonLayout = qobject_cast<QHBoxLayout *>(repaireWaitingBtn->layout())) {
        buttonLayout->insertStretch(0, 1);
        buttonLayout->addStretch(1);
    }
    // Starts disabled and hidden, and gets no click handler below: it shows progress and takes no
    // input. onRepaireBtnClicked brings it up.
    repaireWaitingBtn->setEnabled(false);
    repaireWaitingBtn->hide();
    repairRow->addWidget(repaireWaitingBtn);

    QHBoxLayout *cacheSection = section(content, column, QStringLiteral("clearCache"),
                                        QStringLiteral("clear download resource cache"), 14);
    QWidget *cacheFrame = cacheSection->parentWidget();
    // An inner frame holds the long text and its button, so they have a row with spacing of their
    // own inside the section's row, whose spacing is 0.
    auto *cacheRowFrame = new KiteFrame(cacheFrame);
    auto *cacheRow = new QHBoxLayout(cacheRowFrame);
    cacheRow->setContentsMargins(0, 0, 0, 0);
    cacheRow->setSpacing(12);
    // 324 for the text, 12 of spacing and 126 for the button come to 462, just inside the
    // separator's 466.
    KiteTextBrowser *cacheDetail = detailBrowser(
        cacheRowFrame, QStringLiteral("GameSettingDialog_clearCacheDetailBrowser"),
        QStringLiteral("if you used repair function and still can not enter game, you could try clear cache, after "
                       "that, you need redownload game source before enter game"),
        324);
    cacheDetail->setContentsMargins(0, 0, 0, 0);
    // Keeps the text at the top of the row if the row becomes taller than the text.
    cacheRow->addWidget(cacheDetail, 0, Qt::AlignTop);
    clearCacheBtn = framedButton(cacheRowFrame, QStringLiteral("GameSettingDialog_clearCacheBtn"), QStringLiteral("clear"));
    clearCacheBtn->setFixedSize(126, 29);
    cacheRow->addWidget(clearCacheBtn);
    cacheSection->addWidget(cacheRowFrame);
    // Has to follow the creation of clearCacheBtn, whose state it sets.
    updateClearCacheBtnState();

    QHBoxLayout *logRow = section(content, column, QStringLiteral("log"), QStringLiteral("log info"), 13);
    QWidget *logFrame = logRow->parentWidget();
    KiteLabel *logDetail = label(logFrame, QStringLiteral("GameSettingDialog_logDetailLabel"), 13, QFont::Normal,
                                 kDetailColour);
    logDetail->SetText(QStringLiteral("dump log"));
    logRow->addWidget(logDetail);
    logRow->addStretch();
    // Local because its state is not changed after the build. It stays enabled even without crash
    // logs; the click handler then shows a tip.
    KiteIconTextButton *viewDumpBtn = framedButton(logFrame, QStringLiteral("GameSettingDialog_viewDumpBtn"),
                                                   QStringLiteral("view dump log"));
    viewDumpBtn->setFixedSize(126, 29);
    logRow->addWidget(viewDumpBtn);
    column->addStretch();

    // The repair, cache and log buttons lead to handlers that check the game, the login or the
    // folder at the click, so the state set during this build is not relied on alone.
    connect(repaireBtn, &KiteButton::clicked, this, &GameSettingDialog::onRepaireBtnClicked);
    connect(clearCacheBtn, &KiteButton::clicked, this, &GameSettingDialog::onClearCacheBtnClicked);
    connect(viewDumpBtn, &KiteButton::clicked, this, &GameSettingDialog::onViewDumpBtnClicked);
    area->setWidget(content);
    return area;
}
