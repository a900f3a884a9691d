/*
 * Keeps rows in memory and gives them a cursor, an edit buffer, a filter, a master-detail range
 * and an optional log of unsaved changes. m_rows owns the rows, m_view points at those that pass
 * range and filter, and m_cur is an index into m_view, so code that changes rows, range or filter
 * rebuilds the view before it tells the sources. Field writes go to m_buffer and reach a row only
 * in Post, which either calls doInsert or doUpdate at once or marks the row for ApplyUpdates. A
 * successful ApplyUpdates is closed by CommitUpdates, while CancelUpdates puts the original values
 * back. Handlers and sources may destroy the set, hence the bool results that tell a caller
 * whether it may still touch members.
 */
#include "Dataset.h"

#include "DataSource.h"
#include "platform/base/KvException.h"

#include <algorithm>
#include <optional>

namespace kvdb {

namespace {

// Equality for keys: two nulls are equal, and a null never equals a value, not even 0 or an empty
// text. Values of different types are compared by their text, so the integer 5 equals the text
// "5", but the double 1.5 does not equal the text "1.50".
bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an && bn;
    if (a.metaType() == b.metaType())
        return a == b;
    return a.toString() == b.toString();
}

} // namespace

Dataset::Dataset(QObject *parent)
    : QObject(parent)
{
}

// Does not go through Close, so AfterClose does not run when a set is destroyed while open.
Dataset::~Dataset() = default;

QString Dataset::DisplayName() const
{
    return objectName();
}

// Puts the set's name in front when it has one: a set named Items reports "Items: Field index 7
// out of range". It does not return, so callers use it as a guard without a return of their own.
void Dataset::raise(const QString &message) const
{
    const QString name = DisplayName();
    throw kv::EDatabaseError(name.isEmpty() ? message : name + QStringLiteral(": ") + message);
}

// --- events

void Dataset::attachSource(DataSource *source)
{
    m_sources.append(QPointer<DataSource>(source));
}

// Also sweeps out entries whose source has already been destroyed.
void Dataset::detachSource(DataSource *source)
{
    m_sources.removeIf([source](const QPointer<DataSource> &p) { return p.isNull() || p.data() == source; });
}

// Dispatch walks a snapshot and re-checks after every callback: a handler may
// write fields (nested events), destroy a source, or destroy this set.
bool Dataset::notifyDataChange(Field *field)
{
    // True means that the set still exists, not that anyone was told; callers go on to their After
    // handlers even while controls are disabled.
    if (m_controlsDisabled > 0)
        return true;
    QPointer<Dataset> self(this);
    // Taken before the loop, because the set may be closed by a handler and the field then has to
    // be checked against whatever m_fields holds at that moment.
    const int fieldIndex = field ? field->Index() : -1;
    const QList<QPointer<DataSource>> snapshot = m_sources;
    for (const QPointer<DataSource> &source : snapshot) {
        if (!self)
            return false;
        if (field && (fieldIndex >= int(m_fields.size()) || m_fields[fieldIndex] != field))
            return true; // fields went away (closed in a handler)
        // Checked again for each source, since an earlier handler may have disabled this one or
        // pointed it at another set.
        if (source && source->m_enabled && source->m_dataset == this)
            emit source->dataChange(source.data(), field);
    }
    return bool(self);
}

bool Dataset::notifyStateChange()
{
    if (m_controlsDisabled > 0)
        return true;
    QPointer<Dataset> self(this);
    const QList<QPointer<DataSource>> snapshot = m_sources;
    for (const QPointer<DataSource> &source : snapshot) {
        if (!self)
            return false;
        if (source && source->m_enabled && source->m_dataset == this)
            emit source->stateChange(source.data());
    }
    return bool(self);
}

// Editors write what they still hold before the record is posted or left.
void Dataset::updateRecord()
{
    // With controls disabled the editors are not asked either, so text they still hold does not
    // reach the buffer.
    if (m_controlsDisabled > 0)
        return;
    const QList<QPointer<DataSource>> snapshot = m_sources;
    for (const QPointer<DataSource> &source : snapshot) {
        if (source && source->m_enabled && source->m_dataset == this)
            source->updateData();
    }
}

// An unset handler counts as success. False means that the handler destroyed the set, and the
// caller must return without touching a member.
bool Dataset::runHandler(const Handler &handler)
{
    if (!handler)
        return true;
    QPointer<Dataset> self(this);
    const Handler copy = handler; // the handler may replace itself
    copy(*this);
    return bool(self);
}

// --- view

