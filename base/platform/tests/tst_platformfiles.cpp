#include "platform/PlatformFiles.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

class TestPlatformFiles : public QObject
{
    Q_OBJECT

private slots:
    void replacesContent();
    void keepsTheModeOfTheOldFile();
    void failedRenameKeepsOldFileAndRemovesTemp();
    void missingFolderFailsWithoutTemp();
    void renameNoReplace_data();
    void renameNoReplace();
    void touchSetsModificationTimeToNow();
};

void TestPlatformFiles::replacesContent()
{
    TestEnvironment env;
    const QString path = env.path("file.dat");
    QVERIFY(TestEnvironment::writeFile(path, "old"));
    QString error;
    QVERIFY2(PlatformFiles::replaceFileAtomically(path, "new content", &error), qPrintable(error));
    QCOMPARE(TestEnvironment::readFile(path), QByteArray("new content"));
    QVERIFY(!QFileInfo::exists(path + ".tmp"));
}

void TestPlatformFiles::keepsTheModeOfTheOldFile()
{
    TestEnvironment env;
    const QString path = env.path("private.dat");
    QVERIFY(TestEnvironment::writeFile(path, "old"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    QVERIFY(PlatformFiles::replaceFileAtomically(path, "new"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
}

void TestPlatformFiles::failedRenameKeepsOldFileAndRemovesTemp()
{
    TestEnvironment env;
    // A non-empty folder in the target's place: rename(2) over it must fail.
    const QString path = env.path("target");
    QVERIFY(TestEnvironment::writeFile(path + "/inside.txt", "keep me"));
    QString error;
    QVERIFY(!PlatformFiles::replaceFileAtomically(path, "new", &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(TestEnvironment::readFile(path + "/inside.txt"), QByteArray("keep me"));
    QVERIFY(!QFileInfo::exists(path + ".tmp"));
}

void TestPlatformFiles::missingFolderFailsWithoutTemp()
{
    TestEnvironment env;
    const QString path = env.path("no/such/folder/file.dat");
    QVERIFY(!PlatformFiles::replaceFileAtomically(path, "x"));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(path + ".tmp"));
}

void TestPlatformFiles::renameNoReplace_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<bool>("renamed");
    QTest::newRow("free target") << false << true << true;
    QTest::newRow("existing target is kept") << true << true << false;
    QTest::newRow("source gone") << false << false << false;
}

void TestPlatformFiles::renameNoReplace()
{
    QFETCH(bool, targetExists);
    QFETCH(bool, sourceExists);
    QFETCH(bool, renamed);
    TestEnvironment env;
    const QString from = env.path("a.dmp");
    const QString to = env.path("a.dmp.uploading");
    if (sourceExists)
        QVERIFY(TestEnvironment::writeFile(from, "source"));
    if (targetExists)
        QVERIFY(TestEnvironment::writeFile(to, "target"));
    QString error;
    QCOMPARE(PlatformFiles::renameNoReplace(from, to, &error), renamed);
    QCOMPARE(error.isEmpty(), renamed);
    if (renamed) {
        QVERIFY(!QFileInfo::exists(from));
        QCOMPARE(TestEnvironment::readFile(to), QByteArray("source"));
    } else {
        QCOMPARE(QFileInfo::exists(from), sourceExists);
        if (targetExists)
            QCOMPARE(TestEnvironment::readFile(to), QByteArray("target"));
    }
}

void TestPlatformFiles::touchSetsModificationTimeToNow()
{
    TestEnvironment env;
    const QString path = env.path("old.dmp");
    QVERIFY(TestEnvironment::writeFile(path, "x"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    QVERIFY(PlatformFiles::touch(path));
    QVERIFY(QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) < 60);
    QVERIFY(!PlatformFiles::touch(env.path("missing.dmp")));
}

QTEST_GUILESS_MAIN(TestPlatformFiles)
#include "tst_platformfiles.moc"
