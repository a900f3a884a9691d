/*
 * Sends alerts to a manager and looks at the window that results. A first alert opens a window;
 * later ones join it as further messages until it closes, after which a new window begins. The
 * tests find the labels and buttons by object name, so those names are part of what is checked.
 * Images come from a list given directly or from a source function asked by the manager, and the
 * lists may be replaced while the manager lives. Closing by time and by the pointer leaving needs
 * a running event loop, which the waits supply.
 */
#include "platform/widgets/KvAlertWindow.h"
#include "platform/widgets/KvImageList.h"

#include "KvTestSupport.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The list holds one red image, so index 0 is valid and any other index is not.
class AlertWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QPixmap red(16, 16);
        red.fill(Qt::red);
        images.add(QIcon(red));
        // The manager receives a bare pointer. The list is declared before the manager and so is
        // destroyed after it.
        manager.options().images = &images;
    }

    QString label(kv::AlertWindow *w, const char *name)
    {
        // A name that matches no label would give a null pointer here, so a renamed label ends the
        // test with a crash and not with a failed comparison.
        return w->findChild<QLabel *>(QString::fromLatin1(name))->text();
    }

    kv::ImageList images;
    kv::AlertWindowManager manager;
};

TEST_F(AlertWindowTest, aSecondAlertJoinsTheOpenWindowAndBecomesCurrent)
{
    manager.show(QStringLiteral("Scale 1"), QStringLiteral("127.0.0.1:10001 is open"), 0);
    ASSERT_EQ(manager.windowCount(), 1);
    kv::AlertWindow *w = manager.windows().first();
    EXPECT_EQ(label(w, "caption"), QStringLiteral("Scale 1"));
    // Asks whether the label would show if its window did, so the answer does not depend on the
    // window being on screen.
    EXPECT_FALSE(w->findChild<QWidget *>(QStringLiteral("position"))->isVisibleTo(w));

    manager.show(QStringLiteral("Scale 1"), QStringLiteral("127.0.0.1:10001 is closed"), 0);
    ASSERT_EQ(manager.windowCount(), 1);
    // The same count could also come from one window replaced by another; the same address shows
    // that it was kept.
    EXPECT_EQ(manager.windows().first(), w);
    EXPECT_EQ(w->messageCount(), 2);
    EXPECT_EQ(w->currentIndex(), 1);
    EXPECT_EQ(label(w, "text"), QStringLiteral("127.0.0.1:10001 is closed"));
    EXPECT_EQ(label(w, "position"), QStringLiteral("2 of 2"));
    EXPECT_TRUE(w->findChild<QWidget *>(QStringLiteral("position"))->isVisibleTo(w));
}

TEST_F(AlertWindowTest, theNavigationStepsThroughTheMessages)
{
    // The image index -1 means no image, and the last text shown is the current one.
    for (const char *text : {"one", "two", "three"})
        manager.show(QString(), QString::fromLatin1(text), -1);
    kv::AlertWindow *w = manager.windows().first();
    auto *previous = w->findChild<QToolButton *>(QStringLiteral("previous"));
    auto *next = w->findChild<QToolButton *>(QStringLiteral("next"));
    // The newest message, 3 of 3, is current, so there is nothing further ahead.
    EXPECT_FALSE(next->isEnabled());
    // Two clicks lead from "three" over "two" to "one".
    previous->click();
    previous->click();
    EXPECT_EQ(label(w, "text"), QStringLiteral("one"));
    EXPECT_EQ(label(w, "position"), QStringLiteral("1 of 3"));
    EXPECT_FALSE(previous->isEnabled());
    // The button is disabled by now, and click() on a disabled button does nothing.
    previous->click(); // stays on the first
    EXPECT_EQ(w->currentIndex(), 0);
    next->click();
    EXPECT_EQ(label(w, "text"), QStringLiteral("two"));
}

TEST_F(AlertWindowTest, theImageComesFromTheListAndAnUnknownIndexShowsNone)
{
    manager.show(QStringLiteral("a"), QStringLiteral("b"), 0);
    kv::AlertWindow *w = manager.windows().first();
    auto *imageLabel = w->findChild<QLabel *>(QStringLiteral("image"));
    ASSERT_NE(imageLabel, nullptr);
    EXPECT_TRUE(imageLabel->isVisibleTo(w));
    // The image is compared with nothing here; that some picture was set is enough.
    EXPECT_FALSE(imageLabel->pixmap().isNull());
    // The list has one entry, so 99 is far out of range. The window is reused, and the picture of
    // the previous message must not stay in sight.
    manager.show(QStringLiteral("a"), QStringLiteral("c"), 99);
    EXPECT_FALSE(imageLabel->isVisibleTo(w));
}

TEST_F(AlertWindowTest, aManagerWithoutImagesAsksItsSourceWhenAWindowOpens)
{
    const kv::ImageList *list = manager.options().images;
    // Takes the direct list away so that the source function is the one way left to an image.
    manager.options().images = nullptr;
    int asked = 0;
    manager.options().imageSource = [list, &asked] {
        ++asked;
        return list;
    };
    manager.show(QStringLiteral("a"), QStringLiteral("b"), 0);
    manager.show(QStringLiteral("a"), QStringLiteral("c"), 0); // joins the open window
    // Two alerts and one question: the second alert found the window open and used what it had.
    EXPECT_EQ(asked, 1);
    kv::AlertWindow *w = manager.windows().first();
    auto *imageLabel = w->findChild<QLabel *>(QStringLiteral("image"));
    ASSERT_NE(imageLabel, nullptr);
    EXPECT_FALSE(imageLabel->pixmap().isNull());
}

