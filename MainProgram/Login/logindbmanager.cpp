/*
 * Reads the stored login record from an SQLite table whose row keys and contents are AES
 * encrypted. query() calls queryJson, which finds the row by the encrypted environment name,
 * decrypts it and undoes the base64, and then fills LoginData from the JSON. The key and IV are
 * made on first use, protected and kept in the registry store; a text that could not be stored is
 * held in memory under a mutex. init() has to open the database before a query can succeed, and
 * instance() takes care of that.
 */
#include "Login/logindbmanager.h"

#include "LauncherConstants.h"
#include "launcher_core_settings.h"
#include "platform/PlatformPaths.h"
#include "platform/RegistryStore.h"
#include "platform/UserDataProtection.h"

#include <QDebug>
#include <QDir>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutex>
#include <QRandomGenerator64>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <openssl/evp.h>

#include <climits>
#include <cmath>
#include <memory>

namespace {

const QString kConnectionName = QStringLiteral("login_connection");
// The key material lives where the Windows build's settings of organisation "nimbral" and
// application "VeldmarkLauncherGlobal" put it, so the uninstaller's removal of that key reaches it.
const QString kKeyMaterialPath = QStringLiteral("Software\\nimbral\\VeldmarkLauncherGlobal");
// 24 bytes are the 192 key bits of the cipher, and the IV is as long as one AES block.
constexpr int kKeyLength = 24;
constexpr int kIvLength = 16;
constexpr int kBlockSize = 16;
// Plain ASCII, so a text of n characters is also n bytes in UTF-8, which the length check on
// stored key material relies on.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

unsigned char *bytes(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

// OpenSSL is given no lengths for key and IV and reads what the cipher needs, so a shorter array
// would be read past its end. The limit on the data keeps size plus one block within an int.
bool cipherInputFits(const QByteArray &data, const QByteArray &key, const QByteArray &iv)
{
    return key.size() == kKeyLength && iv.size() == kIvLength && data.size() <= INT_MAX - kBlockSize;
}

// A failed padding check is not reported: the bytes the cipher gave up to then are handed on,
// so a row under another key ends as text that does not parse.
QByteArray aes192CbcDecrypt(const QByteArray &data, const QByteArray &key, const QByteArray &iv)
{
    if (!cipherInputFits(data, key, iv))
        return {};
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_192_cbc(), nullptr, bytes(key), bytes(iv)) != 1)
        return {};
    QByteArray out(data.size() + kBlockSize, Qt::Uninitialized);
    int length = 0;
    if (EVP_DecryptUpdate(ctx.get(), bytes(out), &length, bytes(data), int(data.size())) != 1)
        return {};
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(out) + length, &tail) != 1)
        tail = 0;
    out.truncate(length + tail);
    return out;
}

// The closing zero byte is part of the entropy. dpapiProtect and dpapiUnprotect both take it from
// here, so the two sides match.
QByteArray loginKeyEntropy()
{
    QByteArray entropy = QByteArray::fromStdString(launcher_core::settings::loginKeyEntropy());
    entropy.append('\0');
    return entropy;
}

struct KeyMaterialState {
    QMutex mutex;
    std::function<QByteArray(const QByteArray &)> protector;
    // Texts that could not be stored, by registry file and value name: they stay in use for
    // the rest of the process, so one run never reads with two different keys.
    QHash<QString, QString> unstored;
};

KeyMaterialState &keyMaterialState()
{
    static KeyMaterialState state;
    return state;
}

QByteArray protectKeyMaterial(const QByteArray &plain)
{
    std::function<QByteArray(const QByteArray &)> protector;
    {
        QMutexLocker lock(&keyMaterialState().mutex);
        // The protector is copied under the lock and called outside it: the mutex is not
        // recursive, so a protector that came back to the key material functions would otherwise
        // deadlock.
        protector = keyMaterialState().protector;
    }
    return protector ? protector(plain) : dpapiProtect(plain);
}

QString unstoredSlot(const QString &name)
{
    return RegistryStore::keyFile(RegistryHive::CurrentUser, kKeyMaterialPath) + QLatin1Char('\n') + name;
}

