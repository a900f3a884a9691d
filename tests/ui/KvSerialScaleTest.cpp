// A serial scale set up as a person does it: its port name typed on the scale
// page, then its weight on the display.
#include "KvTestSupport.h"
#include "core/AppFolders.h"
#include "core/Porthelpers.h"
#include "platform/db/Connection.h"
#include "platform/db/Field.h"
#include "platform/db/TableQuery.h"
#include "platform/gauge/KvGaugeDigitalScale.h"
#include "scale/DMScale.h"
#include "scalesettings/DMScaleSettingsAP.h"
#include "ui/KvFrameDisplay.h"
#include "ui/KvFrameSettingsScaleAP.h"
#include "ui/KvPortNameEdit.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

namespace {

// Fixture for tests that type a port name into the scale page and look at what reaches the
// settings, the port and the display. Each test starts without a database file, as both SetUp and
// TearDown release the shared settings and then remove it. Page and display stay unset until a
// test builds them, so buildPage() has to come before portNameEditor() and typePortName(), which
// use the page unchecked.
class SerialScaleTest : public ::testing::Test
{
protected:
    static QString databasePath() { return GetAppDocumentsFolder() + QStringLiteral("/scale-settings.sqlite"); }

    void SetUp() override
    {
        ReleaseScaleSettings();
        QFile::remove(databasePath());
    }
    void TearDown() override
    {
        // The frames go first because they work on the shared settings, which are released next.
        display.reset();
        page.reset();
        ReleaseScaleSettings();
        QFile::remove(databasePath());
        // Also reached after a failed ASSERT, so a simulator started by the test does not outlive
        // it.
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(3000);
        }
    }

    TDMScaleSettings &store() { return *GetScaleSettings(); }
    // Reads through the query of the shared settings, not through a second connection to the file.
    QString storedPortName() { return store().QueryScalePort->FieldByName(QStringLiteral("port_name")).AsString(); }

    TFrameSettingsScale &buildPage()
    {
        page = std::make_unique<TFrameSettingsScale>();
        page->resize(1200, 800);
        page->show();
        return *page;
    }

    KvPortNameComboBox *portNameEditor()
    {
        return page->findChild<KvPortNameComboBox *>(QStringLiteral("DBLookupComboBoxPortName"));
    }

    // Types a name into the editor and confirms it with Enter.
    void typePortName(const QString &text)
    {
        KvPortNameComboBox *box = portNameEditor();
        // Typing then replaces the old name; without the selection the keys would be added to it,
        // as in "Not connected/dev/null".
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), text);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    }

    // Starts the simulator on a pseudo-terminal; returns the path it prints.
    QString startSimulatorPty()
    {
        sim.setProgram(kvtest::binaryDir() + QStringLiteral("/stage/bin/scale-sim"));
        sim.setArguments({QStringLiteral("--mode"), QStringLiteral("pty"), QStringLiteral("--profile"),
                          QStringLiteral("ramp")});
        sim.start();
        if (!sim.waitForStarted(5000))
            return {};
        // Stops waiting when the process ends too; the line read is then empty or not a "pty "
        // line, and the caller gets an empty string.
        kvtest::waitFor([this] { return sim.canReadLine() || sim.state() == QProcess::NotRunning; });
        const QString line = QString::fromLocal8Bit(sim.readLine()).trimmed();
        // Drops the four characters of "pty ", so "pty /dev/pts/5" gives "/dev/pts/5".
        return line.startsWith(QLatin1String("pty ")) ? line.mid(4) : QString();
    }

    std::unique_ptr<TFrameSettingsScale> page;
    std::unique_ptr<TFrameDisplay> display;
    QProcess sim;
};

} // namespace

