/*
 * Assembles a dialog inside the content frame of KiteWindow: a body frame, a separator line and a
 * container that holds the default button row and a hidden custom container. The constructor
 * builds the body before the buttons, because the buttons are created as children of the default
 * row's frame. Later the setters change text, visibility, enabled state or margins, a click leaves
 * as a signal of the dialog, and a resize recalculates the gap between the buttons.
 */
#include "KiteDialog.h"

#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteLineFrame.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kite_components {

namespace {

// Upper limit in pixels for the button row's spacing; UpdateButtonRowSpacing goes below it when
// less room is left.
constexpr int kMaxButtonGap = 108;

// Gives both buttons the same measures, font and border and leaves the colours to BuildButtons.
// The explicit hide matters: Qt shows children along with their parent unless they were hidden by
// a call, so a button without text would otherwise appear with the dialog.
void styleDefaultButton(KiteIconTextButton *button)
{
    button->SetIconVisible(false);
    button->SetTextVisible(true);
    button->SetMinimumWidth(60);
    button->SetBaseFont(16, QFont::Medium);
    button->SetLayoutMargins(QMargins(32, 7, 32, 7));
    button->SetBorderRadius(BorderRadiusParams{18, 18, 18, 18});
    button->SetBorderWidth(1);
    // Without a focus policy, clicking a button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->hide();
}

// Hover and Pressed under one check state: the state maps hold one check state per state.
KiteButton::StateMap hoverAndPressed(Qt::CheckState check)
{
    return {{KiteButton::Hover, check}, {KiteButton::Pressed, check}};
}

} // namespace

KiteDialog::KiteDialog(const QString &name, QWidget *parent) : KiteWindow(name, parent)
{
    setWindowFlag(Qt::Dialog);
    SetCloseButtonVisible(true);
    BuildBody();
    BuildButtons();
    qInfo() << "new KiteDialog " << this;
}

KiteDialog::~KiteDialog() = default;

void KiteDialog::BuildBody()
{
    KiteFrame *content = GetWindowContentFrame();
    m_bodyLayout = new QVBoxLayout(content);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);

    m_dialogContentFrame = new KiteFrame(content);
    m_dialogContentFrame->setObjectName(QStringLiteral("dialog_content_frame"));
    m_bodyLayout->addWidget(m_dialogContentFrame, 0, Qt::AlignVCenter);

    m_bottomLine = new KiteLineFrame(content);
    m_bottomLine->setFixedHeight(1);
    QList<QString> gradient{QStringLiteral("#18FFFFFF"), QStringLiteral("#1EFFFFFF"),
                            QStringLiteral("#18FFFFFF")};
    m_bottomLine->SetGraidentColorParams(gradient);
    m_bottomLine->SetLineWidth(1);
    m_bodyLayout->addWidget(m_bottomLine, 0, Qt::AlignBottom);

    m_buttonsContainer = new KiteFrame(content);
    m_buttonsContainer->setObjectName(QStringLiteral("dialog_buttons_container"));
    m_bodyLayout->addWidget(m_buttonsContainer, 0, Qt::AlignBottom);

    auto *containerLayout = new QVBoxLayout(m_buttonsContainer);
    containerLayout->setContentsMargins(0, 16, 0, 0);
    containerLayout->setSpacing(0);
    // Both containers are created under content, but addWidget below moves them under
    // m_buttonsContainer, so hiding that frame hides them too.
    m_defaultButtonsContainer = new KiteFrame(content);
    m_defaultButtonsContainer->setObjectName(QStringLiteral("dialog_default_buttons_container"));
    m_customButtonContainer = new KiteFrame(content);
    m_customButtonContainer->hide();
    containerLayout->addWidget(m_defaultButtonsContainer, 0, Qt::AlignHCenter | Qt::AlignBottom);
    containerLayout->addWidget(m_customButtonContainer);
}

