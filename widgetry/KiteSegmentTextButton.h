#pragma once

#include "KiteButton.h"
#include "KiteLabel.h"
#include "KiteTextSegment.h"

#include <QHBoxLayout>
#include <QList>

namespace kite_components {

class SegmentTextWidget;

// A button whose text is a line of runs, some of them links: a click on a link run emits
// segmentClicked instead of clicking the button. It has an icon label beside the text and sizes
// itself like the icon-and-text button, always even wide.
class WIDGETRY_EXPORT KiteSegmentTextButton : public KiteButton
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

    void SetTextColorParams(const QString &color);
    void SetTextColorParams(const StateMap &states, const QString &color);
    void SetIconParams(const IconParams &params);
    void SetIconParams(const StateMap &states, const IconParams &params);
    void SetIconPath(const QString &path);
    void SetIconPath(const StateMap &states, const QString &path);
    void SetIconImage(const QImage &image);
    void SetIconImage(const StateMap &states, const QImage &image);
    void SetIconOpacity(double opacity);
    void SetIconOpacity(const StateMap &states, double opacity);
    void SetIconBackgroundColorParams(const QString &color);
    void SetIconBackgroundColorParams(const StateMap &states, const QString &color);
    void ClearParamsHash(bool icon, bool text);

    void SetBaseFont(const QFont &font);
    void SetBaseFont(int pixelSize, QFont::Weight weight);
    void SetBaseIconSize(const QSize &size);
    void SetIconVisible(bool visible);
    void SetTextVisible(bool visible);
    void SetIconShowLast();
    void SetLayoutMargins(const QMargins &margins);
    void SetLayoutSpacing(int spacing);
    void SetTextAlignment(Qt::Alignment alignment);
    void SetMaxWidth(int width);
    void SetMinimumWidth(int width);
    QPointer<KiteLabel> GetIconLabel() const { return m_iconLabel; }
    void AdjustSize();

    void UpdatePaintParams() override;
    void UpdateSubWidgetsPaintParams();
    QSize sizeHint() const override;

Q_SIGNALS:
    void segmentClicked(int index, const QString &href);

protected:
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private Q_SLOTS:
    void OnSubWidgetsSizeHintChanged();

private:
    // Writes one field of the icon record under every key (or the named keys), creating a
    // default record for a key that has none.
    template <typename F>
    void EditIconRecords(const StateMap *states, F edit);
    void ApplyBaseColorFromState();
    // The run under pos (button coordinates); -1 when the text is hidden or nothing is hit.
    int HitIndex(const QPoint &pos) const;
    bool IsLink(int index) const;
    void SyncTextWidgetIndexes();
    QSize CalculateSizeHint() const;
    void AdjustSizeHint();
    void SetSizeHint(const QSize &size);

    QPointer<QHBoxLayout> m_layout;
    QPointer<KiteLabel> m_iconLabel;
    QPointer<SegmentTextWidget> m_textWidget;
    QMargins m_layoutMargins;
    int m_layoutSpacing = 0;
    Qt::Alignment m_textAlignment = Qt::AlignCenter;
    int m_minWidth = 0;
    int m_maxWidth = 9999999;
    QSize m_sizeHint{1, 1};
    int m_hoveredSegment = -1;
    int m_pressedSegment = -1;
};

} // namespace kite_components
