#pragma once

#include "Content/gamepanelview.h"
#include "Game/View/gamecontrollerwidget.h"

// The home page's view of the real game panel: it holds a GameControllerWidget filling it,
// answers for it and passes its start and end on. The name the page gives this frame is also
// given to the panel inside, so that both are found under the panel's name.
class GameControllerPanel : public GamePanelView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameControllerPanel)

public:
    explicit GameControllerPanel(QWidget *parent = nullptr, GameControllerServices services = {});
    ~GameControllerPanel() override;

    bool isDownLoading() const override;
    void retranslateUi() override;

    GameControllerWidget *panel() const { return m_panel; }

private:
    GameControllerWidget *m_panel = nullptr;
};
