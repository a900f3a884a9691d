/*
 * Lets a person pick a detected eI/O module, switch its eight outputs and watch its eight inputs.
 * Choosing an address opens the module, lights the open lamp, enables input polling and loads the
 * switches from the output byte. After that a switch sends its own bit, and a timer copies the
 * input byte to the lamps while the check box is on. Switches, lamps and bits share one numbering:
 * point n is array index n - 1 and bit n - 1.
 */
#include "ui/KvFrameSettingsSeaMAX.h"
#include "ui/KvPageLayout.h"

#include "platform/base/KvCursorGuard.h"
#include "platform/base/KvTimer.h"
#include "platform/layout/KvLayoutControl.h"
#include "platform/widgets/KvLed.h"
#include "platform/widgets/KvToggleSwitch.h"
#include "ui/Seamaxhelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kInputPollMs = 1000;
}

TFrameSettingsSeaMAX::TFrameSettingsSeaMAX(QWidget *owner) : QWidget(owner)
{
    // The widgets must exist before anything below fills or connects them.
    setObjectName(QStringLiteral("FrameSettingsSeaMAX"));
    CreateComponents();
    cxLabelVersionString->setText(SeaMaxVersionText());
    {
        // The guard lives until the end of this block, so it spans the whole device search.
        kv::CursorGuard hourglass;
        SeaMaxDiscover();
        QStringList addresses;
        SeaMaxListDevices(&addresses);
        cxComboBoxDeviceAddress->addItems(addresses);
        // A list starts without a choice; choosing opens a module.
        cxComboBoxDeviceAddress->setCurrentIndex(-1);
    }
    // Connected only after the list is filled: adding items to an empty combo box makes the first
    // one current, which would otherwise open that module unasked.
    connect(cxComboBoxDeviceAddress, &QComboBox::currentIndexChanged, this,
            &TFrameSettingsSeaMAX::cxComboBoxDeviceAddressPropertiesChange);
    // Each tag is the switch's bit mask, passed on when it is toggled: switch 1 gets 1, switch 3
    // gets 4, switch 8 gets 128.
    for (int n = 1; n <= 8; ++n)
        dxToggleSwitch[n - 1]->setTag(1 << (n - 1));
    cxCheckBoxCheckInputs->setChecked(false);
}

// Polling stops first, so that no tick reads a device that is already closed; the discovery data
// goes last, after the device.
TFrameSettingsSeaMAX::~TFrameSettingsSeaMAX()
{
    cxCheckBoxCheckInputs->setChecked(false);
    Timer1->setEnabled(false);
    SeaMaxCloseDevice();
    SeaMaxDiscoveryFree();
}

void TFrameSettingsSeaMAX::CreateComponents()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    dxLayoutControl1 = new kv::LayoutControl(this);
    dxLayoutControl1->setObjectName(QStringLiteral("dxLayoutControl1"));
    outer->addWidget(dxLayoutControl1);
    kv::LayoutControl *lc = dxLayoutControl1;
    // Paired with endUpdate() below, so the whole tree is built as one update.
    lc->beginUpdate();
    auto item = [lc](kv::LayoutGroup *parent, const QString &caption, QWidget *widget) {
        return AddPageItem(lc, parent, caption, widget);
    };
    // Groups that only arrange their children in a direction; the caption is set but hidden, and
    // no border is drawn.
    auto placeholder = [lc](kv::LayoutGroup *parent, const QString &name, kv::LayoutDirection direction) {
        kv::LayoutGroup *g = lc->createGroup(parent, name);
        g->setCaption(QStringLiteral("New Group"));
        g->setCaptionVisible(false);
        g->setShowBorder(false);
        g->setDirection(direction);
        return g;
    };

    cxLabelTitle = AddPageTitle(lc, this, QStringLiteral("SeaMAX eI/O Devices"));

    cxLabelVersionString = new QLabel(this);
    cxLabelVersionString->setObjectName(QStringLiteral("cxLabelVersionString"));
    item(lc->root(), QStringLiteral("Driver Version:"), cxLabelVersionString);
    cxLabel1 = new QLabel(
        QStringLiteral("Test the input/output capabilities of any SeaMAX eI/O Ethernet compatible devices\n"
                       "that have been detected.\n\nThe eI/O modules are made by Sealevel Systems, Inc.;\n"
                       "see www.sealevel.com for details."),
        this);
    cxLabel1->setObjectName(QStringLiteral("cxLabel1"));
    item(lc->root(), QString(), cxLabel1);

    kv::LayoutGroup *devices = lc->createGroup(nullptr, QStringLiteral("dxLayoutGroupDevices"));
    devices->setCaption(QStringLiteral("Devices"));
    kv::LayoutGroup *deviceRow =
        placeholder(devices, QStringLiteral("dxLayoutGroupDeviceRow"), kv::LayoutDirection::Horizontal);
    cxComboBoxDeviceAddress = new QComboBox(this);
    cxComboBoxDeviceAddress->setObjectName(QStringLiteral("cxComboBoxDeviceAddress"));
    cxComboBoxDeviceAddress->setMinimumContentsLength(18);
    item(deviceRow, QStringLiteral("Device:"), cxComboBoxDeviceAddress);
    JvLEDIsOpen = new kv::Led(this);
    JvLEDIsOpen->setObjectName(QStringLiteral("JvLEDIsOpen"));
    connect(JvLEDIsOpen, &kv::Led::clicked, this, &TFrameSettingsSeaMAX::JvLEDIsOpenClick);
    item(deviceRow, QString(), JvLEDIsOpen);
    cxCheckBoxCheckInputs = new QCheckBox(QStringLiteral("Check Inputs"), this);
    cxCheckBoxCheckInputs->setObjectName(QStringLiteral("cxCheckBoxCheckInputs"));
    connect(cxCheckBoxCheckInputs, &QCheckBox::toggled, this,
            &TFrameSettingsSeaMAX::cxCheckBoxCheckInputsClick);
    // Enabled through its item: the layout control gives each widget its item's state.
    dxLayoutItemCheckInputs = item(deviceRow, QString(), cxCheckBoxCheckInputs);
    // Stays disabled until a module has been opened.
    dxLayoutItemCheckInputs->setEnabled(false);

    kv::LayoutGroup *points =
        placeholder(devices, QStringLiteral("dxLayoutGroupPoints"), kv::LayoutDirection::Horizontal);
    // Framed like the point columns, so that the names line up with their rows.
    kv::LayoutGroup *names = lc->createGroup(points, QStringLiteral("dxLayoutGroupPointNames"));
    names->setCaption(QStringLiteral(" "));
    auto *outputLabel = new QLabel(QStringLiteral("Output"), this);
    outputLabel->setObjectName(QStringLiteral("cxLabelOutput"));
    // A temporary switch is made just to measure its height; with the lamp height below, this
    // keeps both names level with their rows.
    outputLabel->setFixedHeight(kv::ToggleSwitch().sizeHint().height());
    auto *inputLabel = new QLabel(QStringLiteral("Input"), this);
    inputLabel->setObjectName(QStringLiteral("cxLabelInput"));
    inputLabel->setFixedHeight(kv::Led().sizeHint().height());
    item(names, QString(), outputLabel);
    item(names, QString(), inputLabel);
    // Columns "8" to "1" from left to right.
    for (int n = 8; n >= 1; --n) {
        kv::LayoutGroup *column = lc->createGroup(points, QStringLiteral("dxLayoutGroupPoint%1").arg(n));
        column->setCaption(QString::number(n));
        auto *toggle = new kv::ToggleSwitch(this);
        toggle->setObjectName(QStringLiteral("dxToggleSwitch%1").arg(n));
        // The lambda passes the switch along, so one handler serves all eight and finds the bit in
        // the sender's tag.
        connect(toggle, &kv::ToggleSwitch::toggled, this,
                [this, toggle] { dxToggleSwitch1PropertiesChange(toggle); });
        dxToggleSwitch[n - 1] = toggle;
        item(column, QString(), toggle);
        auto *led = new kv::Led(this);
        led->setObjectName(QStringLiteral("JvLED%1").arg(n));
        JvLED[n - 1] = led;
        item(column, QString(), led);
    }
    lc->endUpdate();

    // The check box handler uses this timer without a null check, so it must exist before the box
    // can be toggled. It starts idle.
    Timer1 = new kv::Timer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kInputPollMs);
    Timer1->setEnabled(false);
    connect(Timer1, &kv::Timer::timeout, this, &TFrameSettingsSeaMAX::Timer1Timer);
}

