/*
 * Runs TableQuery and Connection against a real SQLite file and compares what the dataset shows
 * with what a separate SELECT finds stored. Without cached updates a Post or Delete writes to the
 * database at once; with them the changes collect in a log that ApplyUpdates writes and
 * CommitUpdates then clears. Other tests cover master and detail ranges, filters, refreshes,
 * nested transactions, scripts and catalog lookups. The fixture gives each test a new database
 * with the same three small tables.
 */
#include "platform/db/Connection.h"
#include "platform/db/DataSource.h"
#include "platform/db/TableQuery.h"
#include "platform/base/KvException.h"

#include "KvTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvdb;

namespace {

class TableQueryTest : public ::testing::Test
{
protected:
    // The rows go in as Scale1, Scale2, Scale10, but ordered by name as text they read Scale1,
    // Scale10, Scale2. The two orders differ on purpose for the tests: Next from Scale1 lands on
    // Scale10.
    void SetUp() override
    {
        // A fatal assertion ends the setup here, before a database is opened on an unusable path.
        ASSERT_TRUE(m_dir.isValid());
        db.setParam(QStringLiteral("Database"), m_dir.filePath(QStringLiteral("test.sqlite")));
        db.Open();
        db.ExecScript(QStringLiteral(
            "CREATE TABLE general (name TEXT, description TEXT);"
            "CREATE TABLE port (name TEXT, port_name TEXT, baud INTEGER, rate REAL);"
            "CREATE TABLE cond (name TEXT, description TEXT, enabled INTEGER);"
            "INSERT INTO general VALUES ('Scale1', 'one'), ('Scale2', 'two'), ('Scale10', 'ten');"
            "INSERT INTO port VALUES ('Scale1', '/dev/ttyS0', 9600, 1.5), ('Scale2', '/dev/ttyS1', 4800, NULL),"
            "  ('Scale10', '/dev/ttyS9', 1200, NULL);"
            "INSERT INTO cond VALUES ('Scale1', 'Gross', 1), ('Scale1', 'Motion', 0), ('Scale2', 'Negative', 1);"));
    }

    // Leaves the query closed, so that a test can still set key fields, a master source or
    // handlers before Open.
    void setup(TableQuery &q, const QString &table, bool cached)
    {
        q.setConnection(&db);
        q.setTableName(table);
        q.setOrderBy({QStringLiteral("name")});
        q.setCachedUpdates(cached);
    }

    // Asks the database directly, past the query's buffers, which is how the tests tell stored
    // values from cached ones.
    QVariant scalar(const QString &sql) { return db.ExecScalar(sql); }

    // Declared before db so that it is destroyed after it: the connection goes first, then the
    // directory with the file in it.
    QTemporaryDir m_dir{kvtest::sandboxDir() + QStringLiteral("/db-XXXXXX")};
    Connection db;
};

} // namespace

// The query needs the rowid to find its rows again, but FieldNames lists just the four declared
// columns. Field types follow the declared column types, INTEGER and REAL.
TEST_F(TableQueryTest, opensInOrderWithTypedFieldsAndHiddenRowid)
{
    TableQuery q;
    setup(q, QStringLiteral("port"), false);
    q.Open();
    EXPECT_EQ(q.FieldNames(), (QStringList{"name", "port_name", "baud", "rate"}));
    EXPECT_EQ(q.FieldByName(QStringLiteral("baud")).DataType(), FieldType::Integer);
    EXPECT_EQ(q.FieldByName(QStringLiteral("rate")).DataType(), FieldType::Float);
    EXPECT_EQ(q.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("Scale1"));
    q.Next();
    EXPECT_EQ(q.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("Scale10"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("rate")).AsFloat(), 0.0); // null reads as 0
    EXPECT_EQ(q.RecordCount(), 3);
}

