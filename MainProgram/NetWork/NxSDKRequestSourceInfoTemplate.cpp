// The content template's version check at "/api/v2/template/getCurrentVersionV2" and the
// installation of a newer template package: its download, extraction, canonical manifest,
// version stamp and swap into the template folder.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "Content/launcherconfig.h"
#include "LauncherConstants.h"
#include "NetWork/LaunchDomainManager.h"
#include "NetWork/TemplateContentAccess.h"
#include "NetWork/TemplateManifestRewrite.h"
#include "Report/AppLifecycleReports.h"
#include "Report/DownloadEventReports.h"
#include "Setting/NxSDKSetting.h"

#include "commontool/CommonSDKTools.h"
#include "log/NxSdkTraceLogManager.h"
#include "sevenzip/ExtractorRunner.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

using Step = TraceLogEnum::BackgroundStep;

namespace {

const QString kTemplatePath = QStringLiteral("/api/v2/template/getCurrentVersionV2");
const QString kSubCategory = QStringLiteral("launcher_resource");
constexpr int kTransferTimeoutMs = 8000;
const QString kManifest = QStringLiteral("manifest.json");
const QString kVersionFile = QStringLiteral("version.json");
// Working folder below the application-data folder. It is emptied before each extraction and
// removed afterwards, whether that worked or not.
const QString kExtractArea = QStringLiteral("template.extract");

QString tracePrefix(Step step, const QString &traceId)
{
    return NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::Background, step, traceId);
}

QString joined(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(folder + QDir::separator() + name);
}

// "zipFileName" without any ".zip" in it.
QString packageNameOf(const QJsonObject &reply)
{
    QString name = reply.value(QStringLiteral("zipFileName")).toString();
    name.remove(QStringLiteral(".zip"), Qt::CaseSensitive);
    return name;
}

// The package file "<name>.zip" must stay a file of the application-data folder.
bool isPlainPackageName(const QString &name)
{
    // The name comes from the server's reply and becomes part of a path that is written and later
    // removed, so separators and dot names are turned away.
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".")
           && name != QLatin1String("..");
}

QString packageFile(const QString &appDataDir, const QString &packageName)
{
    return joined(appDataDir, packageName + QStringLiteral(".zip"));
}

} // namespace

// Starts the update, which runs on through callbacks: onRequestSource, analysisSourceInfo,
// startTemplateDownload, onDownloadSourceInfo, onExtractFinished. A path that stops early must
// call endTemplateFlow, or the flag set here makes later calls return at once.
void NxSDKRequestSourceInfo::requestSource()
{
    // One update at a time: the steps share the trace id, the pending manifest hash, the
    // extraction folder and the staging folder, and a second run would overwrite them.
    if (templateUpdateInFlight) {
        qInfo().noquote() << "[NxSDKRequestSourceInfo] requestSource skipped, update in flight";
        return;
    }
    templateUpdateInFlight = true;
    templateTraceId = NxSdkTraceLogManager::instance()->generateTraceId();
    qInfo().noquote() << tracePrefix(Step::RequestStart, templateTraceId) << "request=template_version";
    const QByteArray body = templateVersionBody(CommonSDKTools::userip(), CommonSDKTools::udid());
    const VersionedRequest prepared = prepareVersionedRequest(kTemplatePath, body, kTransferTimeoutMs);
    qDebug().noquote() << "requestSource baseurl:" << prepared.url;
    qDebug().noquote() << "requestSource data:" << QString::fromUtf8(body);
    if (!prepared.post.ok) {
        qCritical().noquote() << tracePrefix(Step::RequestResult, templateTraceId)
                              << "result=encrypt_failed error=" << prepared.post.errorCode;
        // The flow reports its own failures as 99 for a body that could not be encrypted, 96 for a
        // network error, 97 for a reply that is not an object and 95 for a payload that did not
        // decrypt. A server error is reported under the server's own code.
        reportRequestCallback(kSubCategory, 99);
        endTemplateFlow();
        return;
    }
    reportDownloadEvent(QStringLiteral("request"), kSubCategory);
    // The reply may arrive after this object is gone, so the callback checks the guard first.
    // Timestamp and nonce are captured as copies because prepared ends with this function, and the
    // reply's decryption needs both.
    const QPointer<NxSDKRequestSourceInfo> guard(this);
    domains.postAsync(prepared.request, prepared.post.body, this,
                      [guard, timestamp = prepared.post.timestamp,
                       nonce = prepared.post.nonce](const NetworkResponse &response) {
                          if (guard)
                              guard->onRequestSource(response, timestamp, nonce);
                      });
    reportAppLifecycleLoadStep(80);
}

