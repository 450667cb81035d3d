/*
 * Slides banner images sideways under a rounded clip and reports showings and presses. A slide is
 * two prepared frames moved by one number: the animation writes the offset property, setOffset
 * gives it a sign, and paintEvent draws the current frame at that offset with the next frame
 * beside it. m_currentIndex already names the incoming image once a slide has been started, while
 * the dots and the exposure report wait for onAnimationFinished. After a slide the offset stays a
 * full width away from 0, so the image then seen is m_nextFrame.
 */
#include "CommonWidget/imagecarouselwidget.h"

#include "CommonWidget/externallink.h"
#include "Report/HomeEventReports.h"
#include "resources/launcherimages.h"

#include "KiteIconButton.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <cmath>

using kite_components::IconParams;
using kite_components::KiteButton;
using kite_components::KiteFrame;
using kite_components::KiteIconButton;

namespace {

constexpr int kSlideMs = 440;
const QString kAccent = QStringLiteral("#FFB61A");
const QString kBanner = QStringLiteral("banner");

} // namespace

ImageCarouselWidget::ImageCarouselWidget(QWidget *parent) : KiteFrame(parent)
{
    LauncherImages::ensureRegistered();
    setFixedSize(448, 232);
    setObjectName(QStringLiteral("ImageCarouselWidget"));

    // "next.svg" points left and "pre.svg" right: the left arrow goes back.
    m_leftButton = makeArrow(QStringLiteral("ImageCarouselWidget_m_leftButton"), QStringLiteral(":/images/svgs/next.svg"));
    m_rightButton = makeArrow(QStringLiteral("ImageCarouselWidget_m_rightButton"), QStringLiteral(":/images/svgs/pre.svg"));
    connect(m_leftButton, &QAbstractButton::clicked, this, &ImageCarouselWidget::showPrevImage);
    connect(m_rightButton, &QAbstractButton::clicked, this, &ImageCarouselWidget::showNextImage);

    m_dotLayout = new QHBoxLayout;
    m_dotLayout->setSpacing(6);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 18);
    layout->addStretch();
    layout->addLayout(m_dotLayout);
    layout->setAlignment(m_dotLayout, Qt::AlignCenter);

    // A member that is also a child: members are destroyed before the base class deletes its
    // children, so the timer has left the child list by then.
    m_timer.setParent(this);
    m_timer.setObjectName(QStringLiteral("ImageCarouselWidget_m_timer"));
    connect(&m_timer, &QTimer::timeout, this, &ImageCarouselWidget::autoPlay);

    m_animation = new QPropertyAnimation(this, "offset", this);
    m_animation->setDuration(kSlideMs);
    connect(m_animation, &QPropertyAnimation::finished, this, &ImageCarouselWidget::onAnimationFinished);
}

ImageCarouselWidget::~ImageCarouselWidget()
{
    // The animation is a child: it must not write the property of a half-destroyed widget.
    m_animation->stop();
}

KiteIconButton *ImageCarouselWidget::makeArrow(const QString &name, const QString &iconPath)
{
    auto *arrow = new KiteIconButton(this);
    arrow->setObjectName(name);
    IconParams icon;
    icon.icon_path_ = iconPath;
    icon.size_ = QSize(24, 24);
    arrow->SetIconParams({{KiteButton::Normal, Qt::Unchecked}, {KiteButton::Disabled, Qt::Unchecked}}, icon);
    icon.color_params_ = kAccent;
    arrow->SetIconParams({{KiteButton::Hover, Qt::Unchecked}, {KiteButton::Pressed, Qt::Unchecked}}, icon);
    arrow->SetBaseIconSize(QSize(24, 24));
    arrow->hide();
    return arrow;
}

void ImageCarouselWidget::addImage(const QImage &image, const QString &link)
{
    m_images.append(image);
    m_links.append(link);
    // Entries outlive clearImages, so each index is set back to false here; a refilled carousel
    // therefore reports its first image again.
    m_exposureReported[m_images.size() - 1] = false;
    if (!m_exposureReported.value(0))
        reportExposure(0);
    update();
}

void ImageCarouselWidget::clearImages()
{
    m_images.clear();
    m_links.clear();
    m_timer.stop();
    // A slide still running would otherwise end on images that are gone.
    m_animation->stop();
    m_targetIndex = -1;
    m_offset = 0;
    m_currentIndex = 0;
    m_currentFrame = QImage();
    m_nextFrame = QImage();
    rebuildIndicators();
    update();
}

void ImageCarouselWidget::startCarousel()
{
    if (m_images.size() >= 2)
        m_timer.start(m_interval);
    rebuildIndicators();
    prepareSlideImages();
    m_offset = 0;
    update();
}

