/*
 * Runs SQL on a SQLite file through prepared statements and nestable transactions, and decides how
 * long a locked database is waited for. A Connection owns the engine handle and must be open
 * before a Statement is made on it; engine errors go from there to raise(), which throws. While
 * the database is locked SQLite calls onBusy(), which takes the shortest of the connection's
 * time-out, the process deadline, an exit request's limit and the budget of the calling thread.
 */
#include "Connection.h"

#include "platform/base/KvException.h"
#include "platform/base/KvExitRequest.h"

#include <QLoggingCategory>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <limits>

namespace kvdb {

QString quoteIdentifier(const QString &name)
{
    QString inner = name;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

bool EEngineError::busy() const
{
    // An extended code keeps its primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and
    // 517 & 0xFF gives 5, SQLITE_BUSY.
    const int primary = m_code & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool EEngineError::damaged() const
{
    const int primary = m_code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// --- waiting for locks

namespace {

// Milliseconds on the monotonic clock; max() stands for forever.
constexpr qint64 kForever = std::numeric_limits<qint64>::max();
std::atomic<qint64> g_waitDeadlineMs{kForever};
std::atomic<int> g_defaultBusyTimeoutMs{kDefaultBusyTimeoutMs};

// The waiting left to the present operator action of this thread.
thread_local bool t_budgetActive = false;
thread_local qint64 t_budgetLeftMs = 0;
thread_local bool t_budgetLook = false;

Q_LOGGING_CATEGORY(lcDatabase, "kv.db")

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

int defaultBusyTimeoutMs()
{
    return g_defaultBusyTimeoutMs;
}

void setDefaultBusyTimeout(int ms)
{
    g_defaultBusyTimeoutMs = ms;
}

void setWaitDeadline(const QDeadlineTimer &deadline)
{
    // Kept as a point in time, so that waits on different connections run towards the same end.
    // Forever needs its own case: remainingTime() gives -1 for it, which would read as a deadline
    // already passed.
    g_waitDeadlineMs = deadline.isForever()
                           ? kForever
                           : nowMs() + std::max<qint64>(0, deadline.remainingTime());
}

QDeadlineTimer waitDeadline()
{
    const qint64 at = g_waitDeadlineMs;
    if (at == kForever)
        return QDeadlineTimer(QDeadlineTimer::Forever);
    return QDeadlineTimer(std::max<qint64>(0, at - nowMs()));
}

WaitBudget::WaitBudget(int ms)
    : m_outerLeftMs(t_budgetLeftMs)
    , m_outerActive(t_budgetActive)
    , m_outerLook(t_budgetLook)
{
    // The outer budget was saved in the initialisers, so nested budgets must end in reverse order,
    // on the same thread. Time waited in here is not charged to the outer one.
    t_budgetActive = true;
    t_budgetLeftMs = std::max(0, ms);
    // Fixed at the start: a 200 ms budget that runs down to 0 also refuses at once, but its
    // failures are still logged.
    t_budgetLook = ms <= 0;
}

WaitBudget::~WaitBudget()
{
    t_budgetActive = m_outerActive;
    t_budgetLeftMs = m_outerLeftMs;
    t_budgetLook = m_outerLook;
}

bool WaitBudget::looking()
{
    return t_budgetActive && t_budgetLook;
}

qint64 WaitBudget::remaining()
{
    return t_budgetActive ? t_budgetLeftMs : -1;
}

// Sleeps in the steps of SQLite's own busy time-out, and gives up once the
// connection's time-out, the action's waiting budget or the process's wait
// deadline has passed. A request to end the program (a signal, which may
// arrive while this sleeps) ends every wait one busy time-out after it.
int Connection::onBusy(void *connection, int count)
{
    auto *self = static_cast<Connection *>(connection);
    const qint64 now = nowMs();
    // SQLite counts from 0 for a new wait, so the start is taken once and later calls measure from
    // it: with 5000 ms, a start at 1000 and now 1200, 4800 ms are left.
    if (count == 0)
        self->m_busySinceMs = now;
    qint64 left = self->m_busyTimeoutMs - (now - self->m_busySinceMs);
    const qint64 deadline = g_waitDeadlineMs;
    if (deadline != kForever)
        left = std::min(left, deadline - now);
    if (const qint64 asked = kv::exitRequestedAtMs(); asked >= 0)
        left = std::min(left, asked + defaultBusyTimeoutMs() - now);
    if (t_budgetActive)
        left = std::min(left, t_budgetLeftMs);
    // 0 makes SQLite stop trying and report SQLITE_BUSY; 1 makes it try the lock again.
    if (left <= 0)
        return 0;
    static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const int step = count < int(std::size(kSteps)) ? kSteps[count] : kSteps[std::size(kSteps) - 1];
    // The last sleep is cut to the time left: with 30 ms left, a 100 ms step sleeps 30.
    sqlite3_sleep(int(std::min<qint64>(step, left)));
    // The time really slept is charged, as a sleep may outlast its step: 40 ms left and 27 slept
    // leave 13. At least 1 ms goes, so the budget shrinks even when the clock shows no change.
    if (t_budgetActive)
        t_budgetLeftMs = std::max<qint64>(0, t_budgetLeftMs - std::max<qint64>(1, nowMs() - now));
    return 1;
}

// --- Statement

Statement::Statement(Connection &connection, const QString &sql)
    : m_connection(connection)
    , m_sql(sql)
{
    if (!connection.Connected())
        throw kv::EDatabaseError(QStringLiteral("The database connection is not open"));
    const QByteArray utf8 = sql.toUtf8();
    // Only the first statement of the text is compiled, as no tail pointer is passed; ExecScript()
    // runs several.
    const int rc = sqlite3_prepare_v2(connection.handle(), utf8.constData(), int(utf8.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        // The destructor does not run when the constructor throws, so the statement is released by
        // hand.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        connection.raise(QStringLiteral("Cannot prepare \"%1\"").arg(sql), rc);
    }
    if (!m_stmt)
        throw kv::EDatabaseError(QStringLiteral("Empty SQL statement"));
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    // In Qt 6 a variant holding a null QString is not itself null, so it goes in as empty text,
    // not as NULL.
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (value.metaType().id()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(m_stmt, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::SChar:
            rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite take its own copy, since the local array is gone
            // before the statement runs.
            rc = sqlite3_bind_blob(m_stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QString s = value.toString();
            rc = sqlite3_bind_text16(m_stmt, index, s.utf16(), int(s.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        m_connection.raise(QStringLiteral("Cannot bind parameter %1").arg(index));
}

void Statement::bindAll(const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values.at(i));
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3_reset(m_stmt);
    m_connection.raise(QStringLiteral("Cannot execute \"%1\"").arg(m_sql), rc);
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    // sqlite3_reset() alone keeps the bound values, and one left over would slip into the next
    // run.
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

QString Statement::declaredType(int column) const
{
    return QString::fromUtf8(sqlite3_column_decltype(m_stmt, column));
}

QVariant Statement::value(int column) const
{
    // The type comes from the value in this row, not from the column's declaration, so it may
    // differ from row to row.
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_TEXT: {
        const void *text = sqlite3_column_text16(m_stmt, column);
        // Asked after the text, because fetching that may convert it to UTF-16 and change the
        // size. It counts bytes: 6 bytes make 3 QChars.
        const int bytes = sqlite3_column_bytes16(m_stmt, column);
        return QVariant(QString(reinterpret_cast<const QChar *>(text), bytes / int(sizeof(QChar))));
    }
    case SQLITE_BLOB: {
        const void *blob = sqlite3_column_blob(m_stmt, column);
        const int bytes = sqlite3_column_bytes(m_stmt, column);
        return QVariant(QByteArray(static_cast<const char *>(blob), bytes));
    }
    default:
        return QVariant();
    }
}

// --- Connection

Connection::Connection(QObject *parent)
    : QObject(parent)
{
}

Connection::~Connection()
{
    Close();
}

RdbmsKind Connection::Kind() const
{
    if (m_driverName == QLatin1String("SQLite"))
        return RdbmsKind::SQLite;
    if (m_driverName == QLatin1String("MSSQL"))
        return RdbmsKind::MSSQL;
    if (m_driverName == QLatin1String("ASA"))
        return RdbmsKind::SQLAnywhere;
    if (m_driverName == QLatin1String("MySQL"))
        return RdbmsKind::MySQL;
    if (m_driverName == QLatin1String("PG"))
        return RdbmsKind::PostgreSQL;
    return RdbmsKind::Unknown;
}

void Connection::setParam(const QString &name, const QString &value)
{
    // Names compare without case, so a name is held once and keeps its first spelling: "database"
    // after "Database" only replaces the value.
    for (auto &p : m_params) {
        if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    }
    m_params.append({name, value});
}

void Connection::removeParam(const QString &name)
{
    m_params.removeIf([&name](const QPair<QString, QString> &p) { return p.first.compare(name, Qt::CaseInsensitive) == 0; });
}

bool Connection::hasParam(const QString &name) const
{
    for (const auto &p : m_params) {
        if (p.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString Connection::param(const QString &name) const
{
    for (const auto &p : m_params) {
        if (p.first.compare(name, Qt::CaseInsensitive) == 0)
            return p.second;
    }
    return QString();
}

QString Connection::lastErrorText() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

void Connection::setBusyTimeout(int ms)
{
    m_busyTimeoutMs = ms;
}

void Connection::Open()
{
    if (m_db)
        return;
    if (Kind() != RdbmsKind::SQLite)
        throw kv::EDatabaseError(QStringLiteral("Driver \"%1\" is not available").arg(m_driverName));
    const QString path = Database();
    if (path.isEmpty())
        throw kv::EDatabaseError(QStringLiteral("No database file is set"));
    const QByteArray file = path.toUtf8();
    sqlite3 *db = nullptr;
    // SQLITE_OPEN_NOMUTEX leaves out the engine's own locking of the connection, so two threads
    // must not use it at the same time.
    const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still gives a handle, which holds the error text and has to be
        // closed. raise() cannot serve here, as m_db is not set yet.
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw EEngineError(QStringLiteral("Cannot open database \"%1\": %2").arg(path, msg), rc, path);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, &Connection::onBusy, this);
    m_db = db;
    m_txDepth = 0;
}

void Connection::Close()
{
    if (!m_db)
        return;
    // sqlite3_close_v2() accepts statements that are still alive and frees the handle once the
    // last is finalized. With the depth at 0, a Transaction that ends later finds nothing to roll
    // back.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_txDepth = 0;
}

void Connection::checkConnected() const
{
    if (!m_db)
        throw kv::EDatabaseError(QStringLiteral("The database connection is not open"));
}

void Connection::raise(const QString &what, int code) const
{
    const QString msg = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("not connected");
    if (code < 0)
        code = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_MISUSE;
    EEngineError error(msg, code, Database());
    // The statement is for the log: whoever shows the error says what was not
    // done. A look without waiting that finds the database busy is its
    // caller's to report, or the log fills while it tries again.
    if (!(error.busy() && WaitBudget::looking()))
        qCWarning(lcDatabase, "%s: %s: %s", qUtf8Printable(Database()), qUtf8Printable(what), qUtf8Printable(msg));
    error.setStatement(what);
    throw error;
}

int Connection::Execute(const QString &sql, const QVariantList &params)
{
    Statement st(*this, sql);
    st.bindAll(params);
    while (st.step()) {
    }
    return sqlite3_changes(m_db);
}

QVariant Connection::ExecScalar(const QString &sql, const QVariantList &params)
{
    Statement st(*this, sql);
    st.bindAll(params);
    if (st.step() && st.columnCount() > 0)
        return st.value(0);
    return QVariant();
}

void Connection::ExecScript(const QString &script)
{
    checkConnected();
    const QByteArray utf8 = script.toUtf8();
    // An exception from raise() below unwinds through this object, which rolls the script back. A
    // BEGIN inside the script fails, since a transaction is already open.
    Transaction tx(*this);
    const char *sql = utf8.constData();
    const char *end = sql + utf8.size();
    while (sql < end) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, int(end - sql), &stmt, &tail) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            raise(QStringLiteral("Script error"));
        }
        if (stmt) {
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            }
            sqlite3_finalize(stmt);
            if (rc != SQLITE_DONE)
                raise(QStringLiteral("Script error"));
        }
        if (!tail || tail == sql)
            break;
        // The tail points past the statement just compiled: for "A; B;" the second pass starts at
        // " B;".
        sql = tail;
    }
    tx.commit();
}

void Connection::StartTransaction()
{
    checkConnected();
    // IMMEDIATE takes the write lock here, so the wait for another writer comes before the work,
    // not in the middle of it. Depth 0 begins, depth 1 makes kv_sp_1, depth 2 makes kv_sp_2.
    if (m_txDepth == 0)
        Execute(QStringLiteral("BEGIN IMMEDIATE"));
    else
        Execute(QStringLiteral("SAVEPOINT kv_sp_%1").arg(m_txDepth));
    // Raised only after success, so a level that could not be opened is not counted.
    ++m_txDepth;
}

void Connection::Commit()
{
    checkConnected();
    if (m_txDepth <= 0)
        throw kv::EDatabaseError(QStringLiteral("No transaction is active"));
    if (m_txDepth == 1)
        Execute(QStringLiteral("COMMIT"));
    else
        Execute(QStringLiteral("RELEASE kv_sp_%1").arg(m_txDepth - 1));
    // Lowered only once the engine has agreed: a COMMIT refused as busy leaves the level open, to
    // be tried again or rolled back.
    --m_txDepth;
}

void Connection::Rollback()
{
    // ~Transaction() calls this, perhaps while an exception unwinds, so it must not throw: hence
    // sqlite3_exec() with its results ignored instead of Execute().
    if (!m_db || m_txDepth <= 0)
        return;
    // The engine may already have rolled back on its own; then there is
    // nothing left to undo.
    if (m_txDepth == 1) {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else if (!sqlite3_get_autocommit(m_db)) {
        const QByteArray name = QStringLiteral("kv_sp_%1").arg(m_txDepth - 1).toUtf8();
        // ROLLBACK TO undoes the work but leaves the savepoint on the engine's stack; RELEASE then
        // takes it off. At depth 3 both name kv_sp_2.
        sqlite3_exec(m_db, ("ROLLBACK TO " + name).constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, ("RELEASE " + name).constData(), nullptr, nullptr, nullptr);
    }
    --m_txDepth;
}

bool Connection::TableExists(const QString &table)
{
    return ExecScalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND tbl_name = ?1 COLLATE NOCASE LIMIT 1"),
                      {table})
        .isValid();
}

bool Connection::ColumnExists(const QString &table, const QString &column)
{
    return ExecScalar(QStringLiteral("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE LIMIT 1"),
                      {table, column})
        .isValid();
}

QString Connection::ServerVersion()
{
    return ExecScalar(QStringLiteral("SELECT sqlite_version()")).toString();
}

qint64 Connection::LastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Connection::Changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

// --- Transaction

Transaction::Transaction(Connection &connection)
    : m_connection(connection)
{
    m_connection.StartTransaction();
}

Transaction::~Transaction()
{
    if (!m_done)
        m_connection.Rollback();
}

void Transaction::commit()
{
    m_connection.Commit();
    // Set only after Commit() returns; if that throws, the destructor still rolls back.
    m_done = true;
}

} // namespace kvdb
