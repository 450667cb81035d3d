/*
 * Lets the user pick an install folder and two options, and holds back confirmation while the
 * volume has too little room. The member path is the shared state: browsePath changes it, and
 * updateSpaceInfo turns it into the two size lines, the warning and the state of the continue
 * button. Confirming measures the space once more before sig_close(true) goes out. A path too long
 * for its label is shown in full by the shared arrow tip, driven by the label's enter and leave
 * events.
 */
#include "InstallPathDialog.h"

#include "InstallDialogStyle.h"
#include "LauncherConstants.h"

#include "KiteArrowTip.h"
#include "KiteCheckButton.h"
#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteLineFrame.h"
#include "KiteTextBrowser.h"
#include "platform/PlatformFiles.h"
#include "translation/TranslationManager.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

using kite_components::BorderRadiusParams;
using kite_components::IconParams;
using kite_components::KiteArrowTip;
using kite_components::KiteButton;
using kite_components::KiteCheckButton;
using kite_components::KiteFrame;
using kite_components::KiteIconButton;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteLineFrame;
using kite_components::KiteShadowFrame;
using kite_components::KiteTextBrowser;
using kite_components::KiteWindow;

namespace {

// Serves both as the dialog's title key and, translated, as the caption of the folder picker.
const QString kTitleKey = QStringLiteral("select install path");
// Pixels: the label's maximum width and the width the first path is cut to.
constexpr int kPathElideWidth = 385;

IconParams icon(const QString &path, const QSize &size)
{
    IconParams params;
    params.icon_path_ = path;
    params.size_ = size;
    return params;
}

// The button takes no keyboard focus. All its icons have the same 16 x 14 size, so a change of
// state swaps the picture without moving the row.
KiteIconButton *makeFolderButton(QWidget *parent)
{
    auto *button = new KiteIconButton(parent);
    button->setObjectName(QStringLiteral("InstallPathDialog_folderButton"));
    button->setFocusPolicy(Qt::NoFocus);
    const QSize size(16, 14);
    button->SetBaseIconSize(size);
    button->SetIconParams({{KiteButton::Normal, Qt::Unchecked}}, icon(QStringLiteral(":/images/folder.svg"), size));
    button->SetIconParams({{KiteButton::Hover, Qt::Unchecked}, {KiteButton::Pressed, Qt::Unchecked}},
                          icon(QStringLiteral(":/images/folder_press.svg"), size));
    button->SetIconParams({{KiteButton::Disabled, Qt::Unchecked}},
                          icon(QStringLiteral(":/images/folder_disabled.svg"), size));
    button->SetLayoutMargins(QMargins());
    return button;
}

KiteLabel *makeSpaceLabel(QWidget *parent, const QString &name)
{
    auto *label = new KiteLabel(parent);
    label->setObjectName(name);
    label->SetBaseFont(13, QFont::Normal);
    label->SetContentsMargins(0, 0, 0, 0);
    label->SetBorderWidth(0);
    label->SetTextColorParams(QStringLiteral("#CCFFFFFF"));
    return label;
}

// The text colour follows the check mark alone: hover, pressed and disabled repeat the normal
// colour of the same check state.
KiteCheckButton *makeOption(QWidget *parent, const QString &name, const QString &key, bool checked)
{
    auto *check = new KiteCheckButton(QSize(16, 16), QStringLiteral(":/images/checkbox_checked_path.svg"),
                                      QStringLiteral(":/images/checkbox_unchecked_path.svg"), parent);
    check->setObjectName(name);
    const KiteButton::StateMap checkedStates = {{KiteButton::Normal, Qt::Checked},
                                                {KiteButton::Hover, Qt::Checked},
                                                {KiteButton::Pressed, Qt::Checked},
                                                {KiteButton::Disabled, Qt::Checked}};
    const KiteButton::StateMap uncheckedStates = {{KiteButton::Normal, Qt::Unchecked},
                                                  {KiteButton::Hover, Qt::Unchecked},
                                                  {KiteButton::Pressed, Qt::Unchecked},
                                                  {KiteButton::Disabled, Qt::Unchecked}};
    check->SetTextColorParams(checkedStates, QStringLiteral("#CECECE"));
    check->SetTextColorParams(uncheckedStates, QStringLiteral("#59CECECE"));
    check->SetLayoutMargins(QMargins());
    check->SetLayoutSpacing(4);
    check->SetBaseFont(14, QFont::Normal);
    // A Qt button ignores setChecked while it is not checkable, so this call has to come before
    // it.
    check->setCheckable(true);
    check->SetText(key);
    check->setChecked(checked);
    return check;
}

// The row has no parent until the caller adds it to a layout, which then owns it. The stretch at
// the end keeps the label at the left.
QHBoxLayout *labelRow(KiteLabel *label)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(label);
    row->addStretch();
    return row;
}

} // namespace

