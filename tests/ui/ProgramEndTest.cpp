// The real program in a child process, with a private home and data folder:
// how it ends when the system asks it to or its display goes, and how it
// starts over layout files that are not what it wrote.
#include "KvTestFlood.h"
#include "KvTestSupport.h"
#include "platform/db/Connection.h"
#include "platform/layout/KvLayoutStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <limits>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace {

const QString kProductFolder = QStringLiteral("Vorlanta/Kilvora 1.2");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// One run of build/stage/bin/kilvora12, headless, in folders of its own.
class ProgramRun
{
public:
    ProgramRun()
    {
        const QString root = m_home.path();
        m_env.insert(QStringLiteral("HOME"), root);
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        const QString runtime = root + QStringLiteral("/run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(m_env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void setEnvironment(const QString &name, const QString &value)
    {
        m_env.insert(name, value);
        m_process.setProcessEnvironment(m_env);
    }

    QString documents() const { return m_home.path() + QStringLiteral("/data/") + kProductFolder; }
    QString homePath() const { return m_home.path(); }

    // The program itself, or a command that ends by running it (its last argument).
    void start(const QStringList &wrapper = {}, const QString &program = QStringLiteral(KV_PROGRAM))
    {
        if (wrapper.isEmpty())
            m_process.start(program, {});
        else
            m_process.start(wrapper.first(), wrapper.mid(1) + QStringList{program});
        m_process.waitForStarted(10000);
    }

    // Up when the display frame has made its layout folder (the end signals are
    // watched from before the main window on). `root` reads the program's own
    // view of its files (another mount namespace).
    bool waitUntilUp(const QString &root = QString())
    {
        return kvtest::waitFor(
            [&] {
                return m_process.state() == QProcess::NotRunning
                       || QFileInfo(root + documents() + QStringLiteral("/Layout/FrameDisplay")).isDir();
            },
            30000)
               && m_process.state() != QProcess::NotRunning;
    }

    qint64 pid() const { return m_process.processId(); }

    // Ends within `ms`, or is killed (false).
    bool waitForEnd(int ms = 20000)
    {
        if (m_process.waitForFinished(ms))
            return true;
        m_process.kill();
        m_process.waitForFinished(5000);
        return false;
    }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }
    bool endedWithZero() const
    {
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }
    // Reads the output into `log` until it holds `line` (false when the program ended first).
    bool waitForLine(QString &log, const QString &line, int ms = 30000)
    {
        return kvtest::waitFor(
            [&] {
                log += output();
                return log.contains(line) || m_process.state() == QProcess::NotRunning;
            },
            ms)
               && log.contains(line);
    }
    void write(const QByteArray &bytes) { m_process.write(bytes); }

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    QProcess m_process;
};

// Files the program writes on its way out, none of which a start writes.
QStringList filesWrittenAtTheEnd(const QString &documents)
{
    return {documents + QStringLiteral("/system.ini"), documents + QStringLiteral("/FormMainOld_ui.ini"),
            documents + QStringLiteral("/FrameDisplay_ui.ini"),
            documents + QStringLiteral("/Layout/FrameDisplay/FrameDisplay_ui.ini")};
}

class ProgramEndSignal : public ::testing::TestWithParam<int>
{};

// What systemd and a logout send, Ctrl+C and a closed terminal: the program
// leaves as after "Yes" to its exit question, writing its files, exit code 0.
TEST_P(ProgramEndSignal, leavesInOrderWithItsFilesWritten)
{
    ProgramRun run;
    run.start();
    ASSERT_TRUE(run.waitUntilUp()) << qPrintable(run.output());
    for (const QString &file : filesWrittenAtTheEnd(run.documents()))
        ASSERT_FALSE(QFileInfo::exists(file)) << qPrintable(file);

    ASSERT_EQ(::kill(pid_t(run.pid()), GetParam()), 0);
    ASSERT_TRUE(run.waitForEnd()) << "still running after the signal";
    EXPECT_TRUE(run.endedWithZero()) << qPrintable(run.output());
    for (const QString &file : filesWrittenAtTheEnd(run.documents())) {
        EXPECT_TRUE(QFileInfo::exists(file)) << qPrintable(file);
        EXPECT_GT(QFileInfo(file).size(), 0) << qPrintable(file);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramEndSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &p) {
                             return std::string(p.param == SIGTERM ? "SIGTERM"
                                                : p.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

// Another program holds the scale database, longer than the busy time-out,
// while the program leaves with an edit still being typed on the Scale page:
// by an end signal, or by closing the window and answering Yes. It ends all
// the same, with no box on the way, the refused database work logged with the
// file and the reason, its other files written and exit code 0.
class ProgramEndLockedDatabase : public ::testing::TestWithParam<const char *>
{};

TEST_P(ProgramEndLockedDatabase, leavesWithItsFilesWrittenWhileTheDatabaseStaysLocked)
{
    ProgramRun run;
    run.start({}, QStringLiteral(KV_PROGRAM_LOCKED_EXIT_HELPER));
    QString log;
    ASSERT_TRUE(run.waitForLine(log, QStringLiteral("ready\n"))) << qPrintable(log);

    const QString database = run.documents() + QStringLiteral("/scale-settings.sqlite");
    kvdb::Connection holder;
    holder.setParam(QStringLiteral("Database"), database);
    holder.Open();
    holder.Execute(QStringLiteral("BEGIN EXCLUSIVE"));

    if (QByteArray(GetParam()) == "signal")
        ASSERT_EQ(::kill(pid_t(run.pid()), SIGTERM), 0);
    else
        run.write("close\n");
    // Far longer than the busy time-out; the lock is held all the while.
    const bool ended = run.waitForEnd(60000);
    log += run.output();
    holder.Execute(QStringLiteral("ROLLBACK"));
    holder.Close();

    ASSERT_TRUE(ended) << "still running while the database is locked\n" << qPrintable(log);
    EXPECT_TRUE(run.endedWithZero()) << qPrintable(log);
    for (const char *file : {"/system.ini", "/FormMainOld_ui.ini"})
        EXPECT_GT(QFileInfo(run.documents() + QLatin1String(file)).size(), 0) << file;
    EXPECT_TRUE(log.contains(database + QStringLiteral(": ")) && log.contains(QStringLiteral("database is locked")))
        << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("prompted: "))) << qPrintable(log);
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramEndLockedDatabase, ::testing::Values("signal", "yes"),
                         [](const ::testing::TestParamInfo<const char *> &p) { return std::string(p.param); });

// An end signal while a cell of the conditions grid is still open: the text
// is stored as Tab would store it; one the grid refuses is logged instead.
struct GridEditCase
{
    const char *name;
    const char *typed;
    const char *stored;
};

void PrintTo(const GridEditCase &c, std::ostream *os) { *os << c.name; }

class ProgramEndGridEdit : public ::testing::TestWithParam<GridEditCase>
{};

TEST_P(ProgramEndGridEdit, anEndSignalStoresTheOpenCellOrLogsWhyNot)
{
    ProgramRun run;
    run.start({}, QStringLiteral(KV_PROGRAM_GRID_EDIT_HELPER));
    run.write(QByteArray(GetParam().typed) + "\n");
    QString log;
    ASSERT_TRUE(run.waitForLine(log, QStringLiteral("ready\n"))) << qPrintable(log);

    ASSERT_EQ(::kill(pid_t(run.pid()), SIGTERM), 0);
    ASSERT_TRUE(run.waitForEnd()) << "still running after the signal";
    log += run.output();
    EXPECT_TRUE(run.endedWithZero()) << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("prompted: "))) << qPrintable(log);

