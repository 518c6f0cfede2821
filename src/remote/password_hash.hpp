#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace remote {

// Two lower-case hexadecimal digits per byte, in byte order.
std::string to_hex(std::span<const uint8_t> bytes);

// Compares two secrets in a time that depends only on their lengths, never on
// where they differ.
bool secrets_equal(std::string_view a, std::string_view b);

// The server password as kept: a random salt and SHA-256 of salt ‖ password.
// An immutable value; any thread.
class PasswordHash {
public:
    using Salt = std::array<uint8_t, 16>;
    using Digest = std::array<uint8_t, 32>;

    // A new hash with a fresh salt (the bytes of a random UUID v4).
    static PasswordHash create(std::string_view password);
    static PasswordHash with_salt(const Salt& salt, std::string_view password);

    static Digest digest(const Salt& salt, std::string_view password);

    // Recomputes the digest and compares all 32 bytes without an early exit.
    bool verify(std::string_view password) const;

    // "<32 hex salt>:<64 hex digest>", 97 characters, lower case.
    std::string to_stored() const;
    // Exactly that shape (hex digits of either case); nullopt for anything else.
    static std::optional<PasswordHash> from_stored(std::string_view text);

    const Salt& salt() const { return m_salt; }
    const Digest& digest_bytes() const { return m_digest; }

private:
    PasswordHash(const Salt& salt, const Digest& digest)
        : m_salt(salt)
        , m_digest(digest)
    {
    }

    Salt m_salt;
    Digest m_digest;
};

}