// After each Post or Delete the change is already in the table and nothing is pending. The text
// "19200" goes through the integer field's conversion. The final Delete hits Scale3 because Post
// leaves the new row current.
TEST_F(TableQueryTest, withoutCachedUpdatesEveryPostAndDeleteIsStoredAtOnce)
{
    TableQuery q;
    setup(q, QStringLiteral("port"), false);
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("baud")).SetAsString(QStringLiteral("19200"));
    q.Post();
    EXPECT_EQ(scalar(QStringLiteral("SELECT baud FROM port WHERE name = 'Scale1'")).toInt(), 19200);
    q.Append();
    q.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("Scale3"));
    q.Post();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM port")).toInt(), 4);
    EXPECT_FALSE(q.UpdatesPending());
    q.Delete();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM port WHERE name = 'Scale3'")).toInt(), 0);
}

TEST_F(TableQueryTest, updateThatHitsNoRowIsAnErrorAndKeepsTheEdit)
{
    TableQuery q;
    setup(q, QStringLiteral("port"), false);
    q.Open();
    // Removes the row behind the query's back; its buffer still shows Scale1.
    db.Execute(QStringLiteral("DELETE FROM port WHERE name = 'Scale1'"));
    q.Edit();
    q.FieldByName(QStringLiteral("baud")).SetAsInteger(1);
    EXPECT_THROW(q.Post(), kv::EDatabaseError);
    // An UPDATE that matches no row is no error to SQLite, so the query itself has to notice it.
    // Staying in Edit keeps the typed value until the user cancels. Delete then fails for the same
    // reason.
    EXPECT_EQ(q.State(), DataSetState::Edit);
    q.Cancel();
    EXPECT_THROW(q.Delete(), kv::EDatabaseError);
}

// Three changes collect: baud of Scale1 becomes 300, Scale3 is added, Scale10 is deleted. The
// table still says 9600 until ApplyUpdates, which returns the number of errors, here 0.
// CommitUpdates then empties the log.
TEST_F(TableQueryTest, cachedChangesWaitForApplyAndCommit)
{
    TableQuery q;
    setup(q, QStringLiteral("port"), true);
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("baud")).SetAsInteger(300);
    q.Post();
    q.Append();
    q.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("Scale3"));
    q.Post();
    q.First();
    // Scale10 follows Scale1 in text order, so this is the row that gets deleted.
    q.Next();
    q.Delete(); // Scale10
    EXPECT_TRUE(q.UpdatesPending());
    EXPECT_EQ(q.ChangeCount(), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT baud FROM port WHERE name = 'Scale1'")).toInt(), 9600);

    EXPECT_EQ(q.ApplyUpdates(0), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT baud FROM port WHERE name = 'Scale1'")).toInt(), 300);
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM port ORDER BY name)")).toString(),
              QStringLiteral("Scale1,Scale2,Scale3"));
    q.CommitUpdates();
    EXPECT_FALSE(q.UpdatesPending());
    // The applied insert now has its database identity: editing it updates that row.
    ASSERT_TRUE(q.Locate(QStringLiteral("name"), QStringLiteral("Scale3")));
    q.Edit();
    q.FieldByName(QStringLiteral("baud")).SetAsInteger(2400);
    q.Post();
    EXPECT_EQ(q.ApplyUpdates(0), 0);
    q.CommitUpdates();
    EXPECT_EQ(scalar(QStringLiteral("SELECT baud FROM port WHERE name = 'Scale3'")).toInt(), 2400);
}

