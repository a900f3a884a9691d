/*
 * Runs a frame derived from TFrameLayout through its layout file, UI file, zoom, font and
 * customisation actions, and checks both the live control and the files on disk. Each test builds
 * a TestFrame, whose constructor lays out a small design and then initialises, so files must be
 * written before a frame is made. Persistence is checked by destroying one frame and building a
 * second over the same folder. Application settings, the layout folder and the application font
 * are shared by all tests, so the fixture resets them before each one.
 */
#include "KvTestSupport.h"
#include "platform/base/KvPrompt.h"
#include "platform/layout/KvLayoutControl.h"
#include "ui/KvFrameLayout.h"
#include "core/AppFolders.h"
#include "core/Appsettings.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// A derived frame as the display frame is one: its own design, then the init step.
class TestFrame : public TFrameLayout
{
public:
    // DeferInit leaves initialisation to this constructor, because the design captured and the
    // file loaded by InitLayoutFrame both need the groups and items to exist.
    explicit TestFrame(QWidget *owner = nullptr) : TFrameLayout(owner, QStringLiteral("FrameTest"), DeferInit{})
    {
        kv::LayoutControl *c = dxLayoutControlFrameLayout;
        c->beginUpdate();
        kv::LayoutGroup *top = c->createGroup(nullptr, QStringLiteral("Top"));
        top->setCaption(QStringLiteral("Top"));
        c->createItem(top, QStringLiteral("A"), new QLabel(QStringLiteral("a")))->setCaption(QStringLiteral("A:"));
        c->createItem(top, QStringLiteral("B"), new QLabel(QStringLiteral("b")));
        // Initialisation takes the border off this group, while Top keeps its own. Its single item
        // C is the one most tests move, since that leaves the group empty.
        kv::LayoutGroup *placeholder = c->createGroup(nullptr, QStringLiteral("Placeholder"));
        placeholder->setCaption(QStringLiteral("New Group"));
        c->createItem(placeholder, QStringLiteral("C"), new QLabel(QStringLiteral("c")));
        c->endUpdate();
        // Must stay last: anything added after it would be absent from DesignLayout, and an
        // untouched frame would then count as changed.
        InitLayoutFrame();
    }

    // Calls the base handler first and then counts, so a test can tell that the action reached the
    // override and not just the base version.
    void ActionLayoutResetExecute() override
    {
        TFrameLayout::ActionLayoutResetExecute();
        ++resets;
    }
    // Stands in for the font dialog. An empty nextFont acts as a cancel: it returns false and
    // leaves the font argument untouched.
    bool ChooseFont(QFont &font) override
    {
        if (!nextFont)
            return false;
        font = *nextFont;
        return true;
    }

    kv::LayoutElement *element(const char *name) const
    {
        return dxLayoutControlFrameLayout->findElement(QLatin1String(name));
    }
    // The cast is unchecked, so pass only names given to createGroup, here Top or Placeholder.
    kv::LayoutGroup *group(const char *name) const { return static_cast<kv::LayoutGroup *>(element(name)); }

    int resets = 0;
    std::optional<QFont> nextFont;
};

class FrameLayoutTest : public ::testing::Test
{
protected:
    // Has to run before any frame exists, as frames take all three states up while being built.
    // The 9 point font is the base for the sizes expected later, such as 9 + 2 = 11 after two zoom
    // steps.
    void SetUp() override
    {
        GetAppSettings()->SetLayoutAllowCustomization(false);
        QDir(GetLayoutFolder()).removeRecursively();
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    }
    static void allow(bool on) { GetAppSettings()->SetLayoutAllowCustomization(on); }
    static int pointSize(const QWidget &w) { return w.font().pointSize(); }
    // ASSERT_TRUE needs a void function and returns only from this helper, so after a failed open
    // the calling test still carries on.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

} // namespace

