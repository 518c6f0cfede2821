/*
 * Parses minisign key and signature texts and checks signatures with OpenSSL. The parsers split
 * the text into lines, decode the Base64 ones to an exact length and cut the bytes into fields, so
 * the later steps can rely on the sizes. Verification hashes the data first if the signature is
 * prehashed, then runs two Ed25519 checks with the same key: one over the message, one over the
 * signature plus its trusted comment. A caller with a large file can feed `Prehash` itself and go
 * straight to `verify_signed_message`.
 */
#include "diag/minisign.hpp"

#include "diag/openssl_handles.hpp"

#include <algorithm>

namespace diag::minisign {

namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";
// The blank at the end belongs to the prefix, so it is not part of the comment text that the
// global signature covers.
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// Two algorithm letters, an 8-byte key id, then the key, which therefore starts at offset 10; the
// signature line below has the same head.
constexpr size_t KEY_BYTES = 2 + 8 + 32;
constexpr size_t SIGNATURE_BYTES = 2 + 8 + 64;
constexpr size_t GLOBAL_SIGNATURE_BYTES = 64;

// Gives -1 for "=" as well, so padding is accepted only where the decoder has already counted it,
// at the very end.
int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The lines are views into `text` and must not outlive it. One carriage return per line is
// dropped, so CRLF files work, and an empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // A final line break leaves no line of its own.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// The strict decoder refuses blanks, so those around a Base64 line have to go first.
std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

Result<std::vector<uint8_t>> decode_line(std::string_view line, size_t expected, std::string_view what)
{
    auto bytes = decode_base64_strict(trim_blanks(line));
    if (!bytes)
        return make_error(std::string(what) + ": " + bytes.error());
    if (bytes->size() != expected)
        return make_error(std::string(what) + ": tamanho inesperado (" + std::to_string(bytes->size()) + " bytes)");
    return bytes;
}

// Does no bounds check: `bytes` must hold at least `offset` + N bytes, which the exact lengths
// enforced by `decode_line` guarantee (10 + 32 = 42 for a key, 10 + 64 = 74 for a signature).
template<size_t N>
void copy_into(std::array<uint8_t, N>& out, const std::vector<uint8_t>& bytes, size_t offset)
{
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
}

// `signature` must point to 64 bytes. An OpenSSL failure also gives false, so callers cannot tell
// it from a mismatch.
bool ed25519_verify(const std::array<uint8_t, 32>& key, const uint8_t* signature, std::string_view message)
{
    openssl::Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    openssl::MdCtx ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx)
        return false;
    // The digest argument stays null because Ed25519 does its own hashing; it also needs the
    // one-shot verify call below, not the update and final pair.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // OpenSSL may return a negative value for errors, so the result is compared with 1 and not
    // used as a truth value.
    return EVP_DigestVerify(ctx.get(), signature, GLOBAL_SIGNATURE_BYTES,
               reinterpret_cast<const unsigned char*>(message.data()), message.size())
        == 1;
}

constexpr const char* HASH_FAILED = "falha ao calcular o resumo BLAKE2b";

}

// A factory, because setting up the context can fail and a constructor could not return that as a
// Result.
Result<Prehash> Prehash::start()
{
    openssl::MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1)
        return make_error(HASH_FAILED);
    return Prehash(std::move(ctx));
}

Prehash::Prehash(openssl::MdCtx ctx)
    : m_ctx(std::move(ctx))
{
}

VoidResult Prehash::add(std::string_view piece)
{
    if (!m_ctx || EVP_DigestUpdate(m_ctx.get(), piece.data(), piece.size()) != 1)
        return make_error(HASH_FAILED);
    return {};
}

