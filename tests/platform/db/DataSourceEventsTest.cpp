/*
 * Runs a MemTable through opens, moves, edits, deletes, filters and closes, and checks what it
 * tells bound DataSources and its own handlers, and in what order. The parameterised test fills a
 * table, attaches a Recorder, runs one operation from the case list and compares the recorded log
 * with the expected one. The plain tests build their own tables and check values, positions and
 * errors, including what happens when a source or the set itself is destroyed while news is being
 * sent out.
 */
#include "platform/db/DataSource.h"
#include "platform/db/MemTable.h"
#include "platform/base/KvException.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kvdb;

namespace {

// A value outside the four states gives a null string, so the log would show a bare "state:" and
// the comparison would fail.
QString stateName(DataSetState s)
{
    switch (s) {
    case DataSetState::Inactive:
        return QStringLiteral("Inactive");
    case DataSetState::Browse:
        return QStringLiteral("Browse");
    case DataSetState::Edit:
        return QStringLiteral("Edit");
    case DataSetState::Insert:
        return QStringLiteral("Insert");
    }
    return {};
}

// Records what a data source and the set's handlers report, in order.
struct Recorder : QObject
{
    QStringList log;
    // Call this after the rows are set up, or the setup's own news ends up in the log. Both
    // connections use the recorder as context and end with it, but the handlers stay in the set
    // and point to the recorder, so the set must not be operated once it is gone.
    void attach(Dataset &set, DataSource &source)
    {
        connect(&source, &DataSource::stateChange, this, [this](DataSource *s) { log << QStringLiteral("state:") + stateName(s->State()); });
        // A null field stands for news about the whole record, a non-null one for a change to that
        // single column.
        connect(&source, &DataSource::dataChange, this,
                [this](DataSource *, Field *f) { log << (f ? QStringLiteral("field:") + f->FieldName() : QStringLiteral("record")); });
        set.AfterOpen = [this](Dataset &) { log << QStringLiteral("AfterOpen"); };
        set.AfterClose = [this](Dataset &) { log << QStringLiteral("AfterClose"); };
        set.AfterScroll = [this](Dataset &) { log << QStringLiteral("AfterScroll"); };
        set.BeforePost = [this](Dataset &) { log << QStringLiteral("BeforePost"); };
        set.AfterPost = [this](Dataset &) { log << QStringLiteral("AfterPost"); };
        set.AfterDelete = [this](Dataset &) { log << QStringLiteral("AfterDelete"); };
        // This handler also writes a field, so an append logs "field:Description" straight after
        // "AfterInsert". The write needs the set to be in Insert already, and it makes the new row
        // a modified one.
        set.AfterInsert = [this](Dataset &d) {
            log << QStringLiteral("AfterInsert");
            d.FieldByName(QStringLiteral("Description")).SetAsString(QStringLiteral("new"));
        };
    }
};

// Needs an open set with the columns ID and Description, which a MemTable has when it was given no
// field definitions. Post leaves the set in Browse on the new row, and several tests rely on that
// position.
void addRow(Dataset &set, int id, const QString &text)
{
    set.Append();
    set.FieldByName(QStringLiteral("ID")).SetAsInteger(id);
    set.FieldByName(QStringLiteral("Description")).SetAsString(text);
    set.Post();
}

struct EventCase
{
    // Serves as failure text and as source of the test's name, so two cases must still differ once
    // their punctuation and spaces have become underscores.
    const char *name;
    std::function<void(MemTable &, DataSource &)> op;
    // Log entries in the order they must arrive; an empty list demands that nothing at all is
    // reported.
    QStringList expected;
};

class DataSourceEvents : public ::testing::TestWithParam<EventCase>
{
};

} // namespace

