#include "Content/contentpageneighbours.h"

#include "Content/placeholdergamepanel.h"
#include "Content/placeholdersocialbar.h"
#include "Game/View/gamemenu/bioschecklayer.h"

ContentPageNeighbours::~ContentPageNeighbours() = default;

GamePanelView *ContentPageNeighbours::createGamePanel(QWidget *parent)
{
    return new PlaceholderGamePanel(parent);
}

SocialBarView *ContentPageNeighbours::createSocialBar(QWidget *parent)
{
    return new PlaceholderSocialBar(parent);
}

BiosLayerView *ContentPageNeighbours::createBiosLayer(QWidget *parent)
{
    return new BIOSCheckLayer(parent);
}
