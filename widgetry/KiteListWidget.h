/*
 * Keeps the list's style values, its rows and the current row index in members here, apart from
 * the widgets that show them. The inline getters answer from those members, so they never ask a
 * button, layout or scroll bar for a value. A text change takes its own path:
 * KiteListWidgetItem::setData hands the new text to the row's button and then calls back into
 * ApplyItemButtonWidth on the list. Colours are kept in one hash per purpose, keyed by ItemState,
 * while sizes, fonts and margins are single values shared by the rows.
 */
#pragma once

#include "BorderRadiusParams.h"
#include "KiteButton.h"
#include "KiteFrame.h"
#include "widgetry_global.h"

#include <QHash>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QButtonGroup;
class QListWidgetItem;
class QVBoxLayout;

namespace kite_components {

class KiteIconTextButton;
class KiteListWidgetItem;
class KiteScrollArea;

// A single-choice list of text rows made of checkable flat buttons in an exclusive group,
// stacked in a scroll area with an overlay bar. Its row interface follows QListWidget; row
// looks are set per ItemState and turned into the buttons' per-state paint tables.
class WIDGETRY_EXPORT KiteListWidget : public KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteListWidget)

public:
    enum ItemState : int { Normal = 0, Hover = 1, Selected = 2, Disabled = 3 };

    explicit KiteListWidget(QWidget *parent = nullptr);
    // Must be defined where Row is a complete type: m_items holds unique_ptr<Row>, and deleting a
    // Row that is only declared, as it is in this header, would not compile.
    ~KiteListWidget() override;

    void addItem(const QString &text);
    void clear();
    int count() const;
    int currentRow() const { return m_currentRow; }
    QListWidgetItem *item(int row) const;
    void setCurrentRow(int row);
    void setSpacing(int spacing);

    void SetBackgroundColorParams(const QString &color);
    void SetBorderColorParams(const QString &color);
    void SetBorderWidth(int width);
    void SetBorderRadius(const BorderRadiusParams &radius);
    void SetBorderRadius(int radius);
    void SetContentsMargins(const QMargins &margins);
    // Returns the stored m_contentsMargins. It is a different function from
    // QWidget::contentsMargins(), which differs only in its first letter.
    QMargins ContentsMargins() const { return m_contentsMargins; }
    void SetItemSpacing(int spacing);
    int ItemSpacing() const { return m_itemSpacing; }
    void SetFontFamily(const QString &family);
    void SetFontSize(int pixelSize);
    void SetFontWeight(int weight);
    void SetItemHeight(int height);
    void SetItemPadding(const QMargins &padding);
    void SetItemBackgroundColorParams(const QString &color);
    void SetItemBackgroundColorParams(ItemState state, const QString &color);
    void SetItemBackground(ItemState state, const QString &color);
    void SetItemTextColorParams(const QString &color);
    void SetItemTextColorParams(ItemState state, const QString &color);
    void SetItemBorderColorParams(const QString &color);
    void SetItemBorderColorParams(ItemState state, const QString &color);
    void SetItemBorderWidth(int width);
    void SetItemBorderRadius(const BorderRadiusParams &radius);
    void SetItemBorderRadius(int radius);
    void SetItemTextAlignment(Qt::Alignment alignment);
    Qt::Alignment ItemTextAlignment() const { return m_itemTextAlignment; }

    void SetScrollBarWidth(int width);
    void SetScrollBarBackgroundColorParams(const QString &color);
    void SetScrollBarHandleColorParams(const QString &color);
    void SetScrollBarHandleMinHeight(int height);
    void SetScrollBarHandleBorderRadius(int radius);
    void SetScrollBarHideArrows(bool hide);
    void setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy policy);
    void setVerticalScrollBarPolicy(Qt::ScrollBarPolicy policy);

Q_SIGNALS:
    void currentRowChanged(int currentRow);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Lets KiteListWidgetItem::setData call the private ApplyItemButtonWidth after it has changed
    // a button's text.
    friend class KiteListWidgetItem;
    struct Row;
    using StateColours = QHash<ItemState, QString>;
    using ButtonSetter = void (KiteIconTextButton::*)(const KiteButton::StateMap &, const QString &);

    void OnRowClicked(int id);
    void ApplyStyleToAllButtons();
    void ApplyStyleToButton(KiteIconTextButton *button);
    void ApplyFont(KiteIconTextButton *button);
    void ApplyStateColours(KiteIconTextButton *button, const StateColours &primary,
                           const StateColours &fallback, ButtonSetter setter);
    // The pointer can be null: KiteListWidgetItem::setData passes on its QPointer without testing
    // it, and that reads as null once the button has been destroyed.
    void ApplyItemButtonWidth(KiteIconTextButton *button);
    void RefitRow(KiteIconTextButton *button);
    void ApplyItemLayout();
    void UpdateScrollContentGeometry();
    void SyncChromeBackground();
    void SyncScrollBarStyle();

    KiteScrollArea *m_scrollArea = nullptr;
    QWidget *m_scrollContent = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QButtonGroup *m_buttonGroup = nullptr;
    // Each Row sits in its own allocation, so a Row's address stays valid when the vector grows
    // and moves its pointers. Erasing an entry destroys its Row.
    std::vector<std::unique_ptr<Row>> m_items;
    // -1 means that no row is current, which is also the state of a new list.
    int m_currentRow = -1;
    QMargins m_contentsMargins;
    int m_itemSpacing = 0;
    QString m_backgroundColorParams;
    QString m_borderColorParams;
    int m_borderWidth = 0;
    BorderRadiusParams m_borderRadius;
    int m_fontSize = 0;
    QString m_fontFamily;
    int m_fontWeight = 0;
    int m_itemHeight = 0;
    QMargins m_itemPadding;
    StateColours m_itemBackgroundColorParams;
    // A background table separate from m_itemBackgroundColorParams, so a state may have an entry
    // in one and none in the other.
    StateColours m_itemBackgrounds;
    StateColours m_itemTextColors;
    StateColours m_itemBorderColors;
    int m_itemBorderWidth = 0;
    BorderRadiusParams m_itemBorderRadius;
    Qt::Alignment m_itemTextAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    int m_scrollBarWidth = 0;
    QString m_scrollBarBackgroundColorParams;
    QString m_scrollBarHandleColorParams;
    int m_scrollBarHandleMinHeight = 0;
    int m_scrollBarHandleBorderRadius = 0;
    bool m_scrollBarHideArrows = false;
};

} // namespace kite_components
