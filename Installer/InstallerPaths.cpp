/*
 * Builds the paths for the installation steps and prepares the temporary folder on each request
 * for it.
 */
#include "InstallerPaths.h"

#include "platform/PlatformPaths.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>

QString joinedPath(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
}

QString installerTempFolder()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                         + QStringLiteral("/vmlTmps");
    QString error;
    // A failed first attempt is repeated once; the error is logged only if the second fails too.
    if (!PlatformPaths::ensurePrivateFolder(path, &error) && !PlatformPaths::ensurePrivateFolder(path, &error))
        qCritical().noquote() << "mkdir tempPath failed" << path << error;
    return path;
}
