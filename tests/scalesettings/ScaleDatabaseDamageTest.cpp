// A damaged "scale-settings.sqlite" is named, kept aside and explained, never
// read on or recreated silently.
#include "ScaleStoreTestSupport.h"

#include "platform/base/KvPrompt.h"

#include <QCoreApplication>
#include <QDir>

#include <functional>

namespace {

// Each test writes a database, closes it, harms the file or its tables, and starts the store again
// while collecting the prompts. The message, the kept copy and the new database are then checked
// against each other.
class ScaleDamageTest : public ScaleStoreTest
{
protected:
    // Two scales, as an earlier run left them.
    void storeTwoScales()
    {
        store().AddScale();
        store().AddScale();
        ReleaseScaleSettings();
        // The test's own connection must go as well as the store, so that nothing holds the file
        // open while it is being harmed.
        m_db.reset();
    }

    // What the person is told while the store starts.
    QStringList startAndListen()
    {
        QStringList told;
        // Answers each prompt at once, so the start does not wait for a person, and keeps its text
        // for the checks.
        kv::ScopedPromptHandler answer([&told](const kv::PromptRequest &r) {
            told << r.text;
            return kv::PromptButton::Ok;
        });
        EXPECT_NO_THROW(store());
        // Lets anything queued on the event loop run while the handler is still in place; a prompt
        // shown later would be missed.
        QCoreApplication::processEvents();
        return told;
    }

    QStringList keptCopies()
    {
        const QDir folder(GetAppDocumentsFolder());
        QStringList paths;
        for (const QString &name : folder.entryList({QStringLiteral("scale-settings-damaged-*.sqlite")}, QDir::Files))
            paths << folder.filePath(name);
        return paths;
    }

    // The tests count the kept copies and expect exactly one, so a copy left behind would spoil
    // the next test.
    void TearDown() override
    {
        ScaleStoreTest::TearDown();
        for (const QString &copy : keptCopies())
            QFile::remove(copy);
    }
};

} // namespace

TEST_F(ScaleDamageTest, aDamagedFileIsKeptAsideNamedAndReplacedByANewOne)
{
    struct Damage
    {
        const char *what;
        std::function<void(QFile &)> harm;
        QString words;
    };
    // Cutting the file to half its size leaves the SQLite header intact but loses pages. Writing
    // 100 bytes from the start overwrites just that header, so the file is no longer recognised as
    // a database.
    const Damage damages[] = {
        {"cut short", [](QFile &f) { f.resize(f.size() / 2); }, QStringLiteral("cut short")},
        {"garbled", [](QFile &f) { f.write(QByteArray(100, 'x')); }, QStringLiteral("not a database")},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        storeTwoScales();
        QByteArray damaged;
        {
            QFile file(databasePath());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            d.harm(file);
            file.close();
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // Read after the harm is done, as the kept copy must equal the damaged file byte for
            // byte.
            damaged = file.readAll();
        }

        const QStringList told = startAndListen();
        ASSERT_EQ(told.size(), 1);
        const QString &text = told.first();
        EXPECT_TRUE(text.contains(databasePath())) << text.toStdString();
        EXPECT_TRUE(text.contains(d.words)) << text.toStdString();
        const QStringList copies = keptCopies();
        ASSERT_EQ(copies.size(), 1);
        EXPECT_TRUE(text.contains(copies.first())) << text.toStdString();
        EXPECT_TRUE(copies.first().contains(QDate::currentDate().toString(Qt::ISODate)));
        QFile copy(copies.first());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), damaged);

        // The program goes on with a new, sound database.
        TDMScaleSettings &s = store();
        EXPECT_TRUE(s.QueryScaleGeneral->IsEmpty());
        ASSERT_NO_THROW(s.AddScale());
        // Numbering starts again at Scale1 because the new database holds no scales.
        EXPECT_EQ(count(QStringLiteral("scale_port"), QStringLiteral("Scale1")), 1);

        // Both connections are closed before the files are removed. The next kind of damage then
        // starts without a database and without copies, as its count of one requires.
        ReleaseScaleSettings();
        m_db.reset();
        QFile::remove(databasePath());
        QFile::remove(copies.first());
    }
}

TEST_F(ScaleDamageTest, aLostTableIsNamedAndTheFileKeptBeforeItIsRecreated)
{
    storeTwoScales();
    db().Execute(QStringLiteral("DROP TABLE scale_port"));
    m_db.reset();

    const QStringList told = startAndListen();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(databasePath())) << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("scale_port"))) << told.first().toStdString();
    const QStringList copies = keptCopies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(told.first().contains(copies.first()));
    kvdb::Connection kept;
    kept.setParam(QStringLiteral("Database"), copies.first());
    kept.Open();
    // The copy still lacks the table, which proves it was made before the store recreated
    // scale_port, and the two scales remain readable in it.
    EXPECT_FALSE(kept.TableExists(QStringLiteral("scale_port")));
    EXPECT_EQ(kept.ExecScalar(QStringLiteral("SELECT count(*) FROM scale_general")).toInt(), 2);

    EXPECT_TRUE(db().TableExists(QStringLiteral("scale_port")));
    EXPECT_EQ(store().QueryScaleGeneral->RecordCount(), 2);

    // Recreated, the table is no news at the next start.
    ReleaseScaleSettings();
    EXPECT_TRUE(startAndListen().isEmpty());
    // The second start made no further copy; the one counted here is from the first.
    EXPECT_EQ(keptCopies().size(), 1);
}

TEST_F(ScaleDamageTest, aLostColumnIsNamedWhileAnOlderTableIsNot)
{
    storeTwoScales();
    db().Execute(QStringLiteral("ALTER TABLE scale_port DROP COLUMN device_layer"));
    m_db.reset();
    const QStringList told = startAndListen();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(databasePath())) << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("scale_port lacks the column(s) device_layer"))) << told.first().toStdString();
    ReleaseScaleSettings();

    // A table from before the device types lacks all four of their columns.
    for (const char *column : {"ip_address", "tcp_port", "mode"})
        db().Execute(QStringLiteral("ALTER TABLE scale_port DROP COLUMN %1").arg(QLatin1String(column)));
    m_db.reset();
    EXPECT_TRUE(startAndListen().isEmpty());
}
