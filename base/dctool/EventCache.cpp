#include "dctool/EventCache.h"

#include "dctool/EventCacheCheckpoint.h"
#include "dctool/EventCacheStatements.h"
#include "dctool/EventJson.h"
#include "platform/PlatformPaths.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>

namespace {

// The two storing methods refuse to work while this is false; claiming, releasing and removing do
// not look at it, so events already stored can still be drained. Relaxed access is enough because
// no other data is published through the flag.
std::atomic<bool> g_cacheEnabled{true};

// The encoded form of one JSON value: what is bound as "value" and its "type_name".
struct EncodedValue
{
    QVariant value;
    QString typeName;
};

// Arrays and objects become compact JSON text: [1, 2] is stored as "[1,2]" with the type name
// "json_array". Other values are bound as they are, and getVariantType names them.
EncodedValue encodeValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Array:
        return {QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)), QStringLiteral("json_array")};
    case QJsonValue::Object:
        return {QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)), QStringLiteral("json_object")};
    default: {
        const QVariant variant = value.toVariant();
        return {variant, EventCache::getVariantType(variant)};
    }
    }
}

// Whether values of that type name are decoded as something else than their text.
bool hasDecoding(QByteArrayView typeName)
{
    // Both "string" and a name outside this list give false, and readClaimedEvents then takes the
    // text unchanged. A type that gets a branch in decodeValue must be added here too, or its text
    // values will bypass that branch.
    for (const char *name : {"string", "json_array", "json_object", "int", "double", "bool", "longlong"}) {
        if (typeName == QByteArrayView(name))
            return name != std::string_view("string");
    }
    return false;
}

// The value column has text affinity, so a number comes back as text and is parsed here: 42 is
// stored as "42". Text that does not parse gives 0 or an empty array or object, not an error.
QJsonValue decodeValue(const QVariant &stored, QByteArrayView typeName)
{
    const auto is = [typeName](const char *name) { return typeName == QByteArrayView(name); };
    if (is("json_array"))
        return QJsonDocument::fromJson(stored.toString().toUtf8()).array();
    if (is("json_object"))
        return QJsonDocument::fromJson(stored.toString().toUtf8()).object();
    if (is("int"))
        return stored.toInt();
    if (is("double"))
        return stored.toDouble();
    // Goes through the text on purpose of Qt's rule for strings: empty, "0" and "false" are false,
    // and other text is true.
    if (is("bool"))
        return QVariant(stored.toString()).toBool();
    if (is("longlong"))
        return stored.toLongLong();
    return stored.toString();
}

