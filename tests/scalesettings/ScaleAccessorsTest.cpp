// The current scale: selecting it, reading and writing its settings, the
// capture of its condition texts, and the indicator presets.
#include "ScaleStoreTestSupport.h"

#include "platform/base/KvException.h"
#include "platform/base/KvPrompt.h"
#include "platform/db/DataSource.h"
#include "platform/db/MemTable.h"

namespace {

// The accessors hand out real control characters, while the tables hold caret notation, in which
// the letter's place in the alphabet gives the code: ^B is 2, ^C is 3, ^J is 10 and ^M is 13.
const QChar STX(2), CR(13), ETX(3), LF(10);

// Writes the row by plain SQL, past the store's queries and the notation check they make on Post,
// so a test can also plant a malformed text. The description is bound twice, filling the msg
// column too.
void addCondition(kvdb::Connection &db, const QString &scale, const QString &description, int enabled,
                  const QString &text)
{
    db.Execute(QStringLiteral("INSERT INTO scale_condition (name, description, msg, condition_str, pos, enabled, severity)"
                              " VALUES (?1, ?2, ?2, ?3, 0, ?4, 0)"),
               {scale, description, text, enabled});
}

} // namespace

// The tests change settings through the store's queries and accessors, then compare three views of
// them: the decoded text from a getter, the caret notation in the query's field, and the row read
// back from the database.
class ScaleAccessorsTest : public ScaleStoreTest
{
protected:
    // Two scales written by the store, then conditions written beside it.
    TDMScaleSettings &twoScales()
    {
        store().AddScale();
        store().AddScale();
        ReleaseScaleSettings();
        // AddScale gives a scale an enabled Negative condition of its own. Left in place it would
        // make Scale1 show six rows instead of five and compete with the disabled Negative added
        // below.
        db().Execute(QStringLiteral("DELETE FROM scale_condition"));
        addCondition(db(), QStringLiteral("Scale1"), QStringLiteral("GROSS"), 1, QStringLiteral("G"));
        addCondition(db(), QStringLiteral("Scale1"), QStringLiteral("CmdRead"), 1, QStringLiteral("^B"));
        // The lower-case description still has to reach CommandZero, so descriptions are matched
        // without regard to case. Quotes hold literal text and the caret part is decoded: 'Z'^M
        // becomes Z followed by character 13.
        addCondition(db(), QStringLiteral("Scale1"), QStringLiteral("cmdzero"), 1, QStringLiteral("'Z'^M"));
        // A disabled condition stays in the query's rows but its text is not captured, so
        // ConditionNegative must come out empty although "-" is stored.
        addCondition(db(), QStringLiteral("Scale1"), QStringLiteral("Negative"), 0, QStringLiteral("-"));
        addCondition(db(), QStringLiteral("Scale1"), QStringLiteral("Overrange"), 1, QStringLiteral("O"));
        addCondition(db(), QStringLiteral("Scale2"), QStringLiteral("Motion"), 1, QStringLiteral("M"));
        return store();
    }
};

TEST_F(ScaleAccessorsTest, selectingAScaleCapturesItsTextsInRealCharacters)
{
    TDMScaleSettings &s = twoScales();
    s.SelectScale(QStringLiteral("Scale1"));
    EXPECT_EQ(s.ConditionGross, QStringLiteral("G"));
    EXPECT_EQ(s.CommandRead, QString(STX));
    EXPECT_EQ(s.CommandZero, QStringLiteral("Z") + CR);
    EXPECT_EQ(s.ConditionNegative, QString());
    EXPECT_EQ(s.ConditionMotion, QString());
    // Four enabled rows and the disabled one: the query is narrowed by scale name, not by the
    // enabled flag.
    EXPECT_EQ(s.QueryScaleCondition->RecordCount(), 5);

    s.SelectScale(QStringLiteral("Scale2"));
    EXPECT_EQ(s.ConditionMotion, QStringLiteral("M"));
    // Scale2 has no GROSS or CmdRead row, so both texts must be emptied on the move; otherwise
    // Scale1's values would go on being used for Scale2.
    EXPECT_EQ(s.ConditionGross, QString());
    EXPECT_EQ(s.CommandRead, QString());
    EXPECT_EQ(s.QueryScaleCondition->RecordCount(), 1);
    EXPECT_TRUE(s.QueryScaleCondition->Filtered());

    // Names are compared exactly.
    s.SelectScale(QStringLiteral("scale1"));
    EXPECT_EQ(s.GetScaleName(), QStringLiteral("scale1"));
    // A match that ignored case would have landed on Scale1 and left character 2 here.
    EXPECT_EQ(s.CommandRead, QString());
}