TEST_F(SerialScaleTest, aTypedPortNameIsStoredOnlyWhenItIsATerminalDevice)
{
    // A pseudo-terminal that no port enumeration lists.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    // The slave side can be opened only after both grantpt and unlockpt; the master stays open to
    // the end of the test because the slave goes with it.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString pty = QString::fromLocal8Bit(ptsname(master));
    // With nothing listed, the pseudo-terminal can be accepted only for what it is, whatever ports
    // the machine has.
    ScopedSerialDeviceLister noEnumeratedPorts([] { return QStringList(); });
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("ttyUSB9"));
    // Creates the empty file, which must exist to be refused for its kind and not as missing.
    QFile(plainFile).open(QIODevice::WriteOnly);

    TFrameSettingsScale &p = buildPage();
    KvPortNameComboBox *box = portNameEditor();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible()); // a new scale is a serial scale
    ASSERT_EQ(storedPortName(), QStringLiteral("Not connected"));

    // Each entry fails a different check. /dev/null is a character device, so it passes the test
    // that stops the plain file and is refused only as no terminal.
    const struct
    {
        QString typed;
        const char *reason;
    } refused[] = {
        {QStringLiteral("/dev/null"), "/dev/null is not a terminal device"},
        {plainFile, "is not a character device"},
        {QStringLiteral("/dev/ttyNOPE7"), "/dev/ttyNOPE7 does not exist"},
        {QStringLiteral("ttyUSB0"), "ttyUSB0 is no device path"},
    };
    for (const auto &c : refused) {
        typePortName(c.typed);
        EXPECT_EQ(storedPortName(), QStringLiteral("Not connected")) << c.typed.toStdString();
        EXPECT_TRUE(box->binding()->lastError().contains(QLatin1String(c.reason)))
            << c.typed.toStdString() << ": " << box->binding()->lastError().toStdString();
        EXPECT_EQ(box->toolTip(), box->binding()->lastError());
    }

    typePortName(pty);
    EXPECT_EQ(storedPortName(), pty);
    EXPECT_TRUE(box->binding()->lastError().isEmpty());
    EXPECT_EQ(box->currentText(), pty); // shown although the list does not hold it
    // The page's switch opens it.
    p.dxToggleSwitchPortOpenClose->setChecked(true);
    EXPECT_TRUE(kvtest::waitFor([&] { return p.Engine()->IsPortOpen(); }, 2000));
    p.dxToggleSwitchPortOpenClose->setChecked(false);

    // A typed path that begins like a listed one stays as typed.
    {
        // If the path is /dev/pts/5, the list now offers /dev/pts/50, which a completing editor
        // could put in its place while the keys arrive.
        ScopedSerialDeviceLister listed([&pty] { return QStringList{pty + QStringLiteral("0")}; });
        store().RefreshPortNames();
        // Moves the stored name away first; otherwise it would already equal the path and the
        // check below would prove nothing.
        typePortName(QStringLiteral("Not connected"));
        typePortName(pty);
        EXPECT_EQ(storedPortName(), pty);
    }
    // The empty lister is back in force here, so the longer name leaves the list again.
    store().RefreshPortNames();

    // The list still offers its entries.
    ASSERT_GE(box->count(), 1);
    EXPECT_EQ(box->itemText(0), QStringLiteral("Not connected"));
    typePortName(QStringLiteral("Not connected"));
    EXPECT_EQ(storedPortName(), QStringLiteral("Not connected"));
    ::close(master);
}

TEST_F(SerialScaleTest, aScaleOnTheSimulatorsPseudoTerminalShowsItsWeight)
{
    const QString pty = startSimulatorPty();
    ASSERT_FALSE(pty.isEmpty());

    // As the README says: a scale on the page, the path as its port name, saved.
    TFrameSettingsScale &p = buildPage();
    typePortName(pty);
    ASSERT_EQ(storedPortName(), pty) << portNameEditor()->binding()->lastError().toStdString();
    p.Engine()->ScaleSave->trigger();
    // The page is gone before the display is built, so the weight has to come through the
    // display's own engine.
    page.reset();

    display = std::make_unique<TFrameDisplay>();
    display->resize(900, 600);
    display->show();
    display->ActionLayoutReset->trigger();
    ASSERT_EQ(display->Engines().size(), 1);
    TDMScale *engine = display->Engines().first();
    // Port, text and gauge are waited for in turn, so a failure shows which stage was not reached.
    ASSERT_TRUE(kvtest::waitFor([&] { return engine->IsPortOpen(); }, 3000));
    ASSERT_TRUE(kvtest::waitFor([&] { return !engine->DisplayText.isEmpty(); }, 5000));
    auto *digital = dynamic_cast<kv::GaugeDigitalScale *>(engine->GaugeScale);
    ASSERT_NE(digital, nullptr);
    // Both texts are read in the same poll because the weight may change between polls; the empty
    // check keeps two blank texts from passing as equal.
    EXPECT_TRUE(kvtest::waitFor([&] { return !digital->value().isEmpty() && digital->value() == engine->DisplayText; },
                                2000))
        << digital->value().toStdString() << " / " << engine->DisplayText.toStdString();
}
