/*
 * Checks the three ways a prompt gets its answer: from an installed handler, from the leaving
 * state, or from a real message box. The leaving state comes first and bypasses the handler; with
 * neither in force a modal box opens and blocks until a button is clicked.
 */
#include "platform/base/KvPrompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

TEST(KvPrompt, anInstalledHandlerAnswersAndIsRemovedAtScopeEnd)
{
    // Lives outside the handler's scope, so the request can still be examined after the handler is
    // gone.
    kv::PromptRequest seen;
    {
        kv::ScopedPromptHandler answer([&](const kv::PromptRequest &r) {
            seen = r;
            return kv::PromptButton::No;
        });
        const auto result = kv::prompt({kv::PromptKind::Confirmation, "Delete", "Delete Scale1?",
                                        {kv::PromptButton::Yes, kv::PromptButton::No}, kv::PromptButton::No});
        EXPECT_EQ(result, kv::PromptButton::No);
    }
    EXPECT_EQ(seen.text, "Delete Scale1?");
    EXPECT_EQ(seen.defaultButton, kv::PromptButton::No);
}

// Once the program leaves, nobody is asked: not the person, not an installed
// handler. The prompt is logged with its caption and text and answered Close.
TEST(KvPrompt, whileLeavingThePromptIsLoggedAndAnsweredClose)
{
    // Qt takes a plain function pointer as message handler, so the lambda cannot capture; a static
    // is reachable without it. It is cleared because it would keep its text if the test ran again
    // in the same process.
    static QString logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { logged += message; });
    int asked = 0;
    kv::ScopedPromptHandler answer([&](const kv::PromptRequest &) {
        ++asked;
        return kv::PromptButton::Ok;
    });
    kv::setLeaving(true);
    const auto whileLeaving = kv::prompt({kv::PromptKind::Error, "Kilvora", "database is locked"});
    // The leaving flag and the message handler are reset before the first check, so failure output
    // and later prompts run under normal conditions.
    kv::setLeaving(false);
    qInstallMessageHandler(previous);
    EXPECT_EQ(whileLeaving, kv::PromptButton::Close);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(logged.contains(QStringLiteral("Kilvora")) && logged.contains(QStringLiteral("database is locked")))
        << qPrintable(logged);
    // The same handler is still installed and answers again, which shows that leaving had only
    // bypassed it.
    EXPECT_EQ(kv::prompt({kv::PromptKind::Error, "Kilvora", "later"}), kv::PromptButton::Ok);
    EXPECT_EQ(asked, 1);
}

TEST(KvPrompt, aButtonCanCarryWordsOfItsOwn)
{
    QStringList shown;
    // The prompt below blocks, so the click is queued first and runs inside the box's own event
    // loop.
    QTimer::singleShot(0, [&shown] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton *b : box->buttons())
            shown << b->text().remove(QLatin1Char('&'));
        // The button is found by its standard role although it reads "Wait": new words change the
        // text, not the answer.
        box->button(QMessageBox::Retry)->click();
    });
    const auto result = kv::prompt({kv::PromptKind::Warning, "Mail", "An email is being sent.",
                                    {kv::PromptButton::Retry, kv::PromptButton::Abort}, kv::PromptButton::Retry},
                                   nullptr, {{kv::PromptButton::Retry, QStringLiteral("Wait")}});
    EXPECT_EQ(result, kv::PromptButton::Retry);
    EXPECT_TRUE(shown.contains(QStringLiteral("Wait"))) << shown.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Abort")));
}
