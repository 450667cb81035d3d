/*
 * Declares the free functions with which widgets load and alter images, paint shadows and rounded
 * shapes, shorten text, query other widgets and post tasks. KiteFrame, for one, takes its outline
 * from GetRoundedRectPath and its shadow from DrawShadow.
 */
#pragma once

#include "BorderRadiusParams.h"
#include "IconParams.h"
#include "RadiusParams.h"
#include "ShadowParams.h"
#include "SvgParams.h"
#include "widgetry_global.h"

#include <QImage>
#include <QList>
#include <QMargins>
#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>

#include <functional>

// Named only by pointer, reference or QPointer below, so forward declarations are enough; a source
// file that uses these classes must include their headers itself.
class QPainter;
class QTextDocument;
class QWidget;

// Drawing helpers shared by every widget of the set. They keep no state and no caches, so each
// may run on any thread; PostUiTask hands results back to the user-interface thread.
namespace kite_components {

// Icon images.
WIDGETRY_EXPORT QImage GetImage(const IconParams &params);
// The result goes into the first argument; the second is only read.
WIDGETRY_EXPORT void AdjustIconParams(IconParams &out, const IconParams &in);
WIDGETRY_EXPORT QByteArray GetSvgData(const IconParams &params);
WIDGETRY_EXPORT QImage GetImageFromSvg(const IconParams &params);
WIDGETRY_EXPORT QImage GetImageFromSvg(const SvgParams &params);
WIDGETRY_EXPORT QImage GetScaledImage(const QImage &image, const QSize &size);
WIDGETRY_EXPORT QImage GetTranslucentImage(const QImage &image, double opacity);
WIDGETRY_EXPORT QImage GetRoundBorderBackgroundImage(const QImage &image, int border,
                                                     const QString &borderColor,
                                                     const QString &backgroundColor);
WIDGETRY_EXPORT QImage GetBorderBackgroundImage(const QImage &image, int border,
                                                const QString &borderColor,
                                                const QString &backgroundColor, int radius);
WIDGETRY_EXPORT bool IsSvg(const QString &path);
WIDGETRY_EXPORT QImage GetImageFromEncodeImgFile(const QString &path);

// Shadows and shapes.
WIDGETRY_EXPORT void DrawShadow(QPainter &painter, const QRect &content, ShadowParams &params);
// Takes the shadow's values one by one as const references, so temporaries will do, whereas the
// overload above needs a ShadowParams object that may be modified.
WIDGETRY_EXPORT void DrawShadow(QPainter &painter, const QRect &content, const QMargins &widths,
                                const RadiusParams &radius, const QList<double> &alphas,
                                const QString &color);
// KiteFrame uses this path for both its clip mask and its background, so a change of the outline
// affects both.
WIDGETRY_EXPORT QPainterPath GetRoundedRectPath(const QRectF &rect,
                                                const BorderRadiusParams &radius);
WIDGETRY_EXPORT void DrawRoundedRect(QPainter *painter, const QRectF &rect,
                                     const BorderRadiusParams &radius);
WIDGETRY_EXPORT void MultiLineTextElide(QTextDocument *document, int width, int maxLines,
                                        bool extraCut);

// Widgets and the cursor.
WIDGETRY_EXPORT bool IsUnderMouse(QWidget *widget);
// Entries are QPointers, so one reads null once its widget has been destroyed.
WIDGETRY_EXPORT bool IsUnderMouse(const QList<QPointer<QWidget>> &widgets);
WIDGETRY_EXPORT bool IsVisibleToParent(QWidget *widget);
WIDGETRY_EXPORT QWidget *GetRootParentWindow(QWidget *widget);
// std::function needs a copyable callable, so a lambda that captures a std::unique_ptr will not
// compile here.
WIDGETRY_EXPORT void PostUiTask(std::function<void()> task);

} // namespace kite_components
