#include "platform/base/KvPrompt.h"
#include "platform/db/DataSource.h"
#include "platform/db/MemTable.h"
#include "platform/widgets/KvDBCardView.h"
#include "platform/widgets/KvDBEditors.h"
#include "platform/widgets/KvDBGrid.h"
#include "platform/widgets/KvDBNavigator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kv;
using kvdb::DataSetState;
using kvdb::FieldType;

namespace {

class ViewFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        table.setFieldDefs({{QStringLiteral("name"), FieldType::String},
                            {QStringLiteral("description"), FieldType::String},
                            {QStringLiteral("enabled"), FieldType::String}});
        table.Open();
        for (const char *n : {"A", "B", "C"}) {
            table.Append();
            table.FieldByName(QStringLiteral("name")).SetAsString(QString::fromLatin1(n));
            table.FieldByName(QStringLiteral("description")).SetAsString(QStringLiteral("desc ") + QLatin1String(n));
            table.FieldByName(QStringLiteral("enabled")).SetAsString(QStringLiteral("0"));
            table.Post();
        }
        table.First();
        source.setDataSet(&table);
    }

    kvdb::MemTable table;
    kvdb::DataSource source;
};

} // namespace

TEST_F(ViewFixture, navigatorFillsItsInfoTextAndEnablesItsButtons)
{
    DBNavigator nav;
    nav.setInfoText(QStringLiteral("Scale [RecordIndex] of [RecordCount]"));
    nav.setDataSource(&source);
    EXPECT_EQ(nav.infoText(), QStringLiteral("Scale 1 of 3"));
    EXPECT_FALSE(nav.button(NavButton::First)->isEnabled());
    EXPECT_TRUE(nav.button(NavButton::Next)->isEnabled());
    nav.click(NavButton::Last);
    EXPECT_EQ(nav.infoText(), QStringLiteral("Scale 3 of 3"));
    EXPECT_FALSE(nav.button(NavButton::Next)->isEnabled());
    nav.click(NavButton::Delete);
    EXPECT_EQ(nav.infoText(), QStringLiteral("Scale 2 of 2"));
}

TEST_F(ViewFixture, navigatorHandlerReplacesTheButtonsOwnAction)
{
    DBNavigator nav;
    nav.setDataSource(&source);
    nav.addCustomButton(QIcon(), QStringLiteral("Help"));
    QList<int> seen;
    QObject::connect(&nav, &DBNavigator::buttonClick, &nav, [&seen](NavButton b, int custom, bool &handled) {
        seen << int(b) * 100 + custom;
        handled = (b == NavButton::Delete);
    });
    nav.click(NavButton::Delete);
    EXPECT_EQ(table.RecordCount(), 3); // handled: no delete
    nav.click(NavButton::Next);
    EXPECT_EQ(table.RecNo(), 2); // not handled: moved
    nav.customButton(0)->click();
    EXPECT_EQ(seen, (QList<int>{int(NavButton::Delete) * 100 - 1, int(NavButton::Next) * 100 - 1,
                                int(NavButton::Custom) * 100}));
}

namespace {

struct DeleteAnswer
{
    const char *name;
    PromptButton answer;
    bool deletes;
};

const DeleteAnswer kDeleteAnswers[] = {
    {"no", PromptButton::No, false},
    {"closedWithoutAChoice", PromptButton::Close, false},
    {"yes", PromptButton::Yes, true}, // last: the others find "B" still there
};

} // namespace

