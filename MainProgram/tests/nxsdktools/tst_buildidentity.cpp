// The build's identity (application identifier, release environment, customer-service id) and
// the lookup of the main window a widget belongs to.
#include "NxSDKTools/NxSDKTools.h"

#include "LauncherWindowKit.h"

#include "KiteSmallInformationDialog.h"

#include <QtTest>

// Each test function but the last compares plain return values, row by row from its _data
// function; the last one builds a real window and walks up from objects inside it.
class TestBuildIdentity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void appBundleId();
    void isReleaseEnv_data();
    void isReleaseEnv();
    void customerServiceAppId_data();
    void customerServiceAppId();
    void findLauncherWindow_data();
    void findLauncherWindow();
};

void TestBuildIdentity::initTestCase()
{
    // QtTest calls initTestCase once before the other functions, so the process is prepared before
    // findLauncherWindow makes its first window.
    LauncherWindowKit::prepareProcess();
}

void TestBuildIdentity::appBundleId()
{
    QCOMPARE(NxSDKTools::appBundleId(), QStringLiteral("com.nimbral.vmlaunchervg"));
}

void TestBuildIdentity::isReleaseEnv_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<bool>("release");
    QTest::newRow("cn_beta") << "cn_beta" << false;
    QTest::newRow("cn_expo") << "cn_expo" << false;
    QTest::newRow("cn_coop") << "cn_coop" << false;
    QTest::newRow("global_beta") << "global_beta" << false;
    QTest::newRow("global_expo") << "global_expo" << false;
    QTest::newRow("this build's") << "official_global_release" << true;
    // The comparison keeps case: "CN_BETA" does not match the listed "cn_beta", so it falls
    // through to the release answer.
    QTest::newRow("upper case is another id") << "CN_BETA" << true;
    // The whole id has to match. With a prefix test "cn_beta_2" would count as beta and give
    // false.
    QTest::newRow("a longer id") << "cn_beta_2" << true;
    // Release is the answer for whatever is not listed as a test environment, and that includes an
    // empty id.
    QTest::newRow("empty") << "" << true;
}

void TestBuildIdentity::isReleaseEnv()
{
    QFETCH(QString, environment);
    QFETCH(bool, release);
    QCOMPARE(NxSDKTools::isReleaseEnv(environment), release);
    // This build talks to "official_global_release".
    QVERIFY(NxSDKTools::isReleaseEnv());
}

void TestBuildIdentity::customerServiceAppId_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("appId");
    QTest::newRow("zr, cn_test") << "zr" << "cn_test" << "7655";
    QTest::newRow("zr, cn_beta") << "zr" << "cn_beta" << "7655";
    QTest::newRow("zr, global_beta") << "zr" << "global_beta" << "7658";
    QTest::newRow("nx, zr_cn_release") << "nx" << "zr_cn_release" << "7655";
    QTest::newRow("nx, zr_global_release") << "nx" << "zr_global_release" << "7658";
    // The channel is compared without regard to case, so "ZR" finds the same id as "zr". The
    // environment is not, as the "CN_TEST" row shows.
    QTest::newRow("channel without case") << "ZR" << "global_beta" << "7658";
    QTest::newRow("NX, zr_cn_release") << "Nx" << "zr_cn_release" << "7655";
    QTest::newRow("environment exactly") << "zr" << "CN_TEST" << "7615";
    // Channel and environment count as a pair. "cn_test" gives 7655 with "zr", but with "nx" it
    // matches nothing and falls back to 7615.
    QTest::newRow("nx with zr's environment") << "nx" << "cn_test" << "7615";
    QTest::newRow("zr with nx's environment") << "zr" << "zr_global_release" << "7615";
    QTest::newRow("this build's pair") << "official" << "official_global_release" << "7615";
    QTest::newRow("empty pair") << "" << "" << "7615";
}

void TestBuildIdentity::customerServiceAppId()
{
    QFETCH(QString, channel);
    QFETCH(QString, environment);
    QFETCH(QString, appId);
    QCOMPARE(NxSDKTools::customerServiceAppId(channel, environment), appId);
    // The call without arguments uses the build's own channel and environment, so its answer is
    // the same for every row and equals that of the "this build's pair" row.
    QCOMPARE(NxSDKTools::customerServiceAppId(), QStringLiteral("7615"));
}

void TestBuildIdentity::findLauncherWindow_data()
{
    QTest::addColumn<QString>("object");
    QTest::newRow("the window") << "window";
    QTest::newRow("a child of the window") << "child";
    QTest::newRow("a dialog of the window") << "dialog";
    QTest::newRow("a parentless dialog") << "parentless";
    QTest::newRow("no object") << "null";
}

void TestBuildIdentity::findLauncherWindow()
{
    QFETCH(QString, object);
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    // The widget hangs below the content frame instead of being created directly on the window, so
    // the lookup has to climb more than one step.
    auto *child = new QWidget(window->GetWindowContentFrame());
    // A plain QObject, not a widget: the lookup must follow QObject parents before it meets the
    // first widget.
    auto *grandChild = new QObject(child);
    auto *ownDialog = new kite_components::KiteSmallInformationDialog(QStringLiteral("ownDialog"), window.get());
    // Lives on the stack with no window given, so it has no launcher window above it. It is
    // destroyed before the window and the kit, which were made earlier.
    kite_components::KiteSmallInformationDialog parentless(QStringLiteral("parentless"));

    QObject *asked = nullptr;
    // The window is the usual answer; the branches below change it to null for the cases that have
    // no window above them.
    VeldmakLauncher *expected = window.get();
    if (object == QLatin1String("window")) {
        asked = window.get();
    } else if (object == QLatin1String("child")) {
        asked = grandChild;
    } else if (object == QLatin1String("dialog")) {
        asked = ownDialog;
    } else if (object == QLatin1String("parentless")) {
        asked = &parentless;
        expected = nullptr;
    } else {
        // The "null" row leaves asked at nullptr, so the lookup must accept a null object and
        // return null.
        expected = nullptr;
    }
    QCOMPARE(NxSDKTools::findLauncherWindow(asked), expected);
}

QTEST_MAIN(TestBuildIdentity)
#include "tst_buildidentity.moc"
