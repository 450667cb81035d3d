/*
 * Declares a drop-down selector that owns the items, the selection and the styling of both the
 * closed box and its open list. The list is a separate popup widget that holds a pointer back to
 * the box and asks it for rows, current index and a PopupLook when it measures, paints or handles
 * the mouse. User input in the list comes back through the OnPopup hooks. A new style value for
 * the rows therefore has to be stored here and carried in PopupLook before the popup can use it.
 */
#pragma once

#include "AutoTranslationBase.h"
#include "BorderRadiusParams.h"
#include "KiteIconButton.h"
#include "KiteLineEditOld.h"
#include "widgetry_global.h"

#include <QList>
#include <QMap>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

namespace kite_components {

// The forward declaration is enough because this header only stores and returns the pointer. The
// popup's source file includes this header in turn, so including the popup here would tie the two
// together.
class KiteComboBoxPopup;

// The widget set's drop-down selector. It paints itself from per-state colour tables and shows
// its list in a popup window of its own. Items may be translation keys; each item keeps its
// key (empty for a literal text), so a language change re-translates exactly the rows the box
// holds.
class WIDGETRY_EXPORT KiteComboBox : public QWidget, public AutoTranslationBase
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteComboBox)

public:
    // These values are keys of the colour tables, not slots of the arrays in PopupLook. Selected
    // is 3 here but sits in slot 2 there, so a State must not be used directly as an index into
    // those arrays.
    enum State : int { Normal = 0, Hover = 1, Pressed = 2, Selected = 3, Disabled = 4 };
    using ColorTable = QMap<State, QString>;

    explicit KiteComboBox(QWidget *parent = nullptr);
    ~KiteComboBox() override;

    // Items and selection.
    void addItem(const QString &text, bool translate = false);
    void addItems(const QList<QString> &texts, bool translate = false);
    void clear();
    void removeItem(int index);
    void setCurrentIndex(int index);
    void setCurrentText(const QString &text);
    QString currentText() const;
    // The value is -1 while nothing is selected. The popup relies on this: a negative index
    // scrolls its list to the top and matches no row when the selected one is painted.
    int currentIndex() const { return m_currentIndex; }
    int count() const { return int(m_items.size()); }
    QString itemText(int index) const;
    // Returns the list by value, which is cheap because QList shares its data until one side
    // changes it. The popup walks this copy to find the widest text.
    QList<QString> Items() const { return m_items; }
    bool isEditable() const { return m_editable; }
    KiteLineEditOld *lineEdit() const;
    void setEditable(bool editable);

    // Box look.
    void SetBackgroundColorParams(const QString &color);
    void SetBackgroundColorParams(State state, const QString &color);
    void SetTextColorParams(const QString &color);
    void SetTextColorParams(State state, const QString &color);
    void SetBorderColorParams(const QString &color);
    void SetBorderColorParams(State state, const QString &color);
    void SetBorderWidth(int width);
    void SetBorderRadius(int radius);
    void SetBorderRadius(const BorderRadiusParams &radius);
    void SetPadding(const QMargins &padding);
    void SetFontSize(int pixelSize);
    void SetFontWeight(int weight);
    void SetDownArrowImage(const QString &path);
    void SetDownArrowImageOnPopup(const QString &path);
    void SetDownArrowSize(const QSize &size);
    void SetDropDownPaddingRight(int padding);
    void SetClearButtonVisible(bool visible);

    // Popup and row look.
    void SetPopupBackgroundColorParams(const QString &color);
    void SetPopupBorderColorParams(const QString &color);
    void SetPopupBorderWidth(int width);
    void SetPopupBorderRadius(int radius);
    void SetPopupBorderRadius(const BorderRadiusParams &radius);
    void SetPopupPadding(const QMargins &padding);
    void SetPopupMaxHeight(int height);
    void SetPopupMinWidth(int width);
    void SetPopupMarginTop(int margin);
    void SetPopupXOffset(int offset);
    void SetPopupFontSize(int pixelSize);
    void SetPopupFontWeight(int weight);
    void SetItemPadding(const QMargins &padding);
    void SetItemBackgroundColorParams(const QString &color);
    void SetItemBackgroundColorParams(State state, const QString &color);
    void SetItemTextColorParams(const QString &color);
    void SetItemTextColorParams(State state, const QString &color);
    void SetItemBorderRadius(int radius);
    void SetItemBorderRadius(const BorderRadiusParams &radius);
    void SetItemFixedHeight(int height);
    void SetItemFontSize(int pixelSize);
    void SetItemFontWeight(int weight);
    void SetItemSpacing(int spacing);
    void SetItemTextAlignment(Qt::Alignment alignment);
    void SetItemClearButtonImage(const QString &path);
    void SetItemClearButtonSize(const QSize &size);
    void SetItemClearButtonVisible(bool visible);

    // Read back by the popup at every layout and paint.
    QString ItemBgColorParams(int state) const;
    QString ItemTextColorParams(int state) const;
    BorderRadiusParams ItemBorderRadiusParams() const { return m_itemRadius; }
    QPixmap ItemClearButtonPixmap() const { return m_itemClearPixmap; }
    QSize ItemClearButtonSize() const { return m_itemClearSize; }
    bool ItemClearButtonVisible() const { return m_itemClearVisible; }
    int ItemFixedHeight() const { return m_itemFixedHeight; }
    int ItemFontSize() const { return m_itemFontSize; }
    int ItemFontWeight() const { return m_itemFontWeight; }
    QMargins ItemPadding() const { return m_itemPadding; }
    int ItemSpacing() const { return m_itemSpacing; }
    Qt::Alignment ItemTextAlignment() const { return m_itemAlignment; }
    QString PopupBgColorParams() const { return m_popupBackground; }
    QString PopupBorderColorParams() const { return m_popupBorderColor; }
    BorderRadiusParams PopupBorderRadiusParams() const { return m_popupRadius; }
    int PopupBorderWidth() const { return m_popupBorderWidth; }
    int PopupFontSize() const { return m_popupFontSize; }
    int PopupFontWeight() const { return m_popupFontWeight; }
    int PopupMaxHeight() const { return m_popupMaxHeight; }
    QMargins PopupPadding() const { return m_popupPadding; }
    QFont ItemDrawFont() const;
    int ItemClearButtonReservedWidth() const;

    // Everything the popup lays out and paints its rows with, read in one call.
    struct PopupLook
    {
        // The popup uses this one font both to measure the text and to draw it. If the two
        // differed, the row heights and the window width would no longer fit what is painted.
        QFont item_font_;
        // A value above 0 is the exact row height and the vertical padding is then not added. With
        // 0 the height is the font height plus top and bottom padding, for example 16 + 6 + 6 =
        // 28.
        int item_fixed_height_ = 0;
        QMargins item_padding_;
        // Pixels between two neighbouring rows, not above the first or below the last. A row of 28
        // with a spacing of 2 makes the next row start 30 pixels lower, which is also one wheel
        // step.
        int item_spacing_ = 0;
        Qt::Alignment item_alignment_;
        BorderRadiusParams item_radius_{};
        // By row state: Normal, Hover and Selected (the states a row can be in).
        QString item_backgrounds_[3];
        // Uses the same slots as item_backgrounds_, so one index picks the matching text and
        // background colours of a row.
        QString item_texts_[3];
        bool item_clear_visible_ = false;
        QSize item_clear_size_;
        // Width kept free for the clear button at the right end of a row. When above 0 it replaces
        // the right item padding while painting, but it is added to that padding when the window
        // width is worked out.
        int item_clear_reserved_width_ = 0;
        QPixmap item_clear_pixmap_;
        QString background_;
        QString border_color_;
        // A border is drawn only when this is above 0 and border_color_ is not empty.
        int border_width_ = 0;
        // Besides rounding the window, the two right-hand radii shorten the track of the scroll
        // indicator, which keeps it out of the curved corners.
        BorderRadiusParams radius_{};
        QMargins padding_;
        // Upper limit of the window height, where 0 means no limit. The list scrolls once its
        // content is taller than this.
        int max_height_ = 0;
    };
    // Returns a snapshot by value. A caller that keeps it through one layout or paint works with
    // consistent values, but must fetch a new one to see a later style change.
    PopupLook GetPopupLook() const;

    KiteComboBoxPopup *GetPopup() const { return m_popup; }
    KiteIconButton *GetClearButton() const;
    bool IsPopupShown() const { return m_popupShown; }

    // Hooks of the popup.
    void OnPopupItemActivated(int row);
    // The popup does not hide itself after this call, so the list stays open unless the box closes
    // it.
    void OnPopupItemClearClicked(int row);
    // Called from the popup's hide event, whatever caused the hiding, after the popup has reset
    // its hovered row and scroll position.
    void OnPopupHidden();

    void ShowPopup();
    void HidePopup();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void onLanguageChanged(const QString &language) override;

