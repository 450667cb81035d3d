/*
 * Builds a modal dialog with two linked check options and stores the chosen one on confirmation.
 * The constructor sets up the window, then initUi styles it, creates the options through
 * makeOption and addOptionFrame, and connects the handlers last. From then on the toggle handlers
 * keep the two check marks opposite and m_isDirectClose in step with them. Confirming reports the
 * click and writes that flag to the settings; the title close button is just reported. Closing the
 * dialog is left to the base class.
 */
#include "configclosedialog.h"

#include "Report/HomeEventReports.h"
#include "Setting/NxSDKSetting.h"

#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteTextBrowser.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QVBoxLayout>

using kite_components::BorderRadiusParams;
using kite_components::IconParams;
using kite_components::KiteButton;
using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteTextBrowser;

namespace {

constexpr int kContentWidth = 528;
constexpr int kExplanationWidth = 414;
// Used for the first sizing of the confirm button and again whenever its label changes size.
const QSize kConfirmSize(160, 32);

// A round check mark before the text: the unchecked picture in every button state while
// unchecked, the checked one while checked.
KiteIconTextButton *makeOption(QWidget *parent, const QString &name, const QString &key)
{
    // The caller decides the initial check mark and connects the signals. The parent given here is
    // temporary, since addOptionFrame moves the option into its own frame.
    auto *option = new KiteIconTextButton(parent);
    option->setObjectName(name);
    option->setCheckable(true);
    option->SetTextColorParams(QStringLiteral("#FFFFFF"));
    option->SetBaseFont(14, QFont::Normal);
    option->SetBaseIconSize(QSize(14, 14));
    // Two rounds of four button states fill all eight combinations, so hovering, pressing or
    // disabling does not change the picture; only the check state does.
    for (Qt::CheckState check : {Qt::Unchecked, Qt::Checked}) {
        IconParams icon;
        icon.icon_path_ = check == Qt::Checked
                              ? QStringLiteral(":/kite_components/svgs/checkbox_circle_checked.svg")
                              : QStringLiteral(":/kite_components/svgs/checkbox_circle_unchecked.svg");
        icon.size_ = QSize(14, 14);
        option->SetIconParams({{KiteButton::Normal, check},
                               {KiteButton::Hover, check},
                               {KiteButton::Pressed, check},
                               {KiteButton::Disabled, check}},
                              icon);
    }
    option->SetIconVisible(true);
    option->SetText(key);
    return option;
}

KiteTextBrowser *makeExplanation(QWidget *parent, const QString &name, const QString &key)
{
    auto *text = new KiteTextBrowser(parent);
    text->setObjectName(name);
    // The same width goes to both explanations, so their lines break at the same measure and the
    // two blocks look alike.
    text->SetTextWidth(kExplanationWidth, true);
    text->SetBaseFont(12, QFont::Normal, true);
    text->SetForceAlignment(Qt::AlignLeft);
    text->SetTextColor(QStringLiteral("#99FFFFFF"));
    text->SetText(key);
    return text;
}

} // namespace

NxConfigCloseDialog::NxConfigCloseDialog(const QString &name, QWidget *parent,
                                         NxSDKSetting *settings)
    : KiteBlockingDialog(name, parent, true), m_settings(settings)
{
    setObjectName(name);
    SetTitleText(QStringLiteral("Tip"));
    SetCloseWhenCloseButtonClicked(true);
    SetContentFixedWidth(kContentWidth);
    SetBottomButtonMargins(20, 20);
    // The blocking dialog's own endings (confirm 1, title close 2) close the dialog; connected
    // again after the handlers of initUi, they run last, so a choice is reported and stored
    // before anyone sees the dialog close.
    setAutoCloseOnButtonsEnabled(false);
    initUi();
    setAutoCloseOnButtonsEnabled(true);
}

NxConfigCloseDialog::~NxConfigCloseDialog() = default;

