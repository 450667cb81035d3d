#pragma once

#include "NxSDKTools/NxSDKToolsSystem.h"

#include "platform/SafeRemoval.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>

class NxCrypto;
class QNetworkRequest;
class QObject;
class VeldmakLauncher;

// The launcher's shared utilities: functions over the request crypto, the launcher's paths, the
// bound game folder and small data conversions. Each concern lives in a source file of its
// own; the system facts and process starts that the other programs carry too are declared in
// NxSDKToolsSystem.h, which this header brings along.
namespace NxSDKTools {

// ---- Request envelope and replies of the protected services ----

// One sealed request. timestamp, nonce and service are filled before any crypto step, so
// they are there even when ok is false; the caller keeps timestamp and nonce for the
// reply's signature check.
struct TovEncryptedPost
{
    QByteArray body;   // Base64 of the cipher bytes: what is posted
    QString timestamp; // UTC seconds since the epoch, decimal
    QString nonce;     // a random UUID, 36 characters, no braces
    QString service;   // the session's service name
    bool ok = false;   // true only when the headers are set and body is filled
    int errorCode = 0; // the crypto code of the last step taken
};

// "sdk-udid", "sdk-launch-id", "sdk-launch-lang" and "Tov-IdentityToken", always all four
// and in that order. Call after the URL and before the envelope.
void setCommonRequestHeaders(QNetworkRequest &request);
// Where "sdk-launch-lang" comes from: the language the views show, which the views know. Until
// one is set the header is empty.
void setUiLanguageSource(std::function<QString()> source);
// Encrypts and signs body for the session, sets the six envelope headers and then
// Content-Type "application/json" on the request. Never sends anything.
TovEncryptedPost prepareTovEncryptedPost(QNetworkRequest &request, const QByteArray &body,
                                         NxCrypto &crypto);
// Verifies (when a sign is given) and decrypts one reply payload with the request's own
// timestamp and nonce; empty on any failure, with the crypto code through errorCode.
QByteArray decryptTovResponse(const QByteArray &envelope, const QByteArray &sign, NxCrypto &crypto,
                              const QString &timestamp, const QString &nonce,
                              int *errorCode = nullptr);
// The payload under "ret", else under "data", through decryptTovResponse. Neither present:
// empty, errorCode untouched.
QByteArray decryptTovResponseData(const QJsonObject &reply, const QByteArray &sign, NxCrypto &crypto,
                                  const QString &timestamp, const QString &nonce,
                                  int *errorCode = nullptr);

// ---- Paths and folders ----

// Native separators; "\\?\" means nothing on Linux, so none is added.
QString addLongPathPrefix(const QString &path);
// Native separators, and a leading "\\?\" removed when there is one.
QString stripLongPathPrefix(const QString &path);
// "app.conf.dat" in the program's folder, fixed at the first call.
QString appConfFilePath();
// The folder above the program's folder: the install root of the versioned folders.
QString installRootDir();
// The application-data root (the launcher's %APPDATA%).
QString roamingAppDataDir();
// The volume of path, or of its deepest existing folder when path does not exist yet.
QStorageInfo storageInfoForPath(const QString &path);

// ---- Data ----

// One gzip stream of the text's UTF-8 bytes; empty for an empty text or on any error.
QByteArray gzipCompress(const QString &text);
// The inflated bytes of one gzip stream; empty for empty input, on any error, for a stream
// that ends early, and once the output would pass the gzipInflateLimitBytes setting.
QByteArray gzipDecompress(const QByteArray &data);
// "1.50KB", "1.00MB", "2.00GB", "1023B"; negative sizes as plain bytes.
QString formatByteSize(qint64 bytes);

// ---- The base library's channel and info-file readers, passed through ----
QString SubPlatform();
QString TrackId();
QString getInfoByString(const QString &path, const QString &key);
QJsonArray loadJsonFromFile(const QString &path);

// ---- Whole folders and the files of the bound game folder ----

// Removes the folder's whole content and, unless keepFolder, the folder (SafeRemoval).
// Without continueOnErrors the first failure ends the work; true only when everything that
// was to go has gone. operations replaces the removal calls (tests); workers, the threads
// that unlink the files of each folder at once.
bool removeDirectoryLongPathRecursively(const QString &folder, bool continueOnErrors, bool keepFolder,
                                        const SafeRemoval::FileOperations *operations = nullptr, int workers = 1);
// The text of "<bound game folder>/Engine/.system"; empty when no folder is bound or the
// file cannot be opened.
QString readEngineSystemFile();
// Writes the login's sdk uid into that file when it differs; true only when it wrote.
bool tryWriteSdkUidToSystemConf();
// Whether the bound game folder lies on solid-state disks; decided at the first call and
// again when refresh is true (false while no existing folder was ever bound).
bool isGameInstallPathOnSsd(bool refresh);

// ---- JSON files ----

// The whole file decoded as UTF-8, line ends as line feeds; no value, with the file's
// error text, when it cannot be opened.
std::optional<QString> readTextFileUtf8(const QString &path, QString *error = nullptr);
// The file parses as JSON; else false with the reader's or the parser's error text.
bool isJsonFileValid(const QString &path, QString *error = nullptr);
// The parsed document; no value for an unreadable file, an empty one ("JSON string is
// empty"), a parse error (the parser's text) or a null document ("JSON document is null").
std::optional<QJsonDocument> loadJsonDocument(const QString &path, QString *error = nullptr);
// The BIOS version out of the entries of a BIOS version list: the last non-empty one.
std::wstring biosVersionFromWmi(const QStringList &biosVersions);

// ---- Build identity ----

// "com.nimbral.vmlaunchervg".
QString appBundleId();
// False for the beta, expo and co-operation environments ("cn_beta", "cn_expo", "cn_coop",
// "global_beta", "global_expo", compared exactly), true for every other; the overload without
// an argument answers for this build's environment.
bool isReleaseEnv(const QString &environment);
bool isReleaseEnv();
// The customer-service pages' application id for a channel (compared without case) and an
// environment (compared exactly): "7655", "7658", or "7615" for every other pair; the overload
// without arguments answers for this build.
QString customerServiceAppId(const QString &channel, const QString &environment);
QString customerServiceAppId();

// ---- The main window ----

// The main window that is object itself or its nearest ancestor; null when there is none.
VeldmakLauncher *findLauncherWindow(QObject *object);
// Runs callback now when context's main window is on screen (visible and not minimised) or
// when context has none; otherwise once that window is on screen. GUI thread only.
void runWhenMainWindowReady(QObject *context, std::function<void()> callback);
// Keeps callback until window is on screen, in place of one kept earlier for the same window
// (which is dropped without running); dropped when window goes first. GUI thread only.
void deferUntilMainWindowReady(VeldmakLauncher *window, std::function<void()> callback);

} // namespace NxSDKTools

// Set-up of a request-crypto client: installs the launcher's sign key, creates the session
// when there is none yet, and logs the outcome under label. True when the client is ready;
// the code goes through errorCode (0 on success) when it is not null.
bool initOneTovCrypto(NxCrypto &crypto, const char *label, int *errorCode);
// The launch-server client, labelled "launch".
bool initLaunchTovCrypto(int *errorCode);
// The account-service client, labelled "account".
bool initAccountTovCrypto(int *errorCode);
