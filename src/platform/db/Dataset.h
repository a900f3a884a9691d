#pragma once

#include "Field.h"

#include <QList>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace kvdb {

class DataSource;

enum class DataSetState { Inactive, Browse, Edit, Insert };

// The cached-update status of a record.
enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

enum class LocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)

// Rows held in memory; the view is the rows that pass the master range and
// the filter, in order. Errors are kv::EDatabaseError (kv::EConvertError for
// values that do not convert).
//
// Events (plain handlers, set by the owner):
//   BeforeOpen, AfterOpen, AfterClose, AfterInsert, BeforePost, AfterPost,
//   AfterDelete, AfterScroll; OnReconcileError while reconciling.
//
// Data sources (see DataSource.h) hear, and handlers run, in this order:
//   enabling a source on an open set   -> state change, whole-record change
//   Open                               -> state change, whole-record change,
//                                         AfterOpen, AfterScroll (rows only)
//   Close (drops edits and the cache)  -> state change, AfterClose
//   First/Last, Next/Prior (when they move), Locate (found; also onto the
//   same row)                          -> whole-record change, AfterScroll
//   Refresh, filter change, re-range, CancelUpdates, EnableControls
//                                      -> whole-record change
//   Edit                               -> state change, whole-record change
//   Insert/Append                      -> state change, whole-record change,
//                                         then AfterInsert (its writes report
//                                         field changes)
//   Post                               -> BeforePost, state change,
//                                         whole-record change, AfterPost
//   Cancel                             -> state change, whole-record change
//   Delete                             -> whole-record change, AfterDelete,
//                                         AfterScroll
//   a field write                      -> field change
// Moves, Locate, Refresh, filter and range changes first end a pending edit
// (posted when modified, else cancelled). Before a record is posted or left,
// the sources run their update handlers (details hear it through their master),
// so editors write the text they still hold; an editor that throws kv::EAbort
// there stops the post or the move before anything changed.
// Handlers may write fields or move the set again; a source or the set
// destroyed during dispatch is safe.
class Dataset : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(Dataset &)>;
    // Row under test is the current record while the predicate runs.
    using FilterPredicate = std::function<bool(Dataset &)>;
    using ReconcileHandler = std::function<void(Dataset &, const QString &message)>;

    explicit Dataset(QObject *parent = nullptr);
    ~Dataset() override;

    Handler BeforeOpen;
    Handler AfterOpen;
    Handler AfterClose;
    Handler AfterInsert;
    Handler BeforePost;
    Handler AfterPost;
    Handler AfterDelete;
    Handler AfterScroll;
    ReconcileHandler OnReconcileError;

    // --- state and navigation
    void Open();
    void Close();
    bool Active() const { return m_state != DataSetState::Inactive; }
    DataSetState State() const { return m_state; }
    void First();
    void Last();
    void Next();
    void Prior();
    int RecNo() const; // 1-based; 0 when empty
    // Moves to a record of the view (1-based) like the other moves; false
    // when there is no such record.
    bool SetRecNo(int recNo);
    // A value of a record of the view (1-based) without moving; the record
    // being edited reads its edit buffer (a record being inserted is not in
    // the view yet). Null for no such record or field.
    QVariant ValueAt(int recNo, const QString &fieldName) const;
    // The same for a field of this set already looked up (no search by name).
    QVariant ValueAt(int recNo, const Field &field) const;
    int RecordCount() const;
    bool IsEmpty() const;
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    // Ends a pending edit first (posted when modified, else cancelled).
    bool Locate(const QStringList &fields, const QVariantList &values, LocateOptions options = {});
    bool Locate(const QString &field, const QVariant &value, LocateOptions options = {});

    // --- editing
    void Edit(); // on an empty view it inserts
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Re-reads the rows, keeping the current row when it still exists.
    void Refresh();
    // Edit/Insert: post when modified, else cancel.
    void CheckBrowseMode();
    bool Modified() const { return m_modified; }

    // --- fields
    // Only the fields of the open set are found. A Field object lives as long
    // as the set and is reused when the set reopens with the same column.
    Field &FieldByName(const QString &name) const; // throws naming table and column
    Field *FindField(const QString &name) const;   // case-insensitive; null when missing
    Field &Fields(int index) const;
    int FieldCount() const { return int(m_fields.size()); }
    QStringList FieldNames() const;

    // --- filter (typed predicate, never SQL text)
    void setFilter(FilterPredicate predicate);
    void setFiltered(bool on);
    bool Filtered() const { return m_filtered; }

    // --- master-detail: rows whose detailField equals the master's
    // masterField; follows the master source's data changes.
    void setMasterSource(DataSource *master, const QString &masterField, const QString &detailField);
    DataSource *MasterSource() const;

    // --- cached updates
    void setCachedUpdates(bool on); // only while inactive
    bool CachedUpdates() const { return m_cachedUpdates; }
    // Writes the change log in one transaction; any error rolls it all back.
    // Stops once errors exceed maxErrors (-1: no limit). Returns the errors.
    int ApplyUpdates(int maxErrors = -1);
    // Forgets the change log after a successful apply.
    void CommitUpdates();
    // Reverts every cached change (and an edit in progress) and notifies.
    void CancelUpdates();
    // Reverts the cached change of the current record only (an edit in
    // progress is cancelled first): a record inserted and not yet stored
    // goes away, a modified one gets its stored values back.
    void RevertRecord();
    // The current record's status; Inserted while a record is being inserted.
    kvdb::UpdateStatus UpdateStatus() const;
    bool UpdatesPending() const;
    int ChangeCount() const;
    // Calls OnReconcileError for each row refused by the last apply; the
    // refused changes stay pending.
    void ReconcileErrors();
    // Messages of the rows refused by the last apply.
    QStringList UpdateErrors() const;

    // While disabled no data source hears anything and details do not follow.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_controlsDisabled > 0; }

    // Name used in error messages (the table name for queries).
    virtual QString DisplayName() const;

