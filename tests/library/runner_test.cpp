// The command runner end to end: a fresh HOME, the fake songs service, a
// synchronisation, then a search that finds a synchronised song typed without
// its accents.
#include "support/fake_songs_service.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Output {
    std::string out; // standard output
    std::string err; // standard error
};

std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Runs the runner with HOME set; standard error goes to a file, so neither
// pipe can fill up while the other is read.
Output run_runner(const std::filesystem::path& home, const std::vector<std::string>& args)
{
    auto err_path = home / "runner-stderr.txt";
    int out[2];
    if (pipe(out) != 0)
        return { "pipe failed", {} };
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (!std::freopen(err_path.c_str(), "w", stderr))
            _exit(126);
        setenv("HOME", home.c_str(), 1);
        std::vector<char*> argv;
        std::string program = ORVALEN_CMD_PATH;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (auto& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    Output output;
    output.out = read_all(out[0]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream err(err_path, std::ios::binary);
    output.err.assign(std::istreambuf_iterator<char>(err), {});
    return output;
}

// Whether every line of the runner's standard output is an answer or an event.
bool only_answers(const std::string& output)
{
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("ok ") && !line.starts_with("error ") && !line.starts_with("event "))
            return false;
    }
    return true;
}

// The first line that starts with "ok " or "error ".
std::string answer(const std::string& output)
{
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        std::string line = output.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (line.starts_with("ok ") || line.starts_with("error "))
            return line;
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return "no answer in: " + output;
}

TEST(Runner, SyncThenSearchWithoutAccents)
{
    test::TempDir home;
    test::FakeSongsService fake;
    fake.set_catalogue(nlohmann::json::array({
        test::catalogue_song("a1", "Coração Valente", "Meu coração é teu, Senhor", "Coletânea JUX", 12, "Adoração"),
        test::catalogue_song("b2", "Paz", "Paz do Senhor", "Outra"),
    }));
    std::string service = "songs_service_url=" + fake.base_url();

    // The diagnostic lines of the start-up and of the command go to standard
    // error; standard output holds the answer alone.
    auto synced = run_runner(home.path(), { "--set", service, "sync_songs_cmd" });
    EXPECT_EQ(synced.out, "ok {\"updated\":0,\"added\":2,\"removed\":0}\n") << synced.err;
    EXPECT_NE(synced.err.find("[db] Banco seed copiado para "), std::string::npos) << synced.err;
    EXPECT_NE(synced.err.find("[migrations] Versão atual do schema: "), std::string::npos) << synced.err;
    EXPECT_NE(synced.err.find("[sync] Sincronização concluída: 0 atualizados, 2 adicionados, 0 removidos"), std::string::npos)
        << synced.err;

    auto found = run_runner(home.path(), { "search_songs", R"({"query":"coracao","category":"Todas"})" });
    EXPECT_TRUE(only_answers(found.out)) << found.out;
    auto line = answer(found.out);
    ASSERT_TRUE(line.starts_with("ok ")) << found.out;
    auto result = nlohmann::json::parse(line.substr(3));
    ASSERT_EQ(result["total_count"], 1) << line;
    EXPECT_EQ(result["songs"][0]["title"], "Coração Valente");
    EXPECT_EQ(result["songs"][0]["apiId"], "a1");
    EXPECT_EQ(result["songs"][0]["collection"], "Coletânea");

    // A second, unchanged run rewrites nothing and reports the linked songs.
    auto again = run_runner(home.path(), { "--set", service, "sync_songs_cmd" });
    EXPECT_EQ(answer(again.out), R"(ok {"updated":2,"added":0,"removed":0})") << again.out;
    auto time = run_runner(home.path(), { "get_last_sync_time" });
    EXPECT_TRUE(answer(time.out).starts_with("ok \"")) << time.out;
}

TEST(Runner, AnUnreachableServiceAnswersTheConnectionText)
{
    test::TempDir home;
    int port = 0;
    {
        test::FakeSongsService gone;
        port = gone.port();
    }
    auto output = run_runner(home.path(), { "--set", "songs_service_url=http://127.0.0.1:" + std::to_string(port), "sync_songs_cmd" });
    EXPECT_TRUE(answer(output.out).starts_with("error Erro ao conectar com API: ")) << output.out;
    EXPECT_TRUE(only_answers(output.out)) << output.out;
}

}
