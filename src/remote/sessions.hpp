#pragma once

#include "remote/password_hash.hpp"
#include "remote/protocol.hpp"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace remote {

// Fresh secrets from the operating system's secure random source: the link
// key (32 lower-case hex digits), the pairing code (6 digits) and a session
// token (64 lower-case hex digits). Any thread.
std::string new_pairing_key();
std::string new_pairing_code();
std::string new_session_token();

// The pairing key and code, the issued session tokens and the optional server
// password of one running server. Every operation takes the one lock for its
// whole duration and none fails. Any thread.
class Sessions {
public:
    static constexpr size_t MAX_TOKENS = 64;

    explicit Sessions(std::optional<PasswordHash> password);

    // The token the phone must use from now on, or nullopt when the hello does
    // not log in: a held token logs in as it is (no password); otherwise the
    // key or the code must match and, with a password set, the password too.
    std::optional<std::string> login(const protocol::Hello& hello);

    bool has_token(std::string_view token) const;
    void revoke(std::string_view token);

    // New code only; logged-in phones stay logged in.
    void rotate_code();
    // Every token withdrawn, new key and code.
    void rotate_all();
    // Sets (non-empty) or removes the password, then rotates everything.
    void set_password(std::optional<std::string_view> password);

    std::optional<std::string> stored_hash() const;
    bool has_password() const;
    // The empty text after clear().
    std::string key() const;
    std::string code() const;

    // Forgets everything and closes for good: no login, no rotation.
    void clear();

private:
    void rotate_secrets_locked();

    mutable std::mutex m_mutex;
    std::deque<std::string> m_tokens;
    std::optional<std::string> m_key;
    std::optional<std::string> m_code;
    std::optional<PasswordHash> m_password;
    bool m_closed { false };
};

}
