#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QSpinBox>
#include <QToolButton>
#include <QVariant>

#include <functional>

class QAbstractItemModel;

#include "platform/db/DataSource.h"

namespace kvdb {
class DataSource;
class Dataset;
class Field;
} // namespace kvdb

namespace kv {

// When an editor's change reaches the data set: written into the record at
// once and posted at once, or written into the record and posted when the
// record is left (the data set posts a modified record before it moves).
enum class PostMode { OnLeave, AtOnce };

// Checks a value before it is written; returns why it is refused, or empty.
using FieldCheck = std::function<QString(const QVariant &value)>;

// What became of an edit that the person started, once it was to be written.
enum class EditState {
    Stored,  // written, or nothing was waiting
    Refused, // cannot be stored: it stays, and editRefusal() says why
    Held,    // waits for another editor of the record, which said why
};

// How a way out treats an edit that cannot be stored: it asks whether to
// correct it or to discard it, or (the program ending without asking) it
// drops it and logs why.
enum class SettleMode { Ask, Quietly };

// An edit that may not be finished yet: text typed into a bound editor, or an
// open grid cell. Whatever leaves what shows it goes through SettleEdit.
class PendingEdit
{
public:
    virtual ~PendingEdit() = default;

    // Writes the edit, when one waits.
    virtual EditState storeEdit() = 0;
    // Drops the edit and shows what is stored.
    virtual void dropEdit() = 0;
    // The editor that holds it, what it shows, its caption and why it was refused.
    virtual QWidget *editWidget() const = 0;
    virtual QString editText() const = 0;
    virtual QString editCaption() const = 0;
    virtual QString editRefusal() const = 0;
    // The object whose end ends the edit (asked for while a question is open).
    virtual QObject *editOwner() = 0;

    // True while the question about this edit is open.
    bool asking() const { return m_asking; }

private:
    friend bool SettleEdit(PendingEdit &edit, SettleMode mode);
    bool m_asking = false;
};

// The one decision for every way out of what shows an edit (its record, its
// page, its window, the program): the edit is written; one that cannot be
// stored asks whether to correct it (false: the editor is brought into sight
// and has the focus) or to discard it (dropped, true).
bool SettleEdit(PendingEdit &edit, SettleMode mode = SettleMode::Ask);
// Every edit inside `scope`, in order; false at the first one the person corrects.
bool SettleEdits(QObject *scope, SettleMode mode = SettleMode::Ask);

// Marks an editor that holds a refused value (or clears the mark).
void MarkRefused(QWidget *editor, bool on);

// Binds one field of a data source's data set to an editor. It follows the
// source's whole-record changes and the changes of its own field; an edit of
// the person puts the set into Edit (Insert when empty), writes the field and
// posts when the mode says so. Errors of the data set never leave the editor:
// the field's value is shown again and the message goes to the editor's
// tooltip and to rejected().
//
// Text that the person types is written only when it is finished: when the
// editor is left, Return is pressed, or the record is posted or left (the
// source's update handlers). Until then the set is in Edit, so saves and moves see
// the change. A finished value that is refused is not stored: it stays in the
// editor, marked, with the reason; leaving the record then asks whether to
// correct it (the move is stopped with kv::EAbort) or to discard it.
class FieldBinding : public QObject, public PendingEdit
{
    Q_OBJECT
public:
    using Show = std::function<void(const QVariant &value, bool hasRecord)>;
    // The value the editor holds now, as it would be written.
    using EditValue = std::function<QVariant()>;

    FieldBinding(QWidget *editor, Show show);

    kvdb::DataSource *DataSource() const { return m_source; }
    void setDataSource(kvdb::DataSource *source);
    const QString &DataField() const { return m_fieldName; }
    void setDataField(const QString &name);
    PostMode postMode() const { return m_postMode; }
    void setPostMode(PostMode mode) { m_postMode = mode; }
    void setCheck(FieldCheck check) { m_check = std::move(check); }
    void setEditValue(EditValue value) { m_editValue = std::move(value); }
    // A name for the editor in messages (the caption it stands under).
    void setCaption(const QString &caption) { m_caption = caption; }
    const QString &caption() const { return m_caption; }

