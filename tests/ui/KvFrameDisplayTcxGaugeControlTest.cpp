// The gauge frame: its gauge per kind, the caption row and the buttons that
// follow the engine's actions.
#include "ui/KvFrameDisplayTcxGaugeControl.h"
#include "KvTestSupport.h"
#include "core/Helpservice.h"
#include "platform/base/KvPrompt.h"
#include "platform/gauge/KvGaugeControl.h"
#include "platform/widgets/KvActionButton.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

namespace {

// One row of the kind table: the kind number given to the constructor, the scale type it must
// build, and whether that scale hands out a caption.
struct KindCase
{
    int kind;
    kv::GaugeScaleType type;
    bool hasCaption;
};

class GaugeFrameKindTest : public ::testing::TestWithParam<KindCase>
{
};

} // namespace

// The constructor alone must put one scale into the gauge control for the given kind. A dial or
// bar comes with one caption, the label that GetCaption() hands out; a digital scale takes its
// value directly, so GetCaption() is null and a caller has to test for that.
TEST_P(GaugeFrameKindTest, buildsTheKindsScaleAndHandsOutItsWeightCaption)
{
    const KindCase c = GetParam();
    TFrameDisplayTcxGaugeControl frame(nullptr, GaugeScaleKind(c.kind));
    ASSERT_NE(frame.GetScale(), nullptr);
    EXPECT_EQ(frame.GetScale()->scaleType(), c.type);
    EXPECT_EQ(frame.GetScale()->control(), frame.dxGaugeControl1);
    EXPECT_EQ(frame.dxGaugeControl1->scaleCount(), 1);
    if (c.hasCaption) {
        ASSERT_NE(frame.GetCaption(), nullptr);
        EXPECT_EQ(frame.GetCaption(), frame.GetScale()->captions().first());
        EXPECT_EQ(frame.GetScale()->captions().count(), 1);
    } else {
        EXPECT_EQ(frame.GetCaption(), nullptr);
        EXPECT_EQ(frame.GetScale()->captions().count(), 0);
    }
    // A lock taken while the scale is built must be given back before the constructor returns.
    EXPECT_FALSE(frame.dxGaugeControl1->isUpdateLocked());
}

// Kinds 9 and 255 lie outside the 0 to 7 that the picture test runs through. They expect the same
// as kind 1, a digital scale without a caption, so an unknown number still yields a gauge.
INSTANTIATE_TEST_SUITE_P(Kinds, GaugeFrameKindTest,
                         ::testing::Values(KindCase{0, kv::GaugeScaleType::Circular, true},
                                           KindCase{1, kv::GaugeScaleType::Digital, false},
                                           // the linear bar's caption is handed out too, so the
                                           // no-data reset blanks it like a dial's
                                           KindCase{2, kv::GaugeScaleType::Linear, true},
                                           KindCase{5, kv::GaugeScaleType::CircularQuarterRight, true},
                                           KindCase{7, kv::GaugeScaleType::CircularWide, true},
                                           KindCase{9, kv::GaugeScaleType::Digital, false},
                                           KindCase{255, kv::GaugeScaleType::Digital, false}));

TEST(GaugeFrame, withoutAKindHasNoScaleAndStartsWithOnlyTheGaugeShown)
{
    TFrameDisplayTcxGaugeControl frame;
    EXPECT_EQ(frame.GetScale(), nullptr);
    EXPECT_EQ(frame.GetCaption(), nullptr);
    EXPECT_EQ(frame.dxGaugeControl1->scaleCount(), 0);
    EXPECT_TRUE(frame.dxGaugeControl1->isTransparent());
    EXPECT_EQ(frame.cxLabelDisplayCaption->text(), "Display Caption");
    EXPECT_EQ(frame.cxButtonGettingStarted->text(), "Getting Started");
    EXPECT_EQ(frame.cxButtonGettingStarted->size(), QSize(150, 50));
    // The frame is not shown in this test, so isVisible() would be false for the gauge as well.
    // isHidden() tells a part that was hidden on purpose from one that merely waits for its
    // parent.
    for (const char *name :
         {"dxLayoutItemDisplayCaption", "dxLayoutItemButtonGettingStarted", "dxLayoutGroupCommandButtons"}) {
        auto *part = frame.findChild<QWidget *>(QLatin1String(name));
        ASSERT_NE(part, nullptr) << name;
        EXPECT_TRUE(part->isHidden()) << name;
    }
    EXPECT_NE(frame.findChild<kv::GaugeControl *>("dxGaugeControl1"), nullptr);
}