// Looks for the text in this order: one kept in memory, the stored one, a new one. Memory comes
// first because the registry may still hold the value that could not be read or replaced. A newly
// made key or IV no longer finds or opens rows written under the old one.
QString getOrCreateKeyMaterial(const QString &name, int length, bool logUnreadable)
{
    const QString slot = unstoredSlot(name);
    {
        QMutexLocker lock(&keyMaterialState().mutex);
        const auto kept = keyMaterialState().unstored.constFind(slot);
        if (kept != keyMaterialState().unstored.constEnd())
            return kept.value();
    }
    const QByteArray stored = RegistryStore::value(RegistryHive::CurrentUser, kKeyMaterialPath, name).toByteArray();
    if (!stored.isEmpty()) {
        // The cipher takes exactly this many bytes; a value of another length is as useless as
        // one that does not open.
        const QByteArray plain = dpapiUnprotect(stored);
        if (plain.size() == length)
            return QString::fromUtf8(plain);
        if (logUnreadable)
            qWarning() << "IV decrypt failed, regenerating...";
    }
    const QString text = generateRandomString(length);
    const QByteArray blob = protectKeyMaterial(text.toUtf8());
    if (!blob.isEmpty() && RegistryStore::setValue(RegistryHive::CurrentUser, kKeyMaterialPath, name, blob))
        return text;
    // Storing an empty or stale value would lose every record written under the new text; the
    // stored value stays as it is and the new text serves this run.
    qWarning() << "[LoginDB] cannot store the protected" << name << "- the stored value is kept";
    QMutexLocker lock(&keyMaterialState().mutex);
    keyMaterialState().unstored.insert(slot, text);
    return text;
}

// A JSON number truncated toward zero, kept within the 64-bit range.
QString expireTimeText(const QJsonValue &value)
{
    // Only a JSON number counts; text such as "123" or a missing member gives "0", which the
    // record treats as no end.
    if (!value.isDouble())
        return QStringLiteral("0");
    const QVariant variant = value.toVariant();
    // Whole numbers take this way because a double holds them exactly only up to 2^53:
    // 9007199254740993 would come out as 9007199254740992.
    if (variant.typeId() == QMetaType::LongLong)
        return QString::number(variant.toLongLong());
    const double number = std::trunc(value.toDouble());
    // As a double this limit is 2^63, the first value that no longer fits, and casting it would be
    // undefined. 1.5 gives "1", -1.5 gives "-1", and 1e30 gives the largest 64-bit number.
    if (number >= 9223372036854775807.0)
        return QString::number(LLONG_MAX);
    if (number <= -9223372036854775808.0)
        return QString::number(LLONG_MIN);
    return QString::number(qint64(number));
}

// Qt's variant conversion to a 64-bit integer; a number beyond the 64-bit range gives 0.
qint64 passportIdValue(const QJsonValue &value)
{
    if (value.isDouble() && std::fabs(value.toDouble()) >= 9223372036854775807.0)
        return 0;
    // Unlike expireTime, digits in a string are accepted: "42" gives 42. A missing member or other
    // text gives 0.
    return value.toVariant().toLongLong();
}

// Sets each field of the record, so nothing from an earlier read survives: a missing member
// becomes empty text, "0" for expireTime or 0 for passportId.
void fillLoginData(const QJsonObject &record, LoginData &data)
{
    data.channelUid = record.value(QLatin1String("channelUid")).toString();
    data.channelName = record.value(QLatin1String("channelName")).toString();
    data.channelToken = record.value(QLatin1String("channelToken")).toString();
    data.expireTime = expireTimeText(record.value(QLatin1String("expireTime")));
    data.nxiToken = record.value(QLatin1String("nxiToken")).toString();
    data.sdkUid = record.value(QLatin1String("sdkUid")).toString();
    data.channelAppId = record.value(QLatin1String("channelAppId")).toString();
    data.unionid = record.value(QLatin1String("unionid")).toString();
    data.accountName = record.value(QLatin1String("accountName")).toString();
    data.passportId = passportIdValue(record.value(QLatin1String("passportId")));
}

} // namespace

LoginDbManager::~LoginDbManager()
{
    // Closes the connection but leaves its name registered, which is why init() looks for an
    // existing one.
    if (m_db.isOpen())
        m_db.close();
}

LoginDbManager &LoginDbManager::instance()
{
    static LoginDbManager manager;
    // Runs once per process: a failed init is not tried again, and the manager is returned all the
    // same.
    static const bool opened = manager.init(QStringLiteral("presistentData.db"));
    Q_UNUSED(opened)
    return manager;
}

QString LoginDbManager::dataFolder()
{
    const QString base = QDir::toNativeSeparators(PlatformPaths::appDataRoot());
    return base + QDir::separator() + QStringLiteral("VeldmarkLauncherGlobal") + QDir::separator()
           + QStringLiteral("data");
}

bool LoginDbManager::init(const QString &fileName)
{
    const QString folder = dataFolder();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        qWarning() << "create dir failed:" << folder;
        return false;
    }
    const QString path = folder + QDir::separator() + fileName;
    if (QSqlDatabase::contains(kConnectionName)) {
        // Passing false fetches the connection without opening it. A new database name only takes
        // effect when the connection is opened, so an open one is closed before the name changes.
        m_db = QSqlDatabase::database(kConnectionName, false);
        // A manager made for another data root (tests) must not keep reading the old file.
        if (m_db.databaseName() != path) {
            m_db.close();
            m_db.setDatabaseName(path);
        }
    } else {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnectionName);
        m_db.setDatabaseName(path);
    }
    if (!m_db.isOpen() && !m_db.open()) {
        qWarning() << "[LoginDB] open failed:" << m_db.lastError().text();
        return false;
    }
    QSqlQuery create(m_db);
    if (!create.prepare(QStringLiteral("CREATE TABLE IF NOT EXISTS Data (env BLOB PRIMARY KEY, data BLOB)"))
        || !create.exec()) {
        qWarning() << "[LoginDB] create table failed:" << create.lastError().text();
        return false;
    }
    return true;
}

