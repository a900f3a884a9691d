/*
 * Binds editor widgets to fields of a small in-memory table and checks both directions: moves and
 * writes in the table change what is shown, and typing, picking or ticking changes the field. What
 * is typed stays in the editor until it is finished by Return, by losing the focus, or by the
 * record being left or posted. It then passes the binding's check, and a refused text stays
 * visible while the field keeps its old value. The post mode decides whether the record is posted
 * straight after the write or stays in the edit state. Tests therefore look at the table's state
 * as well as at its values.
 */
#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/db/DataSource.h"
#include "platform/db/MemTable.h"
#include "platform/widgets/KvDBEditors.h"
#include "platform/widgets/KvDBNavigator.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QWheelEvent>

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

using namespace kv;
using kvdb::DataSetState;
using kvdb::FieldType;

namespace {

// A table of three records and a data source on it.
class EditorFixture : public ::testing::Test
{
protected:
    // Gives record i the name "Scale i", the port 1000 + i and the count i. The flag is "1" in the
    // second record and "0" in the others. The colour, day and size are left null, which the tests
    // of empty values rely on.
    void SetUp() override
    {
        table.setFieldDefs({{QStringLiteral("name"), FieldType::String},
                            {QStringLiteral("port"), FieldType::Integer},
                            {QStringLiteral("flag"), FieldType::String},
                            {QStringLiteral("count"), FieldType::Integer},
                            {QStringLiteral("color"), FieldType::Integer},
                            {QStringLiteral("day"), FieldType::Date},
                            {QStringLiteral("size"), FieldType::Float}});
        table.Open();
        for (int i = 1; i <= 3; ++i) {
            table.Append();
            table.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("Scale %1").arg(i));
            table.FieldByName(QStringLiteral("port")).SetAsInteger(1000 + i);
            table.FieldByName(QStringLiteral("flag")).SetAsString(i == 2 ? QStringLiteral("1") : QStringLiteral("0"));
            table.FieldByName(QStringLiteral("count")).SetAsInteger(i);
            table.Post();
        }
        // Appending leaves the table on the third record; the tests begin on the first.
        table.First();
        source.setDataSet(&table);
    }

    // The default mode leaves the changed record open until it is left or posted; AtOnce posts it
    // when the value is finished.
    void bind(FieldBinding *b, const QString &field, PostMode mode = PostMode::OnLeave)
    {
        b->setDataSource(&source);
        b->setDataField(field);
        b->setPostMode(mode);
    }

    // Declared before the source, so the source goes first at the end. Editors are local to a test
    // and are gone before both.
    kvdb::MemTable table;
    kvdb::DataSource source;
};

// Leaving an editor as the person does: the focus goes elsewhere.
void leave(QWidget *editor)
{
    // Sent straight to the editor, so no window has to be active and the editor need not really
    // hold the focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(editor, &out);
}

void wheel(QWidget *w, int notches)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    // One notch is 120 units. A positive count gives a negative delta, as when the wheel is turned
    // towards the user: a list goes to its next entry and a spin box counts down.
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

TEST_F(EditorFixture, textEditFollowsRecordMovesAndFieldWrites)
{
    DBTextEdit edit;
    bind(edit.binding(), QStringLiteral("name"));
    EXPECT_EQ(edit.text(), QStringLiteral("Scale 1"));
    table.Next();
    EXPECT_EQ(edit.text(), QStringLiteral("Scale 2"));
    table.Edit();
    // Shown at once, before any Post; the Cancel below brings back the stored name the same way.
    table.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("Renamed"));
    EXPECT_EQ(edit.text(), QStringLiteral("Renamed"));
    table.Cancel();
    EXPECT_EQ(edit.text(), QStringLiteral("Scale 2"));
    // A disabled source looks like no record at all, so the editor goes blank instead of keeping
    // the last text.
    source.setEnabled(false);
    EXPECT_EQ(edit.text(), QString());
}

