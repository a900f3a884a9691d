#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QVariant>

namespace kvdb {
class Dataset;
class DataSource;
class Field;
} // namespace kvdb

// A list model over a lookup memory table for combo boxes: one row per
// record, DisplayRole = Description, KeyRole = ID. It follows the table's
// changes (the port-name list is rebuilt while the program runs).
class KvLookupListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { KeyRole = Qt::UserRole + 1 };

    explicit KvLookupListModel(kvdb::Dataset *table, QObject *parent = nullptr,
                               const QString &keyField = QStringLiteral("ID"),
                               const QString &displayField = QStringLiteral("Description"));

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariant keyAt(int row) const;
    // The row whose key equals `key`, compared as decimal text, so a stored
    // integer 1 finds the text key "1"; -1 when none.
    int rowOfKey(const QVariant &key) const;

    void reload();

private:
    void onDataChange(kvdb::DataSource *source, kvdb::Field *field);

    struct Item
    {
        QVariant key;
        QString text;
    };
    QPointer<kvdb::Dataset> m_table;
    kvdb::DataSource *m_source = nullptr;
    QString m_keyField;
    QString m_displayField;
    QList<Item> m_items;
    bool m_loading = false;
};
