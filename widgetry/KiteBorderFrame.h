#pragma once

#include "BorderRadiusParams.h"
#include "widgetry_global.h"

#include <QFrame>
#include <QPointer>

namespace kite_components {

// A border drawn by an overlay above its target widget, so the target's children never paint
// over it. It follows the target's position, size, parent and visibility; clicks fall through.
class WIDGETRY_EXPORT KiteBorderFrame : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteBorderFrame)

public:
    explicit KiteBorderFrame(QWidget *parent = nullptr);
    ~KiteBorderFrame() override;

    void SetBorderColorParams(const QString &color);
    void SetBorderWidth(int width);
    void SetBorderRadius(const BorderRadiusParams &radius);
    void SetTargetFrame(QPointer<QWidget> target);

    QString GetBorderColorParams() const { return m_borderColorParams; }
    int GetBorderWidth() const { return m_borderWidth; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void followTarget();

    int m_borderWidth = 0;
    BorderRadiusParams m_borderRadius;
    // 12 % black: the light outline a frame gets until a caller picks its own colour.
    QString m_borderColorParams = QStringLiteral("#1F000000");
    QPointer<QWidget> m_targetFrame;
};

} // namespace kite_components