TEST_F(ScaleAccessorsTest, textsAreCapturedBeforeTheConditionSourceReportsTheMove)
{
    TDMScaleSettings &s = twoScales();
    s.SelectScale(QStringLiteral("Scale2"));

    // An engine's condition source copies the texts at every change.
    kvdb::DataSource engineSource;
    // Holds CommandRead as a listener finds it at the moment of each report, which a check made
    // after SelectScale returns could not show.
    QStringList seenRead;
    QObject::connect(&engineSource, &kvdb::DataSource::dataChange, &engineSource,
                     [&](kvdb::DataSource *, kvdb::Field *field) {
                         // Reports that carry a field concern that single field; only those
                         // without one are recorded here.
                         if (!field)
                             seenRead << s.CommandRead;
                     });
    engineSource.setDataSet(s.QueryScaleCondition);
    // Attaching the source can itself cause a report, so the list is emptied to keep just what the
    // next SelectScale brings about.
    seenRead.clear();

    s.SelectScale(QStringLiteral("Scale1"));
    // Without this check the loop below would pass on an empty list, even if no report had come at
    // all.
    ASSERT_FALSE(seenRead.isEmpty());
    // Every recorded value must already be the new one. A single report sent before the capture
    // would show Scale2's empty text and fail.
    for (const QString &read : seenRead)
        EXPECT_EQ(read, QString(STX));

    // The opposite direction, from a filled text to an empty one, shows that clearing also happens
    // before the report.
    seenRead.clear();
    s.SelectScale(QStringLiteral("Scale2"));
    ASSERT_FALSE(seenRead.isEmpty());
    for (const QString &read : seenRead)
        EXPECT_EQ(read, QString());
}

TEST_F(ScaleAccessorsTest, aStoredTextThatIsNoCaretNotationIsRecordedNotThrown)
{
    store().AddScale();
    ReleaseScaleSettings();
    // A caret must be followed by a letter, so ^1 cannot be decoded. It is inserted directly
    // because a Post through the query would refuse it.
    addCondition(db(), QStringLiteral("Scale1"), QStringLiteral("CmdTare"), 1, QStringLiteral("^1"));
    addCondition(db(), QStringLiteral("Scale1"), QStringLiteral("CmdUnits"), 1, QStringLiteral("U"));
    TDMScaleSettings &s = store();
    ASSERT_NO_THROW(s.SelectScale(QStringLiteral("Scale1")));
    // The undecodable text reads as empty, and the capture carries on with the remaining rows
    // instead of stopping there.
    EXPECT_EQ(s.CommandTare, QString());
    EXPECT_EQ(s.CommandUnits, QStringLiteral("U"));
    EXPECT_EQ(s.ConditionNegative, QStringLiteral("-"));
    ASSERT_EQ(s.ConditionProblems().size(), 1);
    EXPECT_EQ(s.ConditionProblems().first().message, QStringLiteral("Alpha character excepted after ^"));
    EXPECT_TRUE(s.QueryScaleCondition->Filtered());
    // The Negative row that AddScale wrote plus the two inserted above.
    EXPECT_EQ(s.QueryScaleCondition->RecordCount(), 3);
}

