/*
 * Checks that starting, stopping, restoring, moving and changing the password keep the running
 * server and its three stored settings in step. Each test gives RemoteState two fakes: a store
 * that records its writes and a factory that builds a Core from a fixed interface list. The
 * outcome is then read from the returned value, from the store and from the Core itself. The last
 * test does this with several threads calling at once.
 */
#include "remote/remote_state.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

using remote::BuildRequest;
using remote::Core;
using remote::CoreConfig;
using remote::RemoteState;
using remote::Running;
using remote::net::Ipv4;

Ipv4 v4(const char* text)
{
    return boost::asio::ip::make_address_v4(text);
}

// Settings in memory, with writes recorded in order.
class MemoryStore final : public remote::SettingsStore {
public:
    std::optional<std::string> get(const std::string& key) override
    {
        // The racing test calls in from several threads. Tests read values and writes directly,
        // without the lock, only while no other thread runs.
        std::lock_guard lock(mutex);
        auto it = values.find(key);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    }
    // A refused write leaves both the map and the record untouched, so writes lists just the
    // settings that were stored, in the order they came.
    VoidResult set(const std::string& key, const std::string& value) override
    {
        std::lock_guard lock(mutex);
        if (key == failing_key)
            return make_error("disk full");
        values[key] = value;
        writes.push_back(key + "=" + value);
        return {};
    }

    std::mutex mutex;
    std::map<std::string, std::string> values;
    std::vector<std::string> writes;
    // Name of the one setting whose writes fail, to act out a full disk for a single key.
    std::string failing_key;
};

// Builds cores without sockets or tasks over a fixed interface list.
class FakeFactory final : public remote::CoreFactory {
public:
    // The request is recorded first, so attempts that find no interface are kept too. TRY leaves
    // the method with the error of choose_iface, which is how "interface not found" reaches the
    // callers. The list of builds has no lock, so RemoteState must not run two builds at the same
    // time.
    Result<Running> build(const BuildRequest& request) override
    {
        builds.push_back(request);
        auto iface = TRY(remote::net::choose_iface(interfaces, request.interface, std::nullopt, request.fallback));
        CoreConfig config;
        config.ip = iface.ip;
        config.netmask = iface.netmask;
        config.port = 8765;
        config.password = request.password;
        return Running { iface.name, Core::create(std::move(config)) };
    }

    std::vector<remote::net::Iface> interfaces { { "eth0", v4("192.168.1.5"), v4("255.255.255.0") },
        { "wlan0", v4("10.0.0.7"), v4("255.0.0.0") } };
    std::vector<BuildRequest> builds;
};

TEST(RemoteState, StartWritesTheThreeSettingsOnceAndKeepsARunningServer)
{
    RemoteState state;
    MemoryStore store;
    FakeFactory factory;
    // No address is given, and none is stored although an interface was picked: saving the address
    // of eth0 would tie later starts to it.
    auto first = state.start(store, factory, std::nullopt, std::string("segredo"));
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->started);
    EXPECT_EQ(store.values["remote_enabled"], "true");
    EXPECT_EQ(store.values["remote_interface"], "") << "an automatic start stays automatic";
    EXPECT_EQ(store.values["remote_password_hash"].size(), 97u);
    EXPECT_TRUE(first->core->sessions().has_password());

    // Counted before the second start, which asks for another address and another password. Both
    // are ignored while a server runs.
    auto writes = store.writes.size();
    auto again = state.start(store, factory, v4("10.0.0.7"), std::string("other"));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->started);
    EXPECT_EQ(again->core, first->core);
    EXPECT_EQ(store.writes.size(), writes) << "a second start writes nothing";

    state.stop(store);
    // The stop has to come first, as a start changes nothing while a server runs. The empty string
    // asks for a server without a password.
    auto plain = state.start(store, factory, v4("10.0.0.7"), std::string());
    ASSERT_TRUE(plain);
    EXPECT_EQ(store.values["remote_interface"], "10.0.0.7");
    EXPECT_EQ(store.values["remote_password_hash"], "") << "an earlier password is forgotten";
    EXPECT_FALSE(plain->core->sessions().has_password());
}

