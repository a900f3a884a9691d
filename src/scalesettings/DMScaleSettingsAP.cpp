/*
 * Keeps the settings of all scales in one SQLite database and makes the current scale's settings
 * available. The general query is the master; ten further queries hold rows under the same scale
 * name, and all but the condition query follow the master through its data source. Posting or
 * deleting a row writes it at once, and general changes share a transaction with the rows of the
 * other ten tables. Moving to another scale filters the condition query, whose notification then
 * captures the indicator and command texts. GetScaleSettings creates and opens the shared
 * instance, and ReleaseScaleSettings saves and destroys it.
 */
#include "DMScaleSettingsAP.h"

#include "IndicatorPresets.h"
#include "ScaleSettingsSchema.h"

#include "core/AppFolders.h"
#include "core/Fdhelpers.h"
#include "core/Packethelpers.h"
#include "core/Porthelpers.h"
#include "core/Winhelpers.h"
#include "platform/base/KvCursorGuard.h"
#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSource.h"
#include "platform/db/MemTable.h"
#include "platform/db/TableQuery.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QtDebug>

using namespace scaleschema;

namespace {

// Set by GetScaleSettings. The destructor clears it too, so deleting the instance directly leaves
// no dangling pointer for the next caller.
TDMScaleSettings *g_scaleSettings = nullptr;

// The row's field when the query has it, else null.
kvdb::Field *optionalField(const kvdb::Dataset *dataset, const QString &column)
{
    return dataset && dataset->Active() ? dataset->FindField(column) : nullptr;
}

} // namespace

// --- construction

TDMScaleSettings::TDMScaleSettings(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("DMScaleSettings"));

    FDConnection1 = new kvdb::Connection(this);
    FDConnection1->setObjectName(QStringLiteral("FDConnection1"));
    FDConnection1->setDriverName(QStringLiteral("SQLite"));
    FDConnection1->setParam(QStringLiteral("LockingMode"), QStringLiteral("Normal"));

    QueryScaleGeneral = makeQuery("QueryScaleGeneral", TableScaleGeneral,
                                  {Name, Type, Description, MeasurementSystem, IncrementSize, CertificationDate,
                                   CertificationId, CertifiedBy, InspectionDate, InspectionId, InspectedBy},
                                  true, false);
    // Has to exist before the detail queries below are made, because makeQuery hands it to them as
    // their master source.
    DataSourceGeneral = new kvdb::DataSource(this);
    DataSourceGeneral->setObjectName(QStringLiteral("DataSourceGeneral"));
    DataSourceGeneral->setDataSet(QueryScaleGeneral);

    // Tables with columns an older database may lack select all their columns.
    QueryKilvora = makeQuery("QueryKilvora", TableKilvora, {}, true, true);
    QueryScalePort = makeQuery("QueryScalePort", TableScalePort, {}, true, true);
    QueryScaleDataPacket = makeQuery("QueryScaleDataPacket", TableScaleDataPacket,
                                     {Name, StartCondition, StartString, EndCondition, EndString, Length}, true, true);
    // Ordered but not a detail of the general query: its rows are narrowed by a filter on the
    // scale name instead, so that changing the scale triggers the condition capture.
    QueryScaleCondition = makeQuery("QueryScaleCondition", TableScaleCondition,
                                    {RowId, Name, Description, Msg, ConditionStr, Pos, Enabled, Severity}, true, false);
    QueryScaleServer = makeQuery("QueryScaleServer", TableScaleServer, {Name, Port, UpdateInterval}, true, true);
    QueryScaleUDPClient = makeQuery("QueryScaleUDPClient", TableScaleUDPClient,
                                    {Name, IpAddress, Port, Enabled, Format, FormatString}, false, true);
    QueryScaleRemoteDisplayPort = makeQuery("QueryScaleRemoteDisplayPort", TableScaleRemoteDisplayPort,
                                            {Name, DeviceLayer, PortName, IpAddress, TcpPort, Mode, BaudRate, Parity,
                                             DataBits, StopBits, TimeOut, DelayAfterPortClose, SendRawString},
                                            true, true);
    QueryKilvoraAnimation = makeQuery("QueryKilvoraAnimation", TableKilvoraAnimation, {}, true, true);
    QueryKilvoraCaption = makeQuery("QueryKilvoraCaption", TableKilvoraCaption, {}, true, true);
    QueryKilvoraLayout = makeQuery("QueryKilvoraLayout", TableKilvoraLayout, {}, true, true);

    // The handlers are attached before anything is opened, because opening the general query
    // already relies on BeforeOpen to open the others.
    QueryScaleGeneral->BeforeOpen = [this](kvdb::Dataset &ds) { QueryScaleGeneralBeforeOpen(ds); };
    QueryScaleGeneral->AfterClose = [this](kvdb::Dataset &ds) { QueryScaleGeneralAfterClose(ds); };
    QueryScaleGeneral->AfterScroll = [this](kvdb::Dataset &ds) { QueryScaleGeneralAfterScroll(ds); };
    QueryScaleGeneral->BeforePost = [this](kvdb::Dataset &ds) { QueryScaleGeneralBeforePost(ds); };
    QueryScaleGeneral->AfterInsert = [this](kvdb::Dataset &ds) { QueryScaleGeneralAfterInsert(ds); };
    QueryKilvora->AfterInsert = [this](kvdb::Dataset &ds) { QueryKilvoraAfterInsert(ds); };
    QueryScalePort->AfterInsert = [this](kvdb::Dataset &ds) { QueryScalePortAfterInsert(ds); };
    QueryScaleDataPacket->AfterInsert = [this](kvdb::Dataset &ds) { QueryScaleDataPacketAfterInsert(ds); };
    QueryScaleCondition->AfterInsert = [this](kvdb::Dataset &ds) { QueryScaleConditionAfterInsert(ds); };
    QueryScaleServer->AfterInsert = [this](kvdb::Dataset &ds) { QueryScaleServerAfterInsert(ds); };
    QueryScaleUDPClient->AfterInsert = [this](kvdb::Dataset &ds) { QueryScaleUDPClientAfterInsert(ds); };
    // The remote display is a port as well and takes the same defaults as the scale's own port.
    QueryScaleRemoteDisplayPort->AfterInsert = [this](kvdb::Dataset &ds) { QueryScalePortAfterInsert(ds); };
    QueryKilvoraAnimation->AfterInsert = [this](kvdb::Dataset &ds) { QueryKilvoraAnimationAfterInsert(ds); };
    QueryKilvoraCaption->AfterInsert = [this](kvdb::Dataset &ds) { QueryKilvoraCaptionAfterInsert(ds); };
    QueryKilvoraLayout->AfterInsert = [this](kvdb::Dataset &ds) { QueryKilvoraLayoutAfterInsert(ds); };

    // Stored markers and commands must stay readable caret notation.
    QueryScaleCondition->BeforePost = [this](kvdb::Dataset &ds) { checkCaretFields(ds, {ConditionStr}); };
    QueryScaleDataPacket->BeforePost = [this](kvdb::Dataset &ds) { checkCaretFields(ds, {StartString, EndString}); };

    // The condition texts are captured by the first source the condition
    // query tells, so every engine copying them sees the current scale's.
    m_conditionWatch = new kvdb::DataSource(this);
    m_conditionWatch->setDataSet(QueryScaleCondition);
    connect(m_conditionWatch, &kvdb::DataSource::dataChange, this, &TDMScaleSettings::onConditionDataChange);

    // Only installed here, not switched on. No scale is current yet, and the first scroll of the
    // general query turns filtering on.
    QueryScaleCondition->setFilter(conditionFilter());

    // The list tables are created with the device layer assumed present, because the database that
    // decides this is not open yet. They are filled further down, once the column has been looked
    // for.
    const QList<LookupListSpec> lists = fixedLookupLists(true);
    for (const LookupListSpec &spec : lists)
        makeLookupList(spec);
    makeLookupList(portNamesListSpec());

    // The order from here on matters: the file is checked before missing tables are created, since
    // creating them first would hide that they were lost. Columns are checked after that, and the
    // lists are filled last because their content depends on a column.
    FDConnection1->setParam(QStringLiteral("Database"), ScaleSettingsDatabasePath());
    FDConnection1->Open();
    checkDatabaseFile();

    for (kvdb::TableQuery *q : Queries())
        CreateTableFromScript(*FDConnection1, q->TableName());
    checkColumns();

    m_hasDeviceLayer = ColumnExists(*FDConnection1, TableScalePort, DeviceLayer);
    const QList<LookupListSpec> filled = fixedLookupLists(m_hasDeviceLayer);
    // Tables are found again by name, so each list named here has to be among those created above.
    // The first ten are put back on their first row; the later ones stay where filling left them.
    for (int i = 0; i < filled.size(); ++i)
        fillLookupList(filled.at(i), i < 10);

    RefreshPortNames();
}

