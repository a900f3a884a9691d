/*
 * Ties input widgets to one field of a data source's current record: shows its value, writes
 * changes back and deals with text that is refused. Each editor gives its FieldBinding a function
 * that shows a value; text editors also give one that reads what was typed. Source changes reach
 * the widget through refresh; user changes go back through write when finished, or through edited
 * and later commit while typing. The m_showing and m_writing guards keep the two directions from
 * setting each other off. The update callback registered with the source settles pending text, and
 * throws EAbort when the user wants to correct it.
 */
#include "KvDBEditors.h"

#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"
#include "platform/db/Field.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QColorDialog>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolTip>
#include <QDebug>

#include <algorithm>

namespace kv {

namespace {

// Null and an empty string count as different; otherwise the texts decide, so the number 5 and the
// string "5" are the same value.
bool sameText(const QVariant &a, const QVariant &b)
{
    if (a.isNull() != b.isNull())
        return false;
    return a.toString() == b.toString();
}

bool editing(const kvdb::Dataset &ds)
{
    return ds.State() == kvdb::DataSetState::Edit || ds.State() == kvdb::DataSetState::Insert;
}

} // namespace

// --- FieldBinding

FieldBinding::FieldBinding(QWidget *editor, Show show)
    : QObject(editor)
    , m_editor(editor)
    , m_show(std::move(show))
{
    // Kept now because fail replaces the tooltip with its message and clearError puts this one
    // back.
    m_tooltip = editor->toolTip();
}

void FieldBinding::setDataSource(kvdb::DataSource *source)
{
    if (m_source == source)
        return;
    // The old source must let go completely, its signals and its update callback, or it would go
    // on driving this editor beside the new one.
    if (m_source) {
        disconnect(m_source, nullptr, this, nullptr);
        m_source->removeUpdateData(this);
    }
    m_source = source;
    if (source) {
        connect(source, &kvdb::DataSource::dataChange, this, &FieldBinding::onDataChange);
        connect(source, &kvdb::DataSource::stateChange, this, &FieldBinding::onStateChange);
        source->onUpdateData(this, [this, source] { onUpdateData(source); });
    }
    // With a null source this shows an empty value with hasRecord false, so the old record's value
    // does not stay in sight.
    refresh();
}

void FieldBinding::setDataField(const QString &name)
{
    m_fieldName = name;
    refresh();
}

// Looked up anew at each call and not cached, since the set may be closed or replaced between two
// calls. Null without a source, a field name, a set or an active set, so callers have to check the
// result.
kvdb::Field *FieldBinding::field() const
{
    if (!m_source || m_fieldName.isEmpty())
        return nullptr;
    kvdb::Dataset *ds = m_source->DataSet();
    if (!ds || !ds->Active())
        return nullptr;
    return ds->FindField(m_fieldName);
}

void FieldBinding::refresh()
{
    QVariant value;
    bool hasRecord = false;
    if (kvdb::Field *f = field()) {
        if (m_source->State() != kvdb::DataSetState::Inactive && !f->DataSet().IsEmpty()) {
            hasRecord = true;
            value = f->Value();
        }
    }
    // Showing the field's value replaces what was typed, so the pending text and its refusal end
    // here. That is why discard needs nothing but a refresh.
    m_pending = false;
    if (m_refused) {
        markRefused(false);
        clearError();
    }
    // Widgets emit their change signals for values set by code too; while this is above zero those
    // are not written back. A counter, not a flag, so that a refresh inside another one does not
    // end the outer one's protection.
    ++m_showing;
    m_show(value, hasRecord);
    --m_showing;
}

void FieldBinding::onDataChange(kvdb::DataSource *, kvdb::Field *changed)
{
    if (m_writing)
        return; // the editor already shows what is being written
    // No field given means that the whole record may have changed. Otherwise only this binding's
    // field matters, its name compared without regard to case.
    if (!changed || changed->FieldName().compare(m_fieldName, Qt::CaseInsensitive) == 0)
        refresh();
}

void FieldBinding::onStateChange(kvdb::DataSource *)
{
    // Putting the set into Edit changes its state. Without this check the first typed letter would
    // be overwritten by the stored value.
    if (!m_writing)
        refresh();
}

// The message is also kept in m_lastError, where commit looks to tell a refusal from having
// nothing to write to. The popup needs a visible editor; the tooltip is set in either case.
void FieldBinding::fail(const QString &message)
{
    m_lastError = message;
    m_editor->setToolTip(message);
    if (m_editor->isVisible())
        QToolTip::showText(m_editor->mapToGlobal(QPoint(0, m_editor->height())), message, m_editor);
    emit rejected(message);
}

void FieldBinding::clearError()
{
    if (!m_lastError.isEmpty()) {
        m_lastError.clear();
        m_editor->setToolTip(m_tooltip);
    }
}

void MarkRefused(QWidget *editor, bool on)
{
    // A refused value stays in sight, on a warning background.
    editor->setProperty("kvRefused", on);
    QPalette pal = editor->palette();
    if (on) {
        pal.setColor(QPalette::Base, QColor(255, 218, 218));
        pal.setColor(QPalette::Text, QColor(128, 0, 0));
        editor->setPalette(pal);
    } else {
        // An empty palette drops the colours set above, and the editor takes those of its parent
        // and style again.
        editor->setPalette(QPalette());
    }
}

void FieldBinding::markRefused(bool on)
{
    m_refused = on;
    MarkRefused(m_editor, on);
}

bool FieldBinding::write(const QVariant &value)
{
    return store(value, true);
}

// Shared by write and commit. They differ when the set throws before it has taken the value: write
// goes back to the field's value, while commit leaves the typed text to be corrected. The result
// is true when the value is in the field, also when it was there already.
bool FieldBinding::store(const QVariant &value, bool showFieldOnFailure)
{
    if (m_writing || m_showing > 0)
        return false;
    kvdb::Field *f = field();
    if (!f || m_source->State() == kvdb::DataSetState::Inactive)
        return false;
    // The check answers with a reason, or an empty text when the value is fine. It runs before the
    // set is touched, so a value refused here does not put the record into Edit.
    if (m_check) {
        const QString why = m_check(value);
        if (!why.isEmpty()) {
            fail(why);
            return false;
        }
    }
    kvdb::Dataset *ds = &f->DataSet();
    const bool wasEditing = editing(*ds);
    // An unchanged value is not written again, so merely passing through an editor does not change
    // the record. An empty set that is not being edited has no record to compare with, so there
    // even an equal value goes on to Edit.
    if (sameText(f->Value(), value) && (wasEditing || !ds->IsEmpty())) {
        clearError();
        if (m_postMode == PostMode::AtOnce && wasEditing) {
            // Nothing new to store: a set that this editor put into Edit leaves it.
            QPointer<kvdb::Dataset> set(ds);
            try {
                set->CheckBrowseMode();
            } catch (const kv::EAbort &) {
            } catch (const std::exception &e) {
                const QString message = QString::fromUtf8(e.what());
                fail(message);
                emit writeFailed(message);
                return false;
            }
        }
        return true;
    }
    // Edit, SetValue and Post can run handlers that delete this editor or the set. Both are
    // therefore watched, and no member is used after those calls before the pointer is checked.
    QPointer<FieldBinding> self(this);
    QPointer<kvdb::Dataset> set(ds);
    m_writing = true;
    bool ok = false;
    try {
        if (!editing(*ds))
            ds->Edit();
        // Looked up again because the handlers of Edit may have closed the set or changed its
        // fields.
        if (set && (f = field()) != nullptr) {
            f->SetValue(value);
            // From here on the value is in the field. An EAbort out of Post still returns true;
            // any other exception returns false, but without a refresh, as the field already holds
            // the new value.
            ok = true;
            if (set && m_postMode == PostMode::AtOnce && editing(*set))
                set->Post();
        }
    } catch (const kv::EAbort &) {
        // Another editor of the record still holds a refused value: the value
        // is written, the post waits for that one to be corrected or dropped.
    } catch (const std::exception &e) {
        if (self) {
            // Cleared before the signals go out, so that a handler of rejected or writeFailed can
            // write through this binding again.
            m_writing = false;
            const QString message = QString::fromUtf8(e.what());
            fail(message);
            if (!ok && showFieldOnFailure)
                refresh();
            if (self)
                emit writeFailed(message);
        }
        return false;
    }
    if (!self)
        return ok;
    m_writing = false;
    if (ok) {
        clearError();
        // A handler may have changed the value while it was written.
        if (kvdb::Field *now = field(); now && !sameText(now->Value(), value))
            refresh();
    }
    return ok;
}

// Notes that the text has changed without reading it; commit reads it later. The first change also
// takes away the mark of a refused text, which lets storeEdit try the new one.
void FieldBinding::edited()
{
    if (m_showing > 0 || m_writing)
        return;
    kvdb::Field *f = field();
    if (!f || m_source->State() == kvdb::DataSetState::Inactive)
        return;
    m_pending = true;
    if (m_refused)
        markRefused(false);
    kvdb::Dataset &ds = f->DataSet();
    if (editing(ds))
        return;
    // The set shows that the record is being changed; the text is written later.
    m_writing = true;
    QPointer<FieldBinding> self(this);
    try {
        ds.Edit();
    } catch (const std::exception &) {
        // The text is still written (and reported) when it is finished.
    }
    if (self)
        m_writing = false;
}

// True when nothing is left that needs correcting, false when the text was refused and stays in
// the editor. A refused text is pending as well, so calling this again tries it once more.
bool FieldBinding::commit()
{
    if (!m_pending || !m_editValue)
        return !m_refused;
    const QVariant value = m_editValue();
    // Cleared before storing, so that a second commit arriving meanwhile, such as from a loss of
    // focus, does not store the same text twice.
    m_pending = false;
    QPointer<FieldBinding> self(this);
    if (!field())
        return true;
    // Emptied so that after a failed store a message can only come from this attempt, and an empty
    // one means that there was nothing to write to.
    m_lastError.clear();
    if (store(value, false)) {
        if (self && m_refused)
            markRefused(false);
        return true;
    }
    if (!self)
        return false;
    if (m_lastError.isEmpty())
        return true; // nothing to write to (the set went away)
    // Not stored: the text stays, marked, until corrected or discarded.
    m_pending = true;
    markRefused(true);
    return false;
}

void FieldBinding::discard()
{
    refresh();
}

void FieldBinding::onUpdateData(kvdb::DataSource *)
{
    // A post started by this binding's own store comes back here and must not settle the value
    // being written. While the question is open, a second one must not appear.
    if (m_writing || asking())
        return;
    // The exception stops the update that asked for the data, so the record is not posted without
    // the refused text. A store in another binding catches it and leaves its own value written but
    // not posted.
    if (!SettleEdit(*this))
        throw kv::EAbort();
}

EditState FieldBinding::storeEdit()
{
    if (m_writing)
        return EditState::Stored; // being written now
    // A text already refused is not tried again unchanged; it stays Refused until edited takes the
    // mark away or a refresh drops it.
    if (m_pending && !m_refused)
        commit();
    return m_refused ? EditState::Refused : EditState::Stored;
}

QString FieldBinding::editText() const
{
    return m_editValue ? m_editValue().toString() : QString();
}

// True means that the edit is out of the way, either stored or dropped; false means that the
// caller has to stop. Only a Refused edit leads to a question. A Held one just returns false,
// except in Quietly mode, where it is dropped like a refused one.
bool SettleEdit(PendingEdit &edit, SettleMode mode)
{
    if (edit.asking())
        return false; // the question is open already
    const EditState state = edit.storeEdit();
    if (state == EditState::Stored)
        return true;
    if (mode == SettleMode::Quietly) {
        // Nobody is asked any more: what cannot be stored goes, and the log says so.
        qWarning("\"%s\" of \"%s\" was not stored: %s", qUtf8Printable(edit.editText()), qUtf8Printable(edit.editCaption()),
                 qUtf8Printable(edit.editRefusal().isEmpty() ? QStringLiteral("another value of its record was refused")
                                                             : edit.editRefusal()));
        edit.dropEdit();
        return true;
    }
    if (state == EditState::Held)
        return false;
    // The editor can be deleted while the question is open. Its owner is watched in its stead, and
    // edit is not touched once the owner is gone.
    QPointer<QObject> alive(edit.editOwner());
    edit.m_asking = true;
    const bool dropped = CorrectOrDiscard(edit.editWidget(), edit.editText(), edit.editCaption(), edit.editRefusal());
    if (!alive)
        return false;
    edit.m_asking = false;
    if (dropped)
        edit.dropEdit();
    return dropped;
}

// Settles the edits of scope and of everything below it, and stops at the first that has to be
// corrected. Edits settled before that one stay stored or dropped. A null scope has nothing to
// settle and gives true.
bool SettleEdits(QObject *scope, SettleMode mode)
{
    if (!scope)
        return true;
    QList<PendingEdit *> edits;
    // findChildren leaves out the object it is called on, so scope itself is looked at separately.
    if (auto *own = dynamic_cast<PendingEdit *>(scope))
        edits << own;
    for (QObject *o : scope->findChildren<QObject *>())
        if (auto *edit = dynamic_cast<PendingEdit *>(o))
            edits << edit;
    // Typed text before grid cells, as the record is written field by field.
    std::stable_partition(edits.begin(), edits.end(),
                          [](PendingEdit *e) { return dynamic_cast<FieldBinding *>(e) != nullptr; });
    // Collected before the first edit is settled: an answer may delete other editors, and asking a
    // deleted one for its owner would already be too late.
    QList<QPointer<QObject>> owners;
    for (PendingEdit *e : std::as_const(edits))
        owners << QPointer<QObject>(e->editOwner());
    for (int i = 0; i < edits.size(); ++i) {
        if (!owners.at(i))
            continue; // went with an earlier answer
        if (!SettleEdit(*edits.at(i), mode))
            return false;
    }
    return true;
}

// True only for Discard. Any other answer counts as the wish to correct, so the editor is brought
// into sight and given the focus. The editor must not be null, as its window is passed to the
// prompt.
bool CorrectOrDiscard(QWidget *editor, const QString &shown, const QString &caption, const QString &why)
{
    PromptRequest request;
    request.kind = PromptKind::Warning;
    request.caption = FieldBinding::tr("Invalid value");
    const QString name = caption.isEmpty() ? QString() : QStringLiteral(" of \"%1\"").arg(caption);
    // All three texts go in with one arg call, so a "%2" typed by the user is not taken for a
    // placeholder. With "abc" and the caption Width the text begins: The value "abc" of "Width"
    // cannot be stored.
    request.text = FieldBinding::tr("The value \"%1\"%2 cannot be stored: %3\n\nPress OK to correct it, or Discard to drop it and keep "
                                    "the stored value.")
                       .arg(shown, name, why);
    request.buttons = {PromptButton::Ok, PromptButton::Discard};
    request.defaultButton = PromptButton::Ok;
    QPointer<QWidget> guard(editor);
    const PromptButton answer = prompt(request, editor->window());
    if (answer == PromptButton::Discard)
        return true;
    if (guard) {
        RevealWidget(guard);
        guard->setFocus(Qt::OtherFocusReason);
    }
    return false;
}

// --- wheel

namespace {

// Keeps the wheel from changing an editor that merely lies under the pointer while a page is
// scrolled. Without focus the event goes to the parent as a copy and the editor never sees it;
// with focus, or without a parent, the editor handles it as usual.
class WheelNeedsFocus : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || w->hasFocus() || !w->parentWidget())
            return false;
        // Not for this editor: let what lies beneath scroll.
        auto *wheel = static_cast<QWheelEvent *>(event);
        QWidget *parent = w->parentWidget();
        // A wheel position is relative to the widget that receives it. For an editor at (10, 40)
        // in its parent, the point (5, 5) becomes (15, 45); the global position stays as it is.
        const QPointF pos = w->mapTo(parent, wheel->position());
        QWheelEvent copy(pos, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                         wheel->modifiers(), wheel->phase(), wheel->inverted());
        QCoreApplication::sendEvent(parent, &copy);
        return true;
    }
};

} // namespace

