#pragma once

#include "core/Porthelpers.h"
#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"

#include <QString>

// Rules the engine's data-change handlers share.
namespace dmscalerows {

// Handlers act only while their data set browses, edits or inserts.
inline bool actsOn(const kvdb::DataSource *source)
{
    if (!source || !source->DataSet())
        return false;
    const kvdb::DataSetState state = source->DataSet()->State();
    return state == kvdb::DataSetState::Browse || state == kvdb::DataSetState::Edit ||
           state == kvdb::DataSetState::Insert;
}

inline bool isEditing(const kvdb::DataSource *source)
{
    return source->DataSet()->State() == kvdb::DataSetState::Edit;
}

// A stored port name as a device number: "COMn" of an older database is n,
// a device path gets its stable number, "Not connected" is 0.
inline int comNumberFromPortName(const QString &portName)
{
    if (portName.startsWith(QLatin1Char('/')))
        return SerialPortNumberFromDevice(portName);
    return PortNumberFromName(portName);
}

} // namespace dmscalerows
