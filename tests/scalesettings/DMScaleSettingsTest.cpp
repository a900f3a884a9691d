// The scale settings store: first start, new scales and their defaults,
// deleting, refused writes, older databases, the lookup and port lists.
#include "ScaleStoreTestSupport.h"

#include "core/Winhelpers.h"
#include "platform/base/KvException.h"
#include "platform/db/DataSource.h"
#include "platform/db/MemTable.h"
#include "scalesettings/KvLookupListModel.h"
#include "scalesettings/ScaleRowDefaults.h"

#include "KvTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>

namespace {

// Moves the table's own cursor, which ends up behind the last row. A caller that needs a current
// row afterwards has to position the table again.
QStringList rowsOf(kvdb::Dataset *table, const QString &field = QStringLiteral("Description"))
{
    QStringList out;
    for (table->First(); !table->Eof(); table->Next())
        out << table->FieldByName(field).AsString();
    return out;
}

} // namespace

// Run whole, a test program makes the one store once; each test still starts
// without what an earlier one changed in it, in every round of --gtest_repeat too.
TEST(ScaleStoreSandboxTest, eachTestStartsWithTheStoreAsANewProgramHasIt)
{
    const QString left = QStringLiteral("left by an earlier test");
    // The test starts its own program again with this variable set, and the child takes this
    // branch once per round. In round one the check passes trivially. In round two, in the same
    // process, it fails if the instance from round one is still alive with its changed text.
    if (qEnvironmentVariableIsSet("KV_STORE_CHILD")) {
        TDMScaleSettings *store = GetScaleSettings();
        EXPECT_NE(store->CommandRead.toStdString(), left.toStdString());
        // Changed and not posted: only the instance holds it.
        store->CommandRead = left;
        return;
    }
    EXPECT_EQ(kvtest::runThisTestInAChild({{QStringLiteral("KV_STORE_CHILD"), QStringLiteral("1")}},
                                          {QStringLiteral("--gtest_repeat=2")}),
              0);
}

// The store goes after each test before the core's modules, as the program
// releases them at its end.
TEST(ScaleStoreSandboxTest, theStoreAndTheCoreModulesAreReleasedAfterEachTestInTheProgramsOrder)
{
    std::vector<std::string> names;
    for (const kvtest::ModuleRelease &module : kvtest::moduleReleases())
        names.emplace_back(module.name);
    // Comparing whole vectors checks the order as well as the names, and also that no further
    // module is registered.
    EXPECT_EQ(names, (std::vector<std::string>{"ReleaseScaleSettings", "FreeDMSystem", "ReleaseAppSettings",
                                               "ReleaseDMAppSettings"}));
}

TEST_F(ScaleStoreTest, firstStartCreatesTheFileAndAllElevenTables)
{
    // Makes sure that the file found below was created by opening the store and was not there
    // before.
    ASSERT_FALSE(QFileInfo::exists(databasePath()));
    TDMScaleSettings &s = store();
    EXPECT_TRUE(QFileInfo::exists(databasePath()));
    for (const QString &table : kScaleTables)
        EXPECT_TRUE(db().TableExists(table)) << table.toStdString();

    EXPECT_EQ(s.objectName(), QStringLiteral("DMScaleSettings"));
    for (kvdb::TableQuery *q : s.Queries()) {
        EXPECT_TRUE(q->Active()) << q->objectName().toStdString();
        EXPECT_TRUE(q->IsEmpty()) << q->objectName().toStdString();
        // Each query must be a child of the store under its own object name, because it can be
        // looked up by that name.
        EXPECT_EQ(s.findChild<kvdb::TableQuery *>(q->objectName()), q);
    }
    // The stale entry shows that the list is replaced even when there are no names to put into it.
    QStringList names{QStringLiteral("stale")};
    s.GetScaleNames(names);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(s.GetScaleName(), QString());
    EXPECT_EQ(s.CommandRead, QString());
}

