/*
 * Checks the protection of texts with a key file of the user. protect makes the key on first use
 * and returns a blob; unprotect needs the same key and the same entropy and reports failure as an
 * empty result. The tests damage the blob, the entropy or the key file in turn and expect that
 * empty result. TestEnvironment has to be created before the first call because it decides where
 * the key file lies. The program also serves as its own helper process, so that several processes
 * can race for the first key.
 */
#include "platform/UserDataProtection.h"

#include "PeerProcess.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The explicit size keeps zero bytes, where a QByteArray made from the bare literal would stop:
// bytesOf("k3yEntropy\0", 11) holds ten characters and the zero.
QByteArray bytesOf(const char *text, int size)
{
    return QByteArray(text, size);
}

// lstat looks at a link itself, not at its target. The mask also keeps the setuid, setgid and
// sticky bits, so a stray one fails the comparison. A missing file gives -1, which equals no mode.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QString keyFolder(const TestEnvironment &env)
{
    return env.path(QStringLiteral("config/Nimbral"));
}

QByteArray randomBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    // The upper bound of bounded() is exclusive, so the values run from 0 to 255.
    for (int i = 0; i < size; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    return data;
}

// Removes the old entry first, so that a link at this path is replaced and not written through,
// and an unwritable old file is no obstacle. The permissions are set last, once the content is in
// place.
bool writeKeyFile(const QString &path, const QByteArray &key, QFile::Permissions permissions)
{
    QFile::remove(path);
    if (!TestEnvironment::writeFile(path, key))
        return false;
    return QFile::setPermissions(path, permissions);
}

// Runs the Python implementation once. Binary data crosses in both directions as hex, since JSON
// can't carry raw bytes. A failure gives an empty array and a warning, so the caller's comparison
// fails with the reason in the log.
QByteArray pythonFormat(const QString &mode, const QString &keyFile, const QJsonObject &order)
{
    QString error;
    const QByteArray out = PeerProcess::runOnce(QStringLiteral("data_protection.py"), {mode, keyFile},
                                                QJsonDocument(order).toJson(QJsonDocument::Compact), &error);
    if (out.isEmpty())
        qWarning("data_protection.py: %s", qPrintable(error));
    return QByteArray::fromHex(out.trimmed());
}

// Restores the default owner check whatever a test did.
struct OwnerCheckGuard {
    // A failed QVERIFY returns from the test at once, so just a destructor is sure to undo the
    // check. It is state of the whole process and would otherwise reach the tests that follow.
    ~OwnerCheckGuard() { UserDataProtection::setOwnerCheck({}); }
};

// A child of this test program: protects its text once the start file appears, so several
// children reach the first-start path together, and prints the blob as hex.
int runProtectChild(const QString &startFile, const QByteArray &text)
{
    // Polls every 200 microseconds, up to 20000 times, so it gives up after about four seconds or
    // a little more and then goes on without the start file.
    for (int i = 0; i < 20000 && !QFileInfo::exists(startFile); ++i)
        QThread::usleep(200);
    // The parent opens the blob with these same six bytes; the zero at the end is part of them.
    const QByteArray blob = UserDataProtection::protect(text, bytesOf("child\0", 6));
    if (blob.isEmpty())
        return 1;
    fputs(blob.toHex().constData(), stdout);
    return 0;
}

} // namespace

class TestUserDataProtection : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void firstUseMakesPrivateKeyFile();
    void otherEntropyFails_data();
    void otherEntropyFails();
    void everyChangedByteFails();
    void malformedBlobFails_data();
    void malformedBlobFails();
    void untrustedKeyFileIsRefused_data();
    void untrustedKeyFileIsRefused();
    void keyFileOfAnotherOwnerIsRefused();
    void unprotectNeverCreatesTheKey();
    void replacedKeyFileOpensNothingOld();
    void twoFirstStartsAgreeOnOneKey();
    void independentImplementationOpensBlobs();
    void ctestRootKeepsAKeyFile();
};