TEST_F(ScaleAccessorsTest, aPostOfMalformedCaretNotationIsRefusedAndTheRowStaysInEdit)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    struct Case
    {
        kvdb::TableQuery *query;
        QString column;
    };
    const Case cases[] = {
        {s.QueryScaleCondition, QStringLiteral("condition_str")},
        {s.QueryScaleDataPacket, QStringLiteral("start_string")},
        {s.QueryScaleDataPacket, QStringLiteral("end_string")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column.toStdString());
        // The opening quote is never closed, which makes the notation malformed in whichever
        // column it stands.
        editField(c.query, c.column, QStringLiteral("'open"));
        try {
            c.query->Post();
            // Reached only when Post raises nothing; without it a silently accepted text would
            // pass the test.
            ADD_FAILURE() << "malformed notation was posted";
        } catch (const kv::Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Mismatched ' in string"));
        }
        // The refused row keeps both its Edit state and the typed text, so the operator can
        // correct it rather than enter it again.
        EXPECT_EQ(c.query->State(), kvdb::DataSetState::Edit);
        EXPECT_EQ(c.query->FieldByName(c.column).AsString(), QStringLiteral("'open"));
        // Two of the cases share the data packet query. Without Cancel the bad start_string would
        // still be pending when end_string is tried, and could be what raises the exception.
        c.query->Cancel();
    }
    EXPECT_EQ(stored("scale_data_packet", "start_string", "Scale1").toString(), QStringLiteral("^B"));
}

TEST_F(ScaleAccessorsTest, selectScaleCreatesAMissingScaleUnderTheGivenName)
{
    TDMScaleSettings &s = twoScales();
    s.SelectScale(QStringLiteral("Scale1"));
    // Makes sure there is a text to lose, so that the empty CommandRead after the creation proves
    // it was cleared.
    ASSERT_EQ(s.CommandRead, QString(STX));

    s.SelectScale(QStringLiteral("Hopper"));
    EXPECT_EQ(s.GetScaleName(), QStringLiteral("Hopper"));
    for (const QString &table : kScaleTables)
        EXPECT_EQ(count(table, QStringLiteral("Hopper")), 1) << table.toStdString();
    // AddScale numbers its scales, and with Scale1 and Scale2 present the next would be Scale3. No
    // row may be left under that generated name.
    EXPECT_EQ(count(QStringLiteral("kilvora"), QStringLiteral("Scale3")), 0);
    EXPECT_EQ(s.CommandRead, QString()); // not inherited from Scale1
    EXPECT_EQ(s.ConditionNegative, QStringLiteral("-"));
    EXPECT_EQ(s.QueryScalePort->FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("Hopper"));
}

TEST_F(ScaleAccessorsTest, selectScaleReportsAFailedCreationAndLeavesTheQueryBrowsing)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    // The trigger aborts the insert inside SQLite, so the creation fails in the database itself
    // and not in a check made beforehand.
    db().Execute(QStringLiteral("CREATE TRIGGER refuse_scale BEFORE INSERT ON scale_general "
                                "BEGIN SELECT RAISE(ABORT, 'read-only scales'); END"));
    EXPECT_THROW(s.SelectScale(QStringLiteral("Hopper")), kv::Exception);
    // The query must not be left in an unfinished insert, and no table may keep a part of the
    // scale: creation is all or nothing.
    EXPECT_EQ(s.QueryScaleGeneral->State(), kvdb::DataSetState::Browse);
    for (const QString &table : kScaleTables)
        EXPECT_EQ(count(table, QStringLiteral("Hopper")), 0) << table.toStdString();
}

TEST_F(ScaleAccessorsTest, gettersFallBackOnAClosedQuery)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    // Only the general query is closed, yet the packet getters fall back as well: GetStartString
    // would otherwise return character 2 for a fresh scale.
    s.QueryScaleGeneral->Close();
    EXPECT_EQ(s.GetScaleName(), QString());
    EXPECT_EQ(s.GetDescription(), QString());
    // The fallbacks are not all zero: this one is 1 and the rotation angle is 2.
    EXPECT_EQ(s.GetGaugeScaleType(), 1);
    EXPECT_EQ(s.GetRotationAngle(), 2);
    EXPECT_EQ(s.GetDeviceLayer(), 0);
    EXPECT_EQ(s.GetPacketLength(), 0);
    EXPECT_EQ(s.GetStartString(), QString());
    EXPECT_EQ(s.GetEndString(), QString());
    // These two have no fallback and raise, so a caller has to make sure the query is open first.
    EXPECT_THROW(s.GetServerPort(), kv::EDatabaseError);
    EXPECT_THROW(s.GetCaptionFormat(), kv::EDatabaseError);
}