// Saves what is still open or pending, then closes the connection. The queries and lists are child
// objects, so they are still alive during the save and are destroyed afterwards by the base class.
TDMScaleSettings::~TDMScaleSettings()
{
    // The final save must not throw out of a destructor: report instead.
    const QByteArray file = FDConnection1 ? FDConnection1->Database().toLocal8Bit() : QByteArray();
    try {
        PostAll();
    } catch (const std::exception &e) {
        qWarning("Scale settings were not all saved to %s: %s", file.constData(), e.what());
    } catch (...) {
        qWarning("Scale settings were not all saved to %s", file.constData());
    }
    if (FDConnection1)
        FDConnection1->Close();
    if (g_scaleSettings == this)
        g_scaleSettings = nullptr;
}

// --- the file as found

namespace {

struct TableColumns
{
    QLatin1String table;
    QList<QLatin1String> required;
    // Added together in a later version: an older table lacks all of them.
    QList<QLatin1String> optional;
};

// The expected shape of each table, used by checkColumns. A column added to a table belongs here
// too: under required if its absence means damage, under optional if it arrived together with
// others in a newer layout.
QList<TableColumns> expectedColumns()
{
    return {
        {TableScaleGeneral,
         {Name, Type, Description, MeasurementSystem, IncrementSize, CertificationDate, CertificationId, CertifiedBy,
          InspectionDate, InspectionId, InspectedBy},
         {}},
        {TableKilvora,
         {Name, CaptionFormat, BackgroundColor, PixelColorOn, PixelColorOff, PixelColorError, PixelColorMotion, Height,
          Width, StyleName, DisplayMode, BackgroundVisible},
         {ScaleType, RotationAngle}},
        {TableScalePort, {Name, PortName, BaudRate, Parity, DataBits, StopBits, TimeOut, DelayAfterPortClose},
         {DeviceLayer, IpAddress, TcpPort, Mode}},
        {TableScaleDataPacket, {Name, StartCondition, StartString, EndCondition, EndString, Length}, {}},
        {TableScaleCondition, {RowId, Name, Description, Msg, ConditionStr, Pos, Enabled, Severity}, {}},
        {TableScaleServer, {Name, Port, UpdateInterval}, {}},
        {TableScaleUDPClient, {Name, IpAddress, Port, Enabled, Format, FormatString}, {}},
        {TableScaleRemoteDisplayPort,
         {Name, DeviceLayer, PortName, IpAddress, TcpPort, Mode, BaudRate, Parity, DataBits, StopBits, TimeOut,
          DelayAfterPortClose, SendRawString},
         {}},
        {TableKilvoraAnimation, {Name, TransitionEffect, TransitionEffectMode, Interval, Enabled}, {}},
        {TableKilvoraCaption,
         {Name, PosFactorX, PosFactorY, FontColor, FontName, FontSize, FontStyle, RotationAngle, UseOwnFont, Visible},
         {}},
        {TableKilvoraLayout,
         {Name, PosFactorX, PosFactorY, PosType, PosX, PosY, Height, HeightFactor, Stretch, Width, WidthFactor},
         {}},
    };
}

} // namespace

// A damaged file is never read on silently nor recreated in place: it is
// copied aside first and the person is told what was wrong and where the
// copy is.
void TDMScaleSettings::checkDatabaseFile()
{
    kvdb::Connection &c = *FDConnection1;
    const QString path = c.Database();
    // An empty text means that no damage was found.
    const QString damage = DatabaseDamage(c);
    if (!damage.isEmpty()) {
        const QString copy = ReplaceDamagedDatabase(c);
        ReportDatabaseProblem(QStringLiteral("The scale settings database \"%1\" is damaged: %2.\n\n"
                                             "It was kept as \"%3\", and Kilvora starts with a new, empty scale "
                                             "settings database.")
                                  .arg(path, damage, copy));
        // The connection now stands on a new, empty database, so there are no stored scales
        // against which missing tables could be judged.
        return;
    }
    // Tables missing beside stored scales were lost, not yet created.
    if (!TableExists(c, TableScaleGeneral)
        || c.ExecScalar(QStringLiteral("SELECT count(*) FROM %1").arg(kvdb::quoteIdentifier(TableScaleGeneral))).toLongLong() == 0)
        return;
    // The general table itself is known to exist at this point, so only the other ten are looked
    // at.
    QStringList missing;
    for (const kvdb::TableQuery *q : childQueries()) {
        if (!TableExists(c, q->TableName()))
            missing << q->TableName();
    }
    if (missing.isEmpty())
        return;
    // The copy is taken before the constructor creates the missing tables, so it shows the file as
    // it was found.
    const QString copy = KeepDamagedDatabaseCopy(path);
    ReportDatabaseProblem(QStringLiteral("The scale settings database \"%1\" lacks the table(s) %2. They are created "
                                         "empty, so the scales have none of those settings and may not connect until "
                                         "they are set up again.\n\nA copy of the file as it was is kept as \"%3\".")
                              .arg(path, missing.join(QStringLiteral(", ")), copy));
}