    kvdb::Connection db;
    db.setParam(QStringLiteral("Database"), run.documents() + QStringLiteral("/scale-settings.sqlite"));
    db.Open();
    EXPECT_EQ(db.ExecScalar(QStringLiteral("SELECT condition_str FROM scale_condition WHERE description = 'CmdZero'"))
                  .toString(),
              QString::fromLatin1(GetParam().stored));
    if (QByteArray(GetParam().stored).isEmpty()) {
        EXPECT_TRUE(log.contains(QStringLiteral("not stored")) && log.contains(QStringLiteral("out of range")))
            << qPrintable(log);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ProgramEndGridEdit,
                         ::testing::Values(GridEditCase{"valid", "'Z'^M^J", "'Z'^M^J"},
                                           GridEditCase{"refused", "#999", ""}),
                         [](const ::testing::TestParamInfo<GridEditCase> &p) { return std::string(p.param.name); });

// Another program holds the scale database far longer than the busy time-out
// while the operator, with an edit typed on the Scale page, clicks the
// Display tab. Measured from the click in the program's own output. Each
// fault waits two busy time-outs or more; the program's busy time-out is set
// long enough that the work besides the one wait fits in half of one, on a
// slow machine too.
class ProgramLongLock : public ::testing::Test
{
protected:
    static constexpr int kBusyTimeOutMs = 12000;

