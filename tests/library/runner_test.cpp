// The command runner end to end: a fresh HOME, the fake songs service, a
// synchronisation, then a search that finds a synchronised song typed without
// its accents.
#include "support/fake_songs_service.hpp"
#include "support/runner.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

test::RunnerOutput run_runner(const std::filesystem::path& home, const std::vector<std::string>& args)
{
    return test::run_runner_streams(ORVALEN_CMD_PATH, home, args);
}

std::string answer(const std::string& output)
{
    return test::runner_answer(output);
}

bool only_answers(const std::string& output)
{
    return test::only_runner_answers(output);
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
