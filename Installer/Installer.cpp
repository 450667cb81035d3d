/*
 * Builds the installer window and keeps its language-dependent parts in step with the
 * application's language. The constructor picks the install path, fills the language lists and
 * then lets initUi stack three pages below a top bar. The current language is read from an
 * application property each time it is needed; the background, the fonts and the agreement
 * sentence follow from it. The order of the build matters: the page builders need pageStack and
 * mainLayout, and the styling steps dereference widgets that the builders made. The small queries
 * at the end give the page name, the state of the agreement box and the disk space needed.
 */
#include "Installer.h"

#include "InstallerAgreement.h"
#include "InstallerImages.h"
#include "LauncherConstants.h"
#include "payload/PayloadSize.h"

#include "KiteCheckSegTextButton.h"
#include "KiteComboBox.h"
#include "KiteDragBand.h"
#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteProgressBar.h"
#include "KiteStyleManager.h"
#include "KiteTitleButton.h"
#include "AgreementHtml.h"
#include "commontool/CommonSDKTools.h"
#include "InstallerEvents.h"
#include "sevenzip/ExtractorRunner.h"
#include "sys_info/GpuDriverChecker.h"
#include "translation/TranslationManager.h"

#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"
#include "platform/RemovalChecks.h"
#include "InstallerPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

using kite_components::BorderRadiusParams;
using kite_components::KiteButton;
using kite_components::KiteCheckSegTextButton;
using kite_components::KiteComboBox;
using kite_components::KiteDragBand;
using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteProgressBar;
using kite_components::KiteShadowFrame;
using kite_components::KiteStyleManager;
using kite_components::KiteTitleButton;
using kite_components::KiteWindow;

namespace {

constexpr int kDragBandHeight = 30;

// Pairs each listed state with Unchecked, so a picture set through this map stays the same on
// hover, press and disabling.
const KiteButton::StateMap kAllStates = {{KiteButton::Normal, Qt::Unchecked},
                                         {KiteButton::Hover, Qt::Unchecked},
                                         {KiteButton::Pressed, Qt::Unchecked},
                                         {KiteButton::Disabled, Qt::Unchecked}};

// Reads the language code from a property of the application object, which must therefore exist.
// While the property is unset the result is an empty string: applyBackground then falls back to
// its en_US picture, and the language box finds no matching entry and keeps its own selection.
QString currentLanguage()
{
    return qApp->property("currentLanguage").toString();
}

KiteTitleButton *makeTitleButton(QWidget *parent, const QString &name)
{
    auto *button = new KiteTitleButton(name, parent);
    button->SetHoverBackground(QStringLiteral("#4D2A2214"));
    return button;
}

// A bottom bar: black, rising from alpha `top` to 204 downwards, rounded at the bottom.
KiteFrame *makeBottomBar(QWidget *parent, int top)
{
    auto *bar = new KiteFrame(parent);
    QLinearGradient gradient(0, 0, 0, 1);
    // In bounding mode the end point (0, 1) means the full height of the bar, so one gradient fits
    // bars of different heights. In the default mode the whole fade would happen within the first
    // pixel.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, QColor(0, 0, 0, top));
    // 204 of 255 is 80 % opacity. With a `top` of 51 the fade starts at 20 %, with 15 at about 6
    // %.
    gradient.setColorAt(1, QColor(0, 0, 0, 204));
    bar->SetBackgroundGradient(gradient);
    bar->SetBorderRadius(BorderRadiusParams{0, 0, 10, 10});
    return bar;
}

// Gives the quick-install and finish buttons one look. The size is left to the caller: one fixes
// it at 244 x 70, the other locks only the width.
KiteIconTextButton *makeBigButton(QWidget *parent, const QString &name, const QString &key)
{
    auto *button = new KiteIconTextButton(parent);
    button->setObjectName(name);
    button->SetText(key);
    button->SetTextColorParams(QStringLiteral("#1D1D1D"));
    button->SetBaseFont(18, QFont::Bold);
    button->SetBackgroundImg(kAllStates, QImage(QStringLiteral(":/images/BtnBackground.png")));
    return button;
}

} // namespace