// Measures the gauge with the caption row shown, hides the row and expects the gauge to grow. The
// first height is taken after the wait, because the layout has not placed the children before the
// frame is on screen.
TEST(GaugeFrame, hidingTheCaptionRowGivesItsHeightToTheGauge)
{
    TFrameDisplayTcxGaugeControl frame(nullptr, 1);
    frame.resize(400, 300);
    frame.SetCaptionText("Truck scale");
    frame.SetCaptionFontName("DejaVu Sans");
    frame.SetCaptionFontSize(20);
    frame.SetCaptionAlignment(2);
    frame.SetCaptionVisible(true);
    frame.show();
    ASSERT_TRUE(kvtest::waitFor([&] { return frame.cxLabelDisplayCaption->isVisible(); }));
    const int withCaption = frame.dxGaugeControl1->height();
    EXPECT_EQ(frame.cxLabelDisplayCaption->text(), "Truck scale");
    EXPECT_EQ(frame.cxLabelDisplayCaption->font().family(), "DejaVu Sans");
    EXPECT_EQ(frame.cxLabelDisplayCaption->font().pointSize(), 20);
    // The mask strips the vertical flags, so the label may be centred vertically without failing
    // this comparison.
    EXPECT_EQ(frame.cxLabelDisplayCaption->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    frame.SetCaptionVisible(false);
    // Hiding a row posts a layout request, so the new height arrives with a later event and has to
    // be waited for.
    ASSERT_TRUE(kvtest::waitFor([&] { return frame.dxGaugeControl1->height() > withCaption; }));
    EXPECT_GE(frame.dxGaugeControl1->height() - withCaption,
              frame.cxLabelDisplayCaption->sizeHint().height());

    // The alignment numbers do not run from left to right: 1 is right and 2 is the centre. Setting
    // them works while the row is hidden, as it is here.
    const struct
    {
        int alignment;
        Qt::Alignment expected;
    } alignments[] = {{0, Qt::AlignLeft}, {1, Qt::AlignRight}, {2, Qt::AlignHCenter}};
    for (const auto &a : alignments) {
        frame.SetCaptionAlignment(a.alignment);
        EXPECT_EQ(frame.cxLabelDisplayCaption->alignment() & Qt::AlignHorizontal_Mask, a.expected)
            << a.alignment;
    }
}

// Binds four actions whose enabled and visible states differ, then follows them through clicks,
// later changes, rebinding and deletion. The owner is declared before the frame, so the frame and
// its buttons are destroyed first.
TEST(GaugeFrame, commandButtonsFollowTheirActionsAndRunThem)
{
    QObject owner;
    auto makeAction = [&owner](const QString &text) { return new QAction(text, &owner); };
    QAction *zero = makeAction("Zero");
    QAction *grossNet = makeAction("Gross/Net");
    QAction *tare = makeAction("Tare");
    QAction *units = makeAction("Units");
    // Set before the binding, so BindCommandButtons() has to take over the current state and not
    // just listen for changes.
    tare->setEnabled(false);
    units->setVisible(false);

    TFrameDisplayTcxGaugeControl frame(nullptr, 0);
    frame.BindCommandButtons(zero, grossNet, tare, units);
    frame.SetCommandButtonsVisible(true);
    frame.show();
    ASSERT_TRUE(kvtest::waitFor([&] { return frame.cxButton1->isVisible(); }));

    EXPECT_EQ(frame.cxButton1->text(), "Zero");
    EXPECT_EQ(frame.cxButton2->text(), "Gross/Net");
    EXPECT_FALSE(frame.cxButton3->isEnabled());
    EXPECT_FALSE(frame.cxButton4->isVisible());
    EXPECT_GE(frame.cxButton1->width(), 75);
    EXPECT_GE(frame.cxButton1->height(), 25);

    // cxButton3 is disabled through its action, and a disabled Qt button ignores click(), so the
    // tare spy stays at zero.
    QSignalSpy zeroRuns(zero, &QAction::triggered);
    QSignalSpy tareRuns(tare, &QAction::triggered);
    frame.cxButton1->click();
    frame.cxButton3->click();
    EXPECT_EQ(zeroRuns.count(), 1);
    EXPECT_EQ(tareRuns.count(), 0);

    // Later changes of an action reach its button.
    tare->setEnabled(true);
    units->setVisible(true);
    zero->setText("Zero!");
    zero->setEnabled(false);
    EXPECT_TRUE(frame.cxButton3->isEnabled());
    EXPECT_TRUE(frame.cxButton4->isVisible());
    EXPECT_EQ(frame.cxButton1->text(), "Zero!");
    EXPECT_FALSE(frame.cxButton1->isEnabled());

    // A button bound again follows only its new action; an action that goes disables its button.
    frame.cxButton2->setAction(units);
    // units now drives cxButton2 and cxButton4 at once, while the old action must have been
    // disconnected: its new text may not show up on the button.
    grossNet->setText("Old");
    EXPECT_EQ(frame.cxButton2->text(), "Units");
    // Deleting the action takes it out of its owner's children, so the owner does not delete it a
    // second time. The button must drop its pointer, or the click below would reach a destroyed
    // object.
    delete units;
    EXPECT_FALSE(frame.cxButton2->isEnabled());
    EXPECT_EQ(frame.cxButton2->action(), nullptr);
    frame.cxButton2->click(); // nothing to run, nothing breaks
}

// A button's least size is 75 by 25 pixels, and larger text must push it beyond that. At 8 points
// the designed size may decide, at 72 the text does.
TEST(GaugeFrame, commandButtonsGrowWithTheirTextAndFontAndKeepTheDesignedSizeAsLeast)
{
    QObject owner;
    QAction *zero = new QAction(QStringLiteral("Zero"), &owner);
    QAction *grossNet = new QAction(QStringLiteral("Gross/Net"), &owner);
    QAction *tare = new QAction(QStringLiteral("Tare"), &owner);
    QAction *units = new QAction(QStringLiteral("Units"), &owner);
    TFrameDisplayTcxGaugeControl frame(nullptr, 0);
    frame.BindCommandButtons(zero, grossNet, tare, units);
    frame.SetCommandButtonsVisible(true);
    frame.resize(2000, 800); // room for the row at the largest font
    frame.show();
    ASSERT_TRUE(kvtest::waitFor([&] { return frame.cxButton2->isVisible(); }));

    // A caption size item or a zoom changes the font of the whole frame.
    for (int points : {8, 24, 72}) {
        // The font is set on the frame alone; Qt passes it down to children that have no font of
        // their own.
        QFont font = frame.font();
        font.setPointSize(points);
        frame.setFont(font);
        // The layouts settle.
        kvtest::waitFor([&] { return frame.cxButton2->width() >= frame.cxButton2->sizeHint().width(); },
                        3000);
        for (kv::ActionButton *button :
             {frame.cxButton1, frame.cxButton2, frame.cxButton3, frame.cxButton4}) {
            // Strictly greater, because the text needs some room for the button's border around
            // it.
            const QFontMetrics metrics(button->font());
            EXPECT_GE(button->width(), 75) << points;
            EXPECT_GE(button->height(), 25) << points;
            EXPECT_GT(button->width(), metrics.horizontalAdvance(button->text())) << points << " pt";
            EXPECT_GT(button->height(), metrics.height()) << points << " pt";
        }
    }
}

TEST(GaugeFrame, commandRowTakesItsOffsetsOnlyWhileShown)
{
    TFrameDisplayTcxGaugeControl frame(nullptr, 1);
    frame.SetCommandButtonsVisible(true);
    EXPECT_FALSE(frame.dxLayoutGroupCommandButtons->isHidden());
    // The margins belong to the row's own layout, so showing and hiding has to set them as well: 8
    // above and below while shown, 0 once hidden. The frame itself is not shown here, which is why
    // isHidden() is asked.
    QMargins m = frame.dxLayoutGroupCommandButtons->layout()->contentsMargins();
    EXPECT_EQ(m.top(), 8);
    EXPECT_EQ(m.bottom(), 8);
    frame.SetCommandButtonsVisible(false);
    EXPECT_TRUE(frame.dxLayoutGroupCommandButtons->isHidden());
    m = frame.dxLayoutGroupCommandButtons->layout()->contentsMargins();
    EXPECT_EQ(m.top(), 0);
    EXPECT_EQ(m.bottom(), 0);

    frame.SetGettingStartedVisible(true);
    EXPECT_FALSE(frame.dxLayoutItemButtonGettingStarted->isHidden());
}

// Takes the local pages that the help would open in the desktop's browser.
class PageCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
    // QDesktopServices calls the handler by its method name through the meta-object, so open() has
    // to be invokable and the class needs Q_OBJECT, with the moc include at the end of the source.
    Q_INVOKABLE void open(const QUrl &url) { opened.append(url); }
};