// Works in two passes, first the tabs and then the scroll areas, because a page that has not been
// shown yet may not have its final layout to scroll by.
void RevealWidget(QWidget *widget)
{
    // Outermost first: an inner tab page only shows once its outer one does.
    QList<QWidget *> chain;
    for (QWidget *w = widget; w; w = w->parentWidget())
        chain.prepend(w);
    for (QWidget *w : std::as_const(chain)) {
        if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            // isAncestorOf is false for the widget itself, so a widget that is the whole page
            // needs the comparison of its own.
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i) == widget || tabs->widget(i)->isAncestorOf(widget)) {
                    tabs->setCurrentIndex(i);
                    break;
                }
        }
    }
    for (QWidget *w : std::as_const(chain))
        if (auto *scroller = qobject_cast<QScrollArea *>(w); scroller && scroller->widget()
                                                               && scroller->widget()->isAncestorOf(widget))
            scroller->ensureWidgetVisible(widget);
}

// StrongFocus takes focus by Tab and click but not by the wheel; with a wheel focus policy the
// editor could gain focus from the very event that the filter should pass on. The filter is a
// named child of the editor: it goes with it, and a second call finds it and adds no other.
void RequireFocusForWheel(QWidget *editor)
{
    editor->setFocusPolicy(Qt::StrongFocus);
    const QString name = QStringLiteral("kvWheelNeedsFocus");
    if (editor->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new WheelNeedsFocus(editor);
    filter->setObjectName(name);
    editor->installEventFilter(filter);
}

// --- DBTextEdit

DBTextEdit::DBTextEdit(QWidget *parent)
    : QLineEdit(parent)
{
    // Setting an equal text is avoided, as setText moves the cursor and clears the undo history.
    // It does not emit textEdited either, so showing a value does not make it pending.
    m_binding = new FieldBinding(this, [this](const QVariant &value, bool) {
        if (text() != value.toString())
            setText(value.toString());
    });
    m_binding->setEditValue([this] { return editValue(); });
    connect(this, &QLineEdit::textEdited, m_binding, &FieldBinding::edited);
    connect(this, &QLineEdit::editingFinished, m_binding, &FieldBinding::commit);
}

// Empty text means null for every field type but String, where it is an empty string. Clearing a
// number thus removes the value instead of trying to store "" as a number.
QVariant DBTextEdit::editValue() const
{
    kvdb::Field *f = m_binding->field();
    if (text().isEmpty() && f && f->DataType() != kvdb::FieldType::String)
        return QVariant();
    return text();
}

void DBTextEdit::focusOutEvent(QFocusEvent *event)
{
    // The base class goes first: if it emits editingFinished, commit has already run and the check
    // below finds nothing pending, or a refused text that is not tried again.
    QLineEdit::focusOutEvent(event);
    // A validator that still waits for more gives no editingFinished.
    if (m_binding->pending() && !m_binding->refused())
        m_binding->commit();
}

void DBTextEdit::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Asked before the key is handled, since the handling may commit and show another text.
    const bool acceptable = hasAcceptableInput();
    QLineEdit::keyPressEvent(event);
    // Return finishes the text as leaving does, also when the validator still
    // waits for more (it then gives no editingFinished).
    if (enter && !acceptable && m_binding->pending() && !m_binding->refused()) {
        m_binding->commit();
        // Keeps the Return that finished the text from travelling on to the parent.
        event->accept();
    }
}

