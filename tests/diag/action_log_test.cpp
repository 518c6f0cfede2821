/*
 * Checks a log of recent actions that sits behind a lock and holds 50 entries at most. Writing to
 * it and copying it react differently once the lock is poisoned: log_action reports an error,
 * while snapshot_nowait answers with an empty list.
 */
#include "diag/action_log.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ActionLog, KeepsTheLatestFifty)
{
    diag::ActionLogState state;
    for (int i = 1; i <= 51; ++i)
        ASSERT_TRUE(state.log_action("acao-" + std::to_string(i), std::nullopt));
    auto entries = state.snapshot_nowait();
    ASSERT_EQ(entries.size(), 50u);
    // The 51st entry pushed out the oldest, acao-1; the rest keep their order from old to new.
    EXPECT_EQ(entries.front().action, "acao-2");
    EXPECT_EQ(entries.back().action, "acao-51");
}

TEST(ActionLog, DetailsAreKeptAsGivenOrEmpty)
{
    diag::ActionLogState state;
    ASSERT_TRUE(state.log_action("a", std::nullopt));
    ASSERT_TRUE(state.log_action("b", std::string()));
    ASSERT_TRUE(state.log_action("c", std::string(" {\"x\":1} ")));
    auto entries = state.snapshot_nowait();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].details, "");
    EXPECT_EQ(entries[1].details, "");
    EXPECT_EQ(entries[2].details, " {\"x\":1} ");
    // The timestamp comes from the entry itself, since its value changes from run to run.
    EXPECT_EQ(diag::to_json(entries[2]).dump(), R"({"action":"c","details":" {\"x\":1} ","timestamp":")" + entries[2].timestamp + "\"}");
}

TEST(ActionLog, ASnapshotNeverWaitsForTheLock)
{
    diag::ActionLogState state;
    ASSERT_TRUE(state.log_action("a", std::nullopt));
    // Held by this very thread: the copy gives up at once instead of deadlocking.
    auto inside = state.handle()->with([&](diag::ActionLog&) { return state.snapshot_nowait().size(); });
    ASSERT_TRUE(inside);
    // Zero here means that the lock was taken, not that the log is empty, and a caller cannot tell
    // the two apart from the result.
    EXPECT_EQ(*inside, 0u);
    EXPECT_EQ(state.snapshot_nowait().size(), 1u);
}

TEST(ActionLog, APoisonedLogRefusesAndSnapshotsEmpty)
{
    diag::ActionLogState state;
    ASSERT_TRUE(state.log_action("a", std::nullopt));
    state.handle()->poison();
    auto refused = state.log_action("b", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Erro ao acessar action log: poisoned lock: another task failed inside");
    EXPECT_TRUE(state.snapshot_nowait().empty());
}

}