void ImageCarouselWidget::setAutoPlayInterval(int interval)
{
    m_interval = interval;
    m_timer.setInterval(interval);
}

void ImageCarouselWidget::rebuildIndicators()
{
    // takeAt hands over the layout item, but deleting that leaves its widget alive, so both are
    // deleted. The dots go at once, so this must not run inside a dot's own click handler.
    while (QLayoutItem *item = m_dotLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    IconParams white;
    white.icon_path_ = QStringLiteral(":/images/svgs/switch_dot.svg");
    white.size_ = QSize(8, 8);
    white.color_params_ = QStringLiteral("#FFFFFF");
    IconParams dim = white;
    dim.color_params_ = QStringLiteral("#66000000");
    for (int i = 0; i < m_images.size(); ++i) {
        auto *dot = new KiteIconButton(this);
        dot->SetLayoutMargins(QMargins(0, 0, 0, 0));
        dot->setCheckable(true);
        dot->SetBaseIconSize(QSize(8, 8));
        dot->SetIconParams({{KiteButton::Normal, Qt::Checked}, {KiteButton::Disabled, Qt::Checked}}, white);
        dot->SetIconParams({{KiteButton::Hover, Qt::Unchecked}}, white);
        dot->SetIconParams({{KiteButton::Pressed, Qt::Unchecked}}, white);
        dot->SetIconParams({{KiteButton::Normal, Qt::Unchecked}, {KiteButton::Disabled, Qt::Unchecked}}, dim);
        dot->setChecked(i == 0);
        m_dotLayout->addWidget(dot);
        connect(dot, &QAbstractButton::clicked, this, [this, i] { jumpToImage(i); });
    }
}

QImage ImageCarouselWidget::displayFrame(int index)
{
    QImage &image = m_images[index];
    // An image that did not decode stays a null frame: nothing is drawn for it.
    if (image.isNull())
        return QImage();
    image.setDevicePixelRatio(m_devicePixelRatio);
    // At ratio 1.5 the target is 672 x 348 device pixels; an image of 896 x 448 becomes 672 x 336
    // and, marked with the ratio, covers 448 x 224 logical pixels.
    const QSize target(int(std::lround(width() * m_devicePixelRatio)),
                       int(std::lround(height() * m_devicePixelRatio)));
    QImage frame = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    frame.setDevicePixelRatio(m_devicePixelRatio);
    return frame;
}

void ImageCarouselWidget::prepareSlideImages()
{
    const int count = int(m_images.size());
    if (count == 0)
        return;
    // The direction left by startSlideAnimation tells which neighbour comes in. Adding count
    // before the modulo wraps both ends: with 3 images, going back from 0 gives (-1 + 3) % 3 = 2.
    const bool towardsNext = m_animation->direction() == QAbstractAnimation::Backward;
    const int neighbour = ((towardsNext ? m_currentIndex + 1 : m_currentIndex - 1) + count) % count;
    m_currentFrame = displayFrame(m_currentIndex);
    m_nextFrame = displayFrame(neighbour);
}

void ImageCarouselWidget::startSlideAnimation(int direction)
{
    m_animation->stop();
    const int travel = width();
    // For the next image the animation runs backward from its end value 0 to its start value, so
    // the raw value still grows from 0 to 448 and the direction itself records which way the slide
    // goes. setOffset and prepareSlideImages both read it.
    if (direction <= 0) {
        m_animation->setStartValue(travel);
        m_animation->setEndValue(0);
        m_animation->setDirection(QAbstractAnimation::Backward);
    } else {
        m_animation->setStartValue(0);
        m_animation->setEndValue(travel);
        m_animation->setDirection(QAbstractAnimation::Forward);
    }
    m_animation->start();
}

void ImageCarouselWidget::setOffset(int value)
{
    // Going to the next image turns 0 to 448 into 0 to -448, moving the frame left; going back
    // keeps it positive, moving it right.
    m_offset = m_animation->direction() == QAbstractAnimation::Backward ? -value : value;
    update();
}

void ImageCarouselWidget::restartTimer()
{
    m_timer.stop();
    m_timer.start(m_interval);
}

void ImageCarouselWidget::showNextImage()
{
    const int count = int(m_images.size());
    if (count < 2)
        return;
    restartTimer();
    // The order matters: prepareSlideImages reads the direction set by startSlideAnimation and
    // needs the old m_currentIndex, so the index moves on last. A press during the slide already
    // opens the incoming image's link. A call in mid-slide stops the running animation without its
    // finished signal, so the image passed over is not reported as shown.
    startSlideAnimation(-1);
    prepareSlideImages();
    update();
    m_targetIndex = -1;
    m_currentIndex = (m_currentIndex + 1) % count;
}

void ImageCarouselWidget::showPrevImage()
{
    const int count = int(m_images.size());
    if (count < 2)
        return;
    restartTimer();
    startSlideAnimation(1);
    prepareSlideImages();
    update();
    m_targetIndex = -1;
    m_currentIndex = (count + m_currentIndex - 1) % count;
}

void ImageCarouselWidget::autoPlay()
{
    showNextImage();
}

void ImageCarouselWidget::jumpToImage(int index)
{
    if (index == m_currentIndex || index < 0 || index >= m_images.size())
        return;
    // The target need not be a neighbour, so both frames are prepared here instead of in
    // prepareSlideImages; going from 0 to 3, the images between are not shown.
    m_targetIndex = index;
    m_currentFrame = displayFrame(m_currentIndex);
    m_nextFrame = displayFrame(index);
    startSlideAnimation(index > m_currentIndex ? -1 : 1);
    restartTimer();
    m_currentIndex = index;
}

void ImageCarouselWidget::reportExposure(int index)
{
    reportHomeEventWithId(kBanner, QStringLiteral("explore"), index);
    m_exposureReported[index] = true;
}

void ImageCarouselWidget::onAnimationFinished()
{
    // value() gives false for an index with no entry. Reporting waits until here so that an image
    // counts once its slide has ended.
    if (!m_exposureReported.value(m_currentIndex))
        reportExposure(m_currentIndex);
    const bool known = m_currentIndex >= 0 && m_currentIndex < m_images.size();
    int marked = m_currentIndex;
    if (m_targetIndex != -1) {
        if (known)
            m_currentFrame = displayFrame(m_currentIndex);
        marked = m_targetIndex;
    }
    for (int i = 0; i < m_dotLayout->count(); ++i) {
        if (auto *dot = qobject_cast<QAbstractButton *>(m_dotLayout->itemAt(i)->widget()))
            dot->setChecked(i == marked);
    }
    update();
}

void ImageCarouselWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    m_devicePixelRatio = painter.device()->devicePixelRatioF();
    if (m_images.isEmpty())
        return;
    QPainterPath clip;
    // Leaves 224 of the 232 pixels, which an image twice as wide as high fills exactly.
    clip.addRoundedRect(QRectF(rect().adjusted(0, 4, 0, -4)), 6, 6);
    painter.setClipPath(clip);
    painter.drawImage(QPointF(m_offset, 4), m_currentFrame);
    if (!m_nextFrame.isNull()) {
        // The next frame touches the current one: at an offset of -100 it starts at 348 on the
        // right, at 100 it starts at -348 on the left. At 0 it lies just outside, at 448.
        const int x = m_offset > 0 ? m_offset - width() : width() + m_offset;
        painter.drawImage(QPointF(x, 4), m_nextFrame);
    }
}

