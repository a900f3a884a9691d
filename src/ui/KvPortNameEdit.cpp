/*
 * Lets a port be picked from the list or typed, and takes typed text over when editing finishes.
 * takeTypedName turns the text into a list key or keeps it as a path; CheckPortName is the check
 * the binding applies to values.
 */
#include "KvPortNameEdit.h"

#include "core/Porthelpers.h"
#include "platform/db/Field.h"

#include <QLineEdit>

KvPortNameComboBox::KvPortNameComboBox(QWidget *parent) : kv::DBLookupComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // No inline completion: /dev/ttyUSB1 typed must not become /dev/ttyUSB10.
    setCompleter(nullptr);
    binding()->setCheck([this](const QVariant &value) { return CheckPortName(value); });
    connect(lineEdit(), &QLineEdit::editingFinished, this, &KvPortNameComboBox::takeTypedName);
}

QString KvPortNameComboBox::CheckPortName(const QVariant &value) const
{
    // A key of the list passes without a look at the device, so the terminal test concerns typed
    // paths only.
    if (rowOfKey(value) >= 0)
        return QString();
    return SerialDeviceProblem(SerialPortDeviceFromName(value.toString().trimmed()));
}

void KvPortNameComboBox::takeTypedName()
{
    if (binding()->showing())
        return;
    const QString text = lineEdit()->text().trimmed();
    const kvdb::Field *field = binding()->field();
    if (!field || text == field->AsString())
        return;
    // A name of the list, typed or completed, is that entry.
    const int row = findText(text);
    const QVariant key = row >= 0 ? keyAt(row) : QVariant(text);
    if (binding()->write(key))
        binding()->refresh();
}
