#include "ContentWorld.h"

#include "NetWork/LaunchDomainManager.h"
#include "NetWork/NetworkManager.h"
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "commontool/CommonSDKTools.h"
#include "dctool/AesManager.h"
#include "nxcrypto/NxCryptoLaunchManager.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QTcpServer>
#include <QtTest>

namespace {

const QString kGameDataPath = QStringLiteral("/api/v2/launch/getGameDataV7");

} // namespace

ContentWorld::ContentWorld() = default;
ContentWorld::~ContentWorld() = default;

bool ContentWorld::start(TestEnvironment &env)
{
    // The server is given the same pair that the static helpers use, so both sides encrypt and
    // sign alike.
    if (!m_server.startSealed(env, {}, {QStringLiteral("--aes-pair"), sharedPair()})) {
        m_error = m_server.errorText();
        return false;
    }
    m_server.addSettings(env, {{QStringLiteral("loginServerOrigin"), m_server.primaryUrl()}});
    // The folder is made before the host is started on it.
    QDir().mkpath(env.path(QStringLiteral("cdn")));
    if (!m_host.start(env.path(QStringLiteral("cdn")))) {
        m_error = m_host.errorText();
        return false;
    }
    CommonSDKTools::initUdid(QStringLiteral("udid-content-world"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.8.2345"));
    // The network thread is made on the GUI thread, before a pool thread asks for it.
    NetworkManager::instance();
    m_domains = m_server.primaryDomains(env);
    return true;
}

std::unique_ptr<NxSDKRequestSourceInfo> ContentWorld::newClient()
{
    // Each call builds a separate client over the shared domains, which must outlive it.
    auto client = std::make_unique<NxSDKRequestSourceInfo>(*m_domains, NxCryptoLaunchManager::instance());
    client->SetGameState(m_game, m_game);
    return client;
}

void ContentWorld::installStandIns()
{
    m_game = std::make_shared<FakeGameStateSource>();
    GameStateSource::install(m_game);
    m_login = std::make_shared<FakeLoginStateSource>();
    LoginData login;
    login.accountName = QStringLiteral("player.seven@example.test");
    login.channelName = QStringLiteral("email");
    m_login->setLoginData(login);
    m_login->setLoginState(LoginState::LoggedIn);
    LoginStateSource::install(m_login);
}

void ContentWorld::removeStandIns()
{
    // Only the installed pointers are cleared; this object keeps its own, so recorded events can
    // still be read.
    LoginStateSource::install(nullptr);
    GameStateSource::install(nullptr);
}

bool ContentWorld::sendGameData(NxSDKRequestSourceInfo &client, const QJsonObject &payload)
{
    QJsonObject withVersion = payload;
    // A payload without a version gets 2.0.0 as the current one; a version supplied by the caller
    // is kept.
    if (!withVersion.contains(QStringLiteral("version")))
        withVersion.insert(QStringLiteral("version"), QJsonObject{{QStringLiteral("current"), QStringLiteral("2.0.0")}});
    if (!m_server.script({{QStringLiteral("path"), kGameDataPath}, {QStringLiteral("payload"), withVersion}}))
        return false;
    // Cleared before the check, or a success left from an earlier call would end the wait at once.
    // After 30 seconds without one the result is false.
    m_game->clearEvents();
    client.checkTotalGameResourceData();
    return QTest::qWaitFor([this] { return m_game->events().contains(int(UpdateEvent::ResourceFetchSuccess)); },
                           30000);
}

QString ContentWorld::sharedPair()
{
    return QString::fromStdString(AesManager::OPENAPI);
}

QString ContentWorld::signatureOf(const QString &path)
{
    // The key is the Base64 text before the comma of the pair, and the signature is the
    // HMAC-SHA256 of the path in hex.
    return QString::fromLatin1(TestEnvironment::runPython(
        QStringLiteral("import base64,hashlib,hmac,sys\n"
                       "key=base64.b64decode(sys.argv[1].split(',')[0])\n"
                       "print(hmac.new(key,sys.argv[2].encode(),hashlib.sha256).hexdigest())"),
        {sharedPair(), path}));
}

QString ContentWorld::encrypted(const QByteArray &plain)
{
    return QString::fromLatin1(TestEnvironment::runPython(
        QStringLiteral("import base64,sys\nsys.path.insert(0,sys.argv[1])\nimport tov_crypto\n"
                       "key,iv=tov_crypto.split_key_pair(sys.argv[2])\n"
                       "print(base64.b64encode(tov_crypto.aes_cbc_encrypt(key,iv,sys.stdin.buffer.read())).decode())"),
        {TestEnvironment::peersDir(), sharedPair()}, plain));
}

QByteArray ContentWorld::wrapped(const QJsonObject &manifest)
{
    const QJsonObject outer{
        {QStringLiteral("encryptData"), encrypted(QJsonDocument(manifest).toJson(QJsonDocument::Compact))}};
    return QJsonDocument(outer).toJson(QJsonDocument::Compact);
}

int ContentWorld::closedPort()
{
    QTcpServer probe;
    // Without a port argument the system picks a free one. The probe closes when it goes out of
    // scope, which leaves the returned port unused.
    if (!probe.listen(QHostAddress::LocalHost))
        return 1;
    return probe.serverPort();
}