void TestUserDataProtection::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("entropy");
    QTest::newRow("key text, entropy with its zero byte")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWX") << bytesOf("k3yEntropy\0", 11);
    QTest::newRow("one byte, empty entropy") << QByteArray("x") << QByteArray();
    QTest::newRow("zero bytes inside") << bytesOf("a\0b\0c", 5) << bytesOf("\0", 1);
    QTest::newRow("64 KiB of binary") << randomBytes(65536) << QByteArray("entropy");
}

void TestUserDataProtection::roundTrip()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, entropy);
    TestEnvironment env;
    const QByteArray blob = UserDataProtection::protect(plain, entropy);
    // Four bytes of mark, twelve of nonce, the encrypted text at its own length and a tag of
    // sixteen. The one-byte row therefore gives 33 bytes.
    QCOMPARE(blob.size(), 4 + 12 + plain.size() + 16);
    QVERIFY(blob.startsWith("VMP1"));
    // A shorter text could turn up in the random bytes by chance, as the single "x" easily might,
    // so it is not searched for.
    if (plain.size() >= 8)
        QVERIFY(!blob.contains(plain));
    QCOMPARE(UserDataProtection::unprotect(blob, entropy), plain);
    // A fresh nonce every time: the same bytes never give the same blob twice.
    const QByteArray again = UserDataProtection::protect(plain, entropy);
    QVERIFY(again != blob);
    QCOMPARE(UserDataProtection::unprotect(again, entropy), plain);
}

void TestUserDataProtection::firstUseMakesPrivateKeyFile()
{
    TestEnvironment env;
    const QString file = keyFolder(env) + QStringLiteral("/dataprotection.key");
    QCOMPARE(UserDataProtection::keyFilePath(), file);
    // Asking for the path alone must not create the file.
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(!UserDataProtection::protect("plain", "e").isEmpty());
    // Folder and file are closed to group and others, whatever the umask would have allowed.
    QCOMPARE(modeOf(keyFolder(env)), 0700);
    QCOMPARE(modeOf(file), 0600);
    QCOMPARE(QFileInfo(file).size(), 32);
    // Hidden and system entries are listed too, so a temporary file left over from making the key
    // would show.
    QCOMPARE(QDir(keyFolder(env)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("dataprotection.key")});
    // Later uses keep the key.
    const QByteArray key = TestEnvironment::readFile(file);
    QVERIFY(!UserDataProtection::protect("more", "e").isEmpty());
    QCOMPARE(TestEnvironment::readFile(file), key);
}

void TestUserDataProtection::otherEntropyFails_data()
{
    QTest::addColumn<QByteArray>("made");
    QTest::addColumn<QByteArray>("asked");
    QTest::newRow("one letter differs") << QByteArray("entropyABC") << QByteArray("entropyABD");
    // The zero at the end counts: 8 bytes of entropy are not the same as the first 7.
    QTest::newRow("zero byte missing") << bytesOf("entropy\0", 8) << QByteArray("entropy");
    // HMAC pads a short key with zeros, so entropy used directly as its key would make these two
    // equal. The length has to make a difference, and the next row checks the opposite direction.
    QTest::newRow("empty against zero byte") << QByteArray() << bytesOf("\0", 1);
    QTest::newRow("zero byte against empty") << bytesOf("\0", 1) << QByteArray();
}

void TestUserDataProtection::otherEntropyFails()
{
    QFETCH(QByteArray, made);
    QFETCH(QByteArray, asked);
    TestEnvironment env;
    const QByteArray blob = UserDataProtection::protect("secret text", made);
    QVERIFY(!blob.isEmpty());
    QVERIFY(UserDataProtection::unprotect(blob, asked).isEmpty());
    // The blob still opens after the refused attempt, so the failure above came from the entropy
    // alone.
    QCOMPARE(UserDataProtection::unprotect(blob, made), QByteArray("secret text"));
}