    void SetUp() override
    {
        run.setEnvironment(QStringLiteral("KV_TEST_BUSY_TIMEOUT_MS"), QString::number(kBusyTimeOutMs));
        run.start({}, QStringLiteral(KV_PROGRAM_LOCKED_EXIT_HELPER));
        ASSERT_TRUE(run.waitForLine(log, QStringLiteral("ready\n"))) << qPrintable(log);
        database = run.documents() + QStringLiteral("/scale-settings.sqlite");
        holder.setParam(QStringLiteral("Database"), database);
        holder.Open();
        holder.Execute(QStringLiteral("BEGIN EXCLUSIVE"));
        run.write("display\n");
        ASSERT_TRUE(run.waitForLine(log, QStringLiteral("acting\n"))) << qPrintable(log);
        clicked.start();
    }
    void TearDown() override { release(); }
    void release()
    {
        if (holder.Connected()) {
            holder.Execute(QStringLiteral("ROLLBACK"));
            holder.Close();
        }
    }
    QStringList boxes() const
    {
        QStringList texts;
        for (const QString &line : log.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("prompted: ")))
                texts << line;
        return texts;
    }

    ProgramRun run;
    QString log;
    QString database;
    kvdb::Connection holder;
    QElapsedTimer clicked;
};

// The click waits about one busy time-out in all (not one per statement),
// then one box names the file and says what was not done, without SQL; the
// display says it waits and comes back by itself once the lock is let go.
TEST_F(ProgramLongLock, aClickWaitsOneBusyTimeOutSaysSoOnceAndTheDisplayComesBack)
{
    ASSERT_TRUE(run.waitForLine(log, QStringLiteral("acted\n"), 60000)) << qPrintable(log);
    const qint64 frozenMs = clicked.elapsed();
    EXPECT_GE(frozenMs, kBusyTimeOutMs * 9 / 10) << "the lock was not waited for";
    EXPECT_LT(frozenMs, kBusyTimeOutMs * 3 / 2) << "more than one busy time-out for one click";
    ASSERT_TRUE(run.waitForLine(log, QStringLiteral("display: waiting\n"))) << qPrintable(log);

    release();
    ASSERT_TRUE(run.waitForLine(log, QStringLiteral("display: 1 gauges\n"), 10000)) << qPrintable(log);
    const QStringList said = boxes();
    ASSERT_EQ(said.size(), 1) << qPrintable(log);
    EXPECT_TRUE(said.first().contains(database)) << qPrintable(said.first());
    EXPECT_TRUE(said.first().contains(QStringLiteral("not saved"))) << qPrintable(said.first());
    static const QRegularExpression sql(QStringLiteral("\\b(SELECT|BEGIN|INSERT|UPDATE|DELETE|COMMIT|FROM)\\b"));
    EXPECT_FALSE(said.first().contains(sql)) << qPrintable(said.first());
}

// An end signal in the middle of that wait cuts it short: the program ends
// about one busy time-out after the signal, not after that wait and then
// another one for its way out, with its files written.
TEST_F(ProgramLongLock, anEndSignalDuringTheWaitEndsTheProgramWithinSeconds)
{
    QElapsedTimer signalled;
    signalled.start();
    ASSERT_EQ(::kill(pid_t(run.pid()), SIGTERM), 0);
    const bool ended = run.waitForEnd(60000);
    const qint64 tookMs = signalled.elapsed();
    log += run.output();
    ASSERT_TRUE(ended) << qPrintable(log);
    EXPECT_LT(tookMs, kBusyTimeOutMs * 3 / 2) << qPrintable(log);
    EXPECT_TRUE(run.endedWithZero()) << qPrintable(log);
    for (const char *file : {"/system.ini", "/FormMainOld_ui.ini"})
        EXPECT_GT(QFileInfo(run.documents() + QLatin1String(file)).size(), 0) << file;
}