TEST_F(EditorFixture, textEditPostsAtOnceOrWhenTheRecordIsLeft)
{
    DBTextEdit atOnce;
    bind(atOnce.binding(), QStringLiteral("port"), PostMode::AtOnce);
    // Puts the cursor behind 1001, so typing 7 makes 10017.
    QTest::keyClick(&atOnce, Qt::Key_End);
    QTest::keyClicks(&atOnce, QStringLiteral("7"));
    // Still typing: the record is being changed, nothing is written yet.
    EXPECT_EQ(table.State(), DataSetState::Edit);
    EXPECT_EQ(table.FieldByName(QStringLiteral("port")).AsInteger(), 1001);
    QTest::keyClick(&atOnce, Qt::Key_Return);
    EXPECT_EQ(table.State(), DataSetState::Browse);
    EXPECT_EQ(table.FieldByName(QStringLiteral("port")).AsInteger(), 10017);

    DBTextEdit onLeave;
    bind(onLeave.binding(), QStringLiteral("name"));
    // Selecting first lets the typed text replace the old name.
    onLeave.selectAll();
    QTest::keyClicks(&onLeave, QStringLiteral("Kept"));
    EXPECT_EQ(table.State(), DataSetState::Edit);
    // The move itself posts the changed record; coming back then reads the stored name.
    table.Next();
    table.First();
    EXPECT_EQ(table.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("Kept"));
    EXPECT_EQ(onLeave.text(), QStringLiteral("Kept"));
}

TEST_F(EditorFixture, typedTextIsWrittenWhenFinishedAndShownAsTyped)
{
    struct Case
    {
        const char *field;
        const char *typed;
        // A typed value and not a text: for number fields the comparison also covers the
        // conversion.
        QVariant stored;
        const char *shown;
    };
    for (const Case &c : {Case{"size", "2.5", 2.5, "2.5"}, Case{"size", "0.5", 0.5, "0.5"},
                          Case{"port", "70000", 70000, "70000"}, Case{"name", "Left", QStringLiteral("Left"), "Left"}}) {
        SCOPED_TRACE(c.typed);
        table.First();
        // A fresh editor for each case, bound on the first record, so no typed text is left from
        // the case before.
        DBTextEdit edit;
        bind(edit.binding(), QString::fromLatin1(c.field), PostMode::AtOnce);
        edit.clear();
        QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
        // Checked before the editor is left: rewriting the text while it is typed, at "2." or "0."
        // for instance, would spoil what follows.
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.typed));
        leave(&edit);
        // The mode is AtOnce, so leaving both writes the field and posts the record.
        EXPECT_EQ(table.State(), DataSetState::Browse);
        EXPECT_EQ(table.FieldByName(QString::fromLatin1(c.field)).Value(), c.stored);
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(EditorFixture, refusedTextIsNotWrittenStaysInSightAndSaysWhy)
{
    DBTextEdit edit;
    bind(edit.binding(), QStringLiteral("port"), PostMode::AtOnce);
    // The check returns the reason for refusing, and an empty text means that the value is
    // accepted.
    edit.binding()->setCheck([](const QVariant &v) {
        return v.toLongLong() > 65535 ? QStringLiteral("A port number is at most 65535.") : QString();
    });
    QSignalSpy rejected(edit.binding(), &FieldBinding::rejected);
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("70000"));
    EXPECT_EQ(rejected.count(), 0); // "7000" on the way is not written either
    // The finished value 70000 is above 65535, so this is the one point where the check can refuse
    // it.
    leave(&edit);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_TRUE(edit.binding()->refused());
    EXPECT_EQ(edit.text(), QStringLiteral("70000"));
    EXPECT_EQ(edit.toolTip(), QStringLiteral("A port number is at most 65535."));
    EXPECT_EQ(table.FieldByName(QStringLiteral("port")).AsInteger(), 1001);

    // Correcting it stores the new value and clears the mark.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    // The Backspace has turned 70000 into 7000, which is within the limit.
    leave(&edit);
    EXPECT_FALSE(edit.binding()->refused());
    EXPECT_EQ(table.FieldByName(QStringLiteral("port")).AsInteger(), 7000);
    EXPECT_EQ(table.State(), DataSetState::Browse);
}

