// Pipe names, their socket paths and private folder, the peer image rule, folder
// normalisation and the mapping of system errors onto Win32 numbers.
#include "PeerCheck.h"
#include "PipeAddress.h"
#include "PipeName.h"
#include "Pipelink.h"
#include "PipelinkServer.h"
#include "Sha256.h"
#include "Win32Error.h"

#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace pipelink;

namespace {

// Lays the text out with the low byte of each code unit first: 'a' gives 61 00. leaf_data hashes
// these bytes, so the expected leaves fix the byte order as well.
QByteArray utf16le(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xff));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// Nine characters once unescaped: two backslashes, a dot, a backslash, the word pipe and a last
// backslash. The lengths in the rows below count on it.
const QString kPrefix = QStringLiteral("\\\\.\\pipe\\");

} // namespace

// Qt Test calls a slot ending in _data first and then runs its partner once for each row added
// there. The tests that touch the folder create a TestEnvironment of their own and take the
// expected paths from it.
class TestPipeAddress : public QObject
{
    Q_OBJECT

private slots:
    void nameRule_data();
    void nameRule();
    void generateName_data();
    void generateName();
    void generatedNamesDiffer();
    void sha256_data();
    void sha256();
    void leaf_data();
    void leaf();
    void folderFollowsRuntimeDir();
    void privateFolderIsMadePrivate();
    void privateFolderRefusals_data();
    void privateFolderRefusals();
    void errnoMapping_data();
    void errnoMapping();
    void imageMatches_data();
    void imageMatches();
    void gameDir_data();
    void gameDir();
};

void TestPipeAddress::nameRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("bare prefix") << kPrefix << false;
    QTest::newRow("one character") << kPrefix + "a" << true;
    QTest::newRow("generated shape") << kPrefix + "VMLauncher_00112233445566778899aabbccddeeff" << true;
    // The limit counts the prefix: 9 + 246 = 255 characters pass, and one more is refused.
    QTest::newRow("255 characters") << kPrefix + QString(255 - 9, 'x') << true;
    QTest::newRow("256 characters") << kPrefix + QString(256 - 9, 'x') << false;
    // The prefix is compared with regard to case.
    QTest::newRow("prefix in upper case") << "\\\\.\\PIPE\\x" << false;
    QTest::newRow("prefix without dot") << "\\\\\\pipe\\x" << false;
    QTest::newRow("forward slashes") << "//./pipe/x" << false;
    QTest::newRow("empty") << QString("") << false;
}

void TestPipeAddress::nameRule()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    const std::u16string text = name.toStdU16String();
    QCOMPARE(PipeName::isValid(text.c_str()), valid);
    QVERIFY(!PipeName::isValid(nullptr));
}

void TestPipeAddress::generateName_data()
{
    QTest::addColumn<bool>("nullBuffer");
    QTest::addColumn<uint>("capacity");
    QTest::addColumn<uint>("error");
    QTest::newRow("null buffer") << true << 64u << 87u;
    QTest::newRow("capacity 0") << false << 0u << 87u;
    // The name takes 52 characters and a terminator, so 53 would do, yet the call insists on room
    // for 64.
    QTest::newRow("capacity 53 fits but is refused") << false << 53u << 87u;
    QTest::newRow("capacity 63") << false << 63u << 87u;
    QTest::newRow("capacity 64") << false << 64u << 0u;
    QTest::newRow("capacity 300") << false << 300u << 0u;
}

void TestPipeAddress::generateName()
{
    QFETCH(bool, nullBuffer);
    QFETCH(uint, capacity);
    QFETCH(uint, error);
    // The filler shows how far the call writes: a refusal must leave index 0 alone, and a success
    // must stop after the terminator at index 52.
    std::vector<char16_t> buffer(400, u'#');
    // The marker proves that the call sets the last error itself, on success too, where 0 has to
    // replace it.
    Win32Error::store(12345);
    const int ok = PipelinkGeneratePipeName(nullBuffer ? nullptr : buffer.data(), capacity);
    QCOMPARE(PipelinkLastWin32Error(), error);
    QCOMPARE(ok, error == 0 ? 1 : 0);
    if (error != 0) {
        QCOMPARE(buffer[0], u'#');
        return;
    }
    const QString name = QString::fromUtf16(buffer.data());
    // 9 characters of prefix, 11 of VMLauncher_ and 32 hex digits make 52.
    QCOMPARE(name.size(), 52);
    QVERIFY(QRegularExpression("^\\\\\\\\\\.\\\\pipe\\\\VMLauncher_[0-9a-f]{32}$").match(name).hasMatch());
    QCOMPARE(buffer[52], u'\0');
    QCOMPARE(buffer[53], u'#');
    QVERIFY(PipeName::isValid(buffer.data()));
}

