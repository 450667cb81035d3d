/*
 * Turns the state pushed in by the update state machine into the button's icon, text, background
 * and download drawing. A state enters through updateGameStatus, which rewrites the two child
 * labels, lays the language's margins and font over them, emits the panel signals and asks for a
 * repaint. Progress takes a second path: the setters store numbers and paintEvent reads them when
 * the next paint comes. The labels must exist before the status callback is set, because a state
 * may arrive from then on. While downloading, the text label is empty and paintEvent draws the
 * words itself.
 */
#include "Game/View/gamestatusbutton.h"

#include "Game/Model/gamestatusmodel.h"
#include "Game/View/gamemenu/gamemenudialogs.h"
#include "GameEventSink.h"
#include "GameStateSource.h"

#include "IconParams.h"
#include "KiteDrawing.h"
#include "KiteLabel.h"
#include "KiteStyleManager.h"
#include "translation/TranslationManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThread>
#include <QTime>

#include <algorithm>

using kite_components::IconParams;
using kite_components::KiteLabel;
using kite_components::KiteStyleManager;

namespace {

const QString kTransparentIcon = QStringLiteral(":/images/svgs/game/transparent.svg");
const QString kClockIcon = QStringLiteral(":/images/svgs/game/GameStatusClock.svg");
const QString kImportant = QStringLiteral(":/images/imgs/contents/gamestate_button_important.png");
const QString kImportantHover = QStringLiteral(":/images/imgs/contents/gamestate_button_important_hover.png");
const QString kClickable = QStringLiteral(":/images/imgs/contents/gamestate_button_clickable.png");
const QString kClickableHover = QStringLiteral(":/images/imgs/contents/gamestate_button_clickable_hover.png");
const QString kNoClick = QStringLiteral(":/images/imgs/contents/gamestate_button_bk_noclick.png");
const QColor kProgressColor(QStringLiteral("#FFDF84"));
const QColor kTrackColor(QStringLiteral("#80FFFFFF"));
// Has to stay at or above kDaySeconds, so that leftTimeTextFor turns a download without a speed
// into the capped text.
constexpr qint64 kNoSpeedSeconds = 9999999;
constexpr qint64 kDaySeconds = 86400;

// What the state shows beside its icon; an empty key with keepText leaves the text as it was.
struct StateLook
{
    QString key;
    int pixelSize = 20;
    QFont::Weight weight = QFont::Medium;
    QString color;
    bool keepText = false;
};

// The bold states here have to agree with isImportant, because applyLanguageLayout sets the font
// again after refreshStateContent and takes the weight from isImportant. It also replaces the
// pixel size with the language's, so changing a 20 here alone has no lasting effect; text key and
// colour do last.
StateLook lookOf(GameResourceState state)
{
    const QString white = QStringLiteral("#FFFFFF");
    const QString dim = QStringLiteral("#80FFFFFF");
    const QString dark = QStringLiteral("#1D1D1D");
    switch (state) {
    case Detecting:
    case Wating:
        return {QStringLiteral("waiting"), 20, QFont::Medium, white};
    case Maintaining:
        return {QStringLiteral("Under maintenance"), 20, QFont::Medium, dim};
    case GetGame:
        return {QStringLiteral("get game"), 20, QFont::Bold, dark};
    case GameDownloadContinue:
        return {QStringLiteral("continue download"), 20, QFont::Medium, QStringLiteral("#FFDF84")};
    case StartGame:
        return {QStringLiteral("start game"), 20, QFont::Bold, dark};
    case UpdateGame:
        return {QStringLiteral("update game"), 20, QFont::Bold, dark};
    case DeviceValidChecking:
        return {QStringLiteral("device valid checking"), 20, QFont::Medium, white};
    case ResourceFetching:
        return {QStringLiteral("resource fetching"), 20, QFont::Medium, white};
    case Extracting:
        return {QStringLiteral("Installing"), 20, QFont::Medium, white};
    case ResourceVerifing:
        return {QStringLiteral("Resource Verifying"), 20, QFont::Medium, white};
    case StartGameExecuting:
        return {QStringLiteral("start game executing"), 20, QFont::Medium, white};
    case GameRunning:
        return {QStringLiteral("The game is currently running"), 20, QFont::Medium, dim};
    case Pausing:
        return {QStringLiteral("pausing"), 20, QFont::Medium, white};
    case None:
    case GameDownloading:
        break;
    }
    // With keepText set, refreshStateContent applies neither text, font nor colour, so the pixel
    // size 0 is not used.
    return {QString(), 0, QFont::Medium, QString(), true};
}

// The margins, spacing and text size a language needs; spacing -1 leaves it as it is.
struct LanguageLayout
{
    QMargins margins{16, 15, 16, 15};
    int spacing = -1;
    QMargins textMargins;
    int pixelSize = 20;
};

// The button's width is fixed, so a language is fitted through its text size and side margins. A
// spacing of -1 keeps the one in force, which is InitUi's 8 until another layout sets its own.
// Where the icon shows, the left margin is 16 and so lines up with the ring painted at x 16; the
// margin of 5 belongs to GameRunning, which hides the icon.
LanguageLayout layoutFor(const QString &language, GameResourceState state)
{
    if (language == QLatin1String("en_US"))
        return {{16, 15, 16, 15}, -1, {}, 18};
    if (language == QLatin1String("de_DE") || language == QLatin1String("th_TH"))
        return {{16, 15, 16, 15}, -1, {}, 16};
    if (language == QLatin1String("ru_RU"))
        return state == Detecting ? LanguageLayout{{16, 15, 0, 15}, 4, {}, 15}
                                  : LanguageLayout{{16, 15, 16, 15}, -1, {}, 16};
    if (language == QLatin1String("es_LA") || language == QLatin1String("pt_BR"))
        return {{16, 15, 5, 15}, -1, {}, 16};
    if (language == QLatin1String("fr_FR"))
        return state == GameRunning ? LanguageLayout{{5, 15, 5, 15}, -1, {}, 18}
                                    : LanguageLayout{{16, 15, 16, 15}, -1, {}, 18};
    if (language == QLatin1String("id_ID"))
        return {{16, 15, 5, 15}, -1, {}, 18};
    // For languages not named above. The spacing is given outright, so it also replaces the 4 that
    // ru_RU sets in Detecting.
    return {{16, 13, 16, 15}, 8, {0, 0, 0, 2}, 20};
}

bool isImportant(GameResourceState state)
{
    return state == GetGame || state == StartGame || state == UpdateGame;
}

QImage imageAt(const QString &path, const QSize &size)
{
    IconParams params;
    params.icon_path_ = path;
    params.size_ = size;
    return kite_components::GetImage(params);
}

QString currentLanguage()
{
    return KiteStyleManager::Instance()->currentLang();
}

} // namespace