void KiteDialog::BuildButtons()
{
    m_buttonYes = new KiteIconTextButton(m_defaultButtonsContainer);
    m_buttonYes->setObjectName(QStringLiteral("dialog_default_buttons_default_yes_"));
    styleDefaultButton(m_buttonYes);
    m_buttonYes->SetTextColorParams(QStringLiteral("#3D2F28"));
    m_buttonYes->SetBackgroundGradientParams(QStringLiteral("#FED171;#FFE1A0"));
    m_buttonYes->SetBackgroundGradientParams(hoverAndPressed(Qt::Unchecked),
                                             QStringLiteral("#FFC74E,#FFC74E"));
    m_buttonYes->SetBackgroundGradientParams(hoverAndPressed(Qt::Checked),
                                             QStringLiteral("#FFE1A0"));
    m_buttonYes->SetBorderColorParams(QStringLiteral("#99FFFFFF"));

    m_buttonNo = new KiteIconTextButton(m_defaultButtonsContainer);
    m_buttonNo->setObjectName(QStringLiteral("dialog_default_buttons_default_no_"));
    styleDefaultButton(m_buttonNo);
    m_buttonNo->SetTextColorParams(QStringLiteral("#FFFFFF"));
    for (Qt::CheckState check : {Qt::Unchecked, Qt::Checked})
        m_buttonNo->SetTextColorParams(hoverAndPressed(check), QStringLiteral("#FCD076"));
    m_buttonNo->SetBackgroundColorParams(QStringLiteral("#4D211F1F"));
    m_buttonNo->SetBorderColorParams(QStringLiteral("#33FFFFFF"));

    m_buttonRowLayout = new QHBoxLayout(m_defaultButtonsContainer);
    m_buttonRowLayout->setContentsMargins(16, 0, 16, 0);
    m_buttonRowLayout->addWidget(m_buttonNo, 0, Qt::AlignCenter);
    m_buttonRowLayout->addStretch();
    m_buttonRowLayout->addWidget(m_buttonYes, 0, Qt::AlignCenter);

    // A click is only passed on as the dialog's own signal; these connections do not close the
    // dialog.
    connect(m_buttonYes, &KiteButton::clicked, this, &KiteDialog::sButtonYesClicked);
    connect(m_buttonNo, &KiteButton::clicked, this, &KiteDialog::sButtonNoClicked);
}

void KiteDialog::SetTitleText(const QString &text)
{
    SetTitleVisible(!text.isEmpty());
    KiteWindow::SetTitleText(text);
}

// An empty text hides the button and any other text shows it. The null check covers a button
// destroyed elsewhere, as the QPointer then reads null.
void KiteDialog::SetButtonYesText(const QString &text)
{
    if (!m_buttonYes)
        return;
    m_buttonYes->setVisible(!text.isEmpty());
    m_buttonYes->SetText(text);
}

void KiteDialog::SetButtonNoText(const QString &text)
{
    if (!m_buttonNo)
        return;
    m_buttonNo->setVisible(!text.isEmpty());
    m_buttonNo->SetText(text);
}

void KiteDialog::SetButtonYesEnableState(bool enabled)
{
    if (m_buttonYes)
        m_buttonYes->setEnabled(enabled);
}

// Affects the default row alone, so the custom container can be shown in its place.
void KiteDialog::SetDialogDeafultButtonVisible(bool visible)
{
    if (m_defaultButtonsContainer)
        m_defaultButtonsContainer->setVisible(visible);
}

// Affects the default and custom buttons together, but not the separator line, which has its own
// switch.
void KiteDialog::SetBottomButtonVisible(bool visible)
{
    if (m_buttonsContainer)
        m_buttonsContainer->setVisible(visible);
}

void KiteDialog::SetBottomLineVisible(bool visible)
{
    if (m_bottomLine)
        m_bottomLine->setVisible(visible);
}

// Replaces the top margin of 16 set in BuildBody; the side margins stay zero.
void KiteDialog::SetBottomButtonMargins(int top, int bottom)
{
    if (m_buttonsContainer && m_buttonsContainer->layout())
        m_buttonsContainer->layout()->setContentsMargins(0, top, 0, bottom);
}

void KiteDialog::UpdateButtonRowSpacing()
{
    KiteFrame *shell = GetShadowContentFrame();
    // isVisibleTo asks whether the row would show if the dialog did, so the gap can be calculated
    // before the dialog is on screen.
    if (!shell || !m_defaultButtonsContainer || !m_buttonRowLayout || !m_buttonYes || !m_buttonNo
        || !m_defaultButtonsContainer->isVisibleTo(this))
        return;
    // Hidden buttons keep their width in the sum.
    const QMargins shellMargins = shell->layout() ? shell->layout()->contentsMargins() : QMargins();
    const QMargins rowMargins = m_buttonRowLayout->contentsMargins();
    // With a shell 400 wide, shell margins of 10, row margins of 16 and buttons of 100 each, 148
    // pixels are left and the gap is capped at 108; at 340 wide, 88 are left and all are used.
    const int room = shell->width() - shellMargins.left() - shellMargins.right() - rowMargins.left()
                     - rowMargins.right() - m_buttonYes->width() - m_buttonNo->width();
    m_buttonRowLayout->setSpacing(qMin(room, kMaxButtonGap));
}

void KiteDialog::resizeEvent(QResizeEvent *event)
{
    UpdateButtonRowSpacing();
    KiteWindow::resizeEvent(event);
}

void KiteDialog::showEvent(QShowEvent *event)
{
    KiteWindow::showEvent(event);
}

} // namespace kite_components
