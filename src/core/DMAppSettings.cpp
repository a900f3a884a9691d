/*
 * Keeps settings as text in one SQLite table behind a single shared object that owns the
 * connection and the query. The constructor opens the database, swaps a damaged file for a new
 * one, makes sure the table exists and only then opens the query. Reads and writes both go through
 * LocateSetting, which moves the query's current row, so a call can change the row that an earlier
 * call left current. Integers and switches are stored as decimal text and converted on the way in
 * and out.
 */
#include "DMAppSettings.h"

#include "AppFolders.h"
#include "Fdhelpers.h"
#include "platform/base/KvException.h"
#include "platform/db/Connection.h"
#include "platform/db/TableQuery.h"

#include <memory>

namespace {

const QString kTable = QStringLiteral("app_settings");
const QString kGroupField = QStringLiteral("group");
const QString kIdField = QStringLiteral("id");
const QString kDataTypeField = QStringLiteral("data_type");
const QString kValueField = QStringLiteral("value");

// Has no QObject parent, so only ReleaseDMAppSettings deletes it.
TDMAppSettings *g_dmAppSettings = nullptr;

} // namespace

QString AppSettingsDatabasePath()
{
    return GetAppDocumentsFolder() + QStringLiteral("/app-settings.sqlite");
}

// Outer blanks are trimmed and the base is fixed at 10: " 42 " gives 42, while "", "4.5", "0x10"
// and numbers beyond the range of int throw.
int StrToIntStrict(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw kv::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return n;
}

TDMAppSettings::TDMAppSettings(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("DMAppSettings"));
    FDConnectionAppSettings = new kvdb::Connection(this);
    FDConnectionAppSettings->setObjectName(QStringLiteral("FDConnectionAppSettings"));
    FDConnectionAppSettings->setDriverName(QStringLiteral("SQLite"));
    FDConnectionAppSettings->setParam(QStringLiteral("DriverID"), QStringLiteral("SQLite"));
    FDConnectionAppSettings->setParam(QStringLiteral("LockingMode"), QStringLiteral("Normal"));

    QueryAppSettings = new kvdb::TableQuery(this);
    QueryAppSettings->setObjectName(QStringLiteral("QueryAppSettings"));
    QueryAppSettings->setConnection(FDConnectionAppSettings);
    QueryAppSettings->setTableName(kTable);
    QueryAppSettings->setColumns({kGroupField, kIdField, kDataTypeField, kValueField});
    QueryAppSettings->setCachedUpdates(false);
    // Another program may delete a row and give its rowid to another key.
    QueryAppSettings->setKeyFields({kGroupField, kIdField});
    QueryAppSettings->AfterPost = [this](kvdb::Dataset &d) { QueryAppSettingsAfterPost(d); };

    FDConnectionAppSettings->setParam(QStringLiteral("Database"), AppSettingsDatabasePath());
    FDConnectionAppSettings->Open();
    // A damaged file would stop every start: it is kept aside and replaced.
    const QString damage = DatabaseDamage(*FDConnectionAppSettings);
    if (!damage.isEmpty()) {
        const QString copy = ReplaceDamagedDatabase(*FDConnectionAppSettings);
        ReportDatabaseProblem(QStringLiteral("The application settings database \"%1\" is damaged: %2.\n\n"
                                             "It was kept as \"%3\", and Kilvora starts with the default settings.")
                                  .arg(AppSettingsDatabasePath(), damage, copy));
    }
    // Follows the damage check so that a replacement file gets its table too, and precedes the
    // query's Open, which needs the table.
    CreateTableFromScript(*FDConnectionAppSettings, kTable);
    QueryAppSettings->Open();
}

TDMAppSettings::~TDMAppSettings()
{
    // An edit or append still open, such as one begun directly on the public query, is posted
    // before the query closes.
    try {
        if (QueryAppSettings->Active() && QueryAppSettings->State() != kvdb::DataSetState::Browse)
            QueryAppSettings->Post();
    } catch (const kv::Exception &) {
        // A destructor must not throw; the unposted edit is lost.
    }
    QueryAppSettings->Close();
    FDConnectionAppSettings->Close();
}