// A full disk at the end (a 1 MiB file system, filled while the program runs):
// "system.ini" and the window's file keep their old text, the failure is logged,
// and the program still ends normally. Needs a private mount namespace.
TEST(ProgramEndFullDisk, settingsFilesKeepTheirOldTextWhenTheDiskIsFull)
{
    ProgramRun run;
    // A first run makes every file.
    run.start();
    ASSERT_TRUE(run.waitUntilUp()) << qPrintable(run.output());
    ::kill(pid_t(run.pid()), SIGTERM);
    ASSERT_TRUE(run.waitForEnd());
    ASSERT_TRUE(run.endedWithZero());

    const QString docs = run.documents();
    const QString system = docs + QStringLiteral("/system.ini");
    const QString window = docs + QStringLiteral("/FormMainOld_ui.ini");
    // Marks that any rewrite would drop.
    ASSERT_TRUE(writeAll(system, "; old\n" + readAll(system)));
    ASSERT_TRUE(writeAll(window, "; old\n" + readAll(window)));
    const QByteArray oldSystem = readAll(system);
    const QByteArray oldWindow = readAll(window);

    // The documents folder becomes a 1 MiB file system holding the same files;
    // the program's pid goes to a file, and after its end what it left is
    // copied out of the private mount.
    const QString keep = run.homePath() + QStringLiteral("/keep");
    // The start is over once the reset has taken this (unreadable) layout file away.
    const QString marker = QStringLiteral("/Layout/FrameDisplay/FrameDisplay_layout.ini");
    ASSERT_TRUE(writeAll(docs + marker, QByteArray()));
    const QString out = run.homePath() + QStringLiteral("/out");
    const QString pidFile = run.homePath() + QStringLiteral("/pid");
    QDir().mkpath(out);
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), docs, keep}), 0);
    const QString script = QStringLiteral(
        "D=\"$1\"; K=\"$2\"; O=\"$3\"; P=\"$4\"; shift 4\n"
        "mount -t tmpfs -o size=1m tmpfs \"$D\" || exit 77\n"
        "cp -a \"$K/.\" \"$D/\" || exit 78\n"
        "\"$@\" & echo $! > \"$P\"\n"
        "wait $!; rc=$?\n"
        "cp \"$D/system.ini\" \"$D/FormMainOld_ui.ini\" \"$O/\"\n"
        "exit $rc\n");
    if (QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("mount -t tmpfs -o size=1m tmpfs \"$0\""), out})
        != 0)
        GTEST_SKIP() << "no private mount namespace with a small file system here";

    ProgramRun &full = run;
    full.start({QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                QStringLiteral("sh"), docs, keep, out, pidFile});
    ASSERT_TRUE(kvtest::waitFor([&] { return readAll(pidFile).trimmed().toLongLong() > 0; }, 30000));
    const pid_t program = pid_t(readAll(pidFile).trimmed().toLongLong());
    const QString inside = QStringLiteral("/proc/%1/root").arg(program);
    ASSERT_TRUE(full.waitUntilUp(inside)) << qPrintable(full.output());
    ASSERT_TRUE(kvtest::waitFor([&] { return !QFileInfo::exists(inside + docs + marker); }, 30000));
    // Fill the small file system to the last block.
    {
        QFile filler(inside + docs + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, '\0');
        while (filler.write(block) == block.size()) {
        }
    }
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    ASSERT_TRUE(full.waitForEnd()) << "still running after the signal";
    const QString log = full.output();
    EXPECT_TRUE(full.endedWithZero()) << qPrintable(log);
    EXPECT_EQ(readAll(out + QStringLiteral("/system.ini")), oldSystem);
    EXPECT_EQ(readAll(out + QStringLiteral("/FormMainOld_ui.ini")), oldWindow);
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot write the settings file ") + docs + QStringLiteral("/system.ini")))
        << qPrintable(log);
}

// A private X server (Xvfb) for one test; it picks a free display itself.
class PrivateXServer
{
public:
    ~PrivateXServer() { end(SIGKILL); }

