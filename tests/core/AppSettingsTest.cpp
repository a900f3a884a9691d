/*
 * Exercises the settings kept in the SQLite table app_settings, both through the typed settings
 * object and through the data module that reads and writes single values by group and id. A
 * separate connection to the same file plants rows and reads back what was stored, so the
 * expectations rest on the database and not on what the objects hold in memory. The settings are
 * loaded when the getter makes the object, so rows have to be planted before the first call of
 * GetAppSettings. Later tests lock, replace or damage the file and check what the run falls back
 * to.
 */
#include "core/AppFolders.h"
#include "core/Appsettings.h"
#include "core/DMAppSettings.h"
#include "core/Fdhelpers.h"
#include "core/Winhelpers.h"

#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/db/Connection.h"
#include "platform/db/TableQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

using namespace kvdb;

namespace {

// Each test starts in an empty home and without the stores an earlier test
// of the same process made.
class AppSettingsTest : public ::testing::Test
{
protected:
    // The fixture creates the table itself, so that a test can plant rows before the application
    // has touched the database.
    void SetUp() override
    {
        releaseStores();
        peek.setParam(QStringLiteral("Database"), GetAppDocumentsFolder() + QStringLiteral("/app-settings.sqlite"));
        peek.Open();
        ASSERT_TRUE(CreateTableFromScript(peek, QStringLiteral("app_settings")));
    }

    void seed(const QString &group, const QString &id, int dataType, const QString &value)
    {
        // "group" is an SQL keyword and has to be quoted wherever it is used as a column name.
        peek.Execute(QStringLiteral("INSERT INTO app_settings (\"group\", id, data_type, value) VALUES (?1, ?2, ?3, ?4)"),
                     {group, id, dataType, value});
    }
    // The group must be spelled 'App' exactly, while the id matches in any case. A column name
    // cannot be bound as a parameter, so it is quoted and put into the text; the id is bound as
    // ?1.
    QString stored(const QString &id, const QString &column = QStringLiteral("value"))
    {
        return peek.ExecScalar(QStringLiteral("SELECT %1 FROM app_settings WHERE \"group\" = 'App' AND id = ?1 COLLATE NOCASE")
                                   .arg(quoteIdentifier(column)),
                               {id})
            .toString();
    }
    int rows() { return peek.ExecScalar(QStringLiteral("SELECT count(*) FROM app_settings")).toInt(); }

    void TearDown() override { releaseStores(); }
    // The settings object goes before the data module, in the same order in which the program
    // releases them.
    static void releaseStores()
    {
        ReleaseAppSettings();
        ReleaseDMAppSettings();
    }

    Connection peek;
};

} // namespace

TEST_F(AppSettingsTest, firstStartWritesNineDefaults)
{
    TAppSettings *s = GetAppSettings();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(rows(), 9);
    struct Expect
    {
        const char *id;
        QString value;
        int dataType;
    };
    // The expected value depends on the machine's locale, so it is worked out at run time.
    const QString ms = IsUSMeasurementSystem() ? QStringLiteral("1") : QStringLiteral("0");
    // The data type belongs to the row: 1 stands with the text values, 3 with LCID and
    // WindowState, and 5 with the customisation switch. That switch is stored as "0", whereas
    // ShowToolTips is the text "True".
    const Expect table[] = {
        {"ShowToolTips", QStringLiteral("True"), 1}, {"CurrentScale", QStringLiteral("Scale1"), 1},
        {"DefaultCompany", QString(), 1},            {"Version", QString(), 1},
        {"Country", GetUserLanguageName(), 1},       {"MeasurementSystem", ms, 1},
        {"LCID", QStringLiteral("0"), 3},            {"WindowState", QStringLiteral("0"), 3},
        {"LayoutAllowCustomization", QStringLiteral("0"), 5},
    };
    for (const Expect &e : table) {
        EXPECT_EQ(stored(QString::fromLatin1(e.id)), e.value) << e.id;
        EXPECT_EQ(stored(QString::fromLatin1(e.id), QStringLiteral("data_type")).toInt(), e.dataType) << e.id;
    }
    EXPECT_EQ(s->MeasurementSystem, ms);
    EXPECT_FALSE(s->LayoutAllowCustomization);
}

