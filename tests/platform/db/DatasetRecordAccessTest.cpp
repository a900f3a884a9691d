/*
 * Checks access by record number, which counts from 1, on a table holding A, B and C. The fixture
 * leaves the set in Browse on the first row, so a changed RecNo reveals a move.
 */
#include "platform/db/DataSource.h"
#include "platform/db/MemTable.h"

#include <gtest/gtest.h>

using kvdb::FieldType;

namespace {

struct Rows : ::testing::Test
{
    void SetUp() override
    {
        table.setFieldDefs({{QStringLiteral("name"), FieldType::String}});
        table.Open();
        for (const char *n : {"A", "B", "C"}) {
            table.Append();
            table.FieldByName(QStringLiteral("name")).SetAsString(QString::fromLatin1(n));
            table.Post();
        }
        table.First();
    }
    kvdb::MemTable table;
};

} // namespace

TEST_F(Rows, valueAtReadsAnyRecordWithoutMovingAndTheEditedOneFromItsBuffer)
{
    kvdb::DataSource source;
    int changes = 0;
    QObject::connect(&source, &kvdb::DataSource::dataChange, &source, [&changes] { ++changes; });
    source.setDataSet(&table);
    // Binding to an open set already reports a record; the count restarts so that it covers the
    // ValueAt calls alone.
    changes = 0;
    EXPECT_EQ(table.ValueAt(3, QStringLiteral("name")).toString(), QStringLiteral("C"));
    EXPECT_TRUE(table.ValueAt(4, QStringLiteral("name")).isNull());
    EXPECT_TRUE(table.ValueAt(1, QStringLiteral("missing")).isNull());
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(changes, 0);
    table.Edit();
    table.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("A2"));
    // The edited row is read from its unposted buffer, so Cancel brings back "A".
    EXPECT_EQ(table.ValueAt(1, QStringLiteral("name")).toString(), QStringLiteral("A2"));
    table.Cancel();
    EXPECT_EQ(table.ValueAt(1, QStringLiteral("name")).toString(), QStringLiteral("A"));
}

TEST_F(Rows, setRecNoMovesLikeTheOtherMovesAndPostsAPendingEdit)
{
    table.Edit();
    table.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("A2"));
    // Moving away posts "A2" first.
    EXPECT_TRUE(table.SetRecNo(3));
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_EQ(table.ValueAt(1, QStringLiteral("name")).toString(), QStringLiteral("A2"));
    // With three rows, 0 and 4 are out of range: both return false and the set stays on 3.
    EXPECT_FALSE(table.SetRecNo(0));
    EXPECT_FALSE(table.SetRecNo(4));
    EXPECT_EQ(table.RecNo(), 3);
}
