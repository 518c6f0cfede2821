// Minisign public keys and signatures: any key text, signature text and data.
// Input: key text, NUL, signature text, NUL, data. A signature that verifies
// must stop verifying when the data or the trusted comment changes.
#include "fuzz_check.hpp"

#include "diag/minisign.hpp"

#include <openssl/evp.h>

namespace minisign = diag::minisign;

namespace {

std::string encode_base64(const std::vector<uint8_t>& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
    return out;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto input = fuzz::text(data, size);
    auto [key_text, rest] = fuzz::split(input, '\0');
    auto [signature_text, signed_data] = fuzz::split(rest, '\0');

    // Strict Base64 is canonical: what decodes encodes back to the same text.
    for (auto piece : { key_text, signature_text }) {
        if (auto bytes = minisign::decode_base64_strict(piece))
            FUZZ_CHECK(encode_base64(*bytes) == piece);
    }

    auto key = minisign::parse_public_key(key_text);
    auto signature = minisign::parse_signature(signature_text);
    if (!key || !signature)
        return 0;
    auto verified = minisign::verify(*key, *signature, signed_data);
    if (!verified) {
        FUZZ_CHECK(!verified.error().empty());
        return 0;
    }
    FUZZ_CHECK(key->key_id == signature->key_id);
    std::string changed(signed_data);
    changed.push_back('x');
    FUZZ_CHECK(!minisign::verify(*key, *signature, changed));
    auto forged = *signature;
    forged.trusted_comment += "x";
    FUZZ_CHECK(!minisign::verify(*key, forged, signed_data));
    return 0;
}