signals:
    void currentIndexChanged(int index);
    void currentTextChanged(const QString &text);
    void activated(int index);
    void itemRemoved(const QString &text);
    void itemRemoveRequested(int index);
    void clearButtonClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void ApplyBoxFont();
    State CurrentBoxState() const;
    bool IsDownArrowVisible() const;
    bool HasArrowSize() const;
    int DownArrowReservedWidth() const;
    int ClearButtonReservedWidth() const;
    void LayoutLineEdit();
    void LayoutClearButton();
    void UpdateClearButtonVisible();
    void RefreshChromeLayout();
    void ReloadArrowPixmaps();
    void ReloadItemClearPixmap();
    void RelayoutVisiblePopup();
    void SelectFirstIfNone();
    void SetEditTextQuietly(const QString &text);
    void CreateLineEdit();
    void PaintText(QPainter &painter, State state);
    void PaintArrow(QPainter &painter);

    QList<QString> m_items;
    int m_currentIndex = -1;
    QList<QString> m_keys;
    ColorTable m_backgroundColors;
    ColorTable m_textColors;
    ColorTable m_borderColors;
    int m_borderWidth = 0;
    BorderRadiusParams m_radius;
    QMargins m_padding;
    int m_fontSize = 0;
    int m_fontWeight = 0;
    int m_dropDownPaddingRight = 0;
    QString m_arrowImage;
    QString m_arrowImageOnPopup;
    QSize m_arrowSize;
    QPixmap m_arrowPixmap;
    QPixmap m_arrowPixmapOnPopup;
    bool m_clearButtonEnabled = false;
    // A QPointer turns null by itself when the button is destroyed elsewhere, so test it before
    // use.
    QPointer<KiteIconButton> m_clearButton;
    QString m_popupBackground;
    QString m_popupBorderColor;
    int m_popupBorderWidth = 0;
    BorderRadiusParams m_popupRadius;
    int m_popupMarginTop = 0;
    QMargins m_popupPadding;
    int m_popupFontSize = 0;
    int m_popupFontWeight = 0;
    int m_popupMaxHeight = 0;
    int m_popupMinWidth = 0;
    int m_popupXOffset = 0;
    QMargins m_itemPadding;
    BorderRadiusParams m_itemRadius;
    ColorTable m_itemTextColors;
    ColorTable m_itemBackgroundColors;
    int m_itemFontSize = 0;
    int m_itemFontWeight = 0;
    int m_itemFixedHeight = 0;
    // Handed to the text drawing as flags. It shifts only text shorter than its area, since longer
    // text is cut with an ellipsis to fit the width.
    Qt::Alignment m_itemAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    int m_itemSpacing = 2;
    bool m_itemClearVisible = false;
    QString m_itemClearImage = QStringLiteral(":/kite_components/svgs/edit_clear.svg");
    QSize m_itemClearSize{20, 20};
    QPixmap m_itemClearPixmap;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_popupShown = false;
    bool m_editable = false;
    QPointer<KiteLineEditOld> m_lineEdit;
    // The popup's constructor takes the box as its QWidget parent, so Qt deletes the popup
    // together with the box.
    KiteComboBoxPopup *m_popup = nullptr;
};

} // namespace kite_components