TEST_F(ScaleAccessorsTest, markersAndParityGoThroughTheirConversions)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    EXPECT_EQ(s.GetStartString(), QString(STX));
    EXPECT_EQ(s.GetEndString(), QString(LF));
    EXPECT_EQ(s.GetPacketLength(), 0);
    EXPECT_EQ(s.GetCaptionFormat(), QStringLiteral("000000"));
    EXPECT_EQ(s.GetPixelColorOn(), 65280);

    // The setters do not open an edit themselves; the caller must call Edit on the query before
    // using them.
    EXPECT_THROW(s.SetStartString(QStringLiteral("G")), kv::EDatabaseError); // browsing
    s.QueryScaleDataPacket->Edit();
    s.SetStartString(QStringLiteral("G"));
    EXPECT_EQ(s.QueryScaleDataPacket->FieldByName(QStringLiteral("start_string")).AsString(), QStringLiteral("G"));
    // Encoding quotes the run with its leading spaces and writes the control character with a
    // caret, giving '  00'^M. GetEndString must turn that back into the same five characters.
    s.SetEndString(QStringLiteral("  00") + CR);
    EXPECT_EQ(s.QueryScaleDataPacket->FieldByName(QStringLiteral("end_string")).AsString(), QStringLiteral("'  00'^M"));
    s.SetPacketLength(12);
    s.QueryScaleDataPacket->Post();
    EXPECT_EQ(stored("scale_data_packet", "length", "Scale1").toInt(), 12);
    EXPECT_EQ(s.GetEndString(), QStringLiteral("  00") + CR);

    s.QueryScalePort->Edit();
    s.SetParity(2);
    EXPECT_EQ(s.QueryScalePort->FieldByName(QStringLiteral("parity")).AsInteger(), 2);
    // SetParity also moves the parity list to the matching row, here the one for 2.
    EXPECT_EQ(s.LookupTable(QStringLiteral("FDMemTablePortParity"))->FieldByName(QStringLiteral("Description")).AsString(),
              QStringLiteral("Even"));
    // A value the list does not hold is refused before the field changes, so the earlier 2
    // remains.
    EXPECT_THROW(s.SetParity(9), kv::Exception);
    EXPECT_EQ(s.QueryScalePort->FieldByName(QStringLiteral("parity")).AsInteger(), 2);
}