GameStatusButton::GameStatusButton(QWidget *parent, GameStatusButtonServices services)
    : KiteFrame(parent)
    , m_services(std::move(services))
    , m_stateSource(m_services.gameState)
    , m_events(m_services.gameEvents)
{
    // Resolved once here, unlike the login source and the runtime check, whose defaults are looked
    // up when a flow needs them.
    if (!m_services.locateOpener)
        m_services.locateOpener = GameMenuDialogs::current();
    setMouseTracking(true);
    InitUi();
    // The machine may call from another thread: the state is then handed to the GUI thread
    // through the application object, and the button is looked at there only.
    const QPointer<GameStatusButton> self(this);
    // Set before AppInited is sent, so that a state change caused by that event finds a receiver.
    // The queued lambda takes the state by value, because the reference is not good beyond this
    // call.
    m_events->setStatusChangeCallback([self](const GameResourceState &state) {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            if (self)
                self->updateGameStatus(state);
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, state] {
                if (self)
                    self->updateGameStatus(state);
            },
            Qt::QueuedConnection);
    });
    m_events->processEvent(AppInited, QString());
    connect(KiteStyleManager::Instance(), &KiteStyleManager::sigLanguageChanged, this,
            &GameStatusButton::OnLanguageChanged);
    // A state equal to the initial None makes updateGameStatus return early, so the first layout
    // cannot be left to it.
    applyLanguageLayout(currentLanguage());
}

GameStatusButton::~GameStatusButton()
{
    // The event sink is shared and may outlive the button, so the callback is taken back here.
    // Calls already posted to the GUI thread still find the QPointer empty.
    m_events->setStatusChangeCallback({});
    m_gameStatusModel.reset();
}

void GameStatusButton::setGameStatusModel(std::shared_ptr<GameStatusModel> model)
{
    m_gameStatusModel = std::move(model);
}

