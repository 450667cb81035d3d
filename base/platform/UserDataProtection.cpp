/*
 * Seals and opens byte blobs with AES-256-GCM under a per-user key kept in a file. protect() loads
 * the key, creating it if none exists, draws a nonce and joins magic, nonce, ciphertext and tag;
 * unprotect() cuts the blob at the same offsets and returns the plain bytes only after the tag has
 * matched. The failure result is an empty array throughout, with no reason given. The installed
 * owner check is the one piece of shared state, and a mutex guards it.
 */
#include "platform/UserDataProtection.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformPaths.h"

#include <QFile>
#include <QMutex>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMagic[] = "VMP1";
constexpr int kMagicSize = 4;
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// 4 + 12 + 16 = 32 bytes that each blob has on top of its plain bytes.
constexpr int kOverhead = kMagicSize + kNonceSize + kTagSize;
// The EVP interface counts in int.
constexpr qsizetype kMaxPlain = INT_MAX - kOverhead;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// The master key is wiped from memory as soon as the cipher has it.
class MasterKey
{
public:
    MasterKey() = default;
    ~MasterKey() { OPENSSL_cleanse(m_bytes, sizeof m_bytes); }
    // No copies: each would be one more place in memory that holds the key.
    MasterKey(const MasterKey &) = delete;
    MasterKey &operator=(const MasterKey &) = delete;

    unsigned char *data() { return m_bytes; }
    const unsigned char *data() const { return m_bytes; }

private:
    unsigned char m_bytes[kKeySize] = {};
};

QMutex &ownerCheckMutex()
{
    static QMutex mutex;
    return mutex;
}

UserDataProtection::OwnerCheck &ownerCheck()
{
    static UserDataProtection::OwnerCheck check;
    return check;
}

bool ownerTrusted(unsigned int uid)
{
    // The check is copied under the lock and called after it is released, so a check that itself
    // calls setOwnerCheck() does not deadlock.
    UserDataProtection::OwnerCheck check;
    {
        QMutexLocker lock(&ownerCheckMutex());
        check = ownerCheck();
    }
    return check ? check(uid) : uid == unsigned(::geteuid());
}

QString keyFolder()
{
    return PlatformPaths::configHome() + QStringLiteral("/Nimbral");
}

// Loops because write() may take only part of the data; a signal that interrupts it just repeats
// the call.
bool writeAll(int fd, const unsigned char *data, int size)
{
    int done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, size_t(size - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += int(written);
    }
    return true;
}

bool readAll(int fd, unsigned char *data, int size)
{
    int done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        // The end of the file before size bytes counts as failure, so a short key is never used.
        if (got <= 0)
            return false;
        done += int(got);
    }
    return true;
}

// Makes the key in a temporary file of the folder and moves it into place only where no key
// exists yet, so two first starts at once end with one key that both then read.
void createKeyFile(const QString &folder, const QString &path)
{
    // The temporary file lies in the target folder because a rename works only within one file
    // system. mkstemp() replaces the X characters in this buffer, which then holds the real name.
    QByteArray tempName = QFile::encodeName(folder + QStringLiteral("/.dataprotection.key.XXXXXX"));
    const int fd = ::mkstemp(tempName.data());
    if (fd < 0)
        return;
    MasterKey key;
    // The bytes are synced before the file gets its final name, so a crash cannot leave a key file
    // under that name with its content unwritten.
    bool ok = ::fchmod(fd, 0600) == 0 && RAND_bytes(key.data(), kKeySize) == 1
              && writeAll(fd, key.data(), kKeySize) && ::fsync(fd) == 0;
    // close() stands first so that it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    const QString temp = QFile::decodeName(tempName);
    // A process that loses the race fails here, and its own temporary key is removed below.
    if (ok && PlatformFiles::renameNoReplace(temp, path)) {
        PlatformFiles::syncFolder(folder);
        return;
    }
    ::unlink(tempName.constData());
}

// Reads the key only from a regular file of exactly the key's size that belongs to the user and
// that no one else may read or write; a link in its place is never followed.
bool readKeyFile(const QString &path, MasterKey *key, bool *missing)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO stands at this path.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return false;
    }
    *missing = false;
    struct stat st {};
    // The checks use the open descriptor, so they concern the very file that is read next, even if
    // the path is replaced meanwhile. Mode 0600 & 077 is 0 and passes; 0640 & 077 is 040 and is
    // refused.
    const bool trusted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == kKeySize
                         && (st.st_mode & 077) == 0 && ownerTrusted(unsigned(st.st_uid));
    const bool ok = trusted && readAll(fd, key->data(), kKeySize);
    ::close(fd);
    return ok;
}

bool loadMasterKey(MasterKey *key, bool create)
{
    const QString path = UserDataProtection::keyFilePath();
    bool missing = false;
    if (readKeyFile(path, key, &missing))
        return true;
    // Only a missing file leads to a new key. One that exists but is refused or unreadable is left
    // alone, since replacing it would make the blobs sealed with it impossible to open.
    if (!missing || !create)
        return false;
    const QString folder = keyFolder();
    if (!PlatformPaths::ensurePrivateFolder(folder))
        return false;
    createKeyFile(folder, path);
    // createKeyFile() reports no result; this read decides, and it returns the key in place
    // whether this process or another one made it.
    return readKeyFile(path, key, &missing);
}

