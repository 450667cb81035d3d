#pragma once

#include <QImage>
#include <QSize>

namespace kite_components {

// The last smooth scaling of a background picture to a widget's size. Painting asks for it on
// every frame; the picture is scaled again only when the picture, the size or the device pixel
// ratio has changed since the last call.
class ScaledImageCache
{
public:
    const QImage &Get(const QImage &source, const QSize &size, qreal ratio)
    {
        const QSize pixels(qRound(size.width() * ratio), qRound(size.height() * ratio));
        if (m_sourceKey != source.cacheKey() || m_pixels != pixels || m_ratio != ratio
            || m_scaled.isNull()) {
            m_scaled = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_scaled.setDevicePixelRatio(ratio);
            m_sourceKey = source.cacheKey();
            m_pixels = pixels;
            m_ratio = ratio;
        }
        return m_scaled;
    }

private:
    QImage m_scaled;
    qint64 m_sourceKey = 0;
    QSize m_pixels;
    qreal m_ratio = 0.0;
};

} // namespace kite_components