TEST_F(AppSettingsTest, keyThatDiffersOnlyInCaseIsUpdatedInPlace)
{
    // If the load compared keys by case, it would add its own App/CurrentScale beside this row and
    // the count below would be 10 instead of 9.
    seed(QStringLiteral("APP"), QStringLiteral("currentscale"), 1, QStringLiteral("Scale7"));
    TAppSettings *s = GetAppSettings();
    EXPECT_EQ(s->CurrentScale, QStringLiteral("Scale7"));
    s->CurrentScale = QStringLiteral("Scale8");
    s->SaveAppSettings();
    EXPECT_EQ(rows(), 9);
    // The joined text shows that the group and the id keep their planted spelling and that the
    // value alone has changed.
    EXPECT_EQ(peek.ExecScalar(QStringLiteral("SELECT \"group\" || '/' || id || '=' || value FROM app_settings WHERE id = 'currentscale'"))
                  .toString(),
              QStringLiteral("APP/currentscale=Scale8"));
}

TEST_F(AppSettingsTest, tableRefusesASecondRowForTheSameKeyInAnotherCase)
{
    seed(QStringLiteral("App"), QStringLiteral("Version"), 1, QStringLiteral("a"));
    EXPECT_THROW(seed(QStringLiteral("app"), QStringLiteral("VERSION"), 1, QStringLiteral("b")), kv::EDatabaseError);
}

TEST_F(AppSettingsTest, measurementSystemIsNormalisedAndWrittenBack)
{
    seed(QStringLiteral("App"), QStringLiteral("MeasurementSystem"), 1, QStringLiteral("01"));
    // Loading is enough to turn "01" into "1" in the table; no save is called here.
    EXPECT_EQ(GetAppSettings()->MeasurementSystem, QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("MeasurementSystem")), QStringLiteral("1"));
}

TEST_F(AppSettingsTest, writeIntegerOverAStringRowKeepsItsDataType)
{
    TDMAppSettings *dm = GetDMAppSettings();
    dm->WriteString(QStringLiteral("App"), QStringLiteral("Counter"), QStringLiteral("5"));
    // The row is found in spite of the different case and its value goes from "5" to "6", but the
    // type 1 given by WriteString stays. Reading it as an integer converts the text, and a missing
    // key reads as 0 or as an empty string.
    dm->WriteInteger(QStringLiteral("app"), QStringLiteral("counter"), 6);
    EXPECT_EQ(stored(QStringLiteral("Counter"), QStringLiteral("data_type")).toInt(), 1);
    EXPECT_EQ(dm->ReadInteger(QStringLiteral("App"), QStringLiteral("Counter")), 6);
    EXPECT_EQ(dm->ReadInteger(QStringLiteral("App"), QStringLiteral("Missing")), 0);
    EXPECT_EQ(dm->ReadString(QStringLiteral("App"), QStringLiteral("Missing")), QString());
}

TEST_F(AppSettingsTest, customisationSwitchSurvivesARestart)
{
    // The setter stores the value at once, without a call of SaveAppSettings.
    GetAppSettings()->SetLayoutAllowCustomization(true);
    EXPECT_EQ(stored(QStringLiteral("LayoutAllowCustomization")), QStringLiteral("1"));
    TAppSettings again; // what the next start loads
    again.LoadAppSettings();
    EXPECT_TRUE(again.LayoutAllowCustomization);
}

TEST_F(AppSettingsTest, valueThatIsNoNumberFallsBackToTheDefaultAndIsRepaired)
{
    seed(QStringLiteral("App"), QStringLiteral("LCID"), 3, QStringLiteral("abc"));
    // 258 is 256 + 2, so keeping the low 8 bits leaves 2.
    seed(QStringLiteral("App"), QStringLiteral("WindowState"), 3, QStringLiteral("258"));
    TAppSettings *s = nullptr;
    EXPECT_NO_THROW(s = GetAppSettings());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->LCID, 0);
    EXPECT_EQ(stored(QStringLiteral("LCID")), QStringLiteral("0"));
    EXPECT_EQ(s->WindowState, 2); // low 8 bits
    // The tolerance lies in the settings object. The data module itself throws when a stored text,
    // here the language name in Country, is not a number.
    EXPECT_THROW(GetDMAppSettings()->ReadInteger(QStringLiteral("App"), QStringLiteral("Country")), kv::EConvertError);
}