TEST_F(EditorFixture, textForANumberFieldThatDoesNotConvertIsRefused)
{
    DBTextEdit edit;
    bind(edit.binding(), QStringLiteral("port"), PostMode::AtOnce);
    QSignalSpy rejected(edit.binding(), &FieldBinding::rejected);
    edit.selectAll();
    // The leading 12 is a number, but the text as a whole is not, so no part of it may be stored.
    QTest::keyClicks(&edit, QStringLiteral("12x"));
    // Return finishes the text just as losing the focus does.
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_TRUE(edit.binding()->refused());
    EXPECT_EQ(table.FieldByName(QStringLiteral("port")).AsInteger(), 1001);
    EXPECT_EQ(edit.text(), QStringLiteral("12x"));
}

TEST_F(EditorFixture, leavingTheRecordWithARefusedValueAsksToCorrectOrDiscardIt)
{
    DBTextEdit edit;
    // The caption is how the question names the field to the person.
    edit.binding()->setCaption(QStringLiteral("Port:"));
    bind(edit.binding(), QStringLiteral("port"));
    edit.binding()->setCheck([](const QVariant &v) {
        return v.toLongLong() > 65535 ? QStringLiteral("A port number is at most 65535.") : QString();
    });
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("70000"));
    leave(&edit);
    // The record is still open in this mode, but the value was checked on leaving the editor. The
    // refusal now waits for the record to be left.
    ASSERT_TRUE(edit.binding()->refused());

    QList<PromptRequest> asked;
    // Captured by reference below, so changing it later changes the answer to the next question.
    PromptButton answer = PromptButton::Ok;
    // The handler answers in place of a dialog for as long as this object lives.
    ScopedPromptHandler handler([&](const PromptRequest &r) {
        asked << r;
        return answer;
    });
    // "Correct": the set stays on its record with the value in the editor.
    EXPECT_THROW(table.Next(), kv::EAbort);
    // One question for one move. The exception above is what stops the move and tells the caller.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().text.contains(QStringLiteral("70000")));
    EXPECT_TRUE(asked.first().text.contains(QStringLiteral("Port:")));
    EXPECT_TRUE(asked.first().text.contains(QStringLiteral("at most 65535")));
    // The record, the typed text and the stored port are checked one by one, since giving up the
    // move must leave all three alone.
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(edit.text(), QStringLiteral("70000"));
    EXPECT_EQ(table.FieldByName(QStringLiteral("port")).AsInteger(), 1001);

    // "Discard": the move goes on and nothing was stored.
    answer = PromptButton::Discard;
    table.Next();
    // The refused text was still pending, so the second attempt asks again.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(table.RecNo(), 2);
    EXPECT_FALSE(edit.binding()->refused());
    // The editor shows the port of the second record, so the discarded text is really gone.
    EXPECT_EQ(edit.text(), QStringLiteral("1002"));
    // Reads the first record by its number without moving back to it.
    EXPECT_EQ(table.ValueAt(1, QStringLiteral("port")).toInt(), 1001);
}

TEST_F(EditorFixture, pendingTextIsWrittenWhenTheRecordIsLeftOrPosted)
{
    DBTextEdit edit;
    bind(edit.binding(), QStringLiteral("size"));
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("2.5"));
    table.Next(); // the editor still has the focus
    // The value went to record 1, the one being left, and not to the record the table is on now.
    EXPECT_EQ(table.ValueAt(1, QStringLiteral("size")).toDouble(), 2.5);
    // The size of the second record is null, so the editor is empty and the typed text is the
    // whole value.
    QTest::keyClicks(&edit, QStringLiteral("0.25"));
    // Posting has to collect the pending text first; otherwise it would store the record without
    // it.
    table.Post();
    EXPECT_EQ(table.FieldByName(QStringLiteral("size")).AsFloat(), 0.25);
}

