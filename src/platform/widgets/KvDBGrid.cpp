/*
 * Shows a data set as a table and writes edited cells back to it. The model reads its rows
 * straight from the data set and keeps no copy; a cell editor's value goes from the view through
 * the grid and the delegate into the model's setData, which checks it, moves to the record and
 * posts. The current row is kept equal in both directions: a move of the data set selects the row,
 * and a selected row moves the data set. The delegate remembers the one open editor, and the grid
 * treats it as a pending edit that is settled before a navigator button acts or the record is
 * left. Flags mark a write, a closing cell and a loss of focus while they run, because the signals
 * raised meanwhile lead back into the same methods.
 */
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
#include <QStyle>

#include <algorithm>

namespace kv {

// --- DBTableModel

DBTableModel::DBTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void DBTableModel::setDataSource(kvdb::DataSource *source)
{
    beginResetModel();
    // Without this the former source would go on reporting its changes to this model.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &kvdb::DataSource::dataChange, this, &DBTableModel::onDataChange);
        // Entering or leaving Insert adds or removes a row without a field change, so a state
        // change is treated as a change of the whole record.
        connect(source, &kvdb::DataSource::stateChange, this, [this] { onDataChange(nullptr, nullptr); });
    }
    // Taken inside the reset, so that onDataChange later compares with the count the view was
    // told.
    m_rows = rowCount();
    endResetModel();
}

void DBTableModel::setColumns(const QList<GridColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

// A record being inserted has no number yet and gets one extra row at the end: with 3 stored
// records the set shows 4 rows while in Insert, and row 3 is the new one. Without an enabled
// source and an active set there are no rows.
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

// Asks whether `row` is the extra row of a record being inserted; it inserts nothing. Rows count
// from 0, so that row's number equals the record count.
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
        // The new record is not among the numbered ones yet, so its values come from the fields of
        // the current record.
        kvdb::Field *f = ds->FindField(field);
        return f ? f->Value() : QVariant();
    }
    // Record numbers start at 1: row 0 is record 1.
    return ds->ValueAt(row + 1, field);
}

// The row the data set stands on, or -1 without an active set. In Insert it is the extra row,
// otherwise record number 5 gives row 4.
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
        // Compared as text, so an integer 1 is ticked too; any other value, null included, shows
        // unticked.
        if (role == Qt::CheckStateRole)
            return value.toString() == QLatin1String("1") ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case GridEditor::Lookup:
        if (role == Qt::EditRole)
            return value;
        if (role == Qt::DisplayRole && col.lookup) {
            // Keys are compared as text, so a stored integer 1 finds the key "1". The first match
            // gives the text; a key that is not in the list shows a blank cell, while the edit
            // role still hands out the key itself.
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
    // A tick box is checkable but not editable: the view toggles it through setData with the check
    // state role, and no cell editor opens for it.
    if (!col.readOnly)
        f |= col.editor == GridEditor::CheckBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

// Writes one cell and posts its record at once. The result is false when a check refuses the
// value, the data set throws or another editor stops the move; under writeQuietly the reason is
// kept in m_lastRefusal and not emitted.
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
    // An unchanged value counts as stored without touching the data set, so leaving a cell as it
    // was causes no post. A null value goes on to be written, even where the cell's text is empty
    // already.
    if (rawValue(index.row(), col.field).toString() == value.toString() && !value.isNull())
        return true;
    if (m_check) {
        // The check gets the record number, or 0 for a record being inserted: row 4 is passed as
        // 5.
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
        // The row may not be the current record, and field values go into the current one, so the
        // data set moves first. In Insert it stands on the new record already.
        if (!inserting && ds->RecNo() != index.row() + 1)
            ds->SetRecNo(index.row() + 1);
        // A set in Insert keeps that state, so that the post adds the record instead of changing
        // one.
        if (ds->State() == kvdb::DataSetState::Browse)
            ds->Edit();
        ds->FieldByName(col.field).SetValue(value);
        ds->Post();
    } catch (const kv::EAbort &) {
        // Another editor held the record and has told the person why. No reason is recorded here,
        // and by that empty reason storeEdit tells Held from Refused.
        ok = false;
    } catch (const std::exception &e) {
        // Only an edit is cancelled. A record being inserted stays open with what its other fields
        // hold.
        if (ds->State() == kvdb::DataSetState::Edit)
            ds->Cancel();
        ok = false;
        if (self) {
            // Cleared before the signal, so that handlers of rejected() find the write finished.
            m_writing = false;
            m_lastRefusal = QString::fromUtf8(e.what());
            if (!m_quiet)
                emit rejected(m_lastRefusal);
        }
    }
    // Posting or a handler of rejected() may have deleted the model; from here on its members are
    // touched only if it still exists.
    if (!self)
        return ok;
    if (!ok)
        m_lastStored = false;
    m_writing = false;
    // Makes up for the signals onDataChange held back during the write; the view now goes to the
    // record where the post ended.
    emit currentRowChanged(currentRow());
    return ok;
}

