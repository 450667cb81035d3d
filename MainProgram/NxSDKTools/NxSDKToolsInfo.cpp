// Channel and info-file readers of the base library, under the launcher's own names.
#include "NxSDKTools/NxSDKTools.h"

#include "commontool/CommonSDKTools.h"

QString NxSDKTools::SubPlatform()
{
    return CommonSDKTools::SubPlatform();
}

QString NxSDKTools::TrackId()
{
    return CommonSDKTools::TrackId();
}

QString NxSDKTools::getInfoByString(const QString &path, const QString &key)
{
    return CommonSDKTools::getInfoByString(path, key);
}

QJsonArray NxSDKTools::loadJsonFromFile(const QString &path)
{
    return CommonSDKTools::loadJsonFromFile(path);
}
