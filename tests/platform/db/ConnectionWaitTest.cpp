#include "platform/db/Connection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace kvdb;

namespace {

// Another program's hold on the database file: an exclusive transaction on a
// connection of its own, on a thread of its own.
class Holder
{
public:
    explicit Holder(const QString &file, int holdMs)
    {
        std::promise<void> locked;
        std::future<void> isLocked = locked.get_future();
        m_thread = std::thread([file, holdMs, &locked] {
            Connection c;
            c.setParam(QStringLiteral("Database"), file);
            c.Open();
            c.Execute(QStringLiteral("BEGIN EXCLUSIVE"));
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            c.Execute(QStringLiteral("COMMIT"));
        });
        isLocked.wait();
    }
    ~Holder() { m_thread.join(); }

private:
    std::thread m_thread;
};

class ConnectionWaitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        file = m_dir.filePath(QStringLiteral("held.sqlite"));
        db.setParam(QStringLiteral("Database"), file);
        db.Open();
        db.ExecScript(QStringLiteral("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1);"));
    }
    void TearDown() override { setWaitDeadline(QDeadlineTimer(QDeadlineTimer::Forever)); }

    QTemporaryDir m_dir;
    QString file;
    Connection db;
};

// Past the process's wait deadline a locked database refuses at once, however
// long the connection's own busy time-out: the refusal names the file and says busy.
TEST_F(ConnectionWaitTest, aLockPastTheWaitDeadlineIsRefusedAtOnce)
{
    db.setBusyTimeout(10 * 60 * 1000);
    setWaitDeadline(QDeadlineTimer(0));
    Holder holder(file, 300);
    try {
        db.ExecScalar(QStringLiteral("SELECT v FROM t"));
        FAIL() << "the read went through a held lock";
    } catch (const EEngineError &e) {
        EXPECT_TRUE(e.busy()) << qPrintable(e.message());
        EXPECT_EQ(e.database(), file);
        EXPECT_TRUE(e.message().contains(QStringLiteral("database is locked"))) << qPrintable(e.message());
    }
}

// A lock let go within the busy time-out is waited for, with or without a
// deadline still ahead; a busy time-out of 0 does not wait at all.
TEST_F(ConnectionWaitTest, aLockLetGoWithinTheBusyTimeOutIsWaitedFor)
{
    const struct
    {
        const char *what;
        QDeadlineTimer deadline;
    } cases[] = {{"no deadline", QDeadlineTimer(QDeadlineTimer::Forever)},
                 {"a deadline ahead", QDeadlineTimer(60000)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setWaitDeadline(c.deadline);
        db.setBusyTimeout(60000);
        {
            Holder holder(file, 200);
            EXPECT_EQ(db.ExecScalar(QStringLiteral("SELECT v FROM t")).toInt(), 1);
        }
        db.setBusyTimeout(0);
        Holder holder(file, 300);
        EXPECT_THROW(db.Execute(QStringLiteral("UPDATE t SET v = 2")), EEngineError);
    }
    EXPECT_EQ(db.ExecScalar(QStringLiteral("SELECT v FROM t")).toInt(), 1);
}

} // namespace
