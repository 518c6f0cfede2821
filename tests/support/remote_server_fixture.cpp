#include "support/remote_server_fixture.hpp"

#include "remote/service.hpp"

#include <boost/asio/post.hpp>

namespace test {

bool RecordingHost::emit_command(const remote::protocol::Json& payload)
{
    // A refused command leaves no event behind and does not reach on_command.
    if (fail_emit)
        return false;
    record("remote-command", nlohmann::ordered_json(payload));
    // Runs on the emitting thread after the event is stored and with the mutex free, so the
    // callback may itself call events_named.
    if (on_command)
        on_command(payload);
    return true;
}

void RecordingHost::emit_devices(uint64_t count)
{
    record("remote-devices", nlohmann::ordered_json { { "count", count } });
}

void RecordingHost::emit_code_rotated()
{
    record("remote-code-rotated", nlohmann::ordered_json::object());
}

void RecordingHost::emit_interface_lost()
{
    record("remote-interface-lost", nlohmann::ordered_json::object());
}

void RecordingHost::emit_info(const nlohmann::ordered_json& info)
{
    record("remote-info", info);
}

void RecordingHost::record(std::string name, nlohmann::ordered_json payload)
{
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({ std::move(name), std::move(payload) });
    }
    m_changed.notify_all();
}

std::vector<RecordingHost::Event> RecordingHost::events_named(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Event> out;
    for (const auto& event : m_events)
        if (event.name == name)
            out.push_back(event);
    return out;
}

bool RecordingHost::wait_for(const std::string& name, size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The condition is checked before sleeping, so events that came before the call count too.
    // `count` is a total, not a number of new events: with two already stored, waiting for one
    // more takes 3.
    return m_changed.wait_for(lock, timeout, [&] {
        size_t seen = 0;
        for (const auto& event : m_events)
            seen += event.name == name;
        return seen >= count;
    });
}

Result<remote::protocol::Json> FakeLibrary::search(const std::string& query)
{
    if (fail)
        return make_error("no such table: songs_fts");
    // The title repeats the query, which lets a test tell which search an answer belongs to.
    return remote::protocol::Json { { "songs",
        remote::protocol::Json::array(
            { { { "collection", "Avulsos" }, { "id", 1 }, { "number", nullptr }, { "title", query } } }) } };
}

Result<std::optional<remote::protocol::Json>> FakeLibrary::song(int64_t id)
{
    // Counted before the failure check, so failed lookups are included.
    ++song_calls;
    if (fail)
        return make_error("database is locked");
    auto it = songs.find(id);
    if (it == songs.end())
        return std::optional<remote::protocol::Json>();
    return std::optional<remote::protocol::Json>(it->second);
}

std::optional<std::string> MapAssets::get(std::string_view path)
{
    auto it = files.find(path);
    if (it == files.end())
        return std::nullopt;
    return it->second;
}

RemoteTestServer::RemoteTestServer(std::filesystem::path data_dir, unsigned io_threads)
    : m_data_dir(std::move(data_dir))
    , m_guard(boost::asio::make_work_guard(io))
{
    assets->files["remote.html"] = "<!doctype html><title>remote</title>";
    // The work guard already exists here, so run() does not return while there is nothing to do
    // yet.
    for (unsigned i = 0; i < io_threads; ++i)
        m_threads.emplace_back([this] { io.run(); });
}

RemoteTestServer::~RemoteTestServer()
{
    // The core is stopped while the io threads still run. Joining the pool then waits for library
    // jobs already posted, and only after that is io stopped, so its threads have ended before the
    // members they use are destroyed.
    if (core)
        core->stop();
    m_library_pool.join();
    m_guard.reset();
    io.stop();
    for (auto& thread : m_threads)
        thread.join();
}

remote::FactoryOptions RemoteTestServer::options()
{
    auto service = remote::loopback_test_options(m_data_dir);
    remote::FactoryOptions options;
    options.io = &io;
    options.host = host;
    options.assets = assets;
    options.library = library;
    // A slow library job holds a pool thread and not an io thread. The function keeps `this`, so
    // it must not be called after the test server is gone.
    options.blocking = [this](std::function<void()> job) { boost::asio::post(m_library_pool, std::move(job)); };
    options.interfaces = service.interfaces;
    options.default_route = [] { return std::optional<remote::net::Ipv4>(); };
    options.first_port = service.first_port;
    options.last_port = service.last_port;
    options.loopback = service.loopback;
    options.data_dir = service.data_dir;
    options.timing = timing;
    return options;
}

std::shared_ptr<remote::Core> RemoteTestServer::start(std::optional<std::string> password)
{
    remote::ServerFactory factory(options());
    remote::BuildRequest request;
    if (password)
        request.password = remote::PasswordHash::create(*password);
    auto built = factory.build(request);
    if (!built) {
        // On failure the reason stays in last_error, and `core` keeps whatever it held before.
        last_error = built.error();
        return nullptr;
    }
    core = built->core;
    return core;
}

}
