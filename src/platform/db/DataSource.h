#pragma once

#include "Dataset.h"

#include <QObject>
#include <QPointer>

namespace kvdb {

class Field;

// Binds to a data set and relays its news while enabled:
//   dataChange(source, field)  field null = the whole record changed
//   stateChange(source)
//   updateData(source)         the edited record is about to be posted or
//                              left: editors write what they still hold; a
//                              handler may throw kv::EAbort to keep the set
//                              where it is
// Enabling (or binding while enabled) on an open set reports a state change
// then a whole-record change; disabling reports a state change.
class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    Dataset *DataSet() const { return m_dataset; }
    void setDataSet(Dataset *dataset);
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on);
    // Inactive while disabled or unbound, else the set's state.
    DataSetState State() const;

signals:
    void dataChange(kvdb::DataSource *source, kvdb::Field *field);
    void stateChange(kvdb::DataSource *source);
    void updateData(kvdb::DataSource *source);

private:
    friend class Dataset;
    void announce();

    QPointer<Dataset> m_dataset;
    bool m_enabled = true;
};

} // namespace kvdb