// Three ids give "?,?,?". The callers never ask for zero marks: the forms start at one id, and
// release and removal return early on an empty list.
QString placeholders(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// Stores the events inside an open transaction; on failure logs with the caller's texts and
// rolls back.
bool insertEvents(QSqlDatabase &db, const QList<QJsonObject> &events, const char *batchFailed, const char *insertFailed)
{
    // Both statements are prepared once for the whole list, not again for every event.
    QSqlQuery batch(db);
    // State 0 together with expiry 0 is what claimPendingSql looks for, so a new batch can be
    // claimed as soon as the transaction commits.
    batch.prepare(QStringLiteral("INSERT INTO event_cache_batches(state, lease_expire_ms) VALUES (0, 0)"));
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO event_cache (group_id, key, value, type_name) VALUES (?, ?, ?, ?)"));
    for (const QJsonObject &event : events) {
        if (!batch.exec()) {
            qWarning() << batchFailed << batch.lastError().text();
            EventCache::rollbackTransaction(db);
            return false;
        }
        // Has to be read before the key rows go in, because SQLite keeps one last row id per
        // connection. An event with two keys ends up as one batch row and two key rows carrying
        // this id.
        const qint64 groupId = batch.lastInsertId().toLongLong();
        for (auto it = event.constBegin(); it != event.constEnd(); ++it) {
            const EncodedValue encoded = encodeValue(it.value());
            insert.bindValue(0, groupId);
            insert.bindValue(1, it.key());
            insert.bindValue(2, encoded.value);
            insert.bindValue(3, encoded.typeName);
            if (!insert.exec()) {
                qWarning() << insertFailed << insert.lastError().text();
                EventCache::rollbackTransaction(db);
                return false;
            }
        }
    }
    return true;
}

// Turns the textual ids of a claim back into integers for binding; text that is not a number
// becomes 0.
QList<qint64> idValues(const QStringList &ids)
{
    QList<qint64> values;
    values.reserve(ids.size());
    for (const QString &id : ids)
        values.append(id.toLongLong());
    return values;
}

// One run of one of the cache's compiled statements: values bound by position, stepped, and
// reset when it goes, so that no statement is left running (a running one would keep its read
// transaction open and refuse the commit).
class Step
{
public:
    Step(QSqlDatabase &db, const QString &sql)
        : m_statement(EventCacheStatements::of(db)->statement(sql, &m_error))
    {
    }
    ~Step()
    {
        // The statement is reset but not finalized, since it belongs to the connection's statement
        // cache and not to this object.
        if (m_statement)
            sqlite3_reset(m_statement);
    }
    Step(const Step &) = delete;
    Step &operator=(const Step &) = delete;

    // Each bind call takes the next position, so calls must follow the order of the question
    // marks. For a lease of two ids that is the token at 1, the expiry at 2, the ids at 3 and 4,
    // and the current time at 5. A reset does not clear old bindings, so every parameter has to be
    // bound on each run.
    void bind(qint64 value) { bindResult(sqlite3_bind_int64(m_statement, ++m_bound, value)); }
    void bind(const QList<qint64> &values)
    {
        for (qint64 value : values)
            bind(value);
    }
    void bind(const QByteArray &text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, so callers may pass a temporary.
        bindResult(sqlite3_bind_text(m_statement, ++m_bound, text.constData(), int(text.size()), SQLITE_TRANSIENT));
    }

    // The next row: true with one, false at the end or on failure (failed() tells which).
    bool next()
    {
        // A failed compilation or binding also ends here, so callers can bind without checking and
        // ask failed() once afterwards.
        if (!m_statement || failed())
            return false;
        const int result = sqlite3_step(m_statement);
        if (result == SQLITE_ROW)
            return true;
        if (result != SQLITE_DONE)
            fail(result, QStringLiteral("Unable to fetch row"));
        return false;
    }
    // Runs a statement that yields no rows; true when it succeeded.
    bool exec()
    {
        // The result is not used, because false is also the normal end of a statement without
        // rows; success is judged by the absence of an error.
        next();
        return m_statement && !failed();
    }

    bool failed() const { return m_error.isValid(); }
    QSqlError error() const { return m_error; }
    // The rows the last insert, update or delete of the connection changed.
    int changes() const { return sqlite3_changes(sqlite3_db_handle(m_statement)); }

    // Columns count from 0, unlike bound parameters, which count from 1.
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    // Ask this before reading the column as text: once SQLite has converted a value, the type it
    // reports is undefined.
    bool isText(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_TEXT; }
    // The view points into SQLite's memory and is valid only until the next step or reset; NULL
    // gives an empty view. The text is fetched before its length, because the fetch may convert
    // the value and change the byte count.
    QByteArrayView bytes(int column) const
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        return QByteArrayView(text, text ? sqlite3_column_bytes(m_statement, column) : 0);
    }
    QString text(int column) const
    {
        const QByteArrayView utf8 = bytes(column);
        return QString::fromUtf8(utf8.data(), utf8.size());
    }
    // The stored value as Qt's SQLite driver hands it out: text, a 64-bit integer, a double, a
    // byte array, or a null string.
    QVariant value(int column) const
    {
        switch (sqlite3_column_type(m_statement, column)) {
        case SQLITE_INTEGER: return integer(column);
        case SQLITE_FLOAT: return sqlite3_column_double(m_statement, column);
        case SQLITE_NULL: return QVariant(QMetaType::fromType<QString>());
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_statement, column)),
                              sqlite3_column_bytes(m_statement, column));
        default: return text(column);
        }
    }