// The expected outcome depends on whether the help page is installed where the test runs. Either
// way the click has one result: one page opened and no message, or one message and no page.
TEST(GaugeFrame, gettingStartedOpensTheStagedPageOrSaysItIsMissing)
{
    PageCatcher catcher;
    // A URL handler holds for the whole process, so it is taken off right after the click, while
    // the catcher still exists.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QStringList said;
    kv::ScopedPromptHandler handler([&said](const kv::PromptRequest &r) {
        said << r.text;
        return kv::PromptButton::Ok;
    });
    TFrameDisplayTcxGaugeControl frame(nullptr, 1);
    frame.SetGettingStartedVisible(true);
    frame.cxButtonGettingStarted->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    if (QFileInfo::exists(HelpPagePath(QStringLiteral("getting_started")))) {
        ASSERT_EQ(catcher.opened.size(), 1);
        EXPECT_TRUE(
            catcher.opened.first().toLocalFile().endsWith(QLatin1String("/help/getting_started.html")));
        EXPECT_TRUE(said.isEmpty());
    } else {
        EXPECT_TRUE(catcher.opened.isEmpty());
        ASSERT_EQ(said.size(), 1) << "a help button that does nothing says why";
    }
}

// Pictures of every kind for a person to look at: set KV_GAUGE_FRAME_SHOTS to a folder.
TEST(GaugeFrame, picturesOfEveryKindWhenAskedFor)
{
    const QString folder = qEnvironmentVariable("KV_GAUGE_FRAME_SHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "KV_GAUGE_FRAME_SHOTS names no folder";
    QDir().mkpath(folder);
    QObject owner;
    auto *zero = new QAction("Zero", &owner);
    auto *grossNet = new QAction("Gross/Net", &owner);
    auto *tare = new QAction("Tare", &owner);
    auto *units = new QAction("Units", &owner);
    for (int kind = 0; kind <= 7; ++kind) {
        TFrameDisplayTcxGaugeControl frame(nullptr, GaugeScaleKind(kind));
        frame.resize(360, 320);
        frame.SetCaptionText(QStringLiteral("Scale of kind %1").arg(kind));
        frame.SetCaptionVisible(true);
        frame.BindCommandButtons(zero, grossNet, tare, units);
        frame.SetCommandButtonsVisible(true);
        frame.SetGettingStartedVisible(kind == 3);
        // A digital scale takes its value as text and a dial or bar as a number, so the type
        // decides which setter is called.
        if (auto *digital = dynamic_cast<kv::GaugeDigitalScale *>(frame.GetScale()))
            digital->setValue("12.345");
        else if (auto *q = dynamic_cast<kv::GaugeQuantitativeScale *>(frame.GetScale()))
            q->setValue(42.5f);
        if (frame.GetCaption())
            frame.GetCaption()->setText("42500");
        frame.show();
        kvtest::waitFor([&] { return frame.isVisible(); });
        EXPECT_TRUE(frame.grab().save(QStringLiteral("%1/gauge-frame-kind%2.png").arg(folder).arg(kind)));
    }
}

#include "KvFrameDisplayTcxGaugeControlTest.moc"
