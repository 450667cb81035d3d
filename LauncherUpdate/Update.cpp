/*
 * Builds the updater's window, a fixed-size frameless frame with a language-dependent picture, two
 * title buttons and a lower band holding a text, a progress bar and a detail text. The constructor
 * makes the pictures and device data available before it builds the widgets, and shows the window
 * near its end. Margins and sizes are kept apart from widget creation, so they can be applied
 * again when the detail text is hidden. The destructor stops running work first, then clears the
 * staging folder, the local server and the event tracker.
 */
#include "Update.h"

#include "StagedInstall.h"
#include "UpdaterTools.h"
#include "download/nxsdkdownloadmanager.h"

#include "KiteDragBand.h"
#include "KiteFrame.h"
#include "KiteLabel.h"
#include "KiteTitleButton.h"
#include "dctool/NxSDKEventTrackerManager.h"
#include "log/NxSdkTraceLogManager.h"
#include "sevenzip/ExtractorRunner.h"
#include "sys_info/MemoryInfo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLinearGradient>
#include <QLocalServer>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QtDebug>

// Q_INIT_RESOURCE declares the registration function in the enclosing namespace, so it is called
// from a function of the global one; the pictures live in update_core, a static library.
static void registerUpdateImages()
{
    // The static local makes the registration run once, however many windows are built. Without it
    // the linker may leave the pictures' registration out of the program, and the ":/images" paths
    // would lead nowhere.
    static const bool registered = [] {
        Q_INIT_RESOURCE(update_images);
        return true;
    }();
    Q_UNUSED(registered);
}

using kite_components::BorderRadiusParams;
using kite_components::KiteButton;
using kite_components::KiteDragBand;
using kite_components::KiteFrame;
using kite_components::KiteLabel;
using kite_components::KiteShadowFrame;
using kite_components::KiteTitleButton;
using kite_components::KiteWindow;

namespace {

constexpr int kDragBandHeight = 30;
// Qt's eight-digit colours begin with alpha: 4D is 77 of 255, about 30% opaque.
const QString kButtonHover = QStringLiteral("#4D2A2214");

KiteTitleButton *makeTitleButton(QWidget *parent, const QString &name)
{
    auto *button = new KiteTitleButton(name, parent);
    button->SetHoverBackground(kButtonHover);
    return button;
}

KiteLabel *makeBandLabel(QWidget *parent, const QString &name, const QString &color)
{
    auto *label = new KiteLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->SetBaseFont(16, QFont::Normal);
    label->SetTextColorParams(color);
    return label;
}

// Falls back to the en_US picture when the language has none of its own. The lookup goes to the
// compiled-in resources, so registerUpdateImages must have run first; otherwise an existing
// picture would seem missing.
QString backgroundFor(const QString &language)
{
    const QString path = QStringLiteral(":/images/imgs/%1_main_thumbnail.png").arg(language);
    return QFile::exists(path) ? path : QStringLiteral(":/images/imgs/en_US_main_thumbnail.png");
}

} // namespace

// Adds the same five fields whatever the event's name. QJsonObject::insert replaces a value
// already stored under the same key, so an event's own field of that name would be lost.
void appendDeviceParams(const QString & /*eventName*/, QJsonObject &object)
{
    const NxSDKTools::OpenGlInfo &gl = NxSDKTools::openGlInfo();
    object.insert(QStringLiteral("device_ram_gen"), getDeviceRamGeneration());
    object.insert(QStringLiteral("device_ram_frequency"), getDeviceRamFrequency());
    object.insert(QStringLiteral("gpu_vendor"), gl.vendor);
    object.insert(QStringLiteral("gpu_renderer"), gl.renderer);
    object.insert(QStringLiteral("gpu_version"), gl.version);
}

