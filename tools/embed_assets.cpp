// embed_assets: build-time generator for the assets carried in the executable.
//
//   embed_assets pages <dir> <blob.bin> <blob.S> <index.cpp> <quality> <fallback:0|1>
//     Compresses every file under <dir> with Brotli into one blob, writes an
//     assembler file that includes the blob with .incbin, and an index source
//     (key, offset, sizes; SHA-256 hashes of the scripts).
//   embed_assets icon <png or "-"> <out.cpp>
//     Decodes the 32 × 32 window icon into raw RGBA pixels ("-" or a missing file
//     gives a plain drawn icon, so a tree without artwork still builds).
#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Packed {
    std::string key;
    std::string compressed;
    uint64_t size { 0 };
    std::string script_hash; // empty unless a script
};

bool read_whole(const fs::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = std::move(buffer).str();
    return static_cast<bool>(in) || in.eof();
}

bool write_whole(const fs::path& path, std::string_view data)
{
    // Write beside the target and rename, so an interrupted build never leaves a
    // half-written source that looks up to date.
    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out)
            return false;
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    return !ec;
}

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_text_file(std::string_view key)
{
    for (auto ext : { ".html", ".js", ".css", ".json", ".svg", ".md", ".txt", ".map" })
        if (ends_with(key, ext))
            return true;
    return false;
}

std::string base64(const unsigned char* data, size_t size)
{
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<size_t>(written));
    return out;
}

std::string script_hash(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return "'sha256-" + base64(digest, sizeof digest) + "'";
}

// A C++ string literal for any bytes: printable ASCII stays, the rest becomes
// three-digit octal escapes (which, unlike \x, cannot swallow the next character).
std::string cpp_literal(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

int pack_pages(const fs::path& dir, const fs::path& blob_path, const fs::path& asm_path, const fs::path& index_path,
    int quality, bool fallback)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            files.push_back(it->path());
    if (ec) {
        std::cerr << "embed_assets: cannot list " << dir << ": " << ec.message() << "\n";
        return 1;
    }
    if (files.empty()) {
        std::cerr << "embed_assets: no files in " << dir << "\n";
        return 1;
    }
    std::sort(files.begin(), files.end());

    auto pack_one = [&](const fs::path& file) -> std::optional<Packed> {
        Packed packed;
        packed.key = "/" + file.lexically_relative(dir).generic_string();
        std::string bytes;
        if (!read_whole(file, bytes)) {
            std::cerr << "embed_assets: cannot read " << file << "\n";
            return std::nullopt;
        }
        packed.size = bytes.size();
        size_t capacity = BrotliEncoderMaxCompressedSize(bytes.size());
        if (capacity == 0)
            capacity = bytes.size() + 1024;
        packed.compressed.resize(capacity);
        size_t encoded = capacity;
        auto mode = is_text_file(packed.key) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
        if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, mode, bytes.size(),
                reinterpret_cast<const uint8_t*>(bytes.data()), &encoded,
                reinterpret_cast<uint8_t*>(packed.compressed.data()))) {
            std::cerr << "embed_assets: compression failed for " << file << "\n";
            return std::nullopt;
        }
        packed.compressed.resize(encoded);
        if (ends_with(packed.key, ".js"))
            packed.script_hash = script_hash(bytes);
        return packed;
    };

    // Files compress independently; the large translation scripts dominate, so
    // running them side by side keeps the build step short.
    std::vector<std::future<std::optional<Packed>>> jobs;
    for (const auto& file : files)
        jobs.push_back(std::async(std::launch::async, pack_one, file));
    std::vector<Packed> packed;
    for (auto& job : jobs) {
        auto one = job.get();
        if (!one)
            return 1;
        packed.push_back(std::move(*one));
    }
    std::sort(packed.begin(), packed.end(), [](const Packed& a, const Packed& b) { return a.key < b.key; });

    std::string blob;
    std::ostringstream index;
    index << "// Generated by embed_assets from " << dir.generic_string() << "; do not edit.\n"
          << "#include \"config/assets_table.hpp\"\n\n"
          << "extern \"C\" const unsigned char orvalen_assets_blob[];\n\n"
          << "namespace config::assets::detail {\n\n"
          << "namespace {\n\n"
          << "constexpr TableEntry ENTRIES[] = {\n";
    uint64_t total_size = 0;
    for (const auto& p : packed) {
        index << "    { " << cpp_literal(p.key) << ", " << blob.size() << "u, " << p.compressed.size() << "u, " << p.size << "u },\n";
        blob += p.compressed;
        total_size += p.size;
    }
    index << "};\n\nconstexpr std::string_view SCRIPT_HASHES[] = {\n";
    size_t hash_count = 0;
    for (const auto& p : packed)
        if (!p.script_hash.empty()) {
            index << "    " << cpp_literal(p.script_hash) << ",\n";
            ++hash_count;
        }
    if (hash_count == 0)
        index << "    \"\",\n";
    index << "};\n\n}\n\n"
          << "std::span<const TableEntry> table_entries() { return ENTRIES; }\n"
          << "std::span<const std::string_view> table_script_hashes() { return std::span(SCRIPT_HASHES).first(" << hash_count << "); }\n"
          << "const unsigned char* table_blob() { return orvalen_assets_blob; }\n"
          << "bool table_is_fallback() { return " << (fallback ? "true" : "false") << "; }\n\n"
          << "}\n";

    std::ostringstream assembly;
    assembly << "/* Generated by embed_assets; do not edit. */\n"
             << "    .section .rodata.orvalen_assets,\"a\",@progbits\n"
             << "    .global orvalen_assets_blob\n"
             << "    .type orvalen_assets_blob, @object\n"
             << "    .balign 16\n"
             << "orvalen_assets_blob:\n"
             << "    .incbin \"" << fs::absolute(blob_path).generic_string() << "\"\n"
             << "    .byte 0\n" // keeps the symbol valid even for an empty blob
             << "    .size orvalen_assets_blob, . - orvalen_assets_blob\n"
             << "    .section .note.GNU-stack,\"\",@progbits\n";

    if (!write_whole(blob_path, blob) || !write_whole(asm_path, assembly.str()) || !write_whole(index_path, index.str())) {
        std::cerr << "embed_assets: cannot write the outputs\n";
        return 1;
    }
    std::cout << "embed_assets: " << packed.size() << " files, " << total_size << " bytes -> " << blob.size()
              << " bytes (Brotli quality " << quality << ")\n";
    return 0;
}

