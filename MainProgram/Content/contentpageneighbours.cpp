#include "Content/contentpageneighbours.h"

#include "Content/gamecontrollerpanel.h"
#include "Game/View/gamemenu/bioschecklayer.h"
#include "TopBar/socialmediabar.h"

ContentPageNeighbours::~ContentPageNeighbours() = default;

GamePanelView *ContentPageNeighbours::createGamePanel(QWidget *parent)
{
    return new GameControllerPanel(parent);
}

SocialBarView *ContentPageNeighbours::createSocialBar(QWidget *parent)
{
    return new SocialMediaBar(parent);
}

BiosLayerView *ContentPageNeighbours::createBiosLayer(QWidget *parent)
{
    return new BIOSCheckLayer(parent);
}