// The magic is authenticated along with the entropy. Sealing and opening must build these bytes
// identically, or the tag does not match.
QByteArray additionalData(const QByteArray &entropy)
{
    return QByteArray(kMagic, kMagicSize) + entropy;
}

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

unsigned char *bytes(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

// A null output buffer tells EVP that the input is additional data: authenticated, but not
// encrypted. It must come after the key and nonce are set and before the payload.
bool feedAdditionalData(EVP_CIPHER_CTX *ctx, const QByteArray &aad, bool encrypt)
{
    int length = 0;
    return encrypt ? EVP_EncryptUpdate(ctx, nullptr, &length, bytes(aad), int(aad.size())) == 1
                   : EVP_DecryptUpdate(ctx, nullptr, &length, bytes(aad), int(aad.size())) == 1;
}

// Returns ciphertext and tag in one array. The cipher is chosen first, then the nonce length, and
// only then are key and nonce given, because the length must be known when the nonce is read.
QByteArray sealBytes(const MasterKey &key, const QByteArray &nonce, const QByteArray &plain,
                const QByteArray &aad)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes(nonce)) != 1
        || !feedAdditionalData(ctx.get(), aad, true))
        return {};
    // GCM does not pad, so the ciphertext is as long as the plain bytes: 100 plain bytes need 116
    // here, the tag at offset 100. An empty input gives just the 16 tag bytes.
    QByteArray cipher(plain.size() + kTagSize, Qt::Uninitialized);
    int length = 0;
    if (!plain.isEmpty()
        && EVP_EncryptUpdate(ctx.get(), bytes(cipher), &length, bytes(plain), int(plain.size())) != 1)
        return {};
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), bytes(cipher) + length, &tail) != 1 || length + tail != plain.size())
        return {};
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, bytes(cipher) + plain.size()) != 1)
        return {};
    return cipher;
}

// Mirrors sealBytes() with the tag passed separately. The decrypted bytes are unverified until
// EVP_DecryptFinal_ex() has compared the tag, so they must not leave this function before that.
QByteArray openBytes(const MasterKey &key, const QByteArray &nonce, const QByteArray &cipher,
                const QByteArray &tag, const QByteArray &aad)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes(nonce)) != 1
        || !feedAdditionalData(ctx.get(), aad, false))
        return {};
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    int length = 0;
    if (!cipher.isEmpty()
        && EVP_DecryptUpdate(ctx.get(), bytes(plain), &length, bytes(cipher), int(cipher.size())) != 1)
        return {};
    // The control call takes a non-const pointer, hence a copy of the tag.
    QByteArray tagCopy = tag;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tagCopy.data()) != 1)
        return {};
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + length, &tail) != 1) {
        // The tag did not match: the unverified plain bytes are wiped before their memory is
        // freed.
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        return {};
    }
    plain.truncate(length + tail);
    return plain;
}

} // namespace

QString UserDataProtection::keyFilePath()
{
    return keyFolder() + QStringLiteral("/dataprotection.key");
}

void UserDataProtection::setOwnerCheck(OwnerCheck check)
{
    QMutexLocker lock(&ownerCheckMutex());
    ownerCheck() = std::move(check);
}

QByteArray UserDataProtection::protect(const QByteArray &plain, const QByteArray &entropy)
{
    // Keeps the later casts to int in range; for the entropy the limit also leaves room for the 4
    // magic bytes put before it.
    if (plain.size() > kMaxPlain || entropy.size() > kMaxPlain)
        return {};
    MasterKey key;
    if (!loadMasterKey(&key, true))
        return {};
    // A fresh nonce for each call: repeating one under the same key breaks GCM. It also makes two
    // blobs of the same plain bytes differ.
    QByteArray nonce(kNonceSize, Qt::Uninitialized);
    if (RAND_bytes(bytes(nonce), kNonceSize) != 1)
        return {};
    const QByteArray sealed = sealBytes(key, nonce, plain, additionalData(entropy));
    // Empty can only mean failure, since even empty plain bytes yield a tag.
    if (sealed.isEmpty())
        return {};
    return QByteArray(kMagic, kMagicSize) + nonce + sealed;
}

QByteArray UserDataProtection::unprotect(const QByteArray &blob, const QByteArray &entropy)
{
    // 32 bytes is the shortest valid blob, that of empty plain bytes; the check also keeps the
    // ciphertext length below from going negative.
    if (blob.size() < kOverhead || !blob.startsWith(QByteArray(kMagic, kMagicSize))
        || entropy.size() > kMaxPlain)
        return {};
    MasterKey key;
    if (!loadMasterKey(&key, false))
        return {};
    // A blob of 132 bytes splits into magic 0-3, nonce 4-15, ciphertext 16-115 and tag 116-131.
    const QByteArray nonce = blob.mid(kMagicSize, kNonceSize);
    const QByteArray cipher = blob.mid(kMagicSize + kNonceSize, blob.size() - kOverhead);
    const QByteArray tag = blob.right(kTagSize);
    return openBytes(key, nonce, cipher, tag, additionalData(entropy));
}
