/*
 * Builds a linked update state machine over its own install root and lets a test put files, flags,
 * states and downloading values in place before it feeds an event. The constructor binds the game,
 * runs init and installs the status callback, so a new fixture is ready for processEvent. From
 * then on a reported state goes into m_calls first and to onStatus second. startIn passes through
 * the same callback but hides its own move from both, which leaves calls() with what the tested
 * event caused.
 */
#include "MachineFixture.h"

#include "InfoFilePeer.h"
#include "TestEnvironment.h"

#include <QHash>
#include <QStringList>

namespace {

// flags() pairs these words with its values array by index, so both must keep the same order and
// length. setFlags looks the words up by its own literals.
const QStringList kFlagWords = {"major", "pak", "updating", "running", "relating", "uninstalling", "zip"};

} // namespace

MachineFixture::MachineFixture()
    : m_root(m_game.makeFolder(QStringLiteral("games/Veldmark")))
{
    // The root must be bound before init, because init takes the install root from the settings.
    m_game.bind(m_root);
    m_game.machine().init();
    // The callback holds this, so the fixture must stay where it was built. Recording before
    // onStatus keeps the order right when the watcher feeds another event.
    context().setStatusChangeCallback([this](const GameResourceState &state) {
        m_calls.append(state);
        if (onStatus)
            onStatus(state);
    });
}

void MachineFixture::writeInstalled(const QString &version)
{
    // The peer writes each file once per test program; rows reuse its bytes.
    static QHash<QString, QByteArray> written;
    if (!written.contains(version)) {
        const QByteArray json = version.isEmpty()
                                    ? QByteArrayLiteral(R"([{"gamePackageEnv":"prod"}])")
                                    : QStringLiteral(R"([{"gamePackageVersion":"%1"},{"gamePackageEnv":"prod"}])")
                                          .arg(version)
                                          .toUtf8();
        // A failed write returns before the insert, so the next call for this version tries the
        // peer again and does not reuse bad bytes.
        if (!InfoFilePeer::write(finalConf(), json))
            return;
        written.insert(version, TestEnvironment::readFile(finalConf()));
        return;
    }
    TestEnvironment::writeFile(finalConf(), written.value(version));
}

void MachineFixture::putClient()
{
    TestEnvironment::writeFile(m_root + QStringLiteral("/VeldmarkClient"), "#!/bin/sh\n");
}

QString MachineFixture::putDownloadingFile(const QString &dirName, const QString &relative)
{
    const QString path = downloadingFolder() + QLatin1Char('/') + dirName + QLatin1Char('/') + relative;
    TestEnvironment::writeFile(path, "part");
    return path;
}

void MachineFixture::startIn(GameResourceState state)
{
    // The watcher is set aside so that this move cannot trigger it. m_calls is cleared after the
    // state is set, which also drops anything recorded earlier.
    const auto watcher = std::move(onStatus);
    onStatus = nullptr;
    context().setCurrentState(state);
    m_calls.clear();
    onStatus = watcher;
}

void MachineFixture::setFlags(const QString &words)
{
    // An empty string gives an empty list and so clears the seven flags. A word outside the known
    // ones has no effect.
    const QStringList set = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    UpdateContextData &data = context().data();
    data.needUpdateMajor = set.contains("major");
    data.needUpdatePak = set.contains("pak");
    data.updating = set.contains("updating");
    data.gameRunning = set.contains("running");
    data.gameRelating = set.contains("relating");
    data.uinstalling = set.contains("uninstalling");
    data.downloadingZipExists = set.contains("zip");
}

QString MachineFixture::flags()
{
    const UpdateContextData &data = context().data();
    const bool values[] = {data.needUpdateMajor, data.needUpdatePak, data.updating, data.gameRunning,
                           data.gameRelating, data.uinstalling, data.downloadingZipExists};
    QStringList set;
    // Words come back in table order whatever order set them: "zip major" reads as "major zip".
    for (qsizetype i = 0; i < kFlagWords.size(); ++i) {
        if (values[i])
            set.append(kFlagWords[i]);
    }
    return set.join(QLatin1Char(' '));
}

void MachineFixture::setDownloading(const QString &dirName, const QString &version)
{
    // Besides the two arguments the values are fixed, so downloadingValues() then reads dirName,
    // version, prod, eu, win, m1, p1.
    UpdateContext &c = context();
    c.updateCurDownloadingDirToMemory(dirName);
    c.updateDownloadingVersionToMemory(version);
    c.updateDownloadingGamePackageEnvToMemory(QStringLiteral("prod"));
    c.updateDownloadingGamePackageRegionToMemory(QStringLiteral("eu"));
    c.updateDownloadingGamePackagePlatformToMemory(QStringLiteral("win"));
    c.updateDownloadingMainPackageRVToMemory(QStringLiteral("m1"));
    c.updateDownloadingPakRVToMemory(QStringLiteral("p1"));
}

QStringList MachineFixture::downloadingValues()
{
    const UpdateContextData &data = context().data();
    return {data.curDownloadingDir,       data.downloadingVersion,       data.downloadingGamePackageEnv,
            data.downloadingGamePackageRegion, data.downloadingGamePackagePlatform, data.downloadingMainPackageRV,
            data.downloadingPakRV};
}
