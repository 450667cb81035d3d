#pragma once

#include "BorderRadiusParams.h"
#include "widgetry_global.h"

#include <QFrame>

namespace kite_components {

// One translucent dimming layer over a frame. Clicking it closes the child windows that were
// opened above the dimmed window.
class WIDGETRY_EXPORT KiteMaskFrame : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteMaskFrame)

public:
    explicit KiteMaskFrame(QWidget *parent = nullptr);

    void SetBackgroundColorParams(const QString &color);
    void SetRadius(const BorderRadiusParams &radius);
    QString GetBackgroundColorParams() const { return m_backgroundColorParams; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    BorderRadiusParams m_borderRadius;
    QString m_backgroundColorParams = QStringLiteral("#99000000");
};

} // namespace kite_components
