/*
 * Takes updates through download, signature check, program check and file swap, using fake HTTP
 * and TLS servers and a temporary folder. The fixture supplies an old running file, a signing key
 * pair and a server; publish() places an artefact with its signature there, and install() runs the
 * whole update on them. Tests judge how far an attempt got by the error text and by three files:
 * the running one, its ".new" download and its ".bak" backup. The swap is also tested alone, with
 * single file operations replaced by failing ones, and the disk image download has its own test.
 */
#include "diag/update_install.hpp"
#include "support/fake_songs_service.hpp"
#include "support/minisign_keys.hpp"
#include "support/packed_appimage.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace updater = diag::updater;
using namespace std::chrono_literals;
using test::FakeResponse;
using test::Misbehaviour;
using test::SignatureKind;
using test::read_text;
using test::write_text;

constexpr const char* ARTEFACT = "/projecao/download/Orvalen-Linux-beta.AppImage";
constexpr const char* ARTEFACT_SIG = "/projecao/download/Orvalen-Linux-beta.AppImage.sig";
// The version the tests' running program has.
constexpr const char* RUNNING_VERSION = "0.6.0";

// The fixed seed makes runs repeatable, and two calls with the same size return the same bytes.
// The result is no program, so it serves where an attempt ends before the content is examined, or
// where that examination must refuse it.
std::string random_bytes(size_t size, unsigned seed = 7)
{
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(gen() & 0xff);
    return out;
}

// Modes are compared as text so that a failure prints 0755 and not the decimal 493.
std::string octal(fs::perms perms)
{
    std::ostringstream out;
    out << "0" << std::oct << static_cast<unsigned>(perms);
    return out.str();
}

// The same signature file with one line replaced.
std::string with_line(const std::string& signature_text, size_t index, const std::string& line)
{
    std::vector<std::string> lines;
    std::stringstream in(signature_text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // The index counts from zero, so 2 is the third line; at() throws if the text is shorter than
    // that.
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

struct UpdateTest : ::testing::Test {
    // Declared first because keys, app_dir and running are initialised from it, in declaration
    // order; it is also destroyed after them.
    test::TempDir dir;
    test::FakeSongsService release;
    test::MinisignKeys keys { dir / "keys" };
    fs::path app_dir = dir / "app";
    fs::path running = app_dir / "Orvalen.AppImage";
    std::vector<updater::DownloadProgress> progress;

    void SetUp() override
    {
        fs::create_directories(app_dir);
        write_text(running, "versão antiga");
        // Mode 0600 has no execute bit, so any such bit found after an update was set by the
        // update. Replacing the mode makes the start independent of the umask.
        fs::permissions(running, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    }

    // The final slash belongs to the prefix: ARTEFACT and ARTEFACT_SIG start with /projecao/, so
    // url() on them yields addresses below this base, while other hosts are refused.
    std::string base() const { return release.base_url() + "/projecao/"; }
    std::string url(const char* path) const { return release.base_url() + path; }

    updater::UpdateSource source(updater::TransferLimits limits = {}) const
    {
        // The last pair is the running version and the chosen update channel; std::nullopt means
        // that the channel is not known.
        return updater::UpdateSource { base(), keys.public_key_base64(), limits, { RUNNING_VERSION, std::nullopt } };
    }

    // A real AppImage of `version` (unstamped when empty), past the size floor,
    // packed once per version.
    const std::string& appimage(const std::string& version)
    {
        // The packed bytes are kept by version, so asking twice for one version within a test
        // returns identical content without packing again.
        auto found = m_appimages.find(version);
        if (found != m_appimages.end())
            return found->second;
        const fs::path file = dir / ("pacote-" + (version.empty() ? std::string("sem-versao") : version) + ".AppImage");
        auto packed = test::pack_appimage(file, "#!/bin/sh\necho " + version + "\n", version, 512 * 1024);
        // Adding entries to a std::map does not move the existing ones, so references returned
        // earlier stay valid while further versions are packed.
        return m_appimages.emplace(version, std::move(packed)).first->second;
    }

    updater::DownloadObserver observer()
    {
        updater::DownloadObserver o;
        // Reports pile up in progress over all installs of a test. A test that reads them after
        // several attempts must clear the vector in between.
        o.progress = [this](uint64_t, const updater::DownloadProgress& p) { progress.push_back(p); };
        return o;
    }

    // Serves content as the artefact with a signature of `signed_content`.
    void publish(const std::string& content, SignatureKind kind = SignatureKind::Prehashed, bool chunked = false,
        std::optional<std::string> signed_content = std::nullopt)
    {
        fs::path file = dir / "publicado.AppImage";
        // The file exists only to be signed; the server sends content itself. With signed_content
        // given, the two differ and the signature belongs to other bytes than those served.
        write_text(file, signed_content.value_or(content));
        FakeResponse artefact { 200, content, "application/octet-stream" };
        // A chunked answer announces no length, so the downloader cannot know the total in
        // advance.
        artefact.chunked = chunked;
        release.set(ARTEFACT, artefact);
        // The newline after the Base64 text means every install through publish() also relies on
        // surrounding white space being ignored.
        release.set(ARTEFACT_SIG, FakeResponse { 200, keys.sign_base64(file, kind) + "\n", "text/plain" });
    }

    Result<std::string> install(const updater::UpdateSource& from, const updater::FileOps& ops = updater::FileOps::real())
    {
        return updater::download_and_replace_appimage(from, url(ARTEFACT), url(ARTEFACT_SIG), running.string(), observer(), ops);
    }
    Result<std::string> install() { return install(source()); }

private:
    std::map<std::string, std::string> m_appimages;
};

TEST_F(UpdateTest, AVerifiedAppImageReplacesTheRunningFile)
{
    const std::string fresh = appimage("0.7.0");
    publish(fresh);
    // A leftover from an earlier update: it must give way to a backup of the file that is running
    // now, as the check on ".bak" below shows.
    write_text(fs::path(running.string() + ".bak"), "backup de uma atualização anterior");

    auto installed = install();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, running.string());
    EXPECT_EQ(read_text(running), fresh);
    auto perms = fs::status(running).permissions();
    // The running file started as 0600, so all three execute bits are the swap's work.
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
    EXPECT_NE(perms & fs::perms::group_exec, fs::perms::none);
    EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);
    EXPECT_EQ(read_text(running.string() + ".bak"), "versão antiga");
    EXPECT_FALSE(fs::exists(running.string() + ".new"));

    ASSERT_GT(progress.size(), 1u);
    // Starting from 0 with a strict comparison also rules out a report of zero bytes and two
    // reports of the same position.
    uint64_t last = 0;
    for (const auto& p : progress) {
        EXPECT_GT(p.downloaded, last);
        EXPECT_EQ(p.total, fresh.size());
        last = p.downloaded;
    }
    EXPECT_EQ(last, fresh.size());
    EXPECT_EQ(updater::to_json(progress.back()).dump(), R"({"downloaded":)" + std::to_string(fresh.size()) + R"(,"total":)" + std::to_string(fresh.size()) + "}");

    // The next start removes the backup.
    auto paths = updater::appimage_paths(running.string());
    ASSERT_TRUE(paths);
    // The backup outlives the update itself and goes only with this separate call, which must
    // leave the new running file alone.
    updater::remove_update_leftovers(*paths);
    EXPECT_FALSE(fs::exists(running.string() + ".bak"));
    EXPECT_EQ(read_text(running), fresh);
}

TEST_F(UpdateTest, LegacySignaturesAndUnannouncedLengthsAreAccepted)
{
    const std::string fresh = appimage("0.7.0");
    // A legacy minisign signature covers the data itself, a prehashed one its BLAKE2b hash, so the
    // two kinds need different verification of the same download.
    publish(fresh, SignatureKind::Legacy, /*chunked=*/true);
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_text(running), fresh);
    ASSERT_FALSE(progress.empty());
    // A total of 0 stands for an unknown length; the downloaded count still has to reach the full
    // size.
    for (const auto& p : progress)
        EXPECT_EQ(p.total, 0u);
    EXPECT_EQ(progress.back().downloaded, fresh.size());
}

