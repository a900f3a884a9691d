#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QTableView;

#include "platform/db/DataSource.h"

namespace kvdb {
class DataSource;
class Dataset;
class Field;
} // namespace kvdb

namespace kv {

class DBNavigator;

enum class GridEditor { Text, ComboBox, CheckBox, Lookup };

struct GridColumn
{
    GridColumn(QString caption_, QString field_, GridEditor editor_ = GridEditor::Text)
        : caption(std::move(caption_))
        , field(std::move(field_))
        , editor(editor_)
    {
    }
    QString caption;
    QString field;
    GridEditor editor = GridEditor::Text;
    bool visible = true;
    bool readOnly = false;
    QStringList items;                       // ComboBox suggestions (free text allowed)
    int dropDownRows = 8;                    // ComboBox
    QAbstractItemModel *lookup = nullptr;    // Lookup list
    int lookupKeyRole = Qt::UserRole;        // Lookup key
};

// Checks a cell's new value: `recNo` 1-based (0 for a record being inserted);
// returns why it is refused, or empty.
using GridCheck = std::function<QString(int recNo, const QString &field, const QVariant &value)>;

// A table of a data source's records. A changed cell moves the set to its
// record, writes the field and posts at once; a refused or failed change
// leaves the record as it was and is reported by rejected(). A record being
// inserted shows as the last row.
class DBTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DBTableModel(QObject *parent = nullptr);

    void setDataSource(kvdb::DataSource *source);
    kvdb::DataSource *DataSource() const { return m_source; }
    void setColumns(const QList<GridColumn> &columns);
    const QList<GridColumn> &columns() const { return m_columns; }
    void setCheck(GridCheck check) { m_check = std::move(check); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The row of the set's current record; -1 for none.
    int currentRow() const;

signals:
    void rejected(const QString &message);
    void currentRowChanged(int row);

private:
    void onDataChange(kvdb::DataSource *source, kvdb::Field *field);
    QVariant rawValue(int row, const QString &field) const;
    bool insertRow(int row) const;

    QPointer<kvdb::DataSource> m_source;
    QList<GridColumn> m_columns;
    GridCheck m_check;
    int m_rows = 0;
    bool m_writing = false;
};

class DBGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit DBGridDelegate(DBTableModel *model, QObject *parent = nullptr);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    DBTableModel *m_model;
};

// The grid: a table view over the model, with a navigator below it.
class DBGrid : public QWidget
{
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);

    void setDataSource(kvdb::DataSource *source);
    void setColumns(const QList<GridColumn> &columns);
    DBTableModel *model() const { return m_model; }
    QTableView *view() const { return m_view; }
    DBNavigator *navigator() const { return m_navigator; }

private:
    void selectCurrent();

    DBTableModel *m_model;
    QTableView *m_view;
    DBNavigator *m_navigator;
};

} // namespace kv
