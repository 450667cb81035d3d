/*
 * Lets the player choose the folder a game is installed into and shows whether its volume has
 * room. Construction builds the widgets, fills them from the launcher's own folder, then moves to
 * a recommended drive if there is one. From then on a recommended, picked or confirmed path goes
 * through updateShownPath, which measures it through the environment and refreshes labels,
 * warnings, badge and install button together. m_currentPath is the path last shown there, while
 * m_selectPath takes it over only when there is room, and is the folder created on install.
 */
#include "Game/View/selectpath/downloadselectpathdialog.h"

#include "Game/View/selectpath/locategameopener.h"
#include "NetWork/RequestSourceClient.h"
#include "NxSDKTools/NxSDKTools.h"

#include "KiteArrowTip.h"
#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteLineFrame.h"
#include "KiteTextBrowser.h"
#include "platform/PlatformFiles.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

using kite_components::BorderRadiusParams;
using kite_components::IconParams;
using kite_components::KiteArrowTip;
using kite_components::KiteButton;
using kite_components::KiteFrame;
using kite_components::KiteIconButton;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteLineFrame;
using kite_components::KiteTextBrowser;

namespace {

constexpr int kContentWidth = 528;
const QString kSpaceText = QStringLiteral("#C9C9C9");
const QString kShortText = QStringLiteral("#EF4949");
const QString kWarningText = QStringLiteral("#E16A3B");
const QString kLocateAction = QStringLiteral("locate_game_install_panel");

const KiteButton::StateMap kHoverPressed = {{KiteButton::Hover, Qt::Unchecked}, {KiteButton::Pressed, Qt::Unchecked}};

KiteIconButton *makeInfoIcon(QWidget *parent, const QString &path)
{
    auto *icon = new KiteIconButton(parent);
    IconParams params;
    params.icon_path_ = path;
    params.size_ = QSize(8, 8);
    icon->SetIconParams(params);
    // The button serves as a picture and is disabled below, so the Disabled state needs the same
    // image: that is the state it is drawn in.
    icon->SetIconParams({{KiteButton::Disabled, Qt::Unchecked}}, params);
    icon->SetBaseIconSize(QSize(8, 8));
    icon->setEnabled(false);
    return icon;
}

KiteLabel *makeLabel(QWidget *parent, const QString &name, const QString &color)
{
    auto *label = new KiteLabel(parent);
    label->setObjectName(name);
    label->SetBaseFont(13, QFont::Normal);
    label->SetTextColorParams(color);
    return label;
}

KiteTextBrowser *makeWarning(QWidget *parent, const QString &name, const QString &key)
{
    auto *text = new KiteTextBrowser(parent);
    text->setObjectName(name);
    text->SetForceAlignment(Qt::AlignLeft);
    text->SetTextWidth(448, true);
    text->SetBaseFont(13, QFont::Normal, true);
    text->SetTextColor(kWarningText);
    text->SetText(key);
    // Width, font and text have to be set before this, because the height fixed on the next line
    // is that of the wrapped text.
    text->AdjustSize();
    text->setFixedHeight(text->GetHeight());
    return text;
}

QHBoxLayout *spaceRow(QVBoxLayout *column)
{
    // Made without a parent: addLayout hands the row to the column, which then owns it.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(4);
    column->addLayout(row);
    return row;
}

} // namespace

// InitUi has to run before initRecommendedPath, which writes into the widgets built there. The
// environment must come with a working measure, which is called without a test; drives and
// pickFolder are tested first and may be left empty.
DownloadSelectPathDialog::DownloadSelectPathDialog(const QString &name, QWidget *parent,
                                                   RequestSourceClient *requestSource,
                                                   LocateGameOpener *locateOpener, SelectPathEnvironment environment)
    : KiteBlockingDialog(name, parent, true)
    , m_requestSource(requestSource)
    , m_locateOpener(locateOpener)
    , m_environment(std::move(environment))
{
    setObjectName(name);
    setWindowModality(Qt::ApplicationModal);
    styleChrome();
    InitUi();
    initRecommendedPath();
}

DownloadSelectPathDialog::~DownloadSelectPathDialog()
{
    // The tip is a shared instance and not a child of this dialog, so one aimed at the path label
    // has to be cancelled before that label goes.
    hidePathTip();
}

