#include "KvDBCardView.h"

#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"
#include "platform/widgets/KvDBEditors.h"

#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {
const char *const kRecNoProperty = "kvRecNo";
const char *const kFieldProperty = "kvField";

// Holds the layouts of the body and of some cards still while widgets move
// between them, then lays each out once: the cards first, then the body.
class LayoutBatch
{
public:
    LayoutBatch(QLayout *body, std::initializer_list<QWidget *> cards)
        : m_body(body)
    {
        for (QWidget *card : cards) {
            if (card && card->layout() && card->layout()->isEnabled() && !m_cards.contains(card->layout()))
                m_cards.append(card->layout());
        }
        for (QLayout *layout : std::as_const(m_cards))
            layout->setEnabled(false);
        m_bodyWasEnabled = m_body->isEnabled();
        m_body->setEnabled(false);
    }
    ~LayoutBatch()
    {
        for (QLayout *layout : std::as_const(m_cards)) {
            layout->setEnabled(true);
            layout->activate();
        }
        m_body->setEnabled(m_bodyWasEnabled);
        if (m_bodyWasEnabled)
            m_body->activate();
    }
    LayoutBatch(const LayoutBatch &) = delete;
    LayoutBatch &operator=(const LayoutBatch &) = delete;

private:
    QLayout *m_body;
    QList<QLayout *> m_cards;
    bool m_bodyWasEnabled = true;
};

} // namespace

DBCardView::DBCardView(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body = new QWidget;
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(7, 7, 7, 7);
    m_bodyLayout->setSpacing(7);
    m_bodyLayout->addStretch(1);
    setWidget(m_body);
    m_park = new QWidget(this);
    m_park->hide();
}

DBCardView::~DBCardView() = default;

QSize DBCardView::minimumSizeHint() const
{
    const QSize body = m_body->minimumSizeHint();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    int height = 80;
    if (!m_cards.isEmpty()) {
        const QMargins m = m_bodyLayout->contentsMargins();
        height = m_cards.first()->sizeHint().height() + m.top() + m.bottom();
    }
    return QSize(body.width() + bar + 2 * frameWidth(), height + 2 * frameWidth());
}

QSize DBCardView::sizeHint() const
{
    // Room for the editors' own widths where there is space.
    const QSize least = minimumSizeHint();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return QSize(std::max(least.width(), m_body->sizeHint().width() + bar + 2 * frameWidth()), least.height());
}

void DBCardView::setDataSource(kvdb::DataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &kvdb::DataSource::dataChange, this, &DBCardView::onDataChange);
        connect(source, &kvdb::DataSource::stateChange, this, [this] { onDataChange(nullptr, nullptr); });
    }
    m_builtCount = -1;
    rebuild();
}

void DBCardView::addRow(const QString &caption, const QString &field, QWidget *editor)
{
    if (editor) {
        editor->setParent(m_park);
        if (auto *binding = editor->findChild<FieldBinding *>(QString(), Qt::FindDirectChildrenOnly))
            binding->setCaption(caption);
    }
    m_rows.append(Row{caption, field, editor, false});
    m_builtCount = -1;
    rebuild();
}

void DBCardView::addCategory(const QString &caption)
{
    m_rows.append(Row{caption, QString(), nullptr, true});
    m_builtCount = -1;
    rebuild();
}

void DBCardView::onDataChange(kvdb::DataSource *, kvdb::Field *field)
{
    if (field) {
        return; // the current card's editors follow their own field
    }
    kvdb::Dataset *ds = m_source ? m_source->DataSet() : nullptr;
    const bool active = ds && ds->Active() && m_source->Enabled();
    const int count = active ? ds->RecordCount() : 0;
    const int current = active ? ds->RecNo() : 0;
    // Only a new number of records builds the cards again; another current
    // record moves the editors from one card to the other.
    if (count != m_builtCount)
        rebuild();
    else if (current != m_builtCurrent)
        moveCurrent(current);
    else
        refreshTexts();
}

void DBCardView::parkEditors()
{
    for (const Row &row : m_rows) {
        if (row.editor)
            row.editor->setParent(m_park);
    }
}

// The value labels of a card, in row order (null for a category row).
QList<QLabel *> DBCardView::valueLabels(QFrame *card) const
{
    return m_values.value(int(m_cards.indexOf(card)));
}

void DBCardView::showEditors(int rec, bool on)
{
    QFrame *card = m_cards.value(rec - 1);
    if (!card)
        return;
    auto *form = static_cast<QFormLayout *>(card->layout());
    const QList<QLabel *> values = valueLabels(card);
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows.at(i);
        QLabel *value = values.value(i);
        if (!row.editor || !value)
            continue;
        if (on) {
            row.editor->setParent(card);
            form->replaceWidget(value, row.editor);
            value->hide();
            row.editor->show();
        } else {
            form->replaceWidget(row.editor, value);
            row.editor->setParent(m_park);
            value->show();
        }
    }
    card->setBackgroundRole(on ? QPalette::Base : QPalette::Window);
}

