#pragma once

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;

namespace kv {
class LayoutControl;
class LayoutItem;
class Led;
class Timer;
class ToggleSwitch;
} // namespace kv

// A test page for Ethernet digital I/O modules: finds the modules, opens one
// by its address, shows its eight inputs as lamps and sets its eight outputs
// with switches.
class TFrameSettingsSeaMAX : public QWidget
{
    Q_OBJECT
public:
    explicit TFrameSettingsSeaMAX(QWidget *owner = nullptr);
    // Closes the module and frees the discovery.
    ~TFrameSettingsSeaMAX() override;

    kv::LayoutControl *dxLayoutControl1 = nullptr;
    QLabel *cxLabelTitle = nullptr;
    QLabel *cxLabelVersionString = nullptr;
    QLabel *cxLabel1 = nullptr;
    QComboBox *cxComboBoxDeviceAddress = nullptr;
    kv::Led *JvLEDIsOpen = nullptr;
    QCheckBox *cxCheckBoxCheckInputs = nullptr;
    kv::LayoutItem *dxLayoutItemCheckInputs = nullptr;
    // Index n - 1 holds switch / lamp n (output / input bit n - 1).
    std::array<kv::ToggleSwitch *, 8> dxToggleSwitch{};
    std::array<kv::Led *, 8> JvLED{};
    kv::Timer *Timer1 = nullptr; // input poll, 1000 ms

    void cxComboBoxDeviceAddressPropertiesChange();
    void dxToggleSwitch1PropertiesChange(kv::ToggleSwitch *sender);
    void Timer1Timer();
    void cxCheckBoxCheckInputsClick();
    void JvLEDIsOpenClick();

private:
    void CreateComponents();
};