TEST_F(ScaleStoreTest, addScaleOnAnEmptyStoreWritesOneRowPerTableWithEveryDefault)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    EXPECT_EQ(s.GetScaleName(), QStringLiteral("Scale1"));

    // The measurement system, font and text colour come from the machine the test runs on, so the
    // expected defaults are worked out here and not written as constants.
    const bool us = IsUSMeasurementSystem();
    const QFont font = QGuiApplication::font();
    struct Expected
    {
        QString table;
        QList<QPair<QString, QVariant>> columns; // null QVariant: not written
    };
    const QVariant none;
    const QList<Expected> expected = {
        {"scale_general",
         {{"type", 15}, {"description", "Scale1"}, {"measurement_system", us ? 1 : 0}, {"increment_size", us ? 20.0 : 10.0},
          {"certification_date", none}, {"certification_id", none}, {"certified_by", none}, {"inspection_date", none},
          {"inspection_id", none}, {"inspected_by", none}}},
        {"kilvora",
         {{"caption_format", "000000"}, {"background_color", 0}, {"pixel_color_on", 65280}, {"pixel_color_off", 13056},
          {"pixel_color_error", 255}, {"pixel_color_motion", 16777215}, {"height", 38}, {"width", 150}, {"scale_type", 1},
          {"style_name", "Classic"}, {"display_mode", 1}, {"background_visible", 1}, {"rotation_angle", 2}}},
        {"scale_port",
         {{"device_layer", 0}, {"port_name", "Not connected"}, {"ip_address", none}, {"tcp_port", none}, {"mode", none},
          {"baud_rate", 9600}, {"parity", 0}, {"data_bits", 8}, {"stop_bits", 1}, {"time_out", 5000},
          {"delay_after_port_close", 0}}},
        {"scale_data_packet",
         {{"start_condition", 1}, {"start_string", "^B"}, {"end_condition", 1}, {"end_string", "^J"}, {"length", 0}}},
        {"scale_condition",
         {{"description", "Negative"}, {"msg", "Negative"}, {"condition_str", "-"}, {"pos", 0}, {"enabled", 1},
          {"severity", 0}}},
        {"scale_server", {{"port", 0}, {"update_interval", 1000}}},
        {"scale_udp_client",
         {{"ip_address", "0.0.0.0"}, {"port", 0}, {"enabled", 0}, {"format", none}, {"format_string", none}}},
        {"scale_remote_display_port",
         {{"device_layer", 0}, {"port_name", "Not connected"}, {"ip_address", none}, {"tcp_port", none}, {"mode", none},
          {"baud_rate", 9600}, {"parity", 0}, {"data_bits", 8}, {"stop_bits", 1}, {"time_out", 5000},
          {"delay_after_port_close", 0}, {"send_raw_string", 1}}},
        {"kilvora_scale_animation",
         {{"transition_effect", 1}, {"transition_effect_mode", 0}, {"interval", 700}, {"enabled", 1}}},
        {"kilvora_scale_caption",
         {{"pos_factor_x", 0.5}, {"pos_factor_y", 0.5},
          {"font_color", colorToStored(QGuiApplication::palette().color(QPalette::WindowText))},
          {"font_name", font.family()}, {"font_size", font.pointSize()}, {"font_style", none},
          {"rotation_angle", 0.0}, {"use_own_font", 0}, {"visible", 1}}},
        {"kilvora_scale_layout",
         {{"pos_factor_x", 0.5}, {"pos_factor_y", 0.5}, {"pos_type", 0}, {"pos_x", 0}, {"pos_y", 0}, {"height", 0},
          {"height_factor", 1.0}, {"stretch", 0}, {"width", 1}, {"width_factor", 1.0}}},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.table.toStdString());
        EXPECT_EQ(count(e.table, QStringLiteral("Scale1")), 1);
        // The first count finds the row under the new name. The second covers the whole table, so
        // a stray row under another name would show.
        EXPECT_EQ(db().ExecScalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(e.table)).toLongLong(), 1);
        for (const auto &[column, value] : e.columns) {
            SCOPED_TRACE(column.toStdString());
            // Read from the database and not from the queries, so a default that exists only in
            // memory does not count.
            const QVariant got = stored(e.table, column, QStringLiteral("Scale1"));
            // A column expected as null must be truly null, since an empty string or a zero would
            // compare differently for later readers. Other values are compared as text, which lets
            // a whole number match whether it comes back as an integer or a real: 1.0 and 1 both
            // read as 1.
            if (value.isNull())
                EXPECT_TRUE(got.isNull()) << got.toString().toStdString();
            else
                EXPECT_EQ(got.toString(), value.toString());
        }
    }
    // The queries show the stored scale, nothing pending.
    for (kvdb::TableQuery *q : s.Queries()) {
        EXPECT_EQ(q->RecordCount(), 1) << q->objectName().toStdString();
        EXPECT_FALSE(q->UpdatesPending()) << q->objectName().toStdString();
    }
    // This text is no query field but is filled from the negative condition row, so it must follow
    // when a scale is added.
    EXPECT_EQ(s.ConditionNegative, QStringLiteral("-"));
}