void TestPipeAddress::generatedNamesDiffer()
{
    QSet<QString> names;
    for (int i = 0; i < 50; ++i) {
        char16_t buffer[64];
        QVERIFY(PipelinkGeneratePipeName(buffer, 64));
        names.insert(QString::fromUtf16(buffer));
    }
    // A repeated name would collapse in the set and leave fewer than 50.
    QCOMPARE(names.size(), 50);
}

void TestPipeAddress::sha256_data()
{
    QTest::addColumn<QByteArray>("data");
    // The sizes sit on both sides of the block edges: 55 bytes, the padding byte and 8 length
    // bytes fill one block of 64, while 56 spill into a second. 119 and 120 do the same one block
    // later.
    for (int size : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000})
        QTest::addRow("%d bytes", size) << QByteArray(size, char('a' + size % 26));
}

void TestPipeAddress::sha256()
{
    QFETCH(QByteArray, data);
    // Qt's own SHA-256 serves as the independent reference.
    QCOMPARE(QByteArray::fromStdString(Sha256::hexDigest(data.constData(), size_t(data.size()))),
             QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

void TestPipeAddress::leaf_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("leaf");
    // The expected leaf for a suffix that cannot be used as it is: h- and 64 hex digits, 66
    // characters in all. The hash covers the text after the prefix only.
    const auto hashed = [](const QString &suffix) {
        return "h-" + QString::fromLatin1(QCryptographicHash::hash(utf16le(suffix), QCryptographicHash::Sha256).toHex());
    };
    const QString generated = "VMLauncher_00112233445566778899aabbccddeeff";
    QTest::newRow("generated") << kPrefix + generated << generated;
    QTest::newRow("dots and dashes") << kPrefix + "a.b-c_D9" << "a.b-c_D9";
    // 64 characters is the longest suffix kept unchanged; the next row, one longer, already goes
    // over to the hash.
    QTest::newRow("64 characters") << kPrefix + QString(64, 'q') << QString(64, 'q');
    QTest::newRow("65 characters") << kPrefix + QString(65, 'q') << hashed(QString(65, 'q'));
    // 246 characters plus the prefix of 9 reach the limit of 255 for a valid name.
    QTest::newRow("longest name") << kPrefix + QString(246, 'q') << hashed(QString(246, 'q'));
    // Used unchanged, a slash would lead into a sub folder and .. to the parent, so suffixes like
    // these must be hashed to stay inside the private folder.
    QTest::newRow("slash") << kPrefix + "a/b" << hashed("a/b");
    QTest::newRow("backslash") << kPrefix + "a\\b" << hashed("a\\b");
    QTest::newRow("dot dot") << kPrefix + ".." << hashed("..");
    QTest::newRow("leading dot") << kPrefix + ".hidden" << hashed(".hidden");
    QTest::newRow("space") << kPrefix + "a b" << hashed("a b");
    // The two UTF-8 bytes decode to a single UTF-16 unit, which enters the hash as e9 00.
    QTest::newRow("not ascii") << kPrefix + QString::fromUtf8("veldmark\xc3\xa9") << hashed(QString::fromUtf8("veldmark\xc3\xa9"));
}

void TestPipeAddress::leaf()
{
    QFETCH(QString, name);
    QFETCH(QString, leaf);
    QCOMPARE(QString::fromStdString(PipeAddress::leafFor(name.toStdU16String())), leaf);
    sockaddr_un address {};
    socklen_t length = 0;
    QVERIFY(PipeAddress::socketAddress(1234, PipeAddress::leafFor(name.toStdU16String()), &address, &length));
    // The path goes through the folder's descriptor and so stays short: 19 characters up to the
    // last slash plus a hashed leaf of 66 make 85, within the 108 bytes of sun_path.
    QCOMPARE(QString::fromLatin1(address.sun_path), "/proc/self/fd/1234/" + leaf);
}

void TestPipeAddress::folderFollowsRuntimeDir()
{
    TestEnvironment env;
    QCOMPARE(QString::fromStdString(PipeAddress::folderPath()), env.path("xdg-runtime/pipelink"));
    QCOMPARE(QString::fromStdString(PipeAddress::socketPath(u"\\\\.\\pipe\\abc")),
             env.path("xdg-runtime/pipelink/abc"));
    // The variable is put back before the comparisons, because a failing QCOMPARE returns from the
    // test at once and would leave it changed.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString fallback = QString::fromStdString(PipeAddress::folderPath());
    // A relative value is expected to count as if the variable were unset.
    qputenv("XDG_RUNTIME_DIR", "relative/path");
    const QString relative = QString::fromStdString(PipeAddress::folderPath());
    qputenv("XDG_RUNTIME_DIR", saved);
    QCOMPARE(fallback, QString("/tmp/pipelink-%1").arg(::geteuid()));
    QCOMPARE(relative, fallback);
}

void TestPipeAddress::privateFolderIsMadePrivate()
{
    TestEnvironment env;
    ::umask(022);
    // Under umask 022 a folder made with plain 0777 would end up as 0755, so the mode checked
    // below does not come about by itself.
    const int fd = PipeAddress::openPrivateFolder(true);
    QVERIFY(fd >= 0);
    ::close(fd);
    struct stat st {};
    // lstat does not follow links, so a link in this place would fail the directory check.
    QCOMPARE(::lstat(PipeAddress::folderPath().c_str(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    // The mask 07777 takes in the set-id and sticky bits, which must be clear too.
    QCOMPARE(int(st.st_mode & 07777), 0700);
    QCOMPARE(st.st_uid, ::geteuid());
    // Opening without making it finds the same folder.
    const int again = PipeAddress::openPrivateFolder(false);
    QVERIFY(again >= 0);
    ::close(again);
}

void TestPipeAddress::privateFolderRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("mode 0755") << "0755";
    // 0701 gives others nothing but the search bit, which a check for read or write access alone
    // would miss.
    QTest::newRow("mode 0701") << "0701";
    QTest::newRow("link to a private folder") << "link";
    QTest::newRow("another owner") << "owner";
    QTest::newRow("a file") << "file";
    QTest::newRow("missing, not made") << "missing";
}

// Puts one obstacle where the private folder belongs, then expects openPrivateFolder to refuse it
// and to leave an errno that maps to a Win32 failure. The missing kind prepares nothing and asks
// for no folder to be made.
void TestPipeAddress::privateFolderRefusals()
{
    QFETCH(QString, kind);
    TestEnvironment env;
    const QString folder = env.path("xdg-runtime/pipelink");
    const QByteArray path = QFile::encodeName(folder);
    if (kind == "0755" || kind == "0701" || kind == "owner") {
        QVERIFY(QDir().mkpath(folder));
        // The owner kind gets the correct mode 0700, so that ownership is the only thing wrong
        // with it.
        QCOMPARE(::chmod(path.constData(), kind == "0755" ? 0755 : kind == "0701" ? 0701 : 0700), 0);
        if (kind == "owner") {
            // Giving a folder to another user takes root rights, so the row is skipped for
            // ordinary users.
            if (::geteuid() != 0)
                QSKIP("needs root to give the folder to another user");
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        }
    } else if (kind == "link") {
        QVERIFY(QDir().mkpath(env.path("elsewhere")));
        // The target itself is private, which leaves the link as the only reason to refuse.
        QCOMPARE(::chmod(QFile::encodeName(env.path("elsewhere")).constData(), 0700), 0);
        QVERIFY(QFile::link(env.path("elsewhere"), folder));
    } else if (kind == "file") {
        QVERIFY(TestEnvironment::writeFile(folder, "x"));
    }
    // Cleared first, so that a value left over from the setup cannot satisfy the check below.
    errno = 0;
    QCOMPARE(PipeAddress::openPrivateFolder(kind != "missing"), -1);
    QVERIFY(errno != 0);
    QVERIFY(Win32Error::fromErrno(errno) != 0);
}

void TestPipeAddress::errnoMapping_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<uint>("win32");
    QTest::newRow("none") << 0 << 0u;
    QTest::newRow("EACCES") << EACCES << 5u;
    QTest::newRow("EPERM") << EPERM << 5u;
    QTest::newRow("EADDRINUSE, the name exists") << EADDRINUSE << 5u;
    QTest::newRow("ELOOP, a link") << ELOOP << 5u;
    QTest::newRow("ENOENT") << ENOENT << 2u;
    QTest::newRow("EMFILE") << EMFILE << 4u;
    QTest::newRow("ENOMEM") << ENOMEM << 14u;
    QTest::newRow("EINVAL") << EINVAL << 87u;
    QTest::newRow("EPIPE") << EPIPE << 109u;
    QTest::newRow("ECONNRESET") << ECONNRESET << 109u;
    QTest::newRow("EEXIST") << EEXIST << 183u;
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << 206u;
    QTest::newRow("ENOTCONN") << ENOTCONN << 233u;
    QTest::newRow("ENOTDIR") << ENOTDIR << 267u;
    QTest::newRow("ETIMEDOUT") << ETIMEDOUT << 1460u;
    // EXDEV has no case in fromErrno and therefore shows the default.
    QTest::newRow("anything else") << EXDEV << 31u;
}

void TestPipeAddress::errnoMapping()
{
    QFETCH(int, error);
    QFETCH(uint, win32);
    QCOMPARE(Win32Error::fromErrno(error), uint32_t(win32));
}

void TestPipeAddress::imageMatches_data()
{
    // All rows are judged against the folder /games/vm/bin: the image has to lie directly in it
    // and carry an accepted name exactly.
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("matches");
    QTest::newRow("shipping") << "/games/vm/bin/VeldmarkClient-Win64-Shipping" << true;
    QTest::newRow("test") << "/games/vm/bin/VeldmarkClient-Win64-Test" << true;
    QTest::newRow("plain") << "/games/vm/bin/VeldmarkClient" << true;
    QTest::newRow("case differs") << "/games/vm/bin/veldmarkclient" << false;
    QTest::newRow("exe suffix") << "/games/vm/bin/VeldmarkClient.exe" << false;
    // Linux appends this suffix to the exe link in /proc once the file has been unlinked, and the
    // name then no longer matches.
    QTest::newRow("deleted image") << "/games/vm/bin/VeldmarkClient (deleted)" << false;
    QTest::newRow("sub folder") << "/games/vm/bin/sub/VeldmarkClient" << false;
    QTest::newRow("other folder") << "/games/vm/VeldmarkClient" << false;
    // bin2 begins with the same characters as bin, so a plain comparison of the beginning would
    // accept it.
    QTest::newRow("folder prefix") << "/games/vm/bin2/VeldmarkClient" << false;
    QTest::newRow("other program") << "/games/vm/bin/VeldmarkLauncherGlobal" << false;
}

void TestPipeAddress::imageMatches()
{
    QFETCH(QString, image);
    QFETCH(bool, matches);
    QCOMPARE(PeerCheck::imageMatches(image.toStdString(), "/games/vm/bin"), matches);
}

void TestPipeAddress::gameDir_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    // Relative folders are resolved against the working directory, so the expected value is built
    // from it at run time.
    const QString cwd = QDir::currentPath();
    QTest::newRow("plain") << "/games/vm" << "/games/vm";
    QTest::newRow("trailing slashes") << "/games/vm///" << "/games/vm";
    QTest::newRow("trailing backslashes") << "/games/vm\\\\" << "/games/vm";
    QTest::newRow("mixed trailing") << "/games/vm/\\/" << "/games/vm";
    // The dot segments are resolved in the text alone, so /games/x does not have to exist.
    QTest::newRow("dot segments") << "/games/./x/../vm" << "/games/vm";
    QTest::newRow("relative") << "bin" << cwd + "/bin";
    // A null QString marks an expected refusal; gameDir tests it with isNull, which an empty but
    // non-null string would not meet.
    QTest::newRow("empty") << "" << QString();
    // Once the trailing separator is removed nothing is left, so the root is refused as a game
    // folder.
    QTest::newRow("root only") << "/" << QString();
    QTest::newRow("separators only") << "\\/\\" << QString();
}

void TestPipeAddress::gameDir()
{
    QFETCH(QString, given);
    QFETCH(QString, stored);
    const std::u16string text = given.toStdU16String();
    const auto result = PipelinkServer::normaliseGameDir(text.c_str());
    QCOMPARE(result.has_value(), !stored.isNull());
    if (result)
        QCOMPARE(QString::fromStdString(*result), stored);
    QVERIFY(!PipelinkServer::normaliseGameDir(nullptr));
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestPipeAddress)
#include "tst_pipeaddress.moc"
