/*
 * Drives the navigator, the card view and the grid over a small in-memory table and checks that
 * widget and table stay in step. A widget talks to the table through a shared data source: a click
 * or a typed value must move or change the table, and a move of the table must show in the widget.
 * Questions to the user go to a scoped handler, so a test can answer them and inspect what was
 * asked. Two parameterised suites run one test body over several ways to refuse a cell value and
 * several changes of look.
 */
#include "platform/base/KvPrompt.h"
#include "platform/db/DataSource.h"
#include "platform/db/MemTable.h"
#include "platform/widgets/KvDBCardView.h"
#include "platform/widgets/KvDBEditors.h"
#include "platform/widgets/KvDBGrid.h"
#include "platform/widgets/KvDBNavigator.h"

#include "KvTestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace kv;
using kvdb::DataSetState;
using kvdb::FieldType;

namespace {

// Gives each test a fresh table with records A, B and C, whose descriptions are "desc A" to "desc
// C", standing on A. Record numbers count from 1, while cards, rows and model indexes count from
// 0, so B is record 2 but card or row 1.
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
        // The last Post leaves the set on the newest record; the tests count on starting at record
        // 1.
        table.First();
        source.setDataSet(&table);
    }

    // The order of these two matters: members are destroyed in reverse, so the source goes before
    // the table it points to.
    kvdb::MemTable table;
    kvdb::DataSource source;
};

} // namespace

// No delete question is set here, so Delete acts at once. From "1 of 3", Last gives "3 of 3";
// deleting C then leaves B as the current last record, hence "2 of 2".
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

// A buttonClick handler runs before the button's own action and can suppress it through `handled`.
// The same signal serves built-in and added buttons.
TEST_F(ViewFixture, navigatorHandlerReplacesTheButtonsOwnAction)
{
    DBNavigator nav;
    nav.setDataSource(&source);
    nav.addCustomButton(QIcon(), QStringLiteral("Help"));
    QList<int> seen;
    QObject::connect(&nav, &DBNavigator::buttonClick, &nav, [&seen](NavButton b, int custom, bool &handled) {
        // Packs both arguments into one number so that the order and the content of the calls are
        // checked together. Built-in buttons report custom as -1, the first added button as index
        // 0.
        seen << int(b) * 100 + custom;
        handled = (b == NavButton::Delete);
    });
    nav.click(NavButton::Delete);
    EXPECT_EQ(table.RecordCount(), 3); // handled: no delete
    nav.click(NavButton::Next);
    EXPECT_EQ(table.RecNo(), 2); // not handled: moved
    // Clicks the real tool button instead of calling nav.click, so the wiring from the added
    // button to the signal is covered as well.
    nav.customButton(0)->click();
    EXPECT_EQ(seen, (QList<int>{int(NavButton::Delete) * 100 - 1, int(NavButton::Next) * 100 - 1,
                                int(NavButton::Custom) * 100}));
}

