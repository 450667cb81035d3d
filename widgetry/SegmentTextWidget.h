#pragma once

#include "AutoTranslationBase.h"
#include "KiteTextSegment.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

namespace kite_components {

// The text part of a segmented-text button: its runs drawn one after another on one line. It
// lets every mouse event through to the button, which hit-tests against the rectangles of the
// last paint.
class SegmentTextWidget : public QWidget, public AutoTranslationBase
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SegmentTextWidget)

public:
    explicit SegmentTextWidget(QWidget *parent = nullptr);
    ~SegmentTextWidget() override = default;

    void SetSegments(const QList<KiteTextSegment> &segments);
    const QList<KiteTextSegment> &Segments() const { return m_segments; }
    void SetBaseFont(const QFont &font);
    QFont RenderFont() const { return m_renderFont; }
    void SetBaseColor(const QColor &color);
    void SetLinkColors(const QColor &normal, const QColor &hover, const QColor &pressed);
    // Copies the button's hover and press indexes; repaints when they change.
    void SetIndexes(int hovered, int pressed);
    int HoveredIndex() const { return m_hoveredIndex; }
    int PressedIndex() const { return m_pressedIndex; }
    void SetAlignment(Qt::Alignment alignment);
    void SetSizeChangedCallback(std::function<void()> callback);

    // The run under point (in this widget's coordinates), -1 for none or before the first paint.
    int HitTest(const QPoint &point) const;

    QSize sizeHint() const override { return m_contentSize; }
    QSize minimumSizeHint() const override { return m_contentSize; }
    void onLanguageChanged(const QString &language) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void RefreshRenderFont();
    void UpdateContentSize();
    QColor RunColor(int index) const;

    QList<KiteTextSegment> m_segments;
    QFont m_baseFont;
    QFont m_renderFont;
    QColor m_baseColor = Qt::white;
    QColor m_linkColor;
    QColor m_linkHoverColor;
    QColor m_linkPressedColor;
    int m_hoveredIndex = -1;
    int m_pressedIndex = -1;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    QSize m_contentSize{0, 0};
    std::function<void()> m_sizeChangedCallback;
    QList<QRect> m_segmentRects;
};

} // namespace kite_components
