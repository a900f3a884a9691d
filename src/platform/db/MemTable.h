#pragma once

#include "Dataset.h"

namespace kvdb {

// A data set without a database: rows live in memory only (until Close). By default two
// fields, ID (integer) and Description (text), as the lookup lists use.
class MemTable : public Dataset
{
    Q_OBJECT
public:
    explicit MemTable(QObject *parent = nullptr);
    // Takes effect at the next Open.
    void setFieldDefs(const QList<FieldDef> &defs) { m_fieldDefs = defs; }

protected:
    void doLoad(QList<FieldDef> &defs, std::vector<std::unique_ptr<Row>> &rows) override;
    bool reloadable() const override { return false; }

private:
    QList<FieldDef> m_fieldDefs;
};

} // namespace kvdb