// An AppImage padded after its image to the sizes around the floor.
TEST_F(UpdateTest, TheSizeFloorIsOneMebibyte)
{
    const fs::path small_file = dir / "pequeno.AppImage";
    std::string padded = test::pack_appimage(small_file, "#!/bin/sh\n", "0.7.0");
    // resize() pads only a file that is smaller than the target. A larger one would be cut and
    // lose part of its image.
    ASSERT_LT(padded.size(), updater::APPIMAGE_MIN_BYTES);
    padded.resize(updater::APPIMAGE_MIN_BYTES - 1, '\0');
    // Signed after padding, so the signature matches and the size alone can cause the refusal:
    // 1048576 - 1 = 1048575 bytes, the number in the message.
    publish(padded);
    auto small = install();
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error(), "Arquivo baixado muito pequeno (1048575 bytes) — possivel erro de download");
    EXPECT_FALSE(fs::exists(running.string() + ".new"));
    EXPECT_EQ(read_text(running), "versão antiga");

    // One more byte makes exactly 1048576, which is accepted: the floor itself is allowed.
    padded.push_back('\0');
    publish(padded);
    auto exact = install();
    EXPECT_TRUE(exact) << exact.error();
}

// Whatever is wrong with the signature, the download is rejected, ".new" goes
// and the running file and its backup stay as they were.
TEST_F(UpdateTest, ArtefactsThatDoNotMatchTheirSignatureAreRejected)
{
    // Random bytes are no program either, yet every case below expects the signature error. That
    // pins the order: the signature is checked before the content is examined.
    const std::string genuine = random_bytes(updater::APPIMAGE_MIN_BYTES + 100);
    fs::path genuine_file = dir / "genuino.AppImage";
    write_text(genuine_file, genuine);
    test::MinisignKeys other_keys(dir / "outras");
    std::string signature = keys.sign_file_text(genuine_file, SignatureKind::Prehashed);

    std::string tampered = genuine;
    // Flipping a single bit keeps the length, so no size check can catch the change.
    tampered[tampered.size() / 2] ^= 0x01;
    // Past the first piece that the check reads.
    std::string last_changed = genuine;
    last_changed.back() ^= 0x01;

    struct Case {
        const char* name;
        std::string served;
        std::string signature_text;
    };
    // Each case breaks one side only, the served bytes or the signature. The trusted comment is
    // covered by minisign's second signature, so editing it fails although the data and the key
    // are right.
    const Case cases[] = {
        { "one byte changed", tampered, signature },
        { "the last byte changed", last_changed, signature },
        { "the last byte changed, legacy signature", last_changed, keys.sign_file_text(genuine_file, SignatureKind::Legacy) },
        { "another key", genuine, other_keys.sign_file_text(genuine_file, SignatureKind::Prehashed) },
        { "changed trusted comment", genuine, with_line(signature, 2, "trusted comment: versão 9.9.9") },
        { "legacy signature of other data", genuine, [&] {
              // Well formed and made with the right key, but over the tampered bytes while the
              // genuine ones are served.
              fs::path file = dir / "outro";
              write_text(file, tampered);
              return keys.sign_file_text(file, SignatureKind::Legacy);
          }() },
    };
    // Written once, before the loop: no rejected case may touch it, so it must survive all of
    // them.
    write_text(fs::path(running.string() + ".bak"), "backup");
    for (const auto& c : cases) {
        release.set(ARTEFACT, FakeResponse { 200, c.served, "application/octet-stream" });
        // publish() would sign what it serves, so the mismatched pairs are placed on the server by
        // hand.
        release.set(ARTEFACT_SIG, FakeResponse { 200, test::base64(c.signature_text), "text/plain" });
        auto rejected = install();
        ASSERT_FALSE(rejected) << c.name;
        EXPECT_EQ(rejected.error(), "Assinatura nao confere — artefato rejeitado") << c.name;
        EXPECT_FALSE(fs::exists(running.string() + ".new")) << c.name;
        EXPECT_EQ(read_text(running), "versão antiga") << c.name;
        EXPECT_EQ(read_text(running.string() + ".bak"), "backup") << c.name;
    }
}

