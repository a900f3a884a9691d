/*
 * Builds the descriptions of the store's lookup lists: component names, field names and the rows
 * to offer. The helpers named() and standard() fill in the names, and fixedLookupLists() adds the
 * rows and collects the finished specs in order. The port-name list gets names only, because its
 * rows depend on the serial ports present. No table is created or filled here; the specs are plain
 * values for the store to use.
 */
#include "ScaleLookupLists.h"

// The IDs are the values that IndicatorPresetFor() switches on, so renumbering an entry would give
// it another type's preset. ID 15 must also agree with UserDefinedScaleTypeId. A new entry goes
// before the last one, and the array size here and in the header must grow with it.
const ScaleTypeEntry ScaleTypeTable[17] = {
    {0, "AD-432x"},
    {1, "Analogic"},
    {2, "Astec"},
    {3, "Cardinal"},
    {4, "Condec"},
    {5, "Tarvex"},
    {6, "Custom"},
    {7, "GSE"},
    {8, "IQplus"},
    {9, "Mettler-Toledo"},
    {10, "Weigh-tronix"},
    {11, "Western (DF1000)"},
    {12, "Western (DF2000)"},
    {13, "Western (DF2500 Mode 6)"},
    {14, "IQplus (Command)"},
    {15, "User Defined"},
    {-1, ""},
};

namespace {

QList<LookupRow> scaleTypeRows()
{
    QList<LookupRow> rows;
    // Stops at the first empty name, so the closing entry with ID -1 never becomes a row, and an
    // empty name placed earlier would cut the list short.
    for (const ScaleTypeEntry *e = ScaleTypeTable; e->Name[0] != '\0'; ++e)
        rows.append({e->ID, QString::fromLatin1(e->Name)});
    return rows;
}

QList<LookupRow> baudRateRows()
{
    QList<LookupRow> rows;
    // The rate serves as its own ID, so a stored 9600 finds the row "9600" without a translation
    // table.
    for (int rate : {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 128000, 256000})
        rows.append({rate, QString::number(rate)});
    return rows;
}

// Serves the lists whose field names follow no common pattern; standard() builds on it for the
// others.
LookupListSpec named(const char *table, const char *source, const char *idField, const char *descField)
{
    LookupListSpec s;
    s.memTable = QString::fromLatin1(table);
    s.dataSource = QString::fromLatin1(source);
    s.idField = QString::fromLatin1(idField);
    s.descriptionField = QString::fromLatin1(descField);
    return s;
}

LookupListSpec standard(const char *list)
{
    // Derives all four names from one word: "PortParity" gives FDMemTablePortParity,
    // DataSourcePortParity, FDMemTablePortParityID and FDMemTablePortParityDescription. The
    // temporary byte arrays live until the return statement ends, and named() has copied them into
    // strings by then.
    const QByteArray table = QByteArray("FDMemTable") + list;
    return named(table.constData(), (QByteArray("DataSource") + list).constData(),
                 (table + "ID").constData(), (table + "Description").constData());
}

} // namespace