// SQLite gives the rowid of a deleted last row to the next new row: a write
// by key names its row by rowid and key together.
TEST_F(TableQueryTest, aReusedRowidIsNotTakenForTheRowThatWasRead)
{
    // Both ways of writing must detect the swap, but they report it differently: at once through
    // an exception from Post, cached through the error count and UpdateErrors after the apply.
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "at once");
        TableQuery q;
        setup(q, QStringLiteral("port"), cached);
        // With a key set, a write has to match rowid and name together. The rowid alone would
        // match Yard.
        q.setKeyFields({QStringLiteral("name")});
        q.Open();
        ASSERT_TRUE(q.Locate(QStringLiteral("name"), QStringLiteral("Scale2")));
        const qint64 id = scalar(QStringLiteral("SELECT rowid FROM port WHERE name = 'Scale2'")).toLongLong();
        db.Execute(QStringLiteral("DELETE FROM port WHERE name = 'Scale2'"));
        // Gives the new row the rowid that Scale2 had, so the reuse does not depend on how SQLite
        // picks one.
        db.Execute(QStringLiteral("INSERT INTO port (rowid, name, baud) VALUES (?1, 'Yard', 300)"), {id});

        q.Edit();
        q.FieldByName(QStringLiteral("baud")).SetAsInteger(1);
        try {
            q.Post();
            if (cached) {
                EXPECT_EQ(q.ApplyUpdates(0), 1);
            }
            // Also catches a direct Post that wrongly succeeds: there would be no error text then,
            // value(0) would be empty and the check would fail.
            EXPECT_TRUE(q.UpdateErrors().value(0).contains(QStringLiteral("changed or deleted by another program")));
        } catch (const kv::EDatabaseError &e) {
            EXPECT_FALSE(cached);
            EXPECT_TRUE(e.message().contains(QStringLiteral("the row of name \"Scale2\" was changed or deleted by another program")))
                << e.what();
            // The failed Post left the query in Edit; this ends the edit before Delete is tried.
            q.Cancel();
        }
        // Drops the failed update from the log, so the next apply meets the delete alone.
        if (cached)
            q.CancelUpdates();
        // The cached delete reports through a count, so it is turned into the exception that a
        // direct delete throws, and one check serves both modes.
        EXPECT_THROW(
            {
                q.Delete();
                if (cached && q.ApplyUpdates(0) > 0)
                    throw kv::EDatabaseError(q.UpdateErrors().value(0));
            },
            kv::EDatabaseError);
        // Yard must have survived both the update and the delete.
        EXPECT_EQ(scalar(QStringLiteral("SELECT baud FROM port WHERE name = 'Yard'")).toInt(), 300);
        // Puts the table back as the second round expects to find it.
        db.Execute(QStringLiteral("DELETE FROM port WHERE name = 'Yard'"));
        db.Execute(QStringLiteral("INSERT INTO port VALUES ('Scale2', '/dev/ttyS1', 4800, NULL)"));
    }
}

TEST_F(TableQueryTest, revertRecordUndoesTheCurrentRowOnly)
{
    TableQuery q;
    setup(q, QStringLiteral("port"), true);
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("baud")).SetAsInteger(300); // Scale1
    q.Post();
    // OldValue is the value as read from the database, not the one before the latest keystroke. A
    // new row has no such value, so its OldValue is null.
    EXPECT_EQ(q.FieldByName(QStringLiteral("baud")).OldValue().toInt(), 9600);
    EXPECT_EQ(q.UpdateStatus(), UpdateStatus::Modified);
    q.Append();
    // The status is Inserted even before the first Post.
    EXPECT_EQ(q.UpdateStatus(), UpdateStatus::Inserted);
    EXPECT_TRUE(q.FieldByName(QStringLiteral("baud")).OldValue().isNull());
    q.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("Scale3"));
    q.Post();
    EXPECT_EQ(q.UpdateStatus(), UpdateStatus::Inserted);

    // The set stands on Scale3, so that insert leaves the log and the count drops from 2 to 1; the
    // edit of Scale1 is untouched and still reads 300.
    q.RevertRecord(); // the new row goes
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(q.ChangeCount(), 1);
    ASSERT_TRUE(q.Locate(QStringLiteral("name"), QStringLiteral("Scale1")));
    EXPECT_EQ(q.FieldByName(QStringLiteral("baud")).AsInteger(), 300);
    // Undoing the last change restores 9600 and leaves nothing pending.
    q.RevertRecord(); // the edit goes
    EXPECT_EQ(q.FieldByName(QStringLiteral("baud")).AsInteger(), 9600);
    EXPECT_EQ(q.UpdateStatus(), UpdateStatus::Unmodified);
    EXPECT_FALSE(q.UpdatesPending());
}

