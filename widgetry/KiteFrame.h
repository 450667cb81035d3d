#pragma once

#include "BorderRadiusParams.h"
#include "KiteBorderFrame.h"
#include "KiteMaskFrame.h"
#include "ScaledImageCache.h"
#include "ShadowParams.h"
#include "widgetry_global.h"

#include <QFrame>
#include <QGradient>
#include <QImage>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

namespace kite_components {

// The painted surface of windows, dialogs and panels: a background (image, colour or gradient)
// in a rounded rectangle with four corner radii, an optional clip of the children to that
// shape, an inner shadow, a border overlay and a stack of dimming layers.
class WIDGETRY_EXPORT KiteFrame : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteFrame)

public:
    explicit KiteFrame(QWidget *parent = nullptr);
    ~KiteFrame() override;

    void SetBackgroundColorParams(const QString &color);
    QString GetBackgroundColorParams() const { return m_backgroundColorParams; }
    void SetBackgroundImage(const QImage &image);
    void SetBackgroundImagePath(const QString &path);
    QImage GetBackgroundImage() const;
    void SetBackgroundGradient(const QGradient &gradient);
    void ClearBackground();

    void SetBorderColorParams(const QString &color);
    void SetBorderWidth(int width);
    void SetBorderRadius(const BorderRadiusParams &radius);
    int GetBorderRadius() const { return m_borderRadius.top_left_; }
    void GetBorderRadius(BorderRadiusParams &radius) const { radius = m_borderRadius; }
    void SetClipEnable(bool enable);

    void SetShadowParams(const ShadowParams &params);
    void SetShadowWidths(const QMargins &widths);
    void SetShadowColor(const QString &color);
    void SetShadowMaxOpacity(double opacity);
    void SetShadowOpacityList(const QList<double> &alphas);
    QMargins GetShadowWidths() const { return m_shadowParams.shadow_widths_; }

    void PushMaskLayer(const QString &color);
    void PopMaskLayer();
    void SetMaskVisible(bool visible);
    bool IsMaskVisible() const { return MaskLayerCount() > 0; }
    int MaskLayerCount() const;
    QPointer<KiteMaskFrame> GetMaskFrame() const;

    // The border overlay, null until the first border call.
    KiteBorderFrame *GetBorderFrame() const { return m_borderFrame; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ensureBorderFrame();
    void applyClipMask();
    void liveLayers(const std::function<void(KiteMaskFrame *)> &visit) const;

    QList<QPointer<KiteMaskFrame>> m_maskLayers;
    QPointer<KiteBorderFrame> m_borderFrame;
    BorderRadiusParams m_borderRadius;
    QString m_backgroundColorParams;
    std::unique_ptr<QImage> m_backgroundImage;
    ScaledImageCache m_scaledBackground;
    std::unique_ptr<QGradient> m_backgroundGradient;
    ShadowParams m_shadowParams;
    bool m_clipEnabled = false;
};

} // namespace kite_components