QList<LookupListSpec> fixedLookupLists(bool hasDeviceLayerColumn)
{
    QList<LookupListSpec> lists;

    // The variable l is reused for each list. Every new assignment replaces the whole spec, so
    // neither rows nor textId carry over, and appending to lists stores a copy.
    LookupListSpec l = standard("MeasurementSystem");
    // The only list here whose ID field holds text; the rows still carry integer IDs.
    l.textId = true;
    l.rows = {{0, QStringLiteral("Metric")}, {1, QStringLiteral("Imperial (US)")}};
    lists << l;

    l = standard("ScaleType");
    l.rows = scaleTypeRows();
    lists << l;

    l = standard("ScaleConditionSeverity");
    l.rows = {{0, QStringLiteral("Information")}, {1, QStringLiteral("Warning")},
              {2, QStringLiteral("Error")}, {3, QStringLiteral("Command")}};
    lists << l;

    l = standard("PortParity");
    l.rows = {{0, QStringLiteral("None")}, {1, QStringLiteral("Odd")}, {2, QStringLiteral("Even")},
              {3, QStringLiteral("Mark")}, {4, QStringLiteral("Space")}};
    lists << l;

    l = standard("PortDataBits");
    // The ID equals the number of bits, 4 to 8, so the stored value can be read directly.
    for (int bits = 4; bits <= 8; ++bits)
        l.rows.append({bits, QString::number(bits)});
    lists << l;

    l = standard("PortStopBits");
    // Here the ID is not the number of bits: 0 stands for 1.5, while 1 and 2 happen to match their
    // text.
    l.rows = {{0, QStringLiteral("1.5")}, {1, QStringLiteral("1")}, {2, QStringLiteral("2")}};
    lists << l;

    l = standard("PortBaudRate");
    l.rows = baudRateRows();
    lists << l;

    // The field names from here on are fixed strings that standard() could not produce, so each
    // list spells out its own.
    l = named("FDMemTableDisplayMode", "DataSourceDisplayMode", "IntegerField1", "StringField1");
    l.rows = {{0, QStringLiteral("14 Segment")},           {1, QStringLiteral("7 Segment")},
              {2, QStringLiteral("5x8 Matrix (Dots)")},    {3, QStringLiteral("5x8 Matrix (Squares)")},
              {4, QStringLiteral("8x14 Matrix (Dots)")},   {5, QStringLiteral("8x14 Matrix (Squares)")}};
    lists << l;

    l = named("FDMemTableDeviceLayer", "DataSourceDeviceLayer", "IntegerField2", "StringField2");
    l.rows = {{int(ScaleDeviceLayer::Serial), QStringLiteral("Serial")}};
    // Without the column a choice of TCP or UDP could not be stored, so the list then offers
    // Serial alone.
    if (hasDeviceLayerColumn)
        l.rows << LookupRow{int(ScaleDeviceLayer::Tcp), QStringLiteral("TCP")}
               << LookupRow{int(ScaleDeviceLayer::Udp), QStringLiteral("UDP")};
    lists << l;

    l = named("FDMemTableGaugeScaleType", "DataSourceGaugeScaleType", "IntegerField3", "StringField3");
    l.rows = {{0, QStringLiteral("Circular")},          {1, QStringLiteral("Digital")},
              {2, QStringLiteral("Linear")},            {3, QStringLiteral("Circular 1/2")},
              {4, QStringLiteral("Circular 1/4 Left")}, {5, QStringLiteral("Circular 1/4 Right")},
              {6, QStringLiteral("Circular 3/4")},      {7, QStringLiteral("Circular Wide")}};
    lists << l;

    l = named("FDMemTableTransitionEffect", "DataSourceTransitionEffect", "IntegerField4", "StringField4");
    l.rows = {{0, QStringLiteral("Linear")}, {1, QStringLiteral("Accelerate/Decelerate")},
              {2, QStringLiteral("Cubic")},  {3, QStringLiteral("Tanh")},
              {4, QStringLiteral("Back")},   {5, QStringLiteral("Bounce")},
              {6, QStringLiteral("Circle")}, {7, QStringLiteral("Elastic")},
              {8, QStringLiteral("Exponential")}, {9, QStringLiteral("Sine")},
              {10, QStringLiteral("Quadratic")},  {11, QStringLiteral("Quartic")}};
    lists << l;

    l = named("FDMemTableTransitionEffectMode", "DataSourceTransitionEffectMode", "IntegerField5", "StringField5");
    l.rows = {{0, QStringLiteral("In")}, {1, QStringLiteral("Out")}, {2, QStringLiteral("In/Out")}};
    lists << l;

    l = named("FDMemTableRotationAngle", "DataSourceRotationAngle", "IntegerField6", "StringField6");
    l.rows = {{0, QStringLiteral("0")}, {1, QStringLiteral("Plus 90")},
              {2, QStringLiteral("Minus 90")}, {3, QStringLiteral("180")}};
    lists << l;

    l = named("FDMemTablePositionType", "DataSourcePositionType", "IntegerFieldPositionTypeID",
              "StringFieldPositionTypeDescription");
    l.rows = {{0, QStringLiteral("Factor")}, {1, QStringLiteral("Pixels")}};
    lists << l;

    return lists;
}

// Rows stay empty here, and textId keeps its default of false.
LookupListSpec portNamesListSpec()
{
    return standard("PortNames");
}