void TestUserDataProtection::everyChangedByteFails()
{
    TestEnvironment env;
    const QByteArray entropy = bytesOf("abc\0", 4);
    const QByteArray blob = UserDataProtection::protect("0123456789abcdefghijklmn", entropy);
    QVERIFY(!blob.isEmpty());
    // Runs over the mark, the nonce, the encrypted text and the tag, so no part of the blob may go
    // unchecked.
    for (int i = 0; i < blob.size(); ++i) {
        // Flips the lowest and then the highest bit, one at a time; with 56 bytes that makes 112
        // changed blobs.
        for (const char bit : {char(0x01), char(0x80)}) {
            QByteArray changed = blob;
            changed[i] = char(changed.at(i) ^ bit);
            QVERIFY2(UserDataProtection::unprotect(changed, entropy).isEmpty(),
                     qPrintable(QStringLiteral("byte %1 changed").arg(i)));
        }
    }
}

void TestUserDataProtection::malformedBlobFails_data()
{
    QTest::addColumn<int>("cut");
    QTest::addColumn<QByteArray>("appended");
    QTest::newRow("last byte cut") << 1 << QByteArray();
    // The 40 bytes left are still long enough to be split, with the last 16 bytes of encrypted
    // text standing in for the tag.
    QTest::newRow("tag cut") << 16 << QByteArray();
    // 56 - 52 leaves the four bytes of the mark, too short for a nonce or a tag.
    QTest::newRow("only the header left") << 52 << QByteArray();
    QTest::newRow("one byte appended") << 0 << QByteArray("x");
}

void TestUserDataProtection::malformedBlobFails()
{
    QFETCH(int, cut);
    QFETCH(QByteArray, appended);
    TestEnvironment env;
    const QByteArray blob = UserDataProtection::protect("0123456789abcdefghijklmn", "e");
    // 4 + 12 + 24 + 16. The cuts in the table are counted from this length.
    QCOMPARE(blob.size(), 56);
    QVERIFY(UserDataProtection::unprotect(blob.chopped(cut) + appended, "e").isEmpty());
    QVERIFY(UserDataProtection::unprotect(QByteArray(), "e").isEmpty());
    // The length and the rest are right; just the mark differs.
    QVERIFY(UserDataProtection::unprotect(QByteArray("VMP2") + blob.mid(4), "e").isEmpty());
}

void TestUserDataProtection::untrustedKeyFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    // The three modes open the file to group and others, to the group alone and to others alone.
    // One extra permission bit is enough for a refusal.
    QTest::newRow("mode 0644") << "0644";
    QTest::newRow("mode 0660") << "0660";
    QTest::newRow("mode 0604") << "0604";
    // The target would pass by mode, size and content, so the link itself has to be the reason.
    QTest::newRow("symbolic link to a good key") << "link";
    QTest::newRow("31 bytes") << "31";
    QTest::newRow("33 bytes") << "33";
    QTest::newRow("a folder") << "folder";
    // Opening a pipe for reading normally blocks until a writer comes, so this row also shows that
    // the refusal doesn't wait for one.
    QTest::newRow("a named pipe") << "fifo";
}