void GameStatusButton::InitUi()
{
    setObjectName(QStringLiteral("GameStatusButton"));
    setFixedWidth(242);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(16, 15, 16, 15);
    m_layout->setSpacing(8);

    m_iconLabel = new KiteLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("m_gameStateContentIconLabel_"));
    m_iconLabel->SetContentsMargins(0, 0, 0, 0);
    IconParams empty;
    empty.size_ = QSize(30, 30);
    m_iconLabel->SetIconParams(empty);
    m_iconLabel->SetBaseIconSize(30, 30);
    m_layout->addWidget(m_iconLabel);

    m_textLabel = new KiteLabel(this);
    m_textLabel->SetContentsMargins(0, 0, 0, 0);
    m_textLabel->setAlignment(Qt::AlignHCenter);
    m_textLabel->setObjectName(QStringLiteral("m_toPauseContentMainTextLabel"));
    // Shown while the state is None, which keeps the text; the first other state replaces or
    // clears it.
    m_textLabel->SetText(QStringLiteral("pause"));
    m_textLabel->SetBaseFont(20, QFont::Bold);
    m_textLabel->SetTextColorParams(QStringLiteral("#1D1D1D"));
    m_layout->addWidget(m_textLabel);
}

// Refreshes the labels before the layout, because the layout's font must win over the one from
// lookOf. The signals go out after m_state and the labels are set, so a receiver that reads
// state() sees the new value.
void GameStatusButton::updateGameStatus(const GameResourceState &state)
{
    qInfo().noquote() << "[GameStatusButton] updateGameStatus" << int(state);
    if (state == m_state) {
        qInfo().noquote() << "[GameStatusButton] updateGameStatus same state";
        return;
    }
    m_state = state;
    refreshStateContent();
    applyLanguageLayout(currentLanguage());
    // Leaving the download state closes the download info. Entering it with the pointer already on
    // the button has to open the info here, since no new enter event will come.
    if (m_state != GameDownloading)
        emit sigShowDownloadInfo(false);
    else if (m_hovered)
        emit sigShowDownloadInfo(true);
    if (m_state == GetGame)
        emit sigShowGetGame();
    else
        emit sigHideGetGame();
    update();
}

void GameStatusButton::setStateIcon(const QString &path, int size, bool rotate, int margin)
{
    IconParams params;
    params.icon_path_ = path;
    params.size_ = QSize(size, size);
    m_iconLabel->SetContentsMargins(margin, margin, margin, margin);
    m_iconLabel->SetIconParams(params);
    m_iconLabel->SetBaseIconSize(size, size);
    m_iconLabel->SetRotate(rotate);
}

// Rebuilds icon and text from m_state alone, so it can run again for the same state after a
// language change. Callers follow it with applyLanguageLayout, which puts the language's font
// back.
void GameStatusButton::refreshStateContent()
{
    // Clears the picture, rotation and margin of the previous state. States without an icon of
    // their own keep this transparent one, which holds 30 pixels free for the painted ring.
    setStateIcon(kTransparentIcon, 30, false);
    const StateLook look = lookOf(m_state);
    if (m_state == GameDownloading)
        m_textLabel->SetText(QString());
    if (!look.keepText) {
        m_textLabel->SetText(look.key);
        m_textLabel->SetBaseFont(look.pixelSize, look.weight);
        m_textLabel->SetTextColorParams(look.color);
    }
    switch (m_state) {
    case Detecting:
    case DeviceValidChecking:
    case ResourceFetching:
    case Wating:
    case StartGameExecuting:
        setStateIcon(kClockIcon, 30, true);
        break;
    case Pausing:
        // 18 pixels of clock plus a margin of 6 on both sides make 30, so the clock turns inside
        // the ring without moving the text.
        setStateIcon(kClockIcon, 18, true, 6);
        break;
    case GetGame:
    case UpdateGame:
        setStateIcon(QStringLiteral(":/images/svgs/game/GetGame.svg"), 30, false);
        break;
    case GameDownloadContinue:
        setStateIcon(QStringLiteral(":/images/svgs/game/ContinueDownload.svg"), 30, false);
        break;
    case StartGame:
        setStateIcon(QStringLiteral(":/images/svgs/game/StartGame.svg"), 30, false);
        break;
    default:
        break;
    }
    // A hidden label takes no room in the layout, so these two states give the full width to their
    // text.
    m_iconLabel->setHidden(m_state == Maintaining || m_state == GameRunning);
}

void GameStatusButton::applyLanguageLayout(const QString &language)
{
    if (!m_layout)
        return;
    const LanguageLayout layout = layoutFor(language, m_state);
    m_layout->setContentsMargins(layout.margins);
    if (layout.spacing >= 0)
        m_layout->setSpacing(layout.spacing);
    m_textLabel->SetContentsMargins(layout.textMargins);
    m_textLabel->SetBaseFont(layout.pixelSize, isImportant(m_state) ? QFont::Bold : QFont::Medium);
}