namespace {

struct DeleteAnswer
{
    const char *name;
    PromptButton answer;
    // Whether record B is expected to be gone after this answer.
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
    // The cases share one table, so a turn starts from whatever the turn before it left behind.
    for (const DeleteAnswer &c : kDeleteAnswers) {
        SCOPED_TRACE(c.name);
        DBNavigator nav;
        nav.setDataSource(&source);
        // The text is built when Delete is clicked, not when the question is set, so it names the
        // record that is current at that moment.
        nav.setDeleteQuestion([this] {
            return QStringLiteral("Delete \"%1\"?")
                .arg(table.FieldByName(QStringLiteral("description")).AsString());
        });
        // Stands on B afresh in each turn, because the Locate at the end of the turn before may
        // have left the set elsewhere.
        table.First();
        table.Next();
        const int rows = table.RecordCount();
        QList<PromptRequest> asked;
        // Answers in place of a dialog and keeps the request for the checks below. It is scoped to
        // the loop body, so the next turn installs its own with its own answer.
        ScopedPromptHandler handler([&](const PromptRequest &r) {
            asked << r;
            return c.answer;
        });
        nav.click(NavButton::Delete);
        // Must be fatal: the checks below call first(), which is not allowed on an empty list.
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.first().text, QStringLiteral("Delete \"desc B\"?"));
        EXPECT_EQ(asked.first().kind, PromptKind::Confirmation);
        EXPECT_EQ(asked.first().buttons, (QList<PromptButton>{PromptButton::Yes, PromptButton::No}));
        // With No as the default, a careless Return keeps the record.
        EXPECT_EQ(asked.first().defaultButton, PromptButton::No);
        EXPECT_EQ(table.RecordCount(), c.deletes ? rows - 1 : rows);
        // The count alone would not tell which record went; Locate returns whether a record named
        // B can still be found.
        EXPECT_EQ(table.Locate(QStringLiteral("name"), QStringLiteral("B")), !c.deletes);
    }
}

TEST_F(ViewFixture, navigatorAsksNothingWhereNothingStoredGoesOrAHandlerActed)
{
    DBNavigator nav;
    nav.setDataSource(&source);
    // Counts how often the question text is requested, which happens before any prompt could
    // appear.
    int asked = 0;
    nav.setDeleteQuestion([&asked] {
        ++asked;
        return QStringLiteral("Delete?");
    });
    // Answers No, so a question wrongly asked during the insert would leave the set in Insert
    // state and fail the Browse check.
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
    // This is the telling check for the handled click: three records would also remain if the
    // question had been asked and answered No.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(table.RecordCount(), 3);
}

TEST_F(ViewFixture, cardViewPutsTheEditorsInTheCurrentCardAndAClickMovesTheRecord)
{
    DBCardView view;
    view.setKeyField(QStringLiteral("name"));
    // Created without a parent. The view places it in the current card and moves it from card to
    // card; as a child widget it is then deleted along with its parent.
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

    // Installed after the view is set up, so that just the signal caused by the click is counted.
    QSignalSpy focused(&view, &DBCardView::focusedRecordChanged);
    // Without a position, QTest clicks the centre of the card.
    QTest::mouseClick(view.card(2), Qt::LeftButton);
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_EQ(focused.count(), 1);
    // Runs the deletions that were put off with deleteLater. The editor must outlive them, so it
    // may not still be a child of anything the move threw away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(edit->parentWidget(), view.card(2));
    EXPECT_EQ(edit->text(), QStringLiteral("desc C"));

    // An edit of the current record does not rebuild the cards (the editor keeps its place).
    QFrame *card = view.card(2);
    // Typing reaches the record through the editor's binding; the test itself never calls Edit
    // before the Post. The card pointer is taken beforehand to show that the same object survives
    // both steps.
    QTest::keyClicks(edit, QStringLiteral("!"));
    table.Post();
    EXPECT_EQ(view.card(2), card);

    // Unlike an edit, a delete changes the number of records, so here the cards must follow: three
    // become two.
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
    // Visibility and geometry mean something only once the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Covers a jump forward over a card, single steps back, and a second jump forward. No events
    // are processed between the move and the checks, so a layout left for the event loop would
    // fail.
    for (int rec : {3, 2, 1, 3}) {
        SCOPED_TRACE(rec);
        view.focusRecord(rec);
        QFrame *current = view.card(rec - 1);
        ASSERT_EQ(edit->parentWidget(), current);
        EXPECT_TRUE(edit->isVisible());
        // Both rectangles use the card's own coordinates, since geometry() is relative to the
        // parent and the card is the editor's parent.
        EXPECT_TRUE(current->rect().contains(edit->geometry()));
        // A card lower than its layout's minimum would squeeze its rows together.
        EXPECT_GE(current->height(), current->layout()->minimumSize().height());
        for (int i = 0; i + 1 < view.cardCount(); ++i)
            EXPECT_LT(view.card(i)->geometry().bottom(), view.card(i + 1)->geometry().top());
        for (int i = 0; i < view.cardCount(); ++i) {
            if (i == rec - 1)
                continue;
            // A card that lost the editors must show its text labels again, including the one
            // whose place the editor had taken.
            for (QLabel *l : view.card(i)->findChildren<QLabel *>())
                EXPECT_TRUE(l->isVisible());
        }
        // The current card shows the record's own texts beside the editors.
        bool named = false;
        // Hidden labels are skipped here, because the current card may keep the label that an
        // editor stands in for.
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
    // The editor must lose the focus without being hidden: it now stands in card 0 and shows that
    // record's value.
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("desc A"));
}

