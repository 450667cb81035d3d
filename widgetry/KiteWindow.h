/*
 * Gathers the state and entry points of a window that is assembled from child widgets and driven
 * by events. The setters defined inline here just store a flag, a colour string or a list, so
 * calling one causes no repaint by itself. Mouse events come in from outside through the three
 * Process functions along with the object that received them, while close, hide, show and move
 * events arrive through Qt's own virtual handlers. Child parts and other windows are held by
 * QPointer, which turns null when the object is destroyed, so a stored part or list entry can be
 * null at the time it is read.
 */
#pragma once

#include "KiteShadowFrame.h"
#include "widgetry_global.h"

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

class QHBoxLayout;

namespace kite_components {

// Pointers to these types are enough for this header. Code that calls into a part returned by a
// getter has to include that part's own header.
class KiteFrame;
class KiteIconButton;
class KiteLabel;
class KiteLineFrame;

// The frameless titled window every program window and dialog derives from: a 48 px title bar
// (title, warning tip, close button) above a content frame for the caller's widgets, with popup
// and close-on-deactivation modes, dragging by chosen widgets, dimming of the ancestor windows
// while shown, centring and deferred showing.
class WIDGETRY_EXPORT KiteWindow : public KiteShadowFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteWindow)

public:
    explicit KiteWindow(const QString &name, QWidget *parent = nullptr);
    ~KiteWindow() override;

    // Parts of the window.
    KiteFrame *GetWindowContentFrame() const;
    KiteFrame *GetTitleFrame() const;
    KiteFrame *GetTitleContentsFrame() const;
    KiteFrame *GetTitleButtonsFrame() const;
    KiteFrame *GetTitleLabelContainerFrame() const;
    // Handed out as a QPointer, so a caller that keeps it sees null once the button is destroyed.
    // The frame getters above return raw pointers, which give no such sign.
    QPointer<KiteIconButton> GetCloseButton() const { return m_closeButton; }
    // Returns a copy of the list, so editing the result leaves the window's own list as it was.
    QList<QPointer<QWidget>> GetRelativeWidgetList() const { return m_relativeWidgets; }

    // Title.
    void SetTitleText(const QString &text);
    void SetTitleVisible(bool visible);
    void SetTitleTextVisible(bool visible);
    void SetTitleContainerVisible(bool visible);
    void SetTitleBaseFont(const QFont &font);
    void SetTitleBaseFont(int pixelSize, QFont::Weight weight);
    void SetTitleContentMargins(const QMargins &margins);
    void SetLineVisible(bool visible);
    void SetTipButtonVisible(bool visible);
    void SetTipButtonToolTip(const QString &text);
    void SetCloseButtonVisible(bool visible);
    void SetTitleButtonSize(const QSize &size, const QMargins &margins);
    void SetCustomTitleBar(const QString &title, int width, const QString &icon);
    void SetCustomTitleText(const QString &text);
    void EnableTitleWidthDiffColor(const QString &color, int width);

    // Behaviour switches.
    void SetPopup(bool popup) { m_popup = popup; }
    bool IsPopup() const { return m_popup; }
    void SetCloseWhenCloseButtonClicked(bool close) { m_closeOnCloseButton = close; }
    void SetCloseWhenWindowDeactivate(bool close) { m_closeOnDeactivate = close; }
    void AppendRelativeWidget(QPointer<QWidget> widget);
    void RemoveRelativeWidget(QPointer<QWidget> widget);
    void SetDragEnabled(bool enabled) { m_dragEnabled = enabled; }
    // Replaces the whole list instead of adding to it; a listed widget that is destroyed later
    // stays in the list as a null entry.
    void SetDragWidgetList(const QList<QPointer<QWidget>> &widgets) { m_dragWidgets = widgets; }
    void SetParentWindowMaskAutoShowOrHide(bool enable, bool unused = false);
    void SetParentWindowMaskColor(const QString &color) { m_parentMaskColor = color; }
    void SetWindowStaysOnTop(bool onTop);
    bool IsWindowStaysOnTop() const;

    // Placement and showing. Positions refer to the content frame.
    void MoveToCenter(const QRect &rect);
    void MoveToCenter(QWidget *widget);
    void Show(int ms);
    void Show(const QPoint &point, int ms);
    void ShowToCenter(const QRect &rect, int ms);
    void ShowToCenter(QWidget *widget, int ms);
    void ShowToCenter();

    // Both setters override virtuals of the base class, so a call made through a KiteShadowFrame
    // pointer or reference lands here too.
    void SetShadowWidths(const QMargins &widths) override;
    void SetBorderRadius(int radius) override;

    static KiteWindow *FindTopmostOverlayHost(const QWidget *widget);

    // Called from the application-wide event filter.
    void ProcessMousePressEvent(QObject *watched, QEvent *event);
    void ProcessMouseMoveEvent(QObject *watched, QEvent *event);
    void ProcessMouseReleaseEvent(QObject *watched, QEvent *event);

signals:
    void sCloseButtonClicked();
    void sClosed();

public slots:
    void OnCloseButtonClicked();

protected:
    void SetParentWindowMaskVisible(bool visible);

    // Qt calls this for objects on which the window was installed as a filter; returning true
    // keeps the event from reaching the watched object.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void BuildTitle();
    void BuildTitleContents();
    void BuildCloseButton();
    bool ClickedOutside(QObject *watched) const;
    void ShowTransparent();

    QPointer<KiteFrame> m_titleFrame;
    QPointer<KiteFrame> m_titleContentsFrame;
    QPointer<KiteFrame> m_titleButtonsFrame;
    QPointer<KiteFrame> m_titleLabelContainer;
    QPointer<KiteFrame> m_windowContentFrame;
    QPointer<QHBoxLayout> m_titleRowLayout;
    QPointer<KiteLabel> m_titleLabel;
    QPointer<KiteLineFrame> m_titleLine;
    QPointer<KiteIconButton> m_tipButton;
    QPointer<KiteIconButton> m_closeButton;
    QPointer<KiteLabel> m_customTitleLabel;
    bool m_titleBandHeld = false;

    QMargins m_shadowWidths;
    int m_borderRadius = 0;
    // The modes start switched off, so a new window has none of them until its setter is called.
    bool m_popup = false;
    bool m_closeOnCloseButton = false;
    bool m_closeOnDeactivate = false;
    QList<QPointer<QWidget>> m_relativeWidgets;
    bool m_parentMaskEnabled = false;
    QString m_parentMaskColor;
    // Holds other windows without owning them. One may be destroyed while it is listed, so check
    // an entry for null before using it.
    QList<QPointer<KiteWindow>> m_maskedWindows;
    bool m_masked = false;
    bool m_dragEnabled = false;
    QList<QPointer<QWidget>> m_dragWidgets;
    bool m_dragging = false;
    // Both points start as (0, 0), which is also a valid screen position, so their values alone
    // cannot show whether a drag is under way.
    QPoint m_dragStartPos;
    QPoint m_dragStartCursor;
};

} // namespace kite_components