TEST_F(EditorFixture, aWheelTurnReachesACombOrSpinOnlyWithTheFocus)
{
    QStandardItemModel list;
    for (int i = 0; i < 3; ++i) {
        auto *item = new QStandardItem(QStringLiteral("Item %1").arg(i));
        // The keys are the texts "1001" to "1003", matching the ports of the three records.
        item->setData(QString::number(1001 + i), Qt::UserRole);
        list.appendRow(item);
    }
    // Declared after the list, so the widgets it owns are destroyed before the model they show.
    QWidget top;
    auto *box = new DBLookupComboBox(&top);
    box->setListModel(&list, Qt::UserRole);
    bind(box->binding(), QStringLiteral("port"), PostMode::AtOnce);
    auto *spin = new DBSpinEdit(&top);
    spin->setRange(0, 100);
    bind(spin->binding(), QStringLiteral("count"), PostMode::AtOnce);
    auto *other = new QLineEdit(&top);
    top.show();
    // A widget reports the focus only inside the active window, so the window is made active
    // first.
    QApplication::setActiveWindow(&top);
    other->setFocus();
    ASSERT_EQ(box->currentIndex(), 0);
    // With the focus this turn would pick the second entry, and the next one would raise the spin
    // box from 1 to 2. Neither may happen, since a person scrolling the page would change the
    // record unawares.
    wheel(box, 1);
    wheel(spin, -1);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(spin->value(), 1);
    EXPECT_EQ(table.FieldByName(QStringLiteral("port")).AsInteger(), 1001);
    EXPECT_EQ(table.FieldByName(QStringLiteral("count")).AsInteger(), 1);
    // Strong focus leaves out the wheel; with wheel focus the turn itself would bring the focus
    // and then change the value.
    EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus);

    box->setFocus();
    ASSERT_TRUE(box->hasFocus());
    wheel(box, 1);
    // The same turn now moves from index 0 to index 1, and the key found there is written.
    EXPECT_EQ(table.FieldByName(QStringLiteral("port")).AsInteger(), 1002);
}

TEST_F(EditorFixture, theNavigatorMovesWhileARecordIsEditedAndStoresItFirst)
{
    DBNavigator nav;
    nav.setDataSource(&source);
    DBTextEdit edit;
    bind(edit.binding(), QStringLiteral("name"));
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("Edited"));
    ASSERT_EQ(table.State(), DataSetState::Edit);
    // Moving has to stay possible during an edit, because the move is what stores the record.
    EXPECT_TRUE(nav.button(NavButton::Next)->isEnabled());
    EXPECT_TRUE(nav.button(NavButton::Last)->isEnabled());
    nav.click(NavButton::Next);
    EXPECT_EQ(table.RecNo(), 2);
    // Record 1 is read by its number after the move, which shows that the edit was posted and not
    // dropped.
    EXPECT_EQ(table.ValueAt(1, QStringLiteral("name")).toString(), QStringLiteral("Edited"));
    EXPECT_TRUE(nav.button(NavButton::Prior)->isEnabled());

    // A refused value that the person goes back to correct keeps the navigator where it is.
    edit.binding()->setCheck([](const QVariant &v) { return v.toString().isEmpty() ? QStringLiteral("A name is needed.") : QString(); });
    // clear() counts as a change by the program. Typing a letter and deleting it leaves the same
    // empty text, but as something the person did, so it is checked.
    edit.clear();
    QTest::keyClick(&edit, Qt::Key_A);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    leave(&edit);
    // Ok is the answer for going back to correct the value.
    ScopedPromptHandler handler([](const PromptRequest &) { return PromptButton::Ok; });
    nav.click(NavButton::Next);
    // The click returns normally here although a table move given the same answer throws, so the
    // navigator deals with the stopped move itself.
    EXPECT_EQ(table.RecNo(), 2);
}

TEST_F(EditorFixture, pendingTextIsPostedOnRequest)
{
    DBTextEdit edit;
    bind(edit.binding(), QStringLiteral("name"), PostMode::AtOnce);
    {
        // With the signals blocked the binding hears nothing of the new text, so the request below
        // has to read the editor itself.
        const QSignalBlocker block(&edit); // text set without an edit signal
        edit.setText(QStringLiteral("Pending"));
    }
    edit.PostEditValue();
    EXPECT_EQ(table.State(), DataSetState::Browse);
    EXPECT_EQ(table.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("Pending"));
}

