/*
 * Loads a table's rows through one SELECT and writes each changed row back with its own INSERT,
 * UPDATE or DELETE, passing values as bound parameters. The rowid is read as the first column and
 * kept in the row, outside the field list. Updates and deletes find their row by it plus the key
 * values as read, which keyCondition appends, and raiseRowGone throws when no row was hit. The
 * apply hooks pass straight to the connection's transaction.
 */
#include "TableQuery.h"

#include "Connection.h"
#include "platform/base/KvException.h"

namespace kvdb {

TableQuery::TableQuery(QObject *parent)
    : Dataset(parent)
{
}

Connection &TableQuery::conn() const
{
    // The QPointer turns null when the connection object is destroyed, so this is checked on each
    // use.
    if (!m_connection)
        throw kv::EDatabaseError(QStringLiteral("%1: no connection").arg(DisplayName()));
    return *m_connection;
}

QString TableQuery::SelectSql() const
{
    QStringList cols;
    for (const QString &c : m_columns)
        cols << quoteIdentifier(c);
    // The rowid must stay first, because doLoad takes column 0 as the row's identity.
    QString sql = QStringLiteral("SELECT rowid, %1 FROM %2")
                      .arg(cols.isEmpty() ? QStringLiteral("*") : cols.join(QStringLiteral(", ")), quoteIdentifier(m_table));
    if (!m_orderBy.isEmpty()) {
        QStringList order;
        for (const QString &c : m_orderBy)
            order << quoteIdentifier(c);
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    }
    return sql;
}

void TableQuery::doLoad(QList<FieldDef> &defs, std::vector<std::unique_ptr<Row>> &rows)
{
    // The message uses the object name, as DisplayName would be the empty table name.
    if (m_table.isEmpty())
        throw kv::EDatabaseError(QStringLiteral("%1: no table name").arg(objectName()));
    Statement st(conn(), SelectSql());
    defs.clear();
    // Starts at 1 to skip the rowid, so field i is column i + 1: with "rowid, ID, Name" ID is
    // field 0. The definitions come from the statement itself, so an empty table still gets its
    // fields.
    for (int i = 1; i < st.columnCount(); ++i)
        defs.append({st.columnName(i), fieldTypeFromDeclared(st.declaredType(i))});
    rows.clear();
    while (st.step()) {
        auto row = std::make_unique<Row>();
        row->rowId = st.value(0).toLongLong();
        row->values.resize(defs.size());
        for (int i = 0; i < defs.size(); ++i)
            row->values[i] = st.value(i + 1);
        // The copy as read is what doUpdate compares with and what the key conditions use.
        row->original = row->values;
        rows.push_back(std::move(row));
    }
}

void TableQuery::doInsert(Row &row)
{
    const auto &defs = fieldDefs();
    QStringList cols;
    QStringList marks;
    QVariantList params;
    for (int i = 0; i < defs.size(); ++i) {
        if (row.values[i].isNull())
            continue; // leave the column's default in force
        cols << quoteIdentifier(defs.at(i).name);
        params << row.values[i];
        // Numbered by parameter, not by field, so skipped nulls leave no gap: values in fields 0
        // and 2 become ?1 and ?2.
        marks << QStringLiteral("?%1").arg(params.size());
    }
    // SQL allows no empty column list, so a row of nulls needs its own form.
    const QString sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(m_table))
                                       : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                             .arg(quoteIdentifier(m_table), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    Connection &c = conn();
    c.Execute(sql, params);
    // Must be read before another insert on this connection; later updates and deletes of the row
    // depend on it.
    row.rowId = c.LastInsertRowId();
}

void TableQuery::doUpdate(Row &row)
{
    const auto &defs = fieldDefs();
    QStringList sets;
    QVariantList params;
    for (int i = 0; i < defs.size(); ++i) {
        const QVariant &now = row.values[i];
        const QVariant &was = row.original.value(i);
        // QVariant compares numbers across types, so integer 1 equals double 1.0; the type check
        // makes that count as a change.
        const bool same = (now.isNull() && was.isNull())
            || (!now.isNull() && !was.isNull() && now.metaType() == was.metaType() && now == was);
        if (same)
            continue;
        params << now;
        sets << QStringLiteral("%1 = ?%2").arg(quoteIdentifier(defs.at(i).name)).arg(params.size());
    }
    if (sets.isEmpty())
        return;
    // The order of appending fixes the numbers: with two changed columns and one key, the SET uses
    // ?1 and ?2, the rowid ?3 and the key ?4.
    params << row.rowId;
    QString where = QStringLiteral("rowid = ?%1").arg(params.size());
    where += keyCondition(row, params);
    Connection &c = conn();
    const int changed = c.Execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                      .arg(quoteIdentifier(m_table), sets.join(QStringLiteral(", ")), where),
                                  params);
    if (changed == 0)
        raiseRowGone(row);
}

void TableQuery::doDelete(Row &row)
{
    QVariantList params{row.rowId};
    QString where = QStringLiteral("rowid = ?1");
    where += keyCondition(row, params);
    const int changed = conn().Execute(QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoteIdentifier(m_table), where), params);
    if (changed == 0)
        raiseRowGone(row);
}

QString TableQuery::keyCondition(const Row &row, QVariantList &params) const
{
    QString sql;
    const auto &defs = fieldDefs();
    for (const QString &key : m_keyFields) {
        for (int i = 0; i < defs.size(); ++i) {
            if (defs.at(i).name.compare(key, Qt::CaseInsensitive) != 0)
                continue;
            // Uses the value as read, so a row whose key was edited is still found. IS also
            // matches a null key, which "=" would not.
            params << row.original.value(i);
            sql += QStringLiteral(" AND %1 IS ?%2").arg(quoteIdentifier(defs.at(i).name)).arg(params.size());
            break;
        }
    }
    return sql;
}

void TableQuery::raiseRowGone(const Row &row) const
{
    QStringList keys;
    const auto &defs = fieldDefs();
    for (const QString &key : m_keyFields) {
        for (int i = 0; i < defs.size(); ++i) {
            if (defs.at(i).name.compare(key, Qt::CaseInsensitive) == 0)
                keys << QStringLiteral("%1 \"%2\"").arg(defs.at(i).name, row.original.value(i).toString());
        }
    }
    const QString which = keys.isEmpty() ? QStringLiteral("the row") : QStringLiteral("the row of ") + keys.join(QStringLiteral(", "));
    throw kv::EDatabaseError(QStringLiteral("%1: %2 was changed or deleted by another program").arg(m_table, which));
}

bool TableQuery::sameRecord(const Row &before, const Row &reread) const
{
    if (before.rowId != reread.rowId)
        return false;
    const auto &defs = fieldDefs();
    for (const QString &key : m_keyFields) {
        for (int i = 0; i < defs.size(); ++i) {
            // Compares the key as it was read, not as edited, with the fresh row. Without key
            // fields the rowid alone decides.
            if (defs.at(i).name.compare(key, Qt::CaseInsensitive) == 0 && before.original.value(i) != reread.values.value(i))
                return false;
        }
    }
    return true;
}

void TableQuery::doBeginApply()
{
    conn().StartTransaction();
}

void TableQuery::doCommitApply()
{
    conn().Commit();
}

void TableQuery::doRollbackApply()
{
    conn().Rollback();
}

} // namespace kvdb