void DownloadSelectPathDialog::styleChrome()
{
    SetTitleText(QStringLiteral("select install path"));
    SetCloseWhenCloseButtonClicked(true);
    SetContentFixedWidth(kContentWidth);
    // The stock buttons are hidden because buildButtons puts its own into the custom container.
    SetDialogDeafultButtonVisible(false);
    SetLineVisible(false);
    SetBottomLineVisible(false);
    // The title rounds two corners and the content frame the other two, so together they look like
    // one rounded panel.
    if (KiteFrame *title = GetTitleFrame()) {
        title->SetBorderRadius(BorderRadiusParams{8, 8, 0, 0});
        title->SetBackgroundColorParams(QStringLiteral("#121212"));
    }
    if (KiteFrame *content = GetWindowContentFrame()) {
        content->SetBorderRadius(BorderRadiusParams{0, 0, 8, 8});
        content->SetBackgroundColorParams(QStringLiteral("#151515"));
    }
}

qint64 DownloadSelectPathDialog::requiredBytes() const
{
    // This is the figure shown to the player, 0 when there is no request source. Comparisons
    // against free space go through neededBytes instead, which turns that 0 into -1.
    return m_requestSource ? m_requestSource->getGameDataInfo().requiredDiskSpace : 0;
}

// A game that gives no positive size gives no need to measure against: such a need is
// unknown, and an unknown need fails the space check rather than passing it.
qint64 DownloadSelectPathDialog::neededBytes() const
{
    const qint64 required = requiredBytes();
    return required > 0 ? required : -1;
}

void DownloadSelectPathDialog::InitUi()
{
    KiteFrame *content = GetDialogContentFrame();
    if (!content) {
        qWarning() << "[DownloadSelectPathDialog]" << "dialog_content_frame is null";
        return;
    }
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 16, 24, 10);
    layout->setSpacing(8);
    // The calls follow the order of the rows from top to bottom. They also create the labels and
    // buttons that the rest of the method writes to, so the values can only be filled in
    // afterwards.
    buildRecommendRow(layout, content);
    buildPathRow(layout, content);
    buildSpaceInfo(layout, content);
    buildWarnings(layout, content);
    buildButtons();

    // The first values are those of the launcher's own folder.
    m_selectPath = installPathFrom(QFileInfo(m_environment.programDir).absolutePath(), false);
    m_currentPath = m_selectPath;
    showPath(m_selectPath);
    // Space is measured at the program folder, while the check for existing contents further down
    // looks at the proposed install folder.
    const PathFacts facts = m_environment.measure(m_environment.programDir);
    const qint64 required = requiredBytes();
    // With an unknown need this is false, so the dialog opens with the shortage note visible and
    // the install button off.
    const bool room = PlatformFiles::hasRoomFor(facts.freeBytes, neededBytes());
    m_recommandLabel->SetText(
        QStringLiteral("Drive %1 selected. Using an SSD will significantly speed up installation and launch."),
        {facts.mountPoint});
    m_spaceLabel->SetText(QStringLiteral("extract need space:%1"), {NxSDKTools::formatByteSize(required)});
    m_spaceAvaContentLabel->SetText(NxSDKTools::formatByteSize(facts.freeBytes));
    m_spaceAvaContentLabel->SetTextColorParams(room ? kSpaceText : kShortText);
    m_insufficientSpaceFrame->setVisible(!room);
    m_installBtn->setEnabled(room);
    qInfo().noquote() << "bSSD  " << facts.isSsd << " bHaveFreeSpace " << room;
    const PathFacts folder = m_environment.measure(m_selectPath);
    // A found game takes precedence over the plain "not empty" warning, so at most one of the two
    // is visible.
    m_pathHasGameExeErrorLabel->setVisible(folder.holdsGame);
    m_pathHasFileErrorLabel->setVisible(!folder.holdsGame && folder.hasEntries);
}

