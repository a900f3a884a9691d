#pragma once

#include "ConditionCapture.h"
#include "ScaleLookupLists.h"
#include "ScaleRowDefaults.h"

#include "platform/db/Dataset.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kvdb {
class Connection;
class DataSource;
class MemTable;
class TableQuery;
} // namespace kvdb

// The one store of every scale's configuration: the database
// "scale-settings.sqlite", eleven queries joined by the scale's name, and the
// lookup lists. Every component is a child whose objectName is its component
// name, so engines and pages bind to them by name (findChild).
//
// Every post and delete is stored at once. A change the database refuses
// stays pending in its query and is raised with the table and the database's
// message; PostAll and CancelAll later store or drop it.
class TDMScaleSettings : public QObject
{
    Q_OBJECT
public:
    explicit TDMScaleSettings(QObject *owner = nullptr);
    ~TDMScaleSettings() override;

    // Components
    kvdb::Connection *FDConnection1 = nullptr;
    kvdb::TableQuery *QueryScaleGeneral = nullptr;
    kvdb::TableQuery *QueryKilvora = nullptr;
    kvdb::TableQuery *QueryScalePort = nullptr;
    kvdb::TableQuery *QueryScaleDataPacket = nullptr;
    kvdb::TableQuery *QueryScaleCondition = nullptr;
    kvdb::TableQuery *QueryScaleServer = nullptr;
    kvdb::TableQuery *QueryScaleUDPClient = nullptr;
    kvdb::TableQuery *QueryScaleRemoteDisplayPort = nullptr;
    kvdb::TableQuery *QueryKilvoraAnimation = nullptr;
    kvdb::TableQuery *QueryKilvoraCaption = nullptr;
    kvdb::TableQuery *QueryKilvoraLayout = nullptr;
    kvdb::DataSource *DataSourceGeneral = nullptr;

    // The eleven queries in store order (general first).
    QList<kvdb::TableQuery *> Queries() const;
    // A lookup list and its data source by component name ("FDMemTableScaleType",
    // "DataSourceScaleType"); null when there is none.
    kvdb::MemTable *LookupTable(const QString &componentName) const;
    kvdb::DataSource *LookupDataSource(const QString &componentName) const;

    // The current scale's indicator strings and commands, in real characters.
    QString ConditionGross;
    QString ConditionMotion;
    QString ConditionNegative;
    QString CommandZero;
    QString CommandGrossNet;
    QString CommandTare;
    QString CommandUnits;
    QString CommandRead;
    // Condition rows of the current scale whose text is no valid caret
    // notation (their role's text is empty).
    const QList<ConditionProblem> &ConditionProblems() const { return m_conditionProblems; }

    // Store operations
    void PostAll();
    void CancelAll();
    // Drops a change of the query that the database refused, so the query
    // shows its rows as stored; when another program deleted the current
    // scale, every query is read again (as CancelAll). A database that is
    // still locked leaves the rows as they were last read.
    void DropRefusedChanges(kvdb::Dataset &dataset);
    // Whether a query holds changes that were posted but not stored (refused).
    bool HasRefusedChanges() const;
    void AddScale();
    void DeleteScale();
    void GetScaleNames(QStringList &list);
    void RefreshPortNames();

    // Defaults of new records
    void SetDisplayDefaults(kvdb::Dataset &dataset);
    void ResetDisplayDefaults();

    // Indicator presets: asks, and on Yes writes the preset of that
    // indicator type into the current port and packet rows (unposted).
    void ApplyIndicatorDefaults(int scaleTypeId);