TEST_F(EditorFixture, lookupShowsTheTextOfTheStoredKeyAndWritesThePickedKey)
{
    QStandardItemModel list;
    const QStringList texts{QStringLiteral("Serial"), QStringLiteral("TCP"), QStringLiteral("UDP")};
    for (int i = 0; i < texts.size(); ++i) {
        auto *item = new QStandardItem(texts.at(i));
        item->setData(QStringLiteral("%1").arg(i + 1000), Qt::UserRole); // text keys
        list.appendRow(item);
    }
    DBLookupComboBox box;
    box.setListModel(&list, Qt::UserRole);
    bind(box.binding(), QStringLiteral("port"), PostMode::AtOnce);
    // The stored integer 1001 finds the text key "1001".
    EXPECT_EQ(box.currentText(), QStringLiteral("TCP"));
    table.Next();
    EXPECT_EQ(box.currentText(), QStringLiteral("UDP"));
    // The keys run from 1000 to 1002, so no entry is chosen; keeping "UDP" would show a wrong
    // value.
    table.Next(); // 1003: not in the list
    EXPECT_EQ(box.currentIndex(), -1);

    QSignalSpy picked(&box, &DBLookupComboBox::keyPicked);
    // This signal stands for a pick by the person; setting the index from code does not send it.
    emit box.activated(0);
    EXPECT_EQ(picked.count(), 1);
    EXPECT_EQ(table.State(), DataSetState::Browse);
    // The picked key is a text, and the integer field holds it as a number.
    EXPECT_EQ(table.FieldByName(QStringLiteral("port")).AsInteger(), 1000);
    EXPECT_EQ(box.currentText(), QStringLiteral("Serial"));

    // A rebuilt list shows the stored key again.
    list.item(0)->setData(QStringLiteral("9"), Qt::UserRole);
    // The record holds 1000. Its old entry has just been given the key "9", so the new entry is
    // the one match.
    auto *zero = new QStandardItem(QStringLiteral("Zero"));
    zero->setData(QStringLiteral("1000"), Qt::UserRole);
    // Goes in front of the others, which also moves the row numbers: a box that kept its old index
    // would show the wrong entry.
    list.insertRow(0, zero);
    EXPECT_EQ(box.currentText(), QStringLiteral("Zero"));
}

TEST_F(EditorFixture, checkBoxStoresOneAndZeroInTextAndNumberFields)
{
    struct Case
    {
        const char *field;
        // The same tick is the text "1" in one field and the number 1 in the other.
        QVariant stored;
    };
    for (const Case &c : {Case{"flag", QStringLiteral("1")}, Case{"count", 1}}) {
        SCOPED_TRACE(c.field);
        table.First();
        DBCheckBox box(QStringLiteral("On"));
        bind(box.binding(), QString::fromLatin1(c.field), PostMode::AtOnce);
        // On the first record count starts from 1 and flag from "0", so this is a real change for
        // count alone. Both have to end at 0.
        box.setChecked(false);
        EXPECT_EQ(table.FieldByName(QString::fromLatin1(c.field)).AsString(), QStringLiteral("0"));
        box.setChecked(true);
        EXPECT_EQ(table.FieldByName(QString::fromLatin1(c.field)).AsString(), c.stored.toString());
        EXPECT_EQ(table.State(), DataSetState::Browse);
    }
    // Bound with the default mode so that the open edit below is not posted by the box.
    DBCheckBox shown(QStringLiteral("Shown"));
    bind(shown.binding(), QStringLiteral("flag"));
    table.First();
    table.Edit();
    table.FieldByName(QStringLiteral("flag")).SetAsString(QStringLiteral("yes"));
    EXPECT_FALSE(shown.isChecked()); // only "1" ticks
    table.Cancel();
}

TEST_F(EditorFixture, spinEditWritesItsValueAndShowsNullAsTheMinimum)
{
    DBSpinEdit spin;
    // The lower end matters below, since it is what a null value shows as.
    spin.setRange(0, 600000);
    bind(spin.binding(), QStringLiteral("count"));
    EXPECT_EQ(spin.value(), 1);
    spin.setValue(500);
    // The value is in the field at once, but the record stays open because the mode is OnLeave.
    EXPECT_EQ(table.FieldByName(QStringLiteral("count")).AsInteger(), 500);
    EXPECT_EQ(table.State(), DataSetState::Edit);
    // Makes the field null while the record is being edited; the spin box shows 0, the minimum of
    // its range.
    table.FieldByName(QStringLiteral("count")).Clear();
    EXPECT_EQ(spin.value(), 0);
    table.Cancel();
}