TEST_F(UpdateTest, SignatureAndKeyTexts)
{
    const std::string data = "dados";
    fs::path file = dir / "dados";
    write_text(file, data);
    std::string signature = keys.sign_base64(file, SignatureKind::Prehashed);
    std::string key = keys.public_key_base64();

    EXPECT_TRUE(updater::verify_signature_with_key(data, "  " + signature + "\r\n", key)) << "white space around is ignored";
    struct Case {
        const char* name;
        std::string signature;
        std::string key;
        const char* prefix;
    };
    // Each layer of the text fails under its own prefix: Base64 decoding, then UTF-8, then the
    // signature or key format. The bytes ff fe can never occur in valid UTF-8. Only prefixes are
    // compared, because the detail after them varies with the case.
    const Case cases[] = {
        { "blank inside", signature.substr(0, 8) + " " + signature.substr(8), key, "Erro ao decodificar base64: " },
        { "not canonical padding", signature + "=", key, "Erro ao decodificar base64: " },
        { "not UTF-8", test::base64("\xff\xfe"), key, "base64 nao e UTF-8 valido: " },
        { "no signature file", test::base64("oi"), key, "Assinatura invalida: " },
        { "no key file", signature, test::base64("chave"), "Chave publica invalida: " },
        { "key not Base64", signature, "???", "Erro ao decodificar base64: " },
    };
    for (const auto& c : cases) {
        auto verified = updater::verify_signature_with_key(data, c.signature, c.key);
        ASSERT_FALSE(verified) << c.name;
        EXPECT_TRUE(verified.error().starts_with(c.prefix)) << c.name << ": " << verified.error();
    }
}

TEST_F(UpdateTest, RefusalsComeBeforeAnyRequestOrFile)
{
    publish(random_bytes(updater::APPIMAGE_MIN_BYTES));
    // The running path is missing here as well, yet the address error is returned: addresses are
    // checked before the APPIMAGE path.
    auto foreign = updater::download_and_replace_appimage(source(), "https://outro.example/x.AppImage", url(ARTEFACT_SIG),
        std::nullopt, observer());
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), "URL de atualizacao nao permitida: https://outro.example/x.AppImage");
    // The artefact's address is fine this time, so the signature's address must be checked on its
    // own, also before the first request.
    auto foreign_sig = updater::download_and_replace_appimage(source(), url(ARTEFACT), "http://127.0.0.1:1/x.sig",
        running.string(), observer());
    ASSERT_FALSE(foreign_sig);
    EXPECT_EQ(foreign_sig.error(), "URL de atualizacao nao permitida: http://127.0.0.1:1/x.sig");

    auto not_appimage = updater::download_and_replace_appimage(source(), url(ARTEFACT), url(ARTEFACT_SIG), std::nullopt, observer());
    ASSERT_FALSE(not_appimage);
    EXPECT_EQ(not_appimage.error(), "Variavel de ambiente APPIMAGE nao encontrada — app nao esta rodando como AppImage");

    // The test holds the lock until its end, so install() finds it taken and returns an error at
    // once instead of waiting.
    auto lock = updater::InstallLock::try_acquire();
    ASSERT_TRUE(lock);
    auto second = install();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Outra atualização já está em andamento");
    // Counts over all four refused calls above, although a complete, correctly signed artefact was
    // ready on the server.
    EXPECT_EQ(release.request_count(), 0u);
    EXPECT_EQ(read_text(running), "versão antiga");
}