    // The bound field of the current data set; null when unbound or missing.
    kvdb::Field *field() const;
    // Writes `value` as the person's edit. False when refused or failed.
    bool write(const QVariant &value);
    // Shows the field's value again (typed text that was not written is dropped).
    void refresh();
    // True while the binding itself shows a value (editor signals then are no edits).
    bool showing() const { return m_showing > 0; }
    // The message of the last refused or failed write; empty after a good one.
    const QString &lastError() const { return m_lastError; }

    // The person changed the editor's text; it is written when finished.
    void edited();
    // Writes typed text that is not written yet. False when it was refused
    // (it then stays in the editor, marked as refused).
    bool commit();
    bool pending() const { return m_pending; }
    bool refused() const { return m_refused; }
    // Drops typed text (refused or not) and shows the field's value.
    void discard();

    // Typed text as an edit that a way out settles (SettleEdit).
    EditState storeEdit() override;
    void dropEdit() override { discard(); }
    QWidget *editWidget() const override { return m_editor; }
    QString editText() const override;
    QString editCaption() const override { return m_caption; }
    QString editRefusal() const override { return m_lastError; }
    QObject *editOwner() override { return this; }

signals:
    // A value was not written: a check refused it or the data set failed.
    void rejected(const QString &message);
    // The data set refused a value it was given (not a check): the record
    // may hold the value without having stored it.
    void writeFailed(const QString &message);

private:
    void onDataChange(kvdb::DataSource *source, kvdb::Field *field);
    void onStateChange(kvdb::DataSource *source);
    void onUpdateData(kvdb::DataSource *source);
    bool store(const QVariant &value, bool showFieldOnFailure);
    void fail(const QString &message);
    void markRefused(bool on);
    void clearError();

    QWidget *m_editor;
    Show m_show;
    EditValue m_editValue;
    QPointer<kvdb::DataSource> m_source;
    QString m_fieldName;
    QString m_caption;
    PostMode m_postMode = PostMode::OnLeave;
    FieldCheck m_check;
    QString m_lastError;
    QString m_tooltip;
    int m_showing = 0;
    bool m_writing = false;
    bool m_pending = false;
    bool m_refused = false;
};

// Wheel turns reach the editor only while it has the focus; otherwise they
// scroll what lies beneath. Also gives the editor click and tab focus only.
void RequireFocusForWheel(QWidget *editor);

// Chooses the tabs that hold a widget and scrolls it into sight.
void RevealWidget(QWidget *widget);

// Asks about a value that cannot be stored as what shows it is left: correct
// it (false: the editor is brought into sight and has the focus) or discard
// it (true; the caller drops it). `caption` names the editor, `why` the reason.
bool CorrectOrDiscard(QWidget *editor, const QString &shown, const QString &caption, const QString &why);

// A text editor on a field. A validator (QLineEdit::setValidator) keeps the
// text in shape while typed; a check refuses whole values with a reason.
// Writes when the text is finished (see FieldBinding).
class DBTextEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DBTextEdit(QWidget *parent = nullptr);
    FieldBinding *binding() const { return m_binding; }
    // Writes the pending text into the field (it may have been refused).
    void PostEditValue();

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QVariant editValue() const;
    FieldBinding *m_binding;
};

// A list of keys shown by their texts (a lookup list's ID and Description).
// The field stores the key; a stored key is matched as text, so the integer 1
// finds the key "1". Writes when the person picks an entry.
class DBLookupComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit DBLookupComboBox(QWidget *parent = nullptr);
    FieldBinding *binding() const { return m_binding; }
    // The list: rows of `model`, key in `keyRole`, text in the display role.
    void setListModel(QAbstractItemModel *model, int keyRole);
    QVariant keyAt(int row) const;
    int rowOfKey(const QVariant &key) const;