void DBCardView::moveCurrent(int current)
{
    const int previous = m_builtCurrent;
    {
        // Each shown editor would lay every card out again: lay out once, after the move.
        const LayoutBatch batch(m_bodyLayout, {m_cards.value(previous - 1), m_cards.value(current - 1)});
        showEditors(previous, false);
        m_builtCurrent = current;
        refreshCard(previous); // its values may have changed while it was edited
        showEditors(current, true);
    }
    revealCurrent();
    if (current != m_focused) {
        m_focused = current;
        emit focusedRecordChanged(current);
    }
}

void DBCardView::revealCurrent()
{
    if (m_builtCurrent <= 0 || m_builtCurrent > m_cards.size())
        return;
    // The current card (also a new one at the end) comes into sight once laid out.
    QPointer<QFrame> shown = m_cards.at(m_builtCurrent - 1);
    QTimer::singleShot(0, this, [this, shown] {
        if (shown)
            ensureWidgetVisible(shown, 0, 0);
    });
}

void DBCardView::rebuild()
{
    parkEditors();
    // A click on a card may be what rebuilds: delete the old cards later.
    for (QFrame *old : std::as_const(m_cards)) {
        old->hide();
        m_bodyLayout->removeWidget(old);
        old->deleteLater();
    }
    m_cards.clear();
    m_values.clear();
    kvdb::Dataset *ds = m_source ? m_source->DataSet() : nullptr;
    const bool active = ds && ds->Active() && m_source->Enabled();
    const int count = active ? ds->RecordCount() : 0;
    const int current = active ? ds->RecNo() : 0;
    m_builtCount = count;
    m_builtCurrent = 0;
    for (int rec = 1; rec <= count; ++rec) {
        auto *card = new QFrame(m_body);
        card->setObjectName(QStringLiteral("Card%1").arg(rec));
        card->setFrameShape(QFrame::StyledPanel);
        card->setProperty(kRecNoProperty, rec);
        card->setAutoFillBackground(true);
        card->setBackgroundRole(QPalette::Window);
        card->installEventFilter(this);
        auto *form = new QFormLayout(card);
        form->setContentsMargins(6, 4, 6, 4);
        QList<QLabel *> values;
        for (const Row &row : m_rows) {
            if (row.category) {
                auto *head = new QLabel(QStringLiteral("<b>%1</b>").arg(row.caption.toHtmlEscaped()), card);
                form->addRow(head);
                values.append(nullptr);
                continue;
            }
            auto *caption = new QLabel(row.caption, card);
            caption->installEventFilter(this);
            caption->setProperty(kRecNoProperty, rec);
            auto *value = new QLabel(card);
            value->setProperty(kFieldProperty, row.field);
            value->setProperty(kRecNoProperty, rec);
            value->installEventFilter(this);
            form->addRow(caption, value);
            values.append(value);
        }
        m_values.append(values);
        m_bodyLayout->insertWidget(m_bodyLayout->count() - 1, card);
        m_cards.append(card);
    }
    refreshTexts();
    m_builtCurrent = current;
    showEditors(current, true);
    updateGeometry();
    revealCurrent();
    if (current != m_focused) {
        m_focused = current;
        emit focusedRecordChanged(current);
    }
}

void DBCardView::refreshCard(int rec)
{
    kvdb::Dataset *ds = m_source ? m_source->DataSet() : nullptr;
    QFrame *card = m_cards.value(rec - 1);
    if (!ds || !card)
        return;
    const QList<QLabel *> values = valueLabels(card);
    for (int i = 0; i < m_rows.size(); ++i) {
        QLabel *label = values.value(i);
        if (!label)
            continue;
        const QString &field = m_rows.at(i).field;
        const QVariant value = ds->ValueAt(rec, field);
        const QString text = m_display ? m_display(field, value) : value.toString();
        if (label->text() != text)
            label->setText(text);
    }
}

void DBCardView::refreshTexts()
{
    for (int rec = 1; rec <= m_cards.size(); ++rec)
        refreshCard(rec);
}

void DBCardView::focusRecord(int recNo)
{
    kvdb::Dataset *ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds || !ds->Active() || recNo == ds->RecNo())
        return;
    if (!m_keyField.isEmpty() && ds->FindField(m_keyField))
        ds->Locate(m_keyField, ds->ValueAt(recNo, m_keyField));
    else
        ds->SetRecNo(recNo);
}

bool DBCardView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const QVariant rec = watched->property(kRecNoProperty);
        if (rec.isValid()) {
            try {
                focusRecord(rec.toInt());
            } catch (const std::exception &) {
                // The set refused to leave its record (a refused value or post); it stays.
                onDataChange(nullptr, nullptr);
            }
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace kv
