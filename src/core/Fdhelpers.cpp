#include "Fdhelpers.h"

#include "AppFolders.h"
#include "platform/base/KvException.h"
#include "platform/db/Connection.h"
#include "platform/db/Dataset.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringDecoder>

namespace {

Q_LOGGING_CATEGORY(lcFdhelpers, "kv.db.helpers")

// A byte-order mark selects the encoding; without one the text is UTF-8.
QString decodeScript(const QByteArray &bytes, bool *ok)
{
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(bom.value_or(QStringConverter::Utf8), QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    *ok = !decoder.hasError();
    if (!text.isEmpty() && text.front() == QChar(0xFEFF))
        text.remove(0, 1);
    return text;
}

} // namespace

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
        if (!ok)
            throw kv::EDatabaseError(QStringLiteral("%1 is not valid text").arg(path));
        connection.ExecScript(script);
    } catch (const kv::Exception &e) {
        // Silent to the user: the table is tried again at the next start.
        qCWarning(lcFdhelpers) << "table script" << path << "failed:" << e.message();
    }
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
        dataset.Cancel();
        throw;
    }
}