// Columns a table lacks are named: their settings cannot be read or stored.
void TDMScaleSettings::checkColumns()
{
    kvdb::Connection &c = *FDConnection1;
    QStringList problems;
    for (const TableColumns &t : expectedColumns()) {
        if (!TableExists(c, t.table))
            continue;
        QStringList lacking;
        for (const QLatin1String &column : t.required) {
            if (!ColumnExists(c, t.table, column))
                lacking << column;
        }
        QStringList optionalLacking;
        for (const QLatin1String &column : t.optional) {
            if (!ColumnExists(c, t.table, column))
                optionalLacking << column;
        }
        // Optional columns count as lost only when some of them are there. A port table without
        // any of its four is simply older (4 < 4 is false), but one lacking just Mode is reported
        // (1 < 4). With no optional columns, 0 < 0 adds nothing.
        if (optionalLacking.size() < t.optional.size())
            lacking << optionalLacking;
        if (!lacking.isEmpty())
            problems << QStringLiteral("the table %1 lacks the column(s) %2").arg(t.table, lacking.join(QStringLiteral(", ")));
    }
    if (problems.isEmpty())
        return;
    ReportDatabaseProblem(QStringLiteral("The scale settings database \"%1\" is damaged: %2.\n\nThe settings kept in "
                                         "those columns cannot be read or saved; the scales use their defaults instead "
                                         "(for a missing device type, a serial port).")
                              .arg(c.Database(), problems.join(QStringLiteral("; "))));
}

// Gives the queries their common behaviour: cached updates, the scale name as key, and handlers
// that store each post or delete. Pass detail for a query that is to follow the current scale
// through the general data source, which must already exist.
kvdb::TableQuery *TDMScaleSettings::makeQuery(const char *component, const QString &table, const QStringList &columns,
                                              bool ordered, bool detail)
{
    auto *q = new kvdb::TableQuery(this);
    q->setObjectName(QString::fromLatin1(component));
    q->setConnection(FDConnection1);
    q->setTableName(table);
    q->setColumns(columns);
    if (ordered)
        q->setOrderBy({Name});
    // A post goes into the query's cache first and reaches the database when the updates are
    // applied. This lets storeGeneral put a posted scale and its rows in the other tables into one
    // transaction.
    q->setCachedUpdates(true);
    // Row ids of the one-row tables are reused: a write names its scale too.
    q->setKeyFields({Name});
    if (detail)
        q->setMasterSource(DataSourceGeneral, Name, Name);
    // These run for every query, so a caller that posts or deletes a row has to expect the
    // exception of a refused write right there.
    q->AfterPost = [this](kvdb::Dataset &ds) { QueryAfterPost(ds); };
    q->AfterDelete = [this](kvdb::Dataset &ds) { QueryAfterDelete(ds); };
    q->OnReconcileError = [this](kvdb::Dataset &ds, const QString &message) { ReconcileError(ds, message); };
    return q;
}

// Creates a closed, empty list table with its data source. Both are found later by object name, so
// the names in the spec must be unique among this object's children.
void TDMScaleSettings::makeLookupList(const LookupListSpec &spec)
{
    auto *table = new kvdb::MemTable(this);
    table->setObjectName(spec.memTable);
    table->setFieldDefs({{QStringLiteral("ID"), spec.textId ? kvdb::FieldType::String : kvdb::FieldType::Integer},
                         {QStringLiteral("Description"), kvdb::FieldType::String}});
    auto *source = new kvdb::DataSource(this);
    source->setObjectName(spec.dataSource);
    source->setDataSet(table);
}

void TDMScaleSettings::fillLookupList(const LookupListSpec &spec, bool moveFirst)
{
    kvdb::MemTable *table = LookupTable(spec.memTable);
    table->Open();
    // Ids are handed over as text whatever the ID column's type is, since the same helper also
    // serves the port list.
    for (const LookupRow &row : spec.rows)
        AppendLookupRow(*table, QString::number(row.id), row.description);
    if (moveFirst)
        table->First();
}

// The order carries meaning: the general query comes first, childQueries relies on that when it
// drops the first entry, and PostAll thereby saves a new scale before its dependent rows.
QList<kvdb::TableQuery *> TDMScaleSettings::Queries() const
{
    return {QueryScaleGeneral,   QueryKilvora,        QueryScalePort,
            QueryScaleDataPacket, QueryScaleCondition, QueryScaleServer,
            QueryScaleUDPClient,  QueryScaleRemoteDisplayPort, QueryKilvoraAnimation,
            QueryKilvoraCaption,  QueryKilvoraLayout};
}

QList<kvdb::TableQuery *> TDMScaleSettings::childQueries() const
{
    QList<kvdb::TableQuery *> children = Queries();
    children.removeFirst();
    return children;
}

// Returns null when no direct child has this name, so the names used by callers must match those
// in the list specs.
kvdb::MemTable *TDMScaleSettings::LookupTable(const QString &componentName) const
{
    return findChild<kvdb::MemTable *>(componentName, Qt::FindDirectChildrenOnly);
}

kvdb::DataSource *TDMScaleSettings::LookupDataSource(const QString &componentName) const
{
    return findChild<kvdb::DataSource *>(componentName, Qt::FindDirectChildrenOnly);
}

// --- the single instance

TDMScaleSettings *GetScaleSettings()
{
    // If the constructor throws, the pointer stays null and the next call tries again.
    if (!g_scaleSettings) {
        g_scaleSettings = new TDMScaleSettings(nullptr);
    }
    // Opening the general query opens the ten others first through its BeforeOpen handler. An
    // instance whose query was closed in the meantime is opened again here.
    if (!g_scaleSettings->QueryScaleGeneral->Active())
        g_scaleSettings->QueryScaleGeneral->Open();
    return g_scaleSettings;
}

QString ScaleSettingsDatabasePath()
{
    return GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite");
}

// The destructor saves pending changes, so this has to run while the database can still be
// written. Pointers obtained from GetScaleSettings are invalid afterwards; calling it without an
// instance does nothing.
void ReleaseScaleSettings()
{
    delete g_scaleSettings;
    g_scaleSettings = nullptr;
}

// --- opening and closing

void TDMScaleSettings::QueryScaleGeneralBeforeOpen(kvdb::Dataset &)
{
    // Runs before the general query itself opens, so handlers that react to its current scale find
    // the other ten ready.
    for (kvdb::TableQuery *q : childQueries())
        q->Open();
}

void TDMScaleSettings::QueryScaleGeneralAfterClose(kvdb::Dataset &)
{
    for (kvdb::TableQuery *q : childQueries())
        q->Close();
}

// --- storing changes

void TDMScaleSettings::ReconcileError(kvdb::Dataset &dataset, const QString &message)
{
    Q_UNUSED(dataset);
    // Only collected here. Applying the updates can report several rows, and applyOrThrow raises
    // them together as one error.
    m_reconcileMessages << message;
}