QColor shownColour(kv::AlertWindow *w)
{
    const QPixmap shown = w->findChild<QLabel *>(QStringLiteral("image"))->pixmap();
    // A pixel from the middle of the 16 by 16 picture. Without a picture the result is an invalid
    // colour, which equals none of the expected ones.
    return shown.isNull() ? QColor() : shown.toImage().pixelColor(8, 8);
}

std::unique_ptr<kv::ImageList> listOf(Qt::GlobalColor colour)
{
    auto list = std::make_unique<kv::ImageList>();
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    list->add(QIcon(pixmap));
    return list;
}

// The image lists can be freed and made anew while the manager lives on: the
// open window and the next one draw from the list that lives then.
TEST(AlertWindowImages, aListMadeAnewServesTheOpenWindowAndTheNextOne)
{
    // Declared before the manager, so the list of the moment outlives it.
    std::unique_ptr<kv::ImageList> current = listOf(Qt::red);
    kv::AlertWindowManager manager;
    manager.options().displayTimeMs = 0;
    // Captures the owning pointer by reference, so each call gives the list held at that time and
    // not the first one.
    manager.options().imageSource = [&current] { return current.get(); };
    // Set as well as the source. After the first exchange this address belongs to a freed list, so
    // the drawing has to go by the source.
    manager.options().images = current.get();
    manager.show(QStringLiteral("a"), QStringLiteral("first"), 0);
    ASSERT_EQ(manager.windowCount(), 1);
    // A guarded pointer: it turns null if the window is deleted, and the comparison below then
    // fails cleanly.
    QPointer<kv::AlertWindow> first = manager.windows().first();
    EXPECT_EQ(shownColour(first), QColor(Qt::red));

    current = listOf(Qt::blue); // made before the old one goes: another address
    manager.show(QStringLiteral("a"), QStringLiteral("second"), 0); // joins the open window
    ASSERT_EQ(manager.windows(), QList<kv::AlertWindow *>{first.data()});
    // Joining the window is not enough; its picture has to come from the new list too.
    EXPECT_EQ(shownColour(first), QColor(Qt::blue));

    first->close();
    current = listOf(Qt::green);
    manager.show(QStringLiteral("a"), QStringLiteral("third"), 0);
    // One window, not two: the closed one has left the manager's list by the time the third alert
    // is counted.
    ASSERT_EQ(manager.windowCount(), 1);
    EXPECT_EQ(shownColour(manager.windows().first()), QColor(Qt::green));
}

TEST_F(AlertWindowTest, theWindowClosesAfterItsDisplayTimeAndTheNextAlertOpensANewOne)
{
    manager.options().displayTimeMs = 50;
    manager.show(QStringLiteral("a"), QStringLiteral("first"), 0);
    ASSERT_EQ(manager.windowCount(), 1);
    // The window has 50 ms to live, and the wait allows up to 5 seconds so that a slow machine
    // does not fail the test.
    EXPECT_TRUE(kvtest::waitFor([this] { return manager.windowCount() == 0; }, 5000));
    manager.show(QStringLiteral("a"), QStringLiteral("second"), 0);
    ASSERT_EQ(manager.windowCount(), 1);
    // A count of 1 shows that the messages of the closed window were not carried over.
    EXPECT_EQ(manager.windows().first()->messageCount(), 1);
}

TEST_F(AlertWindowTest, showingRunsNoPendingEvents)
{
    bool ran = false;
    QObject context;
    // Queued before the alerts are shown, so it would run as soon as show() let the event loop
    // turn.
    QMetaObject::invokeMethod(
        &context, [&ran] { ran = true; }, Qt::QueuedConnection);
    manager.show(QStringLiteral("a"), QStringLiteral("first"), 0);
    manager.show(QStringLiteral("a"), QStringLiteral("second"), 0);
    EXPECT_FALSE(ran);
    // Shows that the call really was pending; without this the check above could pass because it
    // was never queued.
    EXPECT_TRUE(kvtest::waitFor([&ran] { return ran; }, 5000));
}

TEST_F(AlertWindowTest, theWindowIsNonModalAndTakesNoFocus)
{
    manager.show(QStringLiteral("a"), QStringLiteral("b"), 0);
    kv::AlertWindow *w = manager.windows().first();
    EXPECT_EQ(w->windowModality(), Qt::NonModal);
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
    // The size when the options leave it alone.
    EXPECT_EQ(w->size(), QSize(300, 150));
}

} // namespace

namespace {

TEST(AlertWindowHover, thePointerOnTheWindowKeepsItOpenUntilItLeaves)
{
    kv::AlertWindowManager manager;
    manager.options().displayTimeMs = 30;
    manager.show(QStringLiteral("a"), QStringLiteral("b"), -1);
    kv::AlertWindow *w = manager.windows().first();
    // Sent to the window directly, so the test needs no real pointer over it.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(w, &enter);
    // Well past the display time the window is still there.
    kvtest::waitFor([] { return false; }, 200);
    EXPECT_EQ(manager.windowCount(), 1);
    // The display time had passed long before, so what closes the window now has to be set off by
    // this event.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w, &leave);
    EXPECT_TRUE(kvtest::waitFor([&manager] { return manager.windowCount() == 0; }, 5000));
}

} // namespace