// The steps depend on each other. The language lists must be full before initUi, because the
// language box is filled from them, and the language signal is connected only after initUi, so
// that its slot cannot run while the widgets are still null.
Installer::Installer(QWidget *parent)
    : KiteWindow(QStringLiteral("Installer"), parent)
{
    // Comes before the first use of a ":/images/" path. applyBackground tests whether its picture
    // exists, and a picture not yet registered would count as missing and be replaced by the en_US
    // one.
    InstallerImages::ensureRegistered();
    setObjectName(QStringLiteral("Installer"));
    SetTitleVisible(false);
    SetDragEnabled(true);
    setMaximumSize(812, 496);
    SetContentFixedSize(800, 480);
    // Runs from the event loop, about 100 ms later at the earliest. With `this` as context the
    // call is dropped if the window is destroyed first.
    QTimer::singleShot(100, this, [] { trackInstallerEvent(QStringLiteral("install_panel"), QStringLiteral("explore")); });
    // Together with the frameless flag this leaves the area outside the rounded corners
    // see-through. The flag is added to the existing ones, so the window keeps those it already
    // has.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    applyBackground(currentLanguage());
    // Both lists grow in the same step, so one index means the same language in each. buildTopBar
    // relies on this when it turns a code into a row of the box; sorting or filtering just one
    // list would select the wrong language.
    for (const LanguageOption &option : CommonSDKTools::supportedLanguages()) {
        languageNames << option.name;
        languageCodes << option.code;
    }
    GpuDriverChecker::instance()->getAllGpus(true);
    initInstallPath();
    initUi();
    MoveToCenter(static_cast<QWidget *>(nullptr));
    dragBand = new KiteDragBand(this, kDragBandHeight);
    connect(TranslationManager::instance(), &TranslationManager::sigLanguageChanged, this,
            &Installer::onLanguageChanged);
}

// The wait comes first because the pool's work can hold a pointer to this window, as
// stopRunningLaunchers takes one. It blocks until the job ends and returns at once if no job was
// ever started. The extractor is deleted by hand, and a null pointer is harmless there.
Installer::~Installer()
{
    poolJob.waitForFinished();
    delete extractor;
}

// Prefers the registered location of an earlier installation, so that an update lands in the same
// folder. It must pass two tests: folderRemovalRefusal gives no reason against it, and the start
// stub is a regular file inside it. If either fails, the reason is logged and the default folder
// is used; with nothing registered the default is taken silently.
void Installer::initInstallPath()
{
    const QString registered =
        CommonSDKTools::uninstallRegistry().value(QStringLiteral("InstallLocation")).toString();
    if (!registered.isEmpty()) {
        // The entry is a file the user can write: its folder is taken only where an
        // installation of ours stands, never the user's own folders.
        QString refusal = folderRemovalRefusal(registered, QString());
        // Runs only when the first test raised no objection, so the more basic refusal is the one
        // that reaches the log.
        if (refusal.isEmpty() && !QFileInfo(joinedPath(registered, QLatin1String(programs::kLauncherStart))).isFile())
            refusal = QStringLiteral("(no start stub in it)");
        if (refusal.isEmpty()) {
            installPath = registered;
            return;
        }
        qWarning().noquote() << "[Installer] the registered install location is not the default:" << registered
                             << refusal;
    }
    // The default is the programs root plus the application id as folder name, in native
    // separators like the other paths built here.
    installPath = QDir::toNativeSeparators(PlatformPaths::programFilesRoot() + QLatin1Char('/')
                                           + QLatin1String(launcher::kApplicationId));
}