void DownloadSelectPathDialog::buildRecommendRow(QVBoxLayout *layout, QWidget *content)
{
    m_recommandFrame = new KiteFrame(content);
    m_recommandFrame->setObjectName(QStringLiteral("recommandFrame"));
    m_recommandFrame->SetBackgroundColorParams(QStringLiteral("#151515"));
    m_recommandFrame->SetBorderColorParams(QStringLiteral("#151515"));
    m_recommandFrame->SetBorderWidth(1);
    m_recommandFrame->SetBorderRadius(BorderRadiusParams{4, 4, 4, 4});
    auto *row = new QHBoxLayout(m_recommandFrame);
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(makeInfoIcon(m_recommandFrame, QStringLiteral(":/images/imgs/dialog/info_circle_yellow.png")), 0,
                   Qt::AlignVCenter);
    m_recommandLabel = new KiteTextBrowser(m_recommandFrame);
    m_recommandLabel->setObjectName(QStringLiteral("m_recommandLabel"));
    m_recommandLabel->SetBaseFont(14, QFont::Normal, true);
    // A text browser is used here as a plain label that can wrap. Focus, selection, context menu
    // and links are switched off so that it does not react like a document.
    m_recommandLabel->setFocusPolicy(Qt::NoFocus);
    m_recommandLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_recommandLabel->SetContextMenuDisabled(true);
    m_recommandLabel->setOpenExternalLinks(false);
    m_recommandLabel->SetForceAlignment(Qt::AlignLeft);
    // A starting width only; fitHintWidth replaces it once the frame has a real width.
    m_recommandLabel->SetTextWidth(452, true);
    m_recommandLabel->SetTextColor(QStringLiteral("#FFFFFF"));
    row->addWidget(m_recommandLabel, 1);
    layout->addWidget(m_recommandFrame);
}

void DownloadSelectPathDialog::buildPathRow(QVBoxLayout *layout, QWidget *content)
{
    m_selectPathFrame = new KiteFrame(content);
    m_selectPathFrame->setObjectName(QStringLiteral("selectPathFrame"));
    m_selectPathFrame->SetBackgroundColorParams(QStringLiteral("#1F1F1F"));
    m_selectPathFrame->SetBorderColorParams(QStringLiteral("#303030"));
    m_selectPathFrame->SetBorderWidth(1);
    m_selectPathFrame->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    auto *row = new QHBoxLayout(m_selectPathFrame);
    row->setContentsMargins(13, 10, 13, 10);
    row->setSpacing(12);

    m_badge = new KiteIconTextButton(m_selectPathFrame);
    m_badge->setObjectName(QStringLiteral("DownloadSelectPathDialog_recommendBadge"));
    m_badge->SetBorderRadius(BorderRadiusParams{4, 4, 4, 4});
    m_badge->SetLayoutMargins(QMargins(6, 2, 6, 2));
    m_badge->SetBackgroundColorParams(QStringLiteral("#48402A"));
    // The badge is a disabled button, so each colour is given for the Disabled state as well;
    // otherwise the disabled look would replace it.
    m_badge->SetBackgroundColorParams({{KiteButton::Disabled, Qt::Unchecked}}, QStringLiteral("#48402A"));
    m_badge->SetBorderColorParams(QStringLiteral("#48402A"));
    m_badge->SetBorderColorParams({{KiteButton::Disabled, Qt::Unchecked}}, QStringLiteral("#48402A"));
    m_badge->SetBorderWidth(1);
    m_badge->SetTextColorParams(QStringLiteral("#FFD050"));
    m_badge->SetTextColorParams({{KiteButton::Disabled, Qt::Unchecked}}, QStringLiteral("#FFD050"));
    m_badge->SetBaseFont(12, QFont::Medium);
    m_badge->SetText(QStringLiteral("recommand"));
    m_badge->setEnabled(false);
    // Hidden until updateBadge has measured the drive.
    m_badge->hide();
    row->addWidget(m_badge, 0, Qt::AlignVCenter);

    m_pathLabel = new KiteLabel(m_selectPathFrame);
    m_pathLabel->setObjectName(QStringLiteral("DownloadSelectPathDialog_m_lineEdit"));
    m_pathLabel->SetBaseFont(14, QFont::Normal);
    m_pathLabel->SetTextColorParams(QStringLiteral("#656565"));
    // A long path is cut at the right, which is why the label has a tip with the full text.
    m_pathLabel->SetTextElideMode(Qt::ElideRight);
    m_pathLabel->SetMaxWidth(405);
    // Sends the label's Enter and Leave events through eventFilter, which shows and hides that
    // tip.
    m_pathLabel->installEventFilter(this);
    row->addWidget(m_pathLabel, 1, Qt::AlignVCenter);

    auto *line = new KiteLineFrame(m_selectPathFrame);
    line->SetLineShape(QFrame::VLine);
    line->SetLineWidth(1);
    line->SetColorParams(QStringLiteral("#2E2E2E"));
    line->setFixedHeight(28);
    row->addWidget(line, 0, Qt::AlignVCenter);

    m_modifyBtn = new KiteIconButton(m_selectPathFrame);
    m_modifyBtn->setObjectName(QStringLiteral("modifyBtn"));
    IconParams icon;
    icon.size_ = QSize(16, 14);
    icon.icon_path_ = QStringLiteral(":/images/svgs/game/folder.svg");
    m_modifyBtn->SetIconParams(icon);
    icon.icon_path_ = QStringLiteral(":/images/svgs/game/folder_press.svg");
    m_modifyBtn->SetIconParams(kHoverPressed, icon);
    icon.icon_path_ = QStringLiteral(":/images/svgs/game/folder_disabled.svg");
    m_modifyBtn->SetIconParams({{KiteButton::Disabled, Qt::Unchecked}}, icon);
    m_modifyBtn->SetBaseIconSize(QSize(16, 14));
    m_modifyBtn->SetLayoutMargins(QMargins(0, 4, 0, 4));
    connect(m_modifyBtn, &KiteButton::clicked, this, &DownloadSelectPathDialog::onModifyClicked);
    row->addWidget(m_modifyBtn, 0, Qt::AlignVCenter);
    layout->addWidget(m_selectPathFrame);
}