TEST_F(UpdateTest, AMissingSignatureLeavesTheDownloadForTheNextAttempt)
{
    publish(random_bytes(updater::APPIMAGE_MIN_BYTES));
    // Set after publish(), which would otherwise put a good signature back at this path.
    release.set(ARTEFACT_SIG, FakeResponse { 404, "", "text/plain" });
    auto failed = install();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Download da assinatura falhou: HTTP 404 Not Found");
    // The artefact had arrived in full before the signature was requested, so the download is
    // still there when the attempt fails.
    EXPECT_TRUE(fs::exists(running.string() + ".new"));

    // The next attempt starts by removing it.
    publish(appimage("0.7.0"));
    EXPECT_TRUE(install());
    EXPECT_FALSE(fs::exists(running.string() + ".new"));

    // The signature from the last publish() is still served; the artefact's own status ends this
    // attempt.
    release.set(ARTEFACT, FakeResponse { 503, "", "text/plain" });
    auto unavailable = install();
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error(), "Download falhou: HTTP 503 Service Unavailable");
}

TEST_F(UpdateTest, AStalledServerIsAbandoned)
{
    // Sends the head and part of the body, then hangs. The failure counts as one during the
    // download, and the partial file is removed.
    release.set(ARTEFACT, FakeResponse { 200, random_bytes(updater::APPIMAGE_MIN_BYTES), "application/octet-stream", {}, Misbehaviour::StallMidBody });
    auto stalled = install(source(updater::TransferLimits { 2s, net::LowSpeedLimit { 1, 1s } }));
    ASSERT_FALSE(stalled);
    EXPECT_TRUE(stalled.error().starts_with("Erro durante download: ")) << stalled.error();
    EXPECT_FALSE(fs::exists(running.string() + ".new"));

    // Here not even the head arrives, so the error carries the prefix for starting a download, not
    // the one for reading it.
    release.set(ARTEFACT, FakeResponse { 200, "x", "application/octet-stream", {}, Misbehaviour::StallBeforeHead });
    auto silent = install(source(updater::TransferLimits { 2s, net::LowSpeedLimit { 1, 1s } }));
    ASSERT_FALSE(silent);
    EXPECT_TRUE(silent.error().starts_with("Erro ao iniciar download: ")) << silent.error();
    // Lets the held answers go before the fixture takes the server down.
    release.release_stalls();
}