// Creates the layout before buildTopBar adds to it, and the stack before the pages that take it as
// parent. applyLayoutStyle and refreshAgreementText come last because they use widgets from the
// top bar and the pages without testing for null.
void Installer::initUi()
{
    // Sets the application font and the style manager's language before the first widget of the
    // page area is made. applyLayoutStyle later asks the style manager for a font without naming a
    // language, so it depends on this call.
    applyCurrentLanguage();
    KiteFrame *content = GetWindowContentFrame();
    // Rounds only the top corners; the bottom bars of the pages round the lower ones with the same
    // radius of 10.
    content->SetBorderRadius(BorderRadiusParams{10, 10, 0, 0});
    mainLayout = new QVBoxLayout(content);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    buildTopBar();
    mainLayout->addStretch();
    pageStack = new QStackedWidget(content);
    pageStack->setObjectName(QStringLiteral("Installer_pageStack"));
    // The stack must not paint a background of its own, or it would cover the window's picture.
    pageStack->setStyleSheet(QStringLiteral("QStackedWidget{background-color:transparent;border:none;}"));
    mainLayout->addWidget(pageStack);
    // Each builder appends its page to the stack, so the order of these calls fixes the indexes:
    // install 0, progress 1, finish 2. Index 0, selected below, is the install page only while it
    // is built first.
    buildInstallPage();
    buildProgressPage();
    buildFinishPage();
    pageStack->setCurrentIndex(0);
    applyLayoutStyle();
    refreshAgreementText();
}

void Installer::buildTopBar()
{
    KiteFrame *content = GetWindowContentFrame();
    topBarLayout = new QHBoxLayout;
    // The stretch in front pushes the language box and the two title buttons to the right edge.
    topBarLayout->addStretch();
    mainLayout->addLayout(topBarLayout);

    languageBox = new KiteComboBox(content);
    languageBox->setObjectName(QStringLiteral("Installer_languageBox"));
    languageBox->SetBackgroundColorParams(QStringLiteral("#CC1B1B1B"));
    languageBox->SetBorderColorParams(QStringLiteral("#CC4C4C4C"));
    languageBox->SetBorderWidth(1);
    languageBox->SetBorderRadius(4);
    languageBox->SetTextColorParams(QStringLiteral("#FFFFFF"));
    languageBox->SetFontSize(12);
    languageBox->SetFontWeight(QFont::Normal);
    languageBox->SetPadding(QMargins(10, 0, 10, 0));
    languageBox->SetDropDownPaddingRight(6);
    languageBox->SetDownArrowImage(QStringLiteral(":/images/arrow_down.png"));
    languageBox->SetDownArrowImageOnPopup(QStringLiteral(":/images/arrow_downon.png"));
    languageBox->SetDownArrowSize(QSize(16, 16));
    languageBox->SetPopupMaxHeight(150);
    languageBox->SetPopupBackgroundColorParams(QStringLiteral("#CC1B1B1B"));
    languageBox->SetPopupBorderColorParams(QStringLiteral("#CC4C4C4C"));
    languageBox->SetPopupBorderWidth(1);
    languageBox->SetPopupBorderRadius(4);
    languageBox->SetPopupMarginTop(2);
    languageBox->SetPopupPadding(QMargins(8, 8, 8, 8));
    languageBox->SetPopupFontSize(12);
    languageBox->SetPopupFontWeight(QFont::Normal);
    languageBox->SetItemPadding(QMargins(2, 3, 2, 3));
    languageBox->SetItemBorderRadius(4);
    languageBox->SetItemTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    languageBox->SetItemFontSize(12);
    languageBox->SetItemFontWeight(QFont::Normal);
    languageBox->SetItemTextColorParams(KiteComboBox::Normal, QStringLiteral("#99FFFFFF"));
    languageBox->SetItemTextColorParams(KiteComboBox::Hover, QStringLiteral("#FFFFFF"));
    languageBox->SetItemBackgroundColorParams(KiteComboBox::Hover, QStringLiteral("#777777"));
    languageBox->SetItemBackgroundColorParams(KiteComboBox::Disabled, QStringLiteral("#33777777"));
    languageBox->addItems(languageNames, true);
    // A language that is not in the list gives -1, and the box then keeps the selection it has.
    const int current = languageCodes.indexOf(currentLanguage());
    if (current >= 0)
        languageBox->setCurrentIndex(current);
    // Connected after the preselection above, so that setting the initial row does not run the
    // handler as if the user had changed the language.
    connect(languageBox, &KiteComboBox::currentIndexChanged, this, &Installer::onLanguageIndexChanged);
    topBarLayout->addWidget(languageBox);

    minimizeButton = makeTitleButton(content, QStringLiteral("Installer_minimizeButton"));
    minimizeButton->SetPicture(QStringLiteral(":/images/Minimize.png"));
    connect(minimizeButton, &KiteButton::clicked, this, &Installer::onWindowMinium);
    topBarLayout->addWidget(minimizeButton);

    closeButton = makeTitleButton(content, QStringLiteral("Installer_closeButton"));
    // The disabled state has a picture of its own, so a locked close button can be told from a
    // usable one.
    closeButton->SetPicture({{KiteButton::Normal, Qt::Unchecked}, {KiteButton::Hover, Qt::Unchecked}},
                            QStringLiteral(":/images/Close.png"));
    closeButton->SetPicture({{KiteButton::Disabled, Qt::Unchecked}}, QStringLiteral(":/images/Close_disabled.png"));
    connect(closeButton, &KiteButton::clicked, this, &Installer::onWindowClose);
    topBarLayout->addWidget(closeButton);
}

