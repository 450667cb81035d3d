/*
 * Checks how event items become JSON objects and which of those objects the required-field filter
 * lets through. A test builds objects with eventItemsToJsonBatch, often with a hook that adds
 * values, then reads them or hands them to the filter. The functions share process-wide state and
 * QtTest runs them in the order they are declared, which matters here: the first builds an event
 * while no udid is known, the second ends by setting one, and the common-parameter test relies on
 * both. The filter and the time zone rounding are also tested alone, on plain values.
 */
#include "commontool/CommonSDKTools.h"
#include "dctool/EventJson.h"

#include "TestEnvironment.h"

#include <QSet>
#include <QThread>
#include <QtTest>

#include <memory>

class TestEventJson : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void beforeTheUdidEveryEventIsDropped();
    void hookCanSupplyTheUdid();
    void commonParameters();
    void namesDecideWhatIsBuilt();
    void ownParametersOverrideCommonAndHook();
    void hookWithNumericUdidFailsTheFilter();
    void sequenceIsConsecutiveAcrossThreads();
    void timeZone_data();
    void timeZone();
    void filterKeepsOrderAndWarnsPerDrop();

private:
    // Made once for the whole run, not per function, because the machine files in it are read once
    // and then kept.
    std::unique_ptr<TestEnvironment> m_env;
};

// The machine the events describe is a fixture, set before anything reads (and caches) it.
void TestEventJson::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    const QString sys = m_env->path(QStringLiteral("sys"));
    // MemFree differs from MemAvailable on purpose: the test expects 4096000 / 1024 = 4000 for the
    // available memory, and a reader that took MemFree would not get there.
    QVERIFY(TestEnvironment::writeFile(sys + "/proc/meminfo", "MemTotal:       16384000 kB\nMemFree:  1000 kB\nMemAvailable:    4096000 kB\n"));
    // Upper case, without dashes and with a line end, so that commonParameters can show the id
    // being trimmed, lowered and split into 8-4-4-4-12 digits.
    QVERIFY(TestEnvironment::writeFile(sys + "/etc/machine-id", "89ABCDEF0123456789ABCDEF01234567\n"));
    qputenv("VELDMARK_SYSROOT", sys.toLocal8Bit());
    QVERIFY(CommonSDKTools::uninstallRegistry().setValue(QStringLiteral("click_id"), QStringLiteral("click-4711")));
}

void TestEventJson::cleanup()
{
    // The hook is static and outlives a test function. QtTest calls cleanup after each one, failed
    // or not, so a hook never reaches the next function.
    EventJson::setAppendParamsHook({});
}

void TestEventJson::beforeTheUdidEveryEventIsDropped()
{
    // This is the first event of the run and it fixes the launch_id that commonParameters expects,
    // so no event may be built before it.
    const QList<QJsonObject> objects = EventJson::eventItemsToJsonBatch({EventItem{"app_lifecycle", {}}});
    QCOMPARE(objects.size(), 1);
    // Building does not reject an event without a udid; the object carries an empty one and only
    // the filter drops it.
    QCOMPARE(objects.first().value("udid").toString(), QString());
    // ignoreMessage also demands the message: the function fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("discard event missing required fields.*\"app_lifecycle\""));
    QVERIFY(EventJson::filterEventsWithRequiredFields(objects).isEmpty());
}

void TestEventJson::hookCanSupplyTheUdid()
{
    // The hook runs while the object is built, so its udid has replaced the empty common one by
    // the time the filter looks.
    EventJson::setAppendParamsHook([](const QString &, QJsonObject &object) { object.insert("udid", "from-hook"); });
    const QList<QJsonObject> objects = EventJson::eventItemsToJsonBatch({EventItem{"app_lifecycle", {}}});
    QCOMPARE(EventJson::filterEventsWithRequiredFields(objects).size(), 1);
    // Has to stay after the filter check, or the hook would no longer be the only source of a
    // udid. The udid set here stays for the functions that follow.
    CommonSDKTools::initUdid(QStringLiteral("udid-under-test"));
}