private:
    void bindResult(int result)
    {
        // The first error is kept, so that follow-up failures of later binds do not hide the
        // cause.
        if (result != SQLITE_OK && !failed())
            fail(result, QStringLiteral("Parameter count mismatch"));
    }
    void fail(int result, const QString &what)
    {
        // The message belongs to the connection and is replaced by later calls, so it is copied
        // right away.
        m_error = QSqlError(what, QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement))),
                            QSqlError::StatementError, QString::number(result));
    }

    // Must stay declared before m_statement: members are initialised in this order, and the
    // constructor passes the address of m_error while it fetches the statement.
    QSqlError m_error;
    sqlite3_stmt *m_statement;
    int m_bound = 0;
};

// The claim's statements for each number of ids, written once.
struct ClaimForms
{
    // One element more than the largest claim, so that the number of ids is the index; element 0
    // stays empty.
    std::array<QString, EventCache::kMaxBatchesPerClaim + 1> lease, read, release, removeRows, removeBatches;
};

const ClaimForms &claimForms()
{
    // Built on the first call; the language makes this initialisation thread-safe.
    static const ClaimForms forms = [] {
        ClaimForms made;
        for (int count = 1; count <= EventCache::kMaxBatchesPerClaim; ++count) {
            // The condition on state and expiry is repeated here, so a batch that is not free is
            // left alone and the count of changed rows falls short of the ids, which
            // claimStoredEvents checks.
            made.lease[count] = QStringLiteral("UPDATE event_cache_batches SET state = 1, lease_token = ?, lease_expire_ms = ? "
                                               "WHERE batch_id IN (%1) AND (state = 0 OR lease_expire_ms <= ?)")
                                    .arg(placeholders(count));
            // Ordering by group first keeps the rows of one batch together, which
            // readClaimedEvents depends on; the row id then keeps the order in which the keys were
            // stored.
            made.read[count] = QStringLiteral("SELECT group_id, key, value, type_name FROM event_cache WHERE group_id IN (%1) "
                                              "ORDER BY group_id, id")
                                   .arg(placeholders(count));
            made.release[count] = EventCache::releaseSql(count);
            made.removeRows[count] = EventCache::removeRowsSql(count);
            made.removeBatches[count] = EventCache::removeBatchesSql(count);
        }
        return made;
    }();
    return forms;
}

// The form for that many ids: the written one, or one made now for a longer list.
QString formFor(const std::array<QString, EventCache::kMaxBatchesPerClaim + 1> &forms, qsizetype count,
                QString (*make)(int))
{
    // The count must be at least 1, since the form at 0 is an empty text.
    return count <= EventCache::kMaxBatchesPerClaim ? forms[count] : make(int(count));
}

// Appends the batch ids one selection yields.
bool selectBatchIds(QSqlDatabase &db, const QString &sql, const QList<qint64> &binds, QList<qint64> *ids)
{
    // Ids are added to what the list already holds, so both selections of a claim can fill the
    // same one. After a failure it may hold part of the result, and the claim gives up.
    Step select(db, sql);
    select.bind(binds);
    while (select.next())
        ids->append(select.integer(0));
    return !select.failed();
}

