// The repair dialog's window and its five pages: construction, layout, page switching and the
// progress figure.
#include "Game/View/repair/gamerepairedialog.h"

#include "Game/gamesetting.h"
#include "NetWork/RequestSourceClient.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/SettingsEventReports.h"
#include "Setting/NxSDKSetting.h"

#include "IconParams.h"
#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteProgressBar.h"
#include "KiteTextBrowser.h"
#include "ToastWidget.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

using kite_components::BorderRadiusParams;
using kite_components::IconParams;
using kite_components::KiteButton;
using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteProgressBar;
using kite_components::KiteTextBrowser;
using kite_components::ToastWidget;

// Q_INIT_RESOURCE declares the registration function in the enclosing namespace, so it must be
// called from a function of the global one; the static library's linker would drop it otherwise.
static void registerRepairImages()
{
    Q_INIT_RESOURCE(repair_images);
}

namespace {

// Indexed by page number, so a page added between Confirm and UnknownError needs its entry here.
// Each width is the page's text width plus the 24-pixel margins on both sides: 480 + 48 = 528 and
// 380 + 48 = 428. Change these together with the widths given to addBrowser() and the progress
// bar.
constexpr std::array<int, 5> kPageWidths = {528, 528, 428, 428, 428};
const QString kEllipseIcon = QStringLiteral(":/images/svgs/game/Ellipse_Yellow.svg");

// The colours of one button style. The disabled colour is the normal one with 4D in front, which
// in Qt's #AARRGGBB form is an alpha of 77 out of 255, about 30 percent.
struct ButtonColours
{
    QString background;
    QString activeBackground; // hover and pressed
    QString disabledBackground;
};

const ButtonColours kPrimary{QStringLiteral("#FFDF84"), QStringLiteral("#FFD04B"), QStringLiteral("#4DFFDF84")};
const ButtonColours kSecondary{QStringLiteral("#797979"), QStringLiteral("#B6B6B6"), QStringLiteral("#4D797979")};

// Colours are set for the unchecked states only, as the buttons built here are not made checkable.
// The text keeps one colour in the three enabled states, so hovering and pressing show in the
// background alone.
void paintButton(KiteIconTextButton *button, const ButtonColours &colours)
{
    button->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    button->SetIconVisible(false);
    button->SetBaseFont(13, QFont::Medium);
    const QString text = QStringLiteral("#1D1D1D");
    for (KiteButton::CommonState state : {KiteButton::Normal, KiteButton::Hover, KiteButton::Pressed})
        button->SetTextColorParams({{state, Qt::Unchecked}}, text);
    button->SetTextColorParams({{KiteButton::Disabled, Qt::Unchecked}}, QStringLiteral("#4D1D1D1D"));
    button->SetBackgroundColorParams({{KiteButton::Normal, Qt::Unchecked}}, colours.background);
    button->SetBackgroundColorParams({{KiteButton::Hover, Qt::Unchecked}}, colours.activeBackground);
    button->SetBackgroundColorParams({{KiteButton::Pressed, Qt::Unchecked}}, colours.activeBackground);
    button->SetBackgroundColorParams({{KiteButton::Disabled, Qt::Unchecked}}, colours.disabledBackground);
}

// Passing the frame to the constructor installs the layout on it. A widget holds one layout, so
// this may be called once per page frame.
QVBoxLayout *pageColumn(KiteFrame *frame, const QMargins &margins, int spacing)
{
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

// Adds the stretch on the left only. The caller appends its buttons and then a stretch of its own;
// the pair centres the buttons, and without the second one they would sit at the right edge. The
// row is a frame rather than a bare layout, and addButton() uses that frame as the parent of its
// buttons.
QHBoxLayout *buttonRow(QVBoxLayout *column, QWidget *parent, int spacing)
{
    auto *row = new KiteFrame(parent);
    column->addWidget(row);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addStretch();
    return layout;
}

KiteTextBrowser *addBrowser(QVBoxLayout *column, QWidget *parent, const QString &name, int width, int pixelSize,
                            QFont::Weight weight)
{
    auto *browser = new KiteTextBrowser(parent);
    browser->setObjectName(name);
    browser->SetTextColor(QStringLiteral("#FFFFFF"));
    browser->SetTextWidth(width, true);
    browser->SetBaseFont(pixelSize, weight, true);
    column->addWidget(browser);
    return browser;
}

KiteLabel *addLabel(QHBoxLayout *row, QWidget *parent, QFont::Weight weight, const QString &colour,
                    const QString &key)
{
    auto *label = new KiteLabel(parent);
    label->SetBaseFont(14, weight);
    label->SetTextColorParams(colour);
    label->SetText(key);
    row->addWidget(label);
    return label;
}

// The volume of the install root as the player knows it: its mount point, empty without a root.
QString volumeOf(const QString &root)
{
    if (root.isEmpty())
        return QString();
    return NxSDKTools::storageInfoForPath(root).rootPath();
}

} // namespace

// The order matters: the services are moved into the member first, installRoot() reads them from
// there to find the volume, and InitUi() comes last because the disk-space page writes that volume
// into its text. Inside this body the name "services" means the parameter, which has already been
// moved from, so reach the member through installRoot() and requestSource().
GameRepaireDialog::GameRepaireDialog(const QString &name, QWidget *parent, GameRepaireServices services)
    : KiteWindow(name, parent)
    , services(std::move(services))
{
    // A function-local static runs its initialiser once per process, so later dialogs skip the
    // registration. It has to happen before InitUi(), which loads the ellipse icon from these
    // resources.
    static const bool registered = [] {
        registerRepairImages();
        return true;
    }();
    Q_UNUSED(registered);
    // The dialog deletes itself once closed, so it has to be created with new, and a pointer kept
    // by the caller is no longer valid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    SetTitleText(QStringLiteral("Confirm the repair of game resources"));
    styleWindow();
    setObjectName(name);
    // The title's close button only reports the click: the close handler decides what closes.
    SetCloseWhenCloseButtonClicked(false);
    // Replaces the whole set of window flags. This is done before the first show, because changing
    // the flags of a visible window hides it.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    SetParentWindowMaskAutoShowOrHide(true, false);
    // Read once here; the page text does not follow a later change of the install root.
    spaceVolume = volumeOf(installRoot());
    InitUi();
}

// The title carries the first two radii and the content the last two, so that together they look
// like one rounded panel. Either frame may be missing and is then left out.
void GameRepaireDialog::styleWindow()
{
    if (KiteFrame *title = GetTitleFrame()) {
        title->SetBorderRadius(BorderRadiusParams{10, 10, 0, 0});
        title->SetBackgroundColorParams(QStringLiteral("#121212"));
    }
    if (KiteFrame *content = GetWindowContentFrame()) {
        content->SetBorderRadius(BorderRadiusParams{0, 0, 10, 10});
        content->SetBackgroundColorParams(QStringLiteral("#151515"));
    }
}

// Connects the signals, creates the five page frames, fills them and shows the first. The
// connections come before the check of the content frame, so the close button still reaches its
// handler when there is no frame and no page gets built.
void GameRepaireDialog::InitUi()
{
    phase = Idle;
    connect(this, &KiteWindow::sCloseButtonClicked, this, &GameRepaireDialog::onCloseButtonClicked);
    // With this dialog as the receiver, Qt drops the connection when the dialog is destroyed, so a
    // late manifest result cannot reach a deleted object. A null source would make the connect
    // fail, and no result would arrive.
    connect(requestSource(), &RequestSourceClient::sigGetMainPackageManifestResult, this,
            &GameRepaireDialog::slot_getMainPackageManifestResult);
    KiteFrame *content = GetWindowContentFrame();
    if (!content) {
        qWarning() << "[GameRepaireDialog] dialog_content_frame is null";
        return;
    }
    content->setObjectName(QStringLiteral("GameRepaireDialog_contentContainer"));
    auto *pages = new QVBoxLayout(content);
    pages->setContentsMargins(0, 0, 0, 0);
    pages->setSpacing(0);
    // All pages share one vertical layout. A hidden widget takes no room in it, so switchPage()
    // selects a page by visibility alone and the window can shrink to that page. The builders
    // below need these frames to exist.
    for (int page = Confirm; page <= UnknownError; ++page) {
        auto *frame = new KiteFrame(content);
        frame->setFixedWidth(kPageWidths[page]);
        pages->addWidget(frame);
        pageFrames[page] = frame;
    }
    buildConfirmPage(pageFrames[Confirm]);
    buildRepairingPage(pageFrames[Repairing]);
    buildNetworkErrorPage(pageFrames[NetworkError]);
    buildSpaceErrorPage(pageFrames[SpaceError]);
    buildUnknownErrorPage(pageFrames[UnknownError]);
    reportSettingsEvent(QStringLiteral("confirm_repair_panel"), QStringLiteral("explore"));
    // Also hides the other four pages, which would otherwise appear together with the window.
    switchPage(Confirm);
}

void GameRepaireDialog::buildConfirmPage(KiteFrame *frame)
{
    QVBoxLayout *column = pageColumn(frame, QMargins(24, 16, 24, 24), 0);
    KiteTextBrowser *tip = addBrowser(column, frame, QStringLiteral("GameRepaireDialog_textbrowser_tip"), 480, 14,
                                      QFont::Normal);
    tip->SetText(QStringLiteral("We are initiating a self repair process for you, and the system will automatically "
                                "locate and attempt to repair missing or damaged files to resolve abnormal issues "
                                "such as missing critical components, crashes, and errors."));
    // The warning is a sentence of its own after the tip's last one.
    tip->InsertText(QStringLiteral(" "), QStringLiteral("#FFFFFF"));
    tip->InsertText(QStringLiteral("Do not run the game during the repair period."), QStringLiteral("#ED5858"));
    column->addSpacing(16);
    // Has to exist before the first addTipRow(), which appends to it.
    tipList = new QVBoxLayout();
    tipList->setContentsMargins(4, 0, 0, 0);
    tipList->setSpacing(4);
    column->addLayout(tipList);
    addTipRow(QStringLiteral("Time consumption reminder: The repair time is affected by disk performance and the "
                             "degree of file damage. Please be patient."));
    addTipRow(QStringLiteral("Traffic description : Only necessary differential data will be downloaded, and the "
                             "entire game will not be re downloaded."));
    column->addSpacing(24);
    // Two buttons of 160 and the gap of 69 take 389 of the 480 pixels, and the stretches share the
    // rest.
    QHBoxLayout *row = buttonRow(column, frame, 69);
    KiteIconTextButton *cancel = addButton(row, QStringLiteral("GameRepaireDialog_cancelBtn"), QStringLiteral("Cancel"),
                                           false);
    // Wired without connectClick(), so no click event is reported from here.
    connect(cancel, &KiteButton::clicked, this, &GameRepaireDialog::onConfirmCancel);
    KiteIconTextButton *repair = addButton(row, QStringLiteral("GameRepaireDialog_repaireBtn"),
                                           QStringLiteral("Repair immediately"), true);
    // The same slot serves the retry buttons of the network and unknown error pages, so it has to
    // work as a first start and as a restart after a failure.
    connectClick(repair, QStringLiteral("confirm_repair_panel"), QStringLiteral("click_repair"),
                 &GameRepaireDialog::slot_switch2Repaire);
    row->addStretch();
}

// Builds one bullet line: a column with the dot, then the text. The widgets take the confirm page
// as their parent, so its frame must already be in pageFrames. Across, the 4-pixel indent of the
// list, the dot of 9, the gap of 4 and the text of 460 make 477, which fits the page's 480.
void GameRepaireDialog::addTipRow(const QString &text)
{
    QWidget *parent = pageFrames[Confirm];
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    tipList->addLayout(row);

    // The dot sits level with the first line, whose height differs between the fonts.
    auto *dotColumn = new QVBoxLayout();
    // Checked when the row is built, so the offset does not follow a later change of language.
    const bool english = NxSDKSetting::instance()->language() == QLatin1String("en_US");
    dotColumn->setContentsMargins(0, english ? 3 : 5, 0, 0);
    auto *ellipse = new KiteLabel(parent);
    ellipse->setObjectName(QStringLiteral("ellipse1"));
    ellipse->SetContentsMargins(0, 0, 0, 0);
    IconParams icon;
    icon.icon_path_ = kEllipseIcon;
    icon.size_ = QSize(9, 9);
    ellipse->SetIconParams(icon);
    ellipse->setFixedSize(9, 9);
    dotColumn->addWidget(ellipse);
    // Takes up the height below the dot, which keeps it at the first line when the text wraps.
    dotColumn->addStretch();
    row->addLayout(dotColumn);

    auto *detail = new KiteTextBrowser(parent);
    detail->setObjectName(QStringLiteral("detail"));
    detail->SetTextWidth(460, true);
    detail->SetForceAlignment(1);
    detail->SetBaseFont(13, QFont::Normal, true);
    detail->SetText(text);
    detail->SetTextColor(QStringLiteral("#BFFFFFFF"));
    row->addWidget(detail);
}

// Creates the two widgets that showProgressText() updates later, the bar and the percent label.
// Everything else on the page is fixed.
void GameRepaireDialog::buildRepairingPage(KiteFrame *frame)
{
    QVBoxLayout *column = pageColumn(frame, QMargins(24, 16, 24, 16), 0);
    KiteTextBrowser *text = addBrowser(column, frame, QStringLiteral("GameRepaireDialog_textbrowser_repaire"), 480, 14,
                                       QFont::Medium);
    text->SetForceAlignment(1);
    text->SetText(QStringLiteral("Detecting and repairing game resources, please maintain network stability and be "
                                 "patient"));
    column->addSpacing(16);
    progressBar = new KiteProgressBar(frame);
    // The figure is shown by the label below, so the bar's own text is turned off.
    progressBar->SetTextVisible(false);
    progressBar->setFixedHeight(8);
    progressBar->setFixedWidth(480);
    progressBar->SetChunkColorParams(QStringLiteral("#FFDF84"));
    // Half the height of 8, which makes the ends round.
    progressBar->SetBorderRadius(4);
    progressBar->SetBackgroundColorParams(QStringLiteral("#57FFFFFF"));
    column->addWidget(progressBar);
    column->addSpacing(12);
    auto *figure = new QHBoxLayout();
    figure->setContentsMargins(0, 0, 0, 0);
    figure->setSpacing(4);
    addLabel(figure, frame, QFont::Normal, QStringLiteral("#FFFFFF"), QStringLiteral("Repair progress:"));
    // A label apart from its caption, so an update replaces the figure alone and the figure keeps
    // its own colour and weight.
    percentLabel = addLabel(figure, frame, QFont::Bold, QStringLiteral("#FFDF84"), QStringLiteral("0%"));
    figure->addStretch();
    column->addLayout(figure);
    column->addStretch();
    QHBoxLayout *row = buttonRow(column, frame, 0);
    // Carries the same object name as the confirm page's Cancel button, so a lookup by name has to
    // start from the page frame. Its handler is a different one, since a repair may be running
    // here.
    KiteIconTextButton *cancel = addButton(row, QStringLiteral("GameRepaireDialog_cancelBtn"), QStringLiteral("Cancel"),
                                           false);
    connect(cancel, &KiteButton::clicked, this, &GameRepaireDialog::onRepairingCancel);
    row->addStretch();
}

void GameRepaireDialog::buildNetworkErrorPage(KiteFrame *frame)
{
    frame->setObjectName(QStringLiteral("GameRepaireDialog_networkErrorFrame_2"));
    QVBoxLayout *column = pageColumn(frame, QMargins(24, 16, 24, 24), 16);
    column->addStretch();
    KiteTextBrowser *text = addBrowser(column, frame, QStringLiteral("GameRepaireDialog_textbrowser_networkerror"), 380,
                                       14, QFont::Medium);
    text->SetText(QStringLiteral("Network abnormality detected, this repair is not completed. Please check the network "
                                 "connection and repair it again."));
    column->addStretch();
    QHBoxLayout *row = buttonRow(column, frame, 40);
    // The panel name is what tells this retry from the one on the unknown error page; both run the
    // same slot.
    connectClick(addRetryButton(row), QStringLiteral("network_repair_failed_panel"), QStringLiteral("click_retry_repair"),
                 &GameRepaireDialog::slot_switch2Repaire);
    row->addStretch();
}

void GameRepaireDialog::buildSpaceErrorPage(KiteFrame *frame)
{
    QVBoxLayout *column = pageColumn(frame, QMargins(24, 16, 24, 24), 16);
    column->addStretch();
    KiteTextBrowser *text = addBrowser(column, frame, QStringLiteral("GameRepaireDialog_textbrowser_disklack"), 380, 14,
                                       QFont::Normal);
    // The volume is put in while the page is built, long before the page may be shown, so
    // spaceVolume must already be set.
    text->SetText(QStringLiteral("Insufficient disk space was detected on the %1 drive, and this repair is not yet "
                                 "complete. Please free up space and repair again."),
                  {spaceVolume});
    column->addStretch();
    QHBoxLayout *row = buttonRow(column, frame, 0);
    KiteIconTextButton *ok = addButton(row, QStringLiteral("GameRepaireDialog_diskSpaceOkBtn"), QStringLiteral("Ok"),
                                       true);
    // This is the one error page without a retry: its button closes the dialog, and the player
    // starts a new repair after freeing space.
    connectClick(ok, QStringLiteral("disk_space_repair_failed_panel"), QStringLiteral("click_ok"),
                 &GameRepaireDialog::closeNow);
    row->addStretch();
}

void GameRepaireDialog::buildUnknownErrorPage(KiteFrame *frame)
{
    QVBoxLayout *column = pageColumn(frame, QMargins(24, 16, 24, 24), 16);
    column->addStretch();
    KiteTextBrowser *text = addBrowser(column, frame, QStringLiteral("GameRepaireDialog_textbrowser_unknow"), 380, 14,
                                       QFont::Normal);
    text->SetText(QStringLiteral("Sorry, some damaged resources were not successfully repaired. Please try to fix it "
                                 "again or contact official customer service for assistance."));
    column->addStretch();
    QHBoxLayout *row = buttonRow(column, frame, 40);
    // The secondary style leaves the retry button as the highlighted choice. Two buttons of 160
    // and the gap of 40 take 360 of the 380 pixels, so there are 20 left for a button that widens
    // to fit its text.
    KiteIconTextButton *service = addButton(row, QStringLiteral("GameRepaireDialog_serviceBtn"),
                                            QStringLiteral("Customer Support"), false);
    // The action tracks its own click.
    connect(service, &KiteButton::clicked, this, &GameRepaireDialog::openCustomerServicePage);
    connectClick(addRetryButton(row), QStringLiteral("repair_failed_panel"), QStringLiteral("click_retry_repair"),
                 &GameRepaireDialog::slot_switch2Repaire);
    row->addStretch();
}

// The parent comes from the layout, so the row must already be installed on a widget, as the ones
// from buttonRow() are. Buttons appear from left to right in the order of the calls. Nothing is
// connected here; each caller wires the button it gets back.
KiteIconTextButton *GameRepaireDialog::addButton(QHBoxLayout *row, const QString &name, const QString &key,
                                                 bool primary)
{
    auto *button = new KiteIconTextButton(row->parentWidget());
    button->setObjectName(name);
    paintButton(button, primary ? kPrimary : kSecondary);
    // The button sizes itself to its text: a width of its own keeps short texts ("Ok") on a
    // button of the row's size, and a longer translation widens it instead of touching the edges.
    button->SetLayoutMargins(QMargins(12, 8, 12, 8));
    button->SetLockedWidth(160);
    button->SetAutoExpandWhenFixWidth(true);
    button->SetText(key);
    row->addWidget(button);
    return button;
}

KiteIconTextButton *GameRepaireDialog::addRetryButton(QHBoxLayout *row)
{
    // Used by two pages, so two buttons in the dialog share this object name.
    return addButton(row, QStringLiteral("GameRepaireDialog_repaireRetryBtn"), QStringLiteral("Retry repair"), true);
}

// Ties a button to a reported click and a handler without arguments. The lambda copies the panel,
// the action and the handler, because the references would be gone by the time of the click. With
// this dialog as the context object, the connection ends when the dialog is destroyed.
void GameRepaireDialog::connectClick(KiteIconTextButton *button, const QString &panel, const QString &action,
                                     void (GameRepaireDialog::*handler)())
{
    connect(button, &KiteButton::clicked, this, [this, panel, action, handler] {
        // Reported first, so the event is out before a handler such as closeNow() ends the dialog.
        reportSettingsEvent(panel, action);
        (this->*handler)();
    });
}

// Shows one page, hides the rest and fits the window to it. It changes currentPage but not phase,
// so a caller that moves the repair on has to set the phase itself.
void GameRepaireDialog::switchPage(int page)
{
    // An unknown number leaves the current page as it is and keeps the two arrays below from being
    // read out of range.
    if (page < Confirm || page > UnknownError)
        return;
    for (int index = Confirm; index <= UnknownError; ++index) {
        // The frames are missing when InitUi() stopped for want of a content frame. currentPage is
        // still updated in that case.
        if (pageFrames[index])
            pageFrames[index]->setVisible(index == page);
    }
    currentPage = page;
    if (!pageFrames[page])
        return;
    // The window takes the page's width. Before the window first shows, hiding the other pages
    // does not reach the layouts' cached sizes, so the width is given rather than measured:
    // otherwise a narrow page would sit off centre in a window as wide as the widest one.
    SetContentFixedWidth(kPageWidths[page]);
    // Comes after the width is set, so the height is worked out for the new page at its own width.
    adjustSize();
    // The pages differ in size, so a visible window is centred over its parent again. The call
    // from InitUi() comes before the first show and skips this.
    if (isVisible() && parentWidget())
        ShowToCenter(parentWidget(), 0);
}

// Takes a percentage, not a fraction: 45.678 shows as "45.68%" and 0.5 as "0.50%". The last "%" in
// the pattern has no digit after it, so arg() leaves it alone.
void GameRepaireDialog::showProgress(double value)
{
    showProgressText(value, QStringLiteral("%1%").arg(value, 0, 'f', 2));
}

// Takes the bar's value and the text separately, so the text need not be a figure. The checks
// cover a dialog whose repairing page was never built. The page itself is not switched here.
void GameRepaireDialog::showProgressText(double value, const QString &text)
{
    if (progressBar)
        progressBar->SetValue(value);
    if (percentLabel)
        percentLabel->SetText(text);
}

// The key is the English source text, handed to tr() as UTF-8. As it arrives in a variable, Qt's
// extraction tool cannot collect it from this call, so a new message has to get into the
// translations another way.
void GameRepaireDialog::showToast(const QString &key, int type) const
{
    // Over the window the dialog belongs to, which outlives the dialog.
    ToastWidget::instance(parentWidget())->showTip(tr(key.toUtf8().constData()), ToastWidget::Type(type), 3000);
}

void GameRepaireDialog::scheduleSuccessClose()
{
    // The short delay leaves the final progress visible for half a second. If the dialog is
    // destroyed sooner, the timer's call is dropped with it, because the dialog is the context
    // object.
    QTimer::singleShot(500, this, [this] {
        // Shown before close(), which sets off the deletion of the dialog; the toast belongs to
        // the parent window and stays.
        showToast(QStringLiteral("The repair was successful. Please start the game."), ToastWidget::Success);
        close();
    });
}

QString GameRepaireDialog::installRoot() const
{
    // A function supplied by the creator wins, and the game setting is the fallback when none was
    // given. It is evaluated on each call, so the result can differ from the root behind
    // spaceVolume.
    return services.installRoot ? services.installRoot() : GameSetting::instance()->veldmarkPath();
}

RequestSourceClient *GameRepaireDialog::requestSource() const
{
    // Has no fallback, unlike installRoot(), so the creator must supply the client for InitUi() to
    // connect to.
    return services.requestSource;
}