// The signature protects the bytes, not which signed version is served: an
// https download or signature never follows a redirect to plain http. From an
// http start (as in these tests) an http hop stays allowed.
TEST_F(UpdateTest, RedirectsNeverLeaveHttpsForHttp)
{
    // Second server, speaking TLS, next to the plain HTTP one of the fixture; each case starts
    // from one of them and may be sent to the other.
    test::FakeSongsService secure(test::Transport::Tls);
    const std::string fresh = appimage("0.7.0");
    write_text(dir / "publicado.AppImage", fresh);
    // Both servers offer the same bytes, so this one signature fits wherever a redirect ends.
    const std::string signature = keys.sign_base64(dir / "publicado.AppImage", SignatureKind::Prehashed);
    auto serve = [&](test::FakeSongsService& server, const std::string& path, const std::string& body) {
        server.set(path, FakeResponse { 200, body, "application/octet-stream" });
    };
    auto redirect = [](test::FakeSongsService& server, const std::string& path, const std::string& to) {
        server.set(path, FakeResponse { 302, "", "text/plain", { { "Location", to } } });
    };
    // Where a plain-text hop would lead: the genuine bytes, so only the rule
    // can refuse them.
    serve(release, "/outro/Orvalen.AppImage", fresh);
    serve(release, "/outro/Orvalen.AppImage.sig", signature);
    serve(secure, "/espelho/Orvalen.AppImage", fresh);
    serve(secure, "/espelho/Orvalen.AppImage.sig", signature);

    struct Case {
        const char* name;
        test::FakeSongsService& start;
        std::function<void()> script;
        const char* error_prefix; // nullptr: installed
        // True where the artefact arrived completely and only fetching the signature failed: then
        // ".new" stays, as it does after a missing signature.
        bool staging_left;
    };
    // The scripts run inside the loop, not here, because the cases reuse the same two paths and
    // each has to overwrite what the one before it set. In the refused cases the other file is
    // served normally, so the redirect is the only thing that can fail.
    const Case cases[] = {
        { "https artefact redirected to http", secure, [&] {
              redirect(secure, ARTEFACT, release.base_url() + "/outro/Orvalen.AppImage");
              serve(secure, ARTEFACT_SIG, signature);
          },
            "Erro ao iniciar download: ", false },
        { "https signature redirected to http", secure, [&] {
              serve(secure, ARTEFACT, fresh);
              redirect(secure, ARTEFACT_SIG, release.base_url() + "/outro/Orvalen.AppImage.sig");
          },
            "Erro ao baixar assinatura: ", true },
        { "https redirected to https", secure, [&] {
              redirect(secure, ARTEFACT, secure.base_url() + "/espelho/Orvalen.AppImage");
              redirect(secure, ARTEFACT_SIG, secure.base_url() + "/espelho/Orvalen.AppImage.sig");
          },
            nullptr, false },
        { "http redirected to http", release, [&] {
              redirect(release, ARTEFACT, release.base_url() + "/outro/Orvalen.AppImage");
              redirect(release, ARTEFACT_SIG, release.base_url() + "/outro/Orvalen.AppImage.sig");
          },
            nullptr, false },
    };
    for (const auto& c : cases) {
        write_text(running, "versão antiga");
        // The signature case leaves a ".new" behind; without this removal a later case could be
        // judged by it.
        fs::remove(running.string() + ".new");
        c.script();
        // Cleared after the script and before the install, so the count below covers this attempt
        // only.
        release.clear_requests();
        updater::TransferLimits limits;
        // The TLS server's certificate is accepted only through these roots; without them the
        // https cases would fail for a reason other than the redirect.
        limits.trusted_roots = secure.trusted_roots();
        // The base follows the starting server. The redirect targets lie outside /projecao/, and
        // two such cases install, so the prefix is required of the first address and not of the
        // later hops.
        updater::UpdateSource from { c.start.base_url() + "/projecao/", keys.public_key_base64(), limits, { RUNNING_VERSION, std::nullopt } };
        auto installed = updater::download_and_replace_appimage(
            from, c.start.base_url() + ARTEFACT, c.start.base_url() + ARTEFACT_SIG, running.string(), observer());
        if (!c.error_prefix) {
            ASSERT_TRUE(installed) << c.name << ": " << installed.error();
            EXPECT_EQ(read_text(running), fresh) << c.name;
            continue;
        }
        ASSERT_FALSE(installed) << c.name;
        EXPECT_TRUE(installed.error().starts_with(c.error_prefix)) << c.name << ": " << installed.error();
        EXPECT_EQ(read_text(running), "versão antiga") << c.name;
        EXPECT_EQ(fs::exists(running.string() + ".new"), c.staging_left) << c.name;
        // An error alone would not prove the rule: the plain server must not have been asked at
        // all, not even for an answer that is then thrown away.
        EXPECT_EQ(release.request_count(), 0u) << c.name << ": the plain-text hop was contacted";
    }
}