    // Current-scale accessors
    QString GetScaleName() const;
    void SelectScale(const QString &name);
    QString GetDescription() const;
    QString GetCaptionFormat() const;
    int GetDisplayMode() const;
    int GetBackgroundVisible() const;
    QString GetStyleName() const;
    int GetGaugeScaleType() const;
    int GetRotationAngle() const;
    int GetBackgroundColor() const;
    int GetPixelColorOn() const;
    int GetPixelColorOff() const;
    int GetPixelColorMotion() const;
    int GetDeviceLayer() const;
    void SetParity(int parityId);
    QString GetStartString() const;
    void SetStartString(const QString &text);
    QString GetEndString() const;
    void SetEndString(const QString &text);
    int GetPacketLength() const;
    void SetPacketLength(int length);
    int GetServerPort() const;
    int GetServerUpdateInterval() const;
    int GetSendRawString() const;

    // Handlers of the queries (wired in the constructor).
    void QueryScaleGeneralBeforeOpen(kvdb::Dataset &dataset);
    void QueryScaleGeneralAfterClose(kvdb::Dataset &dataset);
    void QueryScaleGeneralAfterScroll(kvdb::Dataset &dataset);
    void QueryAfterPost(kvdb::Dataset &dataset);
    void QueryAfterDelete(kvdb::Dataset &dataset);
    void ReconcileError(kvdb::Dataset &dataset, const QString &message);
    void QueryScaleGeneralBeforePost(kvdb::Dataset &dataset);
    void QueryScaleGeneralAfterInsert(kvdb::Dataset &dataset);
    void QueryKilvoraAfterInsert(kvdb::Dataset &dataset);
    void QueryScalePortAfterInsert(kvdb::Dataset &dataset);
    void QueryScaleDataPacketAfterInsert(kvdb::Dataset &dataset);
    void QueryScaleConditionAfterInsert(kvdb::Dataset &dataset);
    void QueryScaleServerAfterInsert(kvdb::Dataset &dataset);
    void QueryScaleUDPClientAfterInsert(kvdb::Dataset &dataset);
    void QueryKilvoraAnimationAfterInsert(kvdb::Dataset &dataset);
    void QueryKilvoraCaptionAfterInsert(kvdb::Dataset &dataset);
    void QueryKilvoraLayoutAfterInsert(kvdb::Dataset &dataset);

private:
    kvdb::TableQuery *makeQuery(const char *component, const QString &table, const QStringList &columns,
                                bool ordered, bool detail);
    void makeLookupList(const LookupListSpec &spec);
    void checkDatabaseFile();
    void checkColumns();
    void fillLookupList(const LookupListSpec &spec, bool moveFirst);
    QList<kvdb::TableQuery *> childQueries() const;

    void storeChanges(kvdb::Dataset &dataset);
    void storeGeneral();
    void applyOrThrow(kvdb::Dataset &dataset);
    void insertChildRows(const QString &scaleName);
    void refreshChildren();
    void discardNewScale();
    QStringList storedScaleNames();
    RowValues childDefaults(const kvdb::TableQuery *query) const;
    void writeValues(kvdb::Dataset &dataset, const RowValues &values);
    void checkCaretFields(kvdb::Dataset &dataset, const QList<QLatin1String> &columns);

    kvdb::Dataset::FilterPredicate conditionFilter();
    void onConditionDataChange(kvdb::DataSource *source, kvdb::Field *field);
    void captureConditionTexts();
    void setConditionTexts(const ConditionTexts &texts);

    kvdb::DataSource *m_conditionWatch = nullptr;
    QString m_conditionScale;
    bool m_capturing = false;
    QList<ConditionProblem> m_conditionProblems;
    QStringList m_reconcileMessages;
    QStringList m_newScaleNames; // posted general rows whose scale is not stored yet
    QString m_scaleBeforeNew;    // current when the last new scale was appended
    bool m_hasDeviceLayer = false;
};

// The single store: created on the first call, its general query opened
// whenever it is closed. Errors of either reach the caller.
TDMScaleSettings *GetScaleSettings();

// The file of the store's database.
QString ScaleSettingsDatabasePath();

// Destroys the single store (its final save runs); the next GetScaleSettings
// builds a new one. The program keeps its store until it ends; tests start
// afresh with this.
void ReleaseScaleSettings();
