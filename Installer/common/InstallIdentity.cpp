/*
 * Holds a process-wide key with its flag, and cuts a click id out of the executable's name.
 * fixInstallKey sets key and flag under one mutex that both getters also take, so they may be
 * called from other threads.
 */
#include "InstallIdentity.h"

#include "commontool/CommonSDKTools.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QUuid>

namespace {

struct InstallKeyState
{
    QMutex mutex;
    QString key;
    int first = 0;
};

InstallKeyState &installKeyState()
{
    static InstallKeyState state;
    return state;
}

} // namespace

void fixInstallKey()
{
    const RegistryKey product = CommonSDKTools::installRegistry();
    const QString stored = product.value(QStringLiteral("installKey")).toString();
    InstallKeyState &state = installKeyState();
    QMutexLocker locker(&state.mutex);
    if (!stored.isEmpty()) {
        state.key = stored;
        state.first = 0;
    } else {
        state.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        state.first = 1;
    }
}

QString currentInstallKey()
{
    InstallKeyState &state = installKeyState();
    QMutexLocker locker(&state.mutex);
    return state.key;
}

int firstInstallKeyFlag()
{
    InstallKeyState &state = installKeyState();
    QMutexLocker locker(&state.mutex);
    return state.first;
}

QString clickIdFromFileName(const QString &fileName)
{
    QString name = fileName;
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    if (!name.startsWith(QLatin1String("Veldmark_"), Qt::CaseInsensitive))
        return {};
    // Starting at -1 makes the first search begin at index 0. In "Veldmark_Installer_123_abc" the
    // underscores are found at 8, 18 and 22, so mid(23) gives "abc"; further underscores stay in
    // the id.
    int separator = -1;
    for (int found = 0; found < 3; ++found) {
        separator = name.indexOf(QLatin1Char('_'), separator + 1);
        if (separator < 0)
            return {};
    }
    return name.mid(separator + 1);
}

QString installerExeName()
{
    // The static keeps what the first call finds, so that call needs an existing QCoreApplication.
    static const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return name;
}

QString installerClickId()
{
    static const QString clickId = clickIdFromFileName(installerExeName());
    return clickId;
}
