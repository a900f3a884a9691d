// Runs every shipped scale table script on an empty database and checks the
// columns the store reads and writes, plus the keys that guard the one-row tables.
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace {

// Pairs a table with its columns in the order its script declares them.
struct TableColumns
{
    const char *table;
    QStringList columns;
};

// The column order matters, because the lists are compared whole with what the database reports.
// The table name also gives the script's file name, so scale_port is looked for in
// scale_port_Create.sql. A new script needs an entry here, or the test that compares the folder
// with this list fails.
const TableColumns kTables[] = {
    {"scale_general",
     {"name", "type", "description", "measurement_system", "increment_size", "certification_date",
      "certification_id", "certified_by", "inspection_date", "inspection_id", "inspected_by"}},
    {"kilvora",
     {"name", "caption_format", "background_color", "pixel_color_on", "pixel_color_off",
      "pixel_color_error", "pixel_color_motion", "height", "width", "scale_type", "style_name",
      "display_mode", "background_visible", "rotation_angle"}},
    {"scale_port",
     {"name", "device_layer", "port_name", "ip_address", "tcp_port", "mode", "baud_rate", "parity",
      "data_bits", "stop_bits", "time_out", "delay_after_port_close"}},
    {"scale_data_packet",
     {"name", "start_condition", "start_string", "end_condition", "end_string", "length"}},
    {"scale_condition",
     {"row_id", "name", "description", "msg", "condition_str", "pos", "enabled", "severity"}},
    {"scale_server", {"name", "port", "update_interval"}},
    {"scale_udp_client", {"name", "ip_address", "port", "enabled", "format", "format_string"}},
    {"scale_remote_display_port",
     {"name", "device_layer", "port_name", "ip_address", "tcp_port", "mode", "baud_rate", "parity",
      "data_bits", "stop_bits", "time_out", "delay_after_port_close", "send_raw_string"}},
    {"kilvora_scale_animation",
     {"name", "transition_effect", "transition_effect_mode", "interval", "enabled"}},
    {"kilvora_scale_caption",
     {"name", "pos_factor_x", "pos_factor_y", "font_color", "font_name", "font_size", "font_style",
      "rotation_angle", "use_own_font", "visible"}},
    {"kilvora_scale_layout",
     {"name", "pos_factor_x", "pos_factor_y", "pos_type", "pos_x", "pos_y", "height",
      "height_factor", "stretch", "width", "width_factor"}},
};

// Returns the first folder under XDG_DATA_DIRS that holds the scripts, or an empty string when
// none does. An unset variable splits into one empty entry, so the search then looks from the root
// folder.
QString schemaDir()
{
    const QStringList dirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'));
    for (const QString &d : dirs) {
        const QString dir = d + QStringLiteral("/kilvora12/SQLite/scale-settings.sqlite/Schema");
        if (QDir(dir).exists())
            return dir;
    }
    return {};
}

// Lets unique_ptr close the connection when a test leaves early through an ASSERT; it is not
// called for a null pointer.
struct DbCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

// Each call gives a separate database that vanishes with its handle, so a script run on it cannot
// lean on a table made by another script.
Db openMemory()
{
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    return Db(db);
}

// Runs the whole script text, every statement in it.
std::string runScript(sqlite3 *db, const QString &path)
{
    QFile f(path);
    // Errors come back as text and success as an empty string, so a comparison with "" prints the
    // reason when it fails.
    if (!f.open(QIODevice::ReadOnly))
        return "cannot read " + path.toStdString();
    char *err = nullptr;
    if (sqlite3_exec(db, f.readAll().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        // Copied before sqlite3_free, since the message belongs to SQLite's own allocator.
        std::string msg = err ? err : "error";
        sqlite3_free(err);
        return msg;
    }
    return {};
}

// Gives the column names in declared order; an unknown table has no rows in table_info and so
// gives an empty list.
QStringList columnsOf(sqlite3 *db, const char *table)
{
    QStringList cols;
    sqlite3_stmt *st = nullptr;
    const QByteArray sql = QByteArray("PRAGMA table_info(\"") + table + "\")";
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    // A failed prepare leaves st null, which skips the loop; finalizing null does nothing. Column
    // 1 of table_info is the name, column 0 the position.
    while (st && sqlite3_step(st) == SQLITE_ROW)
        cols << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    return cols;
}

int exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

} // namespace

TEST(ScaleSchema, everyScriptCreatesItsTableWithExactlyTheStoredColumns)
{
    const QString dir = schemaDir();
    ASSERT_FALSE(dir.isEmpty()) << "scale-settings scripts are not staged";
    for (const TableColumns &t : kTables) {
        SCOPED_TRACE(t.table);
        Db db = openMemory();
        const QString path = dir + QLatin1Char('/') + QLatin1String(t.table) + QStringLiteral("_Create.sql");
        EXPECT_EQ(runScript(db.get(), path), "");
        EXPECT_EQ(columnsOf(db.get(), t.table), t.columns);
    }
}

TEST(ScaleSchema, scriptsShipNoOtherTable)
{
    const QDir dir(schemaDir());
    QStringList expected;
    for (const TableColumns &t : kTables)
        expected << QLatin1String(t.table) + QStringLiteral("_Create.sql");
    // The folder listing is sorted by name while kTables is not, so both sides need the same order
    // before they are compared.
    expected.sort();
    EXPECT_EQ(dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name), expected);
}