void Dataset::checkActive() const
{
    if (m_state == DataSetState::Inactive)
        raise(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void Dataset::checkNotEmpty() const
{
    if (m_view.empty())
        raise(QStringLiteral("Cannot perform this operation on an empty dataset"));
}

// The master's part of the view test. Without a master or a resolved detail column every row
// passes; with a master that has no current record none does.
bool Dataset::rangeAccepts(const Row &row) const
{
    if (!m_master || m_detailIndex < 0)
        return true;
    if (m_rangeEmpty)
        return false;
    const QVariant &v = row.values[m_detailIndex];
    // A null key matches nothing, although sameValue treats two nulls as equal: detail rows
    // without a key must not gather under a master row without one.
    if (v.isNull() || m_rangeKey.isNull())
        return false;
    return sameValue(v, m_rangeKey);
}

bool Dataset::rowPasses(Row &row)
{
    // The range is tested first, so the predicate runs only for rows that belong to the current
    // master row.
    if (row.status == Row::Deleted || !rangeAccepts(row))
        return false;
    if (!m_filtered || !m_filter)
        return true;
    // While this is set, readValue takes field values from the row under test instead of the
    // cursor or the edit buffer. It has to be cleared on both ways out, or later reads would stay
    // stuck on this row.
    m_filterRow = &row;
    try {
        const bool pass = m_filter(*this);
        m_filterRow = nullptr;
        return pass;
    } catch (...) {
        m_filterRow = nullptr;
        throw;
    }
}

// Finds the candidate rows for the current range key without a full scan. Null means that the
// index cannot be used and the caller must look at all of m_rows; a pointer to an empty vector
// means that no row has this key. The result points into m_rangeIndex and is valid only until the
// index is dropped.
const std::vector<Dataset::Row *> *Dataset::rangeRows()
{
    if (!m_master || m_detailIndex < 0 || m_rangeEmpty || m_rangeKey.metaType() != QMetaType::fromType<QString>())
        return nullptr;
    // dropRangeIndex sets the column to -1, so the first call after a change of rows builds the
    // index again. A column found unusable is remembered as well and is not scanned again until
    // then.
    if (m_rangeIndexColumn != m_detailIndex) {
        m_rangeIndex.clear();
        m_rangeIndexColumn = m_detailIndex;
        // Only text keys are indexed: other types compare by more than their text.
        m_rangeIndexUsable = true;
        for (const auto &row : m_rows) {
            const QVariant &v = row->values[m_detailIndex];
            // Null values can be left out, since rangeAccepts refuses them anyway.
            if (!v.isValid() || v.isNull())
                continue;
            if (v.metaType() != QMetaType::fromType<QString>()) {
                m_rangeIndexUsable = false;
                m_rangeIndex.clear();
                break;
            }
            m_rangeIndex[v.toString()].push_back(row.get());
        }
    }
    if (!m_rangeIndexUsable)
        return nullptr;
    static const std::vector<Row *> none;
    const auto it = m_rangeIndex.constFind(m_rangeKey.toString());
    return it == m_rangeIndex.constEnd() ? &none : &*it;
}

// Recomputes m_view and places the cursor: on keep if that row is still in the view, otherwise at
// fallbackIndex limited to the valid range. With 3 rows left and a fallback of 5 the cursor lands
// on index 2; with no rows it is -1.
void Dataset::rebuildView(const Row *keep, int fallbackIndex)
{
    // Built aside, so that a predicate that throws leaves m_view and m_cur as they were.
    std::vector<Row *> view;
    if (const std::vector<Row *> *candidates = rangeRows()) {
        view.reserve(candidates->size());
        for (Row *row : *candidates) {
            // Index candidates go through the full test too, because the index knows nothing of
            // deleted rows or the filter.
            if (rowPasses(*row))
                view.push_back(row);
        }
    } else {
        view.reserve(m_rows.size());
        for (auto &row : m_rows) {
            if (rowPasses(*row))
                view.push_back(row.get());
        }
    }
    m_view = std::move(view);
    m_cur = -1;
    if (keep) {
        const auto it = std::find(m_view.begin(), m_view.end(), keep);
        if (it != m_view.end())
            m_cur = int(it - m_view.begin());
    }
    if (m_cur < 0 && !m_view.empty())
        m_cur = std::clamp(fallbackIndex, 0, int(m_view.size()) - 1);
    // Bof is set on a non-empty view only when no row was to be kept and the cursor is on the
    // first one; staying on a kept row does not count as reaching the start.
    m_bof = m_view.empty() || (keep == nullptr && m_cur == 0);
    m_eof = m_view.empty();
}

// A view rebuilt under the filter; a failing predicate switches the filter
// off again (the set then shows every row of its range) and passes the error on.
void Dataset::rebuildViewChecked(const Row *keep, int fallbackIndex)
{
    try {
        rebuildView(keep, fallbackIndex);
    } catch (...) {
        m_filtered = false;
        // With m_filtered off the predicate is not called, so this second pass cannot fail for the
        // same reason.
        rebuildView(keep, fallbackIndex);
        throw;
    }
}

Dataset::Row *Dataset::currentRow() const
{
    // Null for an empty view, and also when the index has fallen behind a view that just became
    // shorter.
    if (m_cur < 0 || m_cur >= int(m_view.size()))
        return nullptr;
    return m_view[m_cur];
}

int Dataset::RecNo() const
{
    // While a record is being inserted this is still the number of the row the cursor was on
    // before, as the new record has no place in the view yet.
    return (m_state == DataSetState::Inactive || m_cur < 0) ? 0 : m_cur + 1;
}

int Dataset::RecordCount() const
{
    return int(m_view.size());
}

bool Dataset::IsEmpty() const
{
    // A record being inserted counts, so a master with an empty view already offers its new
    // record's key to its details.
    return m_view.empty() && m_state != DataSetState::Insert;
}

// --- fields

bool Dataset::isLive(const Field &field) const
{
    // A field kept from an earlier opening still has its old index, which may now belong to
    // another column. Only the pointer comparison tells them apart.
    const int i = field.Index();
    return i >= 0 && i < int(m_fields.size()) && m_fields[i] == &field;
}

QVariant Dataset::readValue(const Field &field) const
{
    if (!isLive(field))
        return QVariant(); // a field of a closed set, or one the reopened set lacks
    const int index = field.Index();
    // The row under test comes first, even during an edit: the predicate must judge each row by
    // its own values and not by the edit buffer.
    if (m_filterRow)
        return m_filterRow->values.value(index);
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return m_buffer.value(index);
    const Row *row = currentRow();
    return row ? row->values.value(index) : QVariant();
}

// Reads the original values, which under cached updates stay the stored ones over several posts: a
// price changed from 10 to 12 and then to 15 still reports 10. A record being inserted has none.
QVariant Dataset::readOldValue(const Field &field) const
{
    if (!isLive(field) || m_state == DataSetState::Insert)
        return QVariant();
    const Row *row = m_filterRow ? m_filterRow : (m_state == DataSetState::Edit ? m_editRow : currentRow());
    return row ? row->original.value(field.Index()) : QVariant();
}

// Expects a value already converted to the field's type. Every write marks the record as modified,
// even one that repeats the old value, so CheckBrowseMode will post it instead of cancelling.
void Dataset::writeValue(Field &field, const QVariant &converted)
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        raise(QStringLiteral("Dataset not in edit or insert mode (field %1)").arg(field.FieldName()));
    if (!isLive(field))
        raise(QStringLiteral("Field '%1' is not part of the open dataset").arg(field.FieldName()));
    m_buffer[field.Index()] = converted;
    m_modified = true;
    notifyDataChange(&field);
}

Field *Dataset::FindField(const QString &name) const
{
    for (Field *f : m_fields) {
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    }
    return nullptr;
}

Field &Dataset::FieldByName(const QString &name) const
{
    Field *f = FindField(name);
    if (!f) {
        const QString table = DisplayName();
        // Not thrown through raise, so that a set without a name still gives the message a prefix.
        throw kv::EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(table.isEmpty() ? QStringLiteral("Dataset") : table, name));
    }
    return *f;
}