// Only our own program for this machine, in a version that may follow the
// running one, takes its place: anything else the key signed (a disk image, a
// build for another machine, an older version) is refused after its signature
// check, the download removed and the running file and its backup untouched.
TEST_F(UpdateTest, OnlyANewerProgramForThisMachineReplacesTheRunningOne)
{
    const std::string newer = appimage("0.7.0");
    std::string other_machine = newer;
    other_machine[18] = static_cast<char>(183); // e_machine: AArch64
    // The ELF field takes two bytes, low byte first: 183 fits into the first, so the second is
    // zero. Everything else stays a valid package.
    other_machine[19] = 0;
    // The runtime without an image after it.
    std::string bare = read_text(test::appimage_runtime());
    // Filled with zeros past the size floor, so the attempt gets as far as the search for an image
    // behind the executable.
    bare.resize(updater::APPIMAGE_MIN_BYTES + 10, '\0');

    using updater::Channel;
    const std::string not_program = "Arquivo baixado não é um programa para Linux x86-64: ";
    struct Case {
        const char* name;
        std::string served;
        std::string running_version;
        // std::nullopt is an unknown channel, which the cases below treat as strictly as staying
        // on the present one.
        std::optional<Channel> chosen;
        std::string error; // empty: installed
    };
    // An older version passes only where the chosen channel differs from the running version's
    // kind. Over 0.7.0-beta.2, 0.6.5 is installed with Stable chosen but refused with Beta or no
    // channel; over 0.6.0, 0.6.0-beta.3 is installed with Beta chosen, though a pre-release ranks
    // below its release. On the same channel an equal version is refused too, as 0.6.0 over 0.6.0
    // shows.
    const Case cases[] = {
        { "a disk image", random_bytes(updater::APPIMAGE_MIN_BYTES + 100), "0.6.0", std::nullopt,
            not_program + "não é um executável ELF de 64 bits" },
        { "an executable without an image", bare, "0.6.0", std::nullopt, not_program + "sem a imagem squashfs depois do executável" },
        { "a build for another machine", other_machine, "0.6.0", std::nullopt, not_program + "executável de outra arquitetura" },
        { "no version stamped", appimage(""), "0.6.0", std::nullopt, "Arquivo baixado não informa a versão do programa" },
        { "an older version", appimage("0.5.0"), "0.6.0", Channel::Stable,
            "Versão baixada (0.5.0) não é mais nova que a versão em uso (0.6.0) — atualização recusada" },
        { "the same version", appimage("0.6.0"), "0.6.0", Channel::Stable,
            "Versão baixada (0.6.0) não é mais nova que a versão em uso (0.6.0) — atualização recusada" },
        { "an older beta on the beta", appimage("0.7.0-beta.1"), "0.7.0-beta.2", Channel::Beta,
            "Versão baixada (0.7.0-beta.1) não é mais nova que a versão em uso (0.7.0-beta.2) — atualização recusada" },
        { "an older release while on the beta", appimage("0.6.5"), "0.7.0-beta.2", Channel::Beta,
            "Versão baixada (0.6.5) não é mais nova que a versão em uso (0.7.0-beta.2) — atualização recusada" },
        { "an older release, channel unknown", appimage("0.6.5"), "0.7.0-beta.2", std::nullopt,
            "Versão baixada (0.6.5) não é mais nova que a versão em uso (0.7.0-beta.2) — atualização recusada" },
        { "an older release after leaving the beta", appimage("0.6.5"), "0.7.0-beta.2", Channel::Stable, "" },
        { "an older beta after joining the beta", appimage("0.6.0-beta.3"), "0.6.0", Channel::Beta, "" },
        { "a newer version", newer, "0.6.0", Channel::Stable, "" },
        { "a newer beta", appimage("0.7.0-beta.1"), "0.6.0", Channel::Beta, "" },
    };
    for (const auto& c : cases) {
        // An accepted case replaces both files, so they are written again for each round.
        write_text(running, "versão antiga");
        write_text(running.string() + ".bak", "backup");
        // Every served file gets a matching signature, so a refusal can only come from the checks
        // on the program itself.
        publish(c.served);
        auto from = source();
        from.replacement = { c.running_version, c.chosen };
        auto installed = install(from);
        // Holds in both outcomes: the download was either renamed into place or removed.
        EXPECT_FALSE(fs::exists(running.string() + ".new")) << c.name;
        if (c.error.empty()) {
            ASSERT_TRUE(installed) << c.name << ": " << installed.error();
            EXPECT_EQ(read_text(running), c.served) << c.name;
            continue;
        }
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(installed.error(), c.error) << c.name;
        EXPECT_EQ(read_text(running), "versão antiga") << c.name;
        EXPECT_EQ(read_text(running.string() + ".bak"), "backup") << c.name;
    }
}

// Past the limit a download is refused while it arrives: an announced length
// before any byte is written, an unannounced one where it passes the limit, so
// a server cannot fill the disk.
TEST_F(UpdateTest, AnOversizedDownloadIsRefusedBeforeItFillsTheDisk)
{
    updater::TransferLimits limits;
    // The body is 3 MiB, a whole 1 MiB over this limit.
    limits.max_bytes = 2 * net::MIB;
    const std::string body = random_bytes(3 * net::MIB);
    struct Case {
        const char* name;
        bool chunked;
        // Upper bound for the bytes reported as written. An announced 3 MiB is refused from the
        // head alone, so 0; a chunked body may be written up to the limit, so 2 MiB.
        uint64_t most_written;
    };
    const Case cases[] = {
        { "announced", false, 0 },
        { "unannounced", true, 2 * net::MIB },
    };
    for (const auto& c : cases) {
        // Without this, a case that writes nothing would be judged by the last report of the case
        // before it.
        progress.clear();
        publish(body, SignatureKind::Prehashed, c.chunked);
        auto refused = install(source(limits));
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error(), "Arquivo de atualização maior que o limite de 2 MiB — download recusado") << c.name;
        uint64_t written = progress.empty() ? 0 : progress.back().downloaded;
        EXPECT_LE(written, c.most_written) << c.name;
        EXPECT_FALSE(fs::exists(running.string() + ".new")) << c.name;
        EXPECT_EQ(read_text(running), "versão antiga") << c.name;
    }
    // A signature is a few hundred bytes: a larger answer is not read whole.
    publish(appimage("0.7.0"));
    // One byte above the limit named in the message. The artefact is valid and within the default
    // limits, so the attempt does reach the signature.
    release.set(ARTEFACT_SIG, FakeResponse { 200, std::string(updater::SIGNATURE_MAX_BYTES + 1, 'A'), "text/plain" });
    auto huge_signature = install();
    ASSERT_FALSE(huge_signature);
    EXPECT_EQ(huge_signature.error(), "Erro ao ler assinatura: a resposta passa do limite de 65536 bytes");

    // At the limit it passes (the size of a real AppImage).
    const std::string fresh = appimage("0.7.0");
    // With the limit equal to the file's size the download passes: only more than the limit is
    // refused. It is sent chunked, so the bytes are counted as they arrive.
    limits.max_bytes = fresh.size();
    publish(fresh, SignatureKind::Prehashed, true);
    auto exact = install(source(limits));
    EXPECT_TRUE(exact) << exact.error();
}

