#pragma once

#include "remote/remote_state.hpp"
#include "remote/server.hpp"

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace test {

// The console as the server sees it: records every event; a test may answer
// relayed commands from on_command (it runs on the emitting thread).
class RecordingHost final : public remote::Host {
public:
    struct Event {
        std::string name;
        nlohmann::ordered_json payload;
    };

    bool emit_command(const remote::protocol::Json& payload) override;
    void emit_devices(uint64_t count) override;
    void emit_code_rotated() override;
    void emit_interface_lost() override;
    void emit_info(const nlohmann::ordered_json& info) override;

    std::vector<Event> events_named(const std::string& name) const;
    // Waits until `count` events of that name have come; false on time-out.
    bool wait_for(const std::string& name, size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    std::function<void(const remote::protocol::Json&)> on_command;
    std::atomic<bool> fail_emit { false };

private:
    void record(std::string name, nlohmann::ordered_json payload);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// Songs by id and a search that echoes its query, or fails.
class FakeLibrary final : public remote::Library {
public:
    Result<remote::protocol::Json> search(const std::string& query) override;
    Result<std::optional<remote::protocol::Json>> song(int64_t id) override;

    std::map<int64_t, remote::protocol::Json> songs;
    bool fail { false };
    std::atomic<int> song_calls { 0 };
};

class MapAssets final : public remote::AssetSource {
public:
    std::optional<std::string> get(std::string_view path) override;
    std::map<std::string, std::string, std::less<>> files;
};

// A real server in the loopback test configuration: interface "lo" at
// 127.0.0.1/8, loopback peers admitted, an ephemeral port, its own io threads
// and library pool.
class RemoteTestServer {
public:
    explicit RemoteTestServer(std::filesystem::path data_dir = std::filesystem::temp_directory_path(),
        unsigned io_threads = 2);
    ~RemoteTestServer();

    remote::FactoryOptions options();
    // Builds one server (nullptr when the build fails; the error in last_error).
    std::shared_ptr<remote::Core> start(std::optional<std::string> password = std::nullopt);
    uint16_t port() const { return core ? core->port() : 0; }

    std::shared_ptr<RecordingHost> host { std::make_shared<RecordingHost>() };
    std::shared_ptr<FakeLibrary> library { std::make_shared<FakeLibrary>() };
    std::shared_ptr<MapAssets> assets { std::make_shared<MapAssets>() };
    remote::CoreConfig timing;
    std::shared_ptr<remote::Core> core;
    std::string last_error;

    boost::asio::io_context io;

private:
    std::filesystem::path m_data_dir;
    boost::asio::thread_pool m_library_pool { 2 };
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
    std::vector<std::thread> m_threads;
};

}