void TestEventJson::commonParameters()
{
    const QJsonObject object = EventJson::eventItemsToJsonBatch({EventItem{"download", {}}}).first();
    const QStringList keys = {"appid", "real_appid", "click_id", "version", "appserver", "user_platform",
                              "sub_platform", "track_id", "time_zone", "ip", "udid", "uid", "dcsession_id",
                              "dcseq_id", "install_key", "is_first_installkey", "device_cpuabi", "device_ram",
                              "device_ram_avail", "event_id", "os_version", "user_location", "lang",
                              "network_type", "device_pixel", "screen_size", "launch_id", "machine_guid",
                              "mac_address", "all_macs"};
    // The exact size and the loop over 30 different keys work together: the loop finds a missing
    // key, the size finds an extra one. A new common parameter needs both changed.
    QCOMPARE(object.size(), 30);
    for (const QString &key : keys)
        QVERIFY2(object.contains(key), qPrintable(key));
    QCOMPARE(object.value("appid").toString(), QStringLiteral("wvc_isrrfvdv_ittt"));
    QCOMPARE(object.value("real_appid").toString(), QStringLiteral("gymh_wimd_cnzi"));
    QCOMPARE(object.value("appserver").toString(), QStringLiteral("veldmark"));
    QCOMPARE(object.value("user_platform").toString(), QStringLiteral("official"));
    QCOMPARE(object.value("event_id").toString(), QStringLiteral("download"));
    QCOMPARE(object.value("udid").toString(), CommonSDKTools::udid());
    QCOMPARE(object.value("uid").toString(), CommonSDKTools::udid());
    // The two comparisons above would also hold if both sides were empty.
    QVERIFY(!object.value("udid").toString().isEmpty());
    // The JSON type is part of the format: these three go out as numbers, while the memory sizes
    // are strings of digits.
    QVERIFY(object.value("time_zone").isDouble());
    QVERIFY(object.value("is_first_installkey").isDouble());
    QVERIFY(object.value("screen_size").isDouble());
    QVERIFY(object.value("device_ram").isString());
    // Pinned by the fixture, not read back from the code under test.
    QCOMPARE(object.value("udid").toString(), QStringLiteral("udid-under-test"));
    QCOMPARE(object.value("click_id").toString(), QStringLiteral("click-4711"));
    QCOMPARE(object.value("machine_guid").toString(), QStringLiteral("89abcdef-0123-4567-89ab-cdef01234567"));
    QCOMPARE(object.value("device_ram").toString(), QStringLiteral("16000"));       // 16384000 kB
    QCOMPARE(object.value("device_ram_avail").toString(), QStringLiteral("4000"));  // 4096000 kB
    // Frozen by the first event of the run, built before the udid was known.
    const QByteArray launchId = TestEnvironment::runPython(
        "import hashlib,sys;print(hashlib.md5(sys.argv[1].encode()).hexdigest())",
        {QStringLiteral("|89abcdef-0123-4567-89ab-cdef01234567")});
    QCOMPARE(object.value("launch_id").toString(), QString::fromLatin1(launchId));
    QVERIFY(EventJson::hasRequiredEventFields(object));
}

void TestEventJson::namesDecideWhatIsBuilt()
{
    // Three items give two objects: the empty name is skipped at building, the single space is
    // built and then dropped by the filter. An object's place in the result is therefore not
    // always the place of its item.
    const QList<QJsonObject> objects = EventJson::eventItemsToJsonBatch({EventItem{"", {}}, EventItem{" ", {}}, EventItem{"a", {}}});
    QCOMPARE(objects.size(), 2);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("discard event missing required fields.*\" \""));
    const QList<QJsonObject> kept = EventJson::filterEventsWithRequiredFields(objects);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().value("event_id").toString(), QStringLiteral("a"));
}

void TestEventJson::ownParametersOverrideCommonAndHook()
{
    // Three layers write into one object: common values first, then the hook, then the event's own
    // parameters. The keys are picked to show each step: lang is set by all three, os_version by
    // the first two, and device by the hook alone, from the event name it is given.
    EventJson::setAppendParamsHook([](const QString &name, QJsonObject &object) {
        object.insert("lang", "hook");
        object.insert("device", name);
        object.insert("os_version", "hook-os");
    });
    const QList<QJsonObject> objects = EventJson::eventItemsToJsonBatch(
        {EventItem{"a", {{"lang", "xx_YY"}, {"dcseq_id", "custom"}, {"list", QStringList{"p", "q"}}, {"ok", true}}},
         EventItem{"b", {}}});
    const QJsonObject first = objects.at(0);
    QCOMPARE(first.value("lang").toString(), QStringLiteral("xx_YY"));
    QCOMPARE(first.value("os_version").toString(), QStringLiteral("hook-os"));
    QCOMPARE(first.value("device").toString(), QStringLiteral("a"));
    QCOMPARE(first.value("dcseq_id").toString(), QStringLiteral("custom"));
    // Parameter values keep their kind: a string list becomes a JSON array and a bool stays a
    // bool, not text.
    QCOMPARE(first.value("list").toArray(), (QJsonArray{"p", "q"}));
    QCOMPARE(first.value("ok"), QJsonValue(true));
    // The replaced sequence number was still consumed: the next object has one more than the
    // object before it would have had.
    const qint64 second = objects.at(1).value("dcseq_id").toString().toLongLong();
    const qint64 next = EventJson::eventItemsToJsonBatch({EventItem{"c", {}}}).first().value("dcseq_id").toString().toLongLong();
    QCOMPARE(next, second + 1);
    QVERIFY(second >= 2);
}

