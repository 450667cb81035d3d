#pragma once

class BiosLayerView;
class GamePanelView;
class QWidget;
class SocialBarView;

// Makes the parts the home page holds besides its own content: the game panel, the
// social-media bar and the BIOS advisory layer. Each part belongs to the parent it is given.
// Tests derive from it to hand out recording fakes.
class ContentPageNeighbours
{
public:
    ContentPageNeighbours() = default;
    virtual ~ContentPageNeighbours();
    ContentPageNeighbours(const ContentPageNeighbours &) = delete;
    ContentPageNeighbours &operator=(const ContentPageNeighbours &) = delete;

    virtual GamePanelView *createGamePanel(QWidget *parent);
    virtual SocialBarView *createSocialBar(QWidget *parent);
    virtual BiosLayerView *createBiosLayer(QWidget *parent);
};
