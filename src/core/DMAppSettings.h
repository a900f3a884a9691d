#pragma once

#include <QObject>
#include <QString>

namespace kvdb {
class Connection;
class Dataset;
class TableQuery;
} // namespace kvdb

// The application settings database "app-settings.sqlite" in the application
// documents folder: one key/value table `app_settings` (group, id, data_type,
// value), keyed by (group, id) without regard to case. Main thread only.
class TDMAppSettings : public QObject
{
    Q_OBJECT
public:
    // data_type codes written when a row is added.
    static constexpr int DataTypeString = 1;
    static constexpr int DataTypeInteger = 3;
    static constexpr int DataTypeBool = 5;

    // Connects (creating the file), creates the table from its script when
    // missing and opens the query. Throws kv::EDatabaseError.
    explicit TDMAppSettings(QObject *owner = nullptr);
    ~TDMAppSettings() override;

    kvdb::Connection *FDConnectionAppSettings = nullptr;
    kvdb::TableQuery *QueryAppSettings = nullptr;

    // Makes the (group, id) row current; true when found.
    bool LocateSetting(const QString &group, const QString &id);
    // Missing keys read as "" / 0. ReadInteger and ReadBool throw
    // kv::EConvertError when the stored text is no integer.
    QString ReadString(const QString &group, const QString &id);
    int ReadInteger(const QString &group, const QString &id);
    int ReadBool(const QString &group, const QString &id);
    // Update the found row's value, or append a row with the data_type code.
    void WriteString(const QString &group, const QString &id, const QString &value);
    void WriteInteger(const QString &group, const QString &id, int value);
    void WriteBool(const QString &group, const QString &id, bool value);

    // The database engine's version text; empty when not connected.
    QString GetDatabaseVersion();

    void QueryAppSettingsAfterPost(kvdb::Dataset &dataset);

private:
    void writeValue(const QString &group, const QString &id, const QString &value, int dataType);
};

// The one instance, created on first use (no owner) and kept for the life of
// the process; opens the query whenever it is closed. A failed construction
// keeps nothing, so the next call tries again.
TDMAppSettings *GetDMAppSettings();

// Forgets the one instance and closes its database, so the next
// GetDMAppSettings opens the one of the folders then in force. The program
// keeps it until it ends; tests start afresh with this.
void ReleaseDMAppSettings();

// Where the application settings database lies.
QString AppSettingsDatabasePath();

// Strict text-to-integer conversion of the settings (kv::EConvertError).
int StrToIntStrict(const QString &text);