Field &Dataset::Fields(int index) const
{
    if (index < 0 || index >= int(m_fields.size()))
        raise(QStringLiteral("Field index %1 out of range").arg(index));
    return *m_fields[index];
}

QStringList Dataset::FieldNames() const
{
    QStringList names;
    for (const Field *f : m_fields)
        names << f->FieldName();
    return names;
}

// Empties only the list of the open set; the Field objects stay in m_fieldPool, so pointers held
// elsewhere remain valid.
void Dataset::clearFields()
{
    m_fields.clear();
    m_defs.clear();
}

// --- open / close

void Dataset::Open()
{
    if (Active())
        return;
    // BeforeOpen may have opened the set itself, in which case there is nothing left to load.
    if (!runHandler(BeforeOpen) || Active())
        return;
    QList<FieldDef> defs;
    std::vector<std::unique_ptr<Row>> rows;
    // Loads into locals, so a load that throws leaves the set closed and its members untouched.
    doLoad(defs, rows);
    m_defs = defs;
    m_fields.clear();
    for (int i = 0; i < defs.size(); ++i) {
        Field *field = nullptr;
        for (const auto &pooled : m_fieldPool) {
            // A pooled field is reused for the same name and type, unless an earlier column of
            // this opening has taken it. Two columns with equal name and type therefore get two
            // Field objects.
            if (pooled->FieldName() == defs.at(i).name && pooled->DataType() == defs.at(i).type
                && std::find(m_fields.begin(), m_fields.end(), pooled.get()) == m_fields.end()) {
                field = pooled.get();
                break;
            }
        }
        if (!field) {
            m_fieldPool.push_back(std::make_unique<Field>(*this, defs.at(i), i));
            field = m_fieldPool.back().get();
        }
        // A reused field may have stood at another position before, and all access to values goes
        // by this index.
        field->m_index = i;
        m_fields.push_back(field);
    }
    m_rows = std::move(rows);
    dropRangeIndex();
    m_detailIndex = -1;
    // The detail column and the range key must be known before the view is built, since
    // rangeAccepts depends on both.
    if (m_master) {
        const Field *detail = FindField(m_detailField);
        if (!detail) {
            // Undoes the load before the error is thrown, so the set is left closed and empty. The
            // fields are cleared first; the lookup below then fails and names the missing detail
            // field.
            m_rows.clear();
            dropRangeIndex();
            clearFields();
            FieldByName(m_detailField); // throws naming the field
        }
        m_detailIndex = detail->Index();
        updateRangeKey();
    }
    m_editRow = nullptr;
    m_insertBefore = nullptr;
    m_modified = false;
    m_state = DataSetState::Browse;
    try {
        rebuildViewChecked(nullptr, 0);
    } catch (...) {
        // A predicate that fails closes the set again. The filter was switched off by
        // rebuildViewChecked, so another Open shows the rows unfiltered unless the filter is
        // turned on again.
        m_state = DataSetState::Inactive;
        m_rows.clear();
        dropRangeIndex();
        m_view.clear();
        clearFields();
        throw;
    }
    if (!notifyStateChange() || !notifyDataChange(nullptr))
        return;
    if (!runHandler(AfterOpen))
        return;
    // AfterOpen may have closed the set or emptied its view, so both are checked again here.
    if (!m_view.empty() && Active())
        runHandler(AfterScroll);
}

