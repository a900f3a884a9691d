// The application object's event dispatch: which events start an operator
// action of their own, with its one busy time-out for another program's lock.
// The tests run inside the program's own application object (see main below).
#include "platform/db/Connection.h"
#include "ui/KvWinMain.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>

namespace {

const QEvent::Type kProbeEvent = static_cast<QEvent::Type>(QEvent::User + 1);

// Notes the waiting budget under which each event reaches it (-1: none) and
// runs an optional action inside the handler.
class BudgetProbe : public QObject
{
public:
    qint64 seen = -2;
    std::function<void()> inside;

protected:
    bool event(QEvent *e) override
    {
        seen = kvdb::WaitBudget::remaining();
        if (inside)
            inside();
        e->accept();
        return true;
    }
};

// The budget an event of this kind gets when it is delivered while an
// action that may not wait (a 0 ms budget) is being handled.
qint64 budgetNestedInALook(QEvent &nested)
{
    BudgetProbe outer;
    BudgetProbe inner;
    outer.inside = [&] {
        const kvdb::WaitBudget look(0);
        QCoreApplication::sendEvent(&inner, &nested);
    };
    QEvent start(kProbeEvent);
    QCoreApplication::sendEvent(&outer, &start);
    return inner.seen;
}

struct NestedCase
{
    const char *name;
    std::function<std::unique_ptr<QEvent>()> make;
    bool ownAction; // true: a new action with a whole busy time-out
};

void PrintTo(const NestedCase &c, std::ostream *os) { *os << c.name; }

class NestedEventTest : public ::testing::TestWithParam<NestedCase>
{
};

TEST(ApplicationDispatch, anEventFromTheLoopIsAnActionWithOneBusyTimeOut)
{
    BudgetProbe probe;
    QEvent e(kProbeEvent);
    QCoreApplication::sendEvent(&probe, &e);
    EXPECT_EQ(probe.seen, kvdb::kDefaultBusyTimeoutMs);
}

TEST_P(NestedEventTest, onlyWhatAPersonDoesStartsAnActionInsideAnother)
{
    const NestedCase &c = GetParam();
    const std::unique_ptr<QEvent> nested = c.make();
    EXPECT_EQ(budgetNestedInALook(*nested), c.ownAction ? kvdb::kDefaultBusyTimeoutMs : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NestedEventTest,
    ::testing::Values(
        NestedCase{"timerOrPostedEvent", [] { return std::make_unique<QEvent>(kProbeEvent); }, false},
        NestedCase{"keyPress",
                   [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier); }, true},
        NestedCase{"mouseClick",
                   [] {
                       return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                   },
                   true}),
    [](const ::testing::TestParamInfo<NestedCase> &kind) { return kind.param.name; });

// The status pages answer on threads of their own, whose events pass through
// the same application object. However many there are, and whenever they come,
// every event the main thread handles from its loop stays an action of its own,
// and the other threads' events get no budget.
TEST(ApplicationDispatch, eventsOnOtherThreadsLeaveTheMainThreadsActionsAlone)
{
    constexpr int kRounds = 300000;
    std::atomic<int> workerRounds{0};
    std::atomic<int> workerBudgets{0};
    std::atomic<bool> stop{false};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        BudgetProbe probe;
        QEvent e(kProbeEvent);
        while (!stop.load()) {
            QCoreApplication::sendEvent(&probe, &e);
            if (probe.seen != -1)
                ++workerBudgets;
            ++workerRounds;
        }
    }));
    worker->start();

    BudgetProbe probe;
    QEvent e(kProbeEvent);
    int rounds = 0;
    int withoutBudget = 0;
    // Both threads run their full share at the same time, however the
    // machine schedules them.
    while (rounds < kRounds || workerRounds.load() < kRounds) {
        probe.seen = -2;
        QCoreApplication::sendEvent(&probe, &e);
        if (probe.seen != kvdb::kDefaultBusyTimeoutMs)
            ++withoutBudget;
        ++rounds;
    }
    stop = true;
    worker->wait();

    EXPECT_EQ(withoutBudget, 0) << "of " << rounds << " events on the main thread";
    EXPECT_EQ(workerBudgets.load(), 0);
    QCoreApplication::sendEvent(&probe, &e);
    EXPECT_EQ(probe.seen, kvdb::kDefaultBusyTimeoutMs);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TKvApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