// Case is ignored, so "app" finds "App". The found row stays current, and the read and write
// methods rely on that when they touch its fields next.
bool TDMAppSettings::LocateSetting(const QString &group, const QString &id)
{
    return QueryAppSettings->Locate({kGroupField, kIdField}, {group, id}, kvdb::LocateOption::CaseInsensitive);
}

QString TDMAppSettings::ReadString(const QString &group, const QString &id)
{
    if (!LocateSetting(group, id))
        return QString();
    return QueryAppSettings->FieldByName(kValueField).AsString();
}

int TDMAppSettings::ReadInteger(const QString &group, const QString &id)
{
    // A missing key cannot be told from a stored 0 here; a caller that must know asks
    // LocateSetting first.
    if (!LocateSetting(group, id))
        return 0;
    return StrToIntStrict(QueryAppSettings->FieldByName(kValueField).AsString());
}

// Gives the stored number unreduced: "5" reads as 5, not 1, and a text such as "True" throws.
int TDMAppSettings::ReadBool(const QString &group, const QString &id)
{
    return ReadInteger(group, id);
}

void TDMAppSettings::writeValue(const QString &group, const QString &id, const QString &value, int dataType)
{
    kvdb::TableQuery &q = *QueryAppSettings;
    // An existing row changes only its value and keeps its data_type: WriteInteger over a row
    // added by WriteString leaves the code at 1.
    if (LocateSetting(group, id)) {
        q.Edit();
        q.FieldByName(kValueField).SetAsString(value);
    } else {
        q.Append();
        q.FieldByName(kGroupField).SetAsString(group);
        q.FieldByName(kIdField).SetAsString(id);
        q.FieldByName(kDataTypeField).SetAsInteger(dataType);
        q.FieldByName(kValueField).SetAsString(value);
    }
    q.Post();
}

void TDMAppSettings::WriteString(const QString &group, const QString &id, const QString &value)
{
    writeValue(group, id, value, DataTypeString);
}

void TDMAppSettings::WriteInteger(const QString &group, const QString &id, int value)
{
    writeValue(group, id, QString::number(value), DataTypeInteger);
}

void TDMAppSettings::WriteBool(const QString &group, const QString &id, bool value)
{
    writeValue(group, id, value ? QStringLiteral("1") : QStringLiteral("0"), DataTypeBool);
}

QString TDMAppSettings::GetDatabaseVersion()
{
    if (!FDConnectionAppSettings->Connected())
        return QString();
    QString sql;
    // The constructor selects SQLite; the other branches serve a connection set to another engine.
    // Even the default is a query, so one ExecScalar call serves every case.
    switch (FDConnectionAppSettings->Kind()) {
    case kvdb::RdbmsKind::MSSQL:
    case kvdb::RdbmsKind::SQLAnywhere:
        sql = QStringLiteral("SELECT @@version");
        break;
    case kvdb::RdbmsKind::MySQL:
    case kvdb::RdbmsKind::PostgreSQL:
        sql = QStringLiteral("SELECT version()");
        break;
    case kvdb::RdbmsKind::SQLite:
        sql = QStringLiteral("SELECT sqlite_version()");
        break;
    default:
        sql = QStringLiteral("SELECT 'Cannot determine database version'");
        break;
    }
    return FDConnectionAppSettings->ExecScalar(sql).toString();
}

void TDMAppSettings::QueryAppSettingsAfterPost(kvdb::Dataset &dataset)
{
    if (dataset.ChangeCount() > 0)
        ApplyCachedUpdates(&dataset, 0);
}

TDMAppSettings *GetDMAppSettings()
{
    if (!g_dmAppSettings) {
        auto created = std::make_unique<TDMAppSettings>(nullptr);
        g_dmAppSettings = created.release();
    }
    // Other code may have closed the public query since the last call; after a fresh construction
    // it is open already.
    if (!g_dmAppSettings->QueryAppSettings->Active())
        g_dmAppSettings->QueryAppSettings->Open();
    return g_dmAppSettings;
}

void ReleaseDMAppSettings()
{
    // Pointers handed out earlier dangle after this. Without an instance the delete does nothing.
    delete g_dmAppSettings;
    g_dmAppSettings = nullptr;
}