// Writes and commits the query's cached changes; a refusal leaves them
// pending and is raised with the table and the database's message.
void TDMScaleSettings::applyOrThrow(kvdb::Dataset &dataset)
{
    // Drops messages left from an earlier attempt, so the error names only what this one refused.
    m_reconcileMessages.clear();
    const int errors = ApplyCachedUpdates(&dataset, 0);
    if (errors == 0)
        return;
    // Copied before the member is cleared, so the next query starts with an empty list even though
    // this function leaves by an exception.
    QStringList messages = m_reconcileMessages;
    m_reconcileMessages.clear();
    if (messages.isEmpty()) {
        // Refused as a whole (the database could not be written at all): the engine says why.
        const QString reason = FDConnection1->lastErrorText();
        messages << (reason.isEmpty() || reason == QLatin1String("not an error")
                         ? QStringLiteral("the change was not stored")
                         : QStringLiteral("the change was not stored: ") + reason);
    }
    // A message of the table's own already names it.
    const QString table = dataset.DisplayName() + QStringLiteral(": ");
    const QString text = messages.join(QStringLiteral("; "));
    // Avoids naming the table twice: a message that already begins with the table's display name
    // and a colon is passed on unchanged.
    throw kv::EDatabaseError(text.startsWith(table) ? text : table + text);
}

void TDMScaleSettings::storeChanges(kvdb::Dataset &dataset)
{
    // The general query cannot be written alone, because its inserts and deletes concern the other
    // ten tables as well.
    if (&dataset == QueryScaleGeneral) {
        storeGeneral();
        return;
    }
    applyOrThrow(dataset);
}

namespace {

// The engine refused the database as a whole (locked, read-only, full): the
// person learns what was not done and where; the statement is in the log.
[[noreturn]] void raiseNotSaved(const kvdb::EEngineError &e)
{
    // Code and database of the original error are carried over, so a caller can still tell a
    // locked file from a full one.
    throw kvdb::EEngineError(
        QStringLiteral("The scale was not saved to %1: %2").arg(ScaleSettingsDatabasePath(), e.message()), e.code(),
        e.database());
}

} // namespace

// Runs after each post of any query and writes the change to the database. An engine error is
// reworded for the person; a refusal of single rows passes through as applyOrThrow raised it.
void TDMScaleSettings::QueryAfterPost(kvdb::Dataset &dataset)
{
    try {
        storeChanges(dataset);
    } catch (const kvdb::EEngineError &e) {
        raiseNotSaved(e);
    }
    // Shows the row as stored, with what the database filled in or sorted. With changes still
    // pending, the query is not read again.
    if (!dataset.UpdatesPending())
        dataset.Refresh();
}

void TDMScaleSettings::QueryAfterDelete(kvdb::Dataset &dataset)
{
    try {
        storeChanges(dataset);
    } catch (const kvdb::EEngineError &e) {
        raiseNotSaved(e);
    }
}

// The general query's changes go in one transaction together with what they
// mean for the other ten tables: a new scale gets its ten rows under the name
// it was posted with, a deleted scale takes its rows along.
void TDMScaleSettings::storeGeneral()
{
    kvdb::TableQuery &general = *QueryScaleGeneral;
    // Nothing to write means that remembered names belong to no waiting row. Clearing them keeps a
    // later save from creating rows for a scale that does not exist.
    if (!general.UpdatesPending()) {
        m_newScaleNames.clear();
        return;
    }
    // Tells the handler below on which side of applying the updates the failure happened, because
    // the query's cache is in a different state afterwards.
    bool generalApplied = false;
    try {
        // Undone unless commit is reached. As a local of the try block it is destroyed before the
        // handler runs, so the handler reads the database after the rollback.
        kvdb::Transaction transaction(*FDConnection1);
        // The rows in the other tables go in before the general row on purpose: insertChildRows
        // skips a name it finds in the general table, so after applying the updates it would skip
        // every new scale.
        for (const QString &name : std::as_const(m_newScaleNames))
            insertChildRows(name);
        // Deleted scales are found by comparing the stored names around the write. With A and B
        // before and only A after, the rows of B are removed from the ten tables.
        const QStringList before = storedScaleNames();
        applyOrThrow(general);
        generalApplied = true;
        // A scale that is gone takes its rows in the other tables along.
        const QStringList after = storedScaleNames();
        for (const QString &name : before) {
            if (after.contains(name))
                continue;
            for (const kvdb::TableQuery *q : childQueries())
                FDConnection1->Execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?1")
                                           .arg(kvdb::quoteIdentifier(q->TableName()), kvdb::quoteIdentifier(Name)),
                                       {name});
        }
        transaction.commit();
    } catch (...) {
        // After a successful apply, also when the commit fails, the query believes its change is
        // stored and has to be read again. Before that, a refused new scale is discarded, while a
        // refused edit or delete stays pending so it can be retried.
        if (generalApplied) {
            // The query already forgot the change the rollback undid: show
            // the database as it is.
            general.CancelUpdates();
            general.Refresh();
            m_newScaleNames.clear();
        } else if (general.UpdateStatus() == kvdb::UpdateStatus::Inserted
                   && m_newScaleNames.contains(general.FieldByName(Name).AsString())) {
            // A new scale is stored whole or not kept: a refused one would
            // hold a name no later scale can take and jam every save.
            discardNewScale();
        }
        try {
            refreshChildren();
        } catch (...) {
            // What refused the change is the error to report, not a read after it.
        }
        // Rethrows the original exception, so the callers see why the write was refused.
        throw;
    }
    // Forgotten only after the commit, so each new scale gets its rows once.
    m_newScaleNames.clear();
    refreshChildren();
}

void TDMScaleSettings::insertChildRows(const QString &scaleName)
{
    // A name already stored is no new scale (a stale or duplicate post).
    if (FDConnection1->ExecScalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?1")
                                      .arg(kvdb::quoteIdentifier(TableScaleGeneral), kvdb::quoteIdentifier(Name)),
                                  {scaleName})
            .toLongLong()
        > 0)
        return;
    for (const kvdb::TableQuery *q : childQueries()) {
        const QString table = kvdb::quoteIdentifier(q->TableName());
        // Rows left under this name by a scale deleted without them.
        FDConnection1->Execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?1").arg(table, kvdb::quoteIdentifier(Name)),
                               {scaleName});
        // The same defaults that the AfterInsert handlers use, so a row made here equals one begun
        // on a page. The condition table additionally gets the values meant for a new scale's
        // first condition.
        RowValues values = childDefaults(q);
        values.prepend({Name, scaleName});
        if (q == QueryScaleCondition)
            values << newScaleConditionValues();
        QStringList columns;
        QStringList marks;
        QVariantList params;
        for (const ColumnValue &v : std::as_const(values)) {
            // An older database may lack this column, and naming it would make the whole INSERT
            // fail. The check works on the query's fields, so the query has to be open.
            if (v.onlyIfPresent && !q->FindField(v.column))
                continue;
            columns << kvdb::quoteIdentifier(v.column);
            params << v.value;
            // Numbered after the value was added, so marks and parameters stay in step even when a
            // column is skipped: Name gets ?1 and the next column that is present ?2.
            marks << QStringLiteral("?%1").arg(params.size());
        }
        FDConnection1->Execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                               params);
    }
}

