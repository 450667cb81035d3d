/*
 * Paints a soft shadow ring around a rectangle from eight pieces: four side bands with linear
 * gradients and four corner pieces with radial ones. The overload taking a ShadowParams fills an
 * empty alpha list and passes on to the other, which grows the content rectangle by the margins
 * and uses the largest margin as the thickness of every piece. All pieces take their colours from
 * one ShadowInk, where index 0 is the inner edge, so bands and corners match in opacity where they
 * meet.
 */
#include "ColorStrings.h"
#include "KiteDrawing.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace kite_components {

namespace {

// One colour combined with a list of opacities, looked up by step from the inner edge outwards.
struct ShadowInk
{
    QColor color;
    QList<double> alphas;

    QColor at(qsizetype i) const
    {
        QColor c = color;
        if (alphas.isEmpty()) {
            c.setAlphaF(0.0);
            return c;
        }
        // Steps past the end repeat the last opacity, so with three entries at(7) uses the third.
        // The clamp keeps the value in the 0 to 1 range that setAlphaF accepts.
        c.setAlphaF(std::clamp(alphas.at(std::min(i, alphas.size() - 1)), 0.0, 1.0));
        return c;
    }
};

// Fades from the inner edge (start) to the outer edge (end) of one side band.
void paintBand(QPainter &painter, const QRect &band, QPointF start, QPointF end,
               const ShadowInk &ink)
{
    // A side becomes zero or negative when the corners use up the whole edge: an outer height of
    // 28 with thickness 10 and radii 5 leaves 28 - 20 - 10 = -2, and no band is drawn.
    if (band.width() <= 0 || band.height() <= 0)
        return;
    double length = std::abs(end.x() - start.x());
    if (length == 0.0)
        length = std::abs(end.y() - start.y());
    // A band 10 pixels wide runs between pixel edges 9 apart, giving n = 10 and stops 0 to 10; the
    // eleventh stop reuses the last of ten opacities. The lower limit of 1 avoids a division by
    // zero for a band one pixel thick.
    const int n = std::max(1, int(length + 1));
    QLinearGradient gradient(start, end);
    for (int i = 0; i <= n; ++i)
        gradient.setColorAt(double(i) / n, ink.at(i));
    painter.fillRect(band, gradient);
}

// Angles follow Qt's arcs: 0 is at three o'clock and positive values run anticlockwise.
struct CornerShape
{
    QPoint corner;      // top-left of the square S
    int outerStart;     // degrees
    int innerStart;
};

// Fills a quarter ring with inner radius k and outer radius w + k. The outline follows the outer
// arc clockwise, steps in to join, returns along the inner arc and closes at start. The value of
// which runs from 0 to 3 clockwise from the top-left corner and must agree with the angles in
// shape.
void paintCorner(QPainter &painter, const CornerShape &shape, int w, int k, int which,
                 const ShadowInk &ink)
{
    const int q = w + k;
    const QRect s(shape.corner, QSize(2 * q, 2 * q));
    // QRect::center() rounds down on an even side, hence the + 1 wherever c is used: a square from
    // 0 to 15 has centre 7, while its true middle is 8.
    const QPoint c = s.center();
    // For a square corner k is 0 and this rectangle is empty, so the inner arc adds nothing and
    // the piece becomes a full quarter disc.
    const QRect inner = s.adjusted(w, w, -w, -w);
    QPointF start;
    QPointF join;
    switch (which) {
    case 0: start = QPointF(s.left(), c.y() + 1); join = QPointF(c.x() + 1, s.top() + w); break;
    case 1: start = QPointF(c.x() + 1, s.top()); join = QPointF(s.right() - w + 1, c.y() + 1); break;
    case 2: start = QPointF(s.right(), c.y() + 1); join = QPointF(c.x() + 1, s.bottom() - w + 1); break;
    default: start = QPointF(c.x() + 1, s.bottom()); join = QPointF(s.left() + w, c.y() + 1); break;
    }
    QPainterPath path;
    path.moveTo(start);
    path.arcTo(QRectF(s), shape.outerStart, -90);
    path.lineTo(join);
    path.arcTo(QRectF(inner), shape.innerStart, 90);
    path.lineTo(start);

    const QPointF centre(c.x() + 1, c.y() + 1);
    QRadialGradient gradient(centre, q, centre);
    // Keeps the divisions below valid when both thickness and radius are 0.
    const double qs = std::max(q, 1);
    const double a = std::clamp(double(k), 0.0, double(q));
    gradient.setColorAt(a / qs, ink.at(0));
    const int n = std::max(1, int(std::lround(q - a)));
    // Spreads the steps between the inner edge and the rim. With w = 10 and k = 5 the inner edge
    // lies at 5/15, step 5 at about 0.667 and step 10 at 1.0. The min stops rounding from pushing
    // a position above 1, which setColorAt rejects.
    for (int i = 1; i <= n; ++i)
        gradient.setColorAt(std::min(1.0, double(i) / n * (1.0 - a / qs) + a / qs), ink.at(i));
    painter.fillPath(path, gradient);
}

} // namespace

