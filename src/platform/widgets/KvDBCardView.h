#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QVariant>

#include <functional>

class QFrame;
class QLabel;
class QVBoxLayout;

#include "platform/db/DataSource.h"

namespace kvdb {
class DataSource;
class Field;
} // namespace kvdb

namespace kv {

// The records of a data source as cards, one under the other. The current
// record's card holds the editors the caller gave (bound to the same source);
// the other cards show their values as text. Clicking a card makes its record
// the current one (located by the key field).
//
// The editors live in one card of their own that stands in the place of the
// current record's text card (hidden meanwhile): a new current record moves
// that card instead of every editor.
class DBCardView : public QScrollArea
{
    Q_OBJECT
public:
    using Display = std::function<QString(const QString &field, const QVariant &value)>;

    explicit DBCardView(QWidget *parent = nullptr);
    ~DBCardView() override;

    kvdb::DataSource *DataSource() const { return m_source; }
    void setDataSource(kvdb::DataSource *source);
    void setKeyField(const QString &field) { m_keyField = field; }
    // A row: its caption, its field and the editor of the current card (the
    // view takes the editor). A category row has no field and no editor.
    void addRow(const QString &caption, const QString &field, QWidget *editor);
    void addCategory(const QString &caption);
    // How a value shows on the other cards (lookups give their texts).
    // A text shows anew when its value changes.
    void setDisplay(Display display);

    int cardCount() const { return int(m_cards.size()); }
    // The card of a record (0-based); the current record's is the editors' card.
    QFrame *card(int index) const;
    int focusedRecord() const { return m_focused; } // 1-based, 0 for none
    // Makes a record (1-based) the current one, as a click on its card does.
    void focusRecord(int recNo);

    // Wide enough for a card without a horizontal scroll bar, high enough for one card.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void focusedRecordChanged(int recNo);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Shown
    {
        QVariant value;
        bool known = false;
    };
    struct Row
    {
        QString caption;
        QString field;
        QPointer<QWidget> editor;
        bool category = false;
    };

    void onDataChange(kvdb::DataSource *source, kvdb::Field *field);
    void rebuild();
    void buildEditorCard();
    void refreshTexts();
    void refreshCard(int rec);
    QList<kvdb::Field *> rowFields() const;
    // Shows a record's values in labels; with `shown`, only those whose value
    // differs from the one shown there before.
    void refreshLabels(const QList<QLabel *> &values, int rec, const QList<kvdb::Field *> &fields,
                       QList<Shown> *shown);
    void moveCurrent(int current);
    void placeEditorCard();
    void revealCurrent();
    void revealNow();

    QPointer<kvdb::DataSource> m_source;
    QString m_keyField;
    QList<Row> m_rows;
    Display m_display;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QWidget *m_park = nullptr;
    QFrame *m_editorCard = nullptr;
    QList<QLabel *> m_editorValues; // per row: the text of a row without an editor, else null
    bool m_editorRowsChanged = true;
    QList<QFrame *> m_cards;
    QList<QList<QLabel *>> m_values; // per card, per row (null for a category)
    QList<QList<Shown>> m_shown;     // per card, per row: the value its text shows
    int m_builtCount = -1;
    int m_builtCurrent = -1;
    bool m_revealPending = false;
    int m_focused = 0;
};

} // namespace kv