void GameStatusButton::OnLanguageChanged(const QString &language)
{
    // The labels get their keys again first; the layout then uses the language from the signal,
    // not the style manager's current one.
    refreshStateContent();
    applyLanguageLayout(language);
}

void GameStatusButton::setDownloadProgress(qint64 downloadedBytes, qint64 totalBytes)
{
    m_downloadedBytes = downloadedBytes;
    m_totalBytes = totalBytes;
    update();
}

// The added second rounds up in effect: 1000 bytes in total, 400 done and 100 a second give 600 /
// 100 + 1 = 7. A finished download gives 1, and a speed of zero or less avoids the division.
qint64 GameStatusButton::remainingSeconds(qint64 totalBytes, qint64 downloadedBytes, qint64 bytesPerSecond)
{
    if (bytesPerSecond <= 0)
        return kNoSpeedSeconds;
    return (totalBytes - downloadedBytes) / bytesPerSecond + 1;
}

// QTime wraps at midnight, so a day or more has to be caught first; 3661 gives "01:01:01" and
// 86399 gives "23:59:59". Negative values, possible when more bytes arrived than the total says,
// take the same cap.
QString GameStatusButton::leftTimeTextFor(qint64 remainingSeconds)
{
    if (remainingSeconds < 0 || remainingSeconds >= kDaySeconds)
        return QStringLiteral("24:00:00");
    return QTime(0, 0).addSecs(int(remainingSeconds)).toString(QStringLiteral("hh:mm:ss"));
}

// Uses the byte counts stored by the last setDownloadProgress, so that should be called first. It
// requests no repaint itself.
void GameStatusButton::updateLeftTime(qint64 bytesPerSecond)
{
    m_leftTimeText = leftTimeTextFor(remainingSeconds(m_totalBytes, m_downloadedBytes, bytesPerSecond));
}

void GameStatusButton::setExtractProgress(int percent)
{
    // Forgets an earlier verify value, which ringPercentage would otherwise prefer during
    // Extracting.
    m_verifyProgress = -1;
    m_extractProgress = std::clamp(percent, 0, 100);
    update();
}

void GameStatusButton::setVerifyProgress(int percent)
{
    m_verifyProgress = std::clamp(percent, 0, 100);
    update();
}

void GameStatusButton::enterEvent(QEnterEvent *event)
{
    KiteFrame::enterEvent(event);
    m_hovered = true;
    if (m_state == GameDownloading)
        emit sigShowDownloadInfo(true);
    update();
}

void GameStatusButton::leaveEvent(QEvent *event)
{
    KiteFrame::leaveEvent(event);
    m_hovered = false;
    emit sigShowDownloadInfo(false);
    update();
}

// GameDownloading looks clickable only under the pointer, when the pause drawing appears as well.
// The empty path for None makes paintEvent leave the background out.
QString GameStatusButton::backgroundPath() const
{
    switch (m_state) {
    case None:
        return {};
    case GetGame:
    case StartGame:
    case UpdateGame:
        return m_hovered ? kImportantHover : kImportant;
    case GameDownloadContinue:
        return m_hovered ? kClickableHover : kClickable;
    case GameDownloading:
        return m_hovered ? kClickableHover : kNoClick;
    default:
        return kNoClick;
    }
}

// A total that is not known yet counts as no progress, which also avoids dividing by zero. Too
// many bytes are held at 1.0.
double GameStatusButton::downloadFraction() const
{
    if (m_totalBytes < 1)
        return 0;
    return std::clamp(double(m_downloadedBytes) / double(m_totalBytes), 0.0, 1.0);
}

// In Extracting a verify value of 0 or more replaces the extract value. Download progress is cut,
// not rounded: 999 of 1000 bytes give 99. Hovering gives -1 because the pause bars then take the
// number's place.
int GameStatusButton::ringPercentage() const
{
    switch (m_state) {
    case Extracting:
        return m_verifyProgress >= 0 ? m_verifyProgress : m_extractProgress;
    case ResourceVerifing:
        return std::max(m_verifyProgress, 0);
    case GameDownloading:
        return m_hovered ? -1 : int(downloadFraction() * 100);
    default:
        return -1;
    }
}

QFont GameStatusButton::languageFont(QFont::Weight weight, int pixelSize) const
{
    QFont font;
    font.setFamily(KiteStyleManager::Instance()->fontFromLang(weight));
    font.setWeight(weight);
    font.setPixelSize(pixelSize);
    return font;
}

