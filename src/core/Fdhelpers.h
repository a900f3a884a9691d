#pragma once

#include <QString>

namespace kvdb {
class Connection;
class Dataset;
} // namespace kvdb

// Helpers the settings stores use on their connections and data sets.

// Runs <table>_Create.sql when the table is missing; true when the table
// exists afterwards. The script lies below the data folder at
// <driver name>/<database file name>/Schema/ and runs whole in one
// transaction; a failing script is logged and otherwise silent.
// Errors of the table test itself reach the caller.
bool CreateTableFromScript(kvdb::Connection &connection, const QString &tableName);

// Where CreateTableFromScript looks for the table's script.
QString TableScriptPath(const kvdb::Connection &connection, const QString &tableName);

// Catalog test for the "SQLite" driver (names compared without case); false
// for any other driver. Errors reach the caller.
bool TableExists(kvdb::Connection &connection, const QString &tableName);

// False on any database error, for other database kinds, and when the table
// or the column is missing.
bool ColumnExists(kvdb::Connection &connection, const QString &tableName, const QString &columnName);

// -1: no data set, cached updates off, or the apply or commit failed;
// otherwise the number of refused rows (reconciled, their changes kept
// pending), or 0 when everything was written and the change log cleared.
int ApplyCachedUpdates(kvdb::Dataset *dataset, int maxErrors);

// Appends and posts a row: the first field from `key`, the second from
// `description`, each converted to its field's type. A value that does not
// convert cancels the new row and throws.
void AppendLookupRow(kvdb::Dataset &dataset, const QString &key, const QString &description);