// Sets the look of the parts the base dialog has already created. A frame that the base does not
// return is left out and the remaining styling still goes on, so this can run before initUi checks
// its content frame.
void NxConfigCloseDialog::styleChrome()
{
    SetParentWindowMaskColor(QStringLiteral("#80000000"));
    if (KiteFrame *title = GetTitleFrame()) {
        // The radius of 10 is split between two frames: the title takes the first two corners and
        // the content below takes the other two, so together they look like one rounded panel.
        title->SetBorderRadius(BorderRadiusParams{10, 10, 0, 0});
        title->SetBackgroundColorParams(QStringLiteral("#FF121212"));
    }
    if (KiteFrame *contents = GetTitleContentsFrame()) {
        // The label is found by its object name. If no child carries that name, the title keeps
        // its default colour and margins.
        if (auto *label = contents->findChild<KiteLabel *>(QStringLiteral("window_title_label"))) {
            label->SetTextColorParams(QStringLiteral("#858585"));
            label->SetContentsMargins(0, 0, 0, 0);
        }
    }
    SetTitleContentMargins(QMargins(24, 10, 10, 0));
    if (KiteFrame *content = GetWindowContentFrame()) {
        content->SetBorderRadius(BorderRadiusParams{0, 0, 10, 10});
        content->SetBackgroundColorParams(QStringLiteral("#FF151515"));
    }
    SetContentFrameBorderWidth(1);
    SetContentFrameBorderColorParams(QStringLiteral("#303030"));
    SetLineVisible(false);
    SetBottomLineVisible(false);
}

void NxConfigCloseDialog::initUi()
{
    styleChrome();
    KiteFrame *content = GetDialogContentFrame();
    // Without a content frame nothing below is built or connected: both option pointers stay null,
    // m_isDirectClose stays false, and a confirmation neither reports nor stores anything.
    if (!content) {
        qWarning() << "[NxConfigCloseDialog]" << "dialog_content_frame is null";
        return;
    }
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 16, 24, 0);
    connect(this, &KiteWindow::sCloseButtonClicked, this,
            &NxConfigCloseDialog::onTitleCloseClicked);

    auto *total = new KiteFrame(content);
    total->setObjectName(QStringLiteral("NxConfigCloseDialog_totalfram"));
    // Passing the widget installs the layout on it, which addOptionFrame relies on when it asks
    // the layout for its parent widget.
    auto *totalLayout = new QVBoxLayout(total);
    totalLayout->setContentsMargins(0, 0, 24, 8);
    contentLayout->addWidget(total);

    auto *detail = new KiteLabel(total);
    detail->setObjectName(QStringLiteral("NxConfigCloseDialog_titleDetailLabel"));
    detail->SetBaseFont(14, QFont::Medium);
    detail->SetTextColorParams(QStringLiteral("#FFFFFF"));
    detail->SetText(QStringLiteral("You clicked the close button, hoping to:"));
    totalLayout->addWidget(detail, 0, Qt::AlignHCenter);

    m_quit2SysTray = makeOption(total, QStringLiteral("NxConfigCloseDialog_m_quit2SysTray"),
                                QStringLiteral("minimun to system tray"));
    // The marks set here must agree with the initial false of m_isDirectClose, because no handler
    // is connected yet to bring them in line. Checking the other option by default means changing
    // that member as well.
    m_quit2SysTray->setChecked(true);
    addOptionFrame(totalLayout, QStringLiteral("NxConfigCloseDialog_fram1"), m_quit2SysTray,
                   QStringLiteral("NxConfigCloseDialog_quitToTrayLabel"),
                   QStringLiteral("Minimizing to a tray will only occupy extremely low system "
                                  "resources, which helps Start the game faster next time"));

    m_directClose = makeOption(total, QStringLiteral("NxConfigCloseDialog_m_directClose"),
                               QStringLiteral("Close and exit the launcher"));
    m_directClose->setChecked(false);
    addOptionFrame(totalLayout, QStringLiteral("NxConfigCloseDialog_fram2"), m_directClose,
                   QStringLiteral("NxConfigCloseDialog_directCloseLabel"),
                   QStringLiteral("Leaving the launcher, you can still change the selected "
                                  "content in the settings later"));

    styleConfirmButton();

    // Connected only now, so the initial check marks fire no handler.
    connect(m_quit2SysTray, &KiteButton::toggled, this, &NxConfigCloseDialog::onTrayToggled);
    connect(m_directClose, &KiteButton::toggled, this,
            &NxConfigCloseDialog::onDirectCloseToggled);
    connect(this, &KiteDialog::sButtonYesClicked, this, &NxConfigCloseDialog::onConfirmClicked);
}

