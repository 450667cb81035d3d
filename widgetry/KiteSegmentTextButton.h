#pragma once

#include "KiteIconTextButtonBase.h"
#include "KiteTextSegment.h"

#include <QList>

namespace kite_components {

class SegmentTextWidget;

// A button whose text is a line of runs, some of them links: a click on a link run emits
// segmentClicked instead of clicking the button. It has an icon label beside the text and sizes
// itself like the icon-and-text button, always even wide.
class WIDGETRY_EXPORT KiteSegmentTextButton : public KiteIconTextButtonBase
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteSegmentTextButton)

public:
    explicit KiteSegmentTextButton(QWidget *parent = nullptr);
    ~KiteSegmentTextButton() override = default;

    void SetSegments(const QList<KiteTextSegment> &segments);
    void AppendSegment(const KiteTextSegment &segment);
    void ClearSegments();
    QList<KiteTextSegment> Segments() const;
    void SetLinkTextColorParams(const QString &normal, const QString &hover,
                                const QString &pressed);

Q_SIGNALS:
    void segmentClicked(int index, const QString &href);

protected:
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void ApplyBaseFont(const QFont &font) override;
    void ApplyTextAlignment(Qt::Alignment alignment) override;
    void ApplyTextColor(const QString &color) override;
    void AdjustSizeHint() override;

private:
    // The run under pos (button coordinates); -1 when the text is hidden or nothing is hit.
    int HitIndex(const QPoint &pos) const;
    bool IsLink(int index) const;
    void SyncTextWidgetIndexes();
    QSize CalculateSizeHint() const;

    QPointer<SegmentTextWidget> m_textWidget;
    int m_hoveredSegment = -1;
    int m_pressedSegment = -1;
};

} // namespace kite_components