// One JSON object per claimed batch, rebuilt from its key rows in their order.
bool readClaimedEvents(QSqlDatabase &db, const QList<qint64> &ids, QHash<qint64, QJsonObject> *objects)
{
    // The number of ids indexes a fixed array, so it must lie between 1 and kMaxBatchesPerClaim.
    Step rows(db, claimForms().read[ids.size()]);
    rows.bind(ids);
    qint64 group = 0;
    QJsonObject *object = nullptr;
    while (rows.next()) {
        // A new object starts at the first row and whenever the group changes: rows of groups 7, 7
        // and 9 give two objects. The pointer into the hash could be invalidated by an insertion,
        // but each insertion replaces it at once.
        if (!object || rows.integer(0) != group) {
            group = rows.integer(0);
            object = &(*objects)[group];
        }
        // Most values are texts of type "string": they skip the detour through a QVariant.
        const QByteArrayView typeName = rows.bytes(3);
        object->insert(rows.text(1), rows.isText(2) && !hasDecoding(typeName) ? QJsonValue(rows.text(2))
                                                                              : decodeValue(rows.value(2), typeName));
    }
    return !rows.failed();
}

// A failed commit can leave the transaction open, and the connection could then not begin another
// one; hence the rollback.
bool commitOrRollBack(QSqlDatabase &db, const char *failure)
{
    Step commit(db, QStringLiteral("COMMIT"));
    if (commit.exec())
        return true;
    qWarning() << failure << commit.error().text();
    EventCache::rollbackTransaction(db);
    return false;
}

} // namespace

bool EventCache::enabled()
{
    return g_cacheEnabled.load(std::memory_order_relaxed);
}

void EventCache::setEnabled(bool enabled)
{
    g_cacheEnabled.store(enabled, std::memory_order_relaxed);
}

QString EventCache::eventCacheDbPath()
{
    const QString folder = QDir::cleanPath(PlatformPaths::appDataRoot() + QStringLiteral("/VeldmarkLauncherGlobal/EventCache"));
    // SQLite creates a missing database file but not its folder.
    QDir().mkpath(folder);
    return folder + QStringLiteral("/event_cache.db");
}

void EventCache::applyEventCachePragmas(QSqlDatabase &db)
{
    QSqlQuery query(db);
    // The timeout comes first so that the switch to WAL already waits up to five seconds for a
    // lock. It and the synchronous setting hold for this connection only, so each newly opened one
    // needs them; WAL mode stays with the file. With WAL, NORMAL may lose the latest commits in a
    // power failure but keeps the database consistent.
    query.exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
    query.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
}

bool EventCache::ensureEventCacheSchema(QSqlDatabase &db)
{
    // Each statement can be repeated on an existing database, and Qt's driver takes one per call.
    // The last one adds a pending batch for key rows that have none: with groups 3 and 4 stored
    // and batch 3 leased, only batch 4 is added and the lease on 3 is untouched.
    static const char *const statements[] = {
        "CREATE TABLE IF NOT EXISTS event_cache (id INTEGER PRIMARY KEY AUTOINCREMENT, group_id INTEGER NOT NULL, key TEXT, value TEXT, type_name TEXT)",
        "CREATE TABLE IF NOT EXISTS event_cache_batches (batch_id INTEGER PRIMARY KEY AUTOINCREMENT, state INTEGER NOT NULL DEFAULT 0, lease_token TEXT, lease_expire_ms INTEGER NOT NULL DEFAULT 0)",
        "CREATE INDEX IF NOT EXISTS idx_event_cache_batches_pending ON event_cache_batches(state, lease_expire_ms)",
        "CREATE INDEX IF NOT EXISTS idx_event_cache_group ON event_cache(group_id)",
        "INSERT OR IGNORE INTO event_cache_batches(batch_id, state, lease_expire_ms) SELECT DISTINCT group_id, 0, 0 FROM event_cache",
    };
    QSqlQuery query(db);
    for (const char *statement : statements) {
        if (!query.exec(QLatin1String(statement)))
            return false;
    }
    return true;
}

// IMMEDIATE takes the write lock at the start, so no other connection can lease the same batches
// between a claim's selection and its update.
bool EventCache::beginImmediateTransaction(QSqlDatabase &db)
{
    return db.isOpen() && Step(db, QStringLiteral("BEGIN IMMEDIATE TRANSACTION")).exec();
}