    // False when there is no Xvfb, or it does not come up.
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        m_process.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1024x820x24")});
        QByteArray number;
        kvtest::waitFor(
            [&] {
                number += m_process.readAllStandardOutput();
                return number.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            20000);
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return number.contains('\n') && m_process.state() == QProcess::Running;
    }
    QString display() const { return m_display; }

    // As when the display server stops (SIGTERM) or crashes (SIGKILL).
    void end(int signalNumber)
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), signalNumber);
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    QString m_display;
};

// Where Qt's own warnings go: as they come, dropped by the logging rules that
// some desktops and packages set, or to a handler put in place later that
// passes nothing on.
enum class Logging { AsIs, WarningsOff, LaterHandler };

struct DisplayLossCase
{
    std::string name;
    int serverSignal;
    bool dialogOpen;
    bool systemIniBlocked; // a folder where "system.ini" goes: its write fails
    Logging logging;
};

void PrintTo(const DisplayLossCase &c, std::ostream *out) { *out << c.name; }

class ProgramEndDisplayLoss : public ::testing::TestWithParam<DisplayLossCase>
{};

// The X server ends under the program while a description is being typed on
// the Scale page (and a modal box is open): the program leaves as on an end
// signal, the description stored and its files written, exit code 0; 1 when
// one of its files could not be written.
TEST_P(ProgramEndDisplayLoss, storesTheEditAndWritesItsFiles)
{
    const DisplayLossCase &c = GetParam();
    PrivateXServer server;
    if (!server.start())
        GTEST_SKIP() << "no Xvfb here";
    ProgramRun run;
    run.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.setEnvironment(QStringLiteral("DISPLAY"), server.display());
    if (c.logging == Logging::WarningsOff)
        run.setEnvironment(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.warning=false"));
    run.start({}, QStringLiteral(KV_PROGRAM_LOCKED_EXIT_HELPER));
    QString log;
    ASSERT_TRUE(run.waitForLine(log, QStringLiteral("ready\n"))) << qPrintable(log);
    if (c.logging == Logging::LaterHandler) {
        run.write("mute\n");
        ASSERT_TRUE(run.waitForLine(log, QStringLiteral("muted\n"))) << qPrintable(log);
    }
    if (c.dialogOpen) {
        run.write("dialog\n");
        ASSERT_TRUE(run.waitForLine(log, QStringLiteral("dialog open\n"))) << qPrintable(log);
    }
    const QString docs = run.documents();
    for (const char *file : {"/system.ini", "/FormMainOld_ui.ini"})
        ASSERT_FALSE(QFileInfo::exists(docs + QLatin1String(file))) << file;
    if (c.systemIniBlocked) {
        ASSERT_TRUE(QDir().mkpath(docs + QStringLiteral("/system.ini/x")));
    }

    server.end(c.serverSignal);
    ASSERT_TRUE(run.waitForEnd()) << "still running after the display went";
    log += run.output();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << qPrintable(log);
    EXPECT_EQ(run.exitCode(), c.systemIniBlocked ? 1 : 0) << qPrintable(log);
    for (const char *file : {"/system.ini", "/FormMainOld_ui.ini", "/FrameDisplay_ui.ini"}) {
        if (!c.systemIniBlocked || QByteArray(file) != "/system.ini") {
            EXPECT_GT(QFileInfo(docs + QLatin1String(file)).size(), 0) << file;
        }
    }
    if (c.logging != Logging::LaterHandler) {
        EXPECT_EQ(c.systemIniBlocked, log.contains(QStringLiteral("Cannot write the settings file ") + docs
                                                   + QStringLiteral("/system.ini")))
            << qPrintable(log);
    }
    kvdb::Connection database;
    database.setParam(QStringLiteral("Database"), docs + QStringLiteral("/scale-settings.sqlite"));
    database.Open();
    EXPECT_TRUE(database.ExecScalar(QStringLiteral("SELECT description FROM scale_general")).toString().endsWith(
        QStringLiteral(" edited")))
        << qPrintable(log);
    database.Close();
    EXPECT_FALSE(log.contains(QStringLiteral("prompted: "))) << qPrintable(log);
}

std::vector<DisplayLossCase> displayLossCases()
{
    const DisplayLossCase ways[] = {{"serverStops", SIGTERM, false, false, Logging::AsIs},
                                    {"serverCrashes", SIGKILL, false, false, Logging::AsIs},
                                    {"serverStopsUnderADialog", SIGTERM, true, false, Logging::AsIs},
                                    {"serverCrashesUnderADialog", SIGKILL, true, false, Logging::AsIs},
                                    {"systemIniNotWritten", SIGTERM, false, true, Logging::AsIs}};
    std::vector<DisplayLossCase> cases;
    for (const DisplayLossCase &way : ways) {
        cases.push_back(way);
        DisplayLossCase quiet = way;
        quiet.name += "_warningsOff";
        quiet.logging = Logging::WarningsOff;
        cases.push_back(quiet);
    }
    for (const DisplayLossCase &way : {ways[1], ways[2]}) {
        DisplayLossCase handled = way;
        handled.name += "_laterHandler";
        handled.logging = Logging::LaterHandler;
        cases.push_back(handled);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramEndDisplayLoss, ::testing::ValuesIn(displayLossCases()),
                         [](const ::testing::TestParamInfo<DisplayLossCase> &p) { return p.param.name; });

// A page from the status server on `port`, or nothing when none came in `timeoutMs`.
std::optional<std::string> fetchPage(quint16 port, int timeoutMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    pollfd p{fd, POLLOUT, 0};
    std::string page;
    bool ended = false;
    if (::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLOUT)
        && ::send(fd, "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL) == 18) {
        p.events = POLLIN;
        char buffer[4096];
        while (!ended && ::poll(&p, 1, timeoutMs) == 1) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                page.append(buffer, size_t(n));
            else
                ended = true;
        }
    }
    ::close(fd);
    if (!ended || page.find("200 OK") == std::string::npos)
        return std::nullopt;
    return page;
}

// A port nobody listens on just now.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The soft and hard limit of open files of a running process.
std::pair<QString, QString> openFileLimits(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : limits.readAll().split('\n'))
        if (line.startsWith("Max open files")) {
            const QList<QByteArray> words = line.mid(14).simplified().split(' ');
            if (words.size() >= 2)
                return {QString::fromLatin1(words[0]), QString::fromLatin1(words[1])};
        }
    return {};
}