// Wrapped in a function object so that the constructor can be given another picker. The call
// blocks until the user is done, and a cancelled choice comes back as an empty string, which
// browsePath takes as no change.
InstallPathDialog::FolderPicker InstallPathDialog::systemFolderPicker()
{
    return [](QWidget *parent, const QString &caption) {
        return QFileDialog::getExistingDirectory(parent, caption, QString(),
                                                 QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    };
}

// initUi has to run before updateSpaceInfo, which uses the labels, the warning frame and the
// continue button without null checks. The first measurement therefore already decides whether the
// dialog opens with the warning and a disabled button.
InstallPathDialog::InstallPathDialog(qint64 requiredBytes, const QString &path, QWidget *parent,
                                     FolderPicker pickFolder)
    : KiteWindow(QStringLiteral("InstallPathDialog"), parent)
    , requiredBytes(requiredBytes)
    , path(path)
    , pickFolder(std::move(pickFolder))
{
    setObjectName(QStringLiteral("InstallPathDialog"));
    prepareInstallDialog(this, kTitleKey);
    SetParentWindowMaskVisible(true);
    initUi();
    updateSpaceInfo();
    // prepareInstallDialog has already set the window to close on this button, so the handler just
    // reports the refusal.
    connect(this, &KiteWindow::sCloseButtonClicked, this, [this] { emit sig_close(false); });
}

// The arrow tip is a shared instance and outlives the dialog, so a tip that still targets the
// label is taken down here. The child widgets still exist at this point, because Qt deletes them
// later, in the base class destructor.
InstallPathDialog::~InstallPathDialog()
{
    hidePathTip();
}

// Reads the live check box, so the answer is false once the box is gone. The same holds for
// autoStartChecked.
bool InstallPathDialog::desktopShortcutChecked() const
{
    return shortcutCheck && shortcutCheck->isChecked();
}

bool InstallPathDialog::autoStartChecked() const
{
    return autoStartCheck && autoStartCheck->isChecked();
}

// Stacks the four parts in the inner column and puts the centred button below it. The parts are
// 480 pixels wide at most by their fixed sizes, which with the 24-pixel side margins makes a
// content width of 528.
void InstallPathDialog::initUi()
{
    KiteFrame *content = GetWindowContentFrame();
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(24, 16, 24, 24);
    outer->setSpacing(0);
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    outer->addLayout(inner);

    buildPathFrame(content, inner);
    inner->addSpacing(8);
    buildSpaceFrame(content, inner);
    inner->addSpacing(8);
    buildWarningFrame(content, inner);
    // Spacers stay when a widget is hidden. Without the warning, the options therefore sit 8 + 8 =
    // 16 pixels below the space frame.
    inner->addSpacing(8);
    buildOptionsFrame(content, inner);

    outer->addSpacing(24);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    continueButton = new KiteIconTextButton(content);
    continueButton->setObjectName(QStringLiteral("InstallPathDialog_continueButton"));
    continueButton->SetText(QStringLiteral("Continue Install"));
    applyConfirmButtonStyle(continueButton);
    connect(continueButton, &KiteButton::clicked, this, &InstallPathDialog::onContinueClicked);
    buttons->addStretch();
    buttons->addWidget(continueButton);
    buttons->addStretch();
    outer->addLayout(buttons);
}

// A fixed row of 480 x 44: the 12-pixel margins leave 20 pixels of height for the label, the
// 18-pixel divider and the folder button.
void InstallPathDialog::buildPathFrame(QWidget *content, QLayout *column)
{
    pathFrame = new KiteFrame(content);
    pathFrame->setObjectName(QStringLiteral("InstallPathDialog_pathFrame"));
    pathFrame->setFixedSize(480, 44);
    pathFrame->SetBorderColorParams(QStringLiteral("#303030"));
    pathFrame->SetBorderWidth(1);
    pathFrame->SetBackgroundColorParams(QStringLiteral("#1F1F1F"));
    pathFrame->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    auto *row = new QHBoxLayout(pathFrame);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    pathLabel = new KiteLabel(pathFrame);
    pathLabel->setObjectName(QStringLiteral("InstallPathDialog_pathLabel"));
    pathLabel->SetBaseFont(14, QFont::Normal);
    pathLabel->SetTextColorParams(QStringLiteral("#656565"));
    pathLabel->SetTextElideMode(Qt::ElideRight);
    pathLabel->SetMaxWidth(kPathElideWidth);
    const QString shown = QDir::toNativeSeparators(path);
    // The label has not been laid out yet and has no final width, so the text is measured against
    // the constant. The font must be set before this line, since the measurement uses it.
    showPath(QFontMetrics(pathLabel->GetFont()).elidedText(shown, Qt::ElideRight, kPathElideWidth));
    // Enter and leave events of the label now pass through eventFilter, which shows and hides the
    // tip.
    pathLabel->installEventFilter(this);
    // The stretch of 1 gives the label all the spare width and pushes the divider and the button
    // to the right edge.
    row->addWidget(pathLabel, 1, Qt::AlignVCenter);

    auto *divider = new KiteLineFrame(pathFrame);
    divider->SetLineWidth(1);
    divider->SetColorParams(QStringLiteral("#2E2E2E"));
    divider->SetLineShape(QFrame::VLine);
    divider->setFixedHeight(18);
    row->addWidget(divider, 0, Qt::AlignVCenter);

    KiteIconButton *folder = makeFolderButton(pathFrame);
    connect(folder, &KiteButton::clicked, this, &InstallPathDialog::browsePath);
    row->addWidget(folder, 0, Qt::AlignVCenter);
    column->addWidget(pathFrame);
}

// The labels stay empty here; updateSpaceInfo writes the sizes into them.
void InstallPathDialog::buildSpaceFrame(QWidget *content, QLayout *column)
{
    auto *frame = new KiteFrame(content);
    frame->setFixedWidth(480);
    frame->SetBorderRadius(BorderRadiusParams{4, 4, 4, 4});
    frame->SetBackgroundColorParams(QStringLiteral("#14FFFFFF"));
    auto *rows = new QVBoxLayout(frame);
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(8);
    needSpaceLabel = makeSpaceLabel(frame, QStringLiteral("InstallPathDialog_needSpaceLabel"));
    availableSpaceLabel = makeSpaceLabel(frame, QStringLiteral("InstallPathDialog_availableSpaceLabel"));
    rows->addLayout(labelRow(needSpaceLabel));
    rows->addLayout(labelRow(availableSpaceLabel));
    column->addWidget(frame);
}

// The frame is built with its final text, and updateSpaceInfo alone decides whether it is visible.
void InstallPathDialog::buildWarningFrame(QWidget *content, QLayout *column)
{
    warningFrame = new KiteFrame(content);
    warningFrame->setObjectName(QStringLiteral("InstallPathDialog_warningFrame"));
    auto *row = new QHBoxLayout(warningFrame);
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(0);
    warningText = makeDialogText(warningFrame, QStringLiteral("InstallPathDialog_warningText"),
                                 QStringLiteral("Insufficient space, please choose again"), 13, QFont::Normal,
                                 QStringLiteral("#ED5858"));
    row->addWidget(warningText);
    column->addWidget(warningFrame);
}

// The desktop shortcut starts checked and auto-start unchecked; these are the answers if the user
// touches neither box.
void InstallPathDialog::buildOptionsFrame(QWidget *content, QLayout *column)
{
    auto *frame = new KiteFrame(content);
    auto *rows = new QVBoxLayout(frame);
    rows->setContentsMargins(12, 0, 0, 0);
    rows->setSpacing(8);
    shortcutCheck = makeOption(frame, QStringLiteral("m_shortcutCheckbox"), QStringLiteral("desktop shortcuts"), true);
    autoStartCheck =
        makeOption(frame, QStringLiteral("m_autostartCheckbox"), QStringLiteral("auto start after open"), false);
    rows->addWidget(shortcutCheck, 0, Qt::AlignLeft);
    rows->addWidget(autoStartCheck, 0, Qt::AlignLeft);
    column->addWidget(frame);
}

void InstallPathDialog::browsePath()
{
    const QString caption = TranslationManager::instance()->translate(kTitleKey, QStringLiteral("Global"));
    const QString chosen = pickFolder ? pickFolder(this, caption) : QString();
    // A cancelled choice, or a dialog made without a picker, leaves the path, the label and the
    // space lines as they were.
    if (chosen.isEmpty())
        return;
    // The product folder goes below every choice, also one that already ends in it.
    path = QDir(chosen).isRoot() ? chosen : chosen + QLatin1Char('/');
    // A root such as "/" already ends in a slash, so the id follows it directly; "/opt" gets a
    // slash first. The member keeps forward slashes, and native separators are used for display
    // alone.
    path += QLatin1String(launcher::kApplicationId);
    showPath(QDir::toNativeSeparators(path));
    updateSpaceInfo();
}

// Measures the free space for the current path and brings the size lines, the flags, the warning
// and the button into line with it. Whatever changes the path has to call this afterwards, or the
// dialog keeps judging the previous folder.
void InstallPathDialog::updateSpaceInfo()
{
    QString probe = path;
    const QFileInfo folder(probe);
    // The product folder usually does not exist yet, so its parent is measured: for "/opt/games/x"
    // with "/opt/games" present, the probe is "/opt/games". If the parent is missing too, the
    // whole path is created to have something to measure, so this call can leave new folders on
    // disk.
    if (!folder.exists()) {
        const QFileInfo parentFolder(folder.absolutePath());
        if (parentFolder.isDir())
            probe = parentFolder.absoluteFilePath();
        else
            QDir().mkpath(probe);
    }
    const qint64 available = PlatformFiles::freeBytes(probe);
    needSpaceLabel->SetText(QStringLiteral("install need space:%1"), {formatSize(requiredBytes)});
    availableSpaceLabel->SetText(QStringLiteral("avaible space:%1"), {formatSize(available)});
    const bool lacking = !PlatformFiles::hasRoomFor(available, requiredBytes);
    if (lacking)
        qWarning() << "select path has no space" << " available space is " << available;
    // Both flags are set here and nowhere else after their initial false, so they agree at all
    // times.
    warningShown = lacking;
    blocked = lacking;
    warningFrame->setVisible(lacking);
    continueButton->setEnabled(!lacking);
}

void InstallPathDialog::onContinueClicked()
{
    // Free space may have changed since the last measurement, so a click does not rely on the
    // enabled button. If space has run out meanwhile, this call also disables the button, and the
    // dialog stays open.
    updateSpaceInfo();
    if (warningShown) {
        warningFrame->show();
        qWarning().noquote() << "[InstallPathDialog] continue install blocked: insufficient disk space, path:" << path;
        return;
    }
    // The click just emits; it does not close the window itself. The receiver can read
    // selectedPath and the options while the dialog still exists.
    emit sig_close(true);
}

// The text is set first, because the check below reads it back from the label. A tip left over
// from a longer path is removed when the new one fits.
void InstallPathDialog::showPath(const QString &text)
{
    pathLabel->SetText(text);
    if (!pathLabelElided())
        hidePathTip();
}

// Compares the text with its own shortened form at the label's present width. A text of 340 pixels
// in a label of 300 comes back with an ellipsis, differs, and counts as elided.
bool InstallPathDialog::pathLabelElided() const
{
    if (!pathLabel)
        return false;
    const QString text = pathLabel->GetText();
    // A label without a width yet would give zero or less; the measurement uses at least one
    // pixel.
    const int width = qMax(1, pathLabel->contentsRect().width());
    return !text.isEmpty() && QFontMetrics(pathLabel->GetFont()).elidedText(text, Qt::ElideRight, width) != text;
}

void InstallPathDialog::showPathTip()
{
    if (!pathFrame || !pathLabel || !pathLabelElided())
        return;
    const QPoint frameTopLeft = pathFrame->mapToGlobal(QPoint(0, 0));
    const QPoint labelTopLeft = pathLabel->mapToGlobal(QPoint(0, 0));
    KiteArrowTip::UiParams params;
    params.text_ = pathLabel->GetText();
    params.alignment_ = Qt::AlignLeft;
    params.max_width_ = pathFrame->width();
    params.direction_ = KiteArrowTip::Bottom;
    params.target_widget_ = pathLabel;
    // The target mixes two widgets, in global coordinates: left edge and width come from the
    // frame, top and height from the label. With the frame at (100, 200) and a 20-pixel-high label
    // at (112, 212), the result is (100, 212), 480 x 20, so the tip lines up with the frame.
    params.target_rect_ = QRect(frameTopLeft.x(), labelTopLeft.y(), pathFrame->width(), pathLabel->height());
    params.align_left_rect_ = true;
    params.spacing_ = 2;
    KiteArrowTip::GetInstance()->Show(params);
}

void InstallPathDialog::hidePathTip()
{
    KiteArrowTip *tip = KiteArrowTip::GetInstance();
    // Other widgets may be using the same tip instance, so it is touched only while it targets
    // this label.
    if (pathLabel && tip->IsTargeting(pathLabel)) {
        tip->CancelShow();
        tip->hide();
    }
}

// Watches the label without consuming anything: every event goes on to the base class, so the
// label still gets its own handling.
bool InstallPathDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pathLabel) {
        if (event->type() == QEvent::Enter)
            showPathTip();
        else if (event->type() == QEvent::Leave)
            KiteArrowTip::GetInstance()->hide();
    }
    return KiteWindow::eventFilter(watched, event);
}

// Calls the painting of KiteShadowFrame directly, which passes over whatever KiteWindow itself
// would paint.
void InstallPathDialog::paintEvent(QPaintEvent *event)
{
    KiteShadowFrame::paintEvent(event);
}
