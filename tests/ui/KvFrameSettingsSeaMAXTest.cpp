/*
 * Drives the SeaMAX settings page against two Modbus servers on the loopback address, so that real
 * connections are opened, read and written. The fixture registers the servers' addresses as the
 * discovery result, and a test then builds the page, picks an address in the combo box and
 * compares three views of the same state: the page's switches and lamps, the server's coils, and
 * the SeaMax helper functions. The open module and the discovery live behind those free functions,
 * not in the page object, so a page has to be destroyed before the next test starts.
 */
#include "ui/KvFrameSettingsSeaMAX.h"
#include "KvModbusTestServer.h"
#include "KvTestSupport.h"
#include "platform/base/KvTimer.h"
#include "platform/system/KvEthernetIo.h"
#include "platform/widgets/KvLed.h"
#include "platform/widgets/KvToggleSwitch.h"
#include "ui/Seamaxhelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

#include <memory>

namespace {

QString addressOf(const kvtest::ModbusTestServer &server)
{
    return QStringLiteral("127.0.0.1:%1").arg(server.port());
}

// Packs the switches into one byte in the servers' coil order: element n - 1 becomes bit n - 1.
// Elements 0, 2 and 6 checked give 1 + 4 + 64, the 0b0100'0101 used below.
uint8_t switchBits(const TFrameSettingsSeaMAX &page)
{
    uint8_t bits = 0;
    for (int n = 1; n <= 8; ++n)
        if (page.dxToggleSwitch[n - 1]->isChecked())
            bits |= uint8_t(1 << (n - 1));
    return bits;
}

class FrameSettingsSeaMAXTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(first.listening());
        ASSERT_TRUE(second.listening());
        // Must be set before a test creates the page, because the page fills its address list
        // while it is constructed.
        kv::setEioDiscoveryAddresses({addressOf(first), addressOf(second)});
    }
    void TearDown() override
    {
        // The page goes while both servers still run, so its connection is closed against a live
        // peer.
        page.reset();
        kv::setEioDiscoveryAddresses({});
    }

    kvtest::ModbusTestServer first;
    kvtest::ModbusTestServer second;
    std::unique_ptr<TFrameSettingsSeaMAX> page;
};

TEST_F(FrameSettingsSeaMAXTest, startsWithTheModulesFoundAndNothingOpen)
{
    page = std::make_unique<TFrameSettingsSeaMAX>();
    EXPECT_EQ(page->cxLabelVersionString->text(), SeaMaxVersionText());
    ASSERT_EQ(page->cxComboBoxDeviceAddress->count(), 2);
    EXPECT_EQ(page->cxComboBoxDeviceAddress->itemText(0), addressOf(first));
    // Nothing is preselected. A later setCurrentIndex(0) is therefore a real change, which is what
    // makes the combo box signal and the page open the module.
    EXPECT_EQ(page->cxComboBoxDeviceAddress->currentIndex(), -1);
    EXPECT_FALSE(page->JvLEDIsOpen->isActive());
    EXPECT_FALSE(page->cxCheckBoxCheckInputs->isEnabled());
    EXPECT_EQ(SeaMaxOpenModule(), nullptr);
    // The tag is the output mask of the switch, not its number: 1, 2, 4 and so on up to 128 for
    // the eighth.
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(page->dxToggleSwitch[n - 1]->tag(), 1 << (n - 1));
}