TEST_P(DataSourceEvents, reportsTheDesignedSequence)
{
    const EventCase &c = GetParam();
    MemTable table;
    DataSource source;
    source.setDataSet(&table);
    table.Open();
    addRow(table, 1, QStringLiteral("A"));
    addRow(table, 2, QStringLiteral("B"));
    addRow(table, 3, QStringLiteral("C"));
    // The last addRow left the set on row 3. The cases start from row 1, which is why "prior" has
    // nowhere to go and "last" does move.
    table.First();
    // Created after the setup so that the log holds nothing but the news of the operation under
    // test.
    Recorder rec;
    rec.attach(table, source);
    c.op(table, source);
    // Joining gives one line of text for each side, so a failure shows both sequences whole. An
    // empty log and an empty expectation both become an empty string.
    EXPECT_EQ(rec.log.join(QStringLiteral(" ")), c.expected.join(QStringLiteral(" "))) << c.name;
}

// The order inside a case is the point: sources hear state before record, and the set's own After
// handlers run last. In "insert then move" the AfterInsert write has modified the row, so First
// posts it (BeforePost, state:Browse, record, AfterPost) before its own move adds record and
// AfterScroll. A disabled source misses the news while the set's handlers still run; with disabled
// controls, two moves give two AfterScroll but a single record at the end.
INSTANTIATE_TEST_SUITE_P(
    Table, DataSourceEvents,
    ::testing::Values(
        EventCase{"enable on an open set", [](MemTable &, DataSource &ds) { ds.setEnabled(false); ds.setEnabled(true); },
                  {"state:Inactive", "state:Browse", "record"}},
        EventCase{"rebinding while enabled", [](MemTable &tb, DataSource &ds) { ds.setDataSet(nullptr); ds.setDataSet(&tb); },
                  {"state:Inactive", "state:Browse", "record"}},
        EventCase{"disabled source hears nothing", [](MemTable &tb, DataSource &ds) { ds.setEnabled(false); tb.Next(); tb.Edit(); },
                  {"state:Inactive", "AfterScroll"}},
        EventCase{"next", [](MemTable &tb, DataSource &) { tb.Next(); }, {"record", "AfterScroll"}},
        EventCase{"prior at the first row does not move", [](MemTable &tb, DataSource &) { tb.Prior(); }, {}},
        EventCase{"last", [](MemTable &tb, DataSource &) { tb.Last(); }, {"record", "AfterScroll"}},
        EventCase{"locate onto the same row", [](MemTable &tb, DataSource &) { tb.Locate(QStringLiteral("ID"), 1); },
                  {"record", "AfterScroll"}},
        EventCase{"locate that finds nothing", [](MemTable &tb, DataSource &) { tb.Locate(QStringLiteral("ID"), 9); }, {}},
        EventCase{"edit", [](MemTable &tb, DataSource &) { tb.Edit(); }, {"state:Edit", "record"}},
        EventCase{"field write in edit", [](MemTable &tb, DataSource &) { tb.Edit(); tb.FieldByName(QStringLiteral("Description")).SetAsString(QStringLiteral("x")); },
                  {"state:Edit", "record", "field:Description"}},
        EventCase{"post", [](MemTable &tb, DataSource &) { tb.Edit(); tb.FieldByName(QStringLiteral("ID")).SetAsInteger(7); tb.Post(); },
                  {"state:Edit", "record", "field:ID", "BeforePost", "state:Browse", "record", "AfterPost"}},
        EventCase{"cancel", [](MemTable &tb, DataSource &) { tb.Edit(); tb.Cancel(); },
                  {"state:Edit", "record", "state:Browse", "record"}},
        EventCase{"append runs AfterInsert after the state and record news", [](MemTable &tb, DataSource &) { tb.Append(); },
                  {"state:Insert", "record", "AfterInsert", "field:Description"}},
        EventCase{"insert then move posts the modified row",
                  [](MemTable &tb, DataSource &) { tb.Insert(); tb.First(); },
                  {"state:Insert", "record", "AfterInsert", "field:Description", "BeforePost", "state:Browse", "record",
                   "AfterPost", "record", "AfterScroll"}},
        EventCase{"delete", [](MemTable &tb, DataSource &) { tb.Delete(); }, {"record", "AfterDelete", "AfterScroll"}},
        EventCase{"refresh", [](MemTable &tb, DataSource &) { tb.Refresh(); }, {"record"}},
        EventCase{"filter change", [](MemTable &tb, DataSource &) {
                      // Of the IDs 1, 2 and 3 this lets 2 and 3 through, so the row that was
                      // current drops out of the view. The expected log still has one record entry
                      // and no AfterScroll.
                      tb.setFilter([](Dataset &d) { return d.FieldByName(QStringLiteral("ID")).AsInteger() > 1; });
                      tb.setFiltered(true);
                  },
                  {"record"}},
        EventCase{"close", [](MemTable &tb, DataSource &) { tb.Close(); }, {"state:Inactive", "AfterClose"}},
        EventCase{"open", [](MemTable &tb, DataSource &) { tb.Close(); tb.Open(); },
                  {"state:Inactive", "AfterClose", "state:Browse", "record", "AfterOpen"}},
        EventCase{"disabled controls keep sources quiet until enabled",
                  [](MemTable &tb, DataSource &) { tb.DisableControls(); tb.Next(); tb.Next(); tb.EnableControls(); },
                  {"AfterScroll", "AfterScroll", "record"}}),
    [](const ::testing::TestParamInfo<EventCase> &param) {
        // GoogleTest accepts letters, digits and underscores in a parameter name and refuses
        // duplicates. "enable on an open set" becomes "enable_on_an_open_set".
        std::string n = param.param.name;
        // The cast in the loop is needed because isalnum is undefined for a negative char value.
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// After addRow the set is in Browse. A field write there throws and leaves the stored 1 untouched,
// and Post throws too because no edit is open.
TEST(DataSet, writesOutsideEditOrInsertAreRefused)
{
    MemTable table;
    table.Open();
    addRow(table, 1, QStringLiteral("A"));
    EXPECT_THROW(table.FieldByName(QStringLiteral("ID")).SetAsInteger(5), kv::EDatabaseError);
    EXPECT_EQ(table.FieldByName(QStringLiteral("ID")).AsInteger(), 1);
    EXPECT_THROW(table.Post(), kv::EDatabaseError);
}

// FieldByName throws with the set's object name and the requested column in the message, so a
// mistyped name can be traced. FindField is the lookup for columns that may be absent: it returns
// null, and it ignores case, so "description" finds Description.
TEST(DataSet, fieldByNameNamesTableAndColumn)
{
    MemTable table;
    table.setObjectName(QStringLiteral("FDMemTablePorts"));
    table.Open();
    try {
        table.FieldByName(QStringLiteral("nope"));
        FAIL();
    } catch (const kv::EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("FDMemTablePorts")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("nope")));
    }
    EXPECT_EQ(table.FindField(QStringLiteral("nope")), nullptr);
    EXPECT_NE(table.FindField(QStringLiteral("description")), nullptr);
}

