#pragma once

#include "remote/outlets.hpp"
#include "remote/remote_state.hpp"

#include <memory>

namespace shell {
class Shell;
}
namespace db {
class DbState;
}

// The server's outlets over the program: events through the shell, page files
// from the embedded asset table, songs and settings from the database.
namespace remote {

// Every event to the window "main". Any thread. An event that cannot reach
// the console is logged; a relayed command then fails at once instead of
// waiting out the acknowledgement time-out.
class ShellHost final : public Host {
public:
    explicit ShellHost(shell::Shell& shell)
        : m_shell(shell)
    {
    }

    bool emit_command(const protocol::Json& payload) override;
    void emit_devices(uint64_t count) override;
    void emit_code_rotated() override;
    void emit_interface_lost() override;
    void emit_info(const nlohmann::ordered_json& info) override;

private:
    // False, after a log line, when the event cannot reach the console.
    bool emit(const char* event, const nlohmann::ordered_json& payload);

    shell::Shell& m_shell;
};

// The embedded pages by exact key, never falling back to another page.
class ShellAssets final : public AssetSource {
public:
    std::optional<std::string> get(std::string_view path) override;
};

class DbLibrary final : public Library {
public:
    explicit DbLibrary(std::shared_ptr<db::DbState> db)
        : m_db(std::move(db))
    {
    }

    Result<protocol::Json> search(const std::string& query) override;
    Result<std::optional<protocol::Json>> song(int64_t id) override;

private:
    std::shared_ptr<db::DbState> m_db;
};

class DbStore final : public SettingsStore {
public:
    explicit DbStore(std::shared_ptr<db::DbState> db)
        : m_db(std::move(db))
    {
    }

    std::optional<std::string> get(const std::string& key) override;
    VoidResult set(const std::string& key, const std::string& value) override;

private:
    std::shared_ptr<db::DbState> m_db;
};

}
