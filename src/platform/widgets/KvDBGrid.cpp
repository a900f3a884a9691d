#include "KvDBGrid.h"

#include "KvDBEditors.h"
#include "KvDBNavigator.h"

#include "platform/base/KvException.h"
#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"
#include "platform/db/Field.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QMetaProperty>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

namespace kv {

// --- DBTableModel

DBTableModel::DBTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void DBTableModel::setDataSource(kvdb::DataSource *source)
{
    beginResetModel();
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &kvdb::DataSource::dataChange, this, &DBTableModel::onDataChange);
        connect(source, &kvdb::DataSource::stateChange, this, [this] { onDataChange(nullptr, nullptr); });
    }
    m_rows = rowCount();
    endResetModel();
}

void DBTableModel::setColumns(const QList<GridColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

int DBTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_source || !m_source->Enabled())
        return 0;
    kvdb::Dataset *ds = m_source->DataSet();
    if (!ds || !ds->Active())
        return 0;
    return ds->RecordCount() + (ds->State() == kvdb::DataSetState::Insert ? 1 : 0);
}

int DBTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

bool DBTableModel::insertRow(int row) const
{
    kvdb::Dataset *ds = m_source ? m_source->DataSet() : nullptr;
    return ds && ds->State() == kvdb::DataSetState::Insert && row == ds->RecordCount();
}

QVariant DBTableModel::rawValue(int row, const QString &field) const
{
    kvdb::Dataset *ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds)
        return QVariant();
    if (insertRow(row)) {
        kvdb::Field *f = ds->FindField(field);
        return f ? f->Value() : QVariant();
    }
    return ds->ValueAt(row + 1, field);
}

int DBTableModel::currentRow() const
{
    kvdb::Dataset *ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds || !ds->Active())
        return -1;
    if (ds->State() == kvdb::DataSetState::Insert)
        return ds->RecordCount();
    return ds->RecNo() - 1;
}

QVariant DBTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return QVariant();
    const GridColumn &col = m_columns.at(index.column());
    const QVariant value = rawValue(index.row(), col.field);
    switch (col.editor) {
    case GridEditor::CheckBox:
        if (role == Qt::CheckStateRole)
            return value.toString() == QLatin1String("1") ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case GridEditor::Lookup:
        if (role == Qt::EditRole)
            return value;
        if (role == Qt::DisplayRole && col.lookup) {
            for (int r = 0; r < col.lookup->rowCount(); ++r) {
                const QModelIndex li = col.lookup->index(r, 0);
                if (li.data(col.lookupKeyRole).toString() == value.toString())
                    return li.data(Qt::DisplayRole);
            }
            return QVariant();
        }
        return QVariant();
    default:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return value.toString();
        return QVariant();
    }
}

QVariant DBTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_columns.size())
        return m_columns.at(section).caption;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DBTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const GridColumn &col = m_columns.at(index.column());
    if (!col.readOnly)
        f |= col.editor == GridEditor::CheckBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

bool DBTableModel::setData(const QModelIndex &index, const QVariant &input, int role)
{
    if (!index.isValid() || !m_source)
        return false;
    kvdb::Dataset *ds = m_source->DataSet();
    if (!ds || !ds->Active())
        return false;
    const GridColumn &col = m_columns.at(index.column());
    QVariant value = input;
    if (col.editor == GridEditor::CheckBox) {
        if (role != Qt::CheckStateRole)
            return false;
        value = Qt::CheckState(input.toInt()) == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0");
    } else if (role != Qt::EditRole) {
        return false;
    }
    const bool inserting = insertRow(index.row());
    if (rawValue(index.row(), col.field).toString() == value.toString() && !value.isNull())
        return true;
    if (m_check) {
        const QString why = m_check(inserting ? 0 : index.row() + 1, col.field, value);
        if (!why.isEmpty()) {
            m_lastStored = false;
            m_lastRefusal = why;
            if (!m_quiet)
                emit rejected(why);
            return false;
        }
    }
    // The post may pass over other records on its way (a re-read): the view
    // follows where it ends, not each step, so the open editor stays.
    QPointer<DBTableModel> self(this);
    m_writing = true;
    bool ok = true;
    try {
        if (!inserting && ds->RecNo() != index.row() + 1)
            ds->SetRecNo(index.row() + 1);
        if (ds->State() == kvdb::DataSetState::Browse)
            ds->Edit();
        ds->FieldByName(col.field).SetValue(value);
        ds->Post();
    } catch (const kv::EAbort &) {
        ok = false;
    } catch (const std::exception &e) {
        if (ds->State() == kvdb::DataSetState::Edit)
            ds->Cancel();
        ok = false;
        if (self) {
            m_writing = false;
            m_lastRefusal = QString::fromUtf8(e.what());
            if (!m_quiet)
                emit rejected(m_lastRefusal);
        }
    }
    if (!self)
        return ok;
    if (!ok)
        m_lastStored = false;
    m_writing = false;
    emit currentRowChanged(currentRow());
    return ok;
}