// Runs `write` and reports how its setData call ended. A delegate's setModelData returns nothing,
// so the outcome travels through m_lastStored and m_lastRefusal. The reason is empty when the
// value was stored, and also when another editor held the record.
QString DBTableModel::writeQuietly(const std::function<void()> &write, bool *stored)
{
    QPointer<DBTableModel> self(this);
    const bool wasQuiet = m_quiet;
    m_quiet = true;
    // Starts as true: a write that ends up calling no setData, such as a lookup without a choice,
    // counts as stored.
    m_lastStored = true;
    m_lastRefusal.clear();
    try {
        write();
    } catch (...) {
        if (self)
            m_quiet = wasQuiet;
        throw;
    }
    // The model went away during the write, so its outcome can no longer be read; the caller gets
    // false and no reason.
    if (!self) {
        *stored = false;
        return QString();
    }
    m_quiet = wasQuiet;
    *stored = m_lastStored;
    return m_lastStored ? QString() : m_lastRefusal;
}

// Passes a change on to the view. A null `field` means the whole record or set and refreshes every
// cell; a change of one field refreshes just the current row.
void DBTableModel::onDataChange(kvdb::DataSource *, kvdb::Field *field)
{
    const int rows = rowCount();
    // A reset makes the view drop its open editor and its current cell, so it is used only when
    // the number of rows differs. The grid selects the current row again afterwards.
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

// Opens the editor that fits the column and remembers it together with its cell, by which the grid
// later finds the pending edit.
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
        // The box shows the lookup list's own model, so a row in the box is the same row in the
        // list; setModelData relies on this to find the key.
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
    // The editor being destroyed may be an older one while a new cell is open already; the new one
    // must stay remembered.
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
    if (event->type() != QEvent::FocusOut)
        return QStyledItemDelegate::eventFilter(object, event);
    const bool was = m_losingFocus;
    // The base class asks the view to commit and close the editor within the call below. The flag
    // is up for just that time and lets keepCell tell a loss of focus from Tab or Return.
    m_losingFocus = true;
    const bool eaten = QStyledItemDelegate::eventFilter(object, event);
    m_losingFocus = was;
    return eaten;
}

void DBGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const GridColumn &col = m_model->columns().at(index.column());
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        if (col.editor == GridEditor::Lookup) {
            const QString key = index.data(Qt::EditRole).toString();
            // Stays -1 when the stored key is not in the list: the box is then blank, and
            // setModelData writes nothing until an entry is chosen.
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
            // Without a choice the stored key is left alone, so opening and closing a cell with an
            // unknown key does not erase it.
            if (box->currentIndex() >= 0 && col.lookup)
                model->setData(index, col.lookup->index(box->currentIndex(), 0).data(col.lookupKeyRole), Qt::EditRole);
        } else {
            model->setData(index, box->currentText(), Qt::EditRole);
        }
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

// --- DBGridView

// Every way the view finishes a cell editor (Tab, Return, another cell, the
// focus going elsewhere) passes here, so the grid decides what a refused value does.
class DBGridView : public QTableView
{
public:
    explicit DBGridView(DBGrid *grid)
        : QTableView(grid)
        , m_grid(grid)
    {
    }

protected:
    void commitData(QWidget *editor) override
    {
        // The grid's open cell is written through the grid, which records whether it was refused;
        // any other editor takes the usual way.
        if (m_grid->openEditor() == editor)
            m_grid->writeCell(editor);
        else
            QTableView::commitData(editor);
    }
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        // A true from keepCell means that the cell stays open, or that the grid is gone; in both
        // cases the closing ends here.
        if (m_grid->openEditor() == editor && m_grid->keepCell(editor, hint))
            return;
        QTableView::closeEditor(editor, hint);
    }
    bool event(QEvent *event) override
    {
        const bool done = QTableView::event(event);
        // Row height is worked out from font and style, so it is renewed after the base class has
        // taken in the change.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
            m_grid->fixRowHeight();
        return done;
    }