namespace {

// Tells whether a label on the card at this index, counted from 0, carries exactly this text.
// Hidden labels count too, so it checks content, not visibility.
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
    // Receives the raw value, so it can tell null from text. Cards that already exist must take up
    // the new display at once, with no move or edit in between.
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
        // Leaves record 2 before looking, so its card is checked as one that is not current.
        table.SetRecNo(3);
        EXPECT_TRUE(cardShows(view, 1, value.isNull() ? QStringLiteral("(none)") : QStringLiteral("NEW B")));
    }
    // A posted edit of the current record shows on its card once it is left.
    table.Edit();
    // The loop ended on record 3, so this renames C. The field is also the view's key field, so
    // the card must follow its record even though the key changes.
    table.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("Z"));
    table.Post();
    table.First();
    EXPECT_TRUE(cardShows(view, 2, QStringLiteral("Z")));
}

// What a widget paints over a white ground.
QImage look(QWidget *w)
{
    // A new QImage has undefined pixels; without the fill below, two equal drawings could compare
    // as different.
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // DrawWindowBackground is left out so that a label which does not fill its own background
    // leaves the white showing, whether it sits on a card or stands alone.
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The texts of the cards are drawn as QLabel draws them: plain values and
// captions, and the categories as bold rich text.
TEST_F(ViewFixture, cardTextsLookAsLabelsDo)
{
    table.Edit();
    // QLabel detects such markup by itself and draws it as rich text, so the card has to do the
    // same with a stored value.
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
            // Categories are recognised by their bold font, which works as long as the program's
            // own font is not bold.
            const bool head = shown->font().bold() && !QApplication::font().bold();
            // Escaping keeps a category's characters literal inside the bold tag: "Details &&
            // more" becomes "<b>Details &amp;&amp; more</b>".
            QLabel plain(head ? QStringLiteral("<b>%1</b>").arg(shown->text().toHtmlEscaped()) : shown->text());
            // The image is as large as the widget, so unequal sizes would fail the comparison
            // whatever the text looked like.
            plain.resize(shown->size());
            SCOPED_TRACE(plain.text().toStdString());
            EXPECT_EQ(plain.sizeHint(), shown->sizeHint());
            EXPECT_EQ(look(&plain), look(shown));
            ++compared;
        }
    }
    // Two cards with five labels each: a caption and a value for both rows, plus the category. The
    // count also keeps the test from passing when no labels are found.
    EXPECT_EQ(compared, 10);
    // Disabled text is drawn by the label as well.
    view.setEnabled(false);
    QLabel *caption = view.card(1)->findChildren<QLabel *>().first();
    QLabel plain(caption->text());
    // The card's label is disabled through its parent; the one standing alone has to be disabled
    // itself.
    plain.setEnabled(false);
    plain.resize(caption->size());
    EXPECT_EQ(look(&plain), look(caption));
}

