#pragma once

#include "MainWindow/BackgroundVideoView.h"

#include <QWidget>

class MainWindowCallLog;

// A background surface that paints nothing and keeps the shadow it was given.
class RecordingVideoView : public QWidget, public BackgroundVideoView
{
    Q_OBJECT

public:
    RecordingVideoView(MainWindowCallLog &log, QWidget *parent);

    QWidget *widget() override { return this; }
    void setShadowStyle(const kite_components::ShadowParams &params) override;

    kite_components::ShadowParams shadow() const { return m_shadow; }

private:
    MainWindowCallLog &m_log;
    kite_components::ShadowParams m_shadow;
};