TEST_F(ScaleStoreTest, addScaleTakesTheFirstFreeNameAndMakesTheNewScaleCurrent)
{
    TDMScaleSettings &s = store();
    for (int i = 0; i < 11; ++i)
        s.AddScale();
    // Leaves a gap in the middle of Scale1 to Scale11, which the next new scale has to fill.
    s.SelectScale(QStringLiteral("Scale2"));
    s.DeleteScale();
    // After a delete the following row in text order becomes current, and Scale3 comes directly
    // after Scale2 there.
    EXPECT_EQ(s.GetScaleName(), QStringLiteral("Scale3"));

    s.AddScale(); // "Scale10" and "Scale11" sort before "Scale2": the last row is another scale
    EXPECT_EQ(s.GetScaleName(), QStringLiteral("Scale2"));
    // The detail queries must have moved along with the general one, otherwise edits would go to
    // another scale's row.
    EXPECT_EQ(s.QueryScalePort->FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("Scale2"));

    s.AddScale();
    // The gap is filled now, so the first free number is 12.
    EXPECT_EQ(s.GetScaleName(), QStringLiteral("Scale12"));
    QStringList names;
    s.GetScaleNames(names);
    EXPECT_EQ(names.size(), 12);
    EXPECT_EQ(names.first(), QStringLiteral("Scale1"));
    EXPECT_EQ(names.at(1), QStringLiteral("Scale10")); // text order
}

TEST_F(ScaleStoreTest, deleteScaleRemovesEveryRowOfTheScaleInOneGo)
{
    struct Case
    {
        // Names the case in the trace when a check fails.
        const char *what;
        int conditionRows;
        QString missingChild; // a child table without a row for the scale
    };
    const Case cases[] = {
        {"no condition rows", 0, {}},
        {"three condition rows", 3, {}},
        {"a missing display row", 1, QStringLiteral("kilvora")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Called by hand so that every case starts on an empty store of its own, which the names
        // Scale1 to Scale3 below rely on. The TearDown at the end of the round is its counterpart.
        SetUp();
        TDMScaleSettings &s = store();
        s.AddScale();
        s.AddScale();
        s.AddScale();
        // The default condition row goes first, so the scale has exactly the number of rows the
        // case asks for, including none.
        db().Execute(QStringLiteral("DELETE FROM scale_condition WHERE name = 'Scale2'"));
        for (int i = 0; i < c.conditionRows; ++i)
            db().Execute(QStringLiteral("INSERT INTO scale_condition (name, description, enabled, condition_str) "
                                        "VALUES ('Scale2', 'Gross', 1, 'G')"));
        // Deleting must also work when a child table has no row for the scale, so a missing row
        // may not count as a failure.
        if (!c.missingChild.isEmpty())
            db().Execute(QStringLiteral("DELETE FROM \"%1\" WHERE name = 'Scale2'").arg(c.missingChild));
        ReleaseScaleSettings(); // re-read what was written beside the store
        TDMScaleSettings &fresh = store();
        fresh.SelectScale(QStringLiteral("Scale2"));
        editField(fresh.QueryScalePort, QStringLiteral("baud_rate"), 1200); // an open edit is dropped

        ASSERT_NO_THROW(fresh.DeleteScale());
        // The neighbours are counted along with the deleted scale, because a delete without the
        // right name filter would take their rows as well.
        for (const QString &table : kScaleTables) {
            EXPECT_EQ(count(table, QStringLiteral("Scale2")), 0) << table.toStdString();
            EXPECT_EQ(count(table, QStringLiteral("Scale1")), 1) << table.toStdString();
            EXPECT_EQ(count(table, QStringLiteral("Scale3")), 1) << table.toStdString();
        }
        EXPECT_EQ(fresh.GetScaleName(), QStringLiteral("Scale3"));
        EXPECT_EQ(fresh.QueryScalePort->FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("Scale3"));
        // The dropped edit must leave nothing pending, or a later post would try to store a row
        // that is gone.
        for (kvdb::TableQuery *q : fresh.Queries())
            EXPECT_FALSE(q->UpdatesPending()) << q->objectName().toStdString();
        TearDown();
    }
}

TEST_F(ScaleStoreTest, deletingTheOnlyScaleEmptiesEveryQueryAndTheTexts)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    // Asserted first so that the empty text further down proves a change and not a text that was
    // never loaded.
    ASSERT_EQ(s.ConditionNegative, QStringLiteral("-"));
    s.DeleteScale();
    for (kvdb::TableQuery *q : s.Queries())
        EXPECT_TRUE(q->IsEmpty()) << q->objectName().toStdString();
    // Closing or emptying a query does not clear this text by itself, so it has to be reset when
    // no scale is left.
    EXPECT_EQ(s.ConditionNegative, QString());
    EXPECT_EQ(s.GetScaleName(), QString());
}

