#pragma once

#include "KiteFrame.h"
#include "widgetry_global.h"

#include <QTimer>

namespace kite_components {

// Twelve fading white spokes that step around once every 1.2 s. The steps start with the
// spinner and pause while it is hidden (by itself or with its window), so a hidden spinner
// never wakes the program.
class WIDGETRY_EXPORT KiteLoadingSpinner : public KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteLoadingSpinner)
    Q_PROPERTY(int spinnerSize READ SpinnerSize WRITE SetSpinnerSize)

public:
    explicit KiteLoadingSpinner(QWidget *parent = nullptr);

    int SpinnerSize() const { return m_spinnerSize; }
    void SetSpinnerSize(int size);
    int Angle() const { return m_angle; }

    // The rectangle of one spoke before rotation, in coordinates centred on the widget.
    static QRectF SpokeRect(int spinnerSize);

public slots:
    void OnTimeout();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
    int m_spinnerSize = 48;
};

} // namespace kite_components