// Stores the text without waiting for the focus to leave. A text set by code emits no textEdited,
// so a difference from the field is first reported through edited. An error from the Post at the
// end is not caught here and reaches the caller.
void DBTextEdit::PostEditValue()
{
    kvdb::Field *f = m_binding->field();
    if (!f)
        return;
    if (!m_binding->pending() && f->AsString() != text())
        m_binding->edited();
    if (!m_binding->commit())
        return;
    kvdb::Dataset &ds = f->DataSet();
    if (m_binding->postMode() == PostMode::AtOnce && editing(ds) && ds.Modified())
        ds.Post();
}

// --- DBLookupComboBox

DBLookupComboBox::DBLookupComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
    RequireFocusForWheel(this);
    m_binding = new FieldBinding(this, [this](const QVariant &value, bool hasRecord) { showValue(value, hasRecord); });
    // activated comes only from a choice by the user, not from setCurrentIndex, so the handler
    // needs no check for showing.
    connect(this, &QComboBox::activated, this, &DBLookupComboBox::onActivated);
}

void DBLookupComboBox::setListModel(QAbstractItemModel *listModel, int keyRole)
{
    // Set before the refresh below, which reads the keys through this role.
    m_keyRole = keyRole;
    setModel(listModel);
    // The list may be rebuilt while shown (the port names): show the key again.
    connect(listModel, &QAbstractItemModel::modelReset, this, [this] { m_binding->refresh(); });
    connect(listModel, &QAbstractItemModel::rowsInserted, this, [this] { m_binding->refresh(); });
    m_binding->refresh();
}