void TestUserDataProtection::untrustedKeyFileIsRefused()
{
    QFETCH(QString, kind);
    TestEnvironment env;
    const QString file = UserDataProtection::keyFilePath();
    // A good key and blob are made first, so the failures below come from the change to the key
    // file alone.
    const QByteArray blob = UserDataProtection::protect("kept secret", "e");
    QVERIFY(!blob.isEmpty());
    const QByteArray key = TestEnvironment::readFile(file);
    QCOMPARE(key.size(), 32);
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

    if (kind == QLatin1String("0644"))
        QVERIFY(QFile::setPermissions(file, ownerOnly | QFile::ReadGroup | QFile::ReadOther));
    else if (kind == QLatin1String("0660"))
        QVERIFY(QFile::setPermissions(file, ownerOnly | QFile::ReadGroup | QFile::WriteGroup));
    else if (kind == QLatin1String("0604"))
        QVERIFY(QFile::setPermissions(file, ownerOnly | QFile::ReadOther));
    else if (kind == QLatin1String("link")) {
        const QString elsewhere = env.path(QStringLiteral("elsewhere.key"));
        QVERIFY(writeKeyFile(elsewhere, key, ownerOnly));
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::link(elsewhere, file));
    } else if (kind == QLatin1String("31"))
        QVERIFY(writeKeyFile(file, key.left(31), ownerOnly));
    else if (kind == QLatin1String("33"))
        QVERIFY(writeKeyFile(file, key + 'x', ownerOnly));
    else if (kind == QLatin1String("folder")) {
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file));
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(QFile::remove(file));
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    }

    const QFileInfo before(file);
    QVERIFY(UserDataProtection::unprotect(blob, "e").isEmpty());
    // protect must refuse as well: a new text is not bound to a key file that fails the checks.
    QVERIFY(UserDataProtection::protect("new secret", "e").isEmpty());
    // A refused key is never replaced: the user's other data stays bound to it.
    const QFileInfo after(file);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    if (after.isFile() && !after.isSymLink())
        QCOMPARE(after.size(), before.size());
}

void TestUserDataProtection::keyFileOfAnotherOwnerIsRefused()
{
    TestEnvironment env;
    // Declared before the check is replaced, so an early return restores the default too.
    OwnerCheckGuard guard;
    const QByteArray blob = UserDataProtection::protect("kept secret", "e");
    QVERIFY(!blob.isEmpty());
    unsigned int seenOwner = 0;
    const unsigned int me = unsigned(::geteuid());
    // The file looks to the check as if it belonged to someone else.
    UserDataProtection::setOwnerCheck([&seenOwner, me](unsigned int owner) {
        seenOwner = owner;
        // Accepts just the id after the own one, so the real owner of the file is turned down.
        // This plays the foreign owner without needing root to change the file's ownership.
        return owner == me + 1;
    });
    QVERIFY(UserDataProtection::unprotect(blob, "e").isEmpty());
    // The check was really asked, and with the owner taken from the file.
    QCOMPARE(seenOwner, me);
    QVERIFY(UserDataProtection::protect("new secret", "e").isEmpty());
    UserDataProtection::setOwnerCheck({});
    // With the default check back the blob opens again, so the refused calls left the key file
    // alone.
    QCOMPARE(UserDataProtection::unprotect(blob, "e"), QByteArray("kept secret"));
}

void TestUserDataProtection::unprotectNeverCreatesTheKey()
{
    TestEnvironment env;
    // Has the right mark and a plausible length, 4 + 12 + 20 + 16 bytes, so it can't be turned
    // down for its form before the key is looked for.
    QByteArray blob = QByteArray("VMP1") + QByteArray(12, 'n') + QByteArray(20, 'c') + QByteArray(16, 't');
    QVERIFY(UserDataProtection::unprotect(blob, "e").isEmpty());
    QVERIFY(!QFileInfo::exists(UserDataProtection::keyFilePath()));
    // Not even the folder is made, so a failed read leaves no trace.
    QVERIFY(!QFileInfo::exists(keyFolder(env)));
}