TEST_F(TableQueryTest, refusedWriteRollsBackTheWholeApplyAndKeepsTheChanges)
{
    // The trigger makes the database refuse one particular value, so a test can choose which
    // change of the log fails.
    db.ExecScript(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON port WHEN NEW.baud = 666 "
                                 "BEGIN SELECT RAISE(ABORT, 'baud refused'); END;"));
    TableQuery q;
    setup(q, QStringLiteral("port"), true);
    QStringList reconciled;
    // Collects the messages that ReconcileErrors passes on, one call for each failed change.
    q.OnReconcileError = [&](Dataset &, const QString &message) { reconciled << message; };
    q.Open();
    q.Append();
    q.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("Scale3"));
    q.Post();                                                      // applied first
    ASSERT_TRUE(q.Locate(QStringLiteral("name"), QStringLiteral("Scale2")));
    q.Delete();                                                    // applied second
    ASSERT_TRUE(q.Locate(QStringLiteral("name"), QStringLiteral("Scale1")));
    q.Edit();
    q.FieldByName(QStringLiteral("baud")).SetAsInteger(666);
    q.Post();                                                      // refused

    // With a limit of 0 the first error ends the apply. The insert and the delete had gone through
    // by then and are rolled back, so the table again has 3 rows, Scale2 among them.
    EXPECT_EQ(q.ApplyUpdates(0), 1);
    // Nothing half-applied: the insert and the delete before the refusal are undone too.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM port")).toInt(), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM port WHERE name = 'Scale2'")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT baud FROM port WHERE name = 'Scale1'")).toInt(), 9600);
    ASSERT_EQ(q.UpdateErrors().size(), 1);
    EXPECT_TRUE(q.UpdateErrors().first().contains(QStringLiteral("baud refused")));
    q.ReconcileErrors();
    ASSERT_EQ(reconciled.size(), 1);
    // The log keeps its three changes after the failure, so the user can correct the bad one and
    // apply again.
    EXPECT_TRUE(q.UpdatesPending());
    EXPECT_EQ(q.ChangeCount(), 3);

    // Corrected, the same log goes through whole.
    q.Edit();
    // The set still stands on Scale1. This second edit replaces the refused 666, and the insert
    // and delete are applied again with it.
    q.FieldByName(QStringLiteral("baud")).SetAsInteger(600);
    q.Post();
    EXPECT_EQ(q.ApplyUpdates(0), 0);
    q.CommitUpdates();
    // Scale2 is deleted, and Scale3 has a null baud which the condition leaves out, so two rows
    // remain here and Scale3 is counted separately below.
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(name || ':' || baud) FROM (SELECT * FROM port WHERE baud IS NOT NULL ORDER BY name)"))
                  .toString(),
              QStringLiteral("Scale1:600,Scale10:1200"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM port WHERE name = 'Scale3'")).toInt(), 1);
}

TEST_F(TableQueryTest, applyCountsEveryErrorWithoutALimit)
{
    db.ExecScript(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON port WHEN NEW.baud = 666 "
                                 "BEGIN SELECT RAISE(ABORT, 'baud refused'); END;"));
    TableQuery q;
    setup(q, QStringLiteral("port"), true);
    q.Open();
    // Gives each of the three rows the refused value; the last Next has no further row to go to.
    for (int i = 0; i < 3; ++i) {
        q.Edit();
        q.FieldByName(QStringLiteral("baud")).SetAsInteger(666);
        q.Post();
        q.Next();
    }
    // The argument is the number of errors to tolerate: 0 stops at the first and returns 1, while
    // -1 sets no limit and returns 3. The second call meets the same three changes because the
    // failed apply kept them.
    EXPECT_EQ(q.ApplyUpdates(0), 1);
    EXPECT_EQ(q.ApplyUpdates(-1), 3);
}

TEST_F(TableQueryTest, cachedUpdateOfAVanishedRowIsReportedNotSwallowed)
{
    TableQuery q;
    setup(q, QStringLiteral("port"), true);
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("baud")).SetAsInteger(1);
    q.Post();
    db.Execute(QStringLiteral("DELETE FROM port WHERE name = 'Scale1'"));
    // The cached UPDATE finds no row and counts as an error, and the change stays in the log
    // instead of looking applied.
    EXPECT_EQ(q.ApplyUpdates(0), 1);
    EXPECT_TRUE(q.UpdatesPending());
}

