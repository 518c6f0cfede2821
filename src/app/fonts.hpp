#pragma once

#include "util/result.hpp"

#include <string>
#include <vector>

namespace app {

// One family name of a font face with the language of that name.
struct FamilyName {
    std::string name;
    std::string language;
};

// The family names of one face, as the font database lists them.
using FaceFamilies = std::vector<FamilyName>;

// One display name per family: the US English name of each face (else its
// first), trimmed; names that are empty or start with "." dropped; duplicates
// that differ only in letter case dropped (the first face decides the case);
// sorted by the lower-case key's UTF-8 bytes.
std::vector<std::string> normalize_families(const std::vector<FaceFamilies>& faces);

// Scans the system's fonts afresh through fontconfig. Blocking: run it on the
// runtime's blocking pool. Error "Erro ao listar fontes do sistema: {}".
Result<std::vector<std::string>> list_system_fonts();

}