// The text "2" is stored as the integer 2, not as text. The refused "abc" changes neither the
// value nor the state, so the same insert can still be posted.
TEST(DataSet, textWrittenToAnIntegerFieldIsConvertedOrRefused)
{
    MemTable table;
    table.Open();
    table.Append();
    table.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("2"));
    EXPECT_EQ(table.FieldByName(QStringLiteral("ID")).Value(), QVariant(qint64(2)));
    EXPECT_THROW(table.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("abc")), kv::EConvertError);
    EXPECT_EQ(table.FieldByName(QStringLiteral("ID")).AsInteger(), 2);
    table.Post();
    EXPECT_EQ(table.RecordCount(), 1);
}

// With no row to edit, Edit starts a new one; code that must know which of the two happened has to
// look at State afterwards.
TEST(DataSet, editOnAnEmptyViewInserts)
{
    MemTable table;
    table.Open();
    table.Edit();
    EXPECT_EQ(table.State(), DataSetState::Insert);
}

TEST(DataSet, deleteOnAnEmptySetIsAnError)
{
    MemTable table;
    table.Open();
    EXPECT_THROW(table.Delete(), kv::EDatabaseError);
}

// With rows 1, 2, 3, deleting 2 makes 3 current. Deleting 3, now the last, falls back to 1.
// Deleting 1 empties the set, and a field can still be asked for but reads as null.
TEST(DataSet, deleteMakesTheFollowingRowCurrentOrThePreviousAtTheEnd)
{
    MemTable table;
    table.Open();
    for (int i = 1; i <= 3; ++i)
        addRow(table, i, QString::number(i));
    table.Locate(QStringLiteral("ID"), 2);
    table.Delete();
    EXPECT_EQ(table.FieldByName(QStringLiteral("ID")).AsInteger(), 3);
    table.Delete();
    EXPECT_EQ(table.FieldByName(QStringLiteral("ID")).AsInteger(), 1);
    table.Delete();
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_TRUE(table.FieldByName(QStringLiteral("ID")).IsNull());
}

