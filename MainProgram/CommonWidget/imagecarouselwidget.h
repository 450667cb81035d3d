#pragma once

#include "KiteFrame.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimer>

class QHBoxLayout;
class QPropertyAnimation;

namespace kite_components {
class KiteIconButton;
} // namespace kite_components

// The home page's banner: a fixed 448 x 232 area showing one image at a time. It slides to the
// next image on a timer, to the next or previous one through two arrows shown while the
// pointer is over it, and to any image through a row of dots. A press opens the current
// image's link. An image's first showing and every press are reported as "home" events.
class ImageCarouselWidget : public kite_components::KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageCarouselWidget)
    // Horizontal position, in logical pixels, of the current frame while it slides.
    Q_PROPERTY(int offset READ offset WRITE setOffset)

public:
    explicit ImageCarouselWidget(QWidget *parent = nullptr);
    ~ImageCarouselWidget() override;

    // Appends the image (a null one shows nothing) and its link; the first image's showing is
    // reported at once. Nothing starts until startCarousel.
    void addImage(const QImage &image, const QString &link);
    // Removes every image and dot and stops the timer and a running slide.
    void clearImages();
    // Makes one dot per image, prepares the frames and, with two or more images, starts the
    // timer.
    void startCarousel();
    // In milliseconds; a running timer restarts with it, a stopped one stays stopped.
    void setAutoPlayInterval(int interval);

    int offset() const { return m_offset; }
    void setOffset(int value);

public slots:
    void showNextImage();
    void showPrevImage();
    void autoPlay();
    void onAnimationFinished();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // While the window is minimised or hidden nobody sees a slide: the timer waits, and an
    // image slid to meanwhile would count as shown.
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void prepareSlideImages();
    void startSlideAnimation(int direction);
    void rebuildIndicators();
    void jumpToImage(int index);
    // The image at index (which must exist) at the paint device's ratio, fitted into the
    // widget's size.
    QImage displayFrame(int index);
    void restartTimer();
    void reportExposure(int index);
    kite_components::KiteIconButton *makeArrow(const QString &name, const QString &iconPath);

    QList<QImage> m_images;
    QList<QString> m_links;
    QMap<int, bool> m_exposureReported;
    int m_currentIndex = 0;
    int m_targetIndex = -1;
    int m_interval = 16000;
    int m_offset = 0;
    QImage m_currentFrame;
    QImage m_nextFrame;
    QTimer m_timer;
    // The timer was running when the widget was hidden; it starts again when it is shown.
    bool m_timerHeld = false;
    kite_components::KiteIconButton *m_leftButton = nullptr;
    kite_components::KiteIconButton *m_rightButton = nullptr;
    QHBoxLayout *m_dotLayout = nullptr;
    QPropertyAnimation *m_animation = nullptr;
    double m_devicePixelRatio = 1.0;
};
