#pragma once

#include "TopBarView.h"

// The top bar until the real one is built: a dark translucent band that never asks for
// anything.
class PlaceholderTopBar : public TopBarView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderTopBar)

public:
    explicit PlaceholderTopBar(QWidget *parent = nullptr);
    ~PlaceholderTopBar() override;

    void updateRechargeEntry(const QString &lang) override;
    void updatePlayPauseButton(bool hasVideo, bool playing) override;
};
