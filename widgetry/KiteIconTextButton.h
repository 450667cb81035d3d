#pragma once

#include "KiteIconTextButtonBase.h"

namespace kite_components {

// The everyday button: an icon label and a text label side by side, with text colour and icon
// kept per state key. It fixes its own size to what its visible parts need, always even wide.
class WIDGETRY_EXPORT KiteIconTextButton : public KiteIconTextButtonBase
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteIconTextButton)

public:
    explicit KiteIconTextButton(QWidget *parent = nullptr);
    ~KiteIconTextButton() override = default;

    void SetText(const QString &text);
    QString GetText() const;
    void SetTextWordWrap(bool wrap);
    void SetFixAlignLeft(bool left);
    void SetLockedWidth(const int &width);
    void ClearLockedWidth();
    bool HasLockedWidth() const;
    void SetAutoExpandWhenFixWidth(bool on);
    QPointer<KiteLabel> GetTextLabel() const { return m_textLabel; }

protected:
    bool NeedShowTooltips() const override;
    void ApplyBaseFont(const QFont &font) override;
    void ApplyTextAlignment(Qt::Alignment alignment) override;
    void ApplyTextColor(const QString &color) override;
    void AdjustSizeHint() override;

private:
    QSize CalculateSizeHint() const;

    QPointer<KiteLabel> m_textLabel;
    int m_lockedWidth = -1;
    bool m_textWordWrap = false;
    bool m_autoExpandWhenFixWidth = false;
};

} // namespace kite_components