void Dataset::Close()
{
    if (!Active())
        return;
    // Set first, so that whoever asks from now on finds a closed set. A pending edit is dropped
    // without asking the editors for their text.
    m_state = DataSetState::Inactive;
    m_view.clear();
    m_rows.clear();
    dropRangeIndex();
    m_cur = -1;
    m_bof = m_eof = true;
    m_buffer.clear();
    m_editRow = nullptr;
    m_insertBefore = nullptr;
    m_modified = false;
    m_changeSeq = 0;
    clearFields();
    if (!notifyStateChange())
        return;
    runHandler(AfterClose);
}

// --- navigation

void Dataset::scrolled()
{
    if (notifyDataChange(nullptr))
        runHandler(AfterScroll);
}

void Dataset::First()
{
    checkActive();
    // Has to come before the cursor is computed, since posting a pending edit rebuilds the view
    // and may change its length.
    CheckBrowseMode();
    m_cur = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    scrolled();
}

void Dataset::Last()
{
    checkActive();
    CheckBrowseMode();
    m_cur = int(m_view.size()) - 1;
    m_bof = m_view.empty();
    m_eof = true;
    scrolled();
}

// At the last row only Eof is set: the cursor stays and nobody is notified. With 3 rows, First and
// two calls reach index 2, and the third call sets Eof, which ends a loop that runs until Eof.
void Dataset::Next()
{
    checkActive();
    CheckBrowseMode();
    if (m_cur + 1 < int(m_view.size())) {
        ++m_cur;
        m_bof = m_eof = false;
        scrolled();
    } else {
        m_eof = true;
    }
}

void Dataset::Prior()
{
    checkActive();
    CheckBrowseMode();
    if (m_cur > 0) {
        --m_cur;
        m_bof = m_eof = false;
        scrolled();
    } else {
        // The cursor stays on the first row, and neither the sources nor AfterScroll hear of the
        // attempt.
        m_bof = true;
    }
}

bool Dataset::SetRecNo(int recNo)
{
    checkActive();
    CheckBrowseMode();
    // Tested after the pending edit has ended, because that can change the number of rows. An edit
    // is therefore ended even when the result is false.
    if (recNo < 1 || recNo > int(m_view.size()))
        return false;
    m_cur = recNo - 1;
    m_bof = m_eof = false;
    scrolled();
    return true;
}

QVariant Dataset::ValueAt(int recNo, const QString &fieldName) const
{
    const Field *f = FindField(fieldName);
    return f ? ValueAt(recNo, *f) : QVariant();
}

QVariant Dataset::ValueAt(int recNo, const Field &field) const
{
    // A field of another set would have an index that means nothing here, so it reads as null.
    if (&field.DataSet() != this || m_state == DataSetState::Inactive)
        return QVariant();
    const int index = recNo - 1;
    if (index == m_cur && m_state == DataSetState::Edit)
        return m_buffer.value(field.Index());
    if (index < 0 || index >= int(m_view.size()))
        return QVariant();
    return m_view[index]->values.value(field.Index());
}

bool Dataset::Locate(const QString &field, const QVariant &value, LocateOptions options)
{
    return Locate(QStringList{field}, QVariantList{value}, options);
}

