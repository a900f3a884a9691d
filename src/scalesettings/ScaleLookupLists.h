#pragma once

#include <QList>
#include <QString>

// The fixed (ID, Description) rows of the store's lookup lists. Pure data:
// the store copies them into its memory tables when it is built.

struct ScaleTypeEntry
{
    int ID;
    const char *Name;
};

// The indicator types; the walk ends at the entry with the empty name (ID -1).
extern const ScaleTypeEntry ScaleTypeTable[17];

struct LookupRow
{
    int id;
    QString description;
};

// One lookup list: component names of its memory table, data source and
// fields, whether its ID is a text, and its rows.
struct LookupListSpec
{
    QString memTable;
    QString dataSource;
    QString idField;
    QString descriptionField;
    bool textId = false;
    QList<LookupRow> rows;
};

enum class ScaleDeviceLayer { Serial = 0, Tcp = 1, Udp = 2 };

// The fourteen fixed lists in the order they are filled. The device-layer
// list offers TCP and UDP only when the port table can store a device layer.
QList<LookupListSpec> fixedLookupLists(bool hasDeviceLayerColumn);

// The port-name list's components; its rows are rebuilt from the serial ports.
LookupListSpec portNamesListSpec();

inline constexpr int UserDefinedScaleTypeId = 15;
