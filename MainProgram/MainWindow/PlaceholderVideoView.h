#pragma once

#include "BackgroundVideoView.h"

#include <QImage>
#include <QWidget>

// The background surface where OpenGL is not available: the window's shadow around a rounded
// area that shows the built-in background picture; it plays nothing.
class PlaceholderVideoView : public QWidget, public BackgroundVideoView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderVideoView)

public:
    explicit PlaceholderVideoView(QWidget *parent = nullptr);
    ~PlaceholderVideoView() override;

    QWidget *widget() override { return this; }
    void setShadowStyle(const kite_components::ShadowParams &params) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    kite_components::ShadowParams m_shadow;
    QImage m_picture;
};
