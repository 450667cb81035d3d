#pragma once

#include "Content/gamepanelview.h"

// The game panel until the real one is built: an empty frame of the panel's size (its button
// row 310 wide, its column 272 high), so the page keeps its layout. Nothing downloads and no
// game starts.
class PlaceholderGamePanel : public GamePanelView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderGamePanel)

public:
    explicit PlaceholderGamePanel(QWidget *parent = nullptr);
    ~PlaceholderGamePanel() override;

    bool isDownLoading() const override;
    void retranslateUi() override;
};
