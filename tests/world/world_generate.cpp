// The demo world's generation is repeatable: one seed gives the same bytes every time, wherever
// the folder is named from, another seed another game of the same shape (other paks, the same
// pictures, video and program files).
#include "TestEnvironment.h"
#include "WorldFixture.h"

#include <QtTest>

class TestWorldGenerate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameSeedSameBytes();
    void otherSeedOtherPaks();

private:
    TestEnvironment m_env;
};

void TestWorldGenerate::initTestCase()
{
    QVERIFY(m_env.isValid());
    QVERIFY(WorldFixture::generate(m_env.path("one")));
}

void TestWorldGenerate::sameSeedSameBytes()
{
    // The second one named relative to the working folder: the archiver runs elsewhere.
    QVERIFY(WorldFixture::generate("two", 1, m_env.root()));
    const QMap<QString, QString> first = WorldFixture::fileDigests(m_env.path("one"));
    QVERIFY(first.contains("world.json"));
    QVERIFY(first.contains("cdn/game/A/chunks/veldmark-A.7z.001"));
    QVERIFY(first.contains("cdn/template/assets/main_video.mp4"));
    QCOMPARE(WorldFixture::fileDigests(m_env.path("two")), first);
}

void TestWorldGenerate::otherSeedOtherPaks()
{
    QVERIFY(WorldFixture::generate(m_env.path("seeded"), 2));
    const QMap<QString, QString> first = WorldFixture::fileDigests(m_env.path("one"));
    const QMap<QString, QString> other = WorldFixture::fileDigests(m_env.path("seeded"));
    QCOMPARE(other.keys(), first.keys());
    int paks = 0;
    for (auto it = first.begin(); it != first.end(); ++it) {
        const QString &name = it.key();
        const bool loosePak = name.contains("/files/SDKGamedata/Paks/");
        // What holds or lists the paks follows them, and so do the world's keys in its index
        // and the translation data sealed with its shared pair.
        const bool derived = name.contains("/chunks/") || name.endsWith(".json") || name.startsWith("cdn/lang/");
        if (loosePak) {
            ++paks;
            QVERIFY2(other.value(name) != it.value(), qPrintable(name));
        } else if (!derived) {
            QVERIFY2(other.value(name) == it.value(), qPrintable(name));
        }
    }
    QCOMPARE(paks, 6);
}

QTEST_GUILESS_MAIN(TestWorldGenerate)
#include "world_generate.moc"