TEST_F(FrameLayoutTest, filesLieInTheFramesFolderAndTheDesignIsCapturedWithPlaceholdersBorderless)
{
    TestFrame frame;
    const QString folder = QDir(GetLayoutFolder()).filePath(QStringLiteral("FrameTest"));
    EXPECT_EQ(frame.FrameFolder(), folder);
    EXPECT_EQ(frame.LayoutFile(), folder + QStringLiteral("/FrameTest_layout.ini"));
    EXPECT_EQ(frame.UiFile(), folder + QStringLiteral("/FrameTest_ui.ini"));
    EXPECT_FALSE(frame.group("Placeholder")->showBorder());
    EXPECT_TRUE(frame.group("Top")->showBorder());
    // The folder was emptied in SetUp, so nothing was loaded over the design and the two must be
    // byte for byte equal.
    EXPECT_EQ(frame.DesignLayout(), frame.dxLayoutControlFrameLayout->saveToBytes());
    EXPECT_EQ(frame.dxLayoutControlFrameLayout->root()->objectName(),
              QStringLiteral("dxLayoutControlFrameLayoutGroup_Root"));
}

TEST_F(FrameLayoutTest, customisationSwitchDecidesTheActionsAndIsWrittenBack)
{
    {
        TestFrame frame;
        for (QAction *a : {frame.ActionLayoutSave, frame.ActionLayoutCustomize, frame.ActionLayoutReset,
                           frame.ActionFontChoose, frame.ActionLayoutOpen, frame.ActionLayoutSaveAs})
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        for (QAction *a : {frame.ActionZoomIn, frame.ActionZoomOut, frame.ActionZoomReset})
            EXPECT_TRUE(a->isEnabled());
        // Not allowed: a changed layout is not saved.
        frame.element("C")->moveTo(frame.group("Top"));
        frame.SaveLayoutIfChanged();
        EXPECT_FALSE(QFileInfo::exists(frame.LayoutFile()));

        // The switch writes to the application settings, which outlive this block; that is how the
        // second frame starts out with customising allowed.
        frame.ActionLayoutAllowCustomization->trigger();
        EXPECT_TRUE(GetAppSettings()->LayoutAllowCustomization);
        EXPECT_TRUE(frame.ActionLayoutCustomize->isEnabled());
        EXPECT_TRUE(frame.ActionLayoutSaveAs->isEnabled());
    }
    TestFrame next;
    EXPECT_TRUE(next.ActionLayoutAllowCustomization->isChecked());
    EXPECT_TRUE(next.ActionLayoutReset->isEnabled());
}

