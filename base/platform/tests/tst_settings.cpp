/*
 * Points the reader at a small ini file through an environment variable and looks values up by
 * name. Each change of the variable is followed by reload() before the next lookup.
 */
#include "groundkit_settings.h"

#include "TestEnvironment.h"

#include <QtTest>

// The generated settings reader, exercised through groundkit's own table.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void unknownNameIsEmpty();
    void iniOverridesAndReload();
};

void TestSettings::unknownNameIsEmpty()
{
    TestEnvironment env;
    groundkit::settings::reload();
    QVERIFY(groundkit::settings::value("noSuchSetting").empty());
}

void TestSettings::iniOverridesAndReload()
{
    TestEnvironment env;
    const QString file = env.path("settings.ini");
    // The setting splits at its first "=" and loses its outer blanks, leaving a=b==. The "#" line
    // is a comment, so x stays unknown.
    QVERIFY(TestEnvironment::writeFile(file, "; comment\n[groundkit]\n  noSuchSetting = a=b==  \n# x=y\n"));
    qputenv("VELDMARK_SETTINGS", file.toLocal8Bit());
    groundkit::settings::reload();
    QCOMPARE(QString::fromStdString(groundkit::settings::value("noSuchSetting")), QStringLiteral("a=b=="));
    QVERIFY(groundkit::settings::value("x").empty());
    qunsetenv("VELDMARK_SETTINGS");
    groundkit::settings::reload();
    QVERIFY(groundkit::settings::value("noSuchSetting").empty());
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