void DownloadSelectPathDialog::buildSpaceInfo(QVBoxLayout *layout, QWidget *content)
{
    auto *frame = new KiteFrame(content);
    frame->setObjectName(QStringLiteral("spaceInfoFrame"));
    frame->SetBackgroundColorParams(QStringLiteral("#14FFFFFF"));
    frame->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(13, 8, 16, 8);
    column->setSpacing(8);

    QHBoxLayout *first = spaceRow(column);
    m_spaceLabel = makeLabel(frame, QStringLiteral("m_spaceLabel"), kSpaceText);
    first->addWidget(m_spaceLabel);
    first->addStretch();

    QHBoxLayout *second = spaceRow(column);
    KiteLabel *free = makeLabel(frame, QStringLiteral("m_spaceAvaLabel"), kSpaceText);
    free->SetText(QStringLiteral("free space:"));
    second->addWidget(free);
    // Takes back the row's spacing of 4, so the figure follows directly after "free space:".
    second->addSpacing(-4);
    m_spaceAvaContentLabel = makeLabel(frame, QStringLiteral("m_spaceAvaContentLabel"), kSpaceText);
    second->addWidget(m_spaceAvaContentLabel);
    // Icon and text share one frame, so a single setVisible switches the whole shortage note.
    m_insufficientSpaceFrame = new KiteFrame(frame);
    m_insufficientSpaceFrame->setObjectName(QStringLiteral("m_insufficientSpaceFrame"));
    auto *shortRow = new QHBoxLayout(m_insufficientSpaceFrame);
    shortRow->setContentsMargins(4, 0, 0, 0);
    shortRow->setSpacing(4);
    shortRow->addWidget(makeInfoIcon(m_insufficientSpaceFrame, QStringLiteral(":/images/imgs/dialog/info_circle_red.png")),
                        0, Qt::AlignVCenter);
    KiteLabel *shortText = makeLabel(m_insufficientSpaceFrame, QStringLiteral("m_insufficientSpaceLabel"), kShortText);
    shortText->SetText(QStringLiteral("Insufficient disk space"));
    shortRow->addWidget(shortText);
    second->addWidget(m_insufficientSpaceFrame);
    second->addStretch();
    layout->addWidget(frame);
}