QString DBTableModel::writeQuietly(const std::function<void()> &write, bool *stored)
{
    QPointer<DBTableModel> self(this);
    const bool wasQuiet = m_quiet;
    m_quiet = true;
    m_lastStored = true;
    m_lastRefusal.clear();
    try {
        write();
    } catch (...) {
        if (self)
            m_quiet = wasQuiet;
        throw;
    }
    if (!self) {
        *stored = false;
        return QString();
    }
    m_quiet = wasQuiet;
    *stored = m_lastStored;
    return m_lastStored ? QString() : m_lastRefusal;
}

void DBTableModel::onDataChange(kvdb::DataSource *, kvdb::Field *field)
{
    const int rows = rowCount();
    if (rows != m_rows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    } else if (rows > 0 && !m_columns.isEmpty()) {
        if (field) {
            const int row = currentRow();
            if (row >= 0)
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        } else {
            emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
        }
    }
    if (!field && !m_writing)
        emit currentRowChanged(currentRow());
}

// --- DBGridDelegate

DBGridDelegate::DBGridDelegate(DBTableModel *model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

QWidget *DBGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const GridColumn &col = m_model->columns().at(index.column());
    QWidget *editor = nullptr;
    switch (col.editor) {
    case GridEditor::ComboBox: {
        auto *box = new QComboBox(parent);
        box->setEditable(true);
        box->addItems(col.items);
        box->setMaxVisibleItems(col.dropDownRows);
        editor = box;
        break;
    }
    case GridEditor::Lookup: {
        auto *box = new QComboBox(parent);
        box->setModel(col.lookup);
        editor = box;
        break;
    }
    default:
        editor = QStyledItemDelegate::createEditor(parent, option, index);
        break;
    }
    m_editor = editor;
    m_editedIndex = index;
    return editor;
}

void DBGridDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    if (editor == m_editor) {
        m_editor = nullptr;
        m_editedIndex = QPersistentModelIndex();
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

bool DBGridDelegate::eventFilter(QObject *object, QEvent *event)
{
    // The window losing the focus (a question box, another program) leaves
    // the cell open: the way out that follows writes it or asks about it.
    if (event->type() == QEvent::FocusOut
        && static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason)
        return false;
    return QStyledItemDelegate::eventFilter(object, event);
}

void DBGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const GridColumn &col = m_model->columns().at(index.column());
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        if (col.editor == GridEditor::Lookup) {
            const QString key = index.data(Qt::EditRole).toString();
            int found = -1;
            for (int r = 0; col.lookup && r < col.lookup->rowCount(); ++r) {
                if (col.lookup->index(r, 0).data(col.lookupKeyRole).toString() == key)
                    found = r;
            }
            box->setCurrentIndex(found);
        } else {
            box->setEditText(index.data(Qt::EditRole).toString());
        }
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void DBGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const GridColumn &col = m_model->columns().at(index.column());
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        if (col.editor == GridEditor::Lookup) {
            if (box->currentIndex() >= 0 && col.lookup)
                model->setData(index, col.lookup->index(box->currentIndex(), 0).data(col.lookupKeyRole), Qt::EditRole);
        } else {
            model->setData(index, box->currentText(), Qt::EditRole);
        }
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

// --- DBGrid

DBGrid::DBGrid(QWidget *parent)
    : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_model = new DBTableModel(this);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("GridView"));
    m_view->setModel(m_model);
    m_delegate = new DBGridDelegate(m_model, m_view);
    m_view->setItemDelegate(m_delegate);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_navigator = new DBNavigator(this);
    box->addWidget(m_view, 1);
    box->addWidget(m_navigator);
    // Heard before any other handler: the open cell is written before the button acts.
    connect(m_navigator, &DBNavigator::buttonClick, this, [this](NavButton button, int, bool &handled) {
        if (button != NavButton::Custom && !handled && !settle())
            handled = true;
    });
    connect(m_model, &DBTableModel::currentRowChanged, this, &DBGrid::selectCurrent);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DBGrid::selectCurrent);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                kvdb::DataSource *src = m_model->DataSource();
                kvdb::Dataset *ds = src ? src->DataSet() : nullptr;
                if (!current.isValid() || !ds || !ds->Active() || current.row() == m_model->currentRow())
                    return;
                try {
                    ds->SetRecNo(current.row() + 1);
                } catch (const kv::EAbort &) {
                    // An editor kept the record; the person was told why.
                } catch (const std::exception &e) {
                    emit m_model->rejected(QString::fromUtf8(e.what()));
                }
            });
}