void NxSDKRequestSourceInfo::onRequestSource(const NetworkResponse &response, const QString &timestamp,
                                             const QString &nonce)
{
    // Reported before the reply is looked at, so the start-up progress moves on after a failed
    // request too.
    reportAppLifecycleLoadStep(85);
    const QString prefix = tracePrefix(Step::RequestResult, templateTraceId);
    if (response.qtError != 0) {
        qCritical().noquote() << prefix << "result=network_error code=" << response.qtError << "error="
                              << response.errorString;
        reportRequestCallback(kSubCategory, 96, response.qtError);
        endTemplateFlow();
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) {
        qCritical().noquote() << prefix << "result=invalid_response reason=not_object";
        reportRequestCallback(kSubCategory, 97);
        endTemplateFlow();
        return;
    }
    const QJsonObject reply = document.object();
    // A missing "code" reads as 0, so such a reply goes on to decryption.
    const int code = reply.value(QStringLiteral("code")).toInt();
    if (code != 0) {
        qCritical().noquote() << prefix << "result=server_error code=" << code;
        reportRequestCallback(kSubCategory, code);
        endTemplateFlow();
        return;
    }
    int decryptError = 0;
    // An empty payload is the sign of failure here, whatever decryptError holds.
    const QByteArray payload = decryptReplyPayload(reply, response, timestamp, nonce, &decryptError);
    if (payload.isEmpty()) {
        qCritical().noquote() << prefix << "result=decrypt_failed code=" << decryptError;
        reportRequestCallback(kSubCategory, 95);
        endTemplateFlow();
        return;
    }
    qInfo().noquote() << prefix << "result=success";
    // The 0 reported afterwards stands for the request alone. The download may only just have
    // begun, or the payload may have been refused.
    analysisSourceInfo(QString::fromUtf8(payload));
    reportRequestCallback(kSubCategory, 0);
}

// Chooses between loading the template already on disk and fetching the server's. A payload that
// is not a JSON object ends the flow without doing either.
void NxSDKRequestSourceInfo::analysisSourceInfo(const QString &payload)
{
    qDebug().noquote() << "[NxSDKRequestSourceInfo]" << "requestSource info response:" << payload;
    const QString prefix = tracePrefix(Step::TemplateDecision, templateTraceId);
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
    if (!document.isObject()) {
        qCritical().noquote() << prefix << "result=invalid_data";
        endTemplateFlow();
        return;
    }
    const QJsonObject reply = document.object();
    // Milliseconds since 1970 are above 10^12 while an int ends near 2.1 * 10^9, so the value goes
    // through a variant to 64 bits.
    serverCurrentTimeMs = reply.value(QStringLiteral("serverCurrentTimeMs")).toVariant().toULongLong();
    if (isLocalTemplateCurrent(NxSDKSetting::templateDir(), reply)) {
        qInfo().noquote() << prefix << "result=local_match serverCurrentTimeMs=" << serverCurrentTimeMs;
        // Loading comes before endTemplateFlow, which clears the trace id passed here.
        loadSourceInfo(templateTraceId);
        endTemplateFlow();
        return;
    }
    qInfo().noquote() << prefix << "result=download";
    startTemplateDownload(reply);
}

