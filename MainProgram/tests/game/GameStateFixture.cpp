/*
 * Gives a test its own game state and puts LOCALAPPDATA back afterwards. The settings are built
 * over a file in the test environment and the machine over the settings; only then can the
 * constructor hand the machine's context back to the settings. FixtureFolders makes its folders
 * through the fixture, so the fixture must exist first, and expand() swaps their paths in for the
 * placeholders.
 */
#include "GameStateFixture.h"

#include <QDir>

GameStateFixture::GameStateFixture()
    : m_setting(m_env.path(QStringLiteral("program/app.conf.dat")))
    , m_machine(&m_setting)
{
    m_setting.setUpdateContext(&m_machine.context());
    // qgetenv() returns an empty array for both an unset and an empty variable, so the flag tells
    // them apart.
    m_localAppDataWasSet = qEnvironmentVariableIsSet("LOCALAPPDATA");
    m_savedLocalAppData = qgetenv("LOCALAPPDATA");
    qunsetenv("LOCALAPPDATA");
}

GameStateFixture::~GameStateFixture()
{
    if (m_localAppDataWasSet)
        qputenv("LOCALAPPDATA", m_savedLocalAppData);
    else
        qunsetenv("LOCALAPPDATA");
}

QString GameStateFixture::makeFolder(const QString &relative) const
{
    const QString folder = QDir::cleanPath(m_env.path(relative));
    QDir().mkpath(folder);
    return folder;
}

void GameStateFixture::bind(const QString &root)
{
    m_setting.updateVeldmarkPath(root);
}

QString GameStateFixture::finalConfOf(const QString &root)
{
    return root + QStringLiteral("/SDKGamedata/Version/game.conf.dat");
}

FixtureFolders::FixtureFolders(GameStateFixture &game)
    : root(game.makeFolder(QStringLiteral("games/Veldmark")))
    , other(game.makeFolder(QStringLiteral("elsewhere/Veldmark")))
    , gone(game.makeFolder(QStringLiteral("games/removed")))
{
    QDir(gone).removeRecursively();
}

QString FixtureFolders::expand(const QString &text) const
{
    return QString(text)
        .replace(QStringLiteral("$ROOT"), root)
        .replace(QStringLiteral("$OTHER"), other)
        .replace(QStringLiteral("$GONE"), gone);
}

QByteArray FixtureFolders::expand(const QByteArray &json) const
{
    return expand(QString::fromUtf8(json)).toUtf8();
}