private:
    DBGrid *m_grid;
};

// --- DBGrid

DBGrid::DBGrid(QWidget *parent)
    : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_model = new DBTableModel(this);
    m_view = new DBGridView(this);
    m_view->setObjectName(QStringLiteral("GridView"));
    m_view->setModel(m_model);
    m_delegate = new DBGridDelegate(m_model, m_view);
    m_view->setItemDelegate(m_delegate);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fixRowHeight();
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_navigator = new DBNavigator(this);
    box->addWidget(m_view, 1);
    box->addWidget(m_navigator);
    // Heard before any other handler: the open cell is written before the button acts.
    connect(m_navigator, &DBNavigator::buttonClick, this, [this](NavButton button, int, bool &handled) {
        // When the person chooses to correct the cell, the press is marked as handled. Custom
        // buttons do not settle the cell, and a press that is handled already raises no question.
        if (button != NavButton::Custom && !handled && !SettleEdit(*this))
            handled = true;
    });
    connect(m_model, &DBTableModel::currentRowChanged, this, &DBGrid::selectCurrent);
    // A reset clears the view's current cell, so the row is selected again even if the data set
    // did not move.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DBGrid::selectCurrent);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                kvdb::DataSource *src = m_model->DataSource();
                kvdb::Dataset *ds = src ? src->DataSet() : nullptr;
                // A cell kept open for correction took the current cell back already.
                if (!current.isValid() || current != m_view->currentIndex())
                    return;
                // Ends the circle between view and data set. Choosing row 2 while the set is on
                // row 0 moves it to record 3; the change that comes back finds row 2 selected and
                // does nothing more.
                if (!ds || !ds->Active() || current.row() == m_model->currentRow())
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
    // An open cell belongs to the old source's record and is dropped without being written, while
    // that source is still connected.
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

// Lets a second source settle the open cell as well: when the master's record is posted or left,
// the cell is written or asked about first.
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
    if (m_model->writing() || m_committing || asking())
        return;
    // The exception stops the post or move that called the handler, so the record stays where the
    // person corrects the cell.
    if (!SettleEdit(*this))
        throw kv::EAbort();
}

// The delegate's memory alone is not enough: the editor counts as open only while its cell still
// exists and the view still shows it there. After a reset the remembered index is invalid, and the
// answer is null.
QWidget *DBGrid::openEditor() const
{
    QWidget *editor = m_delegate->openEditor();
    if (!editor || !m_delegate->editedIndex().isValid() || m_view->indexWidget(m_delegate->editedIndex()) != editor)
        return nullptr;
    return editor;
}

// Writes the open cell and closes it. True also when no cell is open or a write is already
// running; false leaves the editor open.
bool DBGrid::commit()
{
    // Emptied first, so that a reason found after a failure belongs to this attempt.
    m_lastError.clear();
    QWidget *editor = openEditor();
    if (!editor || m_committing)
        return true;
    QPointer<QWidget> guard(editor); // goes with the grid too
    if (!writeCell(editor))
        return false;
    // The write may have destroyed the editor or led to another one being opened. While the view
    // is closing the cell itself, it must not be told to close it again.
    if (guard && openEditor() == guard && !m_closingCell)
        emit m_delegate->closeEditor(guard, QAbstractItemDelegate::NoHint);
    return true;
}