QVariant DBLookupComboBox::keyAt(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return QVariant();
    return model()->index(row, modelColumn()).data(m_keyRole);
}

// Keys are compared as text, so a 7 in the list matches a "7" from the field. The first match
// wins; a null or unknown key gives -1, which leaves no row selected.
int DBLookupComboBox::rowOfKey(const QVariant &key) const
{
    if (!model() || key.isNull())
        return -1;
    const QString wanted = key.toString();
    for (int r = 0; r < model()->rowCount(); ++r) {
        if (keyAt(r).toString() == wanted)
            return r;
    }
    return -1;
}

void DBLookupComboBox::showValue(const QVariant &value, bool)
{
    m_shownKey = value;
    const int row = rowOfKey(value);
    setCurrentIndex(row);
    // An editable list also shows a stored key that it does not hold.
    if (isEditable() && row < 0)
        setEditText(value.isNull() ? QString() : value.toString());
}

// The box has already moved to the picked row when this runs. Both outcomes refresh, so after a
// failed write it goes back to the stored key, and keyPicked goes out once the field's value is
// shown.
void DBLookupComboBox::onActivated(int row)
{
    const QVariant key = keyAt(row);
    if (key.isNull())
        return;
    if (m_binding->write(key)) {
        m_binding->refresh();
        emit keyPicked(key);
    } else {
        m_binding->refresh();
    }
}

