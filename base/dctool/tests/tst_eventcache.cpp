/*
 * Tests the SQLite cache that holds tracked events until they are uploaded. An event is stored as
 * one batch row plus one row per key; a claim leases up to ten batches under a token and an expiry
 * time, and the holder then removes or releases them with that token. Claim times are passed in,
 * so leases expire by arithmetic instead of by waiting, and plain SQL checks the tables beside the
 * cache's own calls. init() gives each test a fresh environment, and helper processes open the
 * same file to test sharing and sudden death.
 */
#include "dctool/EventCache.h"
#include "dctool/EventItem.h"
#include "dctool/NxSDKEventTracker.h"
#include "groundkit_settings.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {

// A fixed claim time in milliseconds since the epoch. Lease tests add EventCache::kLeaseMs to it
// and so do not depend on the clock.
constexpr qint64 kNow = 1700000000000;

QJsonObject makeEvent(const QString &name, int n = 0)
{
    // The first three keys are the required ones, without which the cache discards an event. With
    // "n" an event has four keys and so takes four rows in event_cache, which the row counts below
    // rely on.
    return QJsonObject{{"udid", "u-1"}, {"appid", "wvc_isrrfvdv_ittt"}, {"event_id", name}, {"n", n}};
}

qint64 count(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    // A failed query gives -1, which no expected count equals, so it cannot be mistaken for an
    // empty table.
    if (!query.exec(sql) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

// A tracker connection on the test's cache file, closed and removed with the object.
struct Connection
{
    QString name;
    QSqlDatabase db;

    explicit Connection(const QString &connectionName = QStringLiteral("TrackerDB"))
        : name(connectionName)
    {
        // Opening through the cache's own function also sets up the tables, so a test can query
        // them straight after making a Connection.
        EventCache::openConnection(name, &db);
    }
    ~Connection()
    {
        db.close();
        // The handle must be let go before removeDatabase, or Qt warns that the connection is
        // still in use. For the same reason queries are declared after the Connection, so that
        // they are destroyed before it.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

// Batches 1..count, each with one key row, written straight in SQL (fast, and independent of
// the code under test).
bool fillBatches(QSqlDatabase &db, int count)
{
    QSqlQuery q(db);
    // The recursive query counts from 1 to the given number, and the cross join then gives each
    // batch three rows: udid, appid and event_id. 100000 batches thus make 300000 key rows. It
    // expects an empty cache, since the ids are set explicitly, and one transaction keeps it fast.
    return q.exec("BEGIN")
           && q.exec(QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                             "INSERT INTO event_cache_batches(batch_id, state, lease_expire_ms) SELECT i, 0, 0 FROM n").arg(count))
           && q.exec("INSERT INTO event_cache(group_id, key, value, type_name) "
                     "SELECT batch_id, k.key, k.value, 'string' FROM event_cache_batches, "
                     "(SELECT 'udid' AS key, 'u-1' AS value UNION ALL SELECT 'appid', 'a' UNION ALL SELECT 'event_id', 'e') AS k")
           && q.exec("COMMIT");
}

// The rows of a cache file as text, one line a row, for comparing two files.
QStringList rowsOf(QSqlDatabase &db, const QString &sql)
{
    QStringList rows;
    QSqlQuery query(db);
    // The error text becomes the only row, so a failed query shows its reason in the comparison
    // instead of looking like an empty table.
    if (!query.exec(sql))
        return {query.lastError().text()};
    while (query.next()) {
        QStringList fields;
        // Null is written out as a word so that it differs from an empty string. A released batch
        // reads "1|0|1|<null>|0" with kBatchRowsSql.
        for (int i = 0; i < query.record().count(); ++i)
            fields << (query.isNull(i) ? QStringLiteral("<null>") : query.value(i).toString());
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

// typeof(value) exposes the type SQLite stored, which the value's text alone would hide: the
// number 42 and the text "42" look alike.
const char kEventRowsSql[] = "SELECT group_id, key, value, typeof(value), type_name FROM event_cache ORDER BY id";
// The lease token differs from claim to claim, so only whether it is null and how long it is can
// be compared between files.
const char kBatchRowsSql[] = "SELECT batch_id, state, lease_token IS NULL, length(lease_token), lease_expire_ms FROM event_cache_batches ORDER BY batch_id";
const char kSchemaSql[] = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name";

// One value of each kind the cache stores: text, integers small and large, both booleans, a
// fraction, an object, an array and null.
void addValueOfEveryType(QJsonObject &event)
{
    event.insert("text", QString::fromUtf8("h\xc3\xa9llo"));
    event.insert("count", 42);
    // 2^40 = 1099511627776 does not fit in 32 bits, so storing or reading it back through an int
    // would be noticed.
    event.insert("big", qint64(1) << 40);
    event.insert("flag", true);
    event.insert("off", false);
    event.insert("ratio", 2.5);
    event.insert("object", QJsonObject{{"a", QJsonArray{1, "b"}}});
    event.insert("list", QJsonArray{1, 2, QJsonObject{{"c", 3}}});
    // A default-made QJsonValue is null. Storing it logs a warning about an unknown type, which
    // the tests using this helper must expect.
    event.insert("nothing", QJsonValue());
}

// The three events of the file in tests/data, as the code of an earlier release stored them:
// the first two with saveToDatabase and then claimed at kFixtureClaimMs (never settled), the
// third with persistJsonBatchToCacheDb after that.
constexpr qint64 kFixtureClaimMs = 1700000000000;

QList<QJsonObject> fixtureEvents()
{
    QJsonObject first{{"udid", "u-1"}, {"appid", "wvc_isrrfvdv_ittt"}, {"event_id", "launch"}};
    // This adds nine keys to the three above. The three events therefore have 12, 4 and 4 keys, 20
    // key rows in all.
    addValueOfEveryType(first);
    return {first,
            QJsonObject{{"udid", "u-1"}, {"appid", "wvc_isrrfvdv_ittt"}, {"event_id", "second"}, {"n", 2}},
            QJsonObject{{"udid", "u-2"}, {"appid", "wvc_isrrfvdv_ittt"}, {"event_id", "exit"}, {"n", 3}}};
}

QString fixturePath()
{
    return TestEnvironment::sourceDir() + QStringLiteral("/base/dctool/tests/data/event_cache_written_before.db");
}

// Opens a copy of a cache file (SQLite writes beside the file it opens) under its own name.
struct CopyOf
{
    QString name;
    QSqlDatabase db;

    CopyOf(const QString &source, const QString &copy, const QString &connectionName)
        : name(connectionName)
    {
        // QFile::copy does not overwrite an existing file, so an old copy has to go first.
        QFile::remove(copy);
        QFile::copy(source, copy);
        // Opened directly rather than through EventCache::openConnection, so that the cache code
        // cannot alter the copy before its rows are read.
        db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(copy);
        db.open();
    }
    ~CopyOf()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

// Claims at that time until a claim comes back empty, removing each claim (as after an
// upload); returns the ids in claim order and the events by id.
bool claimAndRemoveAll(QSqlDatabase &db, qint64 nowMs, QStringList *ids, QMap<QString, QJsonObject> *events)
{
    for (;;) {
        EventCache::Claim claim;
        if (!EventCache::claimStoredEvents(db, nowMs, &claim))
            return false;
        // An empty claim is the normal end: nothing is left that may be claimed at this time.
        // Batches under a live lease can still be in the file.
        if (claim.batchIds.isEmpty())
            return true;
        // Ids and events are paired by index below. That holds only if no event of the claim was
        // discarded, because a discarded event leaves its id in the list without an entry in
        // events.
        if (claim.events.size() != claim.batchIds.size())
            return false;
        for (qsizetype i = 0; i < claim.batchIds.size(); ++i)
            events->insert(claim.batchIds.at(i), claim.events.at(i));
        *ids << claim.batchIds;
        // Batches left in place would be claimed again by a later call whose time is past their
        // lease.
        EventCache::removeClaimedBatches(db, claim.batchIds, claim.leaseToken);
    }
}

// The number of frames in the cache file's write-ahead log, from the header of its shared index
// (a 32-bit count in the machine's byte order at offset 16).
quint32 logFrames()
{
    const QByteArray index = TestEnvironment::readFile(EventCache::eventCacheDbPath() + "-shm");
    quint32 frames = 0;
    // The count takes bytes 16 to 19, so 20 bytes are the least needed. With a shorter index the
    // result stays 0.
    if (index.size() >= 20)
        memcpy(&frames, index.constData() + 16, sizeof frames);
    return frames;
}

void claimAndRelease(QSqlDatabase &db)
{
    // Release puts the batches back to pending, so this can be repeated without end. Each round
    // adds frames to the write-ahead log and leaves the number of events unchanged.
    EventCache::Claim claim;
    EventCache::claimStoredEvents(db, kNow, &claim);
    EventCache::releaseClaimedBatches(db, claim.batchIds, claim.leaseToken);
}

QByteArray cacheFileBytes()
{
    // A committed change may still be in the write-ahead log and not yet in the main file, so both
    // are compared.
    const QString path = EventCache::eventCacheDbPath();
    return TestEnvironment::readFile(path) + "|" + TestEnvironment::readFile(path + "-wal");
}

} // namespace

// Qt Test runs the private slots in order, with init() before each test function and before each
// row of its table. The tests share the environment pointer and the cache's on/off switch, and
// init() sets up both anew.
class TestEventCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pathFollowsAppData();
    void pathWithoutAppData();
    void roundTripOfEveryType();
    void storesAllOrNothing();
    void emptyOrInvalidListsTouchNothing();
    void switchOffStoresNothing();
    void persistConnectionNames();
    void oldLayoutBackfilledOnce();
    void claimsInAscendingSlices();
    void leaseTakenOverOnlyAfterExpiry();
    void staleTokenChangesNothing();
    void reopenedConnectionClaimsAsBefore();
    void discardedBatchesGoWithTheirClaim();
    void twoProcessesNeverShareABatch();
    void killedClaimerLosesNoBatch_data();
    void killedClaimerLosesNoBatch();
    void fileWrittenBeforeIsClaimedAsStored();
    void storesRowsAsBefore();
    void releaseAndRemovalByIdsAmongManyRows();
    void logCopiedBackBetweenClaims();
    void statementsNeverScanTheBatches_data();
    void statementsNeverScanTheBatches();
    void unopenableCacheIsReportedAtStart();
    void switchedOffCacheIsReportedAtStart();
    void unconfiguredUploadClaimsNothing();

private:
    // Plain access to the object that m_holder owns; it is valid until the next init().
    TestEnvironment *m_env = nullptr;
    QScopedPointer<TestEnvironment> m_holder;
};

void TestEventCache::init()
{
    m_holder.reset(); // restores the environment before the next one is made
    // The reset above has to be separate: here the new environment is built before reset() deletes
    // the old one, whose cleanup would then come too late.
    m_holder.reset(new TestEnvironment);
    m_env = m_holder.data();
    // The switch is static and outlives a test. A failed check returns early and may leave it off,
    // so it is turned on again here.
    EventCache::setEnabled(true);
}

void TestEventCache::pathFollowsAppData()
{
    const QString path = EventCache::eventCacheDbPath();
    QCOMPARE(path, m_env->path("appdata/VeldmarkLauncherGlobal/EventCache/event_cache.db"));
    // SQLite creates a missing file but not its folder, so the folder has to exist once the path
    // has been asked for.
    QVERIFY(QFileInfo(path).absoluteDir().exists());
}

void TestEventCache::pathWithoutAppData()
{
    qputenv("APPDATA", "");
    // With APPDATA empty, the path must fall back to the environment's data folder.
    QVERIFY(EventCache::eventCacheDbPath().startsWith(m_env->path("data") + "/"));
}

void TestEventCache::roundTripOfEveryType()
{
    Connection c;
    QJsonObject original = makeEvent("types");
    addValueOfEveryType(original);
    // Required by the null value; the test also fails if the warning is not logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("has an unknown type"));
    QVERIFY(EventCache::saveToDatabase(c.db, {original}));
    EventCache::Claim claim;
    QVERIFY(EventCache::claimStoredEvents(c.db, kNow, &claim));
    QCOMPARE(claim.events.size(), 1);
    QJsonObject expected = original;
    expected.insert("nothing", QString()); // a null comes back as an empty string
    QCOMPARE(claim.events.first(), expected);
    // JSON numbers count as double whether whole or not, so this shows that the ratio came back as
    // a number and not as the text "2.5".
    QVERIFY(claim.events.first().value("ratio").isDouble());
    // 36 characters is the length of a UUID written with its four hyphens and without braces.
    QCOMPARE(claim.leaseToken.size(), 36);
}

void TestEventCache::storesAllOrNothing()
{
    Connection c;
    QVERIFY(EventCache::saveToDatabase(c.db, {makeEvent("a"), makeEvent("b"), makeEvent("c")}));
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches"), 3);
    // Three events with four keys each make 12 rows.
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache"), 12);
    QCOMPARE(count(c.db, "SELECT COUNT(DISTINCT group_id) FROM event_cache"), 3);

    QSqlQuery trigger(c.db);
    // The trigger makes SQLite refuse the key "boom" and so fails an insert partway through a
    // list. It is stored in the file, so it also hits the separate connection that
    // persistJsonBatchToCacheDb opens.
    QVERIFY(trigger.exec("CREATE TRIGGER refuse BEFORE INSERT ON event_cache WHEN NEW.key = 'boom' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QJsonObject bad = makeEvent("e");
    bad.insert("boom", 1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("saveToDatabase-insert failed"));
    // The failing event comes last, after two good ones. The counts below must not move, which
    // shows that the good ones were rolled back with it.
    QVERIFY(!EventCache::saveToDatabase(c.db, {makeEvent("d"), makeEvent("d2"), bad}));
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches"), 3);
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache"), 12);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("persistJsonBatchToCacheDb-insert failed"));
    QVERIFY(!EventCache::persistJsonBatchToCacheDb("TrackerDB_ExitFallback", {makeEvent("f"), bad}));
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches"), 3);
    // The transaction was rolled back: the connection takes new writes.
    QVERIFY(EventCache::saveToDatabase(c.db, {makeEvent("g")}));
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches"), 4);
    // One more event: 12 + 4 = 16 rows.
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache"), 16);
}

void TestEventCache::emptyOrInvalidListsTouchNothing()
{
    QVERIFY(EventCache::persistJsonBatchToCacheDb("TrackerDB_ExitFallback", {}));
    QJsonObject noUdid = makeEvent("x");
    // A udid made of blanks counts as missing, and so does a number in its place.
    noUdid.insert("udid", "  ");
    QJsonObject numericUdid = makeEvent("y");
    numericUdid.insert("udid", 5);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("discard event missing required fields.*\"x\""));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("discard event missing required fields.*\"y\""));
    // Discarding invalid events is not a failure: with nothing left to store the call returns
    // true, and it does not even create the cache file.
    QVERIFY(EventCache::persistJsonBatchToCacheDb("TrackerDB_ExitFallback", {noUdid, numericUdid}));
    QVERIFY(!QFileInfo::exists(EventCache::eventCacheDbPath()));
    // Opening a connection creates the file, so this has to come after the check that there is
    // none.
    Connection c;
    QVERIFY(EventCache::saveToDatabase(c.db, {}));
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches"), 0);
}

void TestEventCache::switchOffStoresNothing()
{
    Connection c;
    // Switched off after the connection was opened, so it is the store calls themselves that
    // refuse. They return false, unlike a call with an empty list.
    EventCache::setEnabled(false);
    QVERIFY(!EventCache::saveToDatabase(c.db, {makeEvent("a")}));
    QVERIFY(!EventCache::persistJsonBatchToCacheDb("TrackerDB_ExitFallback", {makeEvent("a")}));
    EventCache::setEnabled(true);
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches"), 0);
}

void TestEventCache::persistConnectionNames()
{
    QTest::ignoreMessage(QtWarningMsg, "[DCTracker] persistJsonBatchToCacheDb: invalid connection name");
    QVERIFY(!EventCache::persistJsonBatchToCacheDb(nullptr, {makeEvent("a")}));
    QTest::ignoreMessage(QtWarningMsg, "[DCTracker] persistJsonBatchToCacheDb: invalid connection name");
    QVERIFY(!EventCache::persistJsonBatchToCacheDb("", {makeEvent("a")}));
    {
        // A leftover connection of the same name points to another file. The call must replace it,
        // or the events would go to elsewhere.db and the count at the end would be 0.
        QSqlDatabase stale = QSqlDatabase::addDatabase("QSQLITE", "TrackerDB_ExitFallback");
        stale.setDatabaseName(m_env->path("elsewhere.db"));
    }
    QVERIFY(EventCache::persistJsonBatchToCacheDb("TrackerDB_ExitFallback", {makeEvent("a"), makeEvent("b")}));
    // The call removes its connection when done, so the name is free for the next use.
    QVERIFY(!QSqlDatabase::contains("TrackerDB_ExitFallback"));
    Connection c;
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches"), 2);
}

void TestEventCache::oldLayoutBackfilledOnce()
{
    {
        QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
        old.setDatabaseName(EventCache::eventCacheDbPath());
        QVERIFY(old.open());
        QSqlQuery q(old);
        // Only the key table exists in this layout. Opening the cache must add the batch table and
        // fill it from the group ids.
        QVERIFY(q.exec("CREATE TABLE event_cache (id INTEGER PRIMARY KEY AUTOINCREMENT, group_id INTEGER NOT NULL, key TEXT, value TEXT, type_name TEXT)"));
        // The ids have a gap and do not start at 1, so numbering the batches afresh would show up
        // in the claim below.
        for (int group : {5, 7}) {
            for (const char *key : {"udid", "appid", "event_id"}) {
                q.prepare("INSERT INTO event_cache (group_id, key, value, type_name) VALUES (?, ?, 'v', 'string')");
                q.addBindValue(group);
                q.addBindValue(QString::fromLatin1(key));
                QVERIFY(q.exec());
            }
        }
        old.close();
    }
    QSqlDatabase::removeDatabase("old");
    {
        Connection c;
        QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches WHERE state = 0"), 2);
    }
    // A second open finds the batch table already filled and must leave it at two rows.
    Connection again;
    QCOMPARE(count(again.db, "SELECT COUNT(*) FROM event_cache_batches"), 2);
    EventCache::Claim claim;
    QVERIFY(EventCache::claimStoredEvents(again.db, kNow, &claim));
    QCOMPARE(claim.batchIds, (QStringList{"5", "7"}));
    QCOMPARE(claim.events.size(), 2);
}

void TestEventCache::claimsInAscendingSlices()
{
    Connection c;
    QList<QJsonObject> events;
    for (int i = 0; i < 25; ++i)
        events << makeEvent("e", i);
    QVERIFY(EventCache::saveToDatabase(c.db, events));
    QList<int> sizes;
    QStringList all;
    for (int round = 0; round < 4; ++round) {
        EventCache::Claim claim;
        // The claim time is the same each round. Earlier batches are still leased at that time, so
        // each claim moves on to the next ones.
        QVERIFY(EventCache::claimStoredEvents(c.db, kNow, &claim));
        sizes << claim.batchIds.size();
        all << claim.batchIds;
        QCOMPARE(claim.events.size(), claim.batchIds.size());
        if (!claim.events.isEmpty())
            QCOMPARE(claim.events.first().value("n").toInt(), claim.batchIds.first().toInt() - 1);
    }
    // 25 batches at ten a claim give 10, 10 and 5, and then an empty claim that still counts as
    // success.
    QCOMPARE(sizes, (QList<int>{10, 10, 5, 0}));
    QStringList expected;
    for (int id = 1; id <= 25; ++id)
        expected << QString::number(id);
    QCOMPARE(all, expected);
}

void TestEventCache::leaseTakenOverOnlyAfterExpiry()
{
    Connection c;
    QVERIFY(EventCache::saveToDatabase(c.db, {makeEvent("a")}));
    EventCache::Claim first;
    QVERIFY(EventCache::claimStoredEvents(c.db, kNow, &first));
    QCOMPARE(first.batchIds, QStringList{"1"});
    EventCache::Claim early;
    early.leaseToken = "untouched";
    // One millisecond before the end the lease still holds. The call succeeds with nothing claimed
    // and leaves the caller's token as it was.
    QVERIFY(EventCache::claimStoredEvents(c.db, kNow + EventCache::kLeaseMs - 1, &early));
    QVERIFY(early.batchIds.isEmpty());
    QCOMPARE(early.leaseToken, QStringLiteral("untouched"));
    EventCache::Claim late;
    // At exactly kLeaseMs the lease has ended, so the batch goes to the new claimer under a new
    // token.
    QVERIFY(EventCache::claimStoredEvents(c.db, kNow + EventCache::kLeaseMs, &late));
    QCOMPARE(late.batchIds, QStringList{"1"});
    QVERIFY(late.leaseToken != first.leaseToken);
}

void TestEventCache::staleTokenChangesNothing()
{
    Connection c;
    QVERIFY(EventCache::saveToDatabase(c.db, {makeEvent("a"), makeEvent("b")}));
    EventCache::Claim first;
    QVERIFY(EventCache::claimStoredEvents(c.db, kNow, &first));
    EventCache::Claim second;
    QVERIFY(EventCache::claimStoredEvents(c.db, kNow + EventCache::kLeaseMs, &second));
    // The first holder is late: its lease was taken over, so its token matches nothing.
    EventCache::releaseClaimedBatches(c.db, first.batchIds, first.leaseToken);
    EventCache::removeClaimedBatches(c.db, first.batchIds, first.leaseToken);
    // Both batches are still claimed, now by the second holder. Had ids alone been enough, the
    // late removal would have deleted events that someone else is handling.
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches WHERE state = 1"), 2);
    // A valid token without ids must not act on the whole claim, and ids without a token must
    // match nothing.
    EventCache::removeClaimedBatches(c.db, {}, second.leaseToken);
    EventCache::releaseClaimedBatches(c.db, second.batchIds, QString());
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches WHERE state = 1"), 2);
    EventCache::releaseClaimedBatches(c.db, second.batchIds, second.leaseToken);
    // Release resets state, token and expiry together.
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches WHERE state = 0 AND lease_token IS NULL AND lease_expire_ms = 0"), 2);
    EventCache::Claim third;
    // Pending batches can be claimed at any time, so going back to the earlier kNow does not
    // matter here.
    QVERIFY(EventCache::claimStoredEvents(c.db, kNow, &third));
    EventCache::removeClaimedBatches(c.db, third.batchIds, third.leaseToken);
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches"), 0);
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache"), 0);
}

// The cache keeps its statements compiled on the connection; a close finalises them, and a
// connection opened again (or a new one of the same name) must still claim, release and remove,
// and removing the connection must not find it still in use.
void TestEventCache::reopenedConnectionClaimsAsBefore()
{
    {
        Connection c;
        QVERIFY(EventCache::saveToDatabase(c.db, {makeEvent("a"), makeEvent("b")}));
        EventCache::Claim first;
        QVERIFY(EventCache::claimStoredEvents(c.db, kNow, &first));
        EventCache::releaseClaimedBatches(c.db, first.batchIds, first.leaseToken);
        // The handle stays the same while the database beneath it is closed and opened, so a
        // statement kept from before would no longer be usable.
        c.db.close();
        QVERIFY(c.db.open());
        EventCache::Claim again;
        QVERIFY(EventCache::claimStoredEvents(c.db, kNow, &again));
        QCOMPARE(again.batchIds, first.batchIds);
        QCOMPARE(again.events.size(), 2);
        EventCache::releaseClaimedBatches(c.db, again.batchIds, again.leaseToken);
        QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches WHERE state = 0 AND lease_token IS NULL"), 2);
        // Set last because the warning would come from the Connection's destructor at the end of
        // this block.
        QTest::failOnWarning(QRegularExpression("still in use"));
    }
    Connection fresh;
    EventCache::Claim last;
    QVERIFY(EventCache::claimStoredEvents(fresh.db, kNow, &last));
    QCOMPARE(last.batchIds, (QStringList{"1", "2"}));
    EventCache::removeClaimedBatches(fresh.db, last.batchIds, last.leaseToken);
    QCOMPARE(count(fresh.db, "SELECT COUNT(*) FROM event_cache"), 0);
}

void TestEventCache::discardedBatchesGoWithTheirClaim()
{
    Connection c;
    QVERIFY(EventCache::saveToDatabase(c.db, {makeEvent("a")}));
    QSqlQuery q(c.db);
    // This batch gets id 2 and has no key rows, while batch 1 loses its required udid below.
    // Neither can be rebuilt into a valid event.
    QVERIFY(q.exec("INSERT INTO event_cache_batches(state, lease_expire_ms) VALUES (0, 0)")); // no rows
    QVERIFY(q.exec("DELETE FROM event_cache WHERE group_id = 1 AND key = 'udid'"));
    EventCache::Claim claim;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("discard cached event missing required fields, batch_id= \"1\""));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("discard cached event missing required fields, batch_id= \"2\""));
    QVERIFY(EventCache::claimStoredEvents(c.db, kNow, &claim));
    // The claim lists the ids although it has no events, so the caller's removal clears these
    // batches away. If they were left out, they would stay in the file and be leased again and
    // again.
    QCOMPARE(claim.batchIds, (QStringList{"1", "2"}));
    QVERIFY(claim.events.isEmpty());
    EventCache::removeClaimedBatches(c.db, claim.batchIds, claim.leaseToken);
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches"), 0);
}

void TestEventCache::twoProcessesNeverShareABatch()
{
    {
        Connection c;
        QList<QJsonObject> events;
        for (int i = 0; i < 100; ++i)
            events << makeEvent("e", i);
        // The block closes the connection before the helpers start, so all 100 batches are
        // committed by then.
        QVERIFY(EventCache::saveToDatabase(c.db, events));
    }
    QProcess a;
    QProcess b;
    for (QProcess *p : {&a, &b}) {
        p->start(TestEnvironment::testBinDir() + "/eventcache_claimer");
        QVERIFY(p->waitForStarted());
    }
    for (QProcess *p : {&a, &b}) {
        // Both helpers must have opened the cache and be waiting before either gets its "go";
        // otherwise the first could finish before the second starts, and they would not compete.
        while (!p->canReadLine())
            QVERIFY(p->waitForReadyRead(10000));
        QCOMPARE(p->readLine().trimmed(), QByteArray("ready"));
    }
    a.write("go\n");
    b.write("go\n");
    QSet<QString> seen;
    int total = 0;
    for (QProcess *p : {&a, &b}) {
        QVERIFY(p->waitForFinished(30000));
        // The helper exits with 2 if a claim fails, so a locking error is not taken for an empty
        // cache.
        QCOMPARE(p->exitCode(), 0);
        const QList<QByteArray> lines = p->readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            seen.insert(QString::fromLatin1(line.trimmed()));
            ++total;
        }
    }
    // Both numbers are needed: a batch claimed twice would give 101 lines for 100 distinct ids,
    // and a missed one would lower the distinct count.
    QCOMPARE(total, 100);
    QCOMPARE(seen.size(), 100);
}

void TestEventCache::killedClaimerLosesNoBatch_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("runMs");
    // In "hold" the process sits on one finished claim, so no running time is needed. In "cycle"
    // it gets 400 ms of claims and releases before it is killed.
    QTest::newRow("between claim and release") << "hold" << 0;
    QTest::newRow("amid claims and releases") << "cycle" << 400;
}

