#include "KvDBCardView.h"

#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"
#include "platform/widgets/KvDBEditors.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QStaticText>
#include <QStyleOption>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {
const char *const kRecNoProperty = "kvRecNo";
const char *const kFieldProperty = "kvField";
const char *const kCurrentProperty = "kvCurrentCard";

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
        height = card(0)->sizeHint().height() + m.top() + m.bottom();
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

void DBCardView::setDisplay(Display display)
{
    m_display = std::move(display);
    for (QList<Shown> &values : m_shown)
        values.fill(Shown());
    refreshTexts();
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
    m_editorRowsChanged = true;
    m_builtCount = -1;
    rebuild();
}

void DBCardView::addCategory(const QString &caption)
{
    m_rows.append(Row{caption, QString(), nullptr, true});
    m_editorRowsChanged = true;
    m_builtCount = -1;
    rebuild();
}

QFrame *DBCardView::card(int index) const
{
    if (index == m_builtCurrent - 1 && m_editorCard && index >= 0 && index < m_cards.size())
        return m_editorCard;
    return m_cards.value(index);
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
    // record moves the editors' card to its place.
    if (count != m_builtCount || m_editorRowsChanged)
        rebuild();
    else if (current != m_builtCurrent)
        moveCurrent(current);
    else
        refreshTexts();
}

namespace {

// A card's caption or value. Many of them come into sight at once when the
// cards scroll, so plain text is drawn from a laid-out copy kept until the
// text or font changes; the pixels are those QLabel draws. Anything else
// (rich text, disabled, a style sheet, margins, other alignment) is drawn by
// QLabel itself.
class CardText : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const QString t = text();
        if (!plain(t)) {
            QLabel::paintEvent(event);
            return;
        }
        if (t.isEmpty())
            return;
        if (m_laidOut != t || m_font != font()) {
            m_laidOut = t;
            m_font = font();
            m_static.setText(t);
            m_static.setTextFormat(Qt::PlainText);
            m_static.setPerformanceHint(QStaticText::AggressiveCaching);
            m_static.prepare(QTransform(), m_font);
            m_height = QFontMetricsF(m_font).height();
        }
        QStyleOption option;
        option.initFrom(this);
        QPainter painter(this);
        painter.setFont(m_font);
        painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
        const QRectF box = contentsRect();
        painter.drawStaticText(QPointF(box.x(), box.y() + (box.height() - m_height) / 2), m_static);
    }

private:
    bool plain(const QString &t) const
    {
        if (!isEnabled() || testAttribute(Qt::WA_StyleSheet) || frameShape() != QFrame::NoFrame || margin() != 0
            || indent() > 0 || !contentsMargins().isNull() || wordWrap() || layoutDirection() != Qt::LeftToRight
            || alignment() != (Qt::AlignLeft | Qt::AlignVCenter) || !pixmap().isNull() || buddy())
            return false;
        if (textFormat() == Qt::RichText || textFormat() == Qt::MarkdownText
            || (textFormat() == Qt::AutoText && Qt::mightBeRichText(t)))
            return false;
        for (const QChar c : t) {
            if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                return false;
        }
        return true;
    }

    QString m_laidOut;
    QFont m_font;
    QStaticText m_static;
    qreal m_height = 0;
};

QLabel *captionLabel(const QString &caption, QWidget *card)
{
    return new CardText(caption, card);
}

QLabel *categoryLabel(const QString &caption, QWidget *card)
{
    // Bold plain text: the same pixels as the rich "<b>" text, without a text document to lay out at each paint.
    auto *head = new CardText(caption, card);
    head->setTextFormat(Qt::PlainText);
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    return head;
}

} // namespace

// The card that holds the editors: the rows' captions, each editor in its
// row and the text of a row that has no editor.
void DBCardView::buildEditorCard()
{
    m_editorRowsChanged = false;
    if (m_editorCard) {
        for (const Row &row : std::as_const(m_rows)) {
            if (row.editor)
                row.editor->setParent(m_park);
        }
        m_editorCard->hide();
        m_bodyLayout->removeWidget(m_editorCard);
        m_editorCard->deleteLater(); // a click on it may be what rebuilds
    }
    m_editorValues.clear();
    m_editorCard = new QFrame(m_body);
    m_editorCard->setObjectName(QStringLiteral("CurrentCard"));
    m_editorCard->setFrameShape(QFrame::StyledPanel);
    m_editorCard->setProperty(kCurrentProperty, true);
    m_editorCard->setAutoFillBackground(true);
    m_editorCard->setBackgroundRole(QPalette::Base);
    m_editorCard->installEventFilter(this);
    m_editorCard->hide();
    auto *form = new QFormLayout(m_editorCard);
    form->setContentsMargins(6, 4, 6, 4);
    for (const Row &row : std::as_const(m_rows)) {
        if (row.category) {
            form->addRow(categoryLabel(row.caption, m_editorCard));
            m_editorValues.append(nullptr);
            continue;
        }
        QLabel *caption = captionLabel(row.caption, m_editorCard);
        caption->installEventFilter(this);
        caption->setProperty(kCurrentProperty, true);
        if (row.editor) {
            row.editor->setParent(m_editorCard);
            row.editor->show();
            form->addRow(caption, row.editor);
            m_editorValues.append(nullptr);
            continue;
        }
        auto *value = new CardText(m_editorCard);
        value->setProperty(kFieldProperty, row.field);
        value->setProperty(kCurrentProperty, true);
        value->installEventFilter(this);
        form->addRow(caption, value);
        m_editorValues.append(value);
    }
}

