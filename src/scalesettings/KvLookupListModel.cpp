/*
 * Copies the key and text columns of a lookup table into a list of its own and serves combo boxes
 * from that copy. A private data source reports the table's changes, and a whole-record or state
 * change rebuilds the copy through reload(), which ends in a model reset. Row numbers follow the
 * table's record order at the last reload.
 */
#include "KvLookupListModel.h"

#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"

KvLookupListModel::KvLookupListModel(kvdb::Dataset *table, QObject *parent, const QString &keyField,
                                     const QString &displayField)
    : QAbstractListModel(parent)
    , m_table(table)
    , m_keyField(keyField)
    , m_displayField(displayField)
{
    m_source = new kvdb::DataSource(this);
    connect(m_source, &kvdb::DataSource::dataChange, this, &KvLookupListModel::onDataChange);
    connect(m_source, &kvdb::DataSource::stateChange, this, [this](kvdb::DataSource *) { reload(); });
    // Attached after both signals are connected, so none sent from here on is missed; the explicit
    // reload() fills the list even if attaching sends none.
    m_source->setDataSet(table);
    reload();
}

int KvLookupListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant KvLookupListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Item &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item.text;
    case KeyRole:
        return item.key;
    default:
        return {};
    }
}

QHash<int, QByteArray> KvLookupListModel::roleNames() const
{
    QHash<int, QByteArray> roles = QAbstractListModel::roleNames();
    roles.insert(KeyRole, QByteArrayLiteral("key"));
    return roles;
}

QVariant KvLookupListModel::keyAt(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row).key : QVariant();
}

int KvLookupListModel::rowOfKey(const QVariant &key) const
{
    // Without this test a null key would become an empty text and could match a row whose key is
    // empty.
    if (key.isNull() || !key.isValid())
        return -1;
    const QString wanted = key.toString();
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).key.toString() == wanted)
            return i;
    }
    return -1;
}

void KvLookupListModel::onDataChange(kvdb::DataSource *, kvdb::Field *field)
{
    // A null field means the change is not confined to one field, so only then are the rows read
    // again.
    if (!field)
        reload();
}

// Reads every record without moving the table's current row for anyone.
void KvLookupListModel::reload()
{
    // Keeps a signal raised by the cursor moves below from starting a second read inside the
    // first.
    if (m_loading)
        return;
    // Stays empty when the table is gone, closed, empty or not in Browse state, and the model is
    // then emptied too.
    QList<Item> items;
    kvdb::Dataset *table = m_table.data();
    if (table && table->Active() && table->State() == kvdb::DataSetState::Browse && !table->IsEmpty()) {
        m_loading = true;
        const int current = table->RecNo();
        table->DisableControls();
        try {
            const kvdb::Field &key = table->FieldByName(m_keyField);
            const kvdb::Field &text = table->FieldByName(m_displayField);
            for (table->First(); !table->Eof(); table->Next())
                items.append({key.Value(), text.AsString()});
            // Returns to the remembered record by counting from 1: for record 3, First and two
            // Next calls.
            table->First();
            for (int i = 1; i < current; ++i)
                table->Next();
        } catch (...) {
            // Pairs with DisableControls above; m_items is still untouched here, so views keep
            // their previous rows.
            table->EnableControls();
            m_loading = false;
            throw;
        }
        table->EnableControls();
        m_loading = false;
    }
    beginResetModel();
    m_items = items;
    endResetModel();
}
