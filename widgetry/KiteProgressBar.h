#pragma once

#include "BorderRadiusParams.h"
#include "widgetry_global.h"

#include <QWidget>

namespace kite_components {

// A value within a range shown as a filled chunk over a groove, optionally with the value or
// the percentage written in the middle. Works on doubles and offers an int view.
class WIDGETRY_EXPORT KiteProgressBar : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteProgressBar)

public:
    explicit KiteProgressBar(QWidget *parent = nullptr);

    void SetRange(double minimum, double maximum);
    void SetRange(int minimum, int maximum);
    void SetValue(double value);
    void SetValue(int value);
    void Reset();
    int Value() const;
    double DoubleValue() const { return m_value; }
    int Minimum() const { return int(m_minimum); }
    int Maximum() const { return int(m_maximum); }
    double DoubleMinimum() const { return m_minimum; }
    double DoubleMaximum() const { return m_maximum; }

    void SetBackgroundColorParams(const QString &color);
    void SetChunkColorParams(const QString &color);
    void SetTextColorParams(const QString &color);
    QString ChunkColorParams() const { return m_chunkColorParams; }
    void SetBorderRadius(const BorderRadiusParams &radius);
    void SetBorderRadius(int radius);
    BorderRadiusParams BorderRadius() const { return m_borderRadius; }
    void SetTextVisible(bool visible);
    bool IsTextVisible() const { return m_textVisible; }

    // The text painted in the middle when shown: a percentage on a 0..100 bar, else the value.
    QString DisplayText() const;

    QSize sizeHint() const override { return {100, 8}; }
    QSize minimumSizeHint() const override { return {20, 4}; }

signals:
    void valueChanged(int value);
    void doubleValueChanged(double value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyValue(double value, bool notify);
    double fraction() const;

    QString m_grooveColorParams;
    QString m_chunkColorParams;
    QString m_textColorParams = QStringLiteral("#FFFFFF");
    BorderRadiusParams m_borderRadius;
    double m_minimum = 0.0;
    double m_maximum = 100.0;
    double m_value = 0.0;
    bool m_textVisible = false;
};

} // namespace kite_components