void DrawShadow(QPainter &painter, const QRect &content, ShadowParams &params)
{
    // A filled list is used as it stands, so later changes to the widths or max_opacity_ have no
    // effect on it until it is emptied.
    if (params.alpha_list_.isEmpty()) {
        const QMargins &m = params.shadow_widths_;
        const int n = std::max({m.left(), m.top(), m.right(), m.bottom()});
        // Each step divides the opacity by 1/n + 1.1. For n = 10 and max_opacity_ 0.5 the divisor
        // is 1.2, giving about 0.056, then 0.046. With zero margins the loop does not run and 1.0
        // / n is never evaluated.
        for (int i = 0; i < n; ++i)
            params.alpha_list_ << params.max_opacity_ * std::pow(1.0 / n + 1.1, -i) / 9.0;
    }
    DrawShadow(painter, content, params.shadow_widths_, params.radius_, params.alpha_list_,
               params.color_params_);
}

void DrawShadow(QPainter &painter, const QRect &content, const QMargins &widths,
                const RadiusParams &radius, const QList<double> &alphas, const QString &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    ShadowInk ink{color.isEmpty() ? QColor(Qt::black) : ColorStrings::ToColor(color), alphas};
    // A colour string that does not yield a valid colour falls back to black.
    if (!ink.color.isValid())
        ink.color = Qt::black;
    const QRect o = content.adjusted(-widths.left(), -widths.top(), widths.right(), widths.bottom());
    const int w = std::max({widths.left(), widths.top(), widths.right(), widths.bottom()});
    const int tl = radius.top_left_, tr = radius.top_right_;
    const int br = radius.bottom_right_, bl = radius.bottom_left_;

    // Each band leaves thickness plus radius free at both ends for the corner pieces. An outer
    // height of 100 with w = 10 and radii 5 leaves 70 pixels starting 15 below the top.
    const QRect left(o.left(), o.top() + tl + w, w, o.height() - 2 * w - tl - bl);
    paintBand(painter, left, QPointF(left.right(), left.top()), QPointF(left.left(), left.top()), ink);
    const QRect top(o.left() + tl + w, o.top(), o.width() - 2 * w - tl - tr, w);
    paintBand(painter, top, QPointF(top.left(), top.bottom()), QPointF(top.left(), top.top()), ink);
    // QRect::right() and bottom() name the last pixel inside, hence the + 1 here and below: with
    // outer pixels 0 to 99 and w = 10 the band starts at 90.
    const QRect right(o.right() - w + 1, o.top() + tr + w, w, o.height() - 2 * w - tr - br);
    paintBand(painter, right, QPointF(right.left(), right.top()), QPointF(right.right(), right.top()), ink);
    const QRect bottom(o.left() + bl + w, o.bottom() - w + 1, o.width() - 2 * w - bl - br, w);
    paintBand(painter, bottom, QPointF(bottom.left(), bottom.top()),
              QPointF(bottom.left(), bottom.bottom()), ink);

    paintCorner(painter, {QPoint(o.left(), o.top()), 180, 90}, w, tl, 0, ink);
    paintCorner(painter, {QPoint(o.right() - 2 * (w + tr) + 1, o.top()), 90, 0}, w, tr, 1, ink);
    paintCorner(painter, {QPoint(o.right() - 2 * (w + br) + 1, o.bottom() - 2 * (w + br) + 1), 0, -90},
                w, br, 2, ink);
    paintCorner(painter, {QPoint(o.left(), o.bottom() - 2 * (w + bl) + 1), -90, -180}, w, bl, 3, ink);
    painter.restore();
}

} // namespace kite_components