void TestEventJson::hookWithNumericUdidFailsTheFilter()
{
    EventJson::setAppendParamsHook([](const QString &, QJsonObject &object) { object.insert("udid", 42); });
    const QList<QJsonObject> objects = EventJson::eventItemsToJsonBatch({EventItem{"a", {}}, EventItem{"b", {}}});
    // One warning is expected for each dropped event, naming it. The hook's number has replaced
    // the valid udid set earlier, and a udid that is not a string counts as missing.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("discard event missing required fields.*\"a\""));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("discard event missing required fields.*\"b\""));
    QVERIFY(EventJson::filterEventsWithRequiredFields(objects).isEmpty());
}

void TestEventJson::sequenceIsConsecutiveAcrossThreads()
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    // Sized before the threads start, so the outer list never grows under them. Each thread
    // appends to its own element only, which is why no lock is needed.
    QList<QList<qint64>> seen(kThreads);
    QList<QThread *> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads << QThread::create([&seen, t] {
            for (int i = 0; i < kPerThread; ++i)
                seen[t] << EventJson::eventItemsToJsonBatch({EventItem{"e", {}}}).first().value("dcseq_id").toString().toLongLong();
        });
        threads.last()->start();
    }
    // A QThread must not be deleted while it runs, and the lists may only be read once their
    // writers have ended.
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    QSet<qint64> all;
    qint64 low = std::numeric_limits<qint64>::max();
    qint64 high = 0;
    for (const QList<qint64> &list : seen) {
        // Within one thread each number must be higher than the one before; numbers taken by other
        // threads may lie between them.
        for (qsizetype i = 1; i < list.size(); ++i)
            QVERIFY(list.at(i) > list.at(i - 1));
        for (qint64 value : list) {
            all.insert(value);
            low = qMin(low, value);
            high = qMax(high, value);
        }
    }
    // The set folds duplicates, so a number handed out twice would leave fewer than 800 entries.
    QCOMPARE(all.size(), kThreads * kPerThread);
    // With 800 different values, a span of exactly 800 leaves no room for a gap: if the lowest is
    // 12, the highest must be 811.
    QCOMPARE(high - low + 1, qint64(kThreads * kPerThread));
}

void TestEventJson::timeZone_data()
{
    // Offsets are in seconds. The expected hours are rounded to the nearest, with halves going
    // away from zero: 9:45 is 9.75 and gives 10, and -3:30 is -3.5 and gives -4, where rounding
    // halves upwards would give -3.
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("hours");
    QTest::newRow("UTC") << 0 << 0;
    QTest::newRow("+9:45") << (9 * 3600 + 45 * 60) << 10;
    QTest::newRow("-9:30") << -(9 * 3600 + 30 * 60) << -10;
    QTest::newRow("+5:30") << (5 * 3600 + 30 * 60) << 6;
    QTest::newRow("-3:30") << -(3 * 3600 + 30 * 60) << -4;
    QTest::newRow("+5:45") << (5 * 3600 + 45 * 60) << 6;
    // 19740 seconds, one minute short of the half hour, so it goes down to 5 while +5:30 goes up
    // to 6.
    QTest::newRow("+5:29") << (5 * 3600 + 29 * 60) << 5;
    QTest::newRow("+14") << 14 * 3600 << 14;
}

void TestEventJson::timeZone()
{
    QFETCH(int, offset);
    QFETCH(int, hours);
    QCOMPARE(EventJson::timeZoneHours(offset), hours);
}

void TestEventJson::filterKeepsOrderAndWarnsPerDrop()
{
    // Only the three required fields are set, so a kept object also shows that the filter asks for
    // nothing more.
    auto make = [](const QString &id, const QJsonValue &udid) {
        return QJsonObject{{"udid", udid}, {"appid", "x"}, {"event_id", id}};
    };
    // The second has an empty udid and the fourth a null one; both count as missing.
    const QList<QJsonObject> objects{make("1", "u"), make("2", ""), make("3", "u"), make("4", QJsonValue()), make("5", "u")};
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"2\""));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"4\""));
    const QList<QJsonObject> kept = EventJson::filterEventsWithRequiredFields(objects);
    QCOMPARE(kept.size(), 3);
    // Objects 1, 3 and 5 stay, so the middle one being 3 shows that the order is kept.
    QCOMPARE(kept.at(1).value("event_id").toString(), QStringLiteral("3"));
    // Here the appid is absent altogether.
    QVERIFY(!EventJson::hasRequiredEventFields(QJsonObject{{"udid", "u"}, {"event_id", "e"}}));
}

QTEST_MAIN(TestEventJson)
#include "tst_eventjson.moc"