TEST(DataSet, locateCaseInsensitiveAndConvertedSearchValue)
{
    MemTable table;
    table.Open();
    addRow(table, 1, QStringLiteral("Even"));
    addRow(table, 2, QStringLiteral("Odd"));
    // Without the option the comparison is exact, so "odd" does not match the stored "Odd".
    EXPECT_FALSE(table.Locate(QStringLiteral("Description"), QStringLiteral("odd")));
    EXPECT_TRUE(table.Locate(QStringLiteral("Description"), QStringLiteral("odd"), LocateOption::CaseInsensitive));
    EXPECT_EQ(table.RecNo(), 2);
    // The search value is converted to the column's type first: the text "1" finds the integer ID
    // 1.
    EXPECT_TRUE(table.Locate(QStringLiteral("ID"), QStringLiteral("1")));
    EXPECT_EQ(table.RecNo(), 1);
    // Columns and values pair up by position and both must match: ID 2 and, ignoring case, "ODD".
    // The set stands on row 1 here, so the result also shows a real move.
    EXPECT_TRUE(table.Locate(QStringList{QStringLiteral("ID"), QStringLiteral("Description")}, QVariantList{2, QStringLiteral("ODD")},
                             LocateOption::CaseInsensitive));
    EXPECT_EQ(table.RecNo(), 2);
}

// The filter passes row 1 and throws on row 2. Leaving it on would make later operations fail the
// same way, so the set drops Filtered, shows both rows again and lets the original exception reach
// the caller.
TEST(DataSet, failingFilterIsSwitchedOffAndTheErrorPassedOn)
{
    MemTable table;
    table.Open();
    addRow(table, 1, QStringLiteral("A"));
    addRow(table, 2, QStringLiteral("B"));
    table.setFilter([](Dataset &d) {
        if (d.FieldByName(QStringLiteral("ID")).AsInteger() == 2)
            throw kv::EConvertError(QStringLiteral("bad row"));
        return true;
    });
    EXPECT_THROW(table.setFiltered(true), kv::EConvertError);
    EXPECT_FALSE(table.Filtered());
    EXPECT_EQ(table.RecordCount(), 2);
}

TEST(DataSet, nestedFieldWritesInsideAHandlerSettle)
{
    MemTable table;
    table.setFieldDefs({{QStringLiteral("ID"), FieldType::Integer},
                        {QStringLiteral("layer"), FieldType::Integer},
                        {QStringLiteral("port"), FieldType::String}});
    DataSource a;
    DataSource b;
    // Binding order matters: a is told before b, so its nested port write is finished before b
    // hears about layer. Bound the other way round, b would see layer first.
    a.setDataSet(&table);
    b.setDataSet(&table);
    table.Open();
    QStringList seen;
    QObject ctx;
    // A changed layer rewrites the port in the same record: a nested event.
    QObject::connect(&a, &DataSource::dataChange, &ctx, [&](DataSource *s, Field *f) {
        if (f && f->FieldName() == QLatin1String("layer"))
            s->DataSet()->FieldByName(QStringLiteral("port")).SetAsString(QStringLiteral("Not connected"));
    });
    QObject::connect(&b, &DataSource::dataChange, &ctx, [&](DataSource *, Field *f) { seen << (f ? f->FieldName() : QStringLiteral("*")); });
    table.Append();
    // Append has already reported the new record, which is logged as "*"; clearing leaves just the
    // field news.
    seen.clear();
    table.FieldByName(QStringLiteral("layer")).SetAsInteger(2);
    // b hears the nested port change inside a's dispatch, then the layer change itself.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("port"), QStringLiteral("layer")}));
    EXPECT_EQ(table.FieldByName(QStringLiteral("port")).AsString(), QStringLiteral("Not connected"));
    table.Post();
    EXPECT_EQ(table.RecordCount(), 1);
}

