#pragma once

#include "KiteFrame.h"
#include "ShadowParams.h"
#include "widgetry_global.h"

#include <QFrame>
#include <QPointer>
#include <QScreen>

class QPainter;
class QVBoxLayout;

namespace kite_components {

// The outer shell of every window and dialog: a frameless translucent top-level frame whose
// only child is the content frame, inside a transparent band where the shell paints a soft drop
// shadow. Sizes and positions that callers pass refer to the content frame.
class WIDGETRY_EXPORT KiteShadowFrame : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteShadowFrame)

public:
    explicit KiteShadowFrame(const QString &name, QWidget *parent = nullptr);
    ~KiteShadowFrame() override;

    QString GetName() const { return m_name; }

    // Forwarding to the content frame.
    void SetBackgroundColorParams(const QString &color);
    void SetContentFrameBackgroundColorParams(const QString &color);
    void SetBackgroundImagePath(const QString &path);
    void SetContentFrameBackgroundImagePath(const QString &path);
    void SetBorderWidth(int width);
    void SetContentFrameBorderWidth(int width);
    void SetContentFrameBorderColorParams(const QString &color);
    void SetContentFrameClipEnabled(bool enabled);
    void SetContentFrameMaskVisible(bool visible);
    void PushContentFrameMaskLayer(const QString &color);
    void PopContentFrameMaskLayer();
    bool IsContentFrameMaskVisible() const;
    QString GetContentFrameBackgroundColorParams() const;
    int GetBorderRadius() const;
    void SetContentMinimumSize(const QSize &size);
    void SetContentMinimumSize(int width, int height);
    void SetContentMaximumSize(const QSize &size);
    void SetContentMaximumSize(int width, int height);
    void SetContentMinimumWidth(int width);
    void SetContentMaximumWidth(int width);
    virtual KiteFrame *GetShadowContentFrame();

    // Content size and position.
    void SetContentFixedWidth(int width);
    void SetContentFixedHeight(int height);
    void SetContentFixedSize(const QSize &size);
    void SetContentFixedSize(int width, int height);
    void ResizeContentSize(const QSize &size);
    void ResizeContentSize(int width, int height);
    void Move(const QPoint &point);
    void Move(int x, int y);
    QMargins GetLayoutMargins() const;
    QMargins GetInnerShadowWidths() const { return GetLayoutMargins(); }
    void SetLayoutMargins(const QMargins &margins);
    virtual void SetSizeAdaptive(bool adaptive);

    // Shadow and window.
    virtual void SetShadowWidths(const QMargins &widths);
    void SetShadowWidth(int width);
    QMargins GetShadowWidths() const { return m_shadowParams.shadow_widths_; }
    void SetShadowParams(const ShadowParams &params);
    void SetShadowOpacityList(const QList<double> &alphas);
    void SetMaxShadowOpacity(double opacity);
    virtual void SetBorderRadius(int radius);
    void SetWindowOpacity(double opacity);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void EnsureOuterMatchesContent();
    void HandleScreenDpiChange();
    void ApplyCompositing(bool composited);
    void PaintWithoutCompositor(QPainter &painter);
    QColor CornerColour(const QPoint &corner) const;

    QString m_name;
    QPointer<KiteFrame> m_contentFrame;
    ShadowParams m_shadowParams;
    QPointer<QScreen> m_screen;
    QSize m_fixedContentSize{-1, -1};
    bool m_fixedWidth = false;
    bool m_fixedHeight = false;
    bool m_adjusting = false;
    // Without a compositor the band would show black: the layout margins are then 0 and the
    // margins asked for are kept here until a compositor appears.
    bool m_composited = true;
    QMargins m_wantedMargins;
};

} // namespace kite_components