// A process that claimed and died (SIGKILL, at whatever point of a claim or a release it was)
// leaves every event in the file: the batches it held stay out of other claims until its lease
// ends and then come back once, the others are claimed at once, and every event is whole.
void TestEventCache::killedClaimerLosesNoBatch()
{
    QFETCH(QString, mode);
    QFETCH(int, runMs);
    QList<QJsonObject> stored;
    for (int i = 0; i < 25; ++i)
        stored << makeEvent("e", i);
    {
        Connection c;
        QVERIFY(EventCache::saveToDatabase(c.db, stored));
    }
    QProcess claimer;
    claimer.start(TestEnvironment::testBinDir() + "/eventcache_claimer", {mode, QString::number(kNow)});
    QVERIFY(claimer.waitForStarted());
    const QByteArray signal = mode == "hold" ? "claimed" : "cycling";
    QStringList held;
    // Reads up to the signal line. In "hold" the lines before it are the claimed ids; in "cycle"
    // there are none, so held stays empty.
    for (;;) {
        while (!claimer.canReadLine())
            QVERIFY2(claimer.waitForReadyRead(10000), claimer.readAllStandardError().constData());
        const QByteArray line = claimer.readLine().trimmed();
        if (line == signal)
            break;
        held << QString::fromLatin1(line);
    }
    QTest::qWait(runMs);
    claimer.kill(); // SIGKILL
    QVERIFY(claimer.waitForFinished(10000));
    // Shows that the process was killed and did not end by itself, for instance after a failed
    // claim.
    QCOMPARE(claimer.exitStatus(), QProcess::CrashExit);

    Connection c;
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches"), 25);
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache"), 25 * 4);
    // At most the one claim the process made last is still held.
    const qint64 holders = count(c.db, "SELECT COUNT(DISTINCT lease_token) FROM event_cache_batches WHERE state = 1");
    // In "cycle" the kill may fall between a release and the next claim, when nothing is held;
    // hence at most one holder there, and exactly one in "hold".
    QVERIFY(mode == "hold" ? holders == 1 : holders <= 1);
    QStringList early;
    QStringList late;
    QMap<QString, QJsonObject> events;
    // Claiming at kNow gets the batches that are free, 15 in "hold"; the next call, one lease
    // later, gets those the dead process held.
    QVERIFY(claimAndRemoveAll(c.db, kNow, &early, &events));
    QVERIFY(claimAndRemoveAll(c.db, kNow + EventCache::kLeaseMs, &late, &events));
    if (mode == "hold") {
        QCOMPARE(held, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
        QCOMPARE(late, held);
    }
    QVERIFY(late.size() <= EventCache::kMaxBatchesPerClaim);
    const QStringList all = early + late;
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 25);
    // 25 distinct ids in a list of 25 means that each batch came back once.
    QCOMPARE(all.size(), 25);
    for (int i = 0; i < 25; ++i)
        QCOMPARE(events.value(QString::number(i + 1)), stored.at(i));
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches"), 0);
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache"), 0);
}