// Runs for a choice and also when the choice is cleared (index -1), which turns the lamp off and
// opens nothing.
void TFrameSettingsSeaMAX::cxComboBoxDeviceAddressPropertiesChange()
{
    if (cxComboBoxDeviceAddress->currentIndex() < 0)
        JvLEDIsOpen->setActive(false);
    else
        JvLEDIsOpen->setActive(SeaMaxOpenDevice(cxComboBoxDeviceAddress->currentText()) != nullptr);
    dxLayoutItemCheckInputs->setEnabled(JvLEDIsOpen->isActive());
    cxCheckBoxCheckInputs->setEnabled(JvLEDIsOpen->isActive());
    // Starts at zero, so the switches show off unless the read stores something. A value of 5
    // (binary 101) turns on switches 1 and 3.
    uint8_t outputs = 0;
    SeaMaxReadOutputs(outputs);
    for (int n = 1; n <= 8; ++n)
        dxToggleSwitch[n - 1]->setChecked((outputs >> (n - 1)) & 1);
}

void TFrameSettingsSeaMAX::dxToggleSwitch1PropertiesChange(kv::ToggleSwitch *sender)
{
    // Without a chosen address nothing is sent, which also covers switches that change while the
    // choice is being cleared.
    if (cxComboBoxDeviceAddress->currentIndex() < 0)
        return;
    SeaMaxSetOutputBits(uint8_t(sender->tag()), sender->isChecked());
}

// One poll: reads the input byte and shows bit n - 1 on lamp n. A value of 130 (binary 10000010)
// lights lamps 2 and 8.
void TFrameSettingsSeaMAX::Timer1Timer()
{
    uint8_t inputs = 0;
    SeaMaxReadInputs(inputs);
    for (int n = 1; n <= 8; ++n)
        JvLED[n - 1]->setActive((inputs >> (n - 1)) & 1);
}

// Only a tick writes the input lamps, so after unchecking they keep the last values read.
void TFrameSettingsSeaMAX::cxCheckBoxCheckInputsClick()
{
    Timer1->setEnabled(cxCheckBoxCheckInputs->isChecked());
}

// Clicking the lit lamp closes the module; an unlit one ignores the click.
void TFrameSettingsSeaMAX::JvLEDIsOpenClick()
{
    if (!JvLEDIsOpen->isActive())
        return;
    kv::CursorGuard hourglass;
    // Unchecking stops the timer through its toggled handler, before the device closes.
    cxCheckBoxCheckInputs->setChecked(false);
    SeaMaxCloseDevice();
    // Clearing the choice runs the address handler, which puts out the lamp and disables the check
    // box. It also lets the same address be chosen again as a change.
    cxComboBoxDeviceAddress->setCurrentIndex(-1);
}
