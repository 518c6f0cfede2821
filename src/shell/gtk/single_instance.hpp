#pragma once

#include <functional>
#include <memory>
#include <string>

// One running copy per user session: the first process owns the application's
// name on the session bus; a later one asks it to come forward and ends.
namespace shell::gtk {

class SingleInstance {
public:
    enum class Role {
        Primary,     // we own the name; activations from later launches reach us
        Secondary,   // another copy runs and has been asked to come forward
        Unprotected, // no session bus (or the name could not be claimed): run anyway
    };

    // Main thread, before any window or data directory exists. For a Secondary
    // the activation has been delivered (and handled) when this returns.
    static std::unique_ptr<SingleInstance> claim(const std::string& application_id);
    ~SingleInstance();

    Role role() const { return m_role; }

    // Main thread. Called, on the main loop, for every later launch.
    void on_activate(std::function<void()> handler);

    // Main thread. Gives up the name so that a restarted copy can take it at once.
    void release();

    struct Impl;

private:
    explicit SingleInstance(std::unique_ptr<Impl> impl, Role role);
    std::unique_ptr<Impl> m_impl;
    Role m_role;
};

}