void ImageCarouselWidget::hideEvent(QHideEvent *event)
{
    KiteFrame::hideEvent(event);
    if (m_timer.isActive()) {
        m_timer.stop();
        m_timerHeld = true;
    }
}

void ImageCarouselWidget::showEvent(QShowEvent *event)
{
    KiteFrame::showEvent(event);
    if (!m_timerHeld)
        return;
    m_timerHeld = false;
    // The images may have been cleared while the widget was hidden, so the count is checked again.
    if (m_images.size() >= 2)
        m_timer.start(m_interval);
}

void ImageCarouselWidget::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    if (m_currentIndex >= m_links.size())
        return;
    const QString link = m_links.at(m_currentIndex);
    reportHomeEventWithIdUrl(kBanner, QStringLiteral("click"), m_currentIndex, link);
    // A press during the slide counts as the showing too, so onAnimationFinished does not report
    // the image again.
    m_exposureReported[m_currentIndex] = true;
    // The links come from server templates: only web pages leave the launcher.
    if (!link.isEmpty())
        openExternalLink(link);
}

void ImageCarouselWidget::enterEvent(QEnterEvent *event)
{
    if (m_leftButton && m_rightButton) {
        m_rightButton->show();
        m_leftButton->show();
    }
    KiteFrame::enterEvent(event);
}

void ImageCarouselWidget::leaveEvent(QEvent *event)
{
    if (m_leftButton && m_rightButton) {
        m_rightButton->hide();
        m_leftButton->hide();
    }
    KiteFrame::leaveEvent(event);
}

void ImageCarouselWidget::resizeEvent(QResizeEvent *event)
{
    KiteFrame::resizeEvent(event);
    // setFixedSize in the constructor comes before the arrows exist; Qt holds back the resize
    // event of a widget not yet shown, so the buttons are there when this runs.
    const int y = height() / 2 - m_leftButton->height() / 2;
    m_leftButton->move(4, y);
    m_rightButton->move(width() - 28, y);
}