// --- DBComboBox

DBComboBox::DBComboBox(QWidget *parent)
    : QComboBox(parent)
{
    RequireFocusForWheel(this);
    setInsertPolicy(QComboBox::NoInsert); // typed text goes to the field, not into the list
    m_binding = new FieldBinding(this, [this](const QVariant &value, bool) {
        const QString text = value.toString();
        hookLineEdit();
        if (isEditable()) {
            if (currentText() != text)
                setEditText(text);
        } else {
            setCurrentIndex(findText(text));
        }
    });
    m_binding->setEditValue([this] { return QVariant(currentText()); });
    connect(this, &QComboBox::activated, this, &DBComboBox::onActivated);
}

// The line edit exists only while the box is editable, which may be set after construction, so
// showing a value and setting the items both look for it. m_hooked keeps the same one from being
// connected twice, which would double each signal.
void DBComboBox::hookLineEdit()
{
    QLineEdit *edit = lineEdit();
    if (!edit || edit == m_hooked)
        return;
    m_hooked = edit;
    connect(edit, &QLineEdit::textEdited, m_binding, &FieldBinding::edited);
    connect(edit, &QLineEdit::editingFinished, m_binding, &FieldBinding::commit);
}

void DBComboBox::setItems(const QStringList &items)
{
    hookLineEdit();
    bool same = count() == items.size();
    for (int i = 0; same && i < items.size(); ++i)
        same = itemText(i) == items.at(i) && itemData(i).isNull() && itemIcon(i).isNull();
    // The same list again (the next record of the same kind) is kept: a new
    // one would lay the page out again.
    if (!same) {
        // clear and addItems change the current item on their way; listeners are not told of these
        // steps, and the refresh below selects the field's value.
        const QSignalBlocker block(this);
        clear();
        addItems(items);
    }
    // Runs for an unchanged list too, and drops text that was typed but not stored.
    m_binding->refresh();
}

