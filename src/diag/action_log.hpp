#pragma once

#include "util/poison_mutex.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace diag {

inline constexpr size_t ACTION_LOG_CAPACITY = 50;

// One operator action as the console reported it.
struct ActionEntry {
    std::string action;
    std::string details; // "" when the action came without details
    std::string timestamp; // RFC 3339 UTC, when the back end recorded it
};

nlohmann::ordered_json to_json(const ActionEntry& entry);

// The latest operator actions, oldest first, never more than 50. Kept in memory
// only: it exists to tell a crash report what the operator had just done.
class ActionLog {
public:
    void append(ActionEntry entry);
    const std::deque<ActionEntry>& entries() const { return m_entries; }

private:
    std::deque<ActionEntry> m_entries;
};

using LockedActionLog = util::Poisonable<ActionLog>;

// The managed state of the action log: a shared handle to the one locked log,
// the same handle the crash capture reads.
class ActionLogState {
public:
    ActionLogState();
    explicit ActionLogState(std::shared_ptr<LockedActionLog> log);

    const std::shared_ptr<LockedActionLog>& handle() const { return m_log; }

    // Waits for the lock. Error "Erro ao acessar action log: {}" when an earlier
    // holder failed inside it; nothing is recorded then. Any thread.
    VoidResult log_action(std::string action, std::optional<std::string> details);

    // A copy of the log when its lock is free right now; empty when it is held
    // (by any thread, the caller's included) or poisoned. Never waits.
    std::vector<ActionEntry> snapshot_nowait() const;

private:
    std::shared_ptr<LockedActionLog> m_log;
};

// The process's action log: the crash capture and the application context
// share it, so a crash report sees what the commands recorded.
const std::shared_ptr<ActionLogState>& process_action_log();

}