// The handler of first destroys second while the set is still going through its sources. The
// dispatch must notice this and not call the destroyed one.
TEST(DataSet, sourceDestroyedDuringDispatchIsSkipped)
{
    MemTable table;
    table.Open();
    addRow(table, 1, QStringLiteral("A"));
    addRow(table, 2, QStringLiteral("B"));
    auto first = std::make_unique<DataSource>();
    auto second = std::make_unique<DataSource>();
    first->setDataSet(&table);
    second->setDataSet(&table);
    int secondHeard = 0;
    QObject ctx;
    QObject::connect(first.get(), &DataSource::dataChange, &ctx, [&](DataSource *, Field *) { second.reset(); });
    QObject::connect(second.get(), &DataSource::dataChange, &ctx, [&](DataSource *, Field *) { ++secondHeard; });
    // The set is on row 2, so this moves and starts the dispatch that destroys second.
    table.First();
    EXPECT_EQ(secondHeard, 0);
    // Shows that the set still works with one source gone. The handler runs again, and resetting
    // the empty pointer does nothing.
    table.Next();
    EXPECT_EQ(table.RecNo(), 2);
}

// The set is destroyed inside its own First call. Once the handler returns, that call must touch
// no member: second is not told, AfterScroll does not run, and first no longer points to the set.
TEST(DataSet, setDestroyedDuringDispatchIsSafe)
{
    auto table = std::make_unique<MemTable>();
    table->Open();
    addRow(*table, 1, QStringLiteral("A"));
    DataSource first;
    DataSource second;
    first.setDataSet(table.get());
    second.setDataSet(table.get());
    int secondHeard = 0;
    QObject ctx;
    QObject::connect(&first, &DataSource::dataChange, &ctx, [&](DataSource *, Field *) { table.reset(); });
    QObject::connect(&second, &DataSource::dataChange, &ctx, [&](DataSource *, Field *) { ++secondHeard; });
    bool scrolled = false;
    table->AfterScroll = [&](Dataset &) { scrolled = true; };
    // The only row is already current, yet First still reports the record, and that report
    // triggers the handler.
    table->First();
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(secondHeard, 0);
    EXPECT_FALSE(scrolled);
    EXPECT_EQ(first.DataSet(), nullptr);
}

// Callers may hold a Field pointer for a long time. Closing keeps the object alive but detached,
// reading null and refusing writes, and reopening with the same columns attaches the same object
// again.
TEST(DataSet, keptFieldPointersStayValidAcrossCloseAndOpen)
{
    MemTable table;
    table.Open();
    Field *id = &table.FieldByName(QStringLiteral("ID"));
    addRow(table, 4, QStringLiteral("A"));
    table.Close();
    EXPECT_TRUE(id->IsNull()); // closed: nothing to read
    EXPECT_EQ(table.FindField(QStringLiteral("ID")), nullptr);
    EXPECT_THROW(id->SetAsInteger(1), kv::EDatabaseError);
    table.Open();
    EXPECT_EQ(&table.FieldByName(QStringLiteral("ID")), id);
    addRow(table, 5, QStringLiteral("B"));
    EXPECT_EQ(id->AsInteger(), 5);
    // Reopened without that column: the old field reads nothing and writes nowhere.
    table.Close();
    // A column named ID still exists but is now text instead of integer, so the set makes a new
    // field for it rather than reviving the old one.
    table.setFieldDefs({{QStringLiteral("Code"), FieldType::String}, {QStringLiteral("ID"), FieldType::String}});
    table.Open();
    // Puts the set in Insert, so the exception below comes from the detached field and not from a
    // write outside an edit.
    table.Append();
    EXPECT_THROW(id->SetAsInteger(1), kv::EDatabaseError);
    EXPECT_NE(&table.FieldByName(QStringLiteral("ID")), id);
    EXPECT_TRUE(id->IsNull());
}
