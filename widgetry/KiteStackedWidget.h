#pragma once

#include "widgetry_global.h"

#include <QStackedWidget>

namespace kite_components {

// A stacked widget that paints a plain background colour behind its pages.
class WIDGETRY_EXPORT KiteStackedWidget : public QStackedWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteStackedWidget)

public:
    explicit KiteStackedWidget(QWidget *parent = nullptr);

    void SetBackgroundColorParams(const QString &color);
    QString GetBackgroundColorParams() const { return m_backgroundColorParams; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_backgroundColorParams;
};

} // namespace kite_components