void TDMScaleSettings::refreshChildren()
{
    for (kvdb::TableQuery *q : childQueries()) {
        // A query with an open edit or unsaved changes is left alone, since reading it again would
        // put the person's input at risk.
        if (q->Active() && !q->UpdatesPending() && q->State() == kvdb::DataSetState::Browse)
            q->Refresh();
    }
}

// --- operations

void TDMScaleSettings::PostAll()
{
    // A table that cannot be saved does not keep the others from being saved. The messages are
    // gathered and raised as one error with one line per table.
    QStringList errors;
    for (kvdb::TableQuery *q : Queries()) {
        if (!q->Active() || (!q->UpdatesPending() && q->State() == kvdb::DataSetState::Browse))
            continue;
        try {
            // A row still being edited is posted, which stores it through AfterPost. Changes
            // already posted but refused earlier have no post left to run, so they are written
            // directly and the query is read again here.
            if (q->State() != kvdb::DataSetState::Browse) {
                q->Post();
            } else {
                storeChanges(*q);
                if (!q->UpdatesPending())
                    q->Refresh();
            }
        } catch (const kv::Exception &e) {
            errors << e.message();
        }
    }
    if (!errors.isEmpty())
        throw kv::EDatabaseError(errors.join(QLatin1Char('\n')));
}

// Discards edits and pending changes in all open queries, then reads everything again. Cancelling
// comes first for all of them, so that no query is refreshed with unsaved changes.
void TDMScaleSettings::CancelAll()
{
    for (kvdb::TableQuery *q : Queries()) {
        if (q->Active() && (q->UpdatesPending() || q->State() != kvdb::DataSetState::Browse))
            q->CancelUpdates();
    }
    m_newScaleNames.clear();

    // Read again, so a row another program changed or deleted shows as it is
    // stored instead of failing every later save; the current scale stays.
    kvdb::TableQuery &general = *QueryScaleGeneral;
    if (!general.Active())
        return;
    // Taken after the cancel, so it is the name of a row that survived it and not that of a
    // dropped new scale.
    const QString current = general.IsEmpty() ? QString() : general.FieldByName(Name).AsString();
    try {
        for (kvdb::TableQuery *q : Queries()) {
            if (q->Active())
                q->Refresh();
        }
    } catch (const kv::Exception &e) {
        // Cancelling has succeeded by then, so a failed read is only logged and the rows stay as
        // they were last shown.
        qWarning("Scale settings were not read again: %s", qUtf8Printable(e.message()));
        return;
    }
    // Refreshing can move the position or remove the row. If the scale is gone, the first one
    // becomes current.
    if (current.isEmpty() || !general.Locate(Name, current))
        general.First();
}

void TDMScaleSettings::DropRefusedChanges(kvdb::Dataset &dataset)
{
    if (!dataset.Active())
        return;
    // Only this query's changes are dropped; the other tables keep theirs unless the scale turns
    // out to be gone.
    if (dataset.UpdatesPending() || dataset.State() != kvdb::DataSetState::Browse)
        dataset.CancelUpdates();
    if (&dataset == QueryScaleGeneral)
        m_newScaleNames.clear();
    kvdb::TableQuery &general = *QueryScaleGeneral;
    if (!general.Active())
        return;
    // Read again without waiting for a lock: the operator waited once already.
    const int wait = FDConnection1->busyTimeout();
    // With a wait of zero a locked database fails at once, which is logged below. The previous
    // wait is put back after the read.
    FDConnection1->setBusyTimeout(0);
    try {
        // OldValue is the name as stored, even if the person typed another. A new scale not stored
        // yet gives the empty text, so it is not mistaken for a scale that was deleted elsewhere.
        const QString current = general.IsEmpty() || general.UpdateStatus() == kvdb::UpdateStatus::Inserted
                                    ? QString()
                                    : general.FieldByName(Name).OldValue().toString();
        if (!current.isEmpty() && !storedScaleNames().contains(current))
            CancelAll(); // the scale is gone: show what is stored, another scale current
        else if (!dataset.UpdatesPending() && dataset.State() == kvdb::DataSetState::Browse)
            dataset.Refresh();
    } catch (const kv::Exception &e) {
        qWarning("Scale settings were not read again: %s", qUtf8Printable(e.message()));
    }
    FDConnection1->setBusyTimeout(wait);
}

// Each post or delete is written at once, so changes that are still pending are those a write has
// refused. An edit that has not been posted does not count.
bool TDMScaleSettings::HasRefusedChanges() const
{
    for (const kvdb::TableQuery *q : Queries())
        if (q->Active() && q->UpdatesPending())
            return true;
    return false;
}

void TDMScaleSettings::AddScale()
{
    kvdb::TableQuery &general = *QueryScaleGeneral;
    try {
        // Appending runs the AfterInsert handler, which picks a free name and the defaults;
        // posting then stores the scale and its ten rows in one transaction.
        general.Append();
        const QString name = general.FieldByName(Name).AsString();
        general.Post();
        // The post reads the query again in name order, so the new row may stand elsewhere than at
        // the end. It is looked up by the name noted before the post.
        general.Locate(Name, name);
    } catch (...) {
        // A new scale that could not be named or stored is dropped whole: the
        // store is as it was, with the scale shown before current again.
        if (general.Active() && general.State() == kvdb::DataSetState::Insert) {
            general.Cancel();
            m_newScaleNames.clear();
        }
        throw;
    }
}

void TDMScaleSettings::DeleteScale()
{
    kvdb::TableQuery &general = *QueryScaleGeneral;
    if (!general.Active())
        return;
    // A new scale not stored yet is only discarded; nothing stored is touched.
    if (general.UpdateStatus() == kvdb::UpdateStatus::Inserted) {
        discardNewScale();
        return;
    }
    if (general.IsEmpty())
        return;
    // The scale the caller named, whatever dropping the pending changes shows.
    const QString name = general.FieldByName(Name).OldValue().toString();
    // Drops pending edits of every table, so that none is written later for a scale that no longer
    // exists. This can move the position, hence the lookup by name.
    CancelAll();
    // Another program may have deleted the scale in the meantime, and then nothing is left to do.
    if (!general.Locate(Name, name))
        return;
    // The delete is stored through AfterDelete, where storeGeneral also removes the scale's rows
    // from the other ten tables.
    general.Delete();
}

