#pragma once

#include "widgetry_global.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTextFormat>

class QTimer;

namespace kite_components {

// The one tooltip window of the process. Buttons hand it their parameters when the pointer
// enters them; showing is delayed so that a pointer passing over a button shows nothing.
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

    static void SetBoundRect(const QRect &rect);
    static QRect BoundRect();

private:
    KiteArrowTip();
    ~KiteArrowTip() override;

    void OnShowTimeOut();

    UiParams m_params;
    QPointer<QTimer> m_showTimer;
    static QRect s_boundRect;
};

} // namespace kite_components