TEST_F(ViewFixture, gridShowsRecordsWritesCellsAndRefusesWhatTheCheckRefuses)
{
    DBGrid grid;
    GridColumn name{QStringLiteral("Name"), QStringLiteral("name")};
    // A hidden column keeps its place in the model, so description is still column 1 and enabled
    // column 2.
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

    // Writing a cell does the whole job: it moves the set to that row's record, turns the tick
    // into "1" and posts, which is why the state is Browse afterwards.
    EXPECT_TRUE(model->setData(model->index(2, 2), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_EQ(table.State(), DataSetState::Browse);
    EXPECT_EQ(table.FieldByName(QStringLiteral("enabled")).AsString(), QStringLiteral("1"));
    EXPECT_EQ(grid.view()->currentIndex().row(), 2);

    // The check returns the reason for refusing a value; an empty string accepts it.
    model->setCheck([](int, const QString &field, const QVariant &v) {
        return field == QLatin1String("description") && v.toString().isEmpty() ? QStringLiteral("Empty") : QString();
    });
    QSignalSpy rejected(model, &DBTableModel::rejected);
    EXPECT_FALSE(model->setData(model->index(0, 1), QString(), Qt::EditRole));
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(table.RecNo(), 3); // a refused cell does not move the set
    // The same cell with an acceptable value: now the set does move, from record 3 to record 1.
    EXPECT_TRUE(model->setData(model->index(0, 1), QStringLiteral("Motion"), Qt::EditRole));
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(table.FieldByName(QStringLiteral("description")).AsString(), QStringLiteral("Motion"));

    // A record being inserted is the last row.
    grid.navigator()->click(NavButton::Insert);
    EXPECT_EQ(model->rowCount(), 4);
    // Writing into the row being inserted posts it. The record count rises to 4 while the row
    // count stays 4, because the provisional row becomes the stored one.
    EXPECT_TRUE(model->setData(model->index(3, 1), QStringLiteral("Negative"), Qt::EditRole));
    EXPECT_EQ(table.RecordCount(), 4);
    EXPECT_EQ(model->rowCount(), 4);
}

// Checks both directions: a new current row moves the set, and a move of the set changes the
// current row.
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

namespace {

// Declared early because the fixture takes it as its parameter type, while its own function member
// takes the fixture.
struct Refusal;

// A grid whose check refuses "#999" as a description, beside another field,
// in an active window, as the operator has them.
class RefusedGridCell : public ViewFixture, public ::testing::WithParamInterface<Refusal>
{
public:
    void SetUp() override
    {
        // Must come first: it fills the table and connects the source that the grid is given
        // below.
        ViewFixture::SetUp();
        auto *box = new QVBoxLayout(&window);
        grid = new DBGrid(&window);
        other = new QLineEdit(&window);
        box->addWidget(grid);
        box->addWidget(other);
        grid->setColumns({GridColumn{QStringLiteral("Name"), QStringLiteral("name")},
                          GridColumn{QStringLiteral("Description"), QStringLiteral("description")}});
        grid->setDataSource(&source);
        grid->model()->setCheck([](int, const QString &field, const QVariant &v) {
            return field == QLatin1String("description") && v.toString() == QLatin1String("#999")
                       ? QStringLiteral("no such condition")
                       : QString();
        });
        window.resize(400, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus changes are what these tests are about, and they need an active window. A fatal
        // failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QTableView *view() const { return grid->view(); }
    // Opens the description cell of `row` as a key does and types into it.
    QWidget *typeInto(int row, const QString &text)
    {
        const QModelIndex cell = grid->model()->index(row, 1);
        view()->setFocus(Qt::MouseFocusReason);
        view()->setCurrentIndex(cell);
        QTest::keyClick(view(), Qt::Key_F2);
        // Null when the key opened no editor; the caller has to check for it.
        QWidget *editor = grid->openEditor();
        if (!editor)
            return nullptr;
        // Selects the stored text so that typing replaces it; otherwise the new text could be
        // added to "desc B".
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        return editor;
    }
    // A click of the mouse, as the person gives it: the focus moves first.
    static void clickOn(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }

    // Owns the grid and the line edit as child widgets. As a member of the derived class it is
    // destroyed before the source and table in the base.
    QWidget window;
    DBGrid *grid = nullptr;
    QLineEdit *other = nullptr;
};

// How the operator learns that the typed value is refused.
struct Refusal
{
    const char *name;
    // Has to end with the editor still open, marked as refused and focused; the test asserts all
    // three right after the call.
    std::function<void(RefusedGridCell &, QWidget *editor)> get;
};

// GoogleTest finds this by argument type and prints the case's name in its messages instead of the
// raw bytes of the struct.
void PrintTo(const Refusal &r, std::ostream *os)
{
    *os << r.name;
}

const Refusal kRefusals[] = {
    // Asked whether to correct or discard it; "correct" keeps the cell open.
    {"tab", [](RefusedGridCell &, QWidget *editor) { QTest::keyClick(editor, Qt::Key_Tab); }},
    // Return finishes the cell on the next turn of the event loop.
    {"return",
     [](RefusedGridCell &, QWidget *editor) {
         QTest::keyClick(editor, Qt::Key_Return);
         // A property that was never set reads as false, so the wait also works before the mark
         // exists.
         kvtest::waitFor([editor] { return editor->property("kvRefused").toBool(); });
     }},
    // The cell stays open and marked; the operator clicks back into it.
    {"aClickOnTheOtherField",
     [](RefusedGridCell &t, QWidget *editor) {
         RefusedGridCell::clickOn(t.other);
         RefusedGridCell::clickOn(editor);
     }},
};

} // namespace

// A cell once refused and then corrected is stored and closes like any other
// when the focus moves to another field: no mark, no question, no open editor.
TEST_P(RefusedGridCell, aCorrectedCellClosesWhenAnotherFieldIsClicked)
{
    QStringList asked;
    ScopedPromptHandler handler([&](const PromptRequest &r) {
        asked << r.text;
        return PromptButton::Ok; // correct it
    });
    // A guarded pointer, because closing the cell may delete the editor; it then turns null
    // instead of dangling.
    QPointer<QWidget> editor = typeInto(1, QStringLiteral("#999"));
    ASSERT_NE(editor, nullptr);
    GetParam().get(*this, editor);
    ASSERT_EQ(grid->openEditor(), editor.data()) << "the refused value stays open";
    ASSERT_TRUE(editor->property("kvRefused").toBool());
    ASSERT_TRUE(editor->hasFocus());
    EXPECT_EQ(table.FieldByName(QStringLiteral("description")).AsString(), QStringLiteral("desc B"));

    // Forgets the questions that belong to the refusal, so the check below sees just those asked
    // after the correction.
    asked.clear();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("Motion"));
    clickOn(other);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(grid->openEditor(), nullptr);
    // The view itself must hold no widget over the cell either, besides the grid reporting no open
    // editor.
    EXPECT_EQ(view()->indexWidget(grid->model()->index(1, 1)), nullptr);
    // The editor may already be deleted or still be waiting for its deletion; either is fine as
    // long as no mark is left.
    EXPECT_FALSE(editor && editor->property("kvRefused").toBool()) << "the stored cell is still marked";
    EXPECT_TRUE(asked.isEmpty()) << qPrintable(asked.join(QLatin1Char('\n')));
    EXPECT_EQ(table.RecNo(), 2);
    EXPECT_EQ(table.FieldByName(QStringLiteral("description")).AsString(), QStringLiteral("Motion"));
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Refusals, RefusedGridCell, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal> &p) { return std::string(p.param.name); });

namespace {

// A desktop style with short rows and a thick editor frame, whose line
// edits grow by the frame: what an editor needs, not the style's row size,
// decides the rows.
class ThickFrameStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    static constexpr int kFrame = 10;
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // Rows this low cannot hold an editor, so a grid that simply took the style's default
        // height would fail.
        if (metric == PM_HeaderDefaultSectionSizeVertical)
            return 12;
        if (metric == PM_DefaultFrameWidth)
            return kFrame;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        // Adds the frame on both sides: a content size of 100 by 16 becomes 120 by 36.
        if (type == CT_LineEdit)
            return size + QSize(2 * kFrame, 2 * kFrame);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

struct LookChange
{
    const char *name;
    std::function<void(QTableView *)> apply;
};

class GridLookChange : public ViewFixture, public ::testing::WithParamInterface<LookChange>
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        // Keeps the name and not the pointer, since the application deletes its old style when a
        // new one is set.
        m_style = QApplication::style()->name();
    }
    // The look and feel sets the style of the whole program; the next test gets the one it had.
    void TearDown() override
    {
        if (QApplication::style()->name() != m_style)
            QApplication::setStyle(m_style);
    }

private:
    QString m_style;
};

void PrintTo(const LookChange &c, std::ostream *os)
{
    *os << c.name;
}

const LookChange kLookChanges[] = {
    {"aDoubledFont",
     [](QTableView *view) {
         QFont larger = view->font();
         larger.setPointSizeF(larger.pointSizeF() * 2);
         // Changes just this view, which dies with the test, so there is nothing to restore.
         view->setFont(larger);
     }},
    {"aStyleWithAThickEditorFrame",
     [](QTableView *) {
         // The proxy takes ownership of the fusion style, and the application takes ownership of
         // the proxy.
         auto *style = new ThickFrameStyle(QStyleFactory::create(QStringLiteral("fusion")));
         QApplication::setStyle(style);
     }},
};

} // namespace

