#pragma once

#include "KiteButton.h"
#include "KiteLabel.h"

#include <QHBoxLayout>

namespace kite_components {

// The everyday button: an icon label and a text label side by side, with text colour and icon
// kept per state key. It fixes its own size to what its visible parts need, always even wide.
class WIDGETRY_EXPORT KiteIconTextButton : public KiteButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteIconTextButton)

public:
    explicit KiteIconTextButton(QWidget *parent = nullptr);
    ~KiteIconTextButton() override = default;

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

    void SetText(const QString &text);
    QString GetText() const;
    void SetBaseFont(const QFont &font);
    void SetBaseFont(int pixelSize, QFont::Weight weight);
    void SetBaseIconSize(const QSize &size);
    void SetIconVisible(bool visible);
    void SetTextVisible(bool visible);
    void SetIconShowLast();
    void SetLayoutMargins(const QMargins &margins);
    void SetLayoutSpacing(int spacing);
    void SetTextAlignment(Qt::Alignment alignment);
    void SetTextWordWrap(bool wrap);
    void SetFixAlignLeft(bool left);
    void SetLockedWidth(const int &width);
    void ClearLockedWidth();
    bool HasLockedWidth() const;
    void SetAutoExpandWhenFixWidth(bool on);
    void SetMaxWidth(int width);
    void SetMinimumWidth(int width);
    QPointer<KiteLabel> GetIconLabel() const { return m_iconLabel; }
    QPointer<KiteLabel> GetTextLabel() const { return m_textLabel; }
    void AdjustSize();

    void UpdatePaintParams() override;
    void UpdateSubWidgetsPaintParams();
    QSize sizeHint() const override;

protected:
    bool NeedShowTooltips() const override;

private Q_SLOTS:
    void OnSubWidgetsSizeHintChanged();

private:
    // Writes one field of the icon record under every key (or the named keys), creating a
    // default record for a key that has none.
    template <typename F>
    void EditIconRecords(const StateMap *states, F edit);
    QSize CalculateSizeHint() const;
    void AdjustSizeHint();
    void SetSizeHint(const QSize &size);

    int m_layoutSpacing = 0;
    QPointer<QHBoxLayout> m_layout;
    QPointer<KiteLabel> m_iconLabel;
    QPointer<KiteLabel> m_textLabel;
    QMargins m_layoutMargins;
    Qt::Alignment m_textAlignment = Qt::AlignCenter;
    int m_minWidth = 0;
    int m_maxWidth = 9999999;
    QSize m_sizeHint{1, 1};
    int m_lockedWidth = -1;
    bool m_textWordWrap = false;
    bool m_autoExpandWhenFixWidth = false;
};

} // namespace kite_components