// Showing a record again with the same value leaves the editor alone, but
// text typed and not finished still gives way to the stored value.
TEST_F(EditorFixture, spinEditsShowTheStoredValueAgainOverUnfinishedText)
{
    DBSpinEdit spin;
    spin.setRange(0, 600000);
    bind(spin.binding(), QStringLiteral("count"));
    DBDoubleSpinEdit size;
    size.setRange(0, 100);
    size.setDecimals(2);
    bind(size.binding(), QStringLiteral("size"));
    DBDateEdit day;
    bind(day.binding(), QStringLiteral("day"));
    table.Edit();
    table.FieldByName(QStringLiteral("size")).SetAsFloat(1.25);
    table.FieldByName(QStringLiteral("day")).SetValue(QDateTime(QDate(2024, 3, 15), QTime(0, 0)));
    table.Post();
    // Taken from the editor and not written out, because the decimal sign and the date format
    // depend on the locale.
    const QString sizeText = size.text();
    const QString dayText = day.text();
    // The date editor gets no typed text; it takes part to show that the moves leave its text as
    // it was.
    for (QAbstractSpinBox *box : std::initializer_list<QAbstractSpinBox *>{&spin, &size}) {
        // Typed as a person does, not yet finished.
        auto *line = box->findChild<QLineEdit *>();
        ASSERT_NE(line, nullptr);
        // Puts the cursor in front without selecting, so the 7 joins the old text: "1" becomes
        // "71".
        line->home(false);
        QTest::keyClicks(line, QStringLiteral("7"));
    }
    ASSERT_EQ(spin.text(), QStringLiteral("71"));
    ASSERT_EQ(size.text(), QStringLiteral("7") + sizeText);
    // Away and back again, so that record 1 is shown a second time while its stored values are
    // still the old ones.
    table.Next();
    table.Prior();
    EXPECT_EQ(spin.value(), 1);
    EXPECT_EQ(spin.text(), QStringLiteral("1"));
    EXPECT_EQ(size.text(), sizeText);
    EXPECT_EQ(day.text(), dayText);
    // The unfinished 71 was dropped and did not slip into the record during the move.
    EXPECT_EQ(table.FieldByName(QStringLiteral("count")).AsInteger(), 1);
}

TEST_F(EditorFixture, dateEditShowsBlankForNullAndWritesThePickedDay)
{
    DBDateEdit edit;
    bind(edit.binding(), QStringLiteral("day"), PostMode::AtOnce);
    // A date editor cannot be empty, so its minimum date stands for null and is displayed as a
    // single blank.
    EXPECT_EQ(edit.date(), edit.minimumDate());
    EXPECT_EQ(edit.text(), QStringLiteral(" "));
    edit.setDate(QDate(2024, 3, 15));
    EXPECT_EQ(table.FieldByName(QStringLiteral("day")).AsDate().date(), QDate(2024, 3, 15));
    // Leaves the record and returns, so the date compared below is read from the table and not
    // left over in the editor.
    table.Next();
    table.Prior();
    EXPECT_EQ(edit.date(), QDate(2024, 3, 15));
}

TEST(ColorConversion, storedColoursAreBlueGreenRedAndOneValueIsTheStyleColour)
{
    // Equals none of the other colours in the table, so a mix-up with the style colour would show.
    const QColor style(10, 20, 30);
    struct Case
    {
        qint64 stored;
        QColor color;
    };
    // Red sits in the lowest byte: 0x0000FF is pure red and 0xFF0000 pure blue. 13056 is 0x3300,
    // which gives a green part of 0x33 and nothing else.
    const Case cases[] = {
        {0x0000FF, QColor(255, 0, 0)},    {0x00FF00, QColor(0, 255, 0)},  {0xFF0000, QColor(0, 0, 255)},
        {13056, QColor(0, 0x33, 0)},      {0x000000, QColor(0, 0, 0)},    {0xFFFFFF, QColor(255, 255, 255)},
        {kStyleColorValue, style},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(ColorFromStored(c.stored, style), c.color);
        // The style value is left out of the way back. It turns into whatever the style colour is,
        // here (10, 20, 30), and that would be stored as 0x1E140A.
        if (c.stored != kStyleColorValue) {
            EXPECT_EQ(StoredFromColor(c.color), c.stored);
        }
    }
}