// Three things are open at the end: a posted edit, a posted new row and an edit not yet posted.
// CancelUpdates drops them together, returns to Browse and tells the source once rather than once
// per row.
TEST_F(TableQueryTest, cancelUpdatesRevertsEveryCachedChangeAndNotifies)
{
    TableQuery q;
    setup(q, QStringLiteral("port"), true);
    DataSource source;
    source.setDataSet(&q);
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("baud")).SetAsInteger(1);
    q.Post();
    q.Append();
    q.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("Scale3"));
    q.Post();
    q.First();
    q.Edit();
    q.FieldByName(QStringLiteral("port_name")).SetAsString(QStringLiteral("x"));
    int records = 0;
    QObject ctx;
    // Connected after the changes were made, and it counts whole-record news, not field news, so
    // the 1 comes from CancelUpdates alone.
    QObject::connect(&source, &DataSource::dataChange, &ctx, [&](DataSource *, Field *f) { records += f ? 0 : 1; });
    q.CancelUpdates();
    EXPECT_EQ(records, 1);
    EXPECT_EQ(q.State(), DataSetState::Browse);
    EXPECT_FALSE(q.UpdatesPending());
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(q.FieldByName(QStringLiteral("baud")).AsInteger(), 9600);
    EXPECT_EQ(q.FieldByName(QStringLiteral("port_name")).AsString(), QStringLiteral("/dev/ttyS0"));
}

TEST_F(TableQueryTest, refreshKeepsTheCurrentRowAndSeesOtherWriters)
{
    TableQuery q;
    setup(q, QStringLiteral("general"), false);
    q.Open();
    q.Locate(QStringLiteral("name"), QStringLiteral("Scale2"));
    // Scale0 sorts to the front and pushes Scale2 from position 3 to 4. Refresh must therefore
    // find the row again by its identity, not by its number.
    db.Execute(QStringLiteral("INSERT INTO general VALUES (?1, ?2)"), {QStringLiteral("Scale0"), QStringLiteral("zero")});
    q.Refresh();
    EXPECT_EQ(q.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("Scale2"));
    EXPECT_EQ(q.RecordCount(), 4);
}

// Reloading would replace the rows that the pending change belongs to, so Refresh throws and the
// cached 1 stays readable. Apply or cancel first.
TEST_F(TableQueryTest, refreshWithPendingCachedChangesIsRefused)
{
    TableQuery q;
    setup(q, QStringLiteral("port"), true);
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("baud")).SetAsInteger(1);
    q.Post();
    EXPECT_THROW(q.Refresh(), kv::EDatabaseError);
    EXPECT_EQ(q.FieldByName(QStringLiteral("baud")).AsInteger(), 1);
}

TEST_F(TableQueryTest, detailFollowsTheMasterAndNewRowsGetTheKeyBeforeAfterInsert)
{
    TableQuery general;
    TableQuery port;
    setup(general, QStringLiteral("general"), true);
    setup(port, QStringLiteral("port"), true);
    DataSource generalSource;
    generalSource.setDataSet(&general);
    // From here on port shows just the rows whose name equals that of the current row in general.
    port.setMasterSource(&generalSource, QStringLiteral("name"), QStringLiteral("name"));
    // Opens the detail while the master is still closed; its range is set once the master has
    // opened and reports its first row.
    general.BeforeOpen = [&](Dataset &) { port.Open(); };
    general.Open();
    EXPECT_EQ(port.RecordCount(), 1);
    EXPECT_EQ(port.FieldByName(QStringLiteral("port_name")).AsString(), QStringLiteral("/dev/ttyS0"));

    general.Locate(QStringLiteral("name"), QStringLiteral("Scale2"));
    EXPECT_EQ(port.FieldByName(QStringLiteral("port_name")).AsString(), QStringLiteral("/dev/ttyS1"));

    QString keySeenInAfterInsert;
    // Reads the key at the moment the handler runs. It must already hold Scale2, so handlers can
    // rely on it and the user need not type it.
    port.AfterInsert = [&](Dataset &d) { keySeenInAfterInsert = d.FieldByName(QStringLiteral("name")).AsString(); };
    port.Append();
    EXPECT_EQ(keySeenInAfterInsert, QStringLiteral("Scale2"));
    port.Post();
    EXPECT_EQ(port.RecordCount(), 2);

    // A new master row: its key written in the master re-ranges the detail.
    general.Append();
    // The new master row has no name yet, so no detail row matches.
    EXPECT_EQ(port.RecordCount(), 0);
    // A field write is enough to move the range, before the master is posted: Scale1 has one port
    // row.
    general.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("Scale1"));
    EXPECT_EQ(port.RecordCount(), 1);
    general.Cancel();
    EXPECT_EQ(port.RecordCount(), 2); // back on Scale2
}

