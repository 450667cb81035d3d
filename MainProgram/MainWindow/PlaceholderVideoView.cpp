/*
 * Loads one picture when built and paints it in layers: the shadow, a black rounded area, then the
 * picture clipped to that area. The shadow parameters set both the margins and the corner radii,
 * so setShadowStyle() changes the layout as well as the look.
 */
#include "PlaceholderVideoView.h"

#include "resources/launcherimages.h"

#include "KiteDrawing.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QString kBuiltInPicture = QStringLiteral(":/images/imgs/background/main_thumbnail.png");

} // namespace

PlaceholderVideoView::PlaceholderVideoView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PlaceholderVideoView"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The resources must be registered before the load; otherwise the image stays null and only
    // the black area is painted.
    LauncherImages::ensureRegistered();
    m_picture.load(kBuiltInPicture);
}

PlaceholderVideoView::~PlaceholderVideoView() = default;

void PlaceholderVideoView::setShadowStyle(const kite_components::ShadowParams &params)
{
    m_shadow = params;
    update();
}

void PlaceholderVideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect content = rect().marginsRemoved(m_shadow.shadow_widths_);
    if (!m_shadow.shadow_widths_.isNull())
        kite_components::DrawShadow(painter, content, m_shadow);
    const kite_components::RadiusParams &r = m_shadow.radius_;
    const QPainterPath area = kite_components::GetRoundedRectPath(
        QRectF(content), kite_components::BorderRadiusParams{r.top_left_, r.top_right_,
                                                             r.bottom_right_, r.bottom_left_});
    painter.fillPath(area, Qt::black);
    if (m_picture.isNull())
        return;
    // Cover the area, cropping the picture's excess evenly on both sides.
    const QSizeF scaled = QSizeF(m_picture.size()).scaled(content.size(), Qt::KeepAspectRatioByExpanding);
    // For example, a 1600x900 picture over a 1000x500 area scales to 1000x562.5, so about 31
    // pixels are cut off above and below.
    const QRectF target(QPointF(content.center()) - QPointF(scaled.width(), scaled.height()) / 2.0,
                        scaled);
    // The target may reach beyond the area, and the clip keeps the picture off the shadow and the
    // rounded corners.
    painter.setClipPath(area);
    painter.drawImage(target, m_picture);
}