void DBGrid::discard()
{
    QWidget *editor = openEditor();
    if (!editor)
        return;
    // Must come before the close: the view asks keepCell, which would keep or question a cell
    // still marked as refused.
    m_cellRefused = false;
    markCell(editor, false);
    // Closed by the view when the question came from its own closing.
    if (!m_closingCell)
        emit m_delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

EditState DBGrid::storeEdit()
{
    if (!openEditor() || m_committing)
        return EditState::Stored;
    if (commit())
        return EditState::Stored;
    return m_lastError.isEmpty() ? EditState::Held : EditState::Refused;
}

QString DBGrid::editText() const
{
    QWidget *editor = openEditor();
    if (!editor)
        return QString();
    // The user property is what an editor holds for the person, such as the text of a line edit or
    // the current text of a combo box, so one way serves every kind of editor.
    const QMetaProperty user = editor->metaObject()->userProperty();
    return user.isValid() ? user.read(editor).toString() : QString();
}

QString DBGrid::editCaption() const
{
    // With no cell open the column is -1, and value() then falls back to a column with an empty
    // caption.
    return m_model->columns().value(m_delegate->editedIndex().column(), GridColumn(QString(), QString())).caption;
}

// Writes the editor's value through the delegate and keeps the outcome for keepCell and storeEdit.
// The editor, and even the grid, may be gone when the write returns, so both are guarded.
bool DBGrid::writeCell(QWidget *editor)
{
    if (m_committing)
        return true;
    const QModelIndex index = m_delegate->editedIndex();
    QPointer<QWidget> guard(editor);
    QPointer<DBGrid> self(this);
    // The post runs the sources' update handlers, which come back to settleOrAbort; this flag
    // makes them pass over the cell being written.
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
    // Refused only when there is a reason. A write held up by another editor gives none, and the
    // cell is left unmarked.
    m_cellRefused = !stored && !why.isEmpty();
    if (!stored)
        m_lastError = why;
    if (guard)
        markCell(guard, m_cellRefused);
    return stored;
}

// Decides whether a cell the view wants to close stays open (true). A cell that is not refused
// closes, and so does one left with Escape, which arrives as RevertModelCache and gives the value
// up.
bool DBGrid::keepCell(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (!m_cellRefused || hint == QAbstractItemDelegate::RevertModelCache) {
        m_cellRefused = false;
        markCell(editor, false);
        return false;
    }
    // Another control took the focus: the cell stays open, marked, and
    // whatever leaves the record or the page asks about it.
    if (m_delegate->losingFocus())
        return true;
    // Tab, Return or another cell leave it: asked as every way out is.
    QPointer<DBGrid> self(this);
    const QModelIndex cell = m_delegate->editedIndex();
    // While this is set, commit() and discard() leave the closing to the view, which is already in
    // the middle of it.
    m_closingCell = true;
    const bool dropped = SettleEdit(*this);
    // The view went with the grid, so its closeEditor must return without touching anything more.
    if (!self)
        return true;
    m_closingCell = false;
    m_cellRefused = false;
    if (dropped || openEditor() != editor)
        return false; // the view goes on as it was going
    // Corrected: the cell it stays on is the current one again.
    m_cellRefused = true;
    if (cell.isValid() && m_view->currentIndex() != cell)
        m_view->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    editor->setFocus(Qt::OtherFocusReason);
    return true;
}

void DBGrid::markCell(QWidget *editor, bool refused)
{
    if (editor->property("kvRefused").toBool() != refused)
        MarkRefused(editor, refused);
    // Set on every call, since a second refusal of the same cell can have a different reason.
    editor->setToolTip(refused ? m_lastError : QString());
}

void DBGrid::fixRowHeight()
{
    QHeaderView *rows = m_view->verticalHeader();
    // The style's row size, but never less than a line of text in an editor's frame.
    const int frame = m_view->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_view);
    // With a font height of 16 and a frame of 1 this gives 16 + 2 + 4 = 22; a style size of 20 is
    // raised to 22, and one of 30 is kept.
    const int text = m_view->fontMetrics().height() + 2 * frame + 4;
    const int height = std::max(text, m_view->style()->pixelMetric(QStyle::PM_HeaderDefaultSectionSizeVertical, nullptr, rows));
    // The header does not shrink a row below its minimum size, so a minimum above the wanted
    // height is lowered first.
    if (rows->minimumSectionSize() > height)
        rows->setMinimumSectionSize(height);
    rows->setDefaultSectionSize(height);
    for (int row = 0; row < rows->count(); ++row)
        if (rows->sectionSize(row) != height)
            rows->resizeSection(row, height);
}

void DBGrid::setColumns(const QList<GridColumn> &columns)
{
    m_model->setColumns(columns);
    // Hidden columns stay in the model, so a column number means the same in the view, the model
    // and this list. Hiding comes after the model has its new columns, because the view needs them
    // to exist.
    for (int c = 0; c < columns.size(); ++c)
        m_view->setColumnHidden(c, !columns.at(c).visible);
}

// Moves the view to the data set's row and keeps the column the person was in, or takes the first
// when there is no current cell.
void DBGrid::selectCurrent()
{
    const int row = m_model->currentRow();
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex idx = m_model->index(row, m_view->currentIndex().isValid() ? m_view->currentIndex().column() : 0);
    // Left alone when the row is right already, so a refresh does not disturb the selection or an
    // open cell.
    if (m_view->currentIndex().row() != row)
        m_view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace kv