// Puts one option and its explanation into a frame of their own and appends it to totalLayout,
// which must already be installed on a widget. That widget becomes the frame's parent and so its
// owner; the returned pointer is for access and passes no ownership.
KiteFrame *NxConfigCloseDialog::addOptionFrame(QVBoxLayout *totalLayout, const QString &frameName,
                                               KiteIconTextButton *option,
                                               const QString &explanationName,
                                               const QString &explanationKey)
{
    auto *frame = new KiteFrame(totalLayout->parentWidget());
    frame->setObjectName(frameName);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(24, 10, 0, 0);
    frameLayout->setSpacing(6);
    // The option changes parent from the outer frame to this one, so it is laid out and destroyed
    // together with its explanation.
    option->setParent(frame);
    frameLayout->addWidget(option, 0, Qt::AlignLeft);

    auto *explanationRow = new QHBoxLayout;
    // Sets the explanation 21 pixels further in than the option: with the frame's margin of 24 it
    // starts 45 pixels from the frame's left edge.
    explanationRow->setContentsMargins(21, 6, 0, 0);
    explanationRow->addWidget(makeExplanation(frame, explanationName, explanationKey));
    frameLayout->addLayout(explanationRow);

    totalLayout->addWidget(frame, 0, Qt::AlignVCenter);
    return frame;
}

void NxConfigCloseDialog::styleConfirmButton()
{
    SetButtonYesText(QStringLiteral("Got it"));
    // The text is set through the dialog, so it applies even if no button is returned; the styling
    // below needs the button itself.
    const QPointer<KiteIconTextButton> yes = GetDefaultButtonYes();
    if (!yes)
        return;
    // Names the two states that get the stronger yellow. The calls using this map come after the
    // plain colour setters, so that the general colour does not replace the special one.
    const KiteButton::StateMap hoverAndPressed{{KiteButton::Hover, Qt::Unchecked},
                                               {KiteButton::Pressed, Qt::Unchecked}};
    yes->SetBaseFont(13, QFont::Medium);
    yes->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    yes->SetBorderWidth(0);
    yes->SetBackgroundColorParams(QStringLiteral("#FFDF84"));
    // The gradient has the same colour at both ends, so it looks flat and matches the background
    // colour set beside it.
    yes->SetBackgroundGradientParams(QStringLiteral("#FFDF84,#FFDF84"));
    yes->SetBackgroundColorParams(hoverAndPressed, QStringLiteral("#FFD04B"));
    yes->SetBackgroundGradientParams(hoverAndPressed, QStringLiteral("#FFD04B,#FFD04B"));
    yes->SetTextColorParams(QStringLiteral("#3D2F28"));
    yes->SetLayoutMargins(QMargins(0, 0, 0, 0));
    yes->SetLockedWidth(kConfirmSize.width());
    // The button sizes itself to its text whenever the text's size changes (a new language);
    // the confirm button keeps its fixed size through that.
    yes->setFixedSize(kConfirmSize);
    if (const QPointer<KiteLabel> label = yes->GetTextLabel()) {
        // The button is also the context object of the connection, so the connection ends when the
        // button is destroyed and the captured raw pointer is not used after that.
        connect(label, &KiteLabel::SignalSizeHintChanged, yes,
                [button = yes.data()] { button->setFixedSize(kConfirmSize); });
    }
}

// Leaves m_isDirectClose and the settings alone, so a choice changed before closing this way is
// dropped with the dialog.
void NxConfigCloseDialog::onTitleCloseClicked()
{
    reportHomeEvent(QStringLiteral("close_panel"), QStringLiteral("click_x"));
}

// Together with onDirectCloseToggled this forms the two-way switch. Clicking the unchecked exit
// option sets the flag to true and unchecks the tray option; that calls this handler with false,
// which sets the flag to true again and checks an option that is already checked. No further
// toggle follows, so the exchange ends there.
void NxConfigCloseDialog::onTrayToggled(bool checked)
{
    m_isDirectClose = !checked;
    if (m_directClose)
        m_directClose->setChecked(!checked);
}

void NxConfigCloseDialog::onDirectCloseToggled(bool checked)
{
    // Clicking the option that is already checked unchecks it, which checks the other one. A click
    // on either option therefore swaps the choice, and the dialog is not left with both or neither
    // marked.
    m_isDirectClose = checked;
    if (m_quit2SysTray)
        m_quit2SysTray->setChecked(!checked);
}

void NxConfigCloseDialog::onConfirmClicked()
{
    reportHomeEvent(QStringLiteral("close_panel"), QStringLiteral("click_know"));
    // The process-wide store is looked up at this point, so a dialog that is closed without
    // confirming does not touch it.
    NxSDKSetting *settings = m_settings ? m_settings : NxSDKSetting::instance();
    settings->setDirectClose(m_isDirectClose);
}
