// Writes the database refuses, and a second program on the same file: a
// refusal or a stale row never costs another scale its settings.
#include "ScaleStoreTestSupport.h"

#include "platform/base/KvException.h"

namespace {

class ScaleRefusalTest : public ScaleStoreTest
{
protected:
    // Another program holds the database past the store's busy time-out.
    void lockDatabase()
    {
        store().FDConnection1->setBusyTimeout(20);
        db().Execute(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    void unlockDatabase() { db().Execute(QStringLiteral("ROLLBACK")); }

    QStringList listed()
    {
        QStringList names;
        kvdb::Dataset *general = store().QueryScaleGeneral;
        for (int i = 1; i <= general->RecordCount(); ++i)
            names << general->ValueAt(i, QStringLiteral("name")).toString();
        return names;
    }

    void expectWhole(const QString &scale)
    {
        for (const QString &table : kScaleTables)
            EXPECT_EQ(count(table, scale), 1) << scale.toStdString() << " in " << table.toStdString();
    }
};

} // namespace

TEST_F(ScaleRefusalTest, deleteAfterARefusedNewDeletesOnlyTheScaleTheUserWasAskedAbout)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    s.AddScale();
    s.SelectScale(QStringLiteral("Scale1"));
    lockDatabase();
    EXPECT_THROW(s.AddScale(), kv::EDatabaseError);
    unlockDatabase();

    // The refused scale is gone and the scale shown before is current again.
    EXPECT_EQ(listed(), (QStringList{"Scale1", "Scale2"}));
    EXPECT_EQ(s.GetScaleName(), QStringLiteral("Scale1"));
    EXPECT_EQ(s.ConditionNegative, QStringLiteral("-"));

    const QString asked = s.GetScaleName(); // what the page's Delete names
    s.DeleteScale();
    for (const QString &table : kScaleTables)
        EXPECT_EQ(count(table, asked), 0) << table.toStdString();
    expectWhole(QStringLiteral("Scale2"));
}

TEST_F(ScaleRefusalTest, deletingAnUnstoredNewScaleDiscardsItAndTouchesNothingStored)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    s.AddScale();
    s.SelectScale(QStringLiteral("Scale1"));

    // A new row still being inserted, as a navigator's own insert leaves it.
    s.QueryScaleGeneral->Append();
    EXPECT_EQ(s.GetScaleName(), QStringLiteral("Scale3"));
    s.DeleteScale();
    EXPECT_EQ(s.QueryScaleGeneral->State(), kvdb::DataSetState::Browse);
    EXPECT_EQ(listed(), (QStringList{"Scale1", "Scale2"}));
    expectWhole(QStringLiteral("Scale1"));
    expectWhole(QStringLiteral("Scale2"));
    EXPECT_EQ(s.GetScaleName(), QStringLiteral("Scale1"));
}

TEST_F(ScaleRefusalTest, refusedNewScalesLeaveTheStoreAsItWasAndSavingWorksAfterwards)
{
    TDMScaleSettings &s = store();
    s.AddScale();

    struct Refusal
    {
        const char *what;
        const char *lock;   // SQL on the second connection
        const char *unlock; // SQL that ends the refusal
    };
    const Refusal refusals[] = {
        {"lock", "BEGIN EXCLUSIVE", "ROLLBACK"},
        {"trigger", "CREATE TRIGGER refuse BEFORE INSERT ON scale_port BEGIN SELECT RAISE(ABORT, 'port table full'); END",
         "DROP TRIGGER refuse"},
    };
    s.FDConnection1->setBusyTimeout(20);
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        db().Execute(QString::fromLatin1(r.lock));
        EXPECT_THROW(s.AddScale(), kv::EDatabaseError);
        EXPECT_THROW(s.AddScale(), kv::EDatabaseError);
        db().Execute(QString::fromLatin1(r.unlock));

        EXPECT_EQ(listed(), QStringList{"Scale1"});
        EXPECT_EQ(s.QueryScaleGeneral->State(), kvdb::DataSetState::Browse);
        for (kvdb::TableQuery *q : s.Queries())
            EXPECT_FALSE(q->UpdatesPending()) << q->objectName().toStdString();
        for (const QString &table : kScaleTables)
            EXPECT_EQ(count(table, QStringLiteral("Scale2")), 0) << table.toStdString();

        // Saving works again, an edit of the current scale is stored, and
        // the next new scale takes the next free name.
        editField(s.QueryScalePort, QStringLiteral("baud_rate"), 1200);
        ASSERT_NO_THROW(s.PostAll());
        EXPECT_EQ(stored("scale_port", "baud_rate", "Scale1").toInt(), 1200);
        ASSERT_NO_THROW(s.AddScale());
        EXPECT_EQ(listed(), (QStringList{"Scale1", "Scale2"}));
        expectWhole(QStringLiteral("Scale2"));
        s.DeleteScale();
        EXPECT_EQ(listed(), QStringList{"Scale1"});
    }
    EXPECT_NO_THROW(ReleaseScaleSettings()); // the final save
}

