#include "platform/db/Connection.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace kvdb;

namespace {

// Another program's hold on the database file: an exclusive transaction on a
// connection of its own, on a thread of its own. It lets go after `holdMs`, or
// when it goes if that is sooner: a hold that a statement must find in place
// is not cut short by a test thread that waited long for a core.
class Holder
{
public:
    explicit Holder(const QString &file, int holdMs)
    {
        std::promise<void> locked;
        std::future<void> isLocked = locked.get_future();
        m_thread = std::thread([file, holdMs, &locked, gone = m_gone.get_future()] {
            Connection c;
            c.setParam(QStringLiteral("Database"), file);
            c.Open();
            c.Execute(QStringLiteral("BEGIN EXCLUSIVE"));
            locked.set_value();
            gone.wait_for(std::chrono::milliseconds(holdMs));
            c.Execute(QStringLiteral("COMMIT"));
        });
        isLocked.wait();
    }
    ~Holder()
    {
        m_gone.set_value();
        m_thread.join();
    }

private:
    std::promise<void> m_gone;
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
    Holder holder(file, 10000);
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
        Holder holder(file, 10000);
        EXPECT_THROW(db.Execute(QStringLiteral("UPDATE t SET v = 2")), EEngineError);
    }
    EXPECT_EQ(db.ExecScalar(QStringLiteral("SELECT v FROM t")).toInt(), 1);
}

// What the database log says while it lives.
class DatabaseLog
{
public:
    DatabaseLog() : m_previous(qInstallMessageHandler(&DatabaseLog::handle)) { s_lines = {}; }
    ~DatabaseLog() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        if (context.category && QByteArray(context.category) == "kv.db")
            s_lines << text;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// A look that does not wait (one tried again while a display waits for the
// database) finds it busy without a word in the log; an action that gave up
// after its wait logs the statement with the file, once.
TEST_F(ConnectionWaitTest, aLookAtABusyDatabaseIsNotLoggedAnActionThatGaveUpIs)
{
    Holder holder(file, 10000);
    DatabaseLog log;
    for (int look = 0; look < 3; ++look) {
        const WaitBudget noWait(0);
        EXPECT_THROW(db.ExecScalar(QStringLiteral("SELECT v FROM t")), EEngineError);
    }
    EXPECT_TRUE(log.lines().isEmpty()) << qPrintable(log.lines().join(QLatin1Char('\n')));

    const WaitBudget action(100);
    EXPECT_THROW(db.ExecScalar(QStringLiteral("SELECT v FROM t")), EEngineError);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(file)) << qPrintable(log.lines().first());
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("SELECT v FROM t"))) << qPrintable(log.lines().first());
}

} // namespace