// Lays out the page from the bottom up: the leading stretch takes the free height, so the two
// buttons and the agreement bar sit at the lower edge. The page is added to the stack once it is
// complete.
void Installer::buildInstallPage()
{
    installPage = new KiteFrame(pageStack);
    installPage->setObjectName(QStringLiteral("Installer_installPage"));
    installPageLayout = new QVBoxLayout(installPage);
    installPageLayout->setContentsMargins(0, 0, 0, 0);
    installPageLayout->setSpacing(0);
    installPageLayout->addStretch();

    quickInstallButton =
        makeBigButton(installPage, QStringLiteral("Installer_quickInstallButton"), QStringLiteral("Quick Install"));
    quickInstallButton->setFixedSize(244, 70);
    connect(quickInstallButton, &KiteButton::clicked, this, &Installer::onQuickInstallBtnClicked);
    installPageLayout->addWidget(quickInstallButton, 0, Qt::AlignHCenter);

    customInstallButton = new KiteIconTextButton(installPage);
    customInstallButton->setObjectName(QStringLiteral("Installer_customInstallButton"));
    customInstallButton->SetLayoutMargins(QMargins());
    customInstallButton->SetTextColorParams(QStringLiteral("#DCDCDC"));
    customInstallButton->SetBaseFont(15, QFont::Normal);
    customInstallButton->SetText(QStringLiteral("Custom Install"));
    connect(customInstallButton, &KiteButton::clicked, this, &Installer::onCustomInstallBtnClicked);
    installPageLayout->addWidget(customInstallButton, 0, Qt::AlignHCenter);
    installPageLayout->addSpacing(34);

    agreementBar = makeBottomBar(installPage, 51);
    agreementBar->setFixedHeight(48);
    agreementBarLayout = new QHBoxLayout(agreementBar);
    agreementBarLayout->setContentsMargins(0, 0, 0, 0);
    // One widget carries both the tick and the linked sentence. Its text is not set here;
    // refreshAgreementText fills in the segments for the current language.
    agreementCheck = new KiteCheckSegTextButton(QSize(18, 18), QStringLiteral(":/images/protocol_checked.svg"),
                                                QStringLiteral(":/images/protocol_unchecked.svg"), agreementBar);
    agreementCheck->setObjectName(QStringLiteral("Installer_agreementCheck"));
    // The box starts unticked, so agreeing takes an act of the user. This runs before toggled is
    // connected and so cannot reach the handler.
    agreementCheck->setChecked(false);
    // The box takes no focus by Tab or by click, which also keeps a focus mark off the bar.
    agreementCheck->setFocusPolicy(Qt::NoFocus);
    agreementCheck->setContextMenuPolicy(Qt::NoContextMenu);
    agreementCheck->setContentsMargins(0, 0, 0, 0);
    agreementCheck->SetBorderWidth(0);
    agreementCheck->SetBackgroundColorParams(QStringLiteral("transparent"));
    agreementCheck->SetBorderColorParams(QStringLiteral("transparent"));
    agreementCheck->SetIconVisible(true);
    agreementCheck->SetTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    agreementCheck->SetTextColorParams(QStringLiteral("#FFFFFF"));
    agreementCheck->SetLayoutMargins(QMargins());
    // Ticking and opening a link arrive as separate signals: toggled reports the new state,
    // segmentClicked the index and address of the link.
    connect(agreementCheck, &KiteButton::toggled, this, &Installer::onAgreementToggled);
    connect(agreementCheck, &KiteCheckSegTextButton::segmentClicked, this, &Installer::onAgreementLinkClicked);
    agreementBarLayout->addStretch();
    agreementBarLayout->addWidget(agreementCheck);
    agreementBarLayout->addStretch();
    installPageLayout->addWidget(agreementBar);
    pageStack->addWidget(installPage);
}