signals:
    // The person picked an entry (after it was written).
    void keyPicked(const QVariant &key);

private:
    void onActivated(int row);
    void showValue(const QVariant &value, bool hasRecord);
    FieldBinding *m_binding;
    int m_keyRole = Qt::UserRole;
    QVariant m_shownKey;
};

// A text combo on a field: a fixed list (not editable) or suggestions with
// free text (editable). A pick from the list is written at once; typed text
// when it is finished (see FieldBinding).
class DBComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit DBComboBox(QWidget *parent = nullptr);
    FieldBinding *binding() const { return m_binding; }
    // Replaces the items and shows the field's value again.
    void setItems(const QStringList &items);

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void onActivated(int row);
    void hookLineEdit();
    FieldBinding *m_binding;
    QPointer<QLineEdit> m_hooked;
};

class DBSpinEdit : public QSpinBox
{
    Q_OBJECT
public:
    explicit DBSpinEdit(QWidget *parent = nullptr);
    FieldBinding *binding() const { return m_binding; }

private:
    void onValueChanged(int value);
    FieldBinding *m_binding;
    QString m_shownText; // the text as the field last put it
};

class DBDoubleSpinEdit : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit DBDoubleSpinEdit(QWidget *parent = nullptr);
    FieldBinding *binding() const { return m_binding; }

private:
    void onValueChanged(double value);
    FieldBinding *m_binding;
    QString m_shownText; // the text as the field last put it
};

// Stores "1" when ticked and "0" when not; any other stored value shows unticked.
class DBCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit DBCheckBox(const QString &text, QWidget *parent = nullptr);
    FieldBinding *binding() const { return m_binding; }

private:
    void onToggled(bool on);
    FieldBinding *m_binding;
};

// A date on a field; an empty field shows a blank editor (the minimum date).
class DBDateEdit : public QDateEdit
{
    Q_OBJECT
public:
    explicit DBDateEdit(QWidget *parent = nullptr);
    FieldBinding *binding() const { return m_binding; }

private:
    void onDateChanged(const QDate &date);
    FieldBinding *m_binding;
    QString m_shownText; // the text as the field last put it
};

// Stored colours are 0x00BBGGRR; 0x00010203 stands for the style's own colour.
inline constexpr qint64 kStyleColorValue = 0x00010203;
QColor ColorFromStored(qint64 stored, const QColor &styleColor);
qint64 StoredFromColor(const QColor &color);

// A colour button on a field: a menu of the palette's colours, "Default"
// (the style's own colour) and "More Colors..." (the colour dialog).
class DBColorEdit : public QToolButton
{
    Q_OBJECT
public:
    explicit DBColorEdit(QWidget *parent = nullptr);
    FieldBinding *binding() const { return m_binding; }
    // The colour shown for the style's own colour.
    void setStyleColor(const QColor &color);
    qint64 storedValue() const { return m_value; }
    // Picks a colour as the person would (writes it).
    void pick(qint64 stored);

private:
    void showValue(const QVariant &value, bool hasRecord);
    void paintSwatch();
    void chooseMore();
    FieldBinding *m_binding;
    QColor m_styleColor = Qt::black;
    qint64 m_value = 0;
    bool m_hasValue = false;
    // What the swatch shows now.
    bool m_swatchPainted = false;
    bool m_paintedHasValue = false;
    qint64 m_paintedValue = 0;
    QColor m_paintedStyle;
    QColor m_paintedFrame;
    QSize m_paintedSize;
};

// A font family on a field. Writes when the person picks a font.
class DBFontNameComboBox : public QFontComboBox
{
    Q_OBJECT
public:
    explicit DBFontNameComboBox(QWidget *parent = nullptr);
    FieldBinding *binding() const { return m_binding; }

private:
    void onFontChanged(const QFont &font);
    FieldBinding *m_binding;
};

} // namespace kv