// The base frame paints first and this drawing covers it. Qt paints child widgets after their
// parent, so the labels end up on top of background and ring.
void GameStatusButton::paintEvent(QPaintEvent *event)
{
    KiteFrame::paintEvent(event);
    QPainter painter(this);
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(clip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QString background = backgroundPath();
    if (!background.isEmpty())
        painter.drawImage(rect(), imageAt(background, QSize(242, 60)));
    switch (m_state) {
    case Extracting:
    case ResourceVerifing:
        drawProgressRing(painter, ringPercentage() / 100.0, true);
        break;
    case GameDownloading:
        if (m_hovered)
            drawDownloadingHovered(painter);
        else
            drawDownloadingInfo(painter);
        break;
    case Pausing:
        drawProgressRing(painter, downloadFraction(), false);
        break;
    default:
        break;
    }
    painter.restore();
}

void GameStatusButton::drawProgressRing(QPainter &painter, double fraction, bool withPercentage)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Pulled in by 1 because the pen is 2 wide and reaches 1 beyond the line; the stroke thus
    // stays inside the icon's 30 by 30 square.
    const QRectF ring = QRectF(16, 15, 30, 30).adjusted(1, 1, -1, -1);
    QPen track(kTrackColor, 2);
    track.setCapStyle(Qt::RoundCap);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(ring, 90 * 16, 360 * 16);
    QPen progress(kProgressColor, 2);
    progress.setCapStyle(Qt::RoundCap);
    painter.setPen(progress);
    // Qt counts arcs in sixteenths of a degree, from three o'clock and counterclockwise. The start
    // of 90 * 16 is the top and a negative span runs clockwise: 0.25 gives -1440, a quarter turn
    // to the right.
    const int span = int(fraction * -360.0 * 16.0);
    // With a round cap even an empty arc could leave a dot, so zero progress draws the track
    // alone.
    if (span != 0)
        painter.drawArc(ring, 90 * 16, span);
    if (!withPercentage)
        return;
    QFont font = languageFont(QFont::Bold, 12);
    font.setHintingPreference(QFont::PreferNoHinting);
    painter.setFont(font);
    painter.drawText(ring, Qt::AlignCenter, QString::number(int(fraction * 100)));
}

// Draws the ring without its number, then two bars in the middle as a pause sign. The text area
// begins at x 46, where the ring's square of 16 + 30 ends.
void GameStatusButton::drawDownloadingHovered(QPainter &painter)
{
    drawProgressRing(painter, downloadFraction(), false);
    QPen progress(kProgressColor, 2);
    progress.setCapStyle(Qt::RoundCap);
    painter.setPen(progress);
    painter.drawLine(QPoint(28, 24), QPoint(28, 35));
    painter.drawLine(QPoint(35, 24), QPoint(35, 35));
    painter.setFont(languageFont(QFont::Medium, 20));
    painter.setPen(kProgressColor);
    const QString pause = TranslationManager::instance()->translate(QStringLiteral("pause"), QStringLiteral("Global"));
    painter.drawText(rect().adjusted(46, 16, -16, -16), Qt::AlignCenter, pause);
}

void GameStatusButton::drawDownloadingInfo(QPainter &painter)
{
    drawProgressRing(painter, downloadFraction(), true);
    painter.drawImage(QRect(58, 10, 16, 16),
                      imageAt(QStringLiteral(":/images/svgs/game/downloading_arrow_down.svg"), QSize(16, 16)));
    static const QStringList shifted = {QStringLiteral("en_US"), QStringLiteral("fr_FR"), QStringLiteral("de_DE"),
                                        QStringLiteral("es_LA"), QStringLiteral("ru_RU")};
    // Moves both text lines down by 3 for these languages, while the icons beside them stay where
    // they are.
    const int offset = shifted.contains(currentLanguage()) ? 3 : 0;
    painter.setFont(languageFont(QFont::Medium, 13));
    // The ring leaves its own pen on the painter, so the text colour has to be set after it.
    painter.setPen(Qt::white);
    const QString downloading =
        TranslationManager::instance()->translate(QStringLiteral("downloading"), QStringLiteral("Global"));
    painter.drawText(QRect(80, 8 + offset, 155, 21), 0, downloading);
    painter.drawImage(QRect(58, 33, 16, 16),
                      imageAt(QStringLiteral(":/images/svgs/game/downloading_remain_time_icon.svg"), QSize(16, 16)));
    painter.setFont(languageFont(QFont::Normal, 13));
    painter.setPen(QColor(QStringLiteral("#C8C8C8")));
    painter.drawText(QRect(80, 31 + offset, 146, 21), 0, m_leftTimeText);
}