TEST_F(FrameSettingsSeaMAXTest, openShowsTheOutputsAndWritesThemBackUnchanged)
{
    first.setCoils(0b0100'0101);
    page = std::make_unique<TFrameSettingsSeaMAX>();
    page->cxComboBoxDeviceAddress->setCurrentIndex(0);
    EXPECT_TRUE(page->JvLEDIsOpen->isActive());
    EXPECT_TRUE(page->cxCheckBoxCheckInputs->isEnabled());
    EXPECT_EQ(switchBits(*page), 0b0100'0101);
    // Setting the switches from the coils must not change the coils, although a checked switch
    // normally writes.
    EXPECT_EQ(first.coils(), 0b0100'0101);
    ASSERT_NE(SeaMaxConfigBuffer(), nullptr);

    page->dxToggleSwitch[7]->setChecked(true);
    // Bit 7 is added and the other outputs stay: 0b0100'0101 becomes 0b1100'0101.
    EXPECT_EQ(first.coils(), 0b1100'0101);
    page->dxToggleSwitch[0]->setChecked(false);
    EXPECT_EQ(first.coils(), 0b1100'0100);
}

TEST_F(FrameSettingsSeaMAXTest, checkInputsPollsTheLampsWhileTicked)
{
    first.setInputs(0b1000'0010);
    page = std::make_unique<TFrameSettingsSeaMAX>();
    page->cxComboBoxDeviceAddress->setCurrentIndex(0);
    page->cxCheckBoxCheckInputs->setChecked(true);
    EXPECT_TRUE(page->Timer1->isEnabled());
    EXPECT_EQ(page->Timer1->interval(), 1000);
    // The limit of 4000 ms leaves room for several 1000 ms polls. Input bits 1 and 7 are set, so
    // the lamps with those indexes light and lamp 0 stays dark.
    ASSERT_TRUE(kvtest::waitFor([this] { return page->JvLED[1]->isActive(); }, 4000));
    EXPECT_TRUE(page->JvLED[7]->isActive());
    EXPECT_FALSE(page->JvLED[0]->isActive());
    page->cxCheckBoxCheckInputs->setChecked(false);
    EXPECT_FALSE(page->Timer1->isEnabled());
}

TEST_F(FrameSettingsSeaMAXTest, openingAnotherModuleClosesTheFirstBeforehand)
{
    page = std::make_unique<TFrameSettingsSeaMAX>();
    page->cxComboBoxDeviceAddress->setCurrentIndex(0);
    ASSERT_TRUE(
        kvtest::waitFor([this] { return first.connectionsAccepted() >= 3; }, 4000)); // two searches, one open
    // The searches may already have closed connections of their own, so the test looks for growth
    // over this count, not for a fixed number.
    const int closedBefore = first.connectionsClosed();
    page->cxComboBoxDeviceAddress->setCurrentIndex(1);
    ASSERT_NE(SeaMaxOpenModule(), nullptr);
    EXPECT_EQ(SeaMaxOpenModule()->address(), addressOf(second).toLatin1());
    EXPECT_TRUE(kvtest::waitFor([&] { return first.connectionsClosed() > closedBefore; }, 4000));
}

TEST_F(FrameSettingsSeaMAXTest, lampClickClosesAndClearsTheSwitchesWithoutWriting)
{
    first.setCoils(0b0000'0011);
    page = std::make_unique<TFrameSettingsSeaMAX>();
    page->cxComboBoxDeviceAddress->setCurrentIndex(0);
    page->cxCheckBoxCheckInputs->setChecked(true);
    ASSERT_EQ(switchBits(*page), 0b0000'0011);

    emit page->JvLEDIsOpen->clicked();
    EXPECT_FALSE(page->JvLEDIsOpen->isActive());
    EXPECT_EQ(page->cxComboBoxDeviceAddress->currentIndex(), -1);
    EXPECT_FALSE(page->cxCheckBoxCheckInputs->isChecked());
    EXPECT_FALSE(page->cxCheckBoxCheckInputs->isEnabled());
    EXPECT_FALSE(page->Timer1->isEnabled());
    EXPECT_EQ(switchBits(*page), 0);
    // The switches now show 0 while the module still holds 3: clearing the display is not an
    // output command.
    EXPECT_EQ(first.coils(), 0b0000'0011);
    EXPECT_EQ(SeaMaxOpenModule(), nullptr);
    EXPECT_EQ(SeaMaxConfigBuffer(), nullptr);
}

TEST_F(FrameSettingsSeaMAXTest, aFailedOpenLeavesTheLampOffAndTheSwitchesOff)
{
    // Held by pointer so that it can be destroyed between the search and the open. Its address is
    // then in the list with nothing listening behind it.
    auto doomed = std::make_unique<kvtest::ModbusTestServer>();
    kv::setEioDiscoveryAddresses({addressOf(*doomed)});
    page = std::make_unique<TFrameSettingsSeaMAX>();
    ASSERT_EQ(page->cxComboBoxDeviceAddress->count(), 1);
    doomed.reset();
    page->cxComboBoxDeviceAddress->setCurrentIndex(0);
    EXPECT_FALSE(page->JvLEDIsOpen->isActive());
    EXPECT_FALSE(page->cxCheckBoxCheckInputs->isEnabled());
    EXPECT_EQ(switchBits(*page), 0);
    uint8_t bits = 0;
    // With no module open, both reading and writing report -1.
    EXPECT_EQ(SeaMaxReadInputs(bits), -1);
    EXPECT_EQ(SeaMaxSetOutputBits(1, true), -1);
}

TEST_F(FrameSettingsSeaMAXTest, closingThePageClosesTheModuleAndFreesTheDiscovery)
{
    page = std::make_unique<TFrameSettingsSeaMAX>();
    EXPECT_TRUE(SeaMaxHasDiscovery());
    // This page never opened a module, yet its end must still free the discovery.
    page.reset();
    EXPECT_FALSE(SeaMaxHasDiscovery());

    page = std::make_unique<TFrameSettingsSeaMAX>();
    page->cxComboBoxDeviceAddress->setCurrentIndex(0);
    ASSERT_NE(SeaMaxOpenModule(), nullptr);
    page.reset();
    EXPECT_EQ(SeaMaxOpenModule(), nullptr);
    EXPECT_FALSE(SeaMaxHasDiscovery());
}

TEST(Seamaxhelpers, listWithoutDiscoveryOrListIsEmpty)
{
    // The discovery outlives single tests, so it is freed here to give a known start whatever ran
    // before.
    SeaMaxDiscoveryFree();
    EXPECT_EQ(SeaMaxListDevices(nullptr), 0);
    // The old entry shows that the list is emptied even when there is nothing to put into it.
    QStringList list{QStringLiteral("stale")};
    EXPECT_EQ(SeaMaxListDevices(&list), 0);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(
        SeaMaxVersionText().contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))));
}

} // namespace
