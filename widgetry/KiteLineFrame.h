/*
 * Declares a separator widget that holds its thickness, orientation and colours and draws itself
 * from them.
 */
#pragma once

#include "widgetry_global.h"

#include <QFrame>
#include <QList>
#include <QString>

namespace kite_components {

// A one-colour or gradient separator line, horizontal unless shaped as QFrame::VLine.
class WIDGETRY_EXPORT KiteLineFrame : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteLineFrame)

public:
    explicit KiteLineFrame(QWidget *parent = nullptr);

    void SetLineShape(QFrame::Shape shape);
    void SetLineWidth(int width);
    void SetColorParams(const QString &color);
    // Takes a non-const reference, so the caller needs a named list; the colours are copied, and
    // the list is left unchanged.
    void SetGraidentColorParams(QList<QString> &colors);

    bool IsHorizontal() const { return m_horizontal; }
    QString GetColorParams() const { return m_colorParams; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int m_lineWidth = 1;
    QString m_colorParams;
    // While this is not empty, m_colorParams is ignored when painting.
    QList<QString> m_gradientColorParams;
    bool m_horizontal = true;
};

} // namespace kite_components
