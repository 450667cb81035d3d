// The channel record a channel build carries as ":/cps_config/CPS_INFO". This program is built
// once per kind of resource (CPS_RESOURCE_KIND), so each build sees only its own.
#include "cps/CpsInfoStore.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

class TestCpsInjected : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsTheResourceOfThisBuild();
    void nullRecordIsRefused();
};

void TestCpsInjected::initTestCase()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.4"));
}

void TestCpsInjected::readsTheResourceOfThisBuild()
{
    const QString kind = QStringLiteral(CPS_RESOURCE_KIND);
    CpsInfo info;
    if (kind == QLatin1String("valid")) {
        QVERIFY(cps_info_store::ReadInjectedCpsInfo(&info));
        QCOMPARE(info.version, QStringLiteral("3.1.4"));
        // The channel of a record from the resource is always "official", whatever it says.
        QCOMPARE(info.platform, QStringLiteral("official"));
        QCOMPARE(info.sub_platform, QStringLiteral("cps_042"));
        QCOMPARE(info.track_id, QStringLiteral("trk-7"));

        // What the installer does with it: seed the backup, then config.ini follows.
        TestEnvironment env;
        QVERIFY(cps_info_store::WriteBackup(info));
        const QString root = env.path(QStringLiteral("install"));
        QDir().mkpath(root);
        QVERIFY(cps_info_store::EnsureConfigInitConsistent(root));
        QSettings ini(root + QStringLiteral("/config.ini"), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("CPS/platform")).toString(), QStringLiteral("official"));
        QCOMPARE(ini.value(QStringLiteral("CPS/sub_platform")).toString(), QStringLiteral("cps_042"));
        QCOMPARE(ini.value(QStringLiteral("CPS/track_id")).toString(), QStringLiteral("trk-7"));
        QCOMPARE(ini.value(QStringLiteral("CPS/version")).toString(), QStringLiteral("3.1.4"));
    } else if (kind == QLatin1String("empty")) {
        QTest::ignoreMessage(QtWarningMsg, "[CpsInfoStore] load CPS_INFO resource failed");
        QVERIFY(!cps_info_store::ReadInjectedCpsInfo(&info));
    } else {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[CpsInfoStore\\] CPS_INFO json parse failed: ")));
        QVERIFY(!cps_info_store::ReadInjectedCpsInfo(&info));
    }
}

void TestCpsInjected::nullRecordIsRefused()
{
    QVERIFY(!cps_info_store::ReadInjectedCpsInfo(nullptr));
}

QTEST_GUILESS_MAIN(TestCpsInjected)
#include "tst_cpsinjected.moc"
