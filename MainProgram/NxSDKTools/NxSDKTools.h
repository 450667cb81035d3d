#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QStorageInfo>
#include <QString>
#include <QtGlobal>

class NxCrypto;
class QNetworkRequest;

// The launcher's shared utilities: stateless functions over the request crypto, the launcher's
// paths and small data conversions. One class of static functions; each concern lives in a
// source file of its own, and later areas add theirs beside them.
class NxSDKTools
{
public:
    NxSDKTools() = delete;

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
    static void setCommonRequestHeaders(QNetworkRequest &request);
    // Encrypts and signs body for the session, sets the six envelope headers and then
    // Content-Type "application/json" on the request. Never sends anything.
    static TovEncryptedPost prepareTovEncryptedPost(QNetworkRequest &request, const QByteArray &body,
                                                    NxCrypto &crypto);
    // Verifies (when a sign is given) and decrypts one reply payload with the request's own
    // timestamp and nonce; empty on any failure, with the crypto code through errorCode.
    static QByteArray decryptTovResponse(const QByteArray &envelope, const QByteArray &sign, NxCrypto &crypto,
                                         const QString &timestamp, const QString &nonce,
                                         int *errorCode = nullptr);
    // The payload under "ret", else under "data", through decryptTovResponse. Neither present:
    // empty, errorCode untouched.
    static QByteArray decryptTovResponseData(const QJsonObject &reply, const QByteArray &sign, NxCrypto &crypto,
                                             const QString &timestamp, const QString &nonce,
                                             int *errorCode = nullptr);

    // ---- Paths and folders ----

    // Native separators; "\\?\" means nothing on Linux, so none is added.
    static QString addLongPathPrefix(const QString &path);
    // Native separators, and a leading "\\?\" removed when there is one.
    static QString stripLongPathPrefix(const QString &path);
    // "app.conf.dat" in the program's folder, fixed at the first call.
    static QString appConfFilePath();
    // The folder above the program's folder: the install root of the versioned folders.
    static QString installRootDir();
    // The application-data root (the launcher's %APPDATA%).
    static QString roamingAppDataDir();
    // The volume of path, or of its deepest existing folder when path does not exist yet.
    static QStorageInfo storageInfoForPath(const QString &path);

    // ---- Data ----

    // One gzip stream of the text's UTF-8 bytes; empty for an empty text or on any error.
    static QByteArray gzipCompress(const QString &text);
    // The inflated bytes of one gzip stream; empty for empty input, on any error, for a stream
    // that ends early, and once the output would pass the gzipInflateLimitBytes setting.
    static QByteArray gzipDecompress(const QByteArray &data);
    // "1.50KB", "1.00MB", "2.00GB", "1023B"; negative sizes as plain bytes.
    static QString formatByteSize(qint64 bytes);

    // ---- The base library's channel and info-file readers, passed through ----
    static QString SubPlatform();
    static QString TrackId();
    static QString getInfoByString(const QString &path, const QString &key);
    static QJsonArray loadJsonFromFile(const QString &path);
};

// Set-up of a request-crypto client: installs the launcher's sign key, creates the session
// when there is none yet, and logs the outcome under label. True when the client is ready;
// the code goes through errorCode (0 on success) when it is not null.
bool initOneTovCrypto(NxCrypto &crypto, const char *label, int *errorCode);
// The launch-server client, labelled "launch".
bool initLaunchTovCrypto(int *errorCode);
// The account-service client, labelled "account".
bool initAccountTovCrypto(int *errorCode);
