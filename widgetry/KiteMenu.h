#pragma once

#include "BorderRadiusParams.h"
#include "widgetry_global.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QMenu>
#include <QPointer>
#include <QString>

class QWidgetAction;

namespace kite_components {

// The set's pop-up menu. Its look comes from typed setters that are turned into one generated
// style sheet for the ordinary actions; custom items (a KiteFrame with a KiteLabel inside a
// QWidgetAction) are painted per state by the menu itself. It can size itself to its widest
// item, round its window with a mask and pop up exactly above or below a widget.
//
// Style-sheet values wait for the next rebuild unless a setter's last argument asks for one;
// the menu's own background, border and corners are read at every paint.
class WIDGETRY_EXPORT KiteMenu : public QMenu
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteMenu)

public:
    enum ItemState : int { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

    explicit KiteMenu(QWidget *parent = nullptr);
    explicit KiteMenu(const QString &title, QWidget *parent = nullptr);
    ~KiteMenu() override;

    void SetBackgroundColorParams(const QString &color, bool rebuild);
    void SetBorderColorParams(const QString &color, bool rebuild);
    void SetBorderWidth(int width, bool rebuild);
    void SetBorderRadius(const BorderRadiusParams &radius, bool rebuild);
    void SetBorderRadius(int radius, bool rebuild);
    void SetMenuPadding(const QMargins &padding, bool rebuild);
    void SetItemSpacing(int spacing, bool rebuild);

    void SetItemBackgroundColorParams(ItemState state, const QString &color, bool rebuild);
    void SetItemBackgroundColorParams(const QString &color, bool rebuild);
    void SetItemTextColorParams(ItemState state, const QString &color, bool rebuild);
    void SetItemTextColorParams(const QString &color, bool rebuild);
    void SetItemBorderColorParams(ItemState state, const QString &color, bool rebuild);
    void SetItemBorderColorParams(const QString &color, bool rebuild);
    void SetItemBorderWidth(int width, bool rebuild);
    void SetItemBorderRadius(const BorderRadiusParams &radius, bool rebuild);
    void SetItemBorderRadius(int radius, bool rebuild);
    void SetItemMargins(const QMargins &margins, bool rebuild);
    void SetItemMinHeight(int height, bool rebuild);
    void SetItemMaxHeight(int height, bool rebuild);
    void SetItemFixedHeight(int height, bool rebuild);
    void SetItemFontSize(int pixelSize, bool rebuild);
    void SetItemFontWeight(int weight, bool rebuild);

    QWidgetAction *AddCustomItem(const QString &text, const QString &name);
    QWidgetAction *InsertCustomItem(QAction *before, const QString &text, const QString &name);
    QString GetItemText(const QString &name) const;
    bool SetItemText(const QString &name, const QString &text);
    void SetItemTextCentered(bool centered);

    void EnableAutoWidth(int minimumWidth);
    void EnableCustomBackground(bool on);

    void PopupBelowWidget(QWidget *widget, int gap, bool matchWidth);
    void PopupAboveWidget(QWidget *widget, int gap, bool matchWidth);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void RebuildStyleSheet();
    void ApplyAutoWidth();
    void ApplyItemState(QWidget *widget, ItemState state);
    QWidget *CreateStyledItemWidget(const QString &text);
    void UpdateMask();

    QWidgetAction *MakeCustomItem(const QString &text, const QString &name);
    QString ItemBlock(ItemState state) const;
    void RestyleCustomItem(QWidgetAction *action);
    QWidgetAction *FindCustomItem(const QString &name) const;
    QAction *FindAction(const QString &name) const;
    Qt::Alignment ItemTextAlignment() const;
    int HalfSpacing() const { return m_itemSpacing / 2; }

    QString m_backgroundColorParams;
    QString m_borderColorParams;
    int m_borderWidth = 0;
    BorderRadiusParams m_borderRadius;
    QMargins m_menuPadding;
    int m_itemSpacing = 0;
    QHash<ItemState, QString> m_itemBackgroundColors;
    QHash<ItemState, QString> m_itemTextColors;
    QHash<ItemState, QString> m_itemBorderColors;
    int m_itemBorderWidth = 0;
    BorderRadiusParams m_itemBorderRadius;
    QMargins m_itemMargins;
    int m_itemMinHeight = 0;
    int m_itemMaxHeight = 0;
    int m_itemFontSize = 0;
    int m_itemFontWeight = 0;
    QFont::Weight m_itemWeight = QFont::Normal;
    bool m_itemTextCentered = true;
    bool m_autoWidth = false;
    int m_autoMinWidth = 0;
    QList<QPointer<QWidgetAction>> m_customItems;
};

} // namespace kite_components