TEST_F(ScaleRefusalTest, renamingAScaleIsRefusedAndKeepsItsSettings)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    editField(s.QueryScaleServer, QStringLiteral("port"), 8080);
    s.QueryScaleServer->Post();

    editField(s.QueryScaleGeneral, QStringLiteral("name"), QStringLiteral("Yard"));
    try {
        s.QueryScaleGeneral->Post();
        FAIL() << "the rename was taken";
    } catch (const kv::EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"Scale1\""))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("cannot be renamed"))) << e.what();
    }
    EXPECT_THROW(s.PostAll(), kv::EDatabaseError);
    expectWhole(QStringLiteral("Scale1"));
    EXPECT_EQ(count(QStringLiteral("scale_general"), QStringLiteral("Yard")), 0);

    s.CancelAll();
    EXPECT_EQ(s.GetScaleName(), QStringLiteral("Scale1"));
    EXPECT_EQ(s.GetServerPort(), 8080);
    EXPECT_EQ(s.GetCaptionFormat(), QStringLiteral("000000"));
    EXPECT_NO_THROW(s.PostAll());
}

// Two copies of the program on one file: copy B deletes Scale2 and creates
// Yard, whose rows get the row ids Scale2 had.
TEST_F(ScaleRefusalTest, aWriteOfAStaleCopyNeverLandsOnAnotherScalesRow)
{
    TDMScaleSettings &a = store();
    a.AddScale();
    a.AddScale();

    {
        TDMScaleSettings b;
        b.QueryScaleGeneral->Open();
        b.SelectScale(QStringLiteral("Scale2"));
        b.DeleteScale();
        b.SelectScale(QStringLiteral("Yard"));
    }
    ASSERT_EQ(db().ExecScalar(QStringLiteral("SELECT rowid FROM scale_server WHERE name = 'Yard'")).toInt(), 2);
    ASSERT_EQ(db().ExecScalar(QStringLiteral("SELECT rowid FROM scale_general WHERE name = 'Yard'")).toInt(), 2);

    a.SelectScale(QStringLiteral("Scale2"));
    editField(a.QueryScaleServer, QStringLiteral("port"), 8080);
    try {
        a.QueryScaleServer->Post();
        FAIL() << "the stale row was written";
    } catch (const kv::EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("changed or deleted by another program"))) << e.what();
    }
    editField(a.QueryScaleGeneral, QStringLiteral("description"), QStringLiteral("stale"));
    EXPECT_THROW(a.QueryScaleGeneral->Post(), kv::EDatabaseError);
    EXPECT_EQ(stored("scale_server", "port", "Yard").toInt(), 0);
    EXPECT_EQ(stored("scale_general", "description", "Yard").toString(), QStringLiteral("Scale2"));

    // Undo shows the file as it is: Scale2 is gone, Yard is there, and
    // saving works again.
    a.CancelAll();
    EXPECT_EQ(listed(), (QStringList{"Scale1", "Yard"}));
    EXPECT_EQ(a.GetScaleName(), QStringLiteral("Scale1"));
    ASSERT_TRUE(a.QueryScaleGeneral->Locate(QStringLiteral("name"), QStringLiteral("Yard")));
    editField(a.QueryScaleServer, QStringLiteral("port"), 8081);
    EXPECT_NO_THROW(a.PostAll());
    EXPECT_EQ(stored("scale_server", "port", "Yard").toInt(), 8081);
    expectWhole(QStringLiteral("Yard"));
    expectWhole(QStringLiteral("Scale1"));
}