TEST_F(EditorFixture, colourEditWritesThePickedAndTheStyleColour)
{
    DBColorEdit edit;
    bind(edit.binding(), QStringLiteral("color"), PostMode::AtOnce);
    edit.pick(0x0000FF);
    EXPECT_EQ(table.FieldByName(QStringLiteral("color")).AsInteger(), 0x0000FF);
    // The text has red first, the reverse of the stored order, so 0x0000FF reads as #FF0000.
    EXPECT_EQ(edit.text(), QStringLiteral("#FF0000"));
    edit.pick(kStyleColorValue);
    // The special value is stored as such, 66051, and not as the colour it stands for, so the
    // record keeps following the style.
    EXPECT_EQ(table.FieldByName(QStringLiteral("color")).AsInteger(), 66051);
    EXPECT_EQ(edit.text(), QStringLiteral("Default"));
    table.Next();
    EXPECT_EQ(edit.text(), QString()); // null colour
    // A null colour gives a fully transparent picture, which tells it apart from black, stored as
    // 0.
    EXPECT_TRUE(edit.icon().pixmap(edit.iconSize()).toImage().pixelColor(5, 5).alpha() == 0);
    table.Prior();
    EXPECT_EQ(edit.text(), QStringLiteral("Default"));
    table.Edit();
    table.FieldByName(QStringLiteral("color")).SetAsInteger(0x00FF00);
    EXPECT_EQ(edit.text(), QStringLiteral("#00FF00"));
    // The picture follows a write to the field as the text does, before anything is posted.
    EXPECT_EQ(edit.icon().pixmap(edit.iconSize()).toImage().pixelColor(5, 5), QColor(0, 255, 0));
    table.Cancel();
}

TEST_F(EditorFixture, fixedComboWritesOnlyListedTextsAndFreeComboAnyText)
{
    DBComboBox fixed;
    fixed.setItems({QStringLiteral("Scale 1"), QStringLiteral("Other")});
    bind(fixed.binding(), QStringLiteral("name"), PostMode::AtOnce);
    EXPECT_EQ(fixed.currentIndex(), 0);
    // Changes the display alone; the signal below is what counts as the person's pick and leads to
    // the write.
    fixed.setCurrentIndex(1);
    emit fixed.activated(1); // the person's pick
    EXPECT_EQ(table.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("Other"));
    table.Next();
    EXPECT_EQ(fixed.currentIndex(), -1); // "Scale 2" is not listed
    // A new list shows the field's value in it; the same list again keeps it.
    for (const QStringList &items : {QStringList{QStringLiteral("A"), QStringLiteral("Scale 2")},
                                     QStringList{QStringLiteral("A"), QStringLiteral("Scale 2")},
                                     QStringList{QStringLiteral("Scale 2")}}) {
        // The second round passes the same list again, and in the third "Scale 2" moves from row 1
        // to row 0. The entry therefore has to be found by its text each time.
        fixed.setItems(items);
        EXPECT_EQ(fixed.count(), items.size());
        EXPECT_EQ(fixed.currentText(), QStringLiteral("Scale 2"));
    }

    DBComboBox free;
    // Comes before the use of lineEdit(), which gives a null pointer while the box is not
    // editable.
    free.setEditable(true);
    free.setItems({QStringLiteral("^A"), QStringLiteral("#32")});
    bind(free.binding(), QStringLiteral("name"), PostMode::AtOnce);
    // The text is not in the list, yet an editable box shows it, where the fixed one showed no
    // entry.
    EXPECT_EQ(free.currentText(), QStringLiteral("Scale 2"));
    free.lineEdit()->selectAll();
    QTest::keyClicks(free.lineEdit(), QStringLiteral("^B"));
    // Typing alone writes nothing, as with the text editor.
    EXPECT_EQ(table.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("Scale 2"));
    QTest::keyClick(free.lineEdit(), Qt::Key_Return);
    // "^B" is in no list entry, so the free text itself was stored.
    EXPECT_EQ(table.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("^B"));
}
