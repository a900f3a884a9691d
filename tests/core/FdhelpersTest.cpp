/*
 * Checks the helpers that create tables from script files, look up tables and columns, apply
 * cached updates and add lookup rows. Most tests share a fixture that opens an SQLite database in
 * a temporary folder and points the data folder search at that same place. A test writes a script
 * there, calls the helper, then asks the open connection what really changed. The scripts are
 * found only because the fixture's schema folder repeats the path that the helper builds from
 * driver, database file and table name.
 */
#include "core/Fdhelpers.h"

#include "KvTestSupport.h"
#include "platform/base/KvException.h"
#include "platform/db/Connection.h"
#include "platform/db/MemTable.h"
#include "platform/db/TableQuery.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvdb;

namespace {

// A private data folder (via XDG_DATA_DIRS) and a database "helpers.sqlite".
class FdhelpersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The old value is kept because the environment belongs to the whole process; TearDown
        // puts it back for the tests that follow.
        m_oldDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.path() + QStringLiteral("/share")));
        m_schema = m_dir.path() + QStringLiteral("/share/kilvora12/SQLite/helpers.sqlite/Schema");
        QDir().mkpath(m_schema);
        db.setParam(QStringLiteral("Database"), m_dir.filePath(QStringLiteral("helpers.sqlite")));
        db.Open();
    }
    void TearDown() override { qputenv("XDG_DATA_DIRS", m_oldDirs); }

    void writeScript(const QString &table, const QByteArray &bytes)
    {
        // The file object closes at the end of this function, so the bytes are on disk before a
        // test calls the helper.
        QFile f(m_schema + QLatin1Char('/') + table + QStringLiteral("_Create.sql"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    int count(const QString &table)
    {
        return db.ExecScalar(QStringLiteral("SELECT count(*) FROM ") + quoteIdentifier(table)).toInt();
    }

    // Members are destroyed in reverse order, so the connection declared below goes first and the
    // folder holding its database file is removed after it.
    QTemporaryDir m_dir{kvtest::sandboxDir() + QStringLiteral("/helpers-XXXXXX")};
    QByteArray m_oldDirs;
    QString m_schema;
    Connection db;
};

} // namespace

TEST_F(FdhelpersTest, existingTableNeedsNoScript)
{
    db.Execute(QStringLiteral("CREATE TABLE present (x)"));
    // No script was written, so true can only come from finding the table. The upper-case name
    // shows that the lookup ignores case.
    EXPECT_TRUE(CreateTableFromScript(db, QStringLiteral("PRESENT")));
}

TEST_F(FdhelpersTest, missingTableWithoutScriptStaysMissing)
{
    EXPECT_FALSE(CreateTableFromScript(db, QStringLiteral("absent")));
    EXPECT_FALSE(TableExists(db, QStringLiteral("absent")));
}

TEST_F(FdhelpersTest, scriptRunsOnceWhileTheTableIsMissing)
{
    writeScript(QStringLiteral("made"), "CREATE TABLE made (x INTEGER);\nINSERT INTO made VALUES (1);\n");
    EXPECT_TRUE(CreateTableFromScript(db, QStringLiteral("made")));
    // The second call finds the table and leaves the script alone; a second run would fail on
    // CREATE TABLE or add another row.
    EXPECT_TRUE(CreateTableFromScript(db, QStringLiteral("made")));
    EXPECT_EQ(count(QStringLiteral("made")), 1);
}

TEST_F(FdhelpersTest, failingScriptIsSilentAndLeavesNothingBehind)
{
    // Two valid statements stand before the invalid one. The absence of "side" proves that their
    // effect does not survive the failure.
    writeScript(QStringLiteral("broken"), "CREATE TABLE broken (x); CREATE TABLE side (y); NOT SQL AT ALL;");
    bool result = true;
    EXPECT_NO_THROW(result = CreateTableFromScript(db, QStringLiteral("broken")));
    EXPECT_FALSE(result);
    EXPECT_FALSE(TableExists(db, QStringLiteral("side")));
}

TEST_F(FdhelpersTest, byteOrderMarkSelectsTheScriptEncoding)
{
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    // The encoder puts the byte order mark before the text. The accented letter is E9 00 here but
    // C3 A9 in UTF-8, so reading it back intact proves the right decoding.
    const QByteArray bytes = utf16(QStringLiteral("CREATE TABLE wide (x); INSERT INTO wide VALUES ('\u00e9');"));
    writeScript(QStringLiteral("wide"), bytes);
    EXPECT_TRUE(CreateTableFromScript(db, QStringLiteral("wide")));
    EXPECT_EQ(db.ExecScalar(QStringLiteral("SELECT x FROM wide")).toString(), QStringLiteral("\u00e9"));
    // The literal is split because the C of CREATE is a hex digit and would otherwise be read as
    // part of the \xBF escape.
    writeScript(QStringLiteral("utf8"), "\xEF\xBB\xBF" "CREATE TABLE utf8 (x);");
    EXPECT_TRUE(CreateTableFromScript(db, QStringLiteral("utf8")));
}

TEST_F(FdhelpersTest, scriptPathIsBuiltFromDriverDatabaseFileAndTable)
{
    EXPECT_EQ(TableScriptPath(db, QStringLiteral("scale_port")), m_schema + QStringLiteral("/scale_port_Create.sql"));
    // Without a Database parameter the file name part is empty, which leaves the double slash in
    // the expected path.
    Connection bare;
    EXPECT_EQ(TableScriptPath(bare, QStringLiteral("t")),
              m_dir.path() + QStringLiteral("/share/kilvora12/SQLite//Schema/t_Create.sql"));
}

TEST_F(FdhelpersTest, shippedAppSettingsScriptIsFoundBelowTheStagedDataFolder)
{
    // The private folder has no script for this table, so the search must go back to the folders
    // set for the test run.
    qputenv("XDG_DATA_DIRS", m_oldDirs);
    Connection app;
    app.setParam(QStringLiteral("Database"), m_dir.filePath(QStringLiteral("app-settings.sqlite")));
    app.Open();
    EXPECT_TRUE(CreateTableFromScript(app, QStringLiteral("app_settings")));
    EXPECT_TRUE(ColumnExists(app, QStringLiteral("app_settings"), QStringLiteral("data_type")));
}

TEST_F(FdhelpersTest, otherDriversHaveNoTableTest)
{
    // sqlite_master exists in every SQLite database, so false here comes from the driver name
    // alone.
    db.setDriverName(QStringLiteral("Ora"));
    EXPECT_FALSE(TableExists(db, QStringLiteral("sqlite_master")));
}

TEST_F(FdhelpersTest, columnExistsAnswersFalseInsteadOfRaising)
{
    db.Execute(QStringLiteral("CREATE TABLE scale_port (name TEXT, baud_rate INTEGER)"));
    EXPECT_TRUE(ColumnExists(db, QStringLiteral("scale_port"), QStringLiteral("BAUD_RATE")));
    EXPECT_FALSE(ColumnExists(db, QStringLiteral("scale_port"), QStringLiteral("device_layer")));
    EXPECT_FALSE(ColumnExists(db, QStringLiteral("no_table"), QStringLiteral("name")));
    // Pasted in unescaped, this name would close the quoted identifier and comment out the rest,
    // and the answer would be true for scale_port.
    EXPECT_FALSE(ColumnExists(db, QStringLiteral("scale_port\" --"), QStringLiteral("name")));
    db.setDriverName(QStringLiteral("MySQL"));
    EXPECT_FALSE(ColumnExists(db, QStringLiteral("scale_port"), QStringLiteral("name")));
    // The driver name is restored first, so the last check depends only on the closed connection.
    db.setDriverName(QStringLiteral("SQLite"));
    db.Close();
    EXPECT_FALSE(ColumnExists(db, QStringLiteral("scale_port"), QStringLiteral("name")));
}

TEST_F(FdhelpersTest, applyCachedUpdatesResults)
{
    // The trigger makes a row fail by its value alone: n = -1 is rejected, n = 5 is accepted.
    db.ExecScript(QStringLiteral("CREATE TABLE t (name TEXT, n INTEGER);"
                                 "CREATE TRIGGER no_neg BEFORE INSERT ON t WHEN NEW.n < 0 BEGIN SELECT RAISE(ABORT, 'negative'); END;"));
    EXPECT_EQ(ApplyCachedUpdates(nullptr, 0), -1);
    TableQuery q;
    q.setConnection(&db);
    q.setTableName(QStringLiteral("t"));
    EXPECT_EQ(ApplyCachedUpdates(&q, 0), -1); // cached updates off
    q.setCachedUpdates(true);
    q.Open();
    EXPECT_EQ(ApplyCachedUpdates(&q, 0), 0); // nothing pending

    int reconciled = 0;
    q.OnReconcileError = [&](Dataset &, const QString &) { ++reconciled; };
    q.Append();
    q.FieldByName(QStringLiteral("n")).SetAsInteger(-1);
    q.Post();
    // The result counts the failed row. It stays pending, so it can be corrected and applied
    // again.
    EXPECT_EQ(ApplyCachedUpdates(&q, 0), 1);
    EXPECT_EQ(reconciled, 1);
    EXPECT_TRUE(q.UpdatesPending());
    EXPECT_EQ(count(QStringLiteral("t")), 0);

    // This edits the insert that was refused. One row in the table afterwards shows that it went
    // in as a single insert.
    q.Edit();
    q.FieldByName(QStringLiteral("n")).SetAsInteger(5);
    q.Post();
    EXPECT_EQ(ApplyCachedUpdates(&q, 0), 0);
    EXPECT_FALSE(q.UpdatesPending());
    EXPECT_EQ(count(QStringLiteral("t")), 1);

    // A failing apply (the connection is gone) is -1, not success.
    q.Edit();
    q.FieldByName(QStringLiteral("n")).SetAsInteger(6);
    q.Post();
    db.Close();
    EXPECT_EQ(ApplyCachedUpdates(&q, 0), -1);
    EXPECT_TRUE(q.UpdatesPending());
}

TEST(Fdhelpers, appendLookupRowConvertsTheKeyToTheFieldType)
{
    MemTable table;
    table.Open();
    AppendLookupRow(table, QStringLiteral("2"), QStringLiteral("UDP"));
    // The key is passed as the text "2" but stored as the 64-bit integer 2.
    EXPECT_EQ(table.FieldByName(QStringLiteral("ID")).Value(), QVariant(qint64(2)));
    EXPECT_EQ(table.FieldByName(QStringLiteral("Description")).AsString(), QStringLiteral("UDP"));
    // "two" cannot be converted, and the half-made row must be dropped: the table is back in
    // Browse with the one earlier row.
    EXPECT_THROW(AppendLookupRow(table, QStringLiteral("two"), QStringLiteral("bad")), kv::EConvertError);
    EXPECT_EQ(table.State(), DataSetState::Browse);
    EXPECT_EQ(table.RecordCount(), 1);
}
