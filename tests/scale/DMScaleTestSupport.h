#pragma once

#include "KvTestSupport.h"
#include "core/AppFolders.h"
#include "core/Porthelpers.h"
#include "platform/db/Connection.h"
#include "platform/db/TableQuery.h"
#include "platform/widgets/KvAlertWindow.h"
#include "scale/DMScale.h"
#include "scalesettings/DMScaleSettingsAP.h"

#include <QFile>
#include <QProcess>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

// A pseudo-terminal standing in for a serial indicator: the engine opens the
// slave, the test talks on the master.
class Pty
{
public:
    Pty()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slavePath = QString::fromLocal8Bit(ptsname(m_master));
    }
    ~Pty()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool ok() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    QString slavePath() const { return m_slavePath; }
    bool send(const QByteArray &bytes) const
    {
        return ::write(m_master, bytes.constData(), bytes.size()) == bytes.size();
    }
    QByteArray readAvailable() const
    {
        QByteArray out;
        char buffer[512];
        ssize_t n;
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            out.append(buffer, n);
        return out;
    }

private:
    int m_master = -1;
    QString m_slavePath;
};

// Runs tools/scale-sim and reads the line that says where it is.
class ScaleSimProcess
{
public:
    ~ScaleSimProcess() { stop(); }

    QString start(const QStringList &args)
    {
        m_process.setProgram(kvtest::binaryDir() + QStringLiteral("/stage/bin/scale-sim"));
        m_process.setArguments(args);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return {};
        kvtest::waitFor(
            [this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; });
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    // The "received ..." lines printed so far.
    QStringList receivedLines()
    {
        while (m_process.canReadLine())
            m_lines << QString::fromLocal8Bit(m_process.readLine()).trimmed();
        QStringList received;
        for (const QString &line : std::as_const(m_lines))
            if (line.startsWith(QLatin1String("received ")))
                received << line;
        return received;
    }
    static QString portOf(const QString &where) { return where.section(QLatin1Char(':'), -1); }

private:
    QProcess m_process;
    QStringList m_lines;
};

// Each test starts with a fresh settings database and store and ends by
// destroying its engines before the store.
class EngineTest : public ::testing::Test
{
protected:
    static QString databasePath()
    {
        return GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite");
    }

    void SetUp() override
    {
        ReleaseScaleSettings();
        QFile::remove(databasePath());
    }

    void TearDown() override
    {
        engines.clear();
        ReleaseScaleSettings();
        QFile::remove(databasePath());
    }

    TDMScaleSettings &store() { return *GetScaleSettings(); }

    // Creates (or selects) the scale and writes its rows.
    void makeScale(const QString &name, const QVariantMap &port, const QVariantMap &packet = {})
    {
        store().SelectScale(name);
        writeRow(store().QueryScalePort, port);
        writeRow(store().QueryScaleDataPacket, packet);
    }

    static void writeRow(kvdb::TableQuery *q, const QVariantMap &values)
    {
        if (values.isEmpty())
            return;
        q->Edit();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            q->FieldByName(it.key()).SetValue(it.value());
        q->Post();
    }

    // An enabled condition row of the current scale.
    void addCondition(const QString &role, const QString &caretText)
    {
        kvdb::TableQuery *q = store().QueryScaleCondition;
        q->Append();
        q->FieldByName(QStringLiteral("description")).SetAsString(role);
        q->FieldByName(QStringLiteral("condition_str")).SetAsString(caretText);
        q->FieldByName(QStringLiteral("enabled")).SetAsInteger(1);
        q->Post();
    }

    // Its alert windows stay open until the engine goes, not for the 2 s the
    // program gives them: a test counts every alert shown, on a slow machine too.
    TDMScale &newEngine(QWidget *log = nullptr)
    {
        engines.push_back(std::make_unique<TDMScale>(nullptr, nullptr, log));
        engines.back()->dxAlertWindowManager1->options().displayTimeMs = 0;
        return *engines.back();
    }

    // As the display frame loads an engine.
    TDMScale &assignedEngine(const QString &name, QWidget *log = nullptr)
    {
        TDMScale &engine = newEngine(log);
        engine.EnableDataSources();
        engine.AssignScale(name);
        engine.DisableDataSources();
        return engine;
    }

    std::vector<std::unique_ptr<TDMScale>> engines;
};

inline QVariantMap tcpPort(const QString &port, int timeOut = 5000)
{
    return {{QStringLiteral("device_layer"), 1},
            {QStringLiteral("ip_address"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("tcp_port"), port},
            {QStringLiteral("time_out"), timeOut}};
}
