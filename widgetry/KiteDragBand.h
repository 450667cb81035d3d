#pragma once

#include "widgetry_global.h"

#include <QObject>
#include <QPoint>

class QMouseEvent;
class QWidget;

namespace kite_components {

// Moves a frameless window while the left button, pressed within its top band, is held: the
// installer's, the updater's and the uninstaller's windows have no system title bar to drag.
// Watches the window's own mouse events (also those its children pass up) and lets them go on.
class WIDGETRY_EXPORT KiteDragBand : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteDragBand)

public:
    // Watches window, whose child it becomes; the band is the top bandHeight pixels.
    KiteDragBand(QWidget *window, int bandHeight);
    ~KiteDragBand() override = default;

    bool IsDragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnPress(const QMouseEvent *event);
    void OnMove(const QMouseEvent *event);
    void OnRelease(const QMouseEvent *event);

    QWidget *m_window = nullptr;
    int m_bandHeight = 0;
    bool m_dragging = false;
    QPoint m_offset;
};

} // namespace kite_components