// The descriptors below `limit` that a running process has open (one it was
// given above that takes no place); `limit` when it has gone.
int openDescriptors(qint64 pid, int limit)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    if (!fds.exists())
        return limit;
    const QStringList entries = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return int(std::count_if(entries.begin(), entries.end(), [&](const QString &fd) { return fd.toInt() < limit; }));
}

// A desktop's soft limit on open files is raised to the hard one at the start.
TEST(ProgramStartLimits, theSoftLimitOfOpenFilesIsRaisedToTheHardOne)
{
    ProgramRun run;
    run.start({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("ulimit -S -n 256 && exec \"$0\"")});
    ASSERT_TRUE(run.waitUntilUp()) << qPrintable(run.output());
    const auto [soft, hard] = openFileLimits(run.pid());
    ::kill(pid_t(run.pid()), SIGTERM);
    ASSERT_TRUE(run.waitForEnd());
    ASSERT_FALSE(hard.isEmpty());
    if (hard == QLatin1String("256"))
        GTEST_SKIP() << "the hard limit is 256 here";
    EXPECT_EQ(soft, hard);
}

// The program at a limit of 128 open files, with a scale whose status page a
// flood of reconnecting clients fills to that limit: the page leaves the
// program descriptors to spare, a normal request still gets the page, and an
// end signal during the flood writes every file.
TEST(ProgramEndOutOfDescriptors, pagesAreServedAndEveryFileWrittenAtTheLimit)
{
    ProgramRun run;
    // A first run makes the database, into which a scale with a status page goes.
    run.start();
    ASSERT_TRUE(run.waitUntilUp()) << qPrintable(run.output());
    ::kill(pid_t(run.pid()), SIGTERM);
    ASSERT_TRUE(run.waitForEnd());
    const quint16 port = freePort();
    {
        kvdb::Connection db;
        db.setParam(QStringLiteral("Database"), run.documents() + QStringLiteral("/scale-settings.sqlite"));
        db.Open();
        db.Execute(QStringLiteral("INSERT INTO scale_general (name, type, description) VALUES ('Flooded', 0, '')"));
        db.Execute(QStringLiteral("INSERT INTO scale_port (name, device_layer, port_name, time_out) "
                                  "VALUES ('Flooded', 0, 'Not connected', 2000)"));
        db.Execute(QStringLiteral("INSERT INTO scale_server (name, port, update_interval) VALUES ('Flooded', ?, 1000)"),
                   {int(port)});
        db.Close();
    }
    for (const QString &file : filesWrittenAtTheEnd(run.documents()))
        QFile::remove(file);

    constexpr int limit = 128;
    run.start({QStringLiteral("sh"), QStringLiteral("-c"),
               QStringLiteral("ulimit -n %1 && exec \"$0\"").arg(limit)});
    ASSERT_TRUE(run.waitUntilUp()) << qPrintable(run.output());
    ASSERT_TRUE(kvtest::waitFor([&] { return fetchPage(port, 1000).has_value(); }, 20000)) << qPrintable(run.output());

    QString log;
    {
        kvtest::ReconnectingFlood flood(port, 4, 100, std::numeric_limits<long>::max());
        ASSERT_TRUE(run.waitForLine(log, QStringLiteral("no descriptor to spare for a new client"))) << qPrintable(log);
        // While the flood lasts, the rest of the program keeps descriptors to
        // spare: a quarter of the limit, short of what the program itself has
        // opened since and of newcomers that hold one for a moment.
        int leastFree = limit;
        const auto lookAtDescriptors = [&] {
            leastFree = std::min(leastFree, limit - openDescriptors(run.pid(), limit));
        };
        int pages = 0;
        for (int i = 0; i < 5; ++i) {
            lookAtDescriptors();
            pages += fetchPage(port, 5000).has_value() ? 1 : 0;
            lookAtDescriptors();
        }
        EXPECT_EQ(pages, 5);
        EXPECT_GE(leastFree, limit / 8) << qPrintable(log);
        ASSERT_EQ(::kill(pid_t(run.pid()), SIGTERM), 0);
        ASSERT_TRUE(run.waitForEnd()) << "still running after the signal";
    }
    log += run.output();
    EXPECT_TRUE(run.endedWithZero()) << qPrintable(log);
    for (const QString &file : filesWrittenAtTheEnd(run.documents()))
        EXPECT_GT(QFileInfo(file).size(), 0) << qPrintable(file) << "\n" << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("Cannot write the settings file"))) << qPrintable(log);
}

