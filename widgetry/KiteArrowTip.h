#pragma once

#include "widgetry_global.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QTextFormat>

class QTimer;
class QVBoxLayout;

namespace kite_components {

class KiteFrame;
class KiteLabel;
class KiteTextBrowser;

// The one tooltip window of the process: a grey rounded box with a text and, on some sides, an
// arrow, placed beside a target widget or a target rectangle in global coordinates. Showing is
// delayed so that a pointer passing over a target shows nothing, and the window turns opaque
// only once it sits at its final place. It watches every event of the application and hides
// itself when the pointer leaves the target, on a press or wheel turn on a window, and when the
// application becomes inactive.
class WIDGETRY_EXPORT KiteArrowTip : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteArrowTip)

public:
    enum RelativeDirection : int { Left = 0, Top = 1, Right = 2, Bottom = 3 };

    struct UiParams
    {
        QString text_;
        QList<QTextFormat> formats_;
        int max_width_ = 320;
        int max_lines_ = 0;
        int alignment_ = 1;
        RelativeDirection direction_ = Bottom;
        QPointer<QWidget> target_widget_;
        QRect target_rect_;
        int offset_x_ = 0;
        int offset_y_ = 0;
        int spacing_ = 8;
        bool align_left_rect_ = false;
        bool check_under_mouse_ = false;
        bool arrow_first_ = false;
    };

    static KiteArrowTip *GetInstance();

    // Takes the parameters and (re)starts the show delay.
    void Show(const UiParams &params);
    void CancelShow();
    // Whether the current parameters point at this object (shown, pending or last shown).
    bool IsTargeting(const QObject *object) const;

    // The tip shows with these parameters whenever the pointer enters the object.
    void RegisterWidget(QObject *object, const UiParams &params);
    void UnRegisterWidget(QObject *object);

    static void SetBoundRect(const QRect &rect);
    static QRect BoundRect();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private Q_SLOTS:
    void OnShowTimeOut();

private:
    KiteArrowTip();
    ~KiteArrowTip() override;

    void BuildForm();
    void SettleAfterShow();
    void ApplyShape();
    void AdjustArrowIcon();
    void AdjustArrowPosition();
    void AdjustPosition();
    void AdjustTextBrowserWidth();
    void ApplyAlignLeftRectLayout();
    void ClampArrowX(int arrowX);
    void ClearArrow(const QSize &size);
    int HorizontalMargins() const;
    QRect CurrentBoundRect() const;
    bool TargetCheck() const;
    void HideIfShould();
    void OnApplicationStateChanged();
    void OnRegisteredDestroyed(QObject *object);

    QPointer<QTimer> m_showTimer;
    QPointer<QVBoxLayout> m_layout;
    QPointer<QVBoxLayout> m_frameLayout;
    QPointer<KiteFrame> m_backgroundFrame;
    QPointer<KiteTextBrowser> m_textBrowser;
    QPointer<KiteLabel> m_arrowLabel;
    UiParams m_params;
    // Compared only, never dereferenced: the target of the current parameters, which a
    // destroyed() handler can still recognise after the widget's QPointer has been cleared.
    const QObject *m_currentTarget = nullptr;
    int m_direction = Top;
    QHash<QObject *, UiParams> m_registry;
    QSet<QObject *> m_connected;
    static QRect s_boundRect;
};

} // namespace kite_components