TEST(ScaleSchema, oneRowTablesRefuseASecondRowOfTheSameScale)
{
    const QString dir = schemaDir();
    for (const TableColumns &t : kTables) {
        // This table holds several rows for one scale, as the next test shows, so the one-row rule
        // does not apply.
        if (QLatin1String(t.table) == QLatin1String("scale_condition"))
            continue;
        SCOPED_TRACE(t.table);
        Db db = openMemory();
        ASSERT_EQ(runScript(db.get(), dir + QLatin1Char('/') + QLatin1String(t.table) + QStringLiteral("_Create.sql")), "");
        const QByteArray insert = QByteArray("INSERT INTO ") + t.table + " (name) VALUES ('Scale1')";
        EXPECT_EQ(exec(db.get(), insert.constData()), SQLITE_OK);
        // The low byte of an extended result code is the primary code. A unique violation may come
        // as 2067, which is 8 * 256 + 19, and the mask leaves 19, SQLITE_CONSTRAINT.
        EXPECT_EQ(exec(db.get(), insert.constData()) & 0xff, SQLITE_CONSTRAINT);
        // Checked separately because SQLite treats NULLs as distinct in a unique key and accepts
        // them in a text primary key, so only a NOT NULL rule stops nameless rows.
        const QByteArray nullName = QByteArray("INSERT INTO ") + t.table + " (name) VALUES (NULL)";
        EXPECT_EQ(exec(db.get(), nullName.constData()) & 0xff, SQLITE_CONSTRAINT);
    }
}

TEST(ScaleSchema, conditionRowsGetTheirRowIdFromTheDatabaseAndAreIndexedByName)
{
    Db db = openMemory();
    ASSERT_EQ(runScript(db.get(), schemaDir() + QStringLiteral("/scale_condition_Create.sql")), "");
    ASSERT_EQ(exec(db.get(), "INSERT INTO scale_condition (name, description) VALUES ('Scale1','Negative')"), SQLITE_OK);
    ASSERT_EQ(exec(db.get(), "INSERT INTO scale_condition (name, description) VALUES ('Scale1','Gross')"), SQLITE_OK);
    // Neither insert names a row_id, so the database numbers them 1 and 2.
    EXPECT_EQ(sqlite3_last_insert_rowid(db.get()), 2);

    sqlite3_stmt *st = nullptr;
    // Automatic indexes have a NULL sql column, which LIKE does not match, so this counts just
    // indexes made by a CREATE INDEX on name alone.
    sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='scale_condition' "
                                 "AND sql LIKE '%(name)%'", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    // Must come before db goes out of scope, because sqlite3_close refuses to close a connection
    // with an open statement.
    sqlite3_finalize(st);
}