// The editors' card stands right after the current record's text card, which
// is hidden meanwhile; with no current record it is hidden.
void DBCardView::placeEditorCard()
{
    QFrame *text = m_cards.value(m_builtCurrent - 1);
    m_bodyLayout->removeWidget(m_editorCard);
    if (!text) {
        m_editorCard->hide();
        return;
    }
    text->hide();
    m_bodyLayout->insertWidget(m_bodyLayout->indexOf(text) + 1, m_editorCard);
    refreshLabels(m_editorValues, m_builtCurrent, rowFields(), nullptr);
    m_editorCard->show();
}

void DBCardView::moveCurrent(int current)
{
    const int previous = m_builtCurrent;
    // Editors that leave the record give the focus away, as editors that are hidden do.
    if (QWidget *focused = QApplication::focusWidget(); focused && m_editorCard->isAncestorOf(focused))
        m_editorCard->hide();
    {
        // Lay the cards out once, after the move.
        const LayoutBatch batch(m_bodyLayout, {});
        m_builtCurrent = current;
        if (QFrame *left = m_cards.value(previous - 1)) {
            refreshCard(previous); // its values may have changed while it was edited
            left->show();
        }
        placeEditorCard();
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
    // The current card (also a new one at the end) comes into sight once laid
    // out; a view that is not on screen yet (its window part is being built
    // again) does so when it shows.
    m_revealPending = true;
    QTimer::singleShot(0, this, &DBCardView::revealNow);
}

void DBCardView::revealNow()
{
    if (!m_revealPending || !isVisible())
        return;
    m_revealPending = false;
    QPointer<QFrame> shown = card(m_builtCurrent - 1);
    if (!shown)
        return;
    // Until the pending layouts are done, a new card still has the place and
    // size of its first showing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (shown)
        ensureWidgetVisible(shown, 0, 0);
}

void DBCardView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    if (m_revealPending)
        QTimer::singleShot(0, this, &DBCardView::revealNow);
}

void DBCardView::rebuild()
{
    if (m_editorRowsChanged)
        buildEditorCard();
    // A click on a card may be what rebuilds: delete the old cards later.
    for (QFrame *old : std::as_const(m_cards)) {
        old->hide();
        m_bodyLayout->removeWidget(old);
        old->deleteLater();
    }
    m_cards.clear();
    m_values.clear();
    m_shown.clear();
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
        for (const Row &row : std::as_const(m_rows)) {
            if (row.category) {
                form->addRow(categoryLabel(row.caption, card));
                values.append(nullptr);
                continue;
            }
            QLabel *caption = captionLabel(row.caption, card);
            caption->installEventFilter(this);
            caption->setProperty(kRecNoProperty, rec);
            auto *value = new CardText(card);
            value->setProperty(kFieldProperty, row.field);
            value->setProperty(kRecNoProperty, rec);
            value->installEventFilter(this);
            form->addRow(caption, value);
            values.append(value);
        }
        m_values.append(values);
        m_shown.append(QList<Shown>(m_rows.size()));
        m_bodyLayout->insertWidget(m_bodyLayout->count() - 1, card);
        m_cards.append(card);
    }
    refreshTexts();
    m_builtCurrent = current;
    placeEditorCard();
    updateGeometry();
    revealCurrent();
    if (current != m_focused) {
        m_focused = current;
        emit focusedRecordChanged(current);
    }
}

// The fields of the rows, looked up once for a pass over the cards.
QList<kvdb::Field *> DBCardView::rowFields() const
{
    QList<kvdb::Field *> fields;
    kvdb::Dataset *ds = m_source ? m_source->DataSet() : nullptr;
    for (const Row &row : m_rows)
        fields.append(ds && !row.category ? ds->FindField(row.field) : nullptr);
    return fields;
}

void DBCardView::refreshLabels(const QList<QLabel *> &values, int rec, const QList<kvdb::Field *> &fields,
                               QList<Shown> *shown)
{
    kvdb::Dataset *ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds || rec <= 0)
        return;
    for (int i = 0; i < m_rows.size(); ++i) {
        QLabel *label = values.value(i);
        if (!label)
            continue;
        const QString &field = m_rows.at(i).field;
        kvdb::Field *f = fields.value(i);
        const QVariant value = f ? ds->ValueAt(rec, *f) : QVariant();
        if (shown) {
            // A value that did not change keeps its text (the texts of lookups cost a search).
            Shown &before = (*shown)[i];
            if (before.known && before.value.typeId() == value.typeId() && before.value == value)
                continue;
            before = Shown{value, true};
        }
        const QString text = m_display ? m_display(field, value) : value.toString();
        if (label->text() != text)
            label->setText(text);
    }
}

void DBCardView::refreshCard(int rec)
{
    if (rec > 0 && rec <= m_values.size())
        refreshLabels(m_values.at(rec - 1), rec, rowFields(), &m_shown[rec - 1]);
}

void DBCardView::refreshTexts()
{
    const QList<kvdb::Field *> fields = rowFields();
    for (int rec = 1; rec <= m_cards.size(); ++rec)
        refreshLabels(m_values.at(rec - 1), rec, fields, &m_shown[rec - 1]);
    refreshLabels(m_editorValues, m_builtCurrent, fields, nullptr);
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
        const QVariant rec = watched->property(kCurrentProperty).toBool() ? QVariant(m_builtCurrent)
                                                                           : watched->property(kRecNoProperty);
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
