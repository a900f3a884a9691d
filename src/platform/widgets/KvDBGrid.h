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
#include "platform/widgets/KvDBEditors.h"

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
    // True while a change is being written into the set.
    bool writing() const { return m_writing; }
    // Runs `write` (changes through setData) with refusals kept instead of
    // reported by rejected(); returns why the change was not stored, empty
    // when it was (or nothing was to be written). `stored` tells which.
    QString writeQuietly(const std::function<void()> &write, bool *stored);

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
    bool m_quiet = false;
    bool m_lastStored = true;
    QString m_lastRefusal;
};

class DBGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit DBGridDelegate(DBTableModel *model, QObject *parent = nullptr);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

    // The cell editor this delegate has open, and its cell.
    QWidget *openEditor() const { return m_editor; }
    QModelIndex editedIndex() const { return m_editedIndex; }
    // True while the open editor is being finished because it lost the focus.
    bool losingFocus() const { return m_losingFocus; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    DBTableModel *m_model;
    mutable QPointer<QWidget> m_editor;
    mutable QPersistentModelIndex m_editedIndex;
    bool m_losingFocus = false;
};

// The grid: a table view over the model, with a navigator below it. Its open
// cell is an edit that every way out settles (SettleEdit): a value that
// cannot be stored keeps the cell open, and leaving it asks whether to
// correct it or to discard it. The cell losing the focus to another control
// only marks it: what leaves the grid's record or page then asks.
class DBGrid : public QWidget, public PendingEdit
{
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);

    void setDataSource(kvdb::DataSource *source);
    void setColumns(const QList<GridColumn> &columns);
    DBTableModel *model() const { return m_model; }
    QTableView *view() const { return m_view; }
    DBNavigator *navigator() const { return m_navigator; }

    // The record whose rows the grid shows (a master the set is filtered or
    // ranged by): before it is posted or left, the open cell is settled.
    void setMasterSource(kvdb::DataSource *source);

    // The cell editor that is open, or null.
    QWidget *openEditor() const;
    // Writes what the open cell holds, as Tab does, and closes its editor.
    // False when refused: the editor stays open with the text, lastError() says why.
    bool commit();
    // Closes the open cell editor without writing it.
    void discard();
    const QString &lastError() const { return m_lastError; }

    // The open cell as an edit that a way out settles.
    EditState storeEdit() override;
    void dropEdit() override { discard(); }
    QWidget *editWidget() const override { return openEditor(); }
    QString editText() const override;
    QString editCaption() const override;
    QString editRefusal() const override { return m_lastError; }
    QObject *editOwner() override { return this; }

private:
    friend class DBGridView;
    void selectCurrent();
    void settleOrAbort();
    // Writes the open cell quietly (false: refused, and the cell marked);
    // the view finishes a cell editor through it...
    bool writeCell(QWidget *editor);
    // ...and close it, unless its value was refused: true keeps it open.
    bool keepCell(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);
    void markCell(QWidget *editor, bool refused);
    // Every row one height, whatever the style's default for new rows.
    void fixRowHeight();

    DBTableModel *m_model;
    DBGridDelegate *m_delegate;
    QTableView *m_view;
    DBNavigator *m_navigator;
    QPointer<kvdb::DataSource> m_source;
    QPointer<kvdb::DataSource> m_master;
    QString m_lastError;
    bool m_committing = false;
    bool m_cellRefused = false;  // the open cell's last write was refused
    bool m_closingCell = false;  // the view closes the cell after the question
};

} // namespace kv
