/*
 * Creates missing tables from script files, probes a SQLite catalog, writes a data set's cached
 * changes, and swaps a damaged database file for a new one. CreateTableFromScript relies on
 * TableExists before and after it runs the decoded script. ReplaceDamagedDatabase does no test of
 * its own, so a caller asks DatabaseDamage first. Nothing is kept here between calls; the state
 * lies in the connection or data set passed in.
 */
#include "Fdhelpers.h"

#include "AppFolders.h"
#include "platform/base/KvException.h"
#include "platform/db/Connection.h"
#include "platform/db/Dataset.h"

#include "platform/base/KvPrompt.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringDecoder>

#include <sqlite3.h>

namespace {

Q_LOGGING_CATEGORY(lcFdhelpers, "kv.db.helpers")

// A byte-order mark selects the encoding; without one the text is UTF-8.
QString decodeScript(const QByteArray &bytes, bool *ok)
{
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(bytes);
    // Stateless makes the decoder treat the bytes as the whole text, so a character cut off at the
    // very end counts as an error too.
    QStringDecoder decoder(bom.value_or(QStringConverter::Utf8), QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    *ok = !decoder.hasError();
    // A mark left in the text would stand before the first SQL word.
    if (!text.isEmpty() && text.front() == QChar(0xFEFF))
        text.remove(0, 1);
    return text;
}

} // namespace

// Only the file name of the Database parameter is used, so databases of the same name in different
// folders share their scripts. For driver SQLite, file settings.sqlite and table Users the path
// ends in SQLite/settings.sqlite/Schema/Users_Create.sql.
QString TableScriptPath(const kvdb::Connection &connection, const QString &tableName)
{
    const QString databaseFile = QFileInfo(connection.param(QStringLiteral("Database"))).fileName();
    return GetAppDataFolder() + QLatin1Char('/') + connection.DriverName() + QLatin1Char('/') + databaseFile
        + QStringLiteral("/Schema/") + tableName + QStringLiteral("_Create.sql");
}

bool TableExists(kvdb::Connection &connection, const QString &tableName)
{
    if (connection.DriverName() != QLatin1String("SQLite"))
        return false;
    return connection.TableExists(tableName);
}

bool ColumnExists(kvdb::Connection &connection, const QString &tableName, const QString &columnName)
{
    if (connection.Kind() != kvdb::RdbmsKind::SQLite)
        return false;
    try {
        // A failed test and a missing column both give false; only the log tells them apart.
        return connection.ColumnExists(tableName, columnName);
    } catch (const kv::Exception &e) {
        qCWarning(lcFdhelpers) << "column test" << tableName << columnName << "failed:" << e.message();
        return false;
    }
}

bool CreateTableFromScript(kvdb::Connection &connection, const QString &tableName)
{
    if (TableExists(connection, tableName))
        return true;
    const QString path = TableScriptPath(connection, tableName);
    if (!QFileInfo(path).isFile())
        return false;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw kv::EDatabaseError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        bool ok = false;
        const QString script = decodeScript(file.readAll(), &ok);
        // Badly decoded text must not reach ExecScript, where a replaced character could alter a
        // name or a value.
        if (!ok)
            throw kv::EDatabaseError(QStringLiteral("%1 is not valid text").arg(path));
        connection.ExecScript(script);
    } catch (const kv::Exception &e) {
        // Silent to the user: the table is tried again at the next start.
        qCWarning(lcFdhelpers) << "table script" << path << "failed:" << e.message();
    }
    // The catalog decides, not the script's outcome: a script that ran without creating this table
    // still gives false.
    return TableExists(connection, tableName);
}

int ApplyCachedUpdates(kvdb::Dataset *dataset, int maxErrors)
{
    if (!dataset || !dataset->CachedUpdates())
        return -1;
    int errors = -1;
    try {
        errors = dataset->ApplyUpdates(maxErrors);
    } catch (const kv::Exception &e) {
        qCWarning(lcFdhelpers) << "applying the changes of" << dataset->DisplayName() << "failed:" << e.message();
        return -1;
    }
    // Refused rows rule out the commit. With 2 refusals the result is 2, even when ReconcileErrors
    // then fails.
    if (errors != 0) {
        for (const QString &message : dataset->UpdateErrors())
            qCWarning(lcFdhelpers) << "change refused in" << dataset->DisplayName() << ":" << message;
        try {
            dataset->ReconcileErrors();
        } catch (const kv::Exception &e) {
            qCWarning(lcFdhelpers) << "reconciling" << dataset->DisplayName() << "failed:" << e.message();
        }
        return errors;
    }
    try {
        dataset->CommitUpdates();
    } catch (const kv::Exception &e) {
        qCWarning(lcFdhelpers) << "committing the changes of" << dataset->DisplayName() << "failed:" << e.message();
        // ApplyUpdates had already returned 0 here, so -1 does not prove that nothing was written.
        return -1;
    }
    return 0;
}

