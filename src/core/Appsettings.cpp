/*
 * Keeps the one application settings object and moves its fields between memory and the settings
 * table. The first GetAppSettings call creates and loads it; later calls return the same pointer
 * until ReleaseAppSettings. Loading goes key by key and stores a default for each value that is
 * missing or unreadable, while saving writes the whole set in one transaction. If the database is
 * locked during loading, the object runs on defaults with saving switched off.
 */
#include "Appsettings.h"

#include "DMAppSettings.h"
#include "Fdhelpers.h"
#include "Winhelpers.h"
#include "platform/base/KvException.h"
#include "platform/db/Connection.h"
#include "platform/db/TableQuery.h"

#include <QLoggingCategory>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcAppSettings, "kv.appsettings")

TAppSettings *g_appSettings = nullptr;

QString usFlagText()
{
    return QString::number(IsUSMeasurementSystem() ? 1 : 0);
}

} // namespace

// These texts are the names the values are stored under. Changing one makes the stored value count
// as missing, so the next load writes the default under the new name.
const QString TAppSettings::KeyShowToolTips = QStringLiteral("ShowToolTips");
const QString TAppSettings::KeyCurrentScale = QStringLiteral("CurrentScale");
const QString TAppSettings::KeyDefaultCompany = QStringLiteral("DefaultCompany");
const QString TAppSettings::KeyVersion = QStringLiteral("Version");
const QString TAppSettings::KeyCountry = QStringLiteral("Country");
const QString TAppSettings::KeyLCID = QStringLiteral("LCID");
const QString TAppSettings::KeyMeasurementSystem = QStringLiteral("MeasurementSystem");
const QString TAppSettings::KeyWindowState = QStringLiteral("WindowState");
const QString TAppSettings::KeyLayoutAllowCustomization = QStringLiteral("LayoutAllowCustomization");

TAppSettings::TAppSettings()
    : Country(GetUserLanguageName())
    , MeasurementSystem(usFlagText())
{
}

// The field as plain digits, or the locale's answer when it is no integer.
QString TAppSettings::measurementSystemText() const
{
    try {
        // Going through an integer means the text written here passes the same strict conversion
        // when LoadAppSettings reads it back.
        return QString::number(StrToIntStrict(MeasurementSystem));
    } catch (const kv::EConvertError &) {
        return usFlagText();
    }
}

void TAppSettings::LoadAppSettings()
{
    TDMAppSettings *dm = GetDMAppSettings();
    const QString &g = GroupName;
    bool saveAfter = false;

    // A stored text that does not convert counts as missing, so one bad value
    // cannot make every later start fail.
    const auto readOr = [&](const QString &key, const auto &read, const auto &writeDefault) {
        // Gives true only when a stored value was read, false when the default was written. A
        // failed conversion throws before the assignment in read(), so the field still holds its
        // default when writeDefault() stores it. Only conversion errors are handled here; a
        // database error leaves LoadAppSettings and reaches GetAppSettings.
        if (dm->LocateSetting(g, key)) {
            try {
                read();
                return true;
            } catch (const kv::EConvertError &e) {
                qCWarning(lcAppSettings) << "setting" << g << key << "unreadable, default written:" << e.message();
            }
        }
        writeDefault();
        return false;
    };

    readOr(KeyShowToolTips, [&] { ShowToolTips = dm->ReadString(g, KeyShowToolTips); },
           [&] { dm->WriteString(g, KeyShowToolTips, ShowToolTips); });
    readOr(KeyCurrentScale, [&] { CurrentScale = dm->ReadString(g, KeyCurrentScale); },
           [&] { dm->WriteString(g, KeyCurrentScale, CurrentScale); });
    readOr(KeyDefaultCompany, [&] { DefaultCompany = dm->ReadString(g, KeyDefaultCompany); },
           [&] { dm->WriteString(g, KeyDefaultCompany, DefaultCompany); });
    readOr(KeyVersion, [&] { Version = dm->ReadString(g, KeyVersion); }, [&] { dm->WriteString(g, KeyVersion, Version); });
    readOr(KeyCountry, [&] { Country = dm->ReadString(g, KeyCountry); }, [&] { dm->WriteString(g, KeyCountry, Country); });
    readOr(KeyLCID, [&] { LCID = dm->ReadInteger(g, KeyLCID); }, [&] { dm->WriteInteger(g, KeyLCID, LCID); });
    if (readOr(KeyMeasurementSystem,
               [&] { MeasurementSystem = QString::number(StrToIntStrict(dm->ReadString(g, KeyMeasurementSystem))); },
               [&] { dm->WriteString(g, KeyMeasurementSystem, measurementSystemText()); }))
        saveAfter = true;
    // Only the low byte is kept, so a stored 258 loads as 2.
    readOr(KeyWindowState, [&] { WindowState = quint8(dm->ReadInteger(g, KeyWindowState) & 0xFF); },
           [&] { dm->WriteInteger(g, KeyWindowState, WindowState); });
    if (readOr(KeyLayoutAllowCustomization,
               [&] { LayoutAllowCustomization = dm->ReadBool(g, KeyLayoutAllowCustomization) != 0; },
               [&] { dm->WriteBool(g, KeyLayoutAllowCustomization, LayoutAllowCustomization); }))
        saveAfter = true;

    // Set when the measurement system or the customization flag was read from the table; all keys
    // are then written back, the measurement system as plain digits. When neither could be read,
    // their defaults have already been written above.
    if (saveAfter)
        SaveAppSettings();
}

