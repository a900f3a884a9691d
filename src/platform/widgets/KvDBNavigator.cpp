/*
 * Builds a row of tool buttons with an info label and turns clicks into moves and edits on the set
 * behind a data source. The constructor makes the buttons from a fixed table and routes their
 * clicks to click(), which emits buttonClick() and, unless a handler took the click, goes on to
 * runDefault(). Signals from the source lead back to updateState(), which works out from the set's
 * state which buttons are enabled and what the label says. The set is fetched from the source at
 * use, as either may be missing.
 */
#include "KvDBNavigator.h"

#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace kv {

namespace {

struct ButtonSpec
{
    NavButton button;
    // Serves as the tooltip and, without its spaces, as the end of the button's object name.
    const char *hint;
    QStyle::StandardPixmap icon;
    const char *text;
};

// Row order is the order on screen. NavButton::Custom has no row, so button() returns null for it
// and callers test for that.
const ButtonSpec kSpecs[] = {
    {NavButton::First, "First", QStyle::SP_MediaSkipBackward, nullptr},
    {NavButton::PriorPage, "Prior Page", QStyle::SP_MediaSeekBackward, nullptr},
    {NavButton::Prior, "Prior", QStyle::SP_ArrowLeft, nullptr},
    {NavButton::Next, "Next", QStyle::SP_ArrowRight, nullptr},
    {NavButton::NextPage, "Next Page", QStyle::SP_MediaSeekForward, nullptr},
    {NavButton::Last, "Last", QStyle::SP_MediaSkipForward, nullptr},
    {NavButton::Insert, "New", QStyle::SP_FileIcon, "+"},
    {NavButton::Delete, "Delete", QStyle::SP_TrashIcon, nullptr},
    {NavButton::Edit, "Edit", QStyle::SP_FileDialogDetailedView, nullptr},
    {NavButton::Post, "Save", QStyle::SP_DialogSaveButton, nullptr},
    {NavButton::Cancel, "Cancel", QStyle::SP_DialogCancelButton, nullptr},
    {NavButton::Refresh, "Refresh", QStyle::SP_BrowserReload, nullptr},
};

constexpr int kPageSize = 10;

} // namespace

DBNavigator::DBNavigator(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    for (const ButtonSpec &spec : kSpecs) {
        auto *b = new QToolButton(this);
        // "Prior Page" gives NavButtonPriorPage. The name follows the hint, not the enum: Insert
        // is NavButtonNew, and rewording a hint renames its button.
        b->setObjectName(QStringLiteral("NavButton") + QString::fromLatin1(spec.hint).remove(QLatin1Char(' ')));
        b->setIcon(style()->standardIcon(spec.icon));
        b->setToolTip(tr(spec.hint));
        b->setAutoRaise(true);
        const NavButton which = spec.button;
        connect(b, &QToolButton::clicked, this, [this, which] { click(which); });
        row->addWidget(b);
        m_buttons.insert(int(spec.button), b);
    }
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("NavigatorInfo"));
    row->addSpacing(6);
    row->addWidget(m_info);
    row->addStretch(1);
    updateState();
}

void DBNavigator::setDataSource(kvdb::DataSource *source)
{
    // Dropping the old links first stops a replaced source from driving this navigator, and keeps
    // a source set twice from being connected twice.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        // A change that names a field is skipped, since neither the buttons nor the label depend
        // on field values.
        connect(source, &kvdb::DataSource::dataChange, this, [this](kvdb::DataSource *, kvdb::Field *f) {
            if (!f)
                updateState();
        });
        connect(source, &kvdb::DataSource::stateChange, this, &DBNavigator::updateState);
    }
    updateState();
}

void DBNavigator::setButtonVisible(NavButton which, bool visible)
{
    if (QToolButton *b = button(which))
        b->setVisible(visible);
}

bool DBNavigator::isButtonVisible(NavButton which) const
{
    QToolButton *b = button(which);
    // isHidden() tells the button's own setting; isVisible() would also be false while the window
    // is not yet shown.
    return b && !b->isHidden();
}

QToolButton *DBNavigator::addCustomButton(const QIcon &icon, const QString &hint)
{
    auto *b = new QToolButton(this);
    b->setIcon(icon);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    // Taken before the append below, so the first custom button gets index 0, matching
    // customButton().
    const int index = int(m_custom.size());
    b->setObjectName(QStringLiteral("NavButtonCustom%1").arg(index));
    connect(b, &QToolButton::clicked, this, [this, index] { click(NavButton::Custom, index); });
    auto *row = static_cast<QHBoxLayout *>(layout());
    // Lands right after the last button and ahead of the label's spacing: with 12 standard buttons
    // the first custom one goes to position 12, the next to 13.
    row->insertWidget(int(m_buttons.size() + m_custom.size()), b);
    m_custom.append(b);
    return b;
}