// Searches the view from its first row, whatever the cursor position, and stops at the first row
// where all fields match. Without a match the cursor stays, but a pending edit has been ended all
// the same.
bool Dataset::Locate(const QStringList &fields, const QVariantList &values, LocateOptions options)
{
    checkActive();
    if (fields.size() != values.size() || fields.isEmpty())
        raise(QStringLiteral("Locate needs one value per field"));
    CheckBrowseMode();
    QList<int> indexes;
    QVariantList wanted;
    for (int i = 0; i < fields.size(); ++i) {
        Field &f = FieldByName(fields.at(i));
        indexes << f.Index();
        // Converted to the field's type once, before the loop, so a value that does not convert
        // fails before the cursor moves.
        wanted << f.convert(values.at(i));
    }
    const Qt::CaseSensitivity cs = options.testFlag(LocateOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const bool partial = options.testFlag(LocateOption::PartialKey);
    for (int r = 0; r < int(m_view.size()); ++r) {
        const Row *row = m_view[r];
        bool match = true;
        for (int i = 0; i < indexes.size() && match; ++i) {
            const QVariant &have = row->values[indexes.at(i)];
            const QVariant &want = wanted.at(i);
            // Case and partial options apply to text only: with PartialKey "Ber" finds "Bergen",
            // while a number must match in full. Nulls go to sameValue, so a null finds a null but
            // not an empty text.
            if (m_defs.at(indexes.at(i)).type == FieldType::String && !have.isNull() && !want.isNull()) {
                const QString h = have.toString();
                const QString w = want.toString();
                match = partial ? h.startsWith(w, cs) : h.compare(w, cs) == 0;
            } else {
                match = sameValue(have, want);
            }
        }
        if (match) {
            m_cur = r;
            m_bof = m_eof = false;
            scrolled();
            return true;
        }
    }
    return false;
}

// --- editing

void Dataset::CheckBrowseMode()
{
    if (m_state == DataSetState::Inactive)
        return;
    // Also in browse state: the details of this record hear it through their
    // master source, and their editors may hold text.
    QPointer<Dataset> self(this);
    // Must run before m_modified is looked at: an editor that writes its text now turns an
    // untouched edit into one that has to be posted.
    updateRecord();
    if (!self)
        return;
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert) {
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

void Dataset::Edit()
{
    checkActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (m_view.empty()) {
        Insert();
        return;
    }
    m_editRow = currentRow();
    // The edit works on a copy; the row keeps its values until Post, so Cancel has only to drop
    // the buffer.
    m_buffer = m_editRow->values;
    m_modified = false;
    m_state = DataSetState::Edit;
    if (notifyStateChange())
        notifyDataChange(nullptr);
}

void Dataset::Insert()
{
    beginInsert(false);
}

void Dataset::Append()
{
    beginInsert(true);
}

// Common part of Insert and Append. The new record lives in m_buffer alone until Post, with every
// column null except the detail key.
void Dataset::beginInsert(bool append)
{
    checkActive();
    CheckBrowseMode();
    m_buffer = QVector<QVariant>(int(m_fields.size()));
    // A new detail row belongs to the master's current row before anyone sees it.
    if (m_master && m_detailIndex >= 0 && !m_rangeEmpty)
        m_buffer[m_detailIndex] = m_fields[m_detailIndex]->convert(m_rangeKey);
    m_editRow = nullptr;
    m_insertAppend = append;
    // Read after CheckBrowseMode, as that may have moved the cursor. Null means that the row goes
    // to the end of m_rows.
    m_insertBefore = append ? nullptr : currentRow();
    // The master key filled in above does not count as a change, so a new record nobody touched is
    // cancelled on leaving it. Values written in AfterInsert do count and cause it to be posted.
    m_modified = false;
    m_state = DataSetState::Insert;
    if (!notifyStateChange() || !notifyDataChange(nullptr))
        return;
    runHandler(AfterInsert);
}

void Dataset::Post()
{
    checkActive();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        raise(QStringLiteral("Dataset not in edit or insert mode"));
    {
        QPointer<Dataset> self(this);
        // Editors write before BeforePost runs, so that handler sees the complete record.
        updateRecord();
        if (!self)
            return;
        if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
            return; // an editor's write ended the edit itself
    }
    if (!runHandler(BeforePost))
        return;
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return; // the handler ended the edit itself
    Row *posted = nullptr;
    if (m_state == DataSetState::Insert) {
        auto row = std::make_unique<Row>();
        row->values = m_buffer;
        row->original = m_buffer;
        // A new row has no older values to return to, so original starts out equal to values.
        if (m_cachedUpdates) {
            row->status = Row::Inserted;
            row->changeSeq = ++m_changeSeq;
        } else {
            // Works on the row that is then stored, so anything doInsert sets in it, such as
            // rowId, is kept.
            doInsert(*row); // throws: the set stays in Insert
        }
        posted = row.get();
        // Falls back to the end when the remembered row is no longer in m_rows.
        auto it = m_insertBefore ? std::find_if(m_rows.begin(), m_rows.end(), [this](const auto &r) { return r.get() == m_insertBefore; })
                                 : m_rows.end();
        m_rows.insert(it, std::move(row));
        dropRangeIndex();
    } else {
        Row *row = m_editRow;
        if (m_cachedUpdates) {
            // Only the first change of a stored row is numbered. An inserted row stays Inserted
            // and a modified one keeps its place in the log, however often it is edited.
            if (row->status == Row::Unchanged) {
                row->status = Row::Modified;
                row->changeSeq = ++m_changeSeq;
            }
            row->values = m_buffer;
        } else {
            // doUpdate gets a copy with the present values as original and the buffer as values.
            // The row itself changes only after the write has succeeded.
            Row image = *row;
            image.original = row->values;
            image.values = m_buffer;
            doUpdate(image); // throws: the set stays in Edit
            row->values = m_buffer;
            row->original = m_buffer;
        }
        posted = row;
        dropRangeIndex();
    }
    const int fallback = m_cur;
    m_editRow = nullptr;
    m_insertBefore = nullptr;
    m_modified = false;
    m_state = DataSetState::Browse;
    // The posted row may no longer pass the range or the filter; the cursor then goes to the row
    // now at its old position.
    rebuildView(posted, fallback);
    if (!notifyStateChange() || !notifyDataChange(nullptr))
        return;
    runHandler(AfterPost);
}

void Dataset::Cancel()
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    m_state = DataSetState::Browse;
    m_buffer.clear();
    m_editRow = nullptr;
    m_insertBefore = nullptr;
    m_modified = false;
    if (!m_view.empty() && m_cur < 0)
        m_cur = 0;
    if (notifyStateChange())
        notifyDataChange(nullptr);
}

void Dataset::Delete()
{
    checkActive();
    // The record being inserted is not stored anywhere yet, so deleting it is just a cancel and
    // the current row stays.
    if (m_state == DataSetState::Insert) {
        Cancel();
        return;
    }
    checkNotEmpty();
    const bool wasEditing = m_state == DataSetState::Edit;
    Row *row = currentRow();
    if (m_cachedUpdates) {
        // A row that was never written out can vanish without trace. Other rows stay in m_rows
        // marked Deleted, hidden from the view, so that ApplyUpdates can delete them or
        // CancelUpdates can bring them back.
        if (row->status == Row::Inserted && !row->applied) {
            eraseRow(row);
        } else {
            if (row->status == Row::Unchanged)
                row->changeSeq = ++m_changeSeq;
            row->status = Row::Deleted;
        }
    } else {
        doDelete(*row); // throws: nothing changes
        eraseRow(row);
    }
    m_state = DataSetState::Browse;
    m_buffer.clear();
    m_editRow = nullptr;
    m_modified = false;
    // The old index now belongs to the row that followed. Deleting index 2 of 5 rows leaves the
    // cursor on the former fourth row; deleting index 4 moves it back to 3.
    rebuildView(nullptr, m_cur);
    if (wasEditing && !notifyStateChange())
        return;
    if (!notifyDataChange(nullptr) || !runHandler(AfterDelete))
        return;
    runHandler(AfterScroll);
}

// Destroys the row, as m_rows owns it, so the caller must not use the pointer afterwards. m_cur is
// left alone and needs a rebuildView to become valid again.
void Dataset::eraseRow(Row *row)
{
    const auto it = std::find_if(m_rows.begin(), m_rows.end(), [row](const auto &r) { return r.get() == row; });
    if (it != m_rows.end())
        m_rows.erase(it);
    dropRangeIndex();
    m_view.erase(std::remove(m_view.begin(), m_view.end(), row), m_view.end());
}

void Dataset::Refresh()
{
    checkActive();
    CheckBrowseMode();
    if (reloadable()) {
        // Reloading replaces all rows and would lose their change status. The check follows
        // CheckBrowseMode because posting an edit may itself add a cached change.
        if (UpdatesPending())
            raise(QStringLiteral("Cannot refresh while cached changes are pending"));
        const Row *cur = currentRow();
        // A copy, because the old rows are destroyed by the reload and sameRecord still needs the
        // former current one for comparison.
        const std::optional<Row> before = cur ? std::optional<Row>(*cur) : std::nullopt;
        QList<FieldDef> defs;
        std::vector<std::unique_ptr<Row>> rows;
        doLoad(defs, rows);
        m_rows = std::move(rows);
        dropRangeIndex();
        const Row *keep = nullptr;
        for (const auto &r : m_rows) {
            if (before && sameRecord(*before, *r)) {
                keep = r.get();
                break;
            }
        }
        // If the former row is not among the new ones, the cursor keeps its position as far as the
        // new length allows.
        rebuildViewChecked(keep, m_cur);
    } else {
        rebuildViewChecked(currentRow(), m_cur);
    }
    notifyDataChange(nullptr);
}

// --- filter

void Dataset::setFilter(FilterPredicate predicate)
{
    // A pending edit ends under the old predicate, before it is replaced. With filtering off the
    // new predicate is only stored.
    if (Active() && m_filtered)
        CheckBrowseMode();
    m_filter = std::move(predicate);
    if (Active() && m_filtered)
        applyFilterChange();
}

void Dataset::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    if (Active())
        CheckBrowseMode();
    m_filtered = on;
    if (Active())
        applyFilterChange();
}

