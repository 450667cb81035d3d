/*
 * Builds the home page's neighbouring parts out of the launcher services held here. Each call
 * makes a new part under the given parent.
 */
#include "Content/contentpageneighbours.h"

#include "Content/gamecontrollerpanel.h"
#include "Game/View/gamecontrollerwidget.h"
#include "Game/View/gamemenu/bioschecklayer.h"
#include "TopBar/socialmediabar.h"

ContentPageNeighbours::ContentPageNeighbours(LauncherServices services) : m_services(std::move(services)) {}

ContentPageNeighbours::~ContentPageNeighbours() = default;

GamePanelView *ContentPageNeighbours::createGamePanel(QWidget *parent)
{
    GameControllerServices services;
    services.gameState = m_services.gameState;
    services.gameEvents = m_services.gameEvents;
    services.requestSource = m_services.requestSource;
    services.login = m_services.login;
    services.menuDialogs = m_services.menuDialogs;
    services.settings = m_services.settings;
    // The panel's model has its own service set, so the settings go in twice: once for the panel
    // and once for the model beside the machine service.
    services.model.settings = m_services.settings;
    services.model.machine = m_services.machine;
    return new GameControllerPanel(parent, std::move(services));
}

SocialBarView *ContentPageNeighbours::createSocialBar(QWidget *parent)
{
    // The lambda copies this pointer and not the factory's, so the bar does not depend on this
    // object staying alive, but the client must outlive the bar.
    RequestSourceClient *client = m_services.requestSource;
    if (!client)
        return new SocialMediaBar(parent);
    return new SocialMediaBar(parent, [client](const QString &lang) { return SocialMediaProvider::resolve(lang, *client); });
}

BiosLayerView *ContentPageNeighbours::createBiosLayer(QWidget *parent)
{
    return new BIOSCheckLayer(parent);
}