void DownloadSelectPathDialog::buildWarnings(QVBoxLayout *layout, QWidget *content)
{
    auto *group = new QVBoxLayout;
    group->setContentsMargins(12, 0, 0, 0);
    // No gap between the two warnings: as they are not shown together, the visible one sits in the
    // same place whichever it is.
    group->setSpacing(0);
    m_pathHasFileErrorLabel = makeWarning(content, QStringLiteral("m_pathHasFileErrorLabel"),
                                          QStringLiteral("The installation directory is not empty. We recommend an "
                                                         "empty folder to keep files organized."));
    group->addWidget(m_pathHasFileErrorLabel);
    m_pathHasGameExeErrorLabel = makeWarning(content, QStringLiteral("m_pathHasGameExeErrorLabel"),
                                             QStringLiteral("Detected that the game is already installed. Continuing "
                                                            "the download may overwrite the current version."));
    m_pathHasGameExeErrorLabel->hide();
    group->addWidget(m_pathHasGameExeErrorLabel);
    layout->addLayout(group);
}

void DownloadSelectPathDialog::buildButtons()
{
    KiteFrame *container = GetCustomButtonContainer();
    if (!container)
        return;
    container->show();
    auto *column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(6);
    // This stretch and the one at the end share the spare height, which keeps the locate row and
    // the install button in the middle.
    column->addStretch();

    auto *locateFrame = new KiteFrame(container);
    locateFrame->setObjectName(QStringLiteral("locateFrame"));
    auto *locateRow = new QHBoxLayout(locateFrame);
    locateRow->setContentsMargins(0, 0, 0, 0);
    // The question and the button's text read as two phrases, not one word.
    locateRow->setSpacing(4);
    locateRow->addStretch();
    KiteLabel *tip = new KiteLabel(locateFrame);
    tip->setObjectName(QStringLiteral("locateFrame_tipLabel"));
    tip->SetBaseFont(15, QFont::Normal);
    tip->SetTextColorParams(QStringLiteral("#CCFFFFFF"));
    tip->SetText(QStringLiteral("Game installed"));
    locateRow->addWidget(tip);
    m_locateGameBtn = new KiteIconTextButton(locateFrame);
    m_locateGameBtn->setObjectName(QStringLiteral("m_locateGameBtn"));
    m_locateGameBtn->SetBaseFont(15, QFont::Normal);
    m_locateGameBtn->SetTextColorParams(QStringLiteral("#FFB61A"));
    m_locateGameBtn->SetTextColorParams(kHoverPressed, QStringLiteral("#AB7B13"));
    m_locateGameBtn->SetText(QStringLiteral("Locate now"));
    connect(m_locateGameBtn, &KiteButton::clicked, this, &DownloadSelectPathDialog::onLocateClicked);
    locateRow->addWidget(m_locateGameBtn);
    locateRow->addStretch();
    column->addWidget(locateFrame);

    m_installBtn = new KiteIconTextButton(container);
    m_installBtn->setObjectName(QStringLiteral("DownloadSelectPathDialog_m_installBtn"));
    m_installBtn->SetText(QStringLiteral("start install"));
    m_installBtn->SetLayoutMargins(QMargins(54, 8, 54, 8));
    m_installBtn->SetTextColorParams(QStringLiteral("#3D2F28"));
    // The text keeps its colour when disabled; only the background, set below, shows that the
    // button is off.
    m_installBtn->SetTextColorParams({{KiteButton::Disabled, Qt::Unchecked}}, QStringLiteral("#3D2F28"));
    m_installBtn->SetBorderWidth(1);
    m_installBtn->SetBorderColorParams(QStringLiteral("transparent"));
    m_installBtn->SetBaseFont(13, QFont::Medium);
    m_installBtn->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    m_installBtn->SetBackgroundColorParams(QStringLiteral("#FFDF84"));
    m_installBtn->SetBackgroundColorParams(kHoverPressed, QStringLiteral("#FFD04B"));
    m_installBtn->SetBackgroundColorParams({{KiteButton::Disabled, Qt::Unchecked}}, QStringLiteral("#7C7257"));
    connect(m_installBtn, &KiteButton::clicked, this, &DownloadSelectPathDialog::onInstallClicked);
    column->addWidget(m_installBtn, 0, Qt::AlignHCenter);
    column->addStretch();
}