protected:
    struct Row
    {
        QVector<QVariant> values;
        QVector<QVariant> original;
        enum Status { Unchanged, Inserted, Modified, Deleted } status = Unchanged;
        qint64 rowId = 0;      // database identity (hidden)
        quint64 changeSeq = 0; // order in the change log
        bool applied = false;  // written by ApplyUpdates, not yet committed
        qint64 appliedRowId = 0;
        QString error;
    };

    // Fills the field definitions and rows (storage order).
    virtual void doLoad(QList<FieldDef> &defs, std::vector<std::unique_ptr<Row>> &rows) = 0;
    // Immediate writes when cached updates are off; also used by ApplyUpdates.
    virtual void doInsert(Row &row) { Q_UNUSED(row); }
    virtual void doUpdate(Row &row) { Q_UNUSED(row); }
    virtual void doDelete(Row &row) { Q_UNUSED(row); }
    // False for sets without a backing store (Refresh keeps their rows).
    virtual bool reloadable() const { return true; }
    virtual void doBeginApply() {}
    virtual void doCommitApply() {}
    virtual void doRollbackApply() {}
    // Fields that changed between original and values (for updates).
    const QList<FieldDef> &fieldDefs() const { return m_defs; }
    // Whether a re-read row is the row that was current before (Refresh).
    virtual bool sameRecord(const Row &before, const Row &reread) const { return before.rowId == reread.rowId; }

private:
    friend class Field;
    friend class DataSource;

    // Field access from Field.
    QVariant readValue(const Field &field) const;
    QVariant readOldValue(const Field &field) const;
    bool isLive(const Field &field) const;
    void writeValue(Field &field, const QVariant &converted);

    void attachSource(DataSource *source);
    void detachSource(DataSource *source);
    // Each returns false when the set was destroyed by a handler.
    bool notifyDataChange(Field *field);
    bool notifyStateChange();
    void updateRecord();
    bool runHandler(const Handler &handler);
    void scrolled();

    void checkActive() const;
    void checkNotEmpty() const;
    void rebuildView(const Row *keep, int fallbackIndex);
    void rebuildViewChecked(const Row *keep, int fallbackIndex);
    void applyFilterChange();
    void eraseRow(Row *row);
    bool rowPasses(Row &row);
    bool rangeAccepts(const Row &row) const;
    Row *currentRow() const;
    void moveTo(int index, bool always);
    void beginInsert(bool append);
    void clearFields();
    void onMasterDataChange(DataSource *source, Field *field);
    void onMasterStateChange(DataSource *source);
    bool updateRangeKey();
    void rerange();
    [[noreturn]] void raise(const QString &message) const;

    DataSetState m_state = DataSetState::Inactive;
    QList<FieldDef> m_defs;
    // Fields live as long as the set, so pointers that handlers keep stay
    // valid across Close/Open; m_fields holds those of the open set.
    std::vector<std::unique_ptr<Field>> m_fieldPool;
    std::vector<Field *> m_fields;
    std::vector<std::unique_ptr<Row>> m_rows;
    std::vector<Row *> m_view;
    int m_cur = -1;
    bool m_bof = true;
    bool m_eof = true;

    QVector<QVariant> m_buffer;
    Row *m_editRow = nullptr;
    bool m_insertAppend = false;
    Row *m_insertBefore = nullptr;
    bool m_modified = false;
    Row *m_filterRow = nullptr;

    FilterPredicate m_filter;
    bool m_filtered = false;

    QPointer<DataSource> m_master;
    QString m_masterField;
    QString m_detailField;
    int m_detailIndex = -1;
    QVariant m_rangeKey;
    bool m_rangeEmpty = false;
    // The rows of each text value of the detail field, in storage order, so a
    // detail set moved to another master row looks at that row's rows only.
    // Built on demand; any change of the rows drops it.
    QHash<QString, std::vector<Row *>> m_rangeIndex;
    int m_rangeIndexColumn = -1; // -1: not built
    bool m_rangeIndexUsable = false;
    void dropRangeIndex() { m_rangeIndexColumn = -1; m_rangeIndex.clear(); }
    const std::vector<Row *> *rangeRows();

    bool m_cachedUpdates = false;
    quint64 m_changeSeq = 0;

    int m_controlsDisabled = 0;
    QList<QPointer<DataSource>> m_sources;
};

} // namespace kvdb

Q_DECLARE_OPERATORS_FOR_FLAGS(kvdb::LocateOptions)
