#pragma once

#include "platform/widgets/KvDBEditors.h"

// The name of a serial port: one of the port list, or a device path typed in
// (a pseudo-terminal from socat or the simulator, a /dev/serial/by-id link).
// A typed path is stored only when it leads to a terminal device; otherwise
// the reason shows at the editor and nothing is written.
class KvPortNameComboBox : public kv::DBLookupComboBox
{
public:
    explicit KvPortNameComboBox(QWidget *parent = nullptr);

    // Why `value` cannot be stored as a port name; empty when it can.
    QString CheckPortName(const QVariant &value) const;

private:
    void takeTypedName();
};