// A trigger stands for any refusal of the database.
TEST_F(ScaleStoreTest, aRefusedWriteStaysPendingIsRaisedAndOtherQueriesAreStillPosted)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    // The trigger fires on updates only and is made after the scale was added, so the inserts have
    // gone through and just the later edit is refused.
    db().Execute(QStringLiteral("CREATE TRIGGER refuse_server BEFORE UPDATE ON scale_server "
                                "BEGIN SELECT RAISE(ABORT, 'server row locked'); END"));

    editField(s.QueryScaleServer, QStringLiteral("port"), 8080);
    try {
        s.QueryScaleServer->Post();
        FAIL() << "the refusal was not raised";
    } catch (const kv::EDatabaseError &e) {
        // The message must name both the table and the database's own reason, so that the user can
        // tell which setting was not stored.
        EXPECT_TRUE(e.message().contains(QStringLiteral("scale_server"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("server row locked"))) << e.what();
    }
    // The refused value stays in memory while the table keeps the old one: the getter says 8080,
    // the database still 0. Discarding the edit here would lose the user's input.
    EXPECT_TRUE(s.QueryScaleServer->UpdatesPending());
    EXPECT_EQ(s.GetServerPort(), 8080);
    EXPECT_EQ(stored("scale_server", "port", "Scale1").toInt(), 0);

    // PostAll stores what it can, then raises one error naming the refusal.
    editField(s.QueryKilvora, QStringLiteral("caption_format"), QStringLiteral("0000"));
    // Two valid edits wait beside the refused one. Stopping at the first error could leave one of
    // them unstored.
    editField(s.QueryScaleUDPClient, QStringLiteral("port"), 5001);
    // The inner handler checks the message and throws again, because the outer check only looks at
    // the type and needs the exception to reach it.
    EXPECT_THROW(
        {
            try {
                s.PostAll();
            } catch (const kv::EDatabaseError &e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("server row locked")));
                throw;
            }
        },
        kv::EDatabaseError);
    EXPECT_EQ(stored("kilvora", "caption_format", "Scale1").toString(), QStringLiteral("0000"));
    EXPECT_EQ(stored("scale_udp_client", "port", "Scale1").toInt(), 5001);
    EXPECT_TRUE(s.QueryScaleServer->UpdatesPending());

    // Once the database takes it, the kept change is stored.
    db().Execute(QStringLiteral("DROP TRIGGER refuse_server"));
    ASSERT_NO_THROW(s.PostAll());
    EXPECT_EQ(stored("scale_server", "port", "Scale1").toInt(), 8080);
    EXPECT_FALSE(s.QueryScaleServer->UpdatesPending());
}

TEST_F(ScaleStoreTest, aNewScaleIsWrittenWholeOrNotAtAll)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    // One table refuses the new row, so whatever was inserted into the other tables before it has
    // to be undone.
    db().Execute(QStringLiteral("CREATE TRIGGER refuse_udp BEFORE INSERT ON scale_udp_client "
                                "BEGIN SELECT RAISE(ABORT, 'no more outputs'); END"));
    try {
        s.AddScale();
        FAIL() << "the refusal was not raised";
    } catch (const kv::Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no more outputs"))) << e.what();
    }
    for (const QString &table : kScaleTables)
        EXPECT_EQ(count(table, QStringLiteral("Scale2")), 0) << table.toStdString();
    // The failed insert must not leave the query in insert state, which would catch the next edit
    // in a half-made row.
    EXPECT_EQ(s.QueryScaleGeneral->State(), kvdb::DataSetState::Browse);

    // The refused scale is not kept: the store is as it was.
    EXPECT_EQ(s.QueryScaleGeneral->RecordCount(), 1);
    EXPECT_EQ(s.GetScaleName(), QStringLiteral("Scale1"));
    db().Execute(QStringLiteral("DROP TRIGGER refuse_udp"));
    // With the trigger gone, anything still pending for the refused scale would be written now.
    // The counts that follow show that nothing was.
    ASSERT_NO_THROW(s.PostAll());
    for (const QString &table : kScaleTables)
        EXPECT_EQ(count(table, QStringLiteral("Scale2")), 0) << table.toStdString();
}