// Drops the current general row, a new scale not stored yet, and makes the
// scale current that was current before it was appended.
void TDMScaleSettings::discardNewScale()
{
    kvdb::TableQuery &general = *QueryScaleGeneral;
    // Read before the row is dropped, because afterwards the query stands on another row.
    const QString name = general.FieldByName(Name).AsString();
    // A row still being inserted is cancelled. One already posted to the cache but not stored has
    // to be reverted instead.
    if (general.State() == kvdb::DataSetState::Insert)
        general.Cancel();
    else
        general.RevertRecord();
    // Otherwise the next save would create rows in the other tables for a scale that was dropped.
    m_newScaleNames.removeAll(name);
    for (kvdb::TableQuery *q : childQueries()) {
        // Rows a page may have started for it are dropped with it.
        if (q->Active() && q->State() != kvdb::DataSetState::Browse
            && q->FindField(Name) && q->FieldByName(Name).AsString() == name)
            q->Cancel();
    }
    if (!m_scaleBeforeNew.isEmpty() && m_scaleBeforeNew != name)
        general.Locate(Name, m_scaleBeforeNew);
}

// Lists the names from the database in the general query's own order, because it runs that query's
// SQL. Scales not stored yet are missing from it, and the caller's list is replaced.
void TDMScaleSettings::GetScaleNames(QStringList &list)
{
    list.clear();
    kvdb::Statement st(*FDConnection1, QueryScaleGeneral->SelectSql());
    int column = -1;
    // The column is found by its name, ignoring case, so the result does not depend on where the
    // query selects it.
    for (int i = 0; i < st.columnCount(); ++i) {
        if (st.columnName(i).compare(Name, Qt::CaseInsensitive) == 0) {
            column = i;
            break;
        }
    }
    if (column < 0)
        throw kv::EDatabaseError(QStringLiteral("%1: column %2 not found").arg(TableScaleGeneral, Name));
    while (st.step())
        list << st.value(column).toString();
}

// Reads past the cached rows straight from the database. On the same connection it also sees what
// an open transaction has already written, which storeGeneral needs to notice deleted scales
// before it commits.
QStringList TDMScaleSettings::storedScaleNames()
{
    QStringList names;
    kvdb::Statement st(*FDConnection1, QStringLiteral("SELECT %1 FROM %2").arg(kvdb::quoteIdentifier(Name),
                                                                            kvdb::quoteIdentifier(TableScaleGeneral)));
    while (st.step())
        names << st.value(0).toString();
    return names;
}

void TDMScaleSettings::RefreshPortNames()
{
    kv::CursorGuard hourglass;
    kvdb::MemTable *table = LookupTable(QStringLiteral("FDMemTablePortNames"));
    try {
        QList<SerialPortItem> ports;
        // The ports are listed before the table is touched, so a failing enumeration leaves the
        // previous list in place.
        ListSerialPorts(ports);
        table->Open();
        // Emptied from the end until no row is left. Then the "not connected" entry goes in first,
        // under the id 0, followed by the ports found.
        table->Last();
        while (!table->IsEmpty())
            table->Delete();
        AppendLookupRow(*table, QStringLiteral("0"), QStringLiteral("Not connected"));
        for (const SerialPortItem &port : std::as_const(ports))
            AppendLookupRow(*table, QString::number(port.number), port.name);
    } catch (...) {
        // The list is put on its first row even when filling stopped halfway; the error still
        // reaches the caller.
        if (table->Active())
            table->First();
        throw;
    }
    table->First();
}

// --- defaults of new records

void TDMScaleSettings::writeValues(kvdb::Dataset &dataset, const RowValues &values)
{
    // Values marked as optional are skipped when the query lacks their column, so defaults can
    // also be written to tables of an older layout.
    for (const ColumnValue &v : values) {
        if (v.onlyIfPresent) {
            if (kvdb::Field *f = dataset.FindField(v.column))
                f->SetValue(v.value);
        } else {
            dataset.FieldByName(v.column).SetValue(v.value);
        }
    }
}

// The one place that assigns defaults to tables. insertChildRows uses it for the rows of a new
// scale, so a further child query needs a branch here or its new rows hold nothing but the scale
// name.
RowValues TDMScaleSettings::childDefaults(const kvdb::TableQuery *query) const
{
    if (query == QueryKilvora)
        return displayDefaults();
    if (query == QueryScalePort || query == QueryScaleRemoteDisplayPort)
        return portDefaults();
    if (query == QueryScaleDataPacket)
        return dataPacketDefaults();
    if (query == QueryScaleCondition)
        return conditionDefaults();
    if (query == QueryScaleServer)
        return serverDefaults();
    if (query == QueryScaleUDPClient)
        return udpClientDefaults();
    if (query == QueryKilvoraAnimation)
        return animationDefaults();
    // Font and colour are read from the running application at the time of the call, so this
    // branch needs a GUI application object.
    if (query == QueryKilvoraCaption)
        return captionDefaults(QGuiApplication::font(), QGuiApplication::palette().color(QPalette::WindowText));
    if (query == QueryKilvoraLayout)
        return layoutDefaults();
    return {};
}

void TDMScaleSettings::QueryScaleGeneralBeforePost(kvdb::Dataset &dataset)
{
    kvdb::Field &name = dataset.FieldByName(Name);
    if (dataset.State() == kvdb::DataSetState::Insert) {
        // Noted at the post and not at the insert, because the suggested name may still be changed
        // until then. storeGeneral creates the rows of the other tables under exactly this name.
        m_newScaleNames.append(name.AsString());
        return;
    }
    // The other ten tables hold the scale's settings under its name, and
    // layouts and engines know it by that name: a scale keeps it.
    const QString was = name.OldValue().toString();
    if (dataset.State() == kvdb::DataSetState::Edit && name.AsString() != was)
        throw kv::EDatabaseError(QStringLiteral("The scale \"%1\" cannot be renamed to \"%2\": a scale keeps the name it "
                                                "was created with. Undo the change of the name, or create a new "
                                                "scale instead.")
                                     .arg(was, name.AsString()));
}

void TDMScaleSettings::QueryScaleGeneralAfterInsert(kvdb::Dataset &dataset)
{
    // The row current before the append, for a new scale that is dropped.
    m_scaleBeforeNew = dataset.ValueAt(dataset.RecNo(), Name).toString();
    // Names shown but not stored yet are taken too.
    QStringList taken = storedScaleNames();
    // Record numbers start at 1. Together with the stored names this covers scales another program
    // has added as well as those only shown here.
    for (int i = 1; i <= dataset.RecordCount(); ++i)
        taken << dataset.ValueAt(i, Name).toString();
    const QString name = FirstFreeScaleName(taken);
    kvdb::MemTable *types = LookupTable(QStringLiteral("FDMemTableScaleType"));
    const bool found = types->Locate(QStringLiteral("ID"), UserDefinedScaleTypeId);
    // If the list has no such entry, the new scale gets -1 as its type.
    const int typeId = found ? types->FieldByName(QStringLiteral("ID")).AsInteger() : -1;
    writeValues(dataset, generalDefaults(name, typeId, IsUSMeasurementSystem()));
}

void TDMScaleSettings::QueryKilvoraAfterInsert(kvdb::Dataset &dataset)
{
    SetDisplayDefaults(dataset);
}

void TDMScaleSettings::QueryScalePortAfterInsert(kvdb::Dataset &dataset)
{
    writeValues(dataset, portDefaults());
}

void TDMScaleSettings::QueryScaleDataPacketAfterInsert(kvdb::Dataset &dataset)
{
    writeValues(dataset, dataPacketDefaults());
}