// A file that is missing, unreadable or not a JSON object gives an empty object, which
// isLocalTemplateCurrent takes as "not current".
QJsonObject NxSDKRequestSourceInfo::readTemplateVersionJson(const QString &dir)
{
    QFile file(joined(dir, kVersionFile));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// True only when the version stamp on disk agrees with the reply and with the running launcher;
// one difference is enough for a new download. The stamp is the one installExtractedTemplate
// writes.
bool NxSDKRequestSourceInfo::isLocalTemplateCurrent(const QString &templateDir, const QJsonObject &reply)
{
    if (!QFileInfo(templateDir).isDir() || !TemplateFolders::hasManifestJson(templateDir))
        return false;
    const QJsonObject local = readTemplateVersionJson(templateDir);
    if (local.isEmpty())
        return false;
    const auto text = [&local](const char *key) { return local.value(QLatin1String(key)).toString(); };
    // The defaults -1 and -2 differ on purpose: a template id missing on both sides does not count
    // as a match. The text fields have no such guard, so two missing texts are equal. Launcher
    // version and build are compared as well, so a launcher update fetches the template again.
    return text("source") == QLatin1String("backend") && text("zipFileName") == packageNameOf(reply)
           && text("manifestJsonHash") == reply.value(QStringLiteral("manifestJsonHash")).toString()
           && reply.value(QStringLiteral("templateId")).toInt(-1) == local.value(QStringLiteral("templateId")).toInt(-2)
           && text("templateVersion") == reply.value(QStringLiteral("templateVersion")).toString()
           && text("launcherVersion") == launcher::applicationVersion()
           && text("launcherBuildVersion") == launcher::buildNumber();
}

void NxSDKRequestSourceInfo::startTemplateDownload(const QJsonObject &reply)
{
    const QString cdnPath = reply.value(QStringLiteral("cdnPath")).toString();
    const QString packageName = packageNameOf(reply);
    if (!isPlainPackageName(packageName)) {
        qCritical().noquote() << tracePrefix(Step::TemplateDecision, templateTraceId) << "result=invalid_package_name";
        endTemplateFlow();
        return;
    }
    const QString appDataDir = NxSDKSetting::appDataDir();
    // Read before setResourceDirName replaces it, because the stale folders are cleared under the
    // former name as well as the new one.
    const QString oldPackageName = settings().resourceDirName();
    if (QFileInfo::exists(NxSDKSetting::templateDir()))
        qInfo().noquote() << "[NxSDKRequestSourceInfo]" << "template dir exists but version.json mismatch, re-download";
    // The later steps take the package name from this setting to find the downloaded file, so it
    // has to be set before the download starts.
    settings().setResourceDirName(packageName);
    pendingManifestJsonHash = reply.value(QStringLiteral("manifestJsonHash")).toString();

    FileDownloadRun *run = createDownloadRun();
    QDir().mkpath(appDataDir);
    TemplateFolders::removeStaleTemplateDirs(appDataDir, oldPackageName);
    TemplateFolders::removeStaleTemplateDirs(appDataDir, packageName);
    run->addTask(cdnPath, packageFile(appDataDir, packageName), false, QString(), 0);
    // Connected before startDownload so that an early result is not missed. The run holds a single
    // task, so its first taskFinished is also the end of the run, and deleteLater frees it once
    // the signal has been delivered.
    connect(run, &FileDownloadRun::taskFinished, this, &NxSDKRequestSourceInfo::onDownloadSourceInfo);
    connect(run, &FileDownloadRun::taskFinished, run, &QObject::deleteLater);
    run->startDownload(0, 0);
}

void NxSDKRequestSourceInfo::onDownloadSourceInfo(QString url, bool success, QNetworkReply::NetworkError error,
                                                  QString errorString, QString errorCode)
{
    Q_UNUSED(url);
    const QString prefix = tracePrefix(Step::DownloadResult, templateTraceId);
    // A failed download ends the flow before the installed template folder is touched.
    if (!success) {
        qCritical().noquote() << prefix << "success=" << false << "networkCode=" << int(error) << "error="
                              << errorString << "errorCode=" << errorCode;
        endTemplateFlow();
        return;
    }
    qInfo().noquote() << prefix << "success=" << true << "networkCode=" << int(error);
    // The runner has no parent; the deleteLater connection below is what frees it after finished.
    auto *runner = new ExtractorRunner();
    connect(runner, &ExtractorRunner::finished, this, &NxSDKRequestSourceInfo::onExtractFinished);
    connect(runner, &ExtractorRunner::finished, runner, &QObject::deleteLater);
    const QString appDataDir = NxSDKSetting::appDataDir();
    const QString area = joined(appDataDir, kExtractArea);
    // Files left by an interrupted extraction would otherwise mix with those of the new package.
    TemplateFolders::removeEntry(area, appDataDir);
    QDir().mkpath(area);
    runner->extract(packageFile(appDataDir, settings().resourceDirName()), area, QString());
}

void NxSDKRequestSourceInfo::onExtractFinished(bool bSuccessful, QString error)
{
    const QString appDataDir = NxSDKSetting::appDataDir();
    const QString packageName = settings().resourceDirName();
    const QString area = joined(appDataDir, kExtractArea);
    // The package file goes whether or not it could be unpacked, so a later attempt starts from a
    // fresh download.
    TemplateFolders::removeEntry(packageFile(appDataDir, packageName), appDataDir);
    const QString prefix = tracePrefix(Step::ExtractResult, templateTraceId);
    if (!bSuccessful) {
        qCritical().noquote() << prefix << "extractSuccess=false error=" << error;
        TemplateFolders::removeEntry(area, appDataDir);
        endTemplateFlow();
        return;
    }
    QString extractedDir;
    // A link could lead out of the unpacked folder, so such a package is not installed.
    // extractedDir stays empty, and the code below treats it like a package whose folder was not
    // found.
    if (TemplateFolders::holdsSymbolicLink(area))
        qWarning().noquote() << "[NxSDKRequestSourceInfo] extracted package holds a symbolic link, refused:"
                             << packageName;
    else
        extractedDir = TemplateFolders::locateExtractedTemplateDir(area, packageName);
    if (extractedDir.isEmpty())
        qWarning().noquote() << "[NxSDKRequestSourceInfo] extracted dir missing for resourceName:" << packageName
                             << " extractRoot:" << area;
    const bool relocated = !extractedDir.isEmpty() && installExtractedTemplate(extractedDir);
    // A successful move takes only the template folder out of the area, so the rest is cleared
    // here. After a failed installation the staging folder may remain too and is removed next.
    TemplateFolders::removeEntry(area, appDataDir);
    if (!relocated)
        TemplateFolders::removeEntry(NxSDKSetting::templateDir() + QStringLiteral(".tmp"), appDataDir);
    qInfo().noquote() << prefix << "extractSuccess=true relocated=" << relocated;
    // Runs even when the new package was not put in place. The trace id is still needed here, so
    // endTemplateFlow follows.
    loadSourceInfo(templateTraceId);
    endTemplateFlow();
    qInfo().noquote() << "[NxSDKRequestSourceInfo] onExtractFinished relocated=" << relocated
                      << " extractedDir=" << extractedDir << " resourceName=" << packageName;
}

// Prepares the new template in a ".tmp" folder beside the target and swaps it in last, so a
// failure while moving or stamping leaves the installed template as it was. On false the caller
// removes the staging folder.
bool NxSDKRequestSourceInfo::installExtractedTemplate(const QString &extractedDir)
{
    const QString appDataDir = NxSDKSetting::appDataDir();
    const QString target = NxSDKSetting::templateDir();
    const QString staging = target + QStringLiteral(".tmp");
    const TemplateFolders::Rename rename =
        collaborators.rename ? collaborators.rename : TemplateFolders::Rename(&TemplateFolders::renameFolder);
    // A staging folder left by an earlier attempt would stand in the way of the move.
    TemplateFolders::removeEntry(staging, appDataDir);
    if (!TemplateFolders::moveDirWithRetry(extractedDir, staging, rename)) {
        qWarning().noquote() << "[NxSDKRequestSourceInfo] mv extracted -> tmp failed:"
                             << extractedDir + QStringLiteral("->") + staging;
        return false;
    }
    // Manifest and version stamp are finished inside the staging folder, so the target name never
    // gets a template that still lacks them. The facts read here go into version.json below.
    const TemplateManifestRewrite::ManifestFacts facts = TemplateManifestRewrite::rewriteManifest(joined(staging, kManifest));
    TemplateManifestRewrite::VersionStamp stamp;
    // Package name, manifest hash, launcher version and build are what isLocalTemplateCurrent
    // compares at the next check. If one were stored in another form, each check would download
    // the template again.
    stamp.zipFileName = settings().resourceDirName();
    stamp.manifestJsonHash = pendingManifestJsonHash;
    stamp.extractedAt = QDateTime::currentMSecsSinceEpoch();
    stamp.fallbackVersion = content().launcherConfig().fallbackVersion();
    stamp.launcherVersion = launcher::applicationVersion();
    stamp.launcherBuildVersion = launcher::buildNumber();
    TemplateManifestRewrite::writeVersionJson(joined(staging, kVersionFile),
                                              TemplateManifestRewrite::versionJson(facts, stamp));
    if (!TemplateFolders::swapDirIntoPlace(staging, target, rename))
        return false;
    // Cleared only once the hash is in the installed version.json. After a failed swap it stays
    // until the next startTemplateDownload overwrites it.
    pendingManifestJsonHash.clear();
    TemplateFolders::removeStaleTemplateDirs(appDataDir, stamp.zipFileName);
    return true;
}

// Lets the next requestSource through. It comes after the last use of templateTraceId in a flow,
// since log lines made later would carry an empty id.
void NxSDKRequestSourceInfo::endTemplateFlow()
{
    templateUpdateInFlight = false;
    templateTraceId.clear();
}