bool LoginDbManager::queryJson(QString &json)
{
    QSqlQuery select(m_db);
    const bool prepared = select.prepare(QStringLiteral("SELECT data FROM Data WHERE env = ?"));
    // Read on every query, also before any row exists, so the first read makes the material.
    const QByteArray key = getOrCreateKey().toUtf8();
    const QByteArray iv = getOrCreateIV().toUtf8();
    // With the same key and IV the cipher gives the same bytes for the same name, so the encrypted
    // name can be compared in SQL. A changed key or IV finds no row.
    select.addBindValue(aes192CbcEncrypt(QByteArray(launcher::kBuildEnvironment), key, iv));
    if (!prepared || !select.exec()) {
        qWarning() << "Query failed:" << select.lastError().text();
        return false;
    }
    if (!select.next())
        return false;
    const QByteArray plain = aes192CbcDecrypt(select.value(0).toByteArray(), key, iv);
    // The decrypted text is base64. Qt skips characters that do not belong to it, so garbage from
    // a wrong key may still decode to something and is then stopped by the JSON parser in query().
    const QByteArray decoded = QByteArray::fromBase64(QString::fromUtf8(plain).toUtf8());
    json = QString::fromUtf8(decoded);
    return !json.isEmpty();
}

bool LoginDbManager::query(LoginData &data)
{
    QString json;
    if (!queryJson(json))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "QJsonParseError failed:" << error.errorString();
        return false;
    }
    // Valid JSON that is an array still returns true, with data left as the caller passed it.
    if (document.isObject())
        fillLoginData(document.object(), data);
    return true;
}

// Removes the rows of all environments, and an already empty table counts as success. The key and
// IV stay, so later rows use the same ones.
bool LoginDbManager::clear()
{
    QSqlQuery remove(m_db);
    if (!remove.prepare(QStringLiteral("DELETE FROM Data")) || !remove.exec()) {
        qWarning() << "[LoginDB] clear failed:" << remove.lastError().text();
        return false;
    }
    return true;
}

QString getOrCreateKey()
{
    return getOrCreateKeyMaterial(QStringLiteral("KEY"), kKeyLength, false);
}

// The message about an unreadable value names the IV, so only this caller asks for it.
QString getOrCreateIV()
{
    return getOrCreateKeyMaterial(QStringLiteral("IV"), kIvLength, true);
}

QByteArray dpapiProtect(const QByteArray &plain)
{
    return UserDataProtection::protect(plain, loginKeyEntropy());
}

QByteArray dpapiUnprotect(const QByteArray &blob)
{
    return UserDataProtection::unprotect(blob, loginKeyEntropy());
}

QString generateRandomString(int length)
{
    // Key material: the system's generator, not the seeded pseudo-random one.
    return generateRandomString(length, [] { return QRandomGenerator64::system()->generate(); });
}

QString generateRandomString(int length, const std::function<quint64()> &draw)
{
    QString text;
    text.reserve(qMax(length, 0));
    while (text.size() < length) {
        // Takes the low six bits, 0 to 63, and draws again on 62 and 63, so the 62 characters stay
        // equally likely. A draw of 0 or 64 gives 'A', 61 gives '9'. A source that yields nothing
        // but 62 or 63 would never end the loop; a length of zero or less gives an empty text.
        const quint64 index = draw() & 63;
        if (index < 62)
            text.append(QLatin1Char(kAlphabet[index]));
    }
    return text;
}

QByteArray aes192CbcEncrypt(const QByteArray &data, const QByteArray &key, const QByteArray &iv)
{
    if (!cipherInputFits(data, key, iv))
        return {};
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_192_cbc(), nullptr, bytes(key), bytes(iv)) != 1)
        return {};
    // Padding adds 1 to 16 bytes, so one extra block is enough: 5 bytes become 16, and 16 become
    // 32. Unlike decryption, a failure in the last step returns nothing at all.
    QByteArray out(data.size() + kBlockSize, Qt::Uninitialized);
    int length = 0;
    if (EVP_EncryptUpdate(ctx.get(), bytes(out), &length, bytes(data), int(data.size())) != 1)
        return {};
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), bytes(out) + length, &tail) != 1)
        return {};
    out.truncate(length + tail);
    return out;
}

// Replaces only the protecting side; stored values are still opened with dpapiUnprotect. An empty
// function brings dpapiProtect back.
void setKeyMaterialProtector(std::function<QByteArray(const QByteArray &plain)> protector)
{
    QMutexLocker lock(&keyMaterialState().mutex);
    keyMaterialState().protector = std::move(protector);
}