// The two modes treat a refused pick differently: an editable box keeps it as marked text to
// correct, a plain list goes back to the field's value.
void DBComboBox::onActivated(int)
{
    if (m_binding->showing())
        return;
    if (isEditable()) {
        // A pick from the list is finished text.
        m_binding->edited();
        m_binding->commit();
        return;
    }
    if (currentIndex() < 0)
        return;
    // write does not refresh when the check refuses a value, so the old item is brought back here.
    if (!m_binding->write(currentText()))
        m_binding->refresh();
}

void DBComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    if (m_binding->pending() && !m_binding->refused())
        m_binding->commit();
}

// --- spin editors

DBSpinEdit::DBSpinEdit(QWidget *parent)
    : QSpinBox(parent)
{
    // valueChanged then waits until typing is finished: entering 125 writes 125 once, not 1, 12
    // and 125.
    setKeyboardTracking(false);
    RequireFocusForWheel(this);
    m_binding = new FieldBinding(this, [this](const QVariant &value, bool) {
        bool ok = false;
        const int v = value.toInt(&ok);
        // Showing the same value again would repaint the box for nothing.
        const int shown = ok ? v : minimum();
        // Comparing the value alone is not enough: half-typed digits leave value() as it was, and
        // the text has to be put back.
        if (shown == this->value() && text() == m_shownText)
            return;
        setValue(shown);
        m_shownText = text();
    });
    connect(this, &QSpinBox::valueChanged, this, &DBSpinEdit::onValueChanged);
}

// setValue emits valueChanged while a value is being shown as well. Without the check, looking at
// a record with a null field would write the minimum into it.
void DBSpinEdit::onValueChanged(int value)
{
    if (!m_binding->showing())
        m_binding->write(value);
}

DBDoubleSpinEdit::DBDoubleSpinEdit(QWidget *parent)
    : QDoubleSpinBox(parent)
{
    setKeyboardTracking(false);
    RequireFocusForWheel(this);
    m_binding = new FieldBinding(this, [this](const QVariant &value, bool) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        const double shown = ok ? v : minimum();
        // Compared as shown, not as stored: with two decimals 1.234 and 1.23 both read 1.23 and
        // need no new painting.
        if (textFromValue(shown) == textFromValue(this->value()) && text() == m_shownText)
            return;
        setValue(shown);
        m_shownText = text();
    });
    connect(this, &QDoubleSpinBox::valueChanged, this, &DBDoubleSpinEdit::onValueChanged);
}