// A plain stand-in icon: a filled disc in the program's blue on transparency.
std::vector<uint8_t> drawn_icon()
{
    std::vector<uint8_t> rgba(32 * 32 * 4, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
            double coverage = std::clamp(15.0 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
            uint8_t* px = &rgba[static_cast<size_t>((y * 32 + x) * 4)];
            px[0] = 0x2b;
            px[1] = 0x5c;
            px[2] = 0xd6;
            px[3] = static_cast<uint8_t>(std::lround(coverage * 255));
        }
    return rgba;
}

std::optional<std::vector<uint8_t>> decoded_icon(const fs::path& png)
{
    GError* error = nullptr;
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file(png.c_str(), &error);
    if (!loaded) {
        std::cerr << "embed_assets: cannot decode " << png << ": " << (error ? error->message : "?") << "\n";
        if (error)
            g_error_free(error);
        return std::nullopt;
    }
    GdkPixbuf* sized = loaded;
    if (gdk_pixbuf_get_width(loaded) != 32 || gdk_pixbuf_get_height(loaded) != 32) {
        sized = gdk_pixbuf_scale_simple(loaded, 32, 32, GDK_INTERP_HYPER);
        g_object_unref(loaded);
    }
    GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(sized, FALSE, 0, 0, 0);
    g_object_unref(sized);
    std::vector<uint8_t> rgba(32 * 32 * 4);
    const guchar* pixels = gdk_pixbuf_read_pixels(with_alpha);
    int stride = gdk_pixbuf_get_rowstride(with_alpha);
    for (int y = 0; y < 32; ++y)
        std::copy_n(pixels + static_cast<ptrdiff_t>(y) * stride, 32 * 4, rgba.begin() + y * 32 * 4);
    g_object_unref(with_alpha);
    return rgba;
}

int pack_icon(const std::string& png, const fs::path& out_path)
{
    std::vector<uint8_t> rgba;
    if (png != "-" && fs::exists(png)) {
        auto decoded = decoded_icon(png);
        if (!decoded)
            return 1;
        rgba = std::move(*decoded);
    } else {
        rgba = drawn_icon();
    }
    std::ostringstream out;
    out << "// Generated by embed_assets; do not edit.\n#include <cstdint>\n\nnamespace config::detail {\n\n"
        << "extern const uint8_t DEFAULT_ICON_RGBA[32 * 32 * 4];\nconst uint8_t DEFAULT_ICON_RGBA[32 * 32 * 4] = {";
    for (size_t i = 0; i < rgba.size(); ++i)
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<int>(rgba[i]) << ",";
    out << "\n};\n\n}\n";
    if (!write_whole(out_path, out.str())) {
        std::cerr << "embed_assets: cannot write " << out_path << "\n";
        return 1;
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 7 && args[0] == "pages")
        return pack_pages(args[1], args[2], args[3], args[4], std::stoi(args[5]), args[6] == "1");
    if (args.size() == 3 && args[0] == "icon")
        return pack_icon(args[1], args[2]);
    std::cerr << "usage: embed_assets pages <dir> <blob.bin> <blob.S> <index.cpp> <quality> <fallback:0|1>\n"
                 "       embed_assets icon <png|-> <out.cpp>\n";
    return 2;
}