TEST_F(FrameLayoutTest, changedLayoutIsSavedAndLoadedByTheNextFrame)
{
    allow(true);
    QString file;
    {
        TestFrame frame;
        file = frame.LayoutFile();
        frame.SaveLayoutIfChanged();
        EXPECT_FALSE(QFileInfo::exists(file)); // equal to the design
        // Index 0 puts C ahead of the items already there, so Top reads C, A, B. The next frame
        // has to restore the position as well as the parent.
        frame.element("C")->moveTo(frame.group("Top"), 0);
        frame.SaveLayoutIfChanged();
        ASSERT_TRUE(QFileInfo::exists(file));
    }
    TestFrame next;
    EXPECT_EQ(next.element("C")->parentGroup(), next.group("Top"));
    EXPECT_EQ(next.element("C")->index(), 0);
    // The design itself is what the frame built, not what it loaded.
    EXPECT_NE(next.DesignLayout(), next.dxLayoutControlFrameLayout->saveToBytes());

    // Back to the design: saving removes the stale file.
    next.element("C")->moveTo(next.group("Placeholder"));
    next.SaveLayoutIfChanged();
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(FrameLayoutTest, damagedLayoutFileLeavesTheDesign)
{
    allow(true);
    const QString file = QDir(GetLayoutFolder()).filePath(QStringLiteral("FrameTest/FrameTest_layout.ini"));
    // Begins like a layout file and then breaks off into control bytes, so loading must fail
    // without leaving a partly applied layout.
    writeFile(file, QByteArray("[LayoutControl]\nFormat=KvLayout\nVersion=1\nCount=9\n\x01\x02"));
    TestFrame frame;
    EXPECT_EQ(frame.dxLayoutControlFrameLayout->saveToBytes(), frame.DesignLayout());
    EXPECT_EQ(frame.element("C")->parentGroup(), frame.group("Placeholder"));
    EXPECT_TRUE(QFileInfo::exists(file)); // kept for a person to look at
}

TEST_F(FrameLayoutTest, resetUndoesCustomisingFirstThenReturnsToTheDesign)
{
    allow(true);
    TestFrame frame;
    kv::LayoutControl *c = frame.dxLayoutControlFrameLayout;
    frame.element("C")->moveTo(frame.group("Top"));
    frame.SaveLayoutIfChanged();
    ASSERT_TRUE(QFileInfo::exists(frame.LayoutFile()));
    const QByteArray saved = c->saveToBytes();
    // An unusual size shows which reset touches the font: the first must leave it at 20, the
    // second returns it to the application's.
    QFont zoomed = frame.font();
    zoomed.setPointSize(20);
    frame.setFont(zoomed);

    // These two custom steps go into the undo history. The first reset takes both back and stops
    // at the saved layout, with C still in Top.
    c->customMove(frame.element("A"), frame.group("Placeholder"), 0);
    c->customAddGroup(nullptr);
    frame.ActionLayoutReset->trigger();
    EXPECT_EQ(frame.resets, 1); // the derived handler ran
    EXPECT_EQ(c->saveToBytes(), saved);
    EXPECT_FALSE(c->canUndo());
    EXPECT_TRUE(QFileInfo::exists(frame.LayoutFile()));
    EXPECT_EQ(pointSize(frame), 20);

    // With no history left, this reset goes further: design restored, layout file deleted, font
    // back to the application's.
    frame.ActionLayoutReset->trigger();
    EXPECT_EQ(c->saveToBytes(), frame.DesignLayout());
    EXPECT_FALSE(QFileInfo::exists(frame.LayoutFile()));
    EXPECT_EQ(frame.font(), QApplication::font());
    // No file and nothing to undo: still no error.
    frame.ActionLayoutReset->trigger();
    EXPECT_EQ(frame.resets, 3);
}

TEST_F(FrameLayoutTest, zoomStaysWithinItsLimitsAndTheNextFrameStartsZoomed)
{
    {
        TestFrame frame;
        QFont f = frame.font();
        // Starts one step from each limit and zooms twice, so the second step must have no effect:
        // 2, 1, 1 going down and 199, 200, 200 going up.
        f.setPointSize(2);
        frame.setFont(f);
        frame.ActionZoomOut->trigger();
        frame.ActionZoomOut->trigger();
        EXPECT_EQ(pointSize(frame), 1);
        f.setPointSize(199);
        frame.setFont(f);
        frame.ActionZoomIn->trigger();
        frame.ActionZoomIn->trigger();
        EXPECT_EQ(pointSize(frame), 200);
        // The layout's captions follow the frame's font.
        const QLabel *label = frame.findChild<QLabel *>(QStringLiteral("caption"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->font().pointSize(), 200);
        frame.ActionZoomReset->trigger();
        EXPECT_EQ(frame.font(), QApplication::font());
        // Customising is off in this test, yet the zoom must still carry over to the next frame.
        frame.ActionZoomIn->trigger();
        frame.ActionZoomIn->trigger();
    }
    TestFrame next;
    EXPECT_EQ(pointSize(next), QApplication::font().pointSize() + 2);
    EXPECT_EQ(next.font().family(), QApplication::font().family());
}

TEST_F(FrameLayoutTest, fontSizesFromTheUiFileAreKeptInRange)
{
    const QString file = QDir(GetLayoutFolder()).filePath(QStringLiteral("FrameTest/FrameTest_ui.ini"));
    struct Case
    {
        const char *stored;
        int expected;
    };
    // Numbers are clamped to 1 to 200, so 500 gives 200 and -7 gives 1. Text that is no number,
    // such as "huge", falls back to the application's 9 points, while the family is still taken
    // from the file.
    const Case cases[] = {{"12", 12}, {"500", 200}, {"0", 1}, {"-7", 1}, {"huge", 9}, {"", 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        writeFile(file, QByteArray("[FontDialog1]\nFont.Name=DejaVu Serif\nFont.Size=") + c.stored + "\n");
        TestFrame frame;
        EXPECT_EQ(pointSize(frame), c.expected);
        EXPECT_EQ(frame.font().family(), QStringLiteral("DejaVu Serif"));
    }
    QFile::remove(file);
    TestFrame fresh; // no UI file: the application's font
    EXPECT_EQ(fresh.font(), QApplication::font());
}

TEST_F(FrameLayoutTest, chosenFontBecomesTheFramesFont)
{
    // Needed because the font action is disabled otherwise, and triggering a disabled QAction does
    // nothing.
    allow(true);
    TestFrame frame;
    frame.ActionFontChoose->trigger(); // cancelled
    EXPECT_EQ(frame.font(), QApplication::font());
    frame.nextFont = QFont(QStringLiteral("DejaVu Serif"), 14);
    frame.ActionFontChoose->trigger();
    EXPECT_EQ(frame.font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(pointSize(frame), 14);
}

TEST_F(FrameLayoutTest, endingCustomisationAsksToSaveOnlyAfterChanges)
{
    allow(true);
    TestFrame frame;
    int asked = 0;
    kv::PromptButton answer = kv::PromptButton::Yes;
    // The lambda holds asked and answer by reference, so changing answer between sessions changes
    // the next reply. Both are declared earlier and therefore outlive the handler.
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &r) {
        ++asked;
        EXPECT_EQ(r.text, QStringLiteral("Would you like to save the new layout?"));
        EXPECT_EQ(r.kind, kv::PromptKind::Information);
        return answer;
    });
    kv::LayoutControl *c = frame.dxLayoutControlFrameLayout;
    frame.ActionLayoutCustomize->trigger();
    ASSERT_TRUE(c->isCustomization());
    c->setCustomization(false);
    EXPECT_EQ(asked, 0);

    frame.ActionLayoutCustomize->trigger();
    c->customMove(frame.element("B"), frame.group("Top"), 0);
    // No skips the save but does not undo the move, so B stays first in Top.
    answer = kv::PromptButton::No;
    c->setCustomization(false);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(QFileInfo::exists(frame.LayoutFile()));

    // The history is kept: the next end asks again.
    frame.ActionLayoutCustomize->trigger();
    // Nothing is moved in this session; the earlier move of B alone causes the question, and Yes
    // now writes the file.
    answer = kv::PromptButton::Yes;
    c->setCustomization(false);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(QFileInfo::exists(frame.LayoutFile()));
}

TEST_F(FrameLayoutTest, destroyingAFrameWhileCustomisingAsksNothing)
{
    allow(true);
    int asked = 0;
    // Declared outside the inner block so that it is still installed while the frame is being
    // destroyed and would count a question asked from there.
    kv::ScopedPromptHandler handler([&](const kv::PromptRequest &) {
        ++asked;
        return kv::PromptButton::Yes;
    });
    {
        TestFrame frame;
        frame.ActionLayoutCustomize->trigger();
        // Leaves an unsaved custom change, the same state that makes an ordinary end of
        // customising ask.
        frame.dxLayoutControlFrameLayout->customMove(frame.element("B"), frame.group("Top"), 0);
    }
    EXPECT_EQ(asked, 0);
}