void TDMScaleSettings::QueryScaleConditionAfterInsert(kvdb::Dataset &dataset)
{
    // This query is not a detail of the general one, so no master link provides the scale name.
    // Without it the new row would belong to no scale and the filter would hide it.
    dataset.FieldByName(Name).SetAsString(GetScaleName());
    writeValues(dataset, conditionDefaults());
}

void TDMScaleSettings::QueryScaleServerAfterInsert(kvdb::Dataset &dataset)
{
    writeValues(dataset, serverDefaults());
}

void TDMScaleSettings::QueryScaleUDPClientAfterInsert(kvdb::Dataset &dataset)
{
    writeValues(dataset, udpClientDefaults());
}

void TDMScaleSettings::QueryKilvoraAnimationAfterInsert(kvdb::Dataset &dataset)
{
    writeValues(dataset, animationDefaults());
}

void TDMScaleSettings::QueryKilvoraCaptionAfterInsert(kvdb::Dataset &dataset)
{
    writeValues(dataset, childDefaults(QueryKilvoraCaption));
}

void TDMScaleSettings::QueryKilvoraLayoutAfterInsert(kvdb::Dataset &dataset)
{
    writeValues(dataset, layoutDefaults());
}

void TDMScaleSettings::SetDisplayDefaults(kvdb::Dataset &dataset)
{
    writeValues(dataset, displayDefaults());
}

void TDMScaleSettings::ResetDisplayDefaults()
{
    // A row already being edited or inserted keeps its state. The defaults are only written into
    // the row: they are stored when it is posted and can still be cancelled.
    if (QueryKilvora->State() == kvdb::DataSetState::Browse)
        QueryKilvora->Edit();
    SetDisplayDefaults(*QueryKilvora);
}

void TDMScaleSettings::checkCaretFields(kvdb::Dataset &dataset, const QList<QLatin1String> &columns)
{
    for (const QLatin1String &column : columns) {
        // The converted text is thrown away; only whether the conversion fails matters. This keeps
        // later readers such as GetStartString from meeting text they cannot convert.
        if (const kvdb::Field *f = dataset.FindField(column))
            CtrlStrToStr(f->AsString()); // throws the conversion's message; the row stays in edit
    }
}

// --- indicator presets

void TDMScaleSettings::ApplyIndicatorDefaults(int scaleTypeId)
{
    QString typeName;
    // The table ends with an entry whose name is empty. An id that is not in it leaves the type
    // name empty in the question.
    for (const ScaleTypeEntry *e = ScaleTypeTable; e->Name[0] != '\0'; ++e) {
        if (e->ID == scaleTypeId)
            typeName = QString::fromLatin1(e->Name);
    }
    kv::PromptRequest question;
    question.kind = kv::PromptKind::Confirmation;
    question.text = indicatorPresetQuestion(typeName);
    question.buttons = {kv::PromptButton::Yes, kv::PromptButton::No};
    question.defaultButton = kv::PromptButton::Yes;
    // Any answer but Yes returns before a row is put into edit, so nothing changes.
    if (kv::prompt(question) != kv::PromptButton::Yes)
        return;

    const IndicatorPreset preset = IndicatorPresetFor(scaleTypeId);
    // Port and data packet rows are left in edit without a post, so the person can look at the
    // values first and then save or cancel them. Both queries have to be open.
    QueryScalePort->Edit();
    QueryScalePort->FieldByName(BaudRate).SetAsInteger(preset.baudRate);
    SetParity(preset.parity);
    QueryScalePort->FieldByName(DataBits).SetAsInteger(preset.dataBits);
    QueryScalePort->FieldByName(StopBits).SetAsInteger(preset.stopBits);

    QueryScaleDataPacket->Edit();
    // The preset's markers are real characters; the setters turn them into the caret notation that
    // is stored.
    SetStartString(preset.startMarker);
    SetPacketLength(preset.packetLength);
    SetEndString(preset.endMarker);
}

// --- current-scale accessors

QString TDMScaleSettings::GetScaleName() const
{
    // With the query closed this gives the empty text. The display, server and remote display
    // getters have no such check and need their query open.
    if (!QueryScaleGeneral->Active())
        return {};
    return QueryScaleGeneral->FieldByName(Name).AsString();
}

QString TDMScaleSettings::GetDescription() const
{
    if (!QueryScaleGeneral->Active())
        return {};
    return QueryScaleGeneral->FieldByName(Description).AsString();
}

QString TDMScaleSettings::GetCaptionFormat() const
{
    return QueryKilvora->FieldByName(CaptionFormat).AsString();
}

int TDMScaleSettings::GetDisplayMode() const
{
    return QueryKilvora->FieldByName(DisplayMode).AsInteger();
}

int TDMScaleSettings::GetBackgroundVisible() const
{
    return QueryKilvora->FieldByName(BackgroundVisible).AsInteger();
}

QString TDMScaleSettings::GetStyleName() const
{
    return QueryKilvora->FieldByName(StyleName).AsString();
}

int TDMScaleSettings::GetGaugeScaleType() const
{
    const kvdb::Field *f = optionalField(QueryKilvora, ScaleType);
    // The fallback stands in for a column that an older database lacks.
    return f ? f->AsInteger() : 1;
}

int TDMScaleSettings::GetRotationAngle() const
{
    const kvdb::Field *f = optionalField(QueryKilvora, RotationAngle);
    return f ? f->AsInteger() : 2;
}

int TDMScaleSettings::GetBackgroundColor() const
{
    return QueryKilvora->FieldByName(BackgroundColor).AsInteger();
}

int TDMScaleSettings::GetPixelColorOn() const
{
    return QueryKilvora->FieldByName(PixelColorOn).AsInteger();
}

int TDMScaleSettings::GetPixelColorOff() const
{
    return QueryKilvora->FieldByName(PixelColorOff).AsInteger();
}

int TDMScaleSettings::GetPixelColorMotion() const
{
    return QueryKilvora->FieldByName(PixelColorMotion).AsInteger();
}

int TDMScaleSettings::GetDeviceLayer() const
{
    const kvdb::Field *f = optionalField(QueryScalePort, DeviceLayer);
    // Without the column the result is 0, the serial port, which agrees with the default that
    // checkColumns announces for a missing device type.
    return f ? f->AsInteger() : 0;
}

void TDMScaleSettings::SetParity(int parityId)
{
    kvdb::MemTable *parity = LookupTable(QStringLiteral("FDMemTablePortParity"));
    // Checked before anything is written, so an unknown id leaves the port row as it was. The port
    // query has to be in edit or insert for the assignment that follows.
    if (!parity->Locate(QStringLiteral("ID"), parityId))
        throw kv::EConvertError(QStringLiteral("%1 is not a parity of the parity list").arg(parityId));
    QueryScalePort->FieldByName(Parity).SetAsInteger(parity->FieldByName(QStringLiteral("ID")).AsInteger());
}