// Rows made before and after the change are as high as a cell editor in the
// new look needs: an open editor is never clipped.
TEST_P(GridLookChange, rowsFitACellEditorAfterTheFontOrStyleChanges)
{
    DBGrid grid;
    grid.setColumns({GridColumn{QStringLiteral("Name"), QStringLiteral("name")},
                     GridColumn{QStringLiteral("Description"), QStringLiteral("description")}});
    grid.setDataSource(&source);
    grid.resize(400, 400);
    grid.show();
    QTableView *view = grid.view();
    // Measured before the change, to prove later that the new look really needs higher rows.
    const int before = view->rowHeight(0);

    GetParam().apply(view);
    // Delivers what the change of font or style has posted, so the rows can adapt before they are
    // measured.
    QCoreApplication::sendPostedEvents();
    // A row made after the change.
    grid.navigator()->click(NavButton::Insert);
    table.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("D"));
    grid.navigator()->click(NavButton::Post);
    ASSERT_EQ(grid.model()->rowCount(), 4);

    const QModelIndex last = grid.model()->index(3, 1);
    view->setFocus();
    view->setCurrentIndex(last);
    view->edit(last);
    QWidget *editor = grid.openEditor();
    ASSERT_NE(editor, nullptr);
    // The editor's own wish under the new look is the yardstick, so no pixel height is fixed in
    // the test.
    const int needed = editor->sizeHint().height();
    ASSERT_GT(needed, before) << "rows of the old look would fit: the test proves nothing";
    QList<int> heights;
    for (int row = 0; row < grid.model()->rowCount(); ++row)
        heights << view->rowHeight(row);
    // All four rows must be equal, so the three old ones have grown along with the one made after
    // the change.
    EXPECT_EQ(heights, QList<int>(4, heights.first()));
    EXPECT_GE(heights.first(), needed) << "an open editor is clipped";
    // The upper bound rules out rows that fit merely by being huge: if an editor needs 36 pixels,
    // 36 to 40 pass.
    EXPECT_LE(heights.first(), needed + 4) << "far higher than an editor needs";
}

INSTANTIATE_TEST_SUITE_P(LookChanges, GridLookChange, ::testing::ValuesIn(kLookChanges),
                         [](const ::testing::TestParamInfo<LookChange> &p) { return std::string(p.param.name); });
