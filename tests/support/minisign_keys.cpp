/*
 * Creates a key pair and signs files by running the minisign program as a child process, then
 * reads the files it wrote and returns them as text or Base64. The constructor must succeed first,
 * since signing uses the secret key it left in the directory.
 */
#include "support/minisign_keys.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace test {

namespace {

// Runs minisign with its output discarded and no terminal input.
void run_minisign(std::vector<std::string> args)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        std::string program = "minisign";
        argv.push_back(program.data());
        // The pointers refer to the strings in args, which stay alive until execvp() replaces the
        // process; the list must end in a null pointer.
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        FILE* null = std::fopen("/dev/null", "r+");
        if (null) {
            dup2(fileno(null), STDIN_FILENO);
            dup2(fileno(null), STDOUT_FILENO);
        }
        execvp("minisign", argv.data());
        // Reached when execvp() fails. _exit() skips the exit handlers and stdio buffers copied
        // from the parent, and 127 makes the parent throw.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("minisign falhou: " + (args.empty() ? std::string() : args[0]));
}

std::string read_text(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}

MinisignKeys::MinisignKeys(const std::filesystem::path& dir)
    : m_dir(dir)
    , m_public(dir / "update.pub")
    , m_secret(dir / "update.key")
{
    std::filesystem::create_directories(dir);
    // -f overwrites a pair already in the directory, and -W leaves the secret key without a
    // password, so signing does not prompt.
    run_minisign({ "-G", "-f", "-W", "-p", m_public.string(), "-s", m_secret.string() });
}

std::string MinisignKeys::public_key_base64() const
{
    return base64(read_text(m_public));
}

std::string MinisignKeys::sign_file_text(const std::filesystem::path& file, SignatureKind kind, const std::string& trusted_comment) const
{
    // Named after the file alone, so signing a second file of the same name overwrites the first
    // signature; the text already returned is unaffected.
    auto signature = m_dir / (file.filename().string() + ".minisig");
    std::vector<std::string> args = { "-S", "-s", m_secret.string(), "-m", file.string(), "-x", signature.string(), "-t", trusted_comment };
    if (kind == SignatureKind::Legacy)
        args.push_back("-l");
    run_minisign(std::move(args));
    return read_text(signature);
}

std::string MinisignKeys::sign_base64(const std::filesystem::path& file, SignatureKind kind) const
{
    return base64(sign_file_text(file, kind));
}

std::string base64(const std::string& bytes)
{
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size() because size() - 2 would wrap round for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte above 127 would otherwise set the upper
        // bits. "Man" becomes "TWFu".
        uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) | static_cast<uint8_t>(bytes[i + 2]);
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += ALPHABET[(n >> 6) & 63];
        out += ALPHABET[n & 63];
    }
    // One byte left over gives two characters and two pads, "M" to "TQ=="; two give three and one,
    // "Ma" to "TWE=".
    if (i + 1 == bytes.size()) {
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += ALPHABET[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

}