// The result is ignored; without an open transaction the statement simply fails.
void EventCache::rollbackTransaction(QSqlDatabase &db)
{
    if (db.isOpen())
        Step(db, QStringLiteral("ROLLBACK")).exec();
}

bool EventCache::openConnection(const QString &connectionName, QSqlDatabase *db)
{
    *db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    // When a later step fails, the connection name stays registered and *db still refers to it;
    // only the connection itself is closed here.
    db->setDatabaseName(eventCacheDbPath());
    if (!db->open())
        return false;
    applyEventCachePragmas(*db);
    if (!ensureEventCacheSchema(*db)) {
        db->close();
        return false;
    }
    // A connection kept open for claims checkpoints its log between them, not inside them.
    EventCacheCheckpoint::install(*db);
    return true;
}

bool EventCache::saveToDatabase(QSqlDatabase &db, const QList<QJsonObject> &events)
{
    if (!enabled())
        return false;
    const QList<QJsonObject> kept = EventJson::filterEventsWithRequiredFields(events);
    // Nothing worth storing counts as success; false is kept for a disabled cache or a database
    // failure.
    if (kept.isEmpty())
        return true;
    if (!db.isOpen() || !beginImmediateTransaction(db)) {
        qWarning() << "[DCTracker] saveToDatabase-begin failed:" << db.lastError().text();
        return false;
    }
    // insertEvents and commitOrRollBack have already logged and rolled back when they return
    // false, so nothing is left to undo here.
    if (!insertEvents(db, kept, "[DCTracker] saveToDatabase-create batch failed:", "[DCTracker] saveToDatabase-insert failed:"))
        return false;
    if (!commitOrRollBack(db, "[DCTracker] saveToDatabase-commit failed:"))
        return false;
    qInfo() << "[DCTracker] cached failed upload, event_count=" << kept.size();
    return true;
}

