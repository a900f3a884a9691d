#pragma once

#include "platform/base/KvException.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace kvdb {

class Connection;

// A failure the SQLite engine reported, with its extended result code.
class EEngineError : public kv::EDatabaseError
{
public:
    EEngineError(const QString &message, int code, const QString &database = QString())
        : kv::EDatabaseError(message)
        , m_code(code)
        , m_database(database)
    {
    }
    // The statement that failed (for the log; never shown to a person).
    QString statement() const { return m_statement; }
    void setStatement(const QString &sql) { m_statement = sql; }
    int code() const { return m_code; }
    // The database file the failure concerns (empty when unknown).
    QString database() const { return m_database; }
    // Another connection held the database past the busy time-out.
    bool busy() const;
    // The file is no database, or its contents are damaged.
    bool damaged() const;

private:
    int m_code;
    QString m_database;
    QString m_statement;
};

// How long a connection waits for another program's lock unless told otherwise.
inline constexpr int kDefaultBusyTimeoutMs = 5000;

// The busy time-out the process goes by: that of a new connection, of an
// operator action's waits and of the waits of a program that leaves.
// kDefaultBusyTimeoutMs unless set before the first connection opens, as
// tests that time these waits do.
int defaultBusyTimeoutMs();
void setDefaultBusyTimeout(int ms);

// A deadline for every wait for another program's lock, on every connection
// of the process: past it, a locked database refuses at once instead of after
// the connection's busy time-out. A program that leaves sets it, so that its
// last reads and writes together wait one busy time-out at most. Forever (the
// start) lets each wait run its busy time-out.
void setWaitDeadline(const QDeadlineTimer &deadline);
QDeadlineTimer waitDeadline();

// One operator action: while it lives, the waits for another program's lock
// that the statements of this thread meet, on any connection, together last
// at most `ms` (time spent asking the person does not count). Past it a
// locked database refuses at once, so an action waits one busy time-out in
// all, not one per statement. A budget made inside another one stands for
// an action of its own; the outer one's account goes on when it ends.
class WaitBudget
{
public:
    explicit WaitBudget(int ms = defaultBusyTimeoutMs());
    ~WaitBudget();
    WaitBudget(const WaitBudget &) = delete;
    WaitBudget &operator=(const WaitBudget &) = delete;

    // Milliseconds of waiting left to the innermost budget of this thread (-1: none).
    static qint64 remaining();
    // True inside a budget made with 0 ms: a look that does not wait, whose
    // finding the database busy is not logged.
    static bool looking();

private:
    qint64 m_outerLeftMs;
    bool m_outerActive;
    bool m_outerLook;
};

// The database engine behind a connection, from its driver name.
enum class RdbmsKind { Unknown, SQLite, MSSQL, SQLAnywhere, MySQL, PostgreSQL };

// One prepared statement. Values go in through bound parameters only.
// Errors are kv::EDatabaseError.
class Statement
{
public:
    Statement(Connection &connection, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // index is 1-based, as in SQL (?1, ?2 ...).
    void bind(int index, const QVariant &value);
    void bindAll(const QVariantList &values);
    // Runs one step; true while a row is available.
    bool step();
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    QString declaredType(int column) const;
    // qint64, double, QString, QByteArray or a null QVariant.
    QVariant value(int column) const;

private:
    Connection &m_connection;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_sql;
};

// A SQLite database file. The driver name and the parameter list stand in for
// the designed connection's settings; only "SQLite" reaches a database here.
class Connection : public QObject
{
    Q_OBJECT
public:
    explicit Connection(QObject *parent = nullptr);
    ~Connection() override;

    QString DriverName() const { return m_driverName; }
    void setDriverName(const QString &name) { m_driverName = name; }
    RdbmsKind Kind() const;

    // Parameters such as "Database" (the file path).
    void setParam(const QString &name, const QString &value);
    void removeParam(const QString &name);
    bool hasParam(const QString &name) const;
    QString param(const QString &name) const;
    QString Database() const { return param(QStringLiteral("Database")); }

    // How long one statement waits for another program's lock; 0 or less: not at all.
    void setBusyTimeout(int ms);
    int busyTimeout() const { return m_busyTimeoutMs; }
    // The engine's text for the last call that failed on this connection.
    QString lastErrorText() const;

    // Opens (creating the file when missing). Throws on failure.
    void Open();
    void Close();
    bool Connected() const { return m_db != nullptr; }

    // One statement with bound parameters; returns the number of changed rows.
    int Execute(const QString &sql, const QVariantList &params = {});
    // First column of the first row, or a null QVariant.
    QVariant ExecScalar(const QString &sql, const QVariantList &params = {});
    // A whole script of statements, in one transaction; rolled back on error.
    void ExecScript(const QString &script);

    // Nestable: the outermost is BEGIN IMMEDIATE, inner ones are savepoints.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_txDepth > 0; }

    // Catalog tests through bound parameters; table names compare without case.
    bool TableExists(const QString &table);
    bool ColumnExists(const QString &table, const QString &column);

    // The SQLite library's version text.
    QString ServerVersion();

    qint64 LastInsertRowId() const;
    int Changes() const;
    sqlite3 *handle() const { return m_db; }
    // Throws EEngineError with `what`, the engine's message and its code
    // (the connection's last one unless given).
    [[noreturn]] void raise(const QString &what, int code = -1) const;

private:
    void checkConnected() const;
    static int onBusy(void *connection, int count);

    QString m_driverName = QStringLiteral("SQLite");
    QList<QPair<QString, QString>> m_params;
    sqlite3 *m_db = nullptr;
    int m_busyTimeoutMs = defaultBusyTimeoutMs();
    qint64 m_busySinceMs = 0; // when the present wait for a lock began
    int m_txDepth = 0;
};

// Rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(Connection &connection);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Connection &m_connection;
    bool m_done = false;
};

// SQL identifier quoting ("name", inner quotes doubled) for fixed table and
// column names; values never go into SQL text.
QString quoteIdentifier(const QString &name);

} // namespace kvdb
