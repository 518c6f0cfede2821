/*
 * Draws 16 random bytes, marks them as a version 4 UUID and formats them as hexadecimal text.
 * OpenSSL is asked first, and the kernel fills the whole buffer if that fails.
 */
#include "util/uuid.hpp"

#include <openssl/rand.h>

#include <sys/random.h>

#include <array>
#include <cstdint>

namespace util {

std::array<uint8_t, 16> new_uuid_v4_bytes()
{
    std::array<uint8_t, 16> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // OpenSSL's generator failed to seed; ask the kernel directly.
        size_t filled = 0;
        while (filled < bytes.size()) {
            ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
            if (got > 0)
                filled += static_cast<size_t>(got);
        }
    }
    // Overwrites six bits and keeps the rest random: 0xff becomes 0x4f in byte 6 and 0xbf in byte
    // 8.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
    return bytes;
}

std::string new_uuid_v4()
{
    auto bytes = new_uuid_v4_bytes();
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += HEX[bytes[i] >> 4];
        out += HEX[bytes[i] & 0x0f];
    }
    return out;
}

}
