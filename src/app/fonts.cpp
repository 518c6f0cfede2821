/*
 * Lists the installed font families under one display name each. list_system_fonts has scan_faces
 * collect the names and languages of each face from fontconfig, then normalize_families picks,
 * filters and sorts them. Failures in either step travel as exceptions and become an error result
 * only in list_system_fonts.
 */
#include "app/fonts.hpp"

#include "util/unicode.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <set>

namespace app {

namespace {

bool is_us_english(const std::string& language)
{
    std::string lower = language;
    // Lowers ASCII letters only, whatever the locale: "EN-US" matches as "en-us", while "en-GB"
    // does not.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower == "en" || lower == "en-us";
}

// The four deleters let unique_ptr release the fontconfig objects on every way out of the scan,
// throws included; a null pointer never reaches them.
struct ConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

std::vector<FaceFamilies> scan_faces()
{
    // A database of its own per scan, so fonts installed since the last call
    // are seen and no state is shared between concurrent scans.
    std::unique_ptr<FcConfig, ConfigDeleter> config(FcInitLoadConfigAndFonts());
    if (!config)
        throw std::runtime_error("fontconfig não pôde carregar a configuração de fontes");
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FILE, FC_INDEX, nullptr));
    if (!pattern || !objects)
        throw std::runtime_error("sem memória para a consulta de fontes");
    // An empty pattern matches every font, and the object set names the properties each result
    // carries. A null result gives an empty list, not an error.
    std::unique_ptr<FcFontSet, FontSetDeleter> set(FcFontList(config.get(), pattern.get(), objects.get()));
    std::vector<FaceFamilies> faces;
    if (!set)
        return faces;
    faces.reserve(static_cast<size_t>(set->nfont));
    for (int i = 0; i < set->nfont; ++i) {
        FaceFamilies families;
        for (int n = 0;; ++n) {
            FcChar8* family = nullptr;
            // The string still belongs to the pattern, so it is copied below before the set is
            // released. A face without a family leaves an empty entry, which normalize_families
            // skips.
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) != FcResultMatch)
                break;
            FcChar8* language = nullptr;
            std::string lang;
            // Name n and language n belong together. A name without a language keeps an empty one,
            // which does not count as US English.
            if (FcPatternGetString(set->fonts[i], FC_FAMILYLANG, n, &language) == FcResultMatch && language)
                lang = reinterpret_cast<const char*>(language);
            families.push_back({ reinterpret_cast<const char*>(family), std::move(lang) });
        }
        faces.push_back(std::move(families));
    }
    return faces;
}

}

std::vector<std::string> normalize_families(const std::vector<FaceFamilies>& faces)
{
    struct Kept {
        std::string key;
        std::string name;
    };
    std::vector<Kept> kept;
    std::set<std::string> keys;
    for (const auto& face : faces) {
        if (face.empty())
            continue;
        // The first name stands unless an English one is found: from "Fonte" (pt) and "Font" (en)
        // the second is chosen.
        const FamilyName* chosen = &face.front();
        for (const auto& family : face) {
            if (is_us_english(family.language)) {
                chosen = &family;
                break;
            }
        }
        std::string name(util::unicode::trim_whitespace(chosen->name));
        if (name.empty() || name.front() == '.')
            continue;
        std::string key = util::unicode::to_lower(name);
        // After "Serif" a later "SERIF" has the same key "serif" and is dropped. The set holds a
        // copy, so the key can still be moved below.
        if (!keys.insert(key).second)
            continue;
        kept.push_back({ std::move(key), std::move(name) });
    }
    // std::string compares as unsigned bytes, a prefix first.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.key < b.key; });
    std::vector<std::string> out;
    out.reserve(kept.size());
    for (auto& k : kept)
        out.push_back(std::move(k.name));
    return out;
}

Result<std::vector<std::string>> list_system_fonts()
{
    try {
        return normalize_families(scan_faces());
    } catch (const std::exception& e) {
        return error_with("Erro ao listar fontes do sistema", e.what());
    }
}

}
