#pragma once

#include "KiteFrame.h"

#include <QGradient>
#include <QImage>
#include <QPixmap>

#include <memory>

// A frosted-glass panel: inside its rounded rectangle it shows a blurred copy of the part of
// the window's background picture that lies behind it, optionally tinted by a gradient. The
// blur is computed from the background image of the window's content frame, not from the
// screen, so videos or widgets between that background and the panel never show in it. The
// blurred crop is cached and rebuilt only on the first paint after a move, resize, show,
// radius change or refreshBackdrop().
class BackdropBlurFrame : public kite_components::KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackdropBlurFrame)

public:
    explicit BackdropBlurFrame(QWidget *parent = nullptr);
    ~BackdropBlurFrame() override;

    // In logical pixels; an equal value changes nothing.
    void setBlurRadius(int radius);
    int blurRadius() const { return m_blurRadius; }
    // For owners whose window background picture has changed.
    void refreshBackdrop();
    // Replaces the frame's own background by the gradient, painted over the blur.
    void setOverlayGradient(const QGradient &gradient);

    // The blurred crop at the device pixel ratio; null before the first paint or when the
    // window has no background picture to blur.
    QPixmap cachedBackdrop() const { return m_cachedBackdrop; }

    // Three horizontal and vertical box passes of width 2 * radius + 1 over the image, padded
    // by 2 * radius transparent pixels, so the edges fade towards transparent. A null image or
    // a radius of 0 or less comes back unchanged.
    static QImage blurImage(const QImage &image, int radius);
    // One box pass over every row (horizontal) or column of source, which must be 32-bit ARGB
    // as target is: running sums per channel over 2 * radius + 1 pixels, positions beyond the
    // ends taking the edge pixel, each channel divided by the window width, truncated.
    static void boxBlurPass(const QImage &source, QImage &target, int radius, bool horizontal);

protected:
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

    void rebuildBackdrop();

private:
    bool hasOverlayGradient() const;
    void syncBorderWithGradient();

    int m_blurRadius = 20;
    bool m_dirty = true;
    QPixmap m_cachedBackdrop;
    std::unique_ptr<QGradient> m_overlayGradient;
    // The border overlay's width while the gradient keeps it from painting; -1 when none is held.
    int m_heldBorderWidth = -1;
};