// A cache file written by an earlier release (tests/data, made by the code of commit 9d2e387)
// is read as it was stored: its live lease is respected, its events come back whole.
void TestEventCache::fileWrittenBeforeIsClaimedAsStored()
{
    const QString path = EventCache::eventCacheDbPath();
    // The file is put in place before the cache is first opened, so openConnection meets existing
    // tables instead of creating them.
    QVERIFY(QFile::copy(fixturePath(), path));
    QStringList schemaBefore;
    {
        // The schema is read from a second copy, opened without the cache code, to compare with
        // what is there after openConnection.
        CopyOf pristine(fixturePath(), m_env->path("pristine.db"), "pristine");
        schemaBefore = rowsOf(pristine.db, kSchemaSql);
    }
    QCOMPARE(schemaBefore.size(), 5); // the two tables, their two indexes, SQLite's sequence table
    Connection c;
    QCOMPARE(rowsOf(c.db, kSchemaSql), schemaBefore);
    const QList<QJsonObject> events = fixtureEvents();
    EventCache::Claim pending;
    // At this time batches 1 and 2 are still under the lease stored in the file, so only the third
    // is free.
    QVERIFY(EventCache::claimStoredEvents(c.db, kFixtureClaimMs, &pending));
    QCOMPARE(pending.batchIds, QStringList{"3"});
    QCOMPARE(pending.events, QList<QJsonObject>{events.at(2)});
    EventCache::removeClaimedBatches(c.db, pending.batchIds, pending.leaseToken);
    EventCache::Claim expired;
    // Exactly one lease later the first two can be claimed. Batch 3 was removed above and must not
    // come back.
    QVERIFY(EventCache::claimStoredEvents(c.db, kFixtureClaimMs + EventCache::kLeaseMs, &expired));
    QCOMPARE(expired.batchIds, (QStringList{"1", "2"}));
    QJsonObject first = events.at(0);
    first.insert("nothing", QString()); // a stored null comes back as an empty string
    QCOMPARE(expired.events, (QList<QJsonObject>{first, events.at(1)}));
    EventCache::releaseClaimedBatches(c.db, expired.batchIds, expired.leaseToken);
    QCOMPARE(rowsOf(c.db, kBatchRowsSql), (QStringList{"1|0|1|<null>|0", "2|0|1|<null>|0"}));
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache WHERE group_id = 3"), 0);
    // The remaining events have 12 and 4 keys.
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache"), 16);
}