TEST_F(ViewFixture, navigatorWithADeleteQuestionDeletesOnlyOnYes)
{
    for (const DeleteAnswer &c : kDeleteAnswers) {
        SCOPED_TRACE(c.name);
        DBNavigator nav;
        nav.setDataSource(&source);
        nav.setDeleteQuestion([this] {
            return QStringLiteral("Delete \"%1\"?")
                .arg(table.FieldByName(QStringLiteral("description")).AsString());
        });
        table.First();
        table.Next();
        const int rows = table.RecordCount();
        QList<PromptRequest> asked;
        ScopedPromptHandler handler([&](const PromptRequest &r) {
            asked << r;
            return c.answer;
        });
        nav.click(NavButton::Delete);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.first().text, QStringLiteral("Delete \"desc B\"?"));
        EXPECT_EQ(asked.first().kind, PromptKind::Confirmation);
        EXPECT_EQ(asked.first().buttons, (QList<PromptButton>{PromptButton::Yes, PromptButton::No}));
        EXPECT_EQ(asked.first().defaultButton, PromptButton::No);
        EXPECT_EQ(table.RecordCount(), c.deletes ? rows - 1 : rows);
        EXPECT_EQ(table.Locate(QStringLiteral("name"), QStringLiteral("B")), !c.deletes);
    }
}

TEST_F(ViewFixture, navigatorAsksNothingWhereNothingStoredGoesOrAHandlerActed)
{
    DBNavigator nav;
    nav.setDataSource(&source);
    int asked = 0;
    nav.setDeleteQuestion([&asked] {
        ++asked;
        return QStringLiteral("Delete?");
    });
    ScopedPromptHandler handler([](const PromptRequest &) { return PromptButton::No; });

    // A new record is dropped as Cancel would drop it.
    nav.click(NavButton::Insert);
    ASSERT_EQ(table.State(), DataSetState::Insert);
    nav.click(NavButton::Delete);
    EXPECT_EQ(table.State(), DataSetState::Browse);
    EXPECT_EQ(table.RecordCount(), 3);

    // A handler that did the button's work leaves nothing to ask about.
    QObject::connect(&nav, &DBNavigator::buttonClick, &nav,
                     [](NavButton b, int, bool &handled) { handled = (b == NavButton::Delete); });
    nav.click(NavButton::Delete);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(table.RecordCount(), 3);
}