// The check also keeps the rounding of the box out of the field: a stored 1.234 shown with two
// decimals is not written back as 1.23.
void DBDoubleSpinEdit::onValueChanged(double value)
{
    if (!m_binding->showing())
        m_binding->write(value);
}

// --- DBCheckBox

DBCheckBox::DBCheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{
    // Only a value whose text is exactly "1" sets the check mark; null, "0" and any other text
    // clear it. onToggled writes the same two texts.
    m_binding = new FieldBinding(this, [this](const QVariant &value, bool) { setChecked(value.toString() == QLatin1String("1")); });
    connect(this, &QCheckBox::toggled, this, &DBCheckBox::onToggled);
}

void DBCheckBox::onToggled(bool on)
{
    if (m_binding->showing())
        return;
    if (!m_binding->write(on ? QStringLiteral("1") : QStringLiteral("0")))
        m_binding->refresh();
}

// --- DBDateEdit

DBDateEdit::DBDateEdit(QWidget *parent)
    : QDateEdit(parent)
{
    setCalendarPopup(true);
    // The minimum date stands for "no date": the box shows its special text, a blank, at that
    // date, and onDateChanged turns it into null. 1 January 1900 can therefore not be entered as a
    // real date.
    setMinimumDate(QDate(1900, 1, 1));
    setSpecialValueText(QStringLiteral(" "));
    RequireFocusForWheel(this);
    m_binding = new FieldBinding(this, [this](const QVariant &value, bool) {
        // Takes a date, a date with time, or ISO text cut to its first ten characters, so
        // "2024-03-05 10:30:00" gives 2024-03-05. Whatever yields no valid date shows as blank.
        QDate d;
        if (value.typeId() == QMetaType::QDate)
            d = value.toDate();
        else if (value.typeId() == QMetaType::QDateTime)
            d = value.toDateTime().date();
        else if (!value.isNull())
            d = QDate::fromString(value.toString().left(10), Qt::ISODate);
        const QDate shown = d.isValid() ? d : minimumDate();
        if (shown == date() && text() == m_shownText)
            return;
        setDate(shown);
        m_shownText = text();
    });
    connect(this, &QDateEdit::dateChanged, this, &DBDateEdit::onDateChanged);
}

// The counterpart of the show function: the minimum date is written as null, any other as midnight
// of that day.
void DBDateEdit::onDateChanged(const QDate &value)
{
    if (m_binding->showing())
        return;
    if (value == minimumDate())
        m_binding->write(QVariant());
    else
        m_binding->write(QDateTime(value, QTime(0, 0)));
}

// --- colours

QColor ColorFromStored(qint64 stored, const QColor &styleColor)
{
    // The marker for the style's colour is tested first, since the masks below would turn it into
    // an ordinary colour. Red sits in the lowest byte: 0x00A5FF gives red 255, green 165, blue 0,
    // which is orange.
    if (stored == kStyleColorValue)
        return styleColor;
    return QColor(int(stored & 0xFF), int((stored >> 8) & 0xFF), int((stored >> 16) & 0xFF));
}

// The reverse of ColorFromStored for plain colours: pure red becomes 0x0000FF and pure blue
// 0xFF0000. Transparency is not kept.
qint64 StoredFromColor(const QColor &color)
{
    return qint64(color.red()) | (qint64(color.green()) << 8) | (qint64(color.blue()) << 16);
}

DBColorEdit::DBColorEdit(QWidget *parent)
    : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(32, 14));
    auto *menu = new QMenu(this);
    struct Named
    {
        const char *name;
        qint64 value;
    };
    // The extended palette, as stored values (0x00BBGGRR).
    static const Named palette[] = {
        {"Black", 0x000000},     {"Maroon", 0x000080}, {"Green", 0x008000},   {"Olive", 0x008080},
        {"Navy", 0x800000},      {"Purple", 0x800080}, {"Teal", 0x808000},    {"Gray", 0x808080},
        {"Silver", 0xC0C0C0},    {"Red", 0x0000FF},    {"Lime", 0x00FF00},    {"Yellow", 0x00FFFF},
        {"Blue", 0xFF0000},      {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},   {"White", 0xFFFFFF},
        {"Dark Green", 0x003300}, {"Orange", 0x00A5FF}, {"Dark Gray", 0x404040},
    };
    QAction *def = menu->addAction(tr("Default"));
    connect(def, &QAction::triggered, this, [this] { pick(kStyleColorValue); });
    menu->addSeparator();
    for (const Named &n : palette) {
        QPixmap pm(16, 16);
        pm.fill(ColorFromStored(n.value, Qt::black));
        QAction *a = menu->addAction(QIcon(pm), tr(n.name));
        const qint64 v = n.value;
        connect(a, &QAction::triggered, this, [this, v] { pick(v); });
    }
    menu->addSeparator();
    QAction *more = menu->addAction(tr("More Colors..."));
    connect(more, &QAction::triggered, this, &DBColorEdit::chooseMore);
    setMenu(menu);
    m_binding = new FieldBinding(this, [this](const QVariant &value, bool hasRecord) { showValue(value, hasRecord); });
    // Gives the button its first icon; making the binding shows nothing yet.
    paintSwatch();
}

