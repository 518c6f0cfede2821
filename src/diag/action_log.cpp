/*
 * Keeps a short history of operator actions behind one lock, for a crash report to read.
 * log_action waits for the lock and appends; snapshot_nowait only tries for it, since a failing
 * thread may already hold it. process_action_log hands out one shared instance.
 */
#include "diag/action_log.hpp"

#include "util/timestamps.hpp"

namespace diag {

nlohmann::ordered_json to_json(const ActionEntry& entry)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["action"] = entry.action;
    out["details"] = entry.details;
    out["timestamp"] = entry.timestamp;
    return out;
}

void ActionLog::append(ActionEntry entry)
{
    // Room is made before the push, so the size stays within the capacity: at 50 entries the
    // oldest goes and the new one makes 50 again.
    while (m_entries.size() >= ACTION_LOG_CAPACITY)
        m_entries.pop_front();
    m_entries.push_back(std::move(entry));
}

ActionLogState::ActionLogState()
    : m_log(std::make_shared<LockedActionLog>())
{
}

ActionLogState::ActionLogState(std::shared_ptr<LockedActionLog> log)
    : m_log(std::move(log))
{
}

VoidResult ActionLogState::log_action(std::string action, std::optional<std::string> details)
{
    // The time is taken before the wait for the lock.
    ActionEntry entry { std::move(action), details ? std::move(*details) : std::string(), util::rfc3339_utc_now() };
    auto done = m_log->with([&](ActionLog& log) { log.append(std::move(entry)); });
    if (!done)
        return error_with("Erro ao acessar action log", done.error());
    return {};
}

std::vector<ActionEntry> ActionLogState::snapshot_nowait() const
{
    auto copied = m_log->try_with([](ActionLog& log) {
        return std::vector<ActionEntry>(log.entries().begin(), log.entries().end());
    });
    if (!copied)
        return {};
    return std::move(*copied);
}

const std::shared_ptr<ActionLogState>& process_action_log()
{
    // Never destroyed: the crash capture may read it while the process ends.
    static const auto* log = new std::shared_ptr<ActionLogState>(std::make_shared<ActionLogState>());
    return *log;
}

}