// Places a label above a thin bar at the lower edge. The bar's size and colours are set later, in
// applyLayoutStyle.
void Installer::buildProgressPage()
{
    progressPage = new KiteFrame(pageStack);
    progressPage->setObjectName(QStringLiteral("Installer_progressPage"));
    auto *layout = new QVBoxLayout(progressPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    KiteFrame *bar = makeBottomBar(progressPage, 15);
    // Of the 84 pixels the margins take 2 x 20 and the spacing 12; with a progress bar 8 high, 24
    // remain for the label. A larger label font needs a larger height here.
    bar->setFixedHeight(84);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 20, 0, 20);
    column->setSpacing(12);
    progressLabel = new KiteLabel(bar);
    progressLabel->setObjectName(QStringLiteral("Installer_progressLabel"));
    progressLabel->SetTextColorParams(QStringLiteral("#DCDCDC"));
    progressLabel->SetBaseFont(16, QFont::Normal);
    progressBar = new KiteProgressBar(bar);
    progressBar->setObjectName(QStringLiteral("Installer_progressBar"));
    // The range matches the percentage that onExtractProgress receives, so the value needs no
    // scaling.
    progressBar->SetRange(0, 100);
    progressBar->SetTextVisible(false);
    column->addWidget(progressLabel, 0, Qt::AlignHCenter);
    column->addWidget(progressBar, 0, Qt::AlignHCenter);
    layout->addWidget(bar);
    pageStack->addWidget(progressPage);
}

void Installer::buildFinishPage()
{
    finishPage = new KiteFrame(pageStack);
    finishPage->setObjectName(QStringLiteral("Installer_finishPage"));
    auto *layout = new QVBoxLayout(finishPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(21);
    layout->addStretch();
    finishButton =
        makeBigButton(finishPage, QStringLiteral("Installer_finishButton"), QStringLiteral("Finish and Open"));
    finishButton->SetLayoutMargins(QMargins(20, 22, 20, 22));
    // Asks for the same width of 244 as the quick-install button but allows it to grow. No height
    // is fixed here; the layout margins of 22 above and below the text make room instead.
    finishButton->SetLockedWidth(244);
    finishButton->SetAutoExpandWhenFixWidth(true);
    connect(finishButton, &KiteButton::clicked, this, &Installer::onFinishBtnClicked);
    layout->addWidget(finishButton, 0, Qt::AlignHCenter);

    // This bar has no fixed height: it follows the label plus 13 pixels above and below.
    KiteFrame *bar = makeBottomBar(finishPage, 15);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 13, 0, 13);
    finishLabel = new KiteLabel(bar);
    finishLabel->setObjectName(QStringLiteral("Installer_finishLabel"));
    finishLabel->SetTextColorParams(QStringLiteral("#DCDCDC"));
    finishLabel->SetBaseFont(15, QFont::Normal);
    finishLabel->SetText(QStringLiteral("Install finished, welcome to use veldmark"));
    row->addStretch();
    row->addWidget(finishLabel, 0, Qt::AlignHCenter);
    row->addStretch();
    layout->addWidget(bar);
    pageStack->addWidget(finishPage);
}

