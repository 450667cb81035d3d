#pragma once

#include "KiteFrame.h"

#include <QPointer>
#include <QTimer>

class QPainterPath;

namespace kite_components {
class KiteIconTextButton;
class KiteLabel;
} // namespace kite_components

// A small floating card beside a widget of the top bar (the anchor): a rounded translucent dark
// card with an arrow towards the anchor, holding a jump button, an image and a text. It stays
// open while the cursor is on the anchor, on the card or in the gap between them, and closes
// 100 ms after the cursor has left them. Setters that only store a value take effect at the
// next showAt().
class TopBarPopupWidget : public kite_components::KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopBarPopupWidget)

public:
    // Sides of the anchor on which the card opens.
    enum Placement : int { Below = 0, Above = 1, LeftOf = 2, RightOf = 3 };

    explicit TopBarPopupWidget(QWidget *parent = nullptr);
    ~TopBarPopupWidget() override;

    void setPlacement(int placement) { m_placement = placement; }
    void setArrowVisible(bool visible) { m_arrowVisible = visible; }
    void setAnchorSpacing(int spacing) { m_anchorSpacing = spacing; }
    void setButtonVisible(bool visible) { m_buttonShown = visible; }
    void setTextVisible(bool visible) { m_textShown = visible; }
    void setImageVisible(bool visible) { m_imageShown = visible; }

    void setImagePath(const QString &iconPath);
    void setButtonText(const QString &text);

    // Re-anchors, lays out, places and shows the card. Without an anchor it logs, stays where
    // it was and still shows.
    void showAt(QWidget *targetWidget);

    int placement() const { return m_placement; }
    // The anchor's centre along the card's edge that carries the arrow, as last placed; -1
    // stands for the middle of the edge.
    int arrowPosition() const { return m_arrowPosition; }
    // Whether the jump button shows its text shortened.
    bool isButtonTextElided() const;

signals:
    void sJumpBtnClicked();
    void sigHide();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void styleJumpButton();
    void rebuildLayout();
    void adjustPopupSize();
    void updatePosition();
    void syncHoverState();
    void onHideTimeout();
    void showElidedButtonText();
    int side() const;
    QPainterPath cardShape() const;

    QPointer<kite_components::KiteLabel> m_imageLabel;
    QPointer<kite_components::KiteLabel> m_textLabel;
    QPointer<kite_components::KiteIconTextButton> m_jumpButton;
    QPointer<QWidget> m_anchor;
    int m_arrowSize = 10;
    int m_placement = Below;
    bool m_arrowVisible = true;
    int m_anchorSpacing = 4;
    int m_arrowPosition = -1;
    bool m_buttonShown = false;
    bool m_textShown = false;
    bool m_imageShown = false;
    QTimer m_hideTimer{this};
    // Set while hover states are being brought in step, so the events sent on the way do not
    // start another round.
    bool m_syncing = false;
};