// Layout files the program did not write: one whose group stands for the root
// (once endless recursion at every start) and one of 60,000 groups (once a
// start of minutes). Each is refused as damaged and logged, the design is used,
// and the program runs and ends normally.
TEST(ProgramStartLayout, damagedLayoutFilesAreRefusedAtTheStart)
{
    auto group = [](const QString &name, const QString &parent) {
        kv::LayoutRecord r;
        r.name = name;
        r.isGroup = true;
        r.parent = parent;
        return r;
    };
    kv::LayoutRecords aliased{group(QStringLiteral("Top"), QString()), group(QStringLiteral("Root"), QStringLiteral("Top"))};
    kv::LayoutRecords huge{group(QStringLiteral("Root"), QString())};
    for (int i = 0; i < 60000; ++i)
        huge.push_back(group(QStringLiteral("dxLayoutGroup%1").arg(i), QStringLiteral("Root")));
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {{"a group named like the root", kv::writeLayoutRecords(aliased)},
                 {"60000 groups", kv::writeLayoutRecords(huge)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run;
        const QString file = run.documents() + QStringLiteral("/Layout/FrameDisplay/FrameDisplay_layout.ini");
        ASSERT_TRUE(writeAll(file, c.bytes));
        run.start();
        ASSERT_TRUE(run.waitUntilUp()) << qPrintable(run.output());
        ASSERT_TRUE(kvtest::waitFor([&] { return !QFileInfo::exists(file); }, 30000)) << "the reset never ran";
        ASSERT_EQ(::kill(pid_t(run.pid()), SIGTERM), 0);
        ASSERT_TRUE(run.waitForEnd()) << "still running after the signal";
        const QString log = run.output();
        EXPECT_TRUE(run.endedWithZero()) << qPrintable(log);
        EXPECT_TRUE(log.contains(QStringLiteral("damaged"))) << qPrintable(log);
    }
}

} // namespace
