#pragma once

#include "Dataset.h"

#include <QPointer>

namespace kvdb {

class Connection;

// One table of a connection: SELECT <columns> FROM <table> ORDER BY <order>,
// with the rowid kept hidden as the row's identity. Without cached updates
// every Post/Delete writes at once; with them the changes wait for
// ApplyUpdates. An UPDATE or DELETE names its row by rowid and by the key
// fields' values as read (SQLite may give a deleted row's rowid to a new
// row); one that hits no row is an error: another program changed or
// deleted the row.
class TableQuery : public Dataset
{
    Q_OBJECT
public:
    explicit TableQuery(QObject *parent = nullptr);

    void setConnection(Connection *connection) { m_connection = connection; }
    Connection *connection() const { return m_connection; }
    void setTableName(const QString &table) { m_table = table; }
    const QString &TableName() const { return m_table; }
    // Empty: all columns.
    void setColumns(const QStringList &columns) { m_columns = columns; }
    void setOrderBy(const QStringList &columns) { m_orderBy = columns; }
    // Columns that, with the rowid, identify a row for its update or delete.
    void setKeyFields(const QStringList &columns) { m_keyFields = columns; }
    // The SELECT text this query runs.
    QString SelectSql() const;

    QString DisplayName() const override { return m_table; }

protected:
    void doLoad(QList<FieldDef> &defs, std::vector<std::unique_ptr<Row>> &rows) override;
    void doInsert(Row &row) override;
    void doUpdate(Row &row) override;
    void doDelete(Row &row) override;
    bool sameRecord(const Row &before, const Row &reread) const override;
    void doBeginApply() override;
    void doCommitApply() override;
    void doRollbackApply() override;

private:
    Connection &conn() const;
    // " AND key IS ?n ..." for the row's key values as read; appends them.
    QString keyCondition(const Row &row, QVariantList &params) const;
    [[noreturn]] void raiseRowGone(const Row &row) const;

    QPointer<Connection> m_connection;
    QString m_table;
    QStringList m_columns;
    QStringList m_orderBy;
    QStringList m_keyFields;
};

} // namespace kvdb