void DownloadSelectPathDialog::initRecommendedPath()
{
    const QList<DriveInfo> drives = m_environment.drives ? m_environment.drives() : QList<DriveInfo>();
    // A negative index means there is no drive to propose, and the values InitUi set for the
    // launcher's folder stay as they are.
    const int index = recommendedDriveIndex(drives, neededBytes());
    if (index < 0)
        return;
    const DriveInfo &drive = drives.at(index);
    // The launcher's volume proposes the folder beside the launcher, the others their games folder.
    m_selectPath = installPathFrom(drive.installBase.isEmpty() ? drive.rootPath : drive.installBase,
                                   !drive.isLauncherDrive);
    // Letter and SSD flag are stored before updateShownPath runs, because updateHint and
    // updateBadge compare the measured drive with them.
    m_recommendDriveLetter = drive.driveLetter;
    m_recommendDriveIsSsd = drive.isSsd;
    m_userSelected = false;
    qInfo().noquote() << "[DownloadSelectPathDialog] m_selectPath:" << m_selectPath;
    showPath(m_selectPath);
    // Passed as not chosen, so m_userSelected stays false and the drive can still count as the
    // recommended one.
    updateShownPath(m_selectPath, false);
}

// Changes only the visible text and measures nothing, so a new path also needs updateShownPath. A
// tip is dropped once the text fits, since it would only repeat what can be read.
void DownloadSelectPathDialog::showPath(const QString &path)
{
    if (!m_pathLabel)
        return;
    m_pathLabel->SetText(path);
    if (!pathLabelElided())
        hidePathTip();
}

// Measures the path once and sets every widget that depends on it from that one result, so space
// text, warnings and button cannot disagree. chosenNow marks a folder the player has just picked,
// as opposed to a proposal or a repeated check.
void DownloadSelectPathDialog::updateShownPath(const QString &path, bool chosenNow)
{
    if (!m_installBtn)
        return;
    // Kept even when there is no room, so later checks measure the path the player sees.
    m_currentPath = path;
    const PathFacts facts = m_environment.measure(path);
    const qint64 required = requiredBytes();
    const bool room = PlatformFiles::hasRoomFor(facts.freeBytes, neededBytes());

    m_spaceLabel->SetText(QStringLiteral("extract need space:%1"), {NxSDKTools::formatByteSize(required)});
    m_spaceAvaContentLabel->SetText(NxSDKTools::formatByteSize(facts.freeBytes));
    m_spaceAvaContentLabel->SetTextColorParams(room ? kSpaceText : kShortText);
    // m_userSelected is only set further down, so chosenNow is joined in here for the hint to
    // treat a fresh pick as chosen.
    updateHint(facts.mountPoint, facts.isSsd, chosenNow || m_userSelected);
    m_insufficientSpaceFrame->setVisible(!room);
    m_pathHasGameExeErrorLabel->setVisible(facts.holdsGame);
    m_pathHasFileErrorLabel->setVisible(!facts.holdsGame && facts.hasEntries);
    m_installBtn->setEnabled(room);
    // Without room the earlier m_selectPath stays. If it is "D:/Games" and a pick on a full E:
    // fails, the label shows the E: folder, m_selectPath remains "D:/Games", and the disabled
    // button keeps the two from being mixed up on install.
    if (room)
        m_selectPath = path;
    if (chosenNow)
        m_userSelected = true;
    // Comes after m_userSelected is set, because the badge's rule for a recommended drive reads
    // it.
    updateBadge(path);
    // Showing or hiding a warning changes the needed height; the content is resized first so that
    // the dialog can then fit around it.
    if (KiteFrame *content = GetDialogContentFrame())
        content->adjustSize();
    adjustSize();
}

