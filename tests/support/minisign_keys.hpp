#pragma once

#include <filesystem>
#include <string>

namespace test {

enum class SignatureKind {
    Prehashed, // "ED": over the BLAKE2b-512 hash of the file (minisign's default)
    Legacy,    // "Ed": over the file itself (minisign -l)
};

// A minisign key pair made by Debian's minisign in a directory of the test's,
// with the program's Base64 forms of the key and of signatures.
class MinisignKeys {
public:
    // Generates the pair (no password) in dir; throws when minisign fails.
    explicit MinisignKeys(const std::filesystem::path& dir);

    // Base64 of the public-key file, as the update key setting holds it.
    std::string public_key_base64() const;
    // The signature file minisign writes for file, as text.
    std::string sign_file_text(const std::filesystem::path& file, SignatureKind kind,
        const std::string& trusted_comment = "timestamp:1700000000\tfile:update") const;
    // Base64 of that text, as the release server serves it.
    std::string sign_base64(const std::filesystem::path& file, SignatureKind kind) const;

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_public;
    std::filesystem::path m_secret;
};

// Standard Base64 with padding.
std::string base64(const std::string& bytes);

}
