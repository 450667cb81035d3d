#pragma once

#include "ContentHost.h"
#include "FakeGameStateSource.h"
#include "FakeLoginStateSource.h"
#include "LaunchServerDouble.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

class LaunchDomainManager;
class NxSDKRequestSourceInfo;
class TestEnvironment;

// What the request-source tests of the content hosts share: the services double as launch server
// and signing service (the login server's origin pointed at it), a plain-HTTP content host over
// the folder "cdn" of the test's root, the launch-server failover, and the game and login
// stand-ins (a player logged in).
class ContentWorld
{
public:
    ContentWorld();
    ~ContentWorld();
    ContentWorld(const ContentWorld &) = delete;
    ContentWorld &operator=(const ContentWorld &) = delete;

    bool start(TestEnvironment &env);
    QString errorText() const { return m_error; }
    LaunchServerDouble &server() { return m_server; }
    ContentHost &host() { return m_host; }
    const ContentHost &host() const { return m_host; }
    LaunchDomainManager &domains() { return *m_domains; }
    std::unique_ptr<NxSDKRequestSourceInfo> newClient();

    // Fresh stand-ins, installed; the player logged in.
    void installStandIns();
    void removeStandIns();
    FakeGameStateSource &game() const { return *m_game; }
    std::shared_ptr<FakeGameStateSource> sharedGame() const { return m_game; }
    FakeLoginStateSource &login() { return *m_login; }

    // A background game-data check whose reply carries this payload; true once it was analysed.
    bool sendGameData(NxSDKRequestSourceInfo &client, const QJsonObject &payload);

    // A port of 127.0.0.1 that nothing listens on (just freed).
    static int closedPort();

    // Computed apart from the launcher: the shared pair, a path's signature by the signing
    // service, and Base64 of AES-CBC under the pair as content hosts wrap their manifests.
    static QString sharedPair();
    static QString signatureOf(const QString &path);
    static QString encrypted(const QByteArray &plain);
    // {"encryptData": encrypted(JSON of the object)}.
    static QByteArray wrapped(const QJsonObject &manifest);

private:
    LaunchServerDouble m_server;
    ContentHost m_host;
    std::unique_ptr<LaunchDomainManager> m_domains;
    std::shared_ptr<FakeGameStateSource> m_game;
    std::shared_ptr<FakeLoginStateSource> m_login;
    QString m_error;
};