// The new program has the running file's mode, executable and never writable
// by group or others, whatever the umask or the old mode allowed.
TEST_F(UpdateTest, TheNewProgramKeepsTheRunningModeWithoutWriteForOthers)
{
    const std::string fresh = appimage("0.7.0");
    publish(fresh);
    struct Case {
        fs::perms running;
        mode_t umask;
        fs::perms installed;
    };
    // Each expected mode equals (running & 0755) | 0111. So 0775 loses group write and gives 0755,
    // 0750 gains execute for others and gives 0751, 04755 loses its set-user-ID bit, and 0600
    // becomes 0711. The last case also shows that a umask of 077 takes nothing away from the
    // result.
    const Case cases[] = {
        { fs::perms(0755), 0, fs::perms(0755) },
        { fs::perms(0775), 0, fs::perms(0755) },
        { fs::perms(0777), 0, fs::perms(0755) },
        { fs::perms(0750), 022, fs::perms(0751) },
        { fs::perms(04755), 0, fs::perms(0755) },
        { fs::perms(0600), 077, fs::perms(0711) },
    };
    for (const auto& c : cases) {
        const std::string name = octal(c.running) + " umask " + octal(fs::perms(c.umask));
        write_text(running, "versão antiga");
        // Each install replaces the file and its mode, so the starting mode is set again for every
        // case, before the umask changes.
        fs::permissions(running, c.running, fs::perm_options::replace);
        // The umask belongs to the whole process. It is put back right after the install and
        // before the assertions, since a fatal one would leave the test with the altered value
        // still in force.
        mode_t before = ::umask(c.umask);
        auto installed = install();
        ::umask(before);
        ASSERT_TRUE(installed) << name << ": " << installed.error();
        EXPECT_EQ(octal(fs::status(running).permissions()), octal(c.installed)) << name;
    }
}