TEST_F(AppSettingsTest, saveIsAllOrNothing)
{
    TAppSettings *s = GetAppSettings();
    // The trigger refuses just one update, WindowState to '3'. The change of ShowToolTips in the
    // same save is acceptable by itself, so it shows whether the whole save is undone.
    peek.ExecScript(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON app_settings WHEN NEW.id = 'WindowState' AND NEW.value = '3' "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    s->ShowToolTips = QStringLiteral("False");
    s->WindowState = 3;
    EXPECT_THROW(s->SaveAppSettings(), kv::EDatabaseError);
    EXPECT_EQ(stored(QStringLiteral("ShowToolTips")), QStringLiteral("True"));
    TDMAppSettings *dm = GetDMAppSettings();
    // After the failed save the query must be out of its edit state and show the stored value
    // again, otherwise the next save would start from leftovers.
    EXPECT_EQ(dm->QueryAppSettings->State(), DataSetState::Browse);
    EXPECT_EQ(dm->ReadString(QStringLiteral("App"), QStringLiteral("ShowToolTips")), QStringLiteral("True"));
    // The object still holds "False" for ShowToolTips, so the second save writes both changes once
    // WindowState has a value that the trigger lets through.
    s->WindowState = 2;
    s->SaveAppSettings();
    EXPECT_EQ(stored(QStringLiteral("ShowToolTips")), QStringLiteral("False"));
    EXPECT_EQ(stored(QStringLiteral("WindowState")), QStringLiteral("2"));
}

TEST_F(AppSettingsTest, databaseVersionIsTheSqliteLibrarysOrEmptyWhenDisconnected)
{
    TDMAppSettings dm;
    EXPECT_EQ(dm.objectName(), QStringLiteral("DMAppSettings"));
    EXPECT_EQ(dm.GetDatabaseVersion(), QString::fromLatin1(sqlite3_libversion()));
    dm.QueryAppSettings->Close();
    dm.FDConnectionAppSettings->Close();
    EXPECT_EQ(dm.GetDatabaseVersion(), QString());
}

TEST_F(AppSettingsTest, moduleThatCannotOpenItsDatabaseIsNotKept)
{
    // A folder where the database file should be: the connection cannot open it.
    peek.Close();
    const QString file = GetAppDocumentsFolder() + QStringLiteral("/app-settings.sqlite");
    QFile::remove(file);
    QDir().mkpath(file);
    // A getter that throws must not keep the half-made module. The last call below shows this:
    // with the folder gone, the same getter succeeds.
    EXPECT_THROW(GetDMAppSettings(), kv::EDatabaseError);
    EXPECT_THROW(GetAppSettings(), kv::EDatabaseError);
    QDir(file).removeRecursively();
    EXPECT_NE(GetAppSettings(), nullptr);
}

// Another program holds "app-settings.sqlite" past the busy time-out at
// start: the run comes up on the defaults, says which file is locked, and
// leaves the stored settings alone; once the lock is gone the database
// answers again.
TEST_F(AppSettingsTest, aSettingsDatabaseLockedAtStartGivesTheDefaultsAndSavesNothing)
{
    seed(QStringLiteral("App"), QStringLiteral("LayoutAllowCustomization"), 5, QStringLiteral("1"));
    struct Lock
    {
        const char *what;
        QStringList sql;
    };
    // BEGIN EXCLUSIVE also shuts out readers in SQLite's rollback-journal mode, while an immediate
    // transaction with an update holds back other writers. Setting value to itself takes the write
    // lock without changing the data.
    const Lock locks[] = {
        {"exclusive", {QStringLiteral("BEGIN EXCLUSIVE")}},
        {"writing", {QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("UPDATE app_settings SET value = value")}},
    };
    for (const Lock &lock : locks) {
        SCOPED_TRACE(lock.what);
        // The data module is not released here, so the second pass runs with the module that the
        // first pass made near its end.
        ReleaseAppSettings();
        QStringList told;
        kv::ScopedPromptHandler answer([&told](const kv::PromptRequest &r) {
            told << r.text;
            return kv::PromptButton::Ok;
        });
        const int rowsBefore = rows();
        for (const QString &sql : lock.sql)
            peek.Execute(sql);

        TAppSettings *s = nullptr;
        ASSERT_NO_THROW(s = GetAppSettings());
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->Saving());
        EXPECT_FALSE(s->LayoutAllowCustomization); // the default, not the stored "1"
        // With saving switched off the setter must neither throw nor write; the stored "1" is
        // checked after the lock is gone.
        EXPECT_NO_THROW(s->SetLayoutAllowCustomization(false));
        // The message is looked for only after the event loop has run, and exactly one is expected
        // for the whole start.
        QCoreApplication::processEvents();
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told.first().contains(AppSettingsDatabasePath())) << told.first().toStdString();
        EXPECT_TRUE(told.first().contains(QStringLiteral("locked"))) << told.first().toStdString();
        EXPECT_TRUE(told.first().contains(QStringLiteral("will not be saved this run"))) << told.first().toStdString();

        peek.Execute(QStringLiteral("ROLLBACK"));
        EXPECT_EQ(stored(QStringLiteral("LayoutAllowCustomization")), QStringLiteral("1"));
        EXPECT_EQ(rows(), rowsBefore);
        EXPECT_NO_THROW(GetDMAppSettings()->GetDatabaseVersion());
        TAppSettings next; // the next start
        next.LoadAppSettings();
        EXPECT_TRUE(next.LayoutAllowCustomization);
    }
}