void Dataset::applyFilterChange()
{
    try {
        rebuildViewChecked(nullptr, 0);
    } catch (...) {
        // After a failed predicate the view has been rebuilt without the filter, so the sources
        // must hear of it before the error is passed on.
        notifyDataChange(nullptr);
        throw;
    }
    notifyDataChange(nullptr);
}

// --- master-detail

void Dataset::setMasterSource(DataSource *master, const QString &masterField, const QString &detailField)
{
    if (m_master)
        disconnect(m_master, nullptr, this, nullptr);
    m_master = master;
    m_masterField = masterField;
    m_detailField = detailField;
    // With -1 the range is off until the detail column has been looked up, either below or in the
    // next Open.
    m_detailIndex = -1;
    if (master) {
        connect(master, &DataSource::dataChange, this, &Dataset::onMasterDataChange);
        connect(master, &DataSource::stateChange, this, &Dataset::onMasterStateChange);
        // The master leaves its record: so does this set, and its editors write first.
        master->onUpdateData(this, [this] {
            if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
                updateRecord();
        });
    }
    if (Active()) {
        if (const Field *f = master ? FindField(detailField) : nullptr)
            m_detailIndex = f->Index();
        updateRangeKey();
        rerange();
    }
}

DataSource *Dataset::MasterSource() const
{
    return m_master.data();
}

