/*
 * Turns version text into a SemVer and puts versions in order. Parsing cuts the text from the
 * outside in, first the build metadata, then the pre-release, then the three numbers, and hands
 * each piece to a strict reader whose first error ends the parse. Comparison walks the same fields
 * from major to build and stops at the first difference. Equality is defined through that
 * comparison, so the two cannot disagree.
 */
#include "diag/semver.hpp"

#include <algorithm>
#include <limits>

namespace diag {

namespace {

bool is_digits(std::string_view text)
{
    // The emptiness test is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Reads one of the three core numbers; what only names the part in the error text. "0" is
// accepted, while "01" and "" are refused.
Result<uint64_t> parse_number(std::string_view text, std::string_view what)
{
    if (text.empty())
        return make_error("número " + std::string(what) + " ausente");
    if (!is_digits(text))
        return make_error("número " + std::string(what) + " inválido: \"" + std::string(text) + "\"");
    if (text.size() > 1 && text[0] == '0')
        return make_error("zero à esquerda no número " + std::string(what) + ": \"" + std::string(text) + "\"");
    uint64_t value = 0;
    for (char c : text) {
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so value never wraps. With value 1844674407370955161, digit 5
        // gives exactly the 64-bit maximum and passes; digit 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return make_error("número " + std::string(what) + " grande demais");
        value = value * 10 + digit;
    }
    return value;
}

// Splits at dots and checks each part before keeping it. An empty text, a doubled dot or a dot at
// either end yields an empty part, which is an error, so a returned list has at least one
// identifier.
Result<std::vector<std::string>> parse_identifiers(std::string_view text, std::string_view what, bool numeric_leading_zero_allowed)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty())
            return make_error("identificador vazio em " + std::string(what));
        for (char c : part) {
            if (!is_identifier_char(c))
                return make_error("caractere inválido em " + std::string(what) + ": \"" + std::string(part) + "\"");
        }
        // Only identifiers made wholly of digits count as numbers here: with the flag false "01"
        // is refused but "0a1" passes.
        if (!numeric_leading_zero_allowed && is_digits(part) && part.size() > 1 && part[0] == '0')
            return make_error("zero à esquerda em " + std::string(what) + ": \"" + std::string(part) + "\"");
        out.emplace_back(part);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return out;
}

// Identifiers compared pairwise: numeric ones by value (then by length, for the
// leading zeros build metadata may carry) and before alphanumeric ones, those by
// bytes; when one list is a prefix of the other, the shorter comes first.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        bool a_numeric = is_digits(a[i]);
        bool b_numeric = is_digits(b[i]);
        if (a_numeric && b_numeric) {
            std::string_view x = a[i], y = b[i];
            auto strip = [](std::string_view s) {
                // The last digit stays, so "000" becomes "0" and not an empty text.
                while (s.size() > 1 && s[0] == '0')
                    s.remove_prefix(1);
                return s;
            };
            std::string_view sx = strip(x), sy = strip(y);
            // With the zeros gone, more digits means a larger number, and equal lengths compare by
            // bytes as they do by value. "9" comes before "10" this way, and no identifier is too
            // long, since nothing is converted to an integer.
            if (auto c = sx.size() <=> sy.size(); c != 0)
                return c;
            if (auto c = sx.compare(sy) <=> 0; c != 0)
                return c;
            // Equal values with different zeros still differ: "1" comes before "01".
            if (auto c = x.size() <=> y.size(); c != 0)
                return c;
            continue;
        }
        if (a_numeric != b_numeric)
            return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        if (auto c = a[i].compare(b[i]) <=> 0; c != 0)
            return c;
    }
    return a.size() <=> b.size();
}

}

Result<SemVer> SemVer::parse(std::string_view text)
{
    if (text.empty())
        return make_error("versão vazia");
    SemVer version;
    std::string_view core = text;
    std::string_view pre, build;
    bool has_pre = false, has_build = false;
    // The plus is cut off first because build metadata may hold hyphens: in "1.0.0+a-b" the hyphen
    // must not start a pre-release. Only the first hyphen of the rest separates, so "1.0.0-a-b"
    // has the pre-release "a-b".
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        has_build = true;
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        has_pre = true;
    }
    size_t first = core.find('.');
    size_t second = first == std::string_view::npos ? first : core.find('.', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos)
        return make_error("esperado MAJOR.MINOR.PATCH em \"" + std::string(text) + "\"");
    version.major = TRY(parse_number(core.substr(0, first), "major"));
    version.minor = TRY(parse_number(core.substr(first + 1, second - first - 1), "minor"));
    version.patch = TRY(parse_number(core.substr(second + 1), "patch"));
    // The flag, not the emptiness of pre, decides: "1.0.0-" must reach the reader and fail there
    // instead of passing as "1.0.0".
    if (has_pre)
        version.pre = TRY(parse_identifiers(pre, "pre-release", false));
    if (has_build)
        version.build = TRY(parse_identifiers(build, "metadados de build", true));
    return version;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b)
{
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // A version without a pre-release ranks above the same version with one.
    if (a.pre.empty() != b.pre.empty())
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Here both lists are empty, which compares equal, or both hold identifiers.
    if (auto c = compare_identifiers(a.pre, b.pre); c != 0)
        return c;
    return compare_identifiers(a.build, b.build);
}

bool operator==(const SemVer& a, const SemVer& b)
{
    return (a <=> b) == 0;
}

}
