#pragma once

#include "diag/openssl_handles.hpp"
#include "util/result.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Minisign signatures over Ed25519, checked with OpenSSL: the update artefacts'
// detached signatures and the key they must come from. Any thread; no state.
namespace diag::minisign {

// Standard Base64 ("+", "/") with canonical "=" padding and nothing else: no
// blanks, no line breaks, no stray bits. The error names the fault.
Result<std::vector<uint8_t>> decode_base64_strict(std::string_view text);

struct PublicKey {
    std::array<uint8_t, 8> key_id {};
    std::array<uint8_t, 32> key {};
};

struct Signature {
    // "ED": the signature covers the BLAKE2b-512 hash of the data; "Ed"
    // (legacy): the data itself.
    bool prehashed { false };
    std::array<uint8_t, 8> key_id {};
    std::array<uint8_t, 64> signature {};
    std::string trusted_comment; // the text after "trusted comment: "
    std::array<uint8_t, 64> global_signature {};
};

// The text of a public-key file: an "untrusted comment:" line, then the Base64
// key line (algorithm "Ed", key id, 32-byte key).
Result<PublicKey> parse_public_key(std::string_view text);

// The text of a signature file: "untrusted comment:" line, signature line,
// "trusted comment:" line, global signature line.
Result<Signature> parse_signature(std::string_view text);

// Checks data against the signature: the key ids must match, the signature must
// hold over the data (or its hash), and the global signature over the signature
// and the trusted comment.
VoidResult verify(const PublicKey& key, const Signature& signature, std::string_view data);

// The same check given what the signature covers: the data itself for a legacy
// signature, the 64-byte BLAKE2b-512 hash of the data (Prehash) for a
// prehashed one.
VoidResult verify_signed_message(const PublicKey& key, const Signature& signature, std::string_view message);

// The BLAKE2b-512 hash that a prehashed signature covers, taken piece by
// piece, so that a large file is checked without being held in memory.
class Prehash {
public:
    static Result<Prehash> start();
    VoidResult add(std::string_view piece);
    // The 64-byte hash; the object is spent.
    Result<std::string> finish();

private:
    explicit Prehash(openssl::MdCtx ctx);
    openssl::MdCtx m_ctx;
};

}