bool EventCache::persistJsonBatchToCacheDb(const char *connectionName, const QList<QJsonObject> &batch)
{
    if (!enabled())
        return false;
    if (batch.isEmpty())
        return true;
    const QList<QJsonObject> kept = EventJson::filterEventsWithRequiredFields(batch);
    if (kept.isEmpty())
        return true;
    if (!connectionName || !*connectionName) {
        qWarning() << "[DCTracker] persistJsonBatchToCacheDb: invalid connection name";
        return false;
    }
    const QString name = QString::fromUtf8(connectionName);
    // A connection left registered under this name is dropped before a new one is added.
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    // Declared outside the block so that the result outlives the connection object. That object
    // must be gone before removeDatabase is called, or Qt would still count the connection as in
    // use.
    bool stored = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(eventCacheDbPath());
        if (!db.open()) {
            qWarning() << "[DCTracker] persistJsonBatchToCacheDb-open failed:" << db.lastError().text();
        } else {
            applyEventCachePragmas(db);
            if (!ensureEventCacheSchema(db) || !beginImmediateTransaction(db)) {
                qWarning() << "[DCTracker] persistJsonBatchToCacheDb begin transaction failed:" << db.lastError().text();
            } else {
                // The commit runs only when all inserts succeeded, and whichever of the two fails
                // has rolled back itself.
                stored = insertEvents(db, kept, "[DCTracker] persistJsonBatchToCacheDb-create batch failed:",
                                      "[DCTracker] persistJsonBatchToCacheDb-insert failed")
                         && commitOrRollBack(db, "[DCTracker] persistJsonBatchToCacheDb-commit failed:");
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return stored;
}

// Pending batches always carry lease_expire_ms 0 (stored so, released so): each selection walks
// the (state, lease_expire_ms) index and stops after ten rows, however many rows are leased,
// instead of scanning the table; the claim merges the two by batch id.
QString EventCache::claimPendingSql()
{
    static const QString sql = QStringLiteral("SELECT batch_id FROM event_cache_batches WHERE state = 0 AND lease_expire_ms = 0 ORDER BY batch_id LIMIT %1")
                                   .arg(kMaxBatchesPerClaim);
    return sql;
}

QString EventCache::claimExpiredSql()
{
    // A lease counts as expired from the very millisecond of its expiry time.
    static const QString sql = QStringLiteral("SELECT batch_id FROM event_cache_batches WHERE state = 1 AND lease_expire_ms <= ? ORDER BY batch_id LIMIT %1")
                                   .arg(kMaxBatchesPerClaim);
    return sql;
}

QString EventCache::releaseSql(int batchCount)
{
    // The token ties the release to its own claim: if the lease ran out and another claim took the
    // batch, the token differs and the row is left alone. The ids are bound first and the token
    // last, as in both removal statements.
    return QStringLiteral("UPDATE event_cache_batches SET state = 0, lease_token = NULL, lease_expire_ms = 0 WHERE batch_id IN (%1) AND lease_token = ?")
        .arg(placeholders(batchCount));
}

QString EventCache::removeRowsSql(int batchCount)
{
    // The token is stored only in the batch row, so the key rows are found through it. This must
    // therefore run before removeBatchesSql's statement deletes that row.
    return QStringLiteral("DELETE FROM event_cache WHERE group_id IN (SELECT batch_id FROM event_cache_batches WHERE batch_id IN (%1) AND lease_token = ?)")
        .arg(placeholders(batchCount));
}

QString EventCache::removeBatchesSql(int batchCount)
{
    return QStringLiteral("DELETE FROM event_cache_batches WHERE batch_id IN (%1) AND lease_token = ?")
        .arg(placeholders(batchCount));
}

bool EventCache::claimStoredEvents(QSqlDatabase &db, qint64 nowMs, Claim *claim)
{
    if (!claim)
        return false;
    if (!beginImmediateTransaction(db))
        return false;
    QList<qint64> found;
    if (!selectBatchIds(db, claimPendingSql(), {}, &found) || !selectBatchIds(db, claimExpiredSql(), {nowMs}, &found)) {
        rollbackTransaction(db);
        return false;
    }
    // Each selection yields its lowest ids up to the limit, so the lowest of both together are
    // certain to be among them. Pending 4 and 9 with expired 2 become 2, 4, 9. No id appears
    // twice, since a batch has only one state.
    std::sort(found.begin(), found.end());
    if (found.size() > kMaxBatchesPerClaim)
        found.resize(kMaxBatchesPerClaim);
    // No batches is a success with empty lists. The lease token is left as it was, which does no
    // harm to a later release or removal, as both return early without ids.
    if (found.isEmpty()) {
        claim->events.clear();
        claim->batchIds.clear();
        return commitOrRollBack(db, "[DCTracker] claim cached batches-commit failed:");
    }
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        Step lease(db, claimForms().lease[found.size()]);
        lease.bind(token.toLatin1());
        lease.bind(nowMs + kLeaseMs);
        lease.bind(found);
        lease.bind(nowMs);
        // The claim is all or nothing: if fewer rows were leased than selected, the rollback also
        // undoes those that were.
        if (!lease.exec() || lease.changes() != found.size()) {
            rollbackTransaction(db);
            return false;
        }
    }
    QHash<qint64, QJsonObject> objects;
    if (!readClaimedEvents(db, found, &objects)) {
        rollbackTransaction(db);
        return false;
    }
    QStringList ids;
    QList<QJsonObject> events;
    for (qint64 id : found) {
        // The id is listed even when the event is discarded below, so that removing the claim
        // deletes the unusable batch as well. The events can therefore be fewer than the ids, and
        // the positions in the two lists need not match.
        ids << QString::number(id);
        const QJsonObject object = objects.value(id);
        if (EventJson::hasRequiredEventFields(object))
            events.append(object);
        else
            qWarning() << "[DCTracker] discard cached event missing required fields, batch_id=" << ids.constLast();
    }
    if (!commitOrRollBack(db, "[DCTracker] claim cached batches-commit failed:"))
        return false;
    // The caller's claim is filled only after the commit, so a failure leaves it unchanged.
    claim->events = events;
    claim->batchIds = ids;
    claim->leaseToken = token;
    qInfo() << "[DCTracker] claimed cached batches, batch_ids=" << ids << "event_count=" << events.size();
    return true;
}

void EventCache::releaseClaimedBatches(QSqlDatabase &db, const QStringList &batchIds, const QString &leaseToken)
{
    if (batchIds.isEmpty() || leaseToken.isEmpty())
        return;
    // Starts with the connection's own error, which is what gets logged when the database is not
    // open and no statement runs.
    QSqlError error = db.lastError();
    bool released = false;
    if (db.isOpen()) {
        Step release(db, formFor(claimForms().release, batchIds.size(), &releaseSql));
        release.bind(idValues(batchIds));
        release.bind(leaseToken.toUtf8());
        // This single update runs in a transaction of its own. It also succeeds when no row
        // carries the token any more.
        released = release.exec();
        error = release.error();
    }
    if (released)
        qInfo() << "[DCTracker] released cached batches for retry, batch_ids=" << batchIds;
    else
        qWarning() << "[DCTracker] release claimed batches failed:" << error.text();
}

void EventCache::removeClaimedBatches(QSqlDatabase &db, const QStringList &batchIds, const QString &leaseToken)
{
    if (batchIds.isEmpty() || leaseToken.isEmpty())
        return;
    if (!beginImmediateTransaction(db))
        return;
    const QList<qint64> ids = idValues(batchIds);
    const QByteArray token = leaseToken.toUtf8();
    // Holds the error of the latest run. The second deletion starts only after the first
    // succeeded, so an error here belongs to the statement that stopped the removal, and the
    // rollback restores the key rows too.
    QSqlError error;
    const auto removeBy = [&](const QString &sql) {
        Step remove(db, sql);
        remove.bind(ids);
        remove.bind(token);
        const bool removed = remove.exec();
        error = remove.error();
        return removed;
    };
    // The key rows first, and the batches only when that succeeded.
    removeBy(formFor(claimForms().removeRows, ids.size(), &removeRowsSql))
        && removeBy(formFor(claimForms().removeBatches, ids.size(), &removeBatchesSql));
    if (error.isValid()) {
        qWarning() << "[DCTracker] remove claimed cached batches failed:" << error.text();
        rollbackTransaction(db);
        return;
    }
    if (commitOrRollBack(db, "[DCTracker] remove claimed cached batches-commit failed:"))
        qInfo() << "[DCTracker] removed uploaded cached batches, batch_ids=" << batchIds;
}

// These names are written to the database and compared in decodeValue, so changing one would make
// rows stored under the old name come back as plain text.
QString EventCache::getVariantType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return QStringLiteral("bool");
    case QMetaType::Int: return QStringLiteral("int");
    case QMetaType::LongLong: return QStringLiteral("longlong");
    case QMetaType::Double: return QStringLiteral("double");
    case QMetaType::QString: return QStringLiteral("string");
    default:
        qWarning() << value << "has an unknown type";
        return QStringLiteral("string");
    }
}

QMetaType::Type EventCache::getVariantType(const QString &typeName)
{
    if (typeName == QLatin1String("int")) return QMetaType::Int;
    if (typeName == QLatin1String("double")) return QMetaType::Double;
    if (typeName == QLatin1String("bool")) return QMetaType::Bool;
    if (typeName == QLatin1String("longlong")) return QMetaType::LongLong;
    // The JSON array and object names end here as well, since their stored form is text.
    return QMetaType::QString;
}