// What this code stores is what the earlier release stored, row for row (so that release reads
// this one's files as its own): the same calls as made the file in tests/data give the same
// schema, the same key rows with the same SQL types, and the same lease fields.
void TestEventCache::storesRowsAsBefore()
{
    QStringList expectedSchema, expectedEvents, expectedBatches;
    {
        CopyOf pristine(fixturePath(), m_env->path("pristine.db"), "pristine");
        expectedSchema = rowsOf(pristine.db, kSchemaSql);
        expectedEvents = rowsOf(pristine.db, kEventRowsSql);
        expectedBatches = rowsOf(pristine.db, kBatchRowsSql);
    }
    // 12 + 4 + 4 key rows; this also catches a fixture that could not be opened or read.
    QCOMPARE(expectedEvents.size(), 20);
    const QList<QJsonObject> events = fixtureEvents();
    {
        Connection c;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("has an unknown type"));
        // The order of calls matters: the first two events get ids 1 and 2 and are leased by the
        // claim, which is left unsettled, while the third is stored afterwards and stays pending.
        QVERIFY(EventCache::saveToDatabase(c.db, events.mid(0, 2)));
        EventCache::Claim claim;
        QVERIFY(EventCache::claimStoredEvents(c.db, kFixtureClaimMs, &claim));
    }
    QVERIFY(EventCache::persistJsonBatchToCacheDb("TrackerDB_ExitFallback", events.mid(2)));
    Connection c;
    QCOMPARE(rowsOf(c.db, kSchemaSql), expectedSchema);
    QCOMPARE(rowsOf(c.db, kEventRowsSql), expectedEvents);
    QCOMPARE(rowsOf(c.db, kBatchRowsSql), expectedBatches);
}