// Reads the master's key and tells whether the range has changed, so that details keep their
// cursor and pending edit when it has not. A master that is missing, closed, empty or without the
// key field sets m_rangeEmpty, which hides all rows.
bool Dataset::updateRangeKey()
{
    QVariant key;
    bool empty = true;
    Dataset *md = m_master ? m_master->DataSet() : nullptr;
    if (md && md->Active() && !md->IsEmpty()) {
        if (const Field *mf = md->FindField(m_masterField)) {
            key = mf->Value();
            empty = false;
        }
    }
    // The type counts as well: the integer 5 and the text "5" are equal to sameValue, but
    // rangeRows uses its index for text keys only.
    const bool changed = empty != m_rangeEmpty || !sameValue(key, m_rangeKey) || key.metaType() != m_rangeKey.metaType();
    m_rangeKey = key;
    m_rangeEmpty = empty;
    return changed;
}

void Dataset::onMasterDataChange(DataSource *, Field *field)
{
    if (!Active())
        return;
    // A null field stands for a change of the whole record. A single field matters only if it is
    // the master key.
    if (field && field->FieldName().compare(m_masterField, Qt::CaseInsensitive) != 0)
        return;
    if (updateRangeKey())
        rerange();
}

// Needed besides the data change because a master that closes sends only a state change; the
// details lose their rows through it.
void Dataset::onMasterStateChange(DataSource *)
{
    if (Active() && updateRangeKey())
        rerange();
}

void Dataset::rerange()
{
    // The new range key is already in place here. A detail record being inserted took its key in
    // beginInsert, so it is still posted under the master row it was started for.
    CheckBrowseMode();
    rebuildViewChecked(nullptr, 0);
    notifyDataChange(nullptr);
}

// --- cached updates

void Dataset::setCachedUpdates(bool on)
{
    if (Active() && on != m_cachedUpdates)
        raise(QStringLiteral("Cannot change cached updates while the dataset is open"));
    m_cachedUpdates = on;
}

bool Dataset::UpdatesPending() const
{
    return ChangeCount() > 0;
}

// Includes rows marked Deleted, and rows already applied until CommitUpdates resets them.
int Dataset::ChangeCount() const
{
    int n = 0;
    for (const auto &r : m_rows) {
        if (r->status != Row::Unchanged)
            ++n;
    }
    return n;
}

int Dataset::ApplyUpdates(int maxErrors)
{
    checkActive();
    CheckBrowseMode();
    std::vector<Row *> log;
    for (auto &r : m_rows) {
        r->error.clear();
        // Rows written by an earlier successful call and not yet committed are skipped, so they
        // are not written twice.
        if (r->status != Row::Unchanged && !r->applied)
            log.push_back(r.get());
    }
    if (log.empty())
        return 0;
    // Changes are written in the order in which rows were first changed, not in their order in the
    // set.
    std::sort(log.begin(), log.end(), [](const Row *a, const Row *b) { return a->changeSeq < b->changeSeq; });

    doBeginApply();
    int errors = 0;
    std::vector<std::pair<Row *, qint64>> insertedIds;
    for (Row *r : log) {
        try {
            switch (r->status) {
            case Row::Inserted: {
                // Remembered because doInsert may give the row a new identity, which a rollback
                // would make invalid.
                const qint64 before = r->rowId;
                doInsert(*r);
                insertedIds.emplace_back(r, before);
                break;
            }
            case Row::Modified:
                doUpdate(*r);
                break;
            case Row::Deleted:
                doDelete(*r);
                break;
            case Row::Unchanged:
                break;
            }
        } catch (const kv::Exception &e) {
            r->error = e.message();
            ++errors;
            // Leaves the loop over the log. With a limit of 0 the first error stops it, with 2 the
            // third; a negative limit tries every row, so that all messages are collected.
            if (maxErrors >= 0 && errors > maxErrors)
                break;
        }
    }
    if (errors == 0) {
        try {
            doCommitApply();
        } catch (const kv::Exception &e) {
            // A failed commit belongs to no particular row, so its message goes to the first row
            // of the log and it counts as one error.
            log.front()->error = e.message();
            errors = 1;
        }
    }
    if (errors > 0) {
        doRollbackApply();
        for (auto &[row, id] : insertedIds)
            row->rowId = id;
        return errors;
    }
    // The status stays as it is until CommitUpdates, so CancelUpdates can still restore the
    // original values in memory.
    for (Row *r : log)
        r->applied = true;
    return 0;
}

