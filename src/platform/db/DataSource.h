#pragma once

#include "Dataset.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace kvdb {

class Field;

// Binds to a data set and relays its news while enabled:
//   dataChange(source, field)  field null = the whole record changed
//   stateChange(source)
// and runs its update handlers (onUpdateData) when the edited record is about
// to be posted or left: editors write what they still hold; a handler may
// throw kv::EAbort to keep the set where it is. They are plain calls, not a
// signal, since an exception must not pass through Qt's signal emission.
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

    // Runs `handler` before the edited record is posted or left, for as long
    // as `receiver` lives, after the handlers added before it.
    void onUpdateData(QObject *receiver, std::function<void()> handler);
    // Drops the update handlers of `receiver`.
    void removeUpdateData(const QObject *receiver);

signals:
    void dataChange(kvdb::DataSource *source, kvdb::Field *field);
    void stateChange(kvdb::DataSource *source);

private:
    friend class Dataset;
    void announce();
    // Runs the update handlers in order; kv::EAbort from one stops the rest.
    void updateData();

    struct UpdateHandler
    {
        QPointer<QObject> receiver;
        std::function<void()> run;
    };
    std::vector<UpdateHandler> m_updateHandlers;

    QPointer<Dataset> m_dataset;
    bool m_enabled = true;
};

} // namespace kvdb