void TestEventCache::releaseAndRemovalByIdsAmongManyRows()
{
    Connection c;
    QVERIFY(fillBatches(c.db, 100000));
    // Half the file leased elsewhere, under a token of its own.
    QSqlQuery q(c.db);
    QVERIFY(q.exec(QString("UPDATE event_cache_batches SET state = 1, lease_token = 'other', lease_expire_ms = %1 "
                           "WHERE batch_id > 50000").arg(kNow + EventCache::kLeaseMs)));
    EventCache::Claim claim;
    QVERIFY(EventCache::claimStoredEvents(c.db, kNow, &claim));
    QCOMPARE(claim.batchIds, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    // Four of the ten are given back, so six stay under this claim's token and the foreign leases
    // are not touched.
    EventCache::releaseClaimedBatches(c.db, claim.batchIds.mid(0, 4), claim.leaseToken);
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches WHERE state = 1 AND lease_token != 'other'"), 6);
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches WHERE lease_token = 'other'"), 50000);
    // Among live leases, expired ones and pending ones are claimed together, in batch order.
    EventCache::Claim expired;
    // From here the lower half is leased as well, including the six still held above. The next two
    // updates then free five batches: three with an expiry time long past and two pending.
    QVERIFY(q.exec(QString("UPDATE event_cache_batches SET state = 1, lease_token = 'live', lease_expire_ms = %1 "
                           "WHERE batch_id <= 50000").arg(kNow + EventCache::kLeaseMs)));
    QVERIFY(q.exec("UPDATE event_cache_batches SET lease_token = 'dead', lease_expire_ms = 1 WHERE batch_id IN (3, 4, 5)"));
    QVERIFY(q.exec("UPDATE event_cache_batches SET state = 0, lease_token = NULL, lease_expire_ms = 0 WHERE batch_id IN (40000, 40001)"));
    QVERIFY(EventCache::claimStoredEvents(c.db, kNow, &expired));
    // Five is below the limit of a claim, so both kinds must appear together, including pending
    // batches that lie far behind tens of thousands of live leases.
    QCOMPARE(expired.batchIds, (QStringList{"3", "4", "5", "40000", "40001"}));
    EventCache::removeClaimedBatches(c.db, expired.batchIds, expired.leaseToken);
    // 100000 - 5 = 99995 batches remain, with three key rows each.
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches"), 99995);
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache"), 3 * 99995);
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches WHERE batch_id IN (3, 5, 40000, 40001)"), 0);
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches WHERE lease_token = 'other'"), 50000);
}

// Claims and releases fill the write-ahead log; copying it back into the file (with a sync of
// both) waits until the thread is back in its event loop, not inside the claim that crosses the
// threshold, and a thread that never gets there still copies it back before the log grows long.
void TestEventCache::logCopiedBackBetweenClaims()
{
    Connection c;
    QVERIFY(fillBatches(c.db, 1000));
    QSqlQuery truncate(c.db);
    // Copies the log into the file and empties it, so that frames are counted from 0 and the
    // file's bytes can serve as a baseline.
    QVERIFY(truncate.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    truncate.finish();
    const QString path = EventCache::eventCacheDbPath();
    const QByteArray before = TestEnvironment::readFile(path);
    QCOMPARE(logFrames(), 0u);
    const quint32 threshold = 1000;
    // Runs until the log is 50 frames past the threshold. The count must grow with each round; a
    // drop would mean that the log had been copied back and begun again during a claim.
    for (quint32 last = 0; logFrames() < threshold + 50; last = logFrames()) {
        claimAndRelease(c.db);
        QVERIFY2(logFrames() > last, "the log was copied back inside a claim and started again");
    }
    QVERIFY2(TestEnvironment::readFile(path) == before, "copied back inside a claim");
    // Gives the thread its turn in the event loop, where the pending copy is carried out.
    QCoreApplication::processEvents();
    QVERIFY2(TestEnvironment::readFile(path) != before, "not copied back in the event loop");
    claimAndRelease(c.db);
    // Once the whole log is in the file, the next write starts it from the beginning, so only the
    // frames of this one round are counted.
    QVERIFY2(logFrames() < 50, qPrintable(QString::number(logFrames()))); // the log starts again

    // No event loop: the log restarts anyway, and never grows far.
    quint32 longest = 0;
    int restarts = 0;
    for (quint32 last = logFrames(); restarts < 2;) {
        claimAndRelease(c.db);
        const quint32 frames = logFrames();
        longest = std::max(longest, frames);
        // A frame count lower than the last one marks a restart. Two are awaited, so the forced
        // copy is seen to happen repeatedly.
        restarts += frames < last ? 1 : 0;
        last = frames;
        // The limit of 20000 frames also ends the loop if the log were never to restart.
        QVERIFY2(longest < 20 * threshold, qPrintable(QString::number(longest)));
    }
    // The forced copy must come well after the normal threshold, beyond 2000 frames; otherwise
    // claims would be paying for copies that belong in the event loop.
    QVERIFY2(longest > 2 * threshold, qPrintable(QString::number(longest)));
    EventCache::Claim claim;
    QVERIFY(EventCache::claimStoredEvents(c.db, kNow, &claim));
    QCOMPARE(claim.batchIds.size(), 10);
    // Ten of the 1000 batches are now leased, which leaves 990 and shows that the restarts lost
    // nothing.
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches WHERE state = 0"), 990);
}

void TestEventCache::statementsNeverScanTheBatches_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("binds");
    QTest::newRow("claim of pending batches") << EventCache::claimPendingSql() << 0;
    QTest::newRow("claim of expired batches") << EventCache::claimExpiredSql() << 1;
    // Ten ids and the token make eleven parameters.
    QTest::newRow("release") << EventCache::releaseSql(10) << 11;
    QTest::newRow("removal of the key rows") << EventCache::removeRowsSql(10) << 11;
    QTest::newRow("removal of the batches") << EventCache::removeBatchesSql(10) << 11;
}

void TestEventCache::statementsNeverScanTheBatches()
{
    QFETCH(QString, sql);
    QFETCH(int, binds);
    Connection c;
    QVERIFY(fillBatches(c.db, 100000));
    QSqlQuery q(c.db);
    // Every second batch gets an expired lease and the rest stay pending, so both kinds are
    // plentiful and a scan would be costly.
    QVERIFY(q.exec("UPDATE event_cache_batches SET state = 1, lease_token = 't', lease_expire_ms = 1 WHERE batch_id % 2 = 0"));
    // Gives the planner real statistics, so the plan checked is the one chosen for a table of this
    // size.
    QVERIFY(q.exec("ANALYZE"));
    QSqlQuery plan(c.db);
    QVERIFY(plan.prepare("EXPLAIN QUERY PLAN " + sql));
    // The last parameter gets the token and the others get ids from 1 up. The values matter
    // little, because EXPLAIN QUERY PLAN does not run the statement.
    for (int i = 0; i < binds; ++i)
        plan.addBindValue(i + 1 == binds ? QVariant("t") : QVariant(i + 1));
    QVERIFY2(plan.exec(), qPrintable(plan.lastError().text()));
    QStringList details;
    while (plan.next())
        details << plan.value(3).toString();
    QVERIFY(!details.isEmpty());
    for (const QString &detail : details) {
        // The space after event_cache keeps that test from matching longer names, and the exact
        // comparison covers a scan line with nothing after the name.
        QVERIFY2(!detail.startsWith("SCAN event_cache_batches") && !detail.startsWith("SCAN event_cache ")
                     && detail != "SCAN event_cache",
                 qPrintable(details.join(" | ")));
    }
}

void TestEventCache::unopenableCacheIsReportedAtStart()
{
    // A folder where the file should be.
    QVERIFY(QDir().mkpath(EventCache::eventCacheDbPath()));
    NxSDKEventTracker tracker;
    // The pattern asks for some text after the colon, so the reason for the failure has to be
    // logged too.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[DCTracker\\] initDatabase-open database failed: .+"));
    tracker.trackInit();
}

void TestEventCache::switchedOffCacheIsReportedAtStart()
{
    EventCache::setEnabled(false);
    NxSDKEventTracker tracker;
    // A cache switched off on purpose is logged as information, not as a warning.
    QTest::ignoreMessage(QtInfoMsg, "[DCTracker] initDatabase skipped (event cache disabled)");
    tracker.trackInit();
    EventCache::setEnabled(true);
}

void TestEventCache::unconfiguredUploadClaimsNothing()
{
    // With no collector address and no IV label there is nowhere to upload to. The 20 ms interval
    // makes the flush timer fire several times within the short wait.
    m_env->setSettings({{"eventCollectorUrl", ""}, {"eventUploadIvLabel", ""}, {"eventFlushIntervalMs", "20"}});
    groundkit::settings::reload();
    {
        Connection c;
        QVERIFY(EventCache::saveToDatabase(c.db, {makeEvent("a", 1), makeEvent("b", 2), makeEvent("c", 3)}));
    }
    // Taken after the connection above has closed, so that closing it cannot account for a
    // difference.
    const QByteArray before = cacheFileBytes();
    {
        NxSDKEventTracker tracker;
        tracker.trackInit();
        QTest::qWait(5 * 20 + 200); // five flush ticks and more
    }
    // Comparing bytes is stricter than comparing rows: a claim that was released again would leave
    // the rows as they were but would still have written to the file or its log.
    QCOMPARE(cacheFileBytes(), before);
    Connection c;
    QCOMPARE(count(c.db, "SELECT COUNT(*) FROM event_cache_batches WHERE state = 0 AND lease_token IS NULL AND lease_expire_ms = 0"), 3);
    groundkit::settings::reload();
}

// Provides main() with a QCoreApplication and no GUI; the timers, processes and event loop used
// above need an application object.
QTEST_GUILESS_MAIN(TestEventCache)
#include "tst_eventcache.moc"