QString TDMScaleSettings::GetStartString() const
{
    if (!QueryScaleDataPacket->Active())
        return {};
    // Converts the stored caret notation to real characters and throws if it is malformed, which a
    // row not written through this query's check could be.
    return CtrlStrToStr(QueryScaleDataPacket->FieldByName(StartString).AsString());
}

void TDMScaleSettings::SetStartString(const QString &text)
{
    // Takes real characters, the reverse of the getter. Only the field is set, so the row has to
    // be in edit and is stored by a later post.
    QueryScaleDataPacket->FieldByName(StartString).SetAsString(StrToCtrlStr(text));
}

QString TDMScaleSettings::GetEndString() const
{
    if (!QueryScaleDataPacket->Active())
        return {};
    return CtrlStrToStr(QueryScaleDataPacket->FieldByName(EndString).AsString());
}

void TDMScaleSettings::SetEndString(const QString &text)
{
    QueryScaleDataPacket->FieldByName(EndString).SetAsString(StrToCtrlStr(text));
}

int TDMScaleSettings::GetPacketLength() const
{
    if (!QueryScaleDataPacket->Active())
        return 0;
    return QueryScaleDataPacket->FieldByName(Length).AsInteger();
}

void TDMScaleSettings::SetPacketLength(int length)
{
    QueryScaleDataPacket->FieldByName(Length).SetValue(QString::number(length));
}

int TDMScaleSettings::GetServerPort() const
{
    return QueryScaleServer->FieldByName(Port).AsInteger();
}

int TDMScaleSettings::GetServerUpdateInterval() const
{
    return QueryScaleServer->FieldByName(UpdateInterval).AsInteger();
}

int TDMScaleSettings::GetSendRawString() const
{
    return QueryScaleRemoteDisplayPort->FieldByName(SendRawString).AsInteger();
}

void TDMScaleSettings::SelectScale(const QString &name)
{
    kvdb::TableQuery &general = *QueryScaleGeneral;
    // Selecting an unknown name creates that scale, so callers should not pass a name merely to
    // test whether it exists.
    if (general.Locate(Name, name))
        return; // the move ran the after-scroll capture
    try {
        general.Insert();
        // Replaces the name suggested by the AfterInsert handler. It has to happen before the
        // post, which fixes the name under which the rows of the other tables are created.
        general.FieldByName(Name).SetAsString(name);
        general.Post();
    } catch (...) {
        // A post refused before the row reached the cache leaves the query in insert. Cancelling
        // returns it to browsing, so the next call does not work on the half-made row.
        if (general.State() != kvdb::DataSetState::Browse)
            general.Cancel();
        throw;
    }
    // The post reads the query again and may leave another row current.
    general.Locate(Name, name);
}

// --- condition capture

void TDMScaleSettings::QueryScaleGeneralAfterScroll(kvdb::Dataset &dataset)
{
    // Moves made while a row is edited or while controls are disabled are passed over, so passing
    // through the rows does not capture each scale on the way.
    if (dataset.State() != kvdb::DataSetState::Browse || dataset.ControlsDisabled())
        return;
    const QString name = dataset.IsEmpty() ? QString() : dataset.FieldByName(Name).AsString();
    // Cleared before the filter changes, so the previous scale's indicators and commands do not
    // stay in force if the new scale has no conditions or reading them fails.
    setConditionTexts({});
    m_conditionProblems.clear();
    // Has to be set before the filter is applied, because the filter compares each row with this
    // member.
    m_conditionScale = name;
    kvdb::TableQuery &conditions = *QueryScaleCondition;
    // Applying the filter makes the query tell its sources, the capture first.
    if (conditions.Filtered())
        conditions.setFilter(conditionFilter());
    else
        conditions.setFiltered(true);
}

// The rows of the current scale, compared exactly; no filter text is built.
kvdb::Dataset::FilterPredicate TDMScaleSettings::conditionFilter()
{
    // Reads the member at the moment of the check, so the same predicate serves any scale. Names
    // that differ only in letter case are different scales here.
    return [this](kvdb::Dataset &ds) {
        const kvdb::Field *f = ds.FindField(Name);
        return f && f->AsString() == m_conditionScale;
    };
}

void TDMScaleSettings::onConditionDataChange(kvdb::DataSource *, kvdb::Field *field)
{
    // Unfiltered, the query shows every scale's rows: nothing to capture.
    const kvdb::TableQuery &conditions = *QueryScaleCondition;
    // A change of a single field is not captured until the row is posted. The capturing flag stops
    // the capture's own moves through the rows from starting another one.
    if (field || m_capturing || !conditions.Filtered() || conditions.State() != kvdb::DataSetState::Browse)
        return;
    captureConditionTexts();
}

void TDMScaleSettings::captureConditionTexts()
{
    kvdb::TableQuery &conditions = *QueryScaleCondition;
    m_capturing = true;
    QList<ConditionRow> rows;
    // The row to return to. Record numbers start at 1, so from position 3 the way back is First
    // and then two steps of Next.
    const int current = conditions.RecNo();
    // Keeps attached views from following the walk through the rows. It has to be paired with
    // EnableControls on both ways out, the failing one included.
    conditions.DisableControls();
    try {
        if (!conditions.IsEmpty()) {
            const kvdb::Field *rowId = conditions.FindField(RowId);
            const kvdb::Field &description = conditions.FieldByName(Description);
            const kvdb::Field &enabled = conditions.FieldByName(Enabled);
            const kvdb::Field &text = conditions.FieldByName(ConditionStr);
            // The field references are fetched once and show the values of whichever row is
            // current, so each round only copies them. A query without row ids reports 0.
            for (conditions.First(); !conditions.Eof(); conditions.Next())
                rows.append({rowId ? rowId->AsLargeInt() : 0, description.AsString(), enabled.Value(), text.AsString()});
            conditions.First();
            for (int i = 1; i < current; ++i)
                conditions.Next();
        }
    } catch (...) {
        conditions.EnableControls();
        m_capturing = false;
        throw;
    }
    const ConditionCaptureResult result = captureConditions(rows);
    // Replaced only after all rows were read, so a failing read does not leave a mixture of old
    // and new texts.
    setConditionTexts(result.texts);
    m_conditionProblems = result.problems;
    // Enabling the controls can notify the sources again. The flag is therefore cleared only
    // afterwards, or that notice would start a second capture.
    conditions.EnableControls();
    m_capturing = false;
}

void TDMScaleSettings::setConditionTexts(const ConditionTexts &texts)
{
    // Copies every text, also the empty ones, so an empty set clears what the previous scale had.
    // A text added to ConditionTexts needs its line here to reach the engines.
    ConditionGross = texts.ConditionGross;
    ConditionMotion = texts.ConditionMotion;
    ConditionNegative = texts.ConditionNegative;
    CommandZero = texts.CommandZero;
    CommandGrossNet = texts.CommandGrossNet;
    CommandTare = texts.CommandTare;
    CommandUnits = texts.CommandUnits;
    CommandRead = texts.CommandRead;
}