TEST_F(ScaleAccessorsTest, presetsAreWrittenUnpostedOnlyOnAnExplicitYes)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    // Both values differ from what a preset could leave by chance: the length of 12 must be
    // replaced by 0, while the time-out of 777 belongs to no preset and must survive.
    editField(s.QueryScaleDataPacket, QStringLiteral("length"), 12);
    s.QueryScaleDataPacket->Post();
    editField(s.QueryScalePort, QStringLiteral("time_out"), 777);
    s.QueryScalePort->Post();

    // Closing the prompt counts as a refusal, even though Yes is its default button.
    for (kv::PromptButton answer : {kv::PromptButton::No, kv::PromptButton::Close}) {
        kv::PromptRequest asked;
        kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
            asked = r;
            return answer;
        });
        s.ApplyIndicatorDefaults(3);
        EXPECT_EQ(asked.text, QStringLiteral("Do you want to use the default Port and Data Packet settings for the "
                                             "Cardinal indicator?"));
        EXPECT_EQ(asked.defaultButton, kv::PromptButton::Yes);
        EXPECT_EQ(s.QueryScalePort->State(), kvdb::DataSetState::Browse);
        EXPECT_EQ(s.QueryScaleDataPacket->State(), kvdb::DataSetState::Browse);
        // The preset for type 3 would have set 1200, so 9600 shows that nothing was written.
        EXPECT_EQ(s.QueryScalePort->FieldByName(QStringLiteral("baud_rate")).AsInteger(), 9600);
    }

    struct Case
    {
        int typeId;
        int baud, parity, dataBits, stopBits;
        QString start, end;
    };
    // Types 15 and 42 expect the same values. Each case runs on rows still holding the previous
    // preset, so a preset must write all its fields: after type 3, type 9 has to bring 1200 baud
    // back to 9600 and two stop bits back to one.
    const Case cases[] = {
        {3, 1200, 4, 7, 2, QStringLiteral("^M"), QStringLiteral("^C")},
        {9, 9600, 1, 7, 1, QStringLiteral("^B"), QStringLiteral("'  00'^M")},
        {10, 9600, 0, 8, 1, QStringLiteral("G"), QStringLiteral("^J")},
        {15, 9600, 0, 8, 1, QStringLiteral("^B"), QStringLiteral("^J")},
        {42, 9600, 0, 8, 1, QStringLiteral("^B"), QStringLiteral("^J")},
    };
    // Stays in force to the end of the test, so it also answers the call made after CancelAll.
    kv::ScopedPromptHandler yes([](const kv::PromptRequest &) { return kv::PromptButton::Yes; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typeId);
        // The list's current row does not decide the preset.
        s.LookupTable(QStringLiteral("FDMemTableScaleType"))->First();
        s.ApplyIndicatorDefaults(c.typeId);
        kvdb::TableQuery &port = *s.QueryScalePort;
        kvdb::TableQuery &packet = *s.QueryScaleDataPacket;
        EXPECT_EQ(port.State(), kvdb::DataSetState::Edit);
        EXPECT_EQ(packet.State(), kvdb::DataSetState::Edit);
        EXPECT_EQ(port.FieldByName(QStringLiteral("baud_rate")).AsInteger(), c.baud);
        EXPECT_EQ(port.FieldByName(QStringLiteral("parity")).AsInteger(), c.parity);
        EXPECT_EQ(port.FieldByName(QStringLiteral("data_bits")).AsInteger(), c.dataBits);
        EXPECT_EQ(port.FieldByName(QStringLiteral("stop_bits")).AsInteger(), c.stopBits);
        EXPECT_EQ(port.FieldByName(QStringLiteral("time_out")).AsInteger(), 777);
        EXPECT_EQ(port.FieldByName(QStringLiteral("port_name")).AsString(), QStringLiteral("Not connected"));
        EXPECT_EQ(packet.FieldByName(QStringLiteral("start_string")).AsString(), c.start);
        EXPECT_EQ(packet.FieldByName(QStringLiteral("end_string")).AsString(), c.end);
        EXPECT_EQ(packet.FieldByName(QStringLiteral("length")).AsInteger(), 0);
        EXPECT_EQ(packet.FieldByName(QStringLiteral("start_condition")).AsInteger(), 1);
        // Nothing is stored until the operator saves.
        EXPECT_EQ(stored("scale_port", "baud_rate", "Scale1").toInt(), 9600);
        EXPECT_EQ(stored("scale_data_packet", "length", "Scale1").toInt(), 12);
    }
    // Drops the pending edits of both queries together, bringing back the posted length of 12 and
    // the original end marker.
    s.CancelAll();
    EXPECT_EQ(s.QueryScalePort->FieldByName(QStringLiteral("baud_rate")).AsInteger(), 9600);
    EXPECT_EQ(s.GetPacketLength(), 12);
    EXPECT_EQ(s.GetEndString(), QString(LF));

    s.ApplyIndicatorDefaults(3);
    s.PostAll();
    EXPECT_EQ(stored("scale_port", "baud_rate", "Scale1").toInt(), 1200);
    EXPECT_EQ(stored("scale_data_packet", "end_string", "Scale1").toString(), QStringLiteral("^C"));
    EXPECT_EQ(s.GetStartString(), QString(CR));
    EXPECT_EQ(s.GetEndString(), QString(ETX));
}

TEST_F(ScaleAccessorsTest, displayDefaultsAreRestoredUnposted)
{
    TDMScaleSettings &s = store();
    s.AddScale();
    editField(s.QueryKilvora, QStringLiteral("pixel_color_on"), 255);
    // Needs no Edit of its own, since editField has already put the row in that state.
    s.QueryKilvora->FieldByName(QStringLiteral("style_name")).SetAsString(QStringLiteral("Modern"));
    s.QueryKilvora->Post();
    s.ResetDisplayDefaults();
    EXPECT_EQ(s.QueryKilvora->State(), kvdb::DataSetState::Edit);
    EXPECT_EQ(s.GetPixelColorOn(), 65280);
    EXPECT_EQ(s.GetStyleName(), QStringLiteral("Classic"));
    // The getters above read the pending row, whereas the database keeps 255 until a Post; that is
    // why CancelAll can bring it back.
    EXPECT_EQ(stored("kilvora", "pixel_color_on", "Scale1").toInt(), 255);
    s.CancelAll();
    EXPECT_EQ(s.GetPixelColorOn(), 255);
}
