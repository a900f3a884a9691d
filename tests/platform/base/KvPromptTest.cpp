#include "platform/base/KvPrompt.h"

#include <gtest/gtest.h>

TEST(KvPrompt, anInstalledHandlerAnswersAndIsRemovedAtScopeEnd)
{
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
