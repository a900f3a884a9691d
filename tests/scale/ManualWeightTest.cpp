/*
 * Checks the dialog in which a weight is typed and marked as manual. The dialog is given a pointer
 * to a ManualWeightEntry, shows its values, and writes both fields back only when the OK handler
 * accepts the text as an integer. A refused text raises a conversion error and leaves the entry
 * alone. The converter that turns bracket tags into HTML is also tested by itself.
 */
#include "scale/ManualWeight.h"
#include "KvTestSupport.h"
#include "platform/base/KvException.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(ManualWeightDialog, showsTheDesignedTextsWithTagsAsBoldAndItalic)
{
    ManualWeightEntry entry;
    TManualWeight dialog(nullptr, &entry);
    EXPECT_EQ(dialog.windowTitle(), "Manual Weight");
    EXPECT_EQ(dialog.RzLabel3->text(), "Weight:");
    EXPECT_EQ(dialog.CheckBoxManual->text(), "Manual");
    EXPECT_EQ(dialog.ButtonOk->text(), "OK");
    EXPECT_EQ(dialog.ButtonCancel->text(), "Cancel");
    EXPECT_TRUE(dialog.ButtonOk->isDefault());
    EXPECT_EQ(
        dialog.LabelDescription->text(),
        "Failing to record that a weight has been entered manually <b><i>may </b></i>be considered an act of "
        "fraud that may be punishable by fine and/or imprisonment.");
    EXPECT_TRUE(
        dialog.dxFormattedLabel1->text().startsWith("Use this form to enter a manual scale weight. <br><br>"
                                                    "You can choose <b><i>not</b></i> to record"));
}

TEST(ManualWeightDialog, formattedLabelTextIsEscapedExceptForItsTags)
{
    // Tags are matched in either case and a CR LF pair becomes a single line break. The text's own
    // markup characters must be escaped without touching the tags made from brackets, otherwise
    // the bold and italic would show up as literal text.
    EXPECT_EQ(FormattedLabelToHtml("a < b & [B]c[/B]\r\nd [i]e[/i]"),
              "a &lt; b &amp; <b>c</b><br>d <i>e</i>");
}

TEST(ManualWeightDialog, okNeedsTextAndAnIntegerAndWritesTheEntryAsTyped)
{
    ManualWeightEntry entry{"42", true};
    TManualWeight dialog(nullptr, &entry);
    dialog.show();
    EXPECT_EQ(dialog.EditWeight->text(), "42");
    EXPECT_TRUE(dialog.CheckBoxManual->isChecked());
    EXPECT_TRUE(dialog.ButtonOk->isEnabled());
    // Emptying the edit must disable OK at once, with no click needed.
    dialog.EditWeight->clear();
    EXPECT_FALSE(dialog.ButtonOk->isEnabled());

    struct Case
    {
        const char *text;
        bool accepted;
    };
    // 99999999999 consists of digits only but exceeds the 32-bit limit of 2147483647, so it is
    // refused like a word. 007 converts and is accepted, yet keeps its zeros in the entry.
    for (const Case &c : {Case{"12.5", false}, Case{"abc", false}, Case{"99999999999", false},
                          Case{"1500", true}, Case{"-20", true}, Case{"007", true}}) {
        SCOPED_TRACE(c.text);
        // The dialog points at this same entry. Resetting it to values that differ from the
        // widgets makes a write, or the lack of one, visible in every round.
        entry = {"before", true};
        dialog.EditWeight->setText(c.text);
        dialog.CheckBoxManual->setChecked(false);
        if (c.accepted) {
            // The handler is called directly so that its exception reaches the test without
            // passing through Qt's signal dispatch.
            dialog.ButtonOkClick();
            EXPECT_EQ(entry.Weight, c.text); // as typed, not as converted
            EXPECT_FALSE(entry.Manual);
        } else {
            try {
                dialog.ButtonOkClick();
                ADD_FAILURE() << "accepted";
            } catch (const kv::EConvertError &e) {
                EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(c.text));
            }
            // Neither field may change on a refusal, so the conversion has to succeed before the
            // first write.
            EXPECT_EQ(entry.Weight, "before");
            EXPECT_TRUE(entry.Manual);
        }
    }
}
