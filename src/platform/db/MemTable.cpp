/*
 * Supplies the field list and no rows, so each load starts empty with the fields last set.
 */
#include "MemTable.h"

namespace kvdb {

MemTable::MemTable(QObject *parent)
    : Dataset(parent)
    , m_fieldDefs{{QStringLiteral("ID"), FieldType::Integer}, {QStringLiteral("Description"), FieldType::String}}
{
}

void MemTable::doLoad(QList<FieldDef> &defs, std::vector<std::unique_ptr<Row>> &rows)
{
    defs = m_fieldDefs;
    rows.clear();
}

} // namespace kvdb