void TestUserDataProtection::replacedKeyFileOpensNothingOld()
{
    TestEnvironment env;
    const QByteArray blob = UserDataProtection::protect("made for the first key", "e");
    QVERIFY(!blob.isEmpty());
    // The new file has the right size and mode and is accepted as a key, so the old blob fails
    // because the key doesn't fit, not because the file is refused.
    QVERIFY(writeKeyFile(UserDataProtection::keyFilePath(), randomBytes(32), QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(UserDataProtection::unprotect(blob, "e").isEmpty());
    // Work goes on with the new key; what was made for the old one stays lost.
    const QByteArray fresh = UserDataProtection::protect("made for the second key", "e");
    QCOMPARE(UserDataProtection::unprotect(fresh, "e"), QByteArray("made for the second key"));
}

void TestUserDataProtection::twoFirstStartsAgreeOnOneKey()
{
    TestEnvironment env;
    // Created after the children have been started, so that they leave their waiting loops at
    // nearly the same time.
    const QString startFile = env.path(QStringLiteral("start"));
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 4; ++i) {
        auto child = std::make_unique<QProcess>();
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--protect-child"), startFile, QStringLiteral("text of child %1").arg(i)});
        QVERIFY(child->waitForStarted(10000));
        children.push_back(std::move(child));
    }
    QVERIFY(TestEnvironment::writeFile(startFile, "go"));
    for (std::size_t i = 0; i < children.size(); ++i) {
        QProcess &child = *children[i];
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QByteArray blob = QByteArray::fromHex(child.readAllStandardOutput());
        // The parent uses the key now on disk. A child that had protected its text with a key that
        // lost the race would give a blob that fails here.
        QCOMPARE(UserDataProtection::unprotect(blob, bytesOf("child\0", 6)),
                 QStringLiteral("text of child %1").arg(i).toUtf8());
    }
    // The losers of the race must not leave their own key files or temporary files behind.
    QCOMPARE(QDir(keyFolder(env)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("dataprotection.key")});
    QCOMPARE(modeOf(UserDataProtection::keyFilePath()), 0600);
}

void TestUserDataProtection::independentImplementationOpensBlobs()
{
    TestEnvironment env;
    // 24 letters and 40 random bytes, so text and arbitrary binary both go through the exchange.
    const QByteArray plain = QByteArray("0123456789abcdefghijklmn") + randomBytes(40);
    const QByteArray entropy = bytesOf("k3yEntropy\0", 11);
    const QByteArray blob = UserDataProtection::protect(plain, entropy);
    QVERIFY(!blob.isEmpty());
    const QString keyFile = UserDataProtection::keyFilePath();
    // First direction: Python opens what protect made, using the same key file.
    QCOMPARE(pythonFormat(QStringLiteral("unprotect"), keyFile,
                          {{"blob", QString::fromLatin1(blob.toHex())}, {"entropy", QString::fromLatin1(entropy.toHex())}}),
             plain);
    // Second direction: Python makes the blob and unprotect opens it. The nonce is fresh, so the
    // bytes can't be compared with the first blob, just the size and the opened text.
    const QByteArray made = pythonFormat(QStringLiteral("protect"), keyFile,
                                         {{"plain", QString::fromLatin1(plain.toHex())},
                                          {"entropy", QString::fromLatin1(entropy.toHex())}});
    QCOMPARE(made.size(), blob.size());
    QCOMPARE(UserDataProtection::unprotect(made, entropy), plain);
}

void TestUserDataProtection::ctestRootKeepsAKeyFile()
{
    // Without a private root of its own the test uses the folders ctest gives it, and leaves
    // the key there for a look afterwards.
    if (qEnvironmentVariableIsEmpty("VELDMARK_PEERS_DIR"))
        QSKIP("runs only under ctest, which points the configuration folder into the test root");
    const QByteArray blob = UserDataProtection::protect("left in the test root", "e");
    QVERIFY(!blob.isEmpty());
    QCOMPARE(UserDataProtection::unprotect(blob, "e"), QByteArray("left in the test root"));
    QCOMPARE(modeOf(UserDataProtection::keyFilePath()), 0600);
}

int main(int argc, char **argv)
{
    // Has to come before QTest sees the arguments, as it would take --protect-child for an unknown
    // option. The mode needs a start file and a text, hence at least four arguments.
    if (argc >= 4 && qstrcmp(argv[1], "--protect-child") == 0)
        return runProtectChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]));
    // applicationFilePath() needs this object; the first-start race uses it to launch this program
    // again.
    QCoreApplication app(argc, argv);
    TestUserDataProtection test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_userdataprotection.moc"
