/*
 * Works out which files a self-update of the running AppImage touches, clears what an earlier
 * update left, and decides whether a downloaded file is a complete AppImage for this platform. The
 * check walks the file in its physical order: ELF header, end of the section header table,
 * squashfs superblock, image length. Each offset comes from the file itself, so reads go through
 * FileReader, which checks them against the size taken when the file was opened. The version stamp
 * is read last and is optional.
 */
#include "diag/appimage.hpp"

#include "util/quoted.hpp"
#include "util/unicode.hpp"
#include "util/unique_fd.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace diag::updater {

namespace fs = std::filesystem;

namespace {

constexpr const char* NOT_APPIMAGE = "Variavel de ambiente APPIMAGE nao encontrada — app nao esta rodando como AppImage";
constexpr const char* NOT_A_PROGRAM = "Arquivo baixado não é um programa para Linux x86-64";

// Bounds on what is read of the section table, far above what a runtime has.
constexpr uint16_t MAX_SECTIONS = 1024;
constexpr uint64_t MAX_SECTION_NAMES = 64 * 1024;
constexpr uint64_t MAX_VERSION_BYTES = 256;

// The squashfs superblock: its magic, and the image's length at byte 40.
constexpr char SQUASHFS_MAGIC[4] = { 'h', 's', 'q', 's' };
constexpr size_t SUPERBLOCK_BYTES = 96;
constexpr size_t BYTES_USED_AT = 40;

// Reads whole pieces of a file at given offsets, never past its end.
class FileReader {
public:
    // The descriptor is borrowed: whoever opened it must keep it open while the reader is in use.
    FileReader(int fd, uint64_t size)
        : m_fd(fd)
        , m_size(size)
    {
    }

    uint64_t size() const { return m_size; }