TEST(RemoteState, FailedStartWritesNothing)
{
    RemoteState state;
    MemoryStore store;
    FakeFactory factory;
    // No interface has this address. An explicit start does not fall back to another one, unlike a
    // restore.
    auto failed = state.start(store, factory, v4("192.168.9.9"), std::nullopt);
    EXPECT_EQ(failed.error(), "interface not found");
    EXPECT_TRUE(store.writes.empty());
    EXPECT_FALSE(state.core());
}

TEST(RemoteState, StopWritesOffEvenWithoutServerAndSurvivesAFailedWrite)
{
    RemoteState state;
    MemoryStore store;
    state.stop(store);
    EXPECT_EQ(store.writes, (std::vector<std::string> { "remote_enabled=false", "remote_interface=", "remote_password_hash=" }));

    FakeFactory factory;
    auto started = state.start(store, factory, std::nullopt, std::string("x"));
    ASSERT_TRUE(started);
    // The middle one of the three writes fails, so the test sees both the write before it and the
    // attempt after it.
    store.failing_key = "remote_interface";
    store.writes.clear();
    state.stop(store);
    EXPECT_EQ(store.writes, (std::vector<std::string> { "remote_enabled=false", "remote_password_hash=" }))
        << "the next pair is still written";
    EXPECT_TRUE(started->core->shutdown_signal().fired());
    EXPECT_EQ(started->core->sessions().key(), "");
}

TEST(RemoteState, RestoreFollowsTheStoredSettings)
{
    struct Row {
        const char* name;
        std::map<std::string, std::string> settings;
        std::string outcome; // "started", "not", or the error
        std::optional<std::string> interface;
    };
    auto hash = remote::PasswordHash::create("x").to_stored();
    // Only the exact text true enables the server. An address that is unreadable or gone falls
    // back to the automatic choice, but a damaged hash is an error, since going on would mean
    // running without the password that was set.
    const Row rows[] = {
        { "absent", {}, "not", std::nullopt },
        { "capitals", { { "remote_enabled", "TRUE" } }, "not", std::nullopt },
        { "digit", { { "remote_enabled", "1" } }, "not", std::nullopt },
        { "automatic", { { "remote_enabled", "true" } }, "started", "eth0" },
        { "saved", { { "remote_enabled", "true" }, { "remote_interface", "10.0.0.7" } }, "started", "wlan0" },
        { "unreadable address", { { "remote_enabled", "true" }, { "remote_interface", "10.0.0" } }, "started", "eth0" },
        { "vanished address", { { "remote_enabled", "true" }, { "remote_interface", "192.168.7.7" } }, "started",
            "eth0" },
        { "hash", { { "remote_enabled", "true" }, { "remote_password_hash", hash } }, "started", "eth0" },
        { "corrupt hash", { { "remote_enabled", "true" }, { "remote_password_hash", hash.substr(1) } },
            "stored password hash is corrupt", std::nullopt },
    };
    for (const auto& row : rows) {
        RemoteState state;
        MemoryStore store;
        // Filled directly and not through set, so that writes shows only what restore itself
        // writes.
        store.values = row.settings;
        FakeFactory factory;
        auto restored = state.restore(store, factory);
        std::string outcome = !restored ? restored.error() : (*restored ? "started" : "not");
        EXPECT_EQ(outcome, row.outcome) << row.name;
        EXPECT_TRUE(store.writes.empty()) << row.name << ": restore writes nothing";
        if (row.interface) {
            ASSERT_TRUE(state.running()) << row.name;
            EXPECT_EQ(state.running()->interface_name, *row.interface) << row.name;
        }
    }
}