// Makes the present values the new originals and drops the rows marked Deleted. It does not look
// at what was applied, so call it only after ApplyUpdates has returned 0. Sources are not
// notified.
void Dataset::CommitUpdates()
{
    dropRangeIndex();
    const Row *cur = currentRow();
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        Row &r = **it;
        if (r.status == Row::Deleted) {
            it = m_rows.erase(it);
            continue;
        }
        r.status = Row::Unchanged;
        r.original = r.values;
        r.applied = false;
        r.error.clear();
        ++it;
    }
    if (Active())
        rebuildView(cur, m_cur);
}

void Dataset::CancelUpdates()
{
    if (!Active())
        return;
    const bool wasEditing = m_state == DataSetState::Edit || m_state == DataSetState::Insert;
    dropRangeIndex();
    // Ends the edit directly instead of through CheckBrowseMode, which would post the very changes
    // that are to be discarded.
    m_state = DataSetState::Browse;
    m_buffer.clear();
    m_editRow = nullptr;
    m_insertBefore = nullptr;
    m_modified = false;
    const Row *cur = currentRow();
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        Row &r = **it;
        if (r.status == Row::Inserted) {
            // The row is about to be destroyed, so it can no longer be the one to keep; the cursor
            // falls back to its old index.
            if (cur == &r)
                cur = nullptr;
            it = m_rows.erase(it);
            continue;
        }
        if (r.status != Row::Unchanged) {
            // Covers modified and deleted rows alike. A deleted row never left m_rows, so it
            // returns at its old place.
            r.values = r.original;
            r.status = Row::Unchanged;
        }
        r.applied = false;
        r.error.clear();
        ++it;
    }
    try {
        rebuildViewChecked(cur, m_cur);
    } catch (...) {
        if (!wasEditing || notifyStateChange())
            notifyDataChange(nullptr);
        throw;
    }
    if (wasEditing && !notifyStateChange())
        return;
    notifyDataChange(nullptr);
}

void Dataset::RevertRecord()
{
    checkActive();
    // Comes first, so that the current row is read with no edit open on it.
    Cancel();
    Row *row = currentRow();
    if (!row || row->status == Row::Unchanged)
        return;
    const int fallback = m_cur;
    if (row->status == Row::Inserted) {
        eraseRow(row);
        // The row no longer exists; a null keep lets the rebuild use the old index.
        row = nullptr;
    } else {
        row->values = row->original;
        row->status = Row::Unchanged;
        row->applied = false;
        row->error.clear();
    }
    try {
        rebuildViewChecked(row, fallback);
    } catch (...) {
        notifyDataChange(nullptr);
        throw;
    }
    notifyDataChange(nullptr);
}

kvdb::UpdateStatus Dataset::UpdateStatus() const
{
    if (m_state == DataSetState::Insert)
        return kvdb::UpdateStatus::Inserted;
    // Post and Delete mark rows only under cached updates, so without them an edited row still
    // reports Unmodified.
    const Row *row = m_state == DataSetState::Edit ? m_editRow : currentRow();
    if (!row)
        return kvdb::UpdateStatus::Unmodified;
    switch (row->status) {
    case Row::Inserted:
        return kvdb::UpdateStatus::Inserted;
    case Row::Modified:
        return kvdb::UpdateStatus::Modified;
    case Row::Deleted:
        return kvdb::UpdateStatus::Deleted;
    case Row::Unchanged:
        break;
    }
    return kvdb::UpdateStatus::Unmodified;
}

void Dataset::ReconcileErrors()
{
    QPointer<Dataset> self(this);
    // Collected before any handler runs, so the loop below does not walk m_rows while a handler
    // may be changing it.
    std::vector<Row *> failed;
    for (auto &r : m_rows) {
        if (!r->error.isEmpty())
            failed.push_back(r.get());
    }
    for (Row *r : failed) {
        // The message is copied and cleared before the call, so each refusal is reported once; a
        // second run finds nothing until another apply fails.
        const QString message = r->error;
        r->error.clear();
        if (OnReconcileError) {
            const ReconcileHandler copy = OnReconcileError;
            copy(*this, message);
            if (!self)
                return;
        }
    }
}

QStringList Dataset::UpdateErrors() const
{
    QStringList errors;
    for (const auto &r : m_rows) {
        if (!r->error.isEmpty())
            errors << r->error;
    }
    return errors;
}

// --- controls

void Dataset::DisableControls()
{
    ++m_controlsDisabled;
}

void Dataset::EnableControls()
{
    if (m_controlsDisabled == 0)
        return;
    // One whole-record change stands for everything missed in between, and details pick up the
    // master's present key from it. State changes missed meanwhile are not sent later.
    if (--m_controlsDisabled == 0 && Active())
        notifyDataChange(nullptr);
}

} // namespace kvdb
