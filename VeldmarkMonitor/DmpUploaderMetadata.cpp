// The metadata record of a crash report and its encrypted form.
#include "DmpUploader.h"

#include "CrashReportFacts.h"
#include "commontool/CommonSDKTools.h"
#include "dctool/AesManager.h"
#include "groundkit_settings.h"
#include "sys_info/GpuDriverChecker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <exception>
#include <string>
#include <vector>

namespace {

const QString kDefaultBundleName = QStringLiteral("com.nimbral.vmlaunchervg");
const QString kAppName = QStringLiteral("com.nimbral.vmlaunchervg_official");

} // namespace

// Reads the uploader's fields as they stand at the call, which lets metadataForDump shape a record
// by swapping them first. An empty bundle name or version falls back to a default; an empty lang
// goes out as it is.
QByteArray DmpUploader::buildMetadataJson() const
{
    const QByteArray gpus = QJsonDocument(GpuDriverChecker::instance()->getAllGpusInfoList(false))
                                .toJson(QJsonDocument::Compact);
    const QString udid = CommonSDKTools::udid();
    QJsonObject metadata;
    metadata.insert(QStringLiteral("bundle_name"), bundleName.isEmpty() ? kDefaultBundleName : bundleName);
    metadata.insert(QStringLiteral("cpuabi"), cpuAbiName());
    metadata.insert(QStringLiteral("ip"), localIp());
    metadata.insert(QStringLiteral("lang"), lang);
    metadata.insert(QStringLiteral("udid"), udid);
    metadata.insert(QStringLiteral("uid"), udid);
    metadata.insert(QStringLiteral("version"),
                    appVersion.isEmpty() ? QCoreApplication::applicationVersion() : appVersion);
    metadata.insert(QStringLiteral("platform"), QStringLiteral("PC"));
    metadata.insert(QStringLiteral("osVersion"), QSysInfo::prettyProductName());
    metadata.insert(QStringLiteral("appName"), kAppName);
    metadata.insert(QStringLiteral("app_index"), kAppName);
    metadata.insert(QStringLiteral("sourceMac"), primaryMacAddress() + QStringLiteral("--") + registryMachineGuid());
    // The list travels as JSON text inside a string value, so a reader has to parse it a second
    // time.
    metadata.insert(QStringLiteral("gpuInfoList"), QString::fromUtf8(gpus));
    // Comes last because insert replaces a key already present: an ip entry in uploadParams wins
    // over the address from localIp.
    for (auto it = uploadParams.cbegin(); it != uploadParams.cend(); ++it)
        metadata.insert(it.key(), it.value());
    return QJsonDocument(metadata).toJson(QJsonDocument::Compact);
}

QByteArray DmpUploader::encryptMetadata(const QByteArray &json)
{
    const std::string keyText = groundkit::settings::logServiceKey();
    const std::string ivText = groundkit::settings::logServiceIv();
    // The constructor and encryptEx both run inside the try, so a standard exception from either
    // becomes the empty result that uploadOne counts as a failed dump.
    try {
        const AesManager aes(keyText, ivText);
        const QByteArray iv = QByteArray::fromBase64(QByteArray::fromStdString(ivText));
        // Checked on the decoded bytes, since CBC needs an IV of one AES block, 16 bytes.
        if (iv.size() != 16)
            return {};
        const std::vector<unsigned char> cipher = aes.encryptEx(json.toStdString());
        if (cipher.empty())
            return {};
        // The service reads the IV from the front of the decoded text.
        return (iv + QByteArray(reinterpret_cast<const char *>(cipher.data()), qsizetype(cipher.size())))
            .toBase64();
    } catch (const std::exception &error) {
        qWarning() << "[DmpUploader] metadata cipher:" << error.what();
        return {};
    }
}

QByteArray DmpUploader::metadataForDump(const QString &folder, const QString &gameLogPath)
{
    QString markerBundle;
    QString markerVersion;
    QMap<QString, QString> context;
    // Launcher dumps skip both readers, so their record is built from the settings alone.
    if (gameCrashMode) {
        readRuntimeCrashContext(folder, context);
        if (!gameLogPath.isEmpty())
            readLogMetaInfo(gameLogPath, markerBundle, markerVersion);
    }
    // The dump's own values hold for this record only: the next dump of the cycle starts from
    // the uploader's settings again.
    const QString savedBundle = bundleName;
    const QString savedVersion = appVersion;
    const QMap<QString, QString> savedParams = uploadParams;
    // Each marker value counts by itself: a marker holding ||1.2 changes the version and leaves
    // the configured bundle name.
    if (!markerBundle.isEmpty())
        bundleName = markerBundle;
    if (!markerVersion.isEmpty())
        appVersion = markerVersion;
    // Crash context keys replace equal keys in uploadParams and reach the record through the loop
    // that ends buildMetadataJson.
    if (gameCrashMode)
        uploadParams.insert(context);
    const QByteArray json = buildMetadataJson();
    // Nothing may return between the swap and this restore, or one dump's bundle, version and
    // context would leak into the records of later dumps.
    bundleName = savedBundle;
    appVersion = savedVersion;
    uploadParams = savedParams;
    return json;
}