void DBColorEdit::setStyleColor(const QColor &color)
{
    m_styleColor = color;
    paintSwatch();
}

void DBColorEdit::showValue(const QVariant &value, bool hasRecord)
{
    bool ok = false;
    const qint64 v = value.toLongLong(&ok);
    // Zero is a real colour, black, so a flag and not the number tells that there is no value.
    m_hasValue = hasRecord && ok;
    m_value = m_hasValue ? v : 0;
    paintSwatch();
}

void DBColorEdit::paintSwatch()
{
    // A record change with the same colour keeps the swatch (a new icon lays the page out again).
    const QColor frame = palette().color(QPalette::WindowText);
    // Everything the drawing depends on has to be compared here and remembered below; anything
    // left out would keep an outdated swatch on screen.
    if (m_swatchPainted && m_paintedHasValue == m_hasValue && m_paintedValue == m_value && m_paintedStyle == m_styleColor
        && m_paintedFrame == frame && m_paintedSize == iconSize())
        return;
    m_swatchPainted = true;
    m_paintedHasValue = m_hasValue;
    m_paintedValue = m_value;
    m_paintedStyle = m_styleColor;
    m_paintedFrame = frame;
    m_paintedSize = iconSize();
    QPixmap pm(iconSize());
    if (m_hasValue) {
        pm.fill(ColorFromStored(m_value, m_styleColor));
        QPainter p(&pm);
        p.setPen(palette().color(QPalette::WindowText));
        // The outline of drawRect reaches one pixel past the width and height it is given, so for
        // a 32 by 14 icon a rectangle of 31 by 13 stays inside.
        p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    } else {
        pm.fill(Qt::transparent);
    }
    setIcon(QIcon(pm));
    // The text follows the same cases as the icon: empty without a value, "Default" for the
    // style's colour, else the hex code, such as #FFA500 for a stored 0x00A5FF.
    if (!m_hasValue)
        setText(QString());
    else if (m_value == kStyleColorValue)
        setText(tr("Default"));
    else
        setText(ColorFromStored(m_value, m_styleColor).name(QColor::HexRgb).toUpper());
}

// The binding ignores data changes during its own write, so a successful pick has to update the
// swatch here.
void DBColorEdit::pick(qint64 stored)
{
    if (m_binding->write(stored)) {
        m_value = stored;
        m_hasValue = true;
        paintSwatch();
    }
}

void DBColorEdit::chooseMore()
{
    const QColor start = ColorFromStored(m_value, m_styleColor);
    const QColor chosen = QColorDialog::getColor(start, this);
    // A cancelled dialog returns an invalid colour, and nothing is written.
    if (chosen.isValid())
        pick(StoredFromColor(chosen));
}

// --- DBFontNameComboBox

DBFontNameComboBox::DBFontNameComboBox(QWidget *parent)
    : QFontComboBox(parent)
{
    RequireFocusForWheel(this);
    m_binding = new FieldBinding(this, [this](const QVariant &value, bool) {
        const QString family = value.toString();
        // An empty family clears the selection; setCurrentFont would pick some font that the
        // record does not name.
        if (family.isEmpty())
            setCurrentIndex(-1);
        else
            setCurrentFont(QFont(family));
    });
    connect(this, &QFontComboBox::currentFontChanged, this, &DBFontNameComboBox::onFontChanged);
}

// Only the family name is stored, not the size or style. The check keeps a font that was merely
// shown from being written, which matters when the box settles on another family than the stored
// one.
void DBFontNameComboBox::onFontChanged(const QFont &font)
{
    if (!m_binding->showing())
        m_binding->write(font.family());
}

} // namespace kv
