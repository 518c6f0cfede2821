/*
 * Hashes the server password with a salt, checks offered passwords against the result, and turns
 * it into one line of text and back. Both creating and verifying go through compute, so a kept
 * hash and an offered password are hashed in the same way. The stored text carries the salt beside
 * the digest, which lets a hash read back by from_stored verify passwords without the original
 * one.
 */
#include "remote/password_hash.hpp"

#include "util/hex.hpp"
#include "util/uuid.hpp"

#include <openssl/evp.h>

#include <memory>
#include <new>

namespace remote {

namespace {

// Takes exactly 2 * N digits, the high digit first: "7f" gives 7 * 16 + 15 = 127. On a bad digit
// out is left partly written, so a caller must drop it.
template<size_t N>
bool read_hex(std::string_view text, std::array<uint8_t, N>& out)
{
    if (text.size() != 2 * N)
        return false;
    for (size_t i = 0; i < N; ++i) {
        int hi = util::hex_value(text[2 * i]);
        int lo = util::hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

}

std::string to_hex(std::span<const uint8_t> bytes)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        out += HEX[byte >> 4];
        out += HEX[byte & 0x0f];
    }
    return out;
}

bool secrets_equal(std::string_view a, std::string_view b)
{
    // The loop covers the longer text and reads missing bytes as zero. Starting from the XOR of
    // the sizes keeps "a" and "a" plus a zero byte apart: 1 ^ 2 = 3, which no later OR can clear.
    size_t longest = a.size() > b.size() ? a.size() : b.size();
    size_t acc = a.size() ^ b.size();
    for (size_t i = 0; i < longest; ++i) {
        auto x = i < a.size() ? static_cast<uint8_t>(a[i]) : uint8_t { 0 };
        auto y = i < b.size() ? static_cast<uint8_t>(b[i]) : uint8_t { 0 };
        acc |= static_cast<size_t>(x ^ y);
    }
    return acc == 0;
}

PasswordHash PasswordHash::create(std::string_view password)
{
    return with_salt(util::new_uuid_v4_bytes(), password);
}

PasswordHash PasswordHash::with_salt(const Salt& salt, std::string_view password)
{
    return PasswordHash(salt, digest(salt, password));
}

namespace {

bool compute(const PasswordHash::Salt& salt, std::string_view password, PasswordHash::Digest& out)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned int size = 0;
    // The salt goes in before the password. Swapping the two would make every hash already stored
    // fail to verify.
    return ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1
        && EVP_DigestUpdate(ctx.get(), salt.data(), salt.size()) == 1
        && EVP_DigestUpdate(ctx.get(), password.data(), password.size()) == 1
        && EVP_DigestFinal_ex(ctx.get(), out.data(), &size) == 1 && size == out.size();
}

}

PasswordHash::Digest PasswordHash::digest(const Salt& salt, std::string_view password)
{
    Digest out {};
    // SHA-256 fails only when its context cannot be allocated.
    if (!compute(salt, password, out))
        throw std::bad_alloc();
    return out;
}

bool PasswordHash::verify(std::string_view password) const
{
    Digest offered {};
    // A digest that cannot be computed refuses the password here, while digest throws.
    if (!compute(m_salt, password, offered))
        return false;
    uint8_t acc = 0;
    for (size_t i = 0; i < offered.size(); ++i)
        acc |= static_cast<uint8_t>(offered[i] ^ m_digest[i]);
    return acc == 0;
}

std::string PasswordHash::to_stored() const
{
    return to_hex(m_salt) + ":" + to_hex(m_digest);
}

std::optional<PasswordHash> PasswordHash::from_stored(std::string_view text)
{
    auto colon = text.find(':');
    // 32 is two digits for each of the 16 salt bytes. Text without a colon gives npos and is
    // refused here too, so substr(33) below cannot start past the end.
    if (colon != 32)
        return std::nullopt;
    Salt salt {};
    Digest digest {};
    if (!read_hex(text.substr(0, 32), salt) || !read_hex(text.substr(33), digest))
        return std::nullopt;
    return PasswordHash(salt, digest);
}

}