void DBGrid::setDataSource(kvdb::DataSource *source)
{
    discard();
    if (m_source)
        m_source->removeUpdateData(this);
    m_source = source;
    // Its record is posted or left: the open cell is written first, as the card editors write theirs.
    if (source)
        source->onUpdateData(this, [this] { settleOrAbort(); });
    m_model->setDataSource(source);
    m_navigator->setDataSource(source);
}

void DBGrid::setMasterSource(kvdb::DataSource *source)
{
    if (m_master)
        m_master->removeUpdateData(this);
    m_master = source;
    if (source)
        source->onUpdateData(this, [this] { settleOrAbort(); });
}

void DBGrid::settleOrAbort()
{
    // Not while the cell itself is being written, nor while its question is open.
    if (m_model->writing() || m_committing || m_asking)
        return;
    if (!settle())
        throw kv::EAbort();
}

QWidget *DBGrid::openEditor() const
{
    QWidget *editor = m_delegate->openEditor();
    if (!editor || !m_delegate->editedIndex().isValid() || m_view->indexWidget(m_delegate->editedIndex()) != editor)
        return nullptr;
    return editor;
}

bool DBGrid::commit()
{
    m_lastError.clear();
    QWidget *editor = openEditor();
    if (!editor || m_committing)
        return true;
    const QModelIndex index = m_delegate->editedIndex();
    QPointer<QWidget> guard(editor);
    QPointer<DBGrid> self(this);
    m_committing = true;
    bool stored = true;
    QString why;
    try {
        why = m_model->writeQuietly([&] { m_delegate->setModelData(editor, m_model, index); }, &stored);
    } catch (...) {
        if (self)
            m_committing = false;
        throw;
    }
    if (!self)
        return stored;
    m_committing = false;
    if (!stored) {
        m_lastError = why;
        return false;
    }
    if (guard && openEditor() == guard)
        emit m_delegate->closeEditor(guard, QAbstractItemDelegate::NoHint);
    return true;
}

void DBGrid::discard()
{
    if (QWidget *editor = openEditor())
        emit m_delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool DBGrid::settle()
{
    if (m_asking)
        return false; // the question is open already
    QWidget *editor = openEditor();
    if (!editor)
        return true;
    const QModelIndex index = m_delegate->editedIndex();
    const QString caption = m_model->columns().value(index.column(), GridColumn(QString(), QString())).caption;
    const QMetaProperty user = editor->metaObject()->userProperty();
    const QString shown = user.isValid() ? user.read(editor).toString() : QString();
    if (commit())
        return true;
    if (m_lastError.isEmpty())
        return false; // kept by another editor of the record, which said why
    QPointer<DBGrid> self(this);
    m_asking = true;
    const bool dropped = CorrectOrDiscard(editor, shown, caption, m_lastError);
    if (!self)
        return false;
    m_asking = false;
    if (dropped)
        discard();
    return dropped;
}

void DBGrid::setColumns(const QList<GridColumn> &columns)
{
    m_model->setColumns(columns);
    for (int c = 0; c < columns.size(); ++c)
        m_view->setColumnHidden(c, !columns.at(c).visible);
}

void DBGrid::selectCurrent()
{
    const int row = m_model->currentRow();
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex idx = m_model->index(row, m_view->currentIndex().isValid() ? m_view->currentIndex().column() : 0);
    if (m_view->currentIndex().row() != row)
        m_view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace kv