TEST_F(TableQueryTest, detailRangesFollowRowsThatArePostedMovedDeletedOrCancelled)
{
    TableQuery general;
    TableQuery cond;
    setup(general, QStringLiteral("general"), true);
    setup(cond, QStringLiteral("cond"), true);
    DataSource generalSource;
    generalSource.setDataSet(&general);
    cond.setMasterSource(&generalSource, QStringLiteral("name"), QStringLiteral("name"));
    cond.Open();
    general.Open(); // Scale1
    // Walks the range by record number and so leaves cond on its last row; tests that need the
    // first one call First afterwards.
    const auto descriptions = [&cond] {
        QStringList d;
        for (int r = 1; r <= cond.RecordCount(); ++r) {
            cond.SetRecNo(r);
            d << cond.FieldByName(QStringLiteral("description")).AsString();
        }
        return d;
    };
    // Moves the master, and the range of cond follows through the source.
    const auto show = [&general](const char *name) { general.Locate(QStringLiteral("name"), QLatin1String(name)); };
    EXPECT_EQ(descriptions(), (QStringList{"Gross", "Motion"}));

    // A row moved to another scale leaves this range and joins that one, in storage order.
    cond.First();
    cond.Edit();
    // Writing the key moves the row "Gross" to Scale2. Once posted it leaves the Scale1 range,
    // although the master has not moved.
    cond.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("Scale2"));
    cond.Post();
    EXPECT_EQ(descriptions(), (QStringList{"Motion"}));
    show("Scale2");
    // Gross comes before Negative because it was stored first, not because it joined first.
    EXPECT_EQ(descriptions(), (QStringList{"Gross", "Negative"}));

    // An appended row and a deleted one.
    cond.Append();
    // The name is not set here; the new row takes Scale2 from the master.
    cond.FieldByName(QStringLiteral("description")).SetAsString(QStringLiteral("Units"));
    cond.Post();
    // Leaving and coming back makes the range be worked out anew, which shows that the appended
    // row really belongs to Scale2.
    show("Scale1");
    show("Scale2");
    EXPECT_EQ(descriptions(), (QStringList{"Gross", "Negative", "Units"}));
    cond.First();
    cond.Delete();
    show("Scale10");
    // Scale10 has no conditions, so its range is empty.
    EXPECT_TRUE(cond.IsEmpty());
    show("Scale2");
    EXPECT_EQ(descriptions(), (QStringList{"Negative", "Units"}));

    // Cancelled changes put every row back where it was.
    cond.CancelUpdates();
    // The move, the append and the delete are undone while the master stays on Scale2, which is
    // left with Negative. Gross is back under Scale1.
    EXPECT_EQ(descriptions(), (QStringList{"Negative"}));
    show("Scale1");
    EXPECT_EQ(descriptions(), (QStringList{"Gross", "Motion"}));
}

TEST_F(TableQueryTest, filterPredicateCombinesWithTheFollowedScale)
{
    TableQuery general;
    TableQuery cond;
    setup(general, QStringLiteral("general"), true);
    setup(cond, QStringLiteral("cond"), true);
    QStringList tested;
    QString current;
    // The predicate depends on the outer variable current, which the query cannot watch. It also
    // notes the rows it lets through, so a row tested twice in one pass would show in the list.
    cond.setFilter([&](Dataset &d) {
        const bool pass = d.FieldByName(QStringLiteral("name")).AsString() == current;
        if (pass)
            tested << d.FieldByName(QStringLiteral("description")).AsString();
        return pass;
    });
    general.AfterScroll = [&](Dataset &g) {
        current = g.FieldByName(QStringLiteral("name")).AsString();
        tested.clear();
        // Switching off and on again makes the query test its rows against the new current. The
        // list is cleared first, so it holds one pass.
        cond.setFiltered(false);
        cond.setFiltered(true);
    };
    // Opened before general, because the handler that sets the filter already runs when general
    // opens.
    cond.Open();
    general.Open();
    EXPECT_EQ(tested, (QStringList{"Gross", "Motion"}));
    EXPECT_EQ(cond.RecordCount(), 2);
    general.Last(); // Scale2 (text order: Scale1, Scale10, Scale2)
    EXPECT_EQ(tested, (QStringList{"Negative"}));
    EXPECT_EQ(cond.RecordCount(), 1);
    general.Prior(); // Scale10 has none
    EXPECT_TRUE(tested.isEmpty());
    EXPECT_TRUE(cond.IsEmpty());
}

