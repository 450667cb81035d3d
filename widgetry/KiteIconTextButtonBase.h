#pragma once

#include "KiteButton.h"
#include "KiteLabel.h"

#include <QHBoxLayout>

namespace kite_components {

// What the icon-and-text buttons have in common: an icon label and a text part side by side in
// one row, text colour and icon kept per state key, and a size fixed to what the visible parts
// need, always even wide. The subclass makes the text part and says how it takes a font, an
// alignment and a colour, and how the row's size follows from its parts.
class WIDGETRY_EXPORT KiteIconTextButtonBase : public KiteButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteIconTextButtonBase)

public:
    ~KiteIconTextButtonBase() override = default;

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

protected:
    static constexpr int kNoMaxWidth = 9999999;

    explicit KiteIconTextButtonBase(QWidget *parent = nullptr);

    // Puts the icon label and textPart into the row and sizes the button; the subclass calls it
    // once from its constructor, right after making textPart.
    void SetUpRow(QWidget *textPart);
    // Makes the button a checkbox: checkable, with the given picture per check state (a stock
    // one where a path is empty) at iconSize (16 x 16 when that is not valid).
    void SetUpAsCheckBox(QSize iconSize, const QString &checkedIconPath,
                         const QString &uncheckedIconPath);

    virtual void ApplyBaseFont(const QFont &font) = 0;
    virtual void ApplyTextAlignment(Qt::Alignment alignment) = 0;
    // color is the state's entry in the text colour table, empty where it has none.
    virtual void ApplyTextColor(const QString &color) = 0;
    virtual void AdjustSizeHint() = 0;

    bool IsTextPartVisible() const;
    // Along the row, what stands before the text: the left margin and border, and the icon with
    // the spacing that parts it from a shown text. Down, the top margin and border, and the
    // icon's height when no text is shown to give the height.
    QSize SizeBeforeText(bool textVisible) const;
    // The right and the bottom margin with the border.
    QSize SizeAfterText() const;
    void SetSizeHint(const QSize &size);

    QPointer<QHBoxLayout> m_layout;
    QPointer<KiteLabel> m_iconLabel;
    Qt::Alignment m_textAlignment = Qt::AlignCenter;
    int m_maxWidth = kNoMaxWidth;
    QSize m_sizeHint{1, 1};
    // With the icon moved last, whether a stretch pushes it to the far end of the row.
    bool m_stretchBeforeLastIcon = false;

protected Q_SLOTS:
    void OnSubWidgetsSizeHintChanged();

private:
    // Writes one field of the icon record under every key (or the named keys), creating a
    // default record for a key that has none.
    template <typename F>
    void EditIconRecords(const StateMap *states, F edit);

    QPointer<QWidget> m_textPart;
    QMargins m_layoutMargins;
    int m_layoutSpacing = 0;
    int m_minWidth = 0;
};

} // namespace kite_components
