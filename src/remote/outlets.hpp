#pragma once

#include "remote/protocol.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a server reaches outside itself: the operator console, the song library
// and the embedded page files. The program's implementations are in
// bindings.hpp; tests give their own.
namespace remote {

// Events to the window "main". Any thread; never blocks.
class Host {
public:
    virtual ~Host() = default;
    // "remote-command"; false when the event could not be emitted.
    virtual bool emit_command(const protocol::Json& payload) = 0;
    virtual void emit_devices(uint64_t count) = 0;
    virtual void emit_code_rotated() = 0;
    virtual void emit_interface_lost() = 0;
    // "remote-info" with a RemoteInfo.
    virtual void emit_info(const nlohmann::ordered_json& info) = 0;
};

// Song search and lookup. Blocking: called only on the server's library executor.
class Library {
public:
    virtual ~Library() = default;
    // {"songs": [{"collection", "id", "number", "title"}]}, at most 50.
    virtual Result<protocol::Json> search(const std::string& query) = 0;
    virtual Result<std::optional<protocol::Json>> song(int64_t id) = 0;
};

// The embedded page files by exact key ("remote.html", "assets/x.js"). Any thread.
class AssetSource {
public:
    virtual ~AssetSource() = default;
    virtual std::optional<std::string> get(std::string_view path) = 0;
};

}