TEST(RemoteState, SetInterfaceMovesOrFallsBack)
{
    RemoteState state;
    MemoryStore store;
    FakeFactory factory;
    EXPECT_EQ(state.set_interface(store, factory, v4("10.0.0.7")).error(), "remote is not running");

    auto started = state.start(store, factory, v4("192.168.1.5"), std::string("pw"));
    ASSERT_TRUE(started);
    auto old = started->core;
    auto moved = state.set_interface(store, factory, v4("10.0.0.7"));
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_TRUE(old->shutdown_signal().fired());
    EXPECT_EQ(store.values["remote_interface"], "10.0.0.7");
    EXPECT_TRUE((*moved)->sessions().has_password()) << "the password moves along";
    EXPECT_NE((*moved)->sessions().key(), old->sessions().key());

    // Cleared so that the check below sees the failed move alone. The server is built again on the
    // old address, and the caller still gets the error.
    store.writes.clear();
    auto failed = state.set_interface(store, factory, v4("192.168.9.9"));
    EXPECT_EQ(failed.error(), "interface not found");
    ASSERT_TRUE(state.running());
    EXPECT_EQ(state.running()->interface_name, "wlan0") << "back on the old address";
    EXPECT_TRUE(store.writes.empty());

    // With an empty list the way back fails as well, so an error from set_interface does not tell
    // by itself whether a server is still running.
    factory.interfaces.clear();
    EXPECT_EQ(state.set_interface(store, factory, v4("192.168.9.9")).error(), "interface not found");
    EXPECT_FALSE(state.core()) << "both builds failed: stopped";
}

TEST(RemoteState, SetPasswordRotatesAndPersists)
{
    RemoteState state;
    MemoryStore store;
    FakeFactory factory;
    EXPECT_EQ(state.set_password(store, std::string("x")).error(), "remote is not running");
    EXPECT_TRUE(store.writes.empty());

    auto started = state.start(store, factory, std::nullopt, std::nullopt);
    ASSERT_TRUE(started);
    auto core = started->core;
    // Key and generation are read before the change, as a new password must replace the one and
    // raise the other by exactly one.
    auto key = core->sessions().key();
    auto generation = core->kick_generation();
    ASSERT_TRUE(state.set_password(store, std::string("nova")));
    EXPECT_EQ(store.values["remote_password_hash"], *core->sessions().stored_hash());
    EXPECT_NE(core->sessions().key(), key);
    EXPECT_EQ(core->kick_generation(), generation + 1);
    ASSERT_TRUE(state.set_password(store, std::string()));
    EXPECT_EQ(store.values["remote_password_hash"], "");
}

// Starts and stops racing from many threads: whatever the interleaving, the
// settings end up describing the server that runs.
TEST(RemoteState, SettingsMatchTheServerAfterRacingStartsAndStops)
{
    for (int round = 0; round < 50; ++round) {
        RemoteState state;
        MemoryStore store;
        FakeFactory factory;
        std::vector<std::thread> threads;
        // t is captured by value because the loop changes it while earlier threads still run.
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 20; ++i) {
                    // The sum picks the call, which puts the threads out of step: at i = 0 thread
                    // 0 stops, thread 1 starts and thread 2 moves. Moves fall on the sums 2, 5, 8
                    // and so on, even and odd in turn, so both addresses are used. Errors, such as
                    // that of a move without a server, are expected and dropped.
                    if ((t + i) % 3 == 0)
                        state.stop(store);
                    else if ((t + i) % 3 == 1)
                        (void)state.start(store, factory, std::nullopt, std::nullopt);
                    else
                        (void)state.set_interface(store, factory, (t + i) % 2 ? v4("10.0.0.7") : v4("192.168.1.5"));
                }
            });
        for (auto& thread : threads)
            thread.join();
        // Read only after the joins, when no call is in flight.
        auto running = state.running();
        EXPECT_EQ(store.values["remote_enabled"], running ? "true" : "false") << round;
        // An empty setting means that the choice was automatic, and there is no address to
        // compare.
        if (running && !store.values["remote_interface"].empty()) {
            EXPECT_EQ(store.values["remote_interface"], running->core->chosen_ip().to_string()) << round;
        }
        if (!running) {
            EXPECT_EQ(store.values["remote_interface"], "") << round;
        }
    }
}

}