TEST_F(ViewFixture, cardViewPutsTheEditorsInTheCurrentCardAndAClickMovesTheRecord)
{
    DBCardView view;
    view.setKeyField(QStringLiteral("name"));
    auto *edit = new DBTextEdit;
    edit->binding()->setDataSource(&source);
    edit->binding()->setDataField(QStringLiteral("description"));
    view.addRow(QStringLiteral("Name"), QStringLiteral("name"), nullptr);
    view.addCategory(QStringLiteral("Details"));
    view.addRow(QStringLiteral("Description"), QStringLiteral("description"), edit);
    view.setDataSource(&source);
    ASSERT_EQ(view.cardCount(), 3);
    EXPECT_EQ(edit->parentWidget(), view.card(0));
    // Another card shows its values as text.
    bool found = false;
    for (QLabel *l : view.card(2)->findChildren<QLabel *>())
        found = found || l->text() == QStringLiteral("desc C");
    EXPECT_TRUE(found);

    QSignalSpy focused(&view, &DBCardView::focusedRecordChanged);
    QTest::mouseClick(view.card(2), Qt::LeftButton);
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_EQ(focused.count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(edit->parentWidget(), view.card(2));
    EXPECT_EQ(edit->text(), QStringLiteral("desc C"));

    // An edit of the current record does not rebuild the cards (the editor keeps its place).
    QFrame *card = view.card(2);
    QTest::keyClicks(edit, QStringLiteral("!"));
    table.Post();
    EXPECT_EQ(view.card(2), card);

    table.Delete();
    EXPECT_EQ(view.cardCount(), 2);
}

// A move lays the cards out before it returns: the editors stand in the new
// current card and no card overlaps the next.
TEST_F(ViewFixture, aMoveLeavesTheCardsLaidOut)
{
    DBCardView view;
    view.setKeyField(QStringLiteral("name"));
    auto *edit = new DBTextEdit;
    edit->binding()->setDataSource(&source);
    edit->binding()->setDataField(QStringLiteral("description"));
    view.addRow(QStringLiteral("Name"), QStringLiteral("name"), nullptr);
    view.addRow(QStringLiteral("Description"), QStringLiteral("description"), edit);
    view.setDataSource(&source);
    view.resize(300, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (int rec : {3, 2, 1, 3}) {
        SCOPED_TRACE(rec);
        view.focusRecord(rec);
        QFrame *current = view.card(rec - 1);
        ASSERT_EQ(edit->parentWidget(), current);
        EXPECT_TRUE(edit->isVisible());
        EXPECT_TRUE(current->rect().contains(edit->geometry()));
        EXPECT_GE(current->height(), current->layout()->minimumSize().height());
        for (int i = 0; i + 1 < view.cardCount(); ++i)
            EXPECT_LT(view.card(i)->geometry().bottom(), view.card(i + 1)->geometry().top());
        for (int i = 0; i < view.cardCount(); ++i) {
            if (i == rec - 1)
                continue;
            for (QLabel *l : view.card(i)->findChildren<QLabel *>())
                EXPECT_TRUE(l->isVisible());
        }
        // The current card shows the record's own texts beside the editors.
        bool named = false;
        for (QLabel *l : current->findChildren<QLabel *>())
            named = named || (l->isVisible() && l->text() == table.FieldByName(QStringLiteral("name")).AsString());
        EXPECT_TRUE(named);
    }
    // An editor that had the focus gives it away when its record is left.
    QApplication::setActiveWindow(&view);
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    view.focusRecord(1);
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("desc A"));
}

namespace {

bool cardShows(DBCardView &view, int index, const QString &text)
{
    for (QLabel *l : view.card(index)->findChildren<QLabel *>())
        if (l->text() == text)
            return true;
    return false;
}

} // namespace

// A card's texts follow its record's values and the way values are shown.
TEST_F(ViewFixture, cardTextsFollowValuesAndTheirDisplay)
{
    DBCardView view;
    view.setKeyField(QStringLiteral("name"));
    view.addRow(QStringLiteral("Name"), QStringLiteral("name"), nullptr);
    view.addRow(QStringLiteral("Description"), QStringLiteral("description"), nullptr);
    view.setDataSource(&source);
    EXPECT_TRUE(cardShows(view, 1, QStringLiteral("desc B")));
    view.setDisplay([](const QString &, const QVariant &value) {
        return value.isNull() ? QStringLiteral("(none)") : value.toString().toUpper();
    });
    EXPECT_TRUE(cardShows(view, 1, QStringLiteral("DESC B")));
    EXPECT_TRUE(cardShows(view, 0, QStringLiteral("DESC A")));
    // Record 2 changes while another is current: null, then a value again.
    for (const QVariant &value : {QVariant(), QVariant(QStringLiteral("new B")), QVariant()}) {
        table.SetRecNo(2);
        table.Edit();
        table.FieldByName(QStringLiteral("description")).SetValue(value);
        table.Post();
        table.SetRecNo(3);
        EXPECT_TRUE(cardShows(view, 1, value.isNull() ? QStringLiteral("(none)") : QStringLiteral("NEW B")));
    }
    // A posted edit of the current record shows on its card once it is left.
    table.Edit();
    table.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("Z"));
    table.Post();
    table.First();
    EXPECT_TRUE(cardShows(view, 2, QStringLiteral("Z")));
}