TEST_F(ScaleStoreTest, aRefusedDeleteKeepsTheScaleWhole)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    s.AddScale();
    // The refusal comes from a single child table, so rows already deleted elsewhere have to come
    // back. Without one transaction around the whole delete the scale would be left in pieces.
    db().Execute(QStringLiteral("CREATE TRIGGER keep_layout BEFORE DELETE ON kilvora_scale_layout "
                                "BEGIN SELECT RAISE(ABORT, 'layout in use'); END"));
    s.SelectScale(QStringLiteral("Scale1"));
    EXPECT_THROW(s.DeleteScale(), kv::Exception);
    for (const QString &table : kScaleTables)
        EXPECT_EQ(count(table, QStringLiteral("Scale1")), 1) << table.toStdString();
}

TEST_F(ScaleStoreTest, cancelAllDropsOpenEditsButNotStoredChanges)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    // Port 81 is posted and port 99 is only typed. Cancelling must drop the second and return that
    // field to its default 0, while the first stays both in the query and in the table.
    editField(s.QueryScaleServer, QStringLiteral("port"), 81);
    s.QueryScaleServer->Post();
    editField(s.QueryScaleUDPClient, QStringLiteral("port"), 99);
    s.CancelAll();
    EXPECT_EQ(s.QueryScaleUDPClient->State(), kvdb::DataSetState::Browse);
    EXPECT_EQ(s.QueryScaleUDPClient->FieldByName(QStringLiteral("port")).AsInteger(), 0);
    EXPECT_EQ(s.GetServerPort(), 81);
    EXPECT_EQ(stored("scale_server", "port", "Scale1").toInt(), 81);
}

TEST_F(ScaleStoreTest, anOlderDatabaseWithoutTheOptionalColumnsStillWorks)
{
    {
        // The tables are made before the store is first opened, so it finds them in place and has
        // to work with the columns they have.
        kvdb::Connection &old = db();
        // Against the current tables, the first lacks scale_type and rotation_angle, and the
        // second lacks device_layer, ip_address, tcp_port and mode.
        old.ExecScript(QStringLiteral(
            "CREATE TABLE kilvora (name TEXT, caption_format TEXT, background_color INTEGER, pixel_color_on INTEGER,"
            " pixel_color_off INTEGER, pixel_color_error INTEGER, pixel_color_motion INTEGER, height INTEGER,"
            " width INTEGER, style_name TEXT, display_mode INTEGER, background_visible INTEGER);"
            "CREATE TABLE scale_port (name TEXT, port_name TEXT, baud_rate INTEGER, parity INTEGER, data_bits INTEGER,"
            " stop_bits INTEGER, time_out INTEGER, delay_after_port_close INTEGER);"));
    }
    TDMScaleSettings &s = store();
    kvdb::MemTable *layers = s.LookupTable(QStringLiteral("FDMemTableDeviceLayer"));
    // Without a column to store the device layer in, only the serial one is offered, since another
    // choice could not be kept.
    EXPECT_EQ(rowsOf(layers), QStringList{QStringLiteral("Serial")});

    ASSERT_NO_THROW(s.AddScale());
    EXPECT_EQ(count("kilvora", "Scale1"), 1);
    EXPECT_EQ(count("scale_port", "Scale1"), 1);
    EXPECT_EQ(stored("scale_port", "baud_rate", "Scale1").toInt(), 9600);
    // The getters fall back to the same values a new scale gets, 1, 2 and 0, when the column
    // behind them does not exist.
    EXPECT_EQ(s.GetGaugeScaleType(), 1);
    EXPECT_EQ(s.GetRotationAngle(), 2);
    EXPECT_EQ(s.GetDeviceLayer(), 0);

    // The optional columns are simply not written by the display defaults.
    s.ResetDisplayDefaults();
    // The defaults are only put into an open edit, so the user can still cancel them. They reach
    // the table with the post that follows.
    EXPECT_EQ(s.QueryKilvora->State(), kvdb::DataSetState::Edit);
    EXPECT_NO_THROW(s.PostAll());
}