// A step of the swap that fails leaves the running file where it was and
// removes what the swap made; permissions cannot make the steps fail when the
// tests run as root, so a step is made to fail by hand. Where hard links fail
// the backup is a copy; a directory that cannot be synced keeps the swap.
TEST_F(UpdateTest, TheSwapRollsBack)
{
    auto paths = *updater::appimage_paths(running.string());
    // Backup and Link differ in depth: Link makes only the hard link fail, so the copy takes over,
    // while Backup makes the copy fail as well.
    enum class Step { RemoveBackup, ReadMode, SetMode, Backup, MoveIn, Link, SyncDirectory };
    struct Case {
        Step step;
        const char* prefix; // nullptr: the swap succeeds
        const char* target;
        bool backup_left;
        bool staging_left;
    };
    // Two rows stand out. RemoveBackup keeps a backup because the old one could not be deleted.
    // MoveIn is the one failure that keeps ".new"; the backup had already been made by then and
    // has to be taken away again.
    const Case cases[] = {
        { Step::RemoveBackup, "Erro ao remover backup anterior: ", "versão antiga", true, false },
        { Step::ReadMode, "Erro ao ler permissoes do AppImage: ", "versão antiga", false, false },
        { Step::SetMode, "Erro ao definir permissao de execucao: ", "versão antiga", false, false },
        { Step::Backup, "Erro ao renomear arquivo atual para .bak: ", "versão antiga", false, false },
        { Step::MoveIn, "Erro ao renomear .new para arquivo final: ", "versão antiga", false, true },
        { Step::Link, nullptr, "versão nova", true, false },
        { Step::SyncDirectory, nullptr, "versão nova", true, false },
    };
    for (const auto& c : cases) {
        const auto name = static_cast<int>(c.step);
        write_text(paths.current, "versão antiga");
        // Current starts as 0700 and the new file as 0600, so the execute bit for others that is
        // checked after a successful swap was set by the swap.
        fs::permissions(paths.current, fs::perms::owner_all, fs::perm_options::replace);
        write_text(paths.fresh, "versão nova");
        fs::permissions(paths.fresh, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        // Only this step needs an old backup. Elsewhere there is none at the start, so whatever
        // backup_left finds was made by the swap.
        if (c.step == Step::RemoveBackup)
            write_text(paths.backup, "backup antigo");
        else
            fs::remove(paths.backup);
        auto ops = updater::FileOps::real();
        // Second, unaltered set of operations. The replacements hold a copy of it and pass on
        // every path that they are not meant to refuse.
        auto real = updater::FileOps::real();
        auto denied = std::make_error_code(std::errc::permission_denied);
        auto no_links = std::make_error_code(std::errc::operation_not_permitted);
        if (c.step == Step::RemoveBackup)
            ops.remove = [&, real](const fs::path& p) { return p == paths.backup ? denied : real.remove(p); };
        if (c.step == Step::ReadMode)
            ops.read_permissions = [&](const fs::path&, fs::perms&) { return denied; };
        if (c.step == Step::SetMode)
            ops.set_permissions = [&](const fs::path&, fs::perms) { return denied; };
        if (c.step == Step::Backup || c.step == Step::Link)
            ops.link = [&](const fs::path&, const fs::path&) { return no_links; };
        if (c.step == Step::Backup) {
            // A copy cut short by a full disk.
            ops.copy = [&](const fs::path&, const fs::path& to) {
                // Leaves a partial backup on disk before failing. Since backup_left is false here,
                // the swap must delete this remnant and not keep it as a backup.
                write_text(to, "versão");
                return denied;
            };
        }
        if (c.step == Step::MoveIn)
            ops.rename = [&, real](const fs::path& from, const fs::path& to) { return from == paths.fresh ? denied : real.rename(from, to); };
        if (c.step == Step::SyncDirectory)
            ops.sync_directory = [&](const fs::path&) { return denied; };

        auto swapped = updater::rename_swap_with_rollback(paths, ops);
        if (c.prefix) {
            ASSERT_FALSE(swapped) << name;
            // In the Backup case this is the copy's error, not that of the hard link tried before
            // it.
            EXPECT_EQ(swapped.error(), std::string(c.prefix) + denied.message());
        } else {
            ASSERT_TRUE(swapped) << name << ": " << swapped.error();
            // Holds whether the backup is a hard link or, in the Link case, a copy.
            EXPECT_EQ(read_text(paths.backup), "versão antiga") << name;
            EXPECT_NE(fs::status(paths.current).permissions() & fs::perms::others_exec, fs::perms::none) << name;
        }
        EXPECT_EQ(read_text(paths.current), c.target) << name;
        EXPECT_EQ(fs::exists(paths.backup), c.backup_left) << name;
        EXPECT_EQ(fs::exists(paths.fresh), c.staging_left) << name;
    }
}

// The backup is a second name of the running file, not a move of it: the
// program's path is never empty.
TEST_F(UpdateTest, TheBackupIsAHardLinkOfTheRunningFile)
{
    auto paths = *updater::appimage_paths(running.string());
    write_text(paths.fresh, "versão nova");
    struct stat before {};
    // Read before the swap, because afterwards the same path leads to the new file.
    ASSERT_EQ(::stat(paths.current.c_str(), &before), 0);
    auto swapped = updater::rename_swap_with_rollback(paths);
    ASSERT_TRUE(swapped) << swapped.error();
    struct stat backup {};
    ASSERT_EQ(::stat(paths.backup.c_str(), &backup), 0);
    // A copy would have an inode of its own; the same number shows that the backup is the old file
    // itself.
    EXPECT_EQ(backup.st_ino, before.st_ino);
    EXPECT_EQ(read_text(paths.current), "versão nova");
}

TEST_F(UpdateTest, TheDiskImageIsVerifiedIntoTheTemporaryFolder)
{
    fs::path temp = dir / "tmp";
    fs::create_directories(temp);
    fs::path victim = dir / "vitima";
    write_text(victim, "não mexa");
    // A link planted where the download goes must not be followed.
    fs::create_symlink(victim, temp / "ruzeze-update.dmg");

    auto dmg_source = source();
    // Random bytes are enough: unlike the AppImage path, the disk image is accepted here on its
    // size and signature without being a program.
    const std::string image = random_bytes(updater::DMG_MIN_BYTES);
    fs::path file = dir / "imagem.dmg";
    write_text(file, image);
    // publish() serves only the AppImage paths, so the image and its signature are placed by hand.
    release.set("/projecao/download/Orvalen-macOS-beta.dmg", FakeResponse { 200, image, "application/octet-stream" });
    release.set("/projecao/download/Orvalen-macOS-beta.dmg.sig", FakeResponse { 200, keys.sign_base64(file, SignatureKind::Prehashed), "text/plain" });
    auto downloaded = updater::download_dmg(dmg_source, url("/projecao/download/Orvalen-macOS-beta.dmg"),
        url("/projecao/download/Orvalen-macOS-beta.dmg.sig"), temp, observer());
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(*downloaded, (temp / "ruzeze-update.dmg").string());
    // The planted link was replaced by a regular file. Had it been followed, the image would have
    // ended up in the victim file, whose text is checked below.
    EXPECT_FALSE(fs::is_symlink(temp / "ruzeze-update.dmg"));
    EXPECT_EQ(read_text(temp / "ruzeze-update.dmg"), image);
    EXPECT_EQ(read_text(victim), "não mexa");

    // Dropping the first byte leaves 1024 - 1 = 1023 and also breaks the signature. The size error
    // is the one returned, so the size is checked first.
    release.set("/projecao/download/Orvalen-macOS-beta.dmg", FakeResponse { 200, image.substr(1), "application/octet-stream" });
    auto small = updater::download_dmg(dmg_source, url("/projecao/download/Orvalen-macOS-beta.dmg"),
        url("/projecao/download/Orvalen-macOS-beta.dmg.sig"), temp, observer());
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error(), "Arquivo baixado muito pequeno (1023 bytes) — possivel erro de download");
    // The good image from the first call is gone as well: both calls use the same file name, and a
    // refused download leaves nothing under it.
    EXPECT_FALSE(fs::exists(temp / "ruzeze-update.dmg"));
}

}
