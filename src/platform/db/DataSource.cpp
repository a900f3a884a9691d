/*
 * Relays the state and record changes of a bound data set to listeners and runs editors' handlers
 * before a record is left. Binding and enabling both report through announce(). Listeners and
 * handlers may delete the source, so it watches itself through a QPointer.
 */
#include "DataSource.h"

namespace kvdb {

DataSource::DataSource(QObject *parent)
    : QObject(parent)
{
}

DataSource::~DataSource()
{
    if (m_dataset)
        m_dataset->detachSource(this);
}

void DataSource::setDataSet(Dataset *dataset)
{
    if (m_dataset == dataset)
        return;
    if (m_dataset)
        m_dataset->detachSource(this);
    m_dataset = dataset;
    if (dataset)
        dataset->attachSource(this);
    if (m_enabled)
        announce();
}

void DataSource::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    if (on) {
        announce();
    } else {
        emit stateChange(this);
    }
}

DataSetState DataSource::State() const
{
    if (!m_enabled || !m_dataset)
        return DataSetState::Inactive;
    return m_dataset->State();
}

void DataSource::onUpdateData(QObject *receiver, std::function<void()> handler)
{
    m_updateHandlers.push_back({receiver, std::move(handler)});
}

void DataSource::removeUpdateData(const QObject *receiver)
{
    // Entries whose receiver has died are cleared out on the way.
    std::erase_if(m_updateHandlers, [receiver](const UpdateHandler &h) { return h.receiver == receiver || !h.receiver; });
}

void DataSource::updateData()
{
    // A handler may add or drop handlers, or end this source.
    QPointer<DataSource> self(this);
    // The loop runs over a copy, so changes to the list cannot upset it; a handler dropped
    // meanwhile still runs this time.
    const std::vector<UpdateHandler> snapshot = m_updateHandlers;
    for (const UpdateHandler &h : snapshot) {
        if (!self)
            return;
        if (h.receiver)
            h.run();
    }
}

void DataSource::announce()
{
    QPointer<DataSource> self(this);
    emit stateChange(this);
    // Tested after the first signal, since its listeners may have deleted the source, unbound it
    // or closed the set.
    if (self && m_dataset && m_dataset->Active() && !m_dataset->ControlsDisabled())
        emit dataChange(this, nullptr);
}

} // namespace kvdb