TEST_F(TableQueryTest, valuesWithQuotesAndUnicodeRoundTripThroughBoundParameters)
{
    TableQuery q;
    setup(q, QStringLiteral("general"), false);
    q.Open();
    // Quotes, a comment mark and a statement would break or change SQL built by joining text, and
    // the last character needs two UTF-16 units. Bound as a parameter, it is plain data.
    const QString nasty = QStringLiteral("O'Brien\"; DROP TABLE general; -- \u00e9\u4e2d\U0001F600");
    q.Append();
    q.FieldByName(QStringLiteral("name")).SetAsString(nasty);
    q.Post();
    // Closing and reopening makes the check read the value from the database instead of the
    // query's buffer.
    q.Close();
    q.Open();
    ASSERT_TRUE(q.Locate(QStringLiteral("name"), nasty));
    EXPECT_EQ(q.FieldByName(QStringLiteral("name")).AsString(), nasty);
}

TEST_F(TableQueryTest, scriptRunsWholeOrNotAtAll)
{
    // The third statement fails, so the table made by the first must go as well, and no
    // transaction may stay open behind the exception.
    EXPECT_THROW(db.ExecScript(QStringLiteral("CREATE TABLE a (x); INSERT INTO a VALUES (1); THIS IS NOT SQL;")), kv::EDatabaseError);
    EXPECT_FALSE(db.TableExists(QStringLiteral("a")));
    EXPECT_FALSE(db.InTransaction());
    // A semicolon ends a statement only outside comments and string literals. Here one stands in
    // each, and the stored text must still be "x;y".
    db.ExecScript(QStringLiteral("CREATE TABLE a (x); -- comment ; with semicolon\nINSERT INTO a VALUES ('x;y');"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT x FROM a")).toString(), QStringLiteral("x;y"));
}

// The inner Rollback undoes the row 'inner' and nothing else. The outer transaction goes on, and
// its Commit stores 'outer', so one of the two names is found.
TEST_F(TableQueryTest, innerTransactionRollsBackAloneInsideTheOuter)
{
    db.StartTransaction();
    db.Execute(QStringLiteral("INSERT INTO general VALUES ('outer', NULL)"));
    db.StartTransaction();
    db.Execute(QStringLiteral("INSERT INTO general VALUES ('inner', NULL)"));
    db.Rollback();
    db.Commit();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM general WHERE name IN ('outer', 'inner')")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM general WHERE name IN ('outer', 'inner')")).toString(), QStringLiteral("outer"));
}

TEST_F(TableQueryTest, catalogTestsBindNamesAndIgnoreCase)
{
    EXPECT_TRUE(db.TableExists(QStringLiteral("GENERAL")));
    // Joined into the SQL text, this name would make the condition true for any table; bound, it
    // is just a name that does not exist.
    EXPECT_FALSE(db.TableExists(QStringLiteral("general' OR '1'='1")));
    EXPECT_TRUE(db.ColumnExists(QStringLiteral("port"), QStringLiteral("Baud")));
    EXPECT_FALSE(db.ColumnExists(QStringLiteral("port"), QStringLiteral("device_layer")));
    // Asking for a column of a missing table answers false instead of throwing, so no TableExists
    // call is needed first.
    EXPECT_FALSE(db.ColumnExists(QStringLiteral("nosuch"), QStringLiteral("name")));
}