void TAppSettings::SaveAppSettings()
{
    // Off after a load that met a locked database. Fields can still change in memory, but a save
    // returns silently and the stored settings keep their values.
    if (!m_saving)
        return;
    TDMAppSettings *dm = GetDMAppSettings();
    const QString &g = GroupName;
    kvdb::TableQuery &q = *dm->QueryAppSettings;
    // All nine keys or none: a refused write leaves the stored settings whole.
    kvdb::Connection &connection = *dm->FDConnectionAppSettings;
    // Started outside the try block: if this throws, there is no transaction to roll back.
    connection.StartTransaction();
    try {
        dm->WriteString(g, KeyShowToolTips, ShowToolTips);
        dm->WriteString(g, KeyCurrentScale, CurrentScale);
        dm->WriteString(g, KeyDefaultCompany, DefaultCompany);
        dm->WriteString(g, KeyVersion, Version);
        dm->WriteString(g, KeyCountry, Country);
        dm->WriteInteger(g, KeyLCID, LCID);
        dm->WriteString(g, KeyMeasurementSystem, measurementSystemText());
        dm->WriteInteger(g, KeyWindowState, WindowState);
        dm->WriteBool(g, KeyLayoutAllowCustomization, LayoutAllowCustomization);
        connection.Commit();
    } catch (...) {
        // The rows posted before the failure went back with the transaction:
        // drop the open edit and read the table again.
        q.Cancel();
        connection.Rollback();
        // A failed re-read is only logged, so that the throw below still passes on the error that
        // stopped the save. The fields in memory keep their new values either way.
        try {
            q.Refresh();
        } catch (const kv::Exception &e) {
            qCWarning(lcAppSettings) << "re-reading the settings failed:" << e.message();
        }
        throw;
    }
}

// Writes the whole set of settings, not just this flag. An exception from the save reaches the
// caller with the field already changed.
void TAppSettings::SetLayoutAllowCustomization(bool flag)
{
    LayoutAllowCustomization = flag;
    SaveAppSettings();
}

TAppSettings *GetAppSettings()
{
    // The pointer is set only at the end, so an error other than a lock frees the half-loaded
    // object and leaves the pointer null; the next call then tries to load again.
    if (!g_appSettings) {
        auto created = std::make_unique<TAppSettings>();
        try {
            created->LoadAppSettings();
        } catch (const kvdb::EEngineError &e) {
            if (!e.busy())
                throw;
            // The lock outlasted the busy time-out: the display and the
            // scales still come up, on the defaults, and the stored settings
            // are left alone for this run.
            qCWarning(lcAppSettings) << "loading the settings failed:" << e.message();
            // A fresh object drops the values read before the lock was met, so the run does not
            // mix stored settings with defaults.
            created = std::make_unique<TAppSettings>();
            created->m_saving = false;
            ReportDatabaseProblem(QStringLiteral("The application settings database \"%1\" is locked by another program.\n\n"
                                                 "Kilvora starts with the default settings, and settings will not be saved "
                                                 "this run.")
                                      .arg(AppSettingsDatabasePath()));
        }
        g_appSettings = created.release();
    }
    return g_appSettings;
}

void ReleaseAppSettings()
{
    // Pointers handed out earlier are invalid from here on. Clearing the global makes a later
    // GetAppSettings load a new object from the table.
    delete g_appSettings;
    g_appSettings = nullptr;
}