// The drive type decides first: a volume not reported as SSD gets the HDD text, recommended or
// not. With D: recommended, a chosen E: on an SSD gets the "Faster installation" text, while
// staying on D: gives the general one. The comparison is by plain string, so both letters must be
// spelled alike.
void DownloadSelectPathDialog::updateHint(const QString &letter, bool isSsd, bool chosen)
{
    if (!isSsd)
        m_recommandLabel->SetText(QStringLiteral("You selected an HDD instead of an SSD."));
    else if (chosen && !m_recommendDriveLetter.isEmpty() && m_recommendDriveLetter != letter)
        m_recommandLabel->SetText(QStringLiteral("Install path: Drive %1 (SSD). Faster installation and loading."),
                                  {letter});
    else
        m_recommandLabel->SetText(
            QStringLiteral("Drive %1 selected. Using an SSD will significantly speed up installation and launch."),
            {letter});
    m_recommandLabel->SetTextColor(QStringLiteral("#FFFFFF"));
    // Has to follow the new text, as the label's fixed height depends on how many lines it wraps
    // to.
    fitHintWidth();
}

void DownloadSelectPathDialog::fitHintWidth()
{
    if (!m_recommandFrame || !m_recommandLabel)
        return;
    // Margin 12, icon 8 and gap 8 take 28 pixels, so 36 leaves 8 spare. A frame 480 wide gives 444
    // for the text; one of 140 would give 104 and is raised to 120. Without a usable frame width
    // the earlier text width stays.
    if (m_recommandFrame->width() > 1)
        m_recommandLabel->SetTextWidth(qMax(120, m_recommandFrame->width() - 36), true);
    m_recommandLabel->AdjustSize();
    m_recommandLabel->setFixedHeight(m_recommandLabel->GetHeight());
}

// The first measurement only finds the volume; the second asks that volume whether it is an SSD,
// falling back to the path when no mount point is known.
void DownloadSelectPathDialog::updateBadge(const QString &path)
{
    if (!m_badge)
        return;
    const QString letter = m_environment.measure(path).mountPoint;
    const bool onSsd = m_environment.measure(letter.isEmpty() ? path : letter).isSsd;
    // The stored recommendation counts only until the player picks a folder. It matters when the
    // measurement does not report an SSD but the drive list did.
    const bool recommended = !m_userSelected && !m_recommendDriveLetter.isEmpty() && letter == m_recommendDriveLetter
                             && m_recommendDriveIsSsd;
    // Being on an SSD is enough alone, so a folder the player picked there carries the badge too.
    m_badge->setVisible(onSsd || recommended);
}

bool DownloadSelectPathDialog::badgeShown() const
{
    // isHidden tells whether the badge itself was switched off. isVisible would also be false
    // while the dialog is not yet on screen.
    return m_badge && !m_badge->isHidden();
}

bool DownloadSelectPathDialog::pathLabelElided() const
{
    if (!m_pathLabel)
        return false;
    const QString text = m_pathLabel->GetText();
    // Before the first layout the width can be 0, and eliding needs a positive one.
    const int width = qMax(1, m_pathLabel->contentsRect().width());
    // Repeats the eliding with the label's font and width and compares the outcome with the full
    // text: any difference means the player sees a cut path.
    return QFontMetrics(m_pathLabel->GetFont()).elidedText(text, Qt::ElideRight, width) != text;
}

void DownloadSelectPathDialog::hidePathTip()
{
    // The tip instance is shared, so it is cancelled only while it points at this label; otherwise
    // another widget's tip would vanish.
    if (m_pathLabel && KiteArrowTip::GetInstance()->IsTargeting(m_pathLabel))
        KiteArrowTip::GetInstance()->CancelShow();
}

void DownloadSelectPathDialog::showPathTip()
{
    if (!m_selectPathFrame || !m_pathLabel)
        return;
    const QPoint frameTopLeft = m_selectPathFrame->mapToGlobal(QPoint(0, 0));
    const QPoint labelTopLeft = m_pathLabel->mapToGlobal(QPoint(0, 0));
    KiteArrowTip::UiParams params;
    params.text_ = m_pathLabel->GetText();
    params.max_width_ = m_selectPathFrame->width();
    params.direction_ = KiteArrowTip::Bottom;
    params.target_widget_ = m_pathLabel;
    // Left edge and width come from the whole row, top and height from the label, in global
    // coordinates. The tip therefore lines up with the frame and not with the text alone.
    params.target_rect_ = QRect(frameTopLeft.x(), labelTopLeft.y(), m_selectPathFrame->width(), m_pathLabel->height());
    params.align_left_rect_ = true;
    params.spacing_ = 2;
    KiteArrowTip::GetInstance()->Show(params);
}