Update::Update(QWidget *parent)
    : KiteWindow(QStringLiteral("Update"), parent)
{
    setObjectName(QStringLiteral("Update"));
    qDebug() << "[Update]" << "mainwindow start";
    registerUpdateImages();
    SetContentFixedSize(800, 480);
    // 816 - 800 and 496 - 480 both leave 16 pixels beyond the content; a change of the content
    // size has to be carried over here.
    setMaximumSize(816, 496);
    // Changing the flags of a visible widget hides it, so this comes before ShowToCenter. The
    // existing flags are kept and the frameless one is added.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Read once during construction, so the application property has to be set before the window
    // is made.
    m_backgroundPath = backgroundFor(qApp->property("currentLanguage").toString());
    SetBackgroundImagePath(m_backgroundPath);
    // The adapter's strings are read here, on the GUI thread, before the hook can ask for them on
    // the tracker's thread, where an off-screen surface may not be made.
    NxSDKTools::openGlInfo();
    // The hook is a free function that holds no pointer to this window, so it does not dangle once
    // the window is gone.
    NxSDKEventTrackerManager::instance().registerAppendParamsFunction(appendDeviceParams);
    buildUi();
    m_dragBand = new KiteDragBand(this, kDragBandHeight);
    ShowToCenter();
    SetTitleVisible(false);
}

Update::~Update()
{
    if (m_downloadManager) {
        m_downloadManager->cancelAllTasks();
        delete m_downloadManager;
    }
    // Has to come before the staging folder is discarded: an extraction still running could write
    // into the tree being removed.
    if (m_extractor) {
        m_extractor->cancel();
        delete m_extractor;
    }
    // An extraction cut short by the updater's end: its 7-Zip is gone, its folder goes too. After
    // a switch, what is left of the folder is its journal, no longer needed.
    if (m_staged)
        discardStaging();
    closeUpdateServer();
    // Comes after the download and the extraction have been stopped, so an event sent while they
    // wind down still finds the tracker running.
    NxSDKEventTrackerManager::instance().shutdown();
    qInfo() << "~Update()";
}

void Update::setCurrentVersion(const QString &version)
{
    m_currentVersion = version;
}

void Update::setTraceId(const QString &traceId)
{
    m_traceId = traceId;
    NxSdkTraceLogManager::instance()->setModuleTraceId(TraceLogEnum::LogModule::LauncherUpdateExe, traceId);
}

// The window takes over the server: closeUpdateServer deletes it, so the caller must not delete it
// or use it after that.
void Update::setUpdateServer(QLocalServer *server)
{
    m_updateServer = server;
}

// A repeated call returns at once because the pointer is cleared at the end, so the destructor can
// call this after an earlier close.
void Update::closeUpdateServer()
{
    if (!m_updateServer)
        return;
    m_updateServer->close();
    delete m_updateServer.data();
    m_updateServer = nullptr;
}

// The stretch between the two parts takes the spare height, holding the buttons at the top and the
// band at the bottom. The metrics come last because they skip whatever does not exist yet.
void Update::buildUi()
{
    m_mainLayout = new QVBoxLayout(GetWindowContentFrame());
    buildTopRow();
    m_mainLayout->addStretch();
    buildBand();
    applyLayoutMetrics();
}

void Update::buildTopRow()
{
    KiteFrame *content = GetWindowContentFrame();
    // Made without a parent; addLayout below hands it to the main layout. The leading stretch
    // pushes the buttons to the right.
    m_topLayout = new QHBoxLayout;
    m_topLayout->addStretch();

    m_miniBtn = makeTitleButton(content, QStringLiteral("Update_m_miniBtn"));
    m_miniBtn->SetPicture(QStringLiteral(":/images/imgs/Minimize.png"));
    connect(m_miniBtn, &KiteButton::clicked, this, &QWidget::showMinimized);
    m_topLayout->addWidget(m_miniBtn);

    m_closeBtn = makeTitleButton(content, QStringLiteral("Update_m_closeBtn"));
    m_closeBtn->SetPicture({{KiteButton::Normal, Qt::Unchecked},
                            {KiteButton::Hover, Qt::Unchecked},
                            {KiteButton::Pressed, Qt::Unchecked}},
                           QStringLiteral(":/images/imgs/Close.png"));
    m_closeBtn->SetPicture({{KiteButton::Disabled, Qt::Unchecked}}, QStringLiteral(":/images/imgs/Close_disabled.png"));
    // Runs through closeEvent, just as a close from the desktop does, so m_closed is set either
    // way.
    connect(m_closeBtn, &KiteButton::clicked, this, &QWidget::close);
    m_topLayout->addWidget(m_closeBtn);
    m_mainLayout->addLayout(m_topLayout);
}

