#pragma once

#include "LauncherServices.h"

class BiosLayerView;
class GamePanelView;
class QWidget;
class SocialBarView;

// Makes the parts the home page holds besides its own content: the game panel, the
// social-media bar and the BIOS advisory layer, the game panel over the services it is given.
// Each part belongs to the parent it is given.
// Tests derive from it to hand out recording fakes.
class ContentPageNeighbours
{
public:
    explicit ContentPageNeighbours(LauncherServices services = {});
    virtual ~ContentPageNeighbours();
    ContentPageNeighbours(const ContentPageNeighbours &) = delete;
    ContentPageNeighbours &operator=(const ContentPageNeighbours &) = delete;

    virtual GamePanelView *createGamePanel(QWidget *parent);
    virtual SocialBarView *createSocialBar(QWidget *parent);
    virtual BiosLayerView *createBiosLayer(QWidget *parent);

private:
    LauncherServices m_services;
};