// The events are only observed: the base class still receives each one and decides whether it is
// consumed.
bool DownloadSelectPathDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pathLabel) {
        if (event->type() == QEvent::Enter && pathLabelElided())
            showPathTip();
        else if (event->type() == QEvent::Leave)
            hidePathTip();
    }
    return KiteBlockingDialog::eventFilter(watched, event);
}

void DownloadSelectPathDialog::resizeEvent(QResizeEvent *event)
{
    KiteBlockingDialog::resizeEvent(event);
    // The tip was placed from the old geometry, so it goes even if the path is still cut; the next
    // Enter places it anew.
    hidePathTip();
    if (!pathLabelElided())
        hidePathTip();
    if (m_pathLabel)
        m_pathLabel->update();
    fitHintWidth();
}

void DownloadSelectPathDialog::showEvent(QShowEvent *event)
{
    KiteBlockingDialog::showEvent(event);
    if (!pathLabelElided())
        hidePathTip();
    if (m_pathLabel)
        m_pathLabel->update();
    // The frame's width may have been unknown when the hint was first set, so wrapping and height
    // are worked out again on show.
    fitHintWidth();
    updateBadge(m_currentPath.isEmpty() ? m_selectPath : m_currentPath);
}

// The zero timer waits for the event loop, so the move uses the size the dialog has after pending
// layout work. With this as its context, the call is dropped if the dialog is destroyed first;
// without a parent nothing moves.
void DownloadSelectPathDialog::recentreLater()
{
    QTimer::singleShot(0, this, [this] {
        if (QWidget *anchor = parentWidget())
            MoveToCenter(anchor->window());
    });
}

void DownloadSelectPathDialog::onModifyClicked()
{
    const QString picked = m_environment.pickFolder ? m_environment.pickFolder(this) : QString();
    // An empty result means no folder was picked, and the earlier path and its state stay
    // untouched.
    if (picked.isEmpty())
        return;
    // cleanPath settles the spelling first: "E:/Games/../Foo/" becomes "E:/Foo" before the install
    // path is derived from it.
    const QString path = installPathFrom(QDir::cleanPath(picked), true);
    showPath(path);
    m_userSelected = true;
    updateShownPath(path, true);
    recentreLater();
}

void DownloadSelectPathDialog::onLocateClicked()
{
    // Kept off while the locate flow runs, so a second click cannot start another one; the
    // reenable callback turns it on again.
    m_locateGameBtn->setEnabled(false);
    // The callbacks may run after the dialog is gone. QPointer is null by then, and both test it
    // before touching a member.
    const QPointer<DownloadSelectPathDialog> self = this;
    LocateGameRequest request;
    request.parent = this;
    request.action = kLocateAction;
    request.dialogName = QStringLiteral("Game installed, locate now");
    request.source = QStringLiteral("3");
    request.onConfirmed = [self] {
        if (self)
            self->close();
    };
    request.reenable = [self] {
        if (self && self->m_locateGameBtn)
            self->m_locateGameBtn->setEnabled(true);
    };
    runLocateGameFlow(m_locateOpener, request);
}

void DownloadSelectPathDialog::onInstallClicked()
{
    // Free space may have changed since the path was last shown, so it is measured again. It is
    // passed as not chosen, as confirming is no new pick. With room, this also makes m_selectPath
    // the path on display.
    updateShownPath(m_currentPath.isEmpty() ? m_selectPath : m_currentPath, false);
    // The button's state carries the result of that new measurement; when it is off, the dialog
    // stays open with the shortage showing.
    if (!m_installBtn->isEnabled()) {
        recentreLater();
        return;
    }
    // A folder that cannot be made is no install folder: the player picks another one.
    if (!QDir().mkpath(m_selectPath)) {
        qWarning().noquote() << "[DownloadSelectPathDialog] cannot create install folder:" << m_selectPath;
        recentreLater();
        return;
    }
    // Reached only with enough room and an existing folder, so a caller that sees the dialog
    // accepted can rely on both having held at that moment.
    accept();
}