void DBNavigator::setInfoText(const QString &format)
{
    m_format = format;
    updateState();
}

QString DBNavigator::infoText() const
{
    return m_info->text();
}

void DBNavigator::click(NavButton which, int custom)
{
    // A handler or the set's own work may delete the navigator, so members are touched afterwards
    // only if this pointer still holds.
    QPointer<DBNavigator> self(this);
    bool handled = false;
    try {
        emit buttonClick(which, custom, handled);
        if (!self)
            return;
        if (!handled && which != NavButton::Custom)
            runDefault(which);
    } catch (const kv::EAbort &) {
        // An editor kept the set on its record; the person was told why.
    } catch (const std::exception &e) {
        // Said here, as the application says an error: nothing that a
        // button's work refuses passes through the button's signal.
        PromptRequest request;
        request.kind = PromptKind::Error;
        request.caption = QGuiApplication::applicationDisplayName();
        request.text = QString::fromUtf8(e.what());
        // With the navigator gone, window() can't be called, so the message is shown without a
        // parent.
        prompt(request, self ? window() : nullptr);
    }
    if (self)
        updateState();
}

void DBNavigator::runDefault(NavButton which)
{
    kvdb::Dataset *ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds || !ds->Active())
        return;
    switch (which) {
    case NavButton::First: ds->First(); break;
    case NavButton::Prior: ds->Prior(); break;
    case NavButton::Next: ds->Next(); break;
    case NavButton::Last: ds->Last(); break;
    // Clamped to the first record: from record 4 it goes to 1, from 25 to 15.
    case NavButton::PriorPage: ds->SetRecNo(qMax(1, ds->RecNo() - kPageSize)); break;
    // Clamped to the last record: from 25 of 30 it goes to 30.
    case NavButton::NextPage: ds->SetRecNo(qMin(ds->RecordCount(), ds->RecNo() + kPageSize)); break;
    case NavButton::Insert: ds->Insert(); break;
    case NavButton::Delete: {
        if (ds->IsEmpty())
            break;
        if (m_deleteQuestion && ds->State() != kvdb::DataSetState::Insert) {
            QPointer<DBNavigator> self(this);
            const bool yes = confirmDelete(m_deleteQuestion(), this);
            // The box ran the event loop: the navigator or its set may be gone.
            if (!yes || !self)
                break;
            // Fetched afresh, because the pointer taken before the question may no longer be the
            // source's set.
            ds = m_source ? m_source->DataSet() : nullptr;
            if (!ds || !ds->Active() || ds->IsEmpty())
                break;
        }
        ds->Delete();
        break;
    }
    case NavButton::Edit: ds->Edit(); break;
    case NavButton::Post: ds->Post(); break;
    case NavButton::Cancel: ds->Cancel(); break;
    case NavButton::Refresh: ds->Refresh(); break;
    case NavButton::Custom: break;
    }
}

void DBNavigator::updateState()
{
    kvdb::Dataset *ds = m_source ? m_source->DataSet() : nullptr;
    const bool active = ds && ds->Active() && m_source->Enabled();
    const bool editing = active && (ds->State() == kvdb::DataSetState::Edit || ds->State() == kvdb::DataSetState::Insert);
    // Count and position stay 0 without an active, enabled set, which disables the moves and makes
    // the label show zeros.
    const int count = active ? ds->RecordCount() : 0;
    const int recNo = active ? ds->RecNo() : 0;
    // A move stores the record being edited first, as leaving it always does.
    const bool canBack = active && recNo > 1;
    // On record 1 of 5 only the forward buttons are enabled, on 5 of 5 only the backward ones.
    const bool canForward = active && recNo < count;
    auto set = [this](NavButton b, bool on) {
        if (QToolButton *tb = button(b))
            tb->setEnabled(on);
    };
    set(NavButton::First, canBack);
    set(NavButton::PriorPage, canBack);
    set(NavButton::Prior, canBack);
    set(NavButton::Next, canForward);
    set(NavButton::NextPage, canForward);
    set(NavButton::Last, canForward);
    set(NavButton::Insert, active);
    set(NavButton::Delete, active && count > 0);
    set(NavButton::Edit, active && !editing && count > 0);
    set(NavButton::Post, editing);
    set(NavButton::Cancel, editing);
    set(NavButton::Refresh, active);
    // Works on a copy, so the placeholders survive for the next update:
    // "[RecordIndex]/[RecordCount]" on record 3 of 12 shows "3/12".
    QString text = m_format;
    text.replace(QLatin1String("[RecordIndex]"), QString::number(recNo));
    text.replace(QLatin1String("[RecordCount]"), QString::number(count));
    m_info->setText(text);
}

} // namespace kv