Result<std::string> Prehash::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_ctx || EVP_DigestFinal_ex(m_ctx.get(), digest, &length) != 1)
        return make_error(HASH_FAILED);
    // With the context gone, a later `add` or `finish` returns an error instead of touching a
    // finished hash.
    m_ctx.reset();
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// Gathers four characters of 6 bits into 24 bits and writes them as three bytes: "TWFu" is 19, 22,
// 5, 46, which gives 0x4D616E, "Man".
Result<std::vector<uint8_t>> decode_base64_strict(std::string_view text)
{
    if (text.size() % 4 != 0)
        return make_error("comprimento inválido (" + std::to_string(text.size()) + " caracteres)");
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t accumulator = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool in_padding = i >= text.size() - padding;
        // Padding counts as zero bits so that the last group still fills up; the surplus bytes are
        // cut off at the end.
        int value = in_padding ? 0 : base64_value(c);
        if (value < 0)
            return make_error("caractere inválido na posição " + std::to_string(i));
        accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
        if (i % 4 == 3) {
            out.push_back(static_cast<uint8_t>(accumulator >> 16));
            out.push_back(static_cast<uint8_t>(accumulator >> 8));
            out.push_back(static_cast<uint8_t>(accumulator));
            accumulator = 0;
        }
    }
    if (padding > 0) {
        // The bits under the padding must be zero, or two texts would decode to
        // the same bytes.
        size_t last = text.size() - padding - 1;
        int tail = base64_value(text[last]);
        // One "=" leaves 2 unused bits in the last character, two leave 4. "QQ==" passes since Q
        // is 16, with its low four bits clear; "QR==" fails at position 1 since R is 17.
        int unused_mask = padding == 1 ? 0x03 : 0x0f;
        if (tail & unused_mask)
            return make_error("bits finais não canônicos na posição " + std::to_string(last));
        out.resize(out.size() - padding);
    }
    return out;
}

Result<PublicKey> parse_public_key(std::string_view text)
{
    auto lines = split_lines(text);
    if (lines.size() != 2)
        return make_error("esperadas 2 linhas, encontradas " + std::to_string(lines.size()));
    if (!lines[0].starts_with(UNTRUSTED_PREFIX))
        return make_error("a primeira linha não é um comentário \"untrusted comment:\"");
    auto bytes = TRY(decode_line(lines[1], KEY_BYTES, "linha da chave"));
    // Safe to index, because `decode_line` has already fixed the length at 42 bytes.
    if (bytes[0] != 'E' || bytes[1] != 'd')
        return make_error("algoritmo de chave não suportado");
    PublicKey key;
    copy_into(key.key_id, bytes, 2);
    copy_into(key.key, bytes, 10);
    return key;
}

Result<Signature> parse_signature(std::string_view text)
{
    auto lines = split_lines(text);
    if (lines.size() != 4)
        return make_error("esperadas 4 linhas, encontradas " + std::to_string(lines.size()));
    if (!lines[0].starts_with(UNTRUSTED_PREFIX))
        return make_error("a primeira linha não é um comentário \"untrusted comment:\"");
    auto bytes = TRY(decode_line(lines[1], SIGNATURE_BYTES, "linha da assinatura"));
    Signature signature;
    if (bytes[0] == 'E' && bytes[1] == 'D')
        signature.prehashed = true;
    else if (bytes[0] == 'E' && bytes[1] == 'd')
        signature.prehashed = false;
    else
        return make_error("algoritmo de assinatura não suportado");
    copy_into(signature.key_id, bytes, 2);
    copy_into(signature.signature, bytes, 10);
    if (!lines[2].starts_with(TRUSTED_PREFIX))
        return make_error("a terceira linha não é um comentário \"trusted comment: \"");
    // Kept as written, without trimming: the global signature covers these exact bytes, and a
    // changed blank would make it fail.
    signature.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    auto global = TRY(decode_line(lines[3], GLOBAL_SIGNATURE_BYTES, "linha da assinatura global"));
    copy_into(signature.global_signature, global, 0);
    return signature;
}

VoidResult verify(const PublicKey& key, const Signature& signature, std::string_view data)
{
    if (!signature.prehashed)
        return verify_signed_message(key, signature, data);
    auto hash = TRY(Prehash::start());
    TRY_VOID(hash.add(data));
    return verify_signed_message(key, signature, TRY(hash.finish()));
}

VoidResult verify_signed_message(const PublicKey& key, const Signature& signature, std::string_view message)
{
    // Comparing the ids first lets a wrong key be reported as such, and not as damaged data.
    if (key.key_id != signature.key_id)
        return make_error("a assinatura foi feita com outra chave");
    if (!ed25519_verify(key.key, signature.signature.data(), message))
        return make_error("a assinatura não confere com os dados");
    // The second check covers the 64 raw signature bytes followed directly by the comment, which
    // ties the comment to this one signature.
    std::string global_message(signature.signature.begin(), signature.signature.end());
    global_message += signature.trusted_comment;
    if (!ed25519_verify(key.key, signature.global_signature.data(), global_message))
        return make_error("a assinatura global do comentário confiável não confere");
    return {};
}

}
