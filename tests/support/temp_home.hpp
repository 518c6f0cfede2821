#pragma once

#include <filesystem>
#include <string>

namespace test {

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes. Tests use it as a home or data directory.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& rest) const { return m_path / rest; }

private:
    std::filesystem::path m_path;
};

// A whole file as bytes (empty when it cannot be read).
std::string read_text(const std::filesystem::path& path);
// Writes bytes as the whole file.
void write_text(const std::filesystem::path& path, const std::string& text);

}