TEST_F(ScaleStoreTest, lookupListsAreFilledAndReachableByName)
{
    TDMScaleSettings &s = store();
    // Each name serves twice, with one prefix for the table and another for its data source, so
    // the two must be named in step.
    const QStringList names = {"MeasurementSystem", "ScaleType",   "ScaleConditionSeverity", "PortParity",
                               "PortDataBits",      "PortStopBits", "PortBaudRate",          "DisplayMode",
                               "DeviceLayer",       "GaugeScaleType", "TransitionEffect",    "TransitionEffectMode",
                               "RotationAngle",     "PositionType", "PortNames"};
    for (const QString &n : names) {
        SCOPED_TRACE(n.toStdString());
        kvdb::MemTable *t = s.LookupTable(QStringLiteral("FDMemTable") + n);
        ASSERT_NE(t, nullptr);
        kvdb::DataSource *ds = s.LookupDataSource(QStringLiteral("DataSource") + n);
        ASSERT_NE(ds, nullptr);
        // The data source has to point at the table of the same name, or a control bound to it
        // would offer the wrong choices.
        EXPECT_EQ(ds->DataSet(), t);
        EXPECT_FALSE(t->IsEmpty());
        EXPECT_NE(t->FindField(QStringLiteral("ID")), nullptr);
        EXPECT_NE(t->FindField(QStringLiteral("Description")), nullptr);
    }
    kvdb::MemTable *types = s.LookupTable(QStringLiteral("FDMemTableScaleType"));
    EXPECT_EQ(types->RecordCount(), 16);
    EXPECT_EQ(rowsOf(s.LookupTable(QStringLiteral("FDMemTableDeviceLayer"))),
              (QStringList{QStringLiteral("Serial"), QStringLiteral("TCP"), QStringLiteral("UDP")}));
    // The IDs are compared as text because that is how these keys are held.
    EXPECT_EQ(rowsOf(s.LookupTable(QStringLiteral("FDMemTableMeasurementSystem")), QStringLiteral("ID")),
              (QStringList{QStringLiteral("0"), QStringLiteral("1")}));

    // The combo-box model matches a stored integer against the text keys.
    KvLookupListModel measurement(s.LookupTable(QStringLiteral("FDMemTableMeasurementSystem")));
    ASSERT_EQ(measurement.rowCount(), 2);
    // An integer 1 has to find the text key "1", because the settings store integers. A key that
    // is not in the list gives -1, which in a combo box means no selection.
    EXPECT_EQ(measurement.rowOfKey(1), 1);
    EXPECT_EQ(measurement.data(measurement.index(1)).toString(), QStringLiteral("Imperial (US)"));
    EXPECT_EQ(measurement.rowOfKey(7), -1);
}

TEST_F(ScaleStoreTest, portNameListFollowsTheSerialDevices)
{
    TDMScaleSettings &s = store();
    kvdb::MemTable *ports = s.LookupTable(QStringLiteral("FDMemTablePortNames"));
    EXPECT_EQ(rowsOf(ports), QStringList{QStringLiteral("Not connected")});

    // The model is made before the refresh on purpose: it must take up the new rows by itself, as
    // an open combo box needs.
    KvLookupListModel model(ports);
    ASSERT_EQ(model.rowCount(), 1);
    {
        // The substitute device list applies only inside this block. The refresh runs within it,
        // and the table keeps the result after the block ends.
        ScopedSerialDeviceLister devices(
            [] { return QStringList{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS2")}; });
        s.RefreshPortNames();
    }
    // The devices were given in the other order, so the list sorts them, but the entry for no
    // connection stays first.
    EXPECT_EQ(rowsOf(ports), (QStringList{QStringLiteral("Not connected"), QStringLiteral("/dev/ttyS2"),
                                          QStringLiteral("/dev/ttyUSB0")}));
    // Each device's ID is derived from its name and not from its position, so plugging in another
    // device does not renumber the rest. The entry for no connection has ID 0.
    EXPECT_EQ(rowsOf(ports, QStringLiteral("ID")),
              (QStringList{QStringLiteral("0"), QString::number(SerialPortNumberFromDevice(QStringLiteral("/dev/ttyS2"))),
                           QString::number(SerialPortNumberFromDevice(QStringLiteral("/dev/ttyUSB0")))}));
    // Reading the rows left the table behind its last row, so it is moved to the first before its
    // record number, counted from 1, is checked.
    ports->First();
    EXPECT_EQ(ports->RecNo(), 1);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(2)).toString(), QStringLiteral("/dev/ttyUSB0"));
}

TEST_F(ScaleStoreTest, getScaleSettingsReopensAClosedGeneralQueryWithItsDetails)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    // Closing the general query takes the dependent ones with it, which the loop confirms before
    // the reopening is tested.
    s.QueryScaleGeneral->Close();
    for (kvdb::TableQuery *q : s.Queries())
        EXPECT_FALSE(q->Active()) << q->objectName().toStdString();
    // The call hands back the same instance and reopens the queries as a side effect, so callers
    // may rely on an open store after it.
    EXPECT_EQ(GetScaleSettings(), &s);
    for (kvdb::TableQuery *q : s.Queries())
        EXPECT_TRUE(q->Active()) << q->objectName().toStdString();
    EXPECT_EQ(s.GetScaleName(), QStringLiteral("Scale1"));
}