    // Exactly `length` bytes at `offset`; false past the end, or on an error
    // (kept in error()).
    bool read(uint64_t offset, void* out, size_t length)
    {
        // Written as a subtraction because offset + length could wrap around. With a size of 100
        // and an offset of 90, a length of 11 is refused since only 10 bytes are left. m_error
        // stays untouched here, which lets the caller tell a file that is too short from a read
        // that failed.
        if (offset > m_size || length > m_size - offset)
            return false;
        auto* bytes = static_cast<char*>(out);
        size_t done = 0;
        while (done < length) {
            ssize_t n = ::pread(m_fd, bytes + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            // An end of file inside the known size means the file shrank after it was opened.
            // pread sets no errno for that, so EIO stands in and error() is not 0.
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    int error() const { return m_error; }

private:
    int m_fd;
    uint64_t m_size;
    int m_error { 0 };
};

uint64_t little_endian_u64(const unsigned char* bytes)
{
    // Starts at the last byte, the most significant one, and shifts it up: the bytes 01 02
    // followed by six zeros give 0x0201, which is 513. The result does not depend on the alignment
    // of the buffer.
    uint64_t out = 0;
    for (int i = 7; i >= 0; --i)
        out = (out << 8) | bytes[i];
    return out;
}

// The stamped version: the section named VERSION_SECTION, when the section
// table and its names can be read; its text without trailing blanks or NULs.
std::optional<std::string> stamped_version(FileReader& reader, const Elf64_Ehdr& header)
{
    // The table is read straight into Elf64_Shdr objects, so the entry size must match exactly,
    // and e_shstrndx must lie inside the table because it is used as an index below.
    if (header.e_shnum == 0 || header.e_shnum > MAX_SECTIONS || header.e_shentsize != sizeof(Elf64_Shdr)
        || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!reader.read(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
        return std::nullopt;
    const Elf64_Shdr& names_section = sections[header.e_shstrndx];
    if (names_section.sh_size > MAX_SECTION_NAMES)
        return std::nullopt;
    std::string names(names_section.sh_size, '\0');
    if (!reader.read(names_section.sh_offset, names.data(), names.size()))
        return std::nullopt;
    for (const auto& section : sections) {
        // sh_name is an offset into the name table. Once it is known to be inside, reading a C
        // string from there is bounded, because std::string keeps a NUL after its last character
        // even if the table itself lacks one.
        if (section.sh_name >= names.size() || std::string_view(names.c_str() + section.sh_name) != VERSION_SECTION)
            continue;
        if (section.sh_size > MAX_VERSION_BYTES)
            return std::nullopt;
        std::string text(section.sh_size, '\0');
        if (!reader.read(section.sh_offset, text.data(), text.size()))
            return std::nullopt;
        while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }
    return std::nullopt;
}

}

Result<AppImagePaths> appimage_paths(const std::optional<std::string>& appimage_env)
{
    if (!appimage_env || appimage_env->empty() || !util::unicode::is_valid_utf8(*appimage_env))
        return make_error(NOT_APPIMAGE);
    fs::path current(*appimage_env);
    std::error_code ec;
    if (!current.is_absolute() || !fs::is_regular_file(current, ec))
        return make_error(NOT_APPIMAGE);
    // The suffixes are added to the whole name and replace no extension: /a/App.AppImage gives
    // /a/App.AppImage.bak. All three paths therefore share one directory.
    return AppImagePaths { current, fs::path(*appimage_env + ".bak"), fs::path(*appimage_env + ".new") };
}

Result<AppImagePaths> appimage_paths()
{
    const char* value = std::getenv("APPIMAGE");
    return appimage_paths(value ? std::optional<std::string>(value) : std::nullopt);
}

void remove_update_leftovers(const AppImagePaths& paths)
{
    std::error_code ec;
    if (fs::exists(paths.backup, ec)) {
        if (fs::remove(paths.backup, ec))
            std::printf("[updater] Backup antigo removido: %s\n", util::quoted(paths.backup).c_str());
        else
            std::printf("[updater] Falha ao remover backup: %s - %s\n", util::quoted(paths.backup).c_str(), ec.message().c_str());
    }
    if (fs::exists(paths.fresh, ec))
        fs::remove(paths.fresh, ec);
    std::fflush(stdout);
}

Result<AppImageFile> read_appimage_file(const fs::path& file)
{
    util::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0)
        return error_with("Erro ao ler arquivo baixado", std::error_code(errno, std::generic_category()).message());
    FileReader reader(fd.get(), static_cast<uint64_t>(info.st_size));
    // Each refusal after the file is open passes through here. A read error kept by the reader
    // takes precedence over the given cause, so a failing disk is not reported as a file of the
    // wrong kind.
    auto refused = [&](const char* cause) -> std::unexpected<std::string> {
        if (reader.error())
            return error_with("Erro ao ler arquivo baixado", std::error_code(reader.error(), std::generic_category()).message());
        return error_with(NOT_A_PROGRAM, cause);
    };

    Elf64_Ehdr header {};
    if (!reader.read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64)
        return refused("não é um executável ELF de 64 bits");
    if (header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_machine != EM_X86_64)
        return refused("executável de outra arquitetura");
    // ET_DYN is accepted too, because position-independent executables carry that type.
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN)
        return refused("não é um executável");

    // The runtime finds its image right after its section header table, which
    // comes last in its ELF contents: the same arithmetic here.
    const uint64_t table = static_cast<uint64_t>(header.e_shentsize) * header.e_shnum;
    // The first test keeps the subtraction in the second from wrapping. In a file of 1000 bytes
    // with the table at 900, two entries of 64 bytes need 128 where 100 are left, so the file is
    // refused.
    if (header.e_shoff > reader.size() || table > reader.size() - header.e_shoff)
        return refused("sem a imagem squashfs depois do executável");
    const uint64_t offset = header.e_shoff + table;
    unsigned char superblock[SUPERBLOCK_BYTES];
    if (!reader.read(offset, superblock, sizeof superblock) || std::memcmp(superblock, SQUASHFS_MAGIC, sizeof SQUASHFS_MAGIC) != 0)
        return refused("sem a imagem squashfs depois do executável");
    // Catches a download that was cut short. The superblock read has succeeded, so offset is below
    // the size and the subtraction cannot wrap; bytes after the image are allowed.
    if (little_endian_u64(superblock + BYTES_USED_AT) > reader.size() - offset)
        return refused("imagem squashfs incompleta");

    AppImageFile out;
    out.image_offset = offset;
    // A missing or unreadable stamp leaves version empty and does not refuse the file.
    out.version = stamped_version(reader, header);
    return out;
}

}