void AppendLookupRow(kvdb::Dataset &dataset, const QString &key, const QString &description)
{
    dataset.Append();
    try {
        dataset.Fields(0).SetAsString(key);
        dataset.Fields(1).SetAsString(description);
        dataset.Post();
    } catch (...) {
        // Without this the half-filled row would stay open in the data set after the error.
        dataset.Cancel();
        throw;
    }
}

QString KeepDamagedDatabaseCopy(const QString &databasePath)
{
    const QFileInfo info(databasePath);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    const QString base = info.completeBaseName() + QStringLiteral("-damaged-") + stamp;
    QString copy = info.dir().filePath(base + QLatin1Char('.') + info.suffix());
    // Counting starts at 2, so a second copy within the same second ends in "-2" before the
    // suffix.
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = info.dir().filePath(QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(info.suffix()));
    // QFile::copy does not overwrite, so an earlier copy cannot be lost here.
    if (!QFile::copy(databasePath, copy))
        throw kv::EDatabaseError(QStringLiteral("The damaged database \"%1\" could not be copied to \"%2\"; it was left as it is.")
                                     .arg(databasePath, copy));
    return copy;
}

QString DatabaseDamage(kvdb::Connection &connection)
{
    const QString cutShort = QStringLiteral("parts of the file are missing or overwritten (it may have been cut short)");
    try {
        // Reads every page, so a file cut short or overwritten is found now
        // and not in the middle of a later save.
        const QString verdict = connection.ExecScalar(QStringLiteral("PRAGMA quick_check")).toString();
        // quick_check answers a single "ok" for a sound file and otherwise lists problems, so its
        // first value is enough.
        if (verdict == QLatin1String("ok"))
            return QString();
        qCWarning(lcFdhelpers) << connection.Database() << "check:" << verdict;
        return cutShort;
    } catch (const kvdb::EEngineError &e) {
        // An error such as a lock says nothing about the file; reporting it as damage could get a
        // sound database replaced.
        if (!e.damaged())
            throw;
        qCWarning(lcFdhelpers) << connection.Database() << "check:" << e.message();
        // SQLite keeps the primary code in the low byte of an extended one: 779 & 0xFF is 11,
        // SQLITE_CORRUPT.
        if ((e.code() & 0xFF) == SQLITE_NOTADB)
            return QStringLiteral("the file is not a database (its beginning is garbled)");
        return cutShort;
    }
}

QString ReplaceDamagedDatabase(kvdb::Connection &connection)
{
    const QString path = connection.Database();
    // The file must be closed before it is copied and removed. If a later step throws, the
    // connection stays closed.
    connection.Close();
    const QString copy = KeepDamagedDatabaseCopy(path);
    // A journal left beside the damaged file belongs to it, not to the new one.
    for (const QLatin1String suffix : {QLatin1String("-journal"), QLatin1String("-wal"), QLatin1String("-shm")}) {
        // Renaming comes first, so that the copy keeps its journal under the matching name;
        // removal is the fallback, since SQLite could apply an old journal to the new file.
        if (QFileInfo::exists(path + suffix) && !QFile::rename(path + suffix, copy + suffix))
            QFile::remove(path + suffix);
    }
    if (!QFile::remove(path))
        throw kv::EDatabaseError(QStringLiteral("The damaged database \"%1\" could not be replaced; a copy is kept as \"%2\".")
                                     .arg(path, copy));
    connection.Open();
    return copy;
}

void ReportDatabaseProblem(const QString &text)
{
    qCWarning(lcFdhelpers).noquote() << text;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The text is captured by value because this function has returned by the time the queued call
    // runs in the application's thread.
    QMetaObject::invokeMethod(
        app,
        [text] {
            kv::PromptRequest request;
            request.kind = kv::PromptKind::Warning;
            request.caption = QStringLiteral("Kilvora");
            request.text = text;
            request.buttons = {kv::PromptButton::Ok};
            kv::prompt(request);
        },
        Qt::QueuedConnection);
}