// A lock that goes within the busy time-out is waited for.
TEST_F(AppSettingsTest, aLockReleasedWithinTheBusyTimeOutIsWaitedFor)
{
    seed(QStringLiteral("App"), QStringLiteral("LayoutAllowCustomization"), 5, QStringLiteral("1"));
    Connection holder;
    holder.setParam(QStringLiteral("Database"), AppSettingsDatabasePath());
    holder.Open();
    holder.Execute(QStringLiteral("BEGIN EXCLUSIVE"));
    // The holder connection is used by this thread alone until the join, while the main thread
    // waits inside GetAppSettings for the lock to go.
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.Execute(QStringLiteral("ROLLBACK"));
    });
    QStringList told;
    kv::ScopedPromptHandler answer([&told](const kv::PromptRequest &r) {
        told << r.text;
        return kv::PromptButton::Ok;
    });
    TAppSettings *s = nullptr;
    EXPECT_NO_THROW(s = GetAppSettings());
    // The join comes before the first ASSERT, because leaving the test with a joinable thread
    // would end the process through std::terminate.
    release.join();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->Saving());
    EXPECT_TRUE(s->LayoutAllowCustomization);
    QCoreApplication::processEvents();
    EXPECT_TRUE(told.isEmpty());
    EXPECT_EQ(rows(), 9);
}

TEST_F(AppSettingsTest, aGarbledSettingsDatabaseIsKeptAsideAndTheRunGoesOnWithTheDefaults)
{
    seed(QStringLiteral("App"), QStringLiteral("LayoutAllowCustomization"), 5, QStringLiteral("1"));
    peek.Close();
    QByteArray garbled;
    {
        QFile file(AppSettingsDatabasePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // An SQLite file starts with a header of 100 bytes, and this overwrites just that.
        // ReadWrite does not truncate, so the rest of the file stays and is read back for the
        // comparison with the copy.
        file.write(QByteArray(100, 'x'));
        file.seek(0);
        garbled = file.readAll();
    }
    QStringList told;
    kv::ScopedPromptHandler answer([&told](const kv::PromptRequest &r) {
        told << r.text;
        return kv::PromptButton::Ok;
    });
    TAppSettings *s = nullptr;
    ASSERT_NO_THROW(s = GetAppSettings());
    // Unlike with a locked file, saving stays on, since a new database takes the place of the
    // damaged one.
    EXPECT_TRUE(s->Saving());
    EXPECT_FALSE(s->LayoutAllowCustomization);
    QCoreApplication::processEvents();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(AppSettingsDatabasePath())) << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("not a database"))) << told.first().toStdString();
    const QDir folder(GetAppDocumentsFolder());
    const QStringList copies = folder.entryList({QStringLiteral("app-settings-damaged-*.sqlite")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(told.first().contains(folder.filePath(copies.first())));
    QFile copy(folder.filePath(copies.first()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), garbled);
    peek.Open();
    EXPECT_EQ(rows(), 9);
}