TEST_F(ScaleStoreTest, theFinalSaveOfTheStoreNeverThrows)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    // Lets the save made during the release fail, as a locked or damaged table would.
    db().Execute(QStringLiteral("CREATE TRIGGER refuse_port BEFORE UPDATE ON scale_port "
                                "BEGIN SELECT RAISE(ABORT, 'no'); END"));
    editField(s.QueryScalePort, QStringLiteral("baud_rate"), 300);
    // The release still tries to save the open edit but must swallow the refusal, because at the
    // end of the program nobody is left to handle an exception.
    EXPECT_NO_THROW(ReleaseScaleSettings());
    // The edit is lost in that case and the table keeps its old value.
    EXPECT_EQ(stored("scale_port", "baud_rate", "Scale1").toInt(), 9600);
}

TEST_F(ScaleStoreTest, scaleNamesWithQuotesAreOrdinaryNames)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    // Selecting a name that does not exist yet creates the scale with a row in every table. The
    // apostrophe would end a text in an SQL statement, so the name must be quoted or bound
    // wherever it is used.
    s.SelectScale(QStringLiteral("O'Brien"));
    EXPECT_EQ(s.GetScaleName(), QStringLiteral("O'Brien"));
    for (const QString &table : kScaleTables)
        EXPECT_EQ(count(table, QStringLiteral("O'Brien")), 1) << table.toStdString();
    EXPECT_EQ(s.ConditionNegative, QStringLiteral("-"));
    // Moving away and back makes the store look the scale up again by its name. One condition row
    // afterwards shows that it was found and not created a second time.
    s.SelectScale(QStringLiteral("Scale1"));
    s.SelectScale(QStringLiteral("O'Brien"));
    EXPECT_EQ(s.QueryScaleCondition->RecordCount(), 1);
}

TEST_F(ScaleStoreTest, aScaleDeletedStraightFromTheGeneralQueryTakesItsRowsAlong)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    s.AddScale();
    s.SelectScale(QStringLiteral("Scale1"));
    s.QueryScaleGeneral->Delete(); // as a navigator's delete button does
    // The cleanup must therefore hang on the general query's own delete and not only on the
    // store's delete method, with the other scale left untouched.
    for (const QString &table : kScaleTables) {
        EXPECT_EQ(count(table, QStringLiteral("Scale1")), 0) << table.toStdString();
        EXPECT_EQ(count(table, QStringLiteral("Scale2")), 1) << table.toStdString();
    }
}

TEST_F(ScaleStoreTest, aNewScaleNeverInheritsRowsLeftUnderItsName)
{
    // Opening the store once creates the tables. It is released before the row is inserted, so the
    // next instance meets that row as existing data.
    store();
    ReleaseScaleSettings();
    // Left behind by an older program that deleted only the general row.
    db().Execute(QStringLiteral("INSERT INTO scale_server (name, port, update_interval) VALUES ('Scale1', 8080, 5)"));
    TDMScaleSettings &s = store();
    s.AddScale();
    // A single row shows that the leftover was removed or replaced and not joined by a second. The
    // defaults 0 and 1000 below, in place of 8080 and 5, show that its values were not taken over
    // either.
    EXPECT_EQ(count(QStringLiteral("scale_server"), QStringLiteral("Scale1")), 1);
    EXPECT_EQ(s.GetServerPort(), 0);
    EXPECT_EQ(s.GetServerUpdateInterval(), 1000);
}