// What a widget paints over a white ground.
QImage look(QWidget *w)
{
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The texts of the cards are drawn as QLabel draws them: plain values and
// captions, and the categories as bold rich text.
TEST_F(ViewFixture, cardTextsLookAsLabelsDo)
{
    table.Edit();
    table.FieldByName(QStringLiteral("description")).SetAsString(QStringLiteral("<i>rich</i> text"));
    table.Post();
    DBCardView view;
    view.setKeyField(QStringLiteral("name"));
    view.addRow(QStringLiteral("Name"), QStringLiteral("name"), nullptr);
    view.addCategory(QStringLiteral("Details && more"));
    view.addRow(QStringLiteral("Description gjpqy"), QStringLiteral("description"), nullptr);
    view.setDataSource(&source);
    view.resize(300, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    int compared = 0;
    for (int c : {0, 1}) {
        for (QLabel *shown : view.card(c)->findChildren<QLabel *>()) {
            const bool head = shown->font().bold() && !QApplication::font().bold();
            QLabel plain(head ? QStringLiteral("<b>%1</b>").arg(shown->text().toHtmlEscaped()) : shown->text());
            plain.resize(shown->size());
            SCOPED_TRACE(plain.text().toStdString());
            EXPECT_EQ(plain.sizeHint(), shown->sizeHint());
            EXPECT_EQ(look(&plain), look(shown));
            ++compared;
        }
    }
    EXPECT_EQ(compared, 10);
    // Disabled text is drawn by the label as well.
    view.setEnabled(false);
    QLabel *caption = view.card(1)->findChildren<QLabel *>().first();
    QLabel plain(caption->text());
    plain.setEnabled(false);
    plain.resize(caption->size());
    EXPECT_EQ(look(&plain), look(caption));
}

TEST_F(ViewFixture, gridShowsRecordsWritesCellsAndRefusesWhatTheCheckRefuses)
{
    DBGrid grid;
    GridColumn name{QStringLiteral("Name"), QStringLiteral("name")};
    name.visible = false;
    name.readOnly = true;
    GridColumn desc{QStringLiteral("Description"), QStringLiteral("description"), GridEditor::ComboBox};
    desc.items = {QStringLiteral("Motion"), QStringLiteral("Negative")};
    GridColumn enabled{QStringLiteral("Enabled"), QStringLiteral("enabled"), GridEditor::CheckBox};
    grid.setColumns({name, desc, enabled});
    grid.setDataSource(&source);
    DBTableModel *model = grid.model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_TRUE(grid.view()->isColumnHidden(0));
    EXPECT_EQ(model->data(model->index(1, 1)).toString(), QStringLiteral("desc B"));

    EXPECT_TRUE(model->setData(model->index(2, 2), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_EQ(table.State(), DataSetState::Browse);
    EXPECT_EQ(table.FieldByName(QStringLiteral("enabled")).AsString(), QStringLiteral("1"));
    EXPECT_EQ(grid.view()->currentIndex().row(), 2);

    model->setCheck([](int, const QString &field, const QVariant &v) {
        return field == QLatin1String("description") && v.toString().isEmpty() ? QStringLiteral("Empty") : QString();
    });
    QSignalSpy rejected(model, &DBTableModel::rejected);
    EXPECT_FALSE(model->setData(model->index(0, 1), QString(), Qt::EditRole));
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(table.RecNo(), 3); // a refused cell does not move the set
    EXPECT_TRUE(model->setData(model->index(0, 1), QStringLiteral("Motion"), Qt::EditRole));
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(table.FieldByName(QStringLiteral("description")).AsString(), QStringLiteral("Motion"));

    // A record being inserted is the last row.
    grid.navigator()->click(NavButton::Insert);
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_TRUE(model->setData(model->index(3, 1), QStringLiteral("Negative"), Qt::EditRole));
    EXPECT_EQ(table.RecordCount(), 4);
    EXPECT_EQ(model->rowCount(), 4);
}

TEST_F(ViewFixture, selectingAGridRowMovesTheSet)
{
    DBGrid grid;
    grid.setColumns({GridColumn{QStringLiteral("Name"), QStringLiteral("name")}});
    grid.setDataSource(&source);
    grid.view()->setCurrentIndex(grid.model()->index(1, 0));
    EXPECT_EQ(table.RecNo(), 2);
    table.Last();
    EXPECT_EQ(grid.view()->currentIndex().row(), 2);
}
