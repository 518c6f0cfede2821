/*
 * Starts, replaces and stops the one running server and keeps the saved settings in step with it.
 * Each changing operation holds m_order until it returns, so its settings writes cannot mix with
 * those of another. m_lock guards m_running alone and is taken after m_order. It stays held while
 * a server is built, so core() and running() wait for the outcome, but it is released before
 * settings are written.
 */
#include "remote/remote_state.hpp"

#include "remote/log.hpp"

namespace remote {

// A failed write is logged and the remaining pairs are still tried. The caller is not told, so the
// running server may differ from what restore finds later.
void persist(SettingsStore& store, const std::vector<std::pair<std::string, std::string>>& pairs)
{
    for (const auto& [key, value] : pairs) {
        if (auto written = store.set(key, value); !written)
            log("could not persist " + key + ": " + printable(written.error()));
    }
}

Result<RemoteState::Started> RemoteState::start(SettingsStore& store, CoreFactory& factory,
    std::optional<net::Ipv4> interface, std::optional<std::string> password)
{
    std::optional<PasswordHash> hash;
    // An empty password counts as none.
    if (password && !password->empty())
        hash = PasswordHash::create(*password);

    std::lock_guard order(m_order);
    std::shared_ptr<Core> core;
    {
        std::lock_guard lock(m_lock);
        // With a server already running its Core is returned with false; the interface and
        // password passed in are ignored and nothing is saved.
        if (m_running)
            return Started { m_running->core, false };
        // Fallback::No makes an unavailable asked address an error for the caller, whereas restore
        // uses ToAuto and accepts another interface.
        auto built = factory.build({ interface, net::Fallback::No, hash });
        if (!built)
            return make_error(built.error());
        core = built->core;
        m_running = std::move(*built);
    }
    persist(store,
        {
            { SETTING_ENABLED, "true" },
            { SETTING_INTERFACE, interface ? interface->to_string() : std::string() },
            { SETTING_PASSWORD_HASH, core->sessions().stored_hash().value_or(std::string()) },
        });
    return Started { core, true };
}

Result<bool> RemoteState::restore(SettingsStore& store, CoreFactory& factory)
{
    std::lock_guard order(m_order);
    if (store.get(SETTING_ENABLED) != std::optional<std::string>("true"))
        return false;
    std::optional<net::Ipv4> interface;
    // A saved address that does not parse leaves interface empty, just like no saved address.
    if (auto saved = store.get(SETTING_INTERFACE); saved && !saved->empty())
        interface = net::parse_ipv4(*saved);
    std::optional<PasswordHash> hash;
    if (auto stored = store.get(SETTING_PASSWORD_HASH); stored && !stored->empty()) {
        hash = PasswordHash::from_stored(*stored);
        // Going on with an empty hash would look the same as having no password saved, so a
        // damaged one stops the restore.
        if (!hash)
            return make_error("stored password hash is corrupt");
    }
    std::lock_guard lock(m_lock);
    if (m_running)
        return false;
    auto built = factory.build({ interface, net::Fallback::ToAuto, hash });
    if (!built)
        return make_error(built.error());
    m_running = std::move(*built);
    return true;
}

Result<std::shared_ptr<Core>> RemoteState::set_interface(SettingsStore& store, CoreFactory& factory, net::Ipv4 ip)
{
    std::lock_guard order(m_order);
    std::shared_ptr<Core> core;
    {
        std::lock_guard lock(m_lock);
        if (!m_running)
            return make_error("remote is not running");
        // The hash and address must be taken from the old Core before it is dropped. It is stopped
        // before the new one is built, and m_lock hides the gap from readers.
        auto old = std::move(*m_running);
        m_running.reset();
        std::optional<PasswordHash> hash;
        if (auto stored = old.core->sessions().stored_hash())
            hash = PasswordHash::from_stored(*stored);
        auto old_ip = old.core->chosen_ip();
        old.core->stop();

        auto built = factory.build({ ip, net::Fallback::No, hash });
        if (!built) {
            // Tries to return to the old address, or to an automatic choice. The first error is
            // reported even if this works, and the saved interface stays unchanged; if it fails
            // too, nothing is running.
            if (auto again = factory.build({ old_ip, net::Fallback::ToAuto, hash }))
                m_running = std::move(*again);
            return make_error(built.error());
        }
        core = built->core;
        m_running = std::move(*built);
    }
    persist(store, { { SETTING_INTERFACE, ip.to_string() } });
    return core;
}

void RemoteState::stop(SettingsStore& store)
{
    std::lock_guard order(m_order);
    std::optional<Running> running;
    {
        std::lock_guard lock(m_lock);
        running = std::move(m_running);
        // A moved-from optional still holds a value, so without the reset core() would go on
        // reporting a server.
        m_running.reset();
    }
    if (running) {
        running->core->stop();
        log("stopped (interface " + printable(running->interface_name) + ")");
    }
    // Written even when nothing was running, so a later restore does not start a server.
    persist(store,
        {
            { SETTING_ENABLED, "false" },
            { SETTING_INTERFACE, "" },
            { SETTING_PASSWORD_HASH, "" },
        });
}

VoidResult RemoteState::set_password(SettingsStore& store, std::optional<std::string> password)
{
    std::lock_guard order(m_order);
    // The shared pointer keeps the Core alive once core() has released m_lock, and m_order keeps
    // stop and set_interface from replacing it meanwhile.
    auto running = core();
    if (!running)
        return make_error("remote is not running");
    // The new password is set before the kick generation is raised, so a reaction to the kick
    // already meets the new one.
    running->sessions().set_password(password);
    running->raise_kick_generation();
    if (running->config().host)
        running->config().host->emit_code_rotated();
    persist(store, { { SETTING_PASSWORD_HASH, running->sessions().stored_hash().value_or(std::string()) } });
    log("password changed, sessions invalidated");
    return {};
}

std::shared_ptr<Core> RemoteState::core() const
{
    std::lock_guard lock(m_lock);
    return m_running ? m_running->core : nullptr;
}

std::optional<Running> RemoteState::running() const
{
    std::lock_guard lock(m_lock);
    // Returns a copy, which may be out of date as soon as the lock is released.
    return m_running;
}

}
