// The completion of an installation: what an earlier installation leaves is carried over or
// removed, the start-menu links made or re-pointed, and the install key.
#include "Installer.h"
#include "InstallerTestAccess.h"

#include "InstallIdentity.h"
#include "commontool/CommonSDKTools.h"
#include "translation/TranslationManager.h"

#include "RecordingEventSink.h"
#include "InstallerTestWorld.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

const QString kVersion = QStringLiteral("1.2.8.2345");

} // namespace

class InstallCompleteTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void carryOver_data();
    void carryOver();
    void installKeyKept();

private:
    std::unique_ptr<InstallerTestWorld> m_world;
};

void InstallCompleteTest::init()
{
    m_world = std::make_unique<InstallerTestWorld>();
    fixInstallKey();
}

void InstallCompleteTest::cleanup()
{
    m_world.reset();
}

void InstallCompleteTest::carryOver_data()
{
    QTest::addColumn<QString>("earlierRoot");    // relative to the test's root; empty: nothing registered
    QTest::addColumn<QString>("earlierVersion");
    QTest::addColumn<QString>("spelling");       // how the entry names the earlier root: "", "/" or "link"
    QTest::addColumn<bool>("carried");
    QTest::addColumn<bool>("earlierFolderKept");
    QTest::addColumn<bool>("earlierStubsKept");
    QTest::newRow("first install") << "" << "" << "" << false << false << false;
    QTest::newRow("same version, same folder") << "root" << kVersion << "" << false << true << true;
    QTest::newRow("older version, same folder") << "root" << "1.2.7.9999" << "" << true << false << true;
    QTest::newRow("same folder with a trailing slash") << "root" << "1.2.7.9999" << "/" << true << false << true;
    QTest::newRow("same folder through a link") << "root" << "1.2.7.9999" << "link" << true << false << true;
    QTest::newRow("another folder") << "old" << "1.2.7.9999" << "" << true << false << false;
}

void InstallCompleteTest::carryOver()
{
    QFETCH(QString, earlierRoot);
    QFETCH(QString, earlierVersion);
    QFETCH(QString, spelling);
    QFETCH(bool, carried);
    QFETCH(bool, earlierFolderKept);
    QFETCH(bool, earlierStubsKept);
    const QString root = m_world->path(QStringLiteral("root"));
    const QString newFolder = root + QLatin1Char('/') + kVersion;
    const QString earlier = earlierRoot.isEmpty() ? QString() : m_world->path(earlierRoot);
    const QString earlierFolder = earlier + QLatin1Char('/') + earlierVersion;
    std::unique_ptr<QProcess> oldLauncher;
    if (!earlier.isEmpty()) {
        TestEnvironment::writeFile(earlier + QStringLiteral("/Launcher"), "old stub");
        TestEnvironment::writeFile(earlier + QStringLiteral("/Uninstaller"), "old remover");
        TestEnvironment::writeFile(earlier + QStringLiteral("/other.txt"), "kept");
        TestEnvironment::writeFile(earlierFolder + QStringLiteral("/app.conf.dat"), "old settings");
        TestEnvironment::writeFile(earlierFolder + QStringLiteral("/event_cache.db"), "old cache");
        TestEnvironment::writeFile(earlierFolder + QStringLiteral("/event_cache.db-wal"), "old log");
        if (earlierRoot == QLatin1String("old")) {
            const QString copy = earlierFolder + QStringLiteral("/VeldmarkLauncherGlobal");
            QVERIFY(QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin"), copy));
            oldLauncher = std::make_unique<QProcess>();
            oldLauncher->start(copy, {});
            QVERIFY(oldLauncher->waitForStarted(10000));
        }
        QString named = earlier;
        if (spelling == QLatin1String("/"))
            named += QLatin1Char('/');
        if (spelling == QLatin1String("link")) {
            named = m_world->path(QStringLiteral("link-to-root"));
            QVERIFY(QFile::link(earlier, named));
        }
        const RegistryKey entry = CommonSDKTools::uninstallRegistry();
        entry.setValue(QStringLiteral("InstallLocation"), named);
        entry.setValue(QStringLiteral("DisplayVersion"), earlierVersion);
    }
    InstallerTestWorld::unpackFreshTree(root);
    // An existing target is never overwritten.
    if (carried)
        TestEnvironment::writeFile(newFolder + QStringLiteral("/event_cache.db"), "new cache");

    Installer window;
    InstallerTestAccess access(window);
    access.installPath() = root;
    access.completeInstall();

    QCOMPARE(TestEnvironment::readFile(newFolder + QStringLiteral("/app.conf.dat")),
             carried ? QByteArray("old settings") : earlierVersion == kVersion ? QByteArray("old settings") : QByteArray());
    if (carried) {
        QCOMPARE(TestEnvironment::readFile(newFolder + QStringLiteral("/event_cache.db")), QByteArray("new cache"));
        QCOMPARE(TestEnvironment::readFile(newFolder + QStringLiteral("/event_cache.db-wal")), QByteArray("old log"));
    }
    if (!earlier.isEmpty()) {
        QCOMPARE(QFileInfo::exists(earlierFolder), earlierFolderKept);
        QCOMPARE(TestEnvironment::readFile(earlier + QStringLiteral("/Launcher")),
                 earlierStubsKept ? (earlier == root ? QByteArray("fresh stub") : QByteArray("old stub")) : QByteArray());
        QCOMPARE(QFileInfo::exists(earlier + QStringLiteral("/Uninstaller")), earlierStubsKept);
        QVERIFY(QFileInfo::exists(earlier + QStringLiteral("/other.txt")));
    }
    if (oldLauncher)
        QVERIFY(oldLauncher->waitForFinished(20000));
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/Launcher")));
    QVERIFY(QFileInfo::exists(newFolder + QStringLiteral("/VeldmarkLauncherGlobal")));
}

void InstallCompleteTest::installKeyKept()
{
    const RegistryKey product = CommonSDKTools::installRegistry();
    const QString root = m_world->path(QStringLiteral("root"));
    InstallerTestWorld::unpackFreshTree(root);
    {
        Installer window;
        InstallerTestAccess access(window);
        access.installPath() = root;
        access.completeInstall();
    }
    QCOMPARE(product.value(QStringLiteral("installKey")).toString(), currentInstallKey());
    product.setValue(QStringLiteral("installKey"), QStringLiteral("kept-key"));
    Installer window;
    InstallerTestAccess access(window);
    access.installPath() = root;
    access.completeInstall();
    QCOMPARE(product.value(QStringLiteral("installKey")).toString(), QStringLiteral("kept-key"));
}

QTEST_MAIN(InstallCompleteTest)
#include "tst_installcomplete.moc"