void Update::buildBand()
{
    m_band = new KiteFrame(GetWindowContentFrame());
    m_band->setObjectName(QStringLiteral("Update_band"));
    m_band->SetBorderRadius(BorderRadiusParams{0, 0, 8, 8});
    QLinearGradient gradient(0, 0, 0, 1);
    // Coordinates now run from 0 to 1 across the band, so the gradient goes from top to bottom at
    // any size. Black grows from alpha 15, about 6%, to 204, which is 80%.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, QColor(0, 0, 0, 15));
    gradient.setColorAt(1, QColor(0, 0, 0, 204));
    m_band->SetBackgroundGradient(gradient);
    m_mainLayout->addWidget(m_band);

    m_bandLayout = new QVBoxLayout(m_band);
    m_bandLayout->setContentsMargins(0, 0, 0, 0);
    m_textLabel = makeBandLabel(m_band, QStringLiteral("Update_m_textLabel"), QStringLiteral("#DCDCDC"));
    m_bandLayout->addWidget(m_textLabel, 0, Qt::AlignHCenter);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    m_progressBar = new QProgressBar(m_band);
    m_progressBar->setObjectName(QStringLiteral("Update_m_progressBar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    row->addStretch();
    row->addWidget(m_progressBar);
    row->addStretch();
    m_bandLayout->addLayout(row);
    m_bandLayout->setAlignment(row, Qt::AlignHCenter);

    // The main text's grey with alpha CC, 204 of 255, so it is 80% opaque and looks fainter.
    m_textDetailLabel = makeBandLabel(m_band, QStringLiteral("Update_m_textDetailLabel"), QStringLiteral("#CCDCDCDC"));
    m_bandLayout->addWidget(m_textDetailLabel, 0, Qt::AlignHCenter);
}

// Can be run again at any time: it sets absolute values and checks each part for null. After
// hideDetailLabel only the band's top margin differs, 0 instead of 20.
void Update::applyLayoutMetrics()
{
    if (m_mainLayout) {
        m_mainLayout->setContentsMargins(0, 12, 0, 0);
        m_mainLayout->setSpacing(16);
    }
    if (m_bandLayout) {
        m_bandLayout->setContentsMargins(0, m_detailHidden ? 0 : 20, 0, 20);
        m_bandLayout->setSpacing(12);
    }
    if (m_band)
        m_band->setFixedHeight(112);
    if (m_progressBar) {
        const int radius = 4;
        // In an 800-pixel window this leaves 48 pixels on each side. The radius of 4 is half the
        // height, which rounds the ends fully; both %1 markers take it.
        m_progressBar->setFixedSize(704, 8);
        m_progressBar->setStyleSheet(
            QStringLiteral("QProgressBar{border:none;background-color:rgba(255,255,255,0.34);border-radius:%1px;"
                           "text-align:center;}"
                           "QProgressBar::chunk{background-color:#E8BF68;border-radius:%1px;margin:0px;}")
                .arg(radius));
    }
    if (m_topLayout) {
        m_topLayout->setContentsMargins(0, 0, 12, 0);
        m_topLayout->setSpacing(16);
    }
}

// Works one way and once: nothing here brings the label back, and a second call returns early.
void Update::hideDetailLabel()
{
    if (!m_bandLayout || !m_textDetailLabel || m_detailHidden)
        return;
    // Set before applyLayoutMetrics, which reads it to choose the top margin.
    m_detailHidden = true;
    // removeWidget only takes the label out of the layout; it stays a child of the band, so it
    // must be hidden as well, and the pointer stays valid.
    m_bandLayout->removeWidget(m_textDetailLabel);
    m_textDetailLabel->hide();
    // The text label is now the first item, not a spacer, so a stretch goes in above it and pushes
    // text and bar towards the bottom margin.
    if (m_bandLayout->count() == 0 || !m_bandLayout->itemAt(0)->spacerItem())
        m_bandLayout->insertStretch(0, 1);
    applyLayoutMetrics();
}

void Update::paintEvent(QPaintEvent *event)
{
    // Names KiteShadowFrame directly, so a paintEvent of KiteWindow's own would be passed over.
    KiteShadowFrame::paintEvent(event);
}

void Update::resizeEvent(QResizeEvent *event)
{
    KiteShadowFrame::resizeEvent(event);
}

void Update::closeEvent(QCloseEvent *event)
{
    // Set before the base class handles the event, so code it triggers already sees the window as
    // closed. The flag stays set even if the event is ignored.
    m_closed = true;
    KiteWindow::closeEvent(event);
}