// Sets the sizes and fonts that the builders leave open. Call it only after the top bar, the
// install page and the progress page exist.
void Installer::applyLayoutStyle()
{
    topBarLayout->setContentsMargins(0, 12, 12, 0);
    topBarLayout->setSpacing(16);
    agreementCheck->setFixedHeight(20);
    agreementCheck->SetBaseIconSize(QSize(16, 16));
    agreementCheck->SetLayoutSpacing(8);
    QFont font = agreementCheck->font();
    // Uses the style manager's current language. If no family is known for it, the font keeps its
    // family and only the size and hinting change.
    const QString family = KiteStyleManager::Instance()->fontFromLang(QFont::Normal);
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(14);
    font.setHintingPreference(QFont::PreferNoHinting);
    agreementCheck->SetBaseFont(font);
    progressBar->setFixedSize(704, 8);
    progressBar->SetBackgroundColorParams(QStringLiteral("#57FFFFFF"));
    progressBar->SetChunkColorParams(QStringLiteral("#E8BF68"));
    // Half the height of 8, which makes the ends of the bar fully round.
    progressBar->SetBorderRadius(4);
    progressBar->SetTextVisible(false);
}

// Rebuilds the sentence with its links for the current language; the addresses differ by language
// too, so changing the text alone would leave old links behind. The button gets the same fixed
// size again that buildInstallPage gave it.
void Installer::refreshAgreementText()
{
    quickInstallButton->setFixedSize(244, 70);
    agreementCheck->SetSegments(kite_components::ParseAgreementHtml(agreementText(currentLanguage())));
}

void Installer::applyCurrentLanguage()
{
    const QString language = currentLanguage();
    KiteStyleManager *style = KiteStyleManager::Instance();
    // Stored before the signal goes out, so a receiver that asks the style manager for its
    // language already sees the new one.
    style->SetCurrentLang(language);
    emit style->sigLanguageChanged(language);
    // Without a family for the language the application font stays as it is, which may be the font
    // of the language used before.
    const QString family = style->fontFamilyForLang(language, QFont::Normal);
    if (family.isEmpty())
        return;
    // Starts from a copy of the application font, so size and weight survive and only family and
    // hinting are replaced.
    QFont font = QApplication::font();
    font.setFamily(family);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
}

// Looks for a picture named after the language: "ja_JP" gives ":/images/ja_JP_main_thumbnail.png".
// If that resource does not exist, the en_US picture is used, so adding a language does not
// require a picture.
void Installer::applyBackground(const QString &language)
{
    QString path = QStringLiteral(":/images/%1_main_thumbnail.png").arg(language);
    if (!QFile::exists(path))
        path = QStringLiteral(":/images/en_US_main_thumbnail.png");
    SetBackgroundImagePath(path);
}

// Names the visible page in the same wording as the constructor's first tracked event. The null
// test allows a call before initUi has made the stack; that case and any other page count as the
// install panel.
QString Installer::pageCategory() const
{
    if (pageStack && pageStack->currentWidget() == progressPage)
        return QStringLiteral("install_progress");
    if (pageStack && pageStack->currentWidget() == finishPage)
        return QStringLiteral("install_over_panel");
    return QStringLiteral("install_panel");
}

// A box that does not exist yet counts as not agreed.
QString Installer::serviceStatus() const
{
    return agreementCheck && agreementCheck->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
}

qint64 Installer::requiredSpace() const
{
    constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
    // A negative size counts as 0, so the result cannot be negative.
    const qint64 archive = qMax<qint64>(0, launcherArchiveSize());
    // Compares by division before multiplying, since signed overflow is undefined. The largest
    // count divided by 6 is 1537228672809129301; six times that is one below the largest count, so
    // it still fits, and any larger archive gives the cap.
    return archive > kLargest / 6 ? kLargest : archive * 6;
}

// Adds no handling of its own; each event goes to the base class, whose answer decides whether it
// is consumed.
bool Installer::eventFilter(QObject *watched, QEvent *event)
{
    return KiteWindow::eventFilter(watched, event);
}

// The qualified call goes straight to KiteShadowFrame, so a paintEvent defined in KiteWindow would
// not run for this window. The same holds for resizeEvent below.
void Installer::paintEvent(QPaintEvent *event)
{
    KiteShadowFrame::paintEvent(event);
}

void Installer::resizeEvent(QResizeEvent *event)
{
    KiteShadowFrame::resizeEvent(event);
}
