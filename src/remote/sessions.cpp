/*
 * Holds the secrets of one running server and decides who may log in. A phone first pairs with the
 * key or code, plus the password if one is set, and receives a session token that later logins and
 * background requests present. One mutex guards all of it; clear sets a closed flag that login and
 * the rotating methods test first, so no new secret appears after shutdown.
 */
#include "remote/sessions.hpp"

#include "util/uuid.hpp"

#include <algorithm>
#include <cstdio>

namespace remote {

std::string new_pairing_key()
{
    return to_hex(util::new_uuid_v4_bytes());
}

std::string new_pairing_code()
{
    // The first four bytes form a little-endian number: 40 E2 01 00 in hex is 123456. A value of 7
    // is padded to "000007", and the buffer holds six digits and the terminator.
    auto bytes = util::new_uuid_v4_bytes();
    uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
        | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    char text[8];
    std::snprintf(text, sizeof text, "%06u", value % 1000000u);
    return text;
}

std::string new_session_token()
{
    return to_hex(util::new_uuid_v4_bytes()) + to_hex(util::new_uuid_v4_bytes());
}

Sessions::Sessions(std::optional<PasswordHash> password)
    : m_key(new_pairing_key())
    , m_code(new_pairing_code())
    , m_password(std::move(password))
{
}

std::optional<std::string> Sessions::login(const protocol::Hello& hello)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return std::nullopt;
    // A token that matches none is not a refusal: the phone can still log in below with the key or
    // code.
    if (hello.token && !hello.token->empty()) {
        for (const auto& token : m_tokens)
            if (secrets_equal(*hello.token, token))
                return token;
    }
    // Both comparisons run whenever their inputs are there, so the time taken
    // does not tell which of the two matched.
    bool key_ok = hello.key && !hello.key->empty() && m_key && !m_key->empty() && secrets_equal(*hello.key, *m_key);
    bool code_ok
        = hello.code && !hello.code->empty() && m_code && !m_code->empty() && secrets_equal(*hello.code, *m_code);
    bool paired = key_ok || code_ok;
    if (m_password) {
        if (!hello.password)
            return std::nullopt;
        // The password is verified even when pairing failed, and both failures return the same
        // nullopt.
        bool password_ok = m_password->verify(*hello.password);
        if (!paired || !password_ok)
            return std::nullopt;
    } else if (!paired) {
        return std::nullopt;
    }
    // At the limit the token issued longest ago is withdrawn. Logging in with a held token does
    // not move it back in the queue.
    if (m_tokens.size() >= MAX_TOKENS)
        m_tokens.pop_front();
    m_tokens.push_back(new_session_token());
    return m_tokens.back();
}

bool Sessions::has_token(std::string_view token) const
{
    std::lock_guard lock(m_mutex);
    return std::find(m_tokens.begin(), m_tokens.end(), token) != m_tokens.end();
}

void Sessions::revoke(std::string_view token)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_tokens, token);
}

void Sessions::rotate_code()
{
    std::lock_guard lock(m_mutex);
    if (!m_closed)
        m_code = new_pairing_code();
}

void Sessions::rotate_all()
{
    std::lock_guard lock(m_mutex);
    if (!m_closed)
        rotate_secrets_locked();
}

void Sessions::set_password(std::optional<std::string_view> password)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    // An empty password counts as none and removes the protection.
    if (password && !password->empty())
        m_password = PasswordHash::create(*password);
    else
        m_password.reset();
    rotate_secrets_locked();
}

std::optional<std::string> Sessions::stored_hash() const
{
    std::lock_guard lock(m_mutex);
    if (!m_password)
        return std::nullopt;
    return m_password->to_stored();
}

bool Sessions::has_password() const
{
    std::lock_guard lock(m_mutex);
    return m_password.has_value();
}

std::string Sessions::key() const
{
    std::lock_guard lock(m_mutex);
    return m_key.value_or(std::string());
}

std::string Sessions::code() const
{
    std::lock_guard lock(m_mutex);
    return m_code.value_or(std::string());
}

void Sessions::clear()
{
    std::lock_guard lock(m_mutex);
    m_tokens.clear();
    m_password.reset();
    m_key.reset();
    m_code.reset();
    m_closed = true;
}

// The caller must hold m_mutex; locking it again here would be undefined, since std::mutex is not
// recursive. Dropping the tokens makes every phone pair again.
void Sessions::rotate_secrets_locked()
{
    m_tokens.clear();
    m_key = new_pairing_key();
    m_code = new_pairing_code();
}

}
