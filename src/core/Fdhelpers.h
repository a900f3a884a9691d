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

// Copies a damaged database file aside, next to it, with the date and time in
// the copy's name ("scale-settings-damaged-2026-12-17-091502.sqlite"); returns
// the copy's path. Throws kv::EDatabaseError when no copy could be made.
QString KeepDamagedDatabaseCopy(const QString &databasePath);

// Empty when the connected file reads as a sound database, else what is wrong
// with it, in words. Other errors (a lock held too long) reach the caller.
QString DatabaseDamage(kvdb::Connection &connection);

// Closes the connection, copies the damaged file aside, removes it and its
// journal, and opens a new empty database in its place; returns the copy's
// path. Throws kv::EDatabaseError, leaving the file, when it cannot.
QString ReplaceDamagedDatabase(kvdb::Connection &connection);

// Shows a warning about a settings database once the event loop runs, so
// that a store built in a constructor never opens a dialog on its stack.
// Without an application the text is only logged.
void ReportDatabaseProblem(const QString &text);
