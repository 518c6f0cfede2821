// The real server for phones in the loopback test configuration, serving a page
// build from a folder, over a real song database, with a console stand-in that
// executes the relayed commands the way the operator console does, acknowledges
// them and publishes its snapshots. The phone page's browser tests and
// benchmarks start it and drive it from Chromium.
//
//   remote_page_server --pages web/test-dist --data /tmp/x [--password pw]
//
// Once it listens it prints one line "READY {json}" with the port, key and code.
// Lines on standard input: "large" publishes a snapshot of about 64 KiB, a long
// item of 150 or 151 slides by turns (so each one differs on the phone) and a
// long playlist; "large-slide" one whose current slide text ends in 64 KiB of
// "x" or "y" by turns; "state" prints "STATE {json}" with the console's state;
// end of input stops it.
#include "db/database.hpp"
#include "db/db_state.hpp"
#include "db/migrations.hpp"
#include "db/songs.hpp"
#include "remote/bindings.hpp"
#include "remote/server.hpp"
#include "support/remote_server_fixture.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <sstream>

namespace {

using Json = remote::protocol::Json;

// The console's Bible slot: "ACF", whose text the console names "BLIVRE".
constexpr const char* BIBLE_SLOT = "ACF";

// Reads the file anew on each request, so a rebuilt page is served without restarting the program.
class DirAssets final : public remote::AssetSource {
public:
    explicit DirAssets(std::filesystem::path root)
        : m_root(std::move(root))
    {
    }

    std::optional<std::string> get(std::string_view path) override
    {
        // Binary mode keeps images and fonts byte for byte on platforms that translate line ends.
        std::ifstream in(m_root / std::string(path), std::ios::binary);
        if (!in)
            return std::nullopt;
        std::ostringstream out;
        // An empty file gives an empty string, not nullopt: inserting no characters only sets the
        // stream's fail bit, and str() still works.
        out << in.rdbuf();
        return out.str();
    }

private:
    std::filesystem::path m_root;
};

// Song text as the console cuts it: a slide per stanza, lines joined by <br>,
// a bracketed section label as the marker span.
std::vector<std::string> slides_of(const std::string& content)
{
    std::vector<std::string> out;
    std::string current;
    // The two added newlines end the last line and put a blank one after it, so the loop also
    // stores the last stanza. "A\nB\n\nC" gives the slides "A<br>B" and "C".
    std::istringstream lines(content + "\n\n");
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            // Several blank lines in a row end the stanza once and add no empty slides.
            if (!current.empty())
                out.push_back(current);
            current.clear();
            continue;
        }
        if (!current.empty())
            current += "<br>";
        // front() needs a non-empty line, which the blank-line branch above guarantees. The whole
        // line goes into the span, along with any text after the closing bracket.
        if (line.front() == '[')
            current += "<span class=\"text-yellow-400 font-bold italic\">" + line + "</span>";
        else
            current += line;
    }
    return out;
}

// What is being projected. A Bible passage has a null id, and slides may be empty, in which case
// state() reports no current slide.
struct Item {
    std::string kind;
    Json id;
    std::string title;
    std::string collection;
    std::vector<std::string> slides;
};

// The operator console as phones see it: its projection state and the answers
// of handleRemoteCommand. All calls run on one strand.
class Console {
public:
    Console(std::shared_ptr<db::DbState> db)
        : m_db(std::move(db))
    {
        // A default Json is null; this makes an empty playlist reach the phones as [] instead.
        m_playlist = Json::array();
    }

    // Before the first attach, and again after attach(nullptr), commands still change the state
    // but nothing is acknowledged or published.
    void attach(std::shared_ptr<remote::Core> core) { m_core = std::move(core); }

    void add_to_playlist(int64_t id, const std::string& title)
    {
        // size() is read before the entry is added, so positions count from zero and match the
        // array index that selectFromPlaylist uses.
        m_playlist.push_back({ { "position", m_playlist.size() }, { "id", id }, { "title", title }, { "collection", "Avulsos" } });
    }

    // Runs one relayed command from start to end: the result goes to the waiting phone by its
    // cmdId first, and the snapshot that shows the effect follows. Reads take the same path, but
    // publish() then finds the state unchanged and sends nothing.
    void handle(const Json& payload)
    {
        Json result;
        try {
            result = payload["kind"] == "read" ? read(payload["name"], payload["args"]) : command(payload["name"], payload["args"]);
        } catch (const std::exception&) {
            // An argument of the wrong type, such as text for "chapter", throws in get(). Turning
            // that into a result means the phone still gets its answer.
            result = { { "status", "error" }, { "message", "command_failed" } };
        }
        if (m_core)
            m_core->acks().resolve(payload["cmdId"].get<uint64_t>(), result);
        publish();
    }

    // Publishes the state when it changed; `grow` makes a larger snapshot of it
    // for the benchmark, published whatever it holds.
    void publish(const std::function<void(Json&)>& grow = {})
    {
        if (!m_core)
            return;
        Json snapshot = state();
        if (grow)
            grow(snapshot);
        auto text = snapshot.dump();
        // The dumped text is compared, so a change that is undone before the next publish sends
        // nothing.
        if (text == m_last && !grow)
            return;
        // After a grown snapshot m_last holds the grown text, so the next plain publish differs
        // from it and brings the phones back to the real state.
        m_last = text;
        if (grow)
            std::cerr << "published a snapshot of " << text.size() << " bytes\n";
        (void)m_core->publish(std::move(snapshot));
    }

    // Builds the snapshot from the fields alone. After clear or the end of a song, isProjecting is
    // false but the item, its slides and the index are still reported.
    Json state() const
    {
        Json item = nullptr;
        Json slides = Json::array();
        Json slide = nullptr;
        if (m_item) {
            item = { { "kind", m_item->kind }, { "title", m_item->title }, { "collection", m_item->collection } };
            // A Bible passage leaves "id" out of the item rather than sending it as null.
            if (!m_item->id.is_null())
                item["id"] = m_item->id;
            for (const auto& s : m_item->slides)
                slides.push_back(s);
            // False only for an item without slides, where the index is 0 and the size is 0;
            // "slide" then stays null.
            if (m_index < m_item->slides.size()) {
                bool bible = m_item->kind == "bible";
                slide = {
                    { "title", m_item->title },
                    { "content", m_item->slides[m_index] },
                    { "item_type", bible ? "bible" : "song" },
                    { "background", bible ? "/backgrounds/bg-bible.png" : "/backgrounds/bg-song.png" },
                    { "title_color", "#ffffff" },
                    { "lyrics_color", "#ffffff" },
                    { "title_font", "Inter" },
                    { "title_size", 32 },
                    { "title_weight", "bold" },
                    { "lyrics_font", "Inter" },
                    { "lyrics_size", 72 },
                    { "lyrics_weight", "bold" },
                    { "projection_mode", "default" },
                    { "title_area", nullptr },
                    { "content_area", nullptr },
                    { "lyrics_area", nullptr },
                    { "bible_title_area", nullptr },
                    { "bible_content_area", nullptr },
                };
            }
        }
        return {
            { "isProjecting", m_projecting },
            { "isFrozen", m_frozen },
            { "item", item },
            { "slides", slides },
            { "activeIndex", m_index },
            { "playlist", m_playlist },
            { "bibleVersion", BIBLE_SLOT },
            { "slide", slide },
        };
    }

private:
    // Leaves "data" out when there is none, so a plain success is just {"status":"ok"}.
    static Json ok(Json data = nullptr)
    {
        Json out { { "status", "ok" } };
        if (!data.is_null())
            out["data"] = std::move(data);
        return out;
    }
    static Json status(const char* s) { return { { "status", s } }; }
    static Json error(const char* message) { return { { "status", "error" }, { "message", message } }; }

    // Sets the item first because the index is clamped to its slides: index 29 in a passage of 18
    // verses becomes 17. It does not look at m_frozen; command() refuses before calling it.
    void project(Item item, size_t index)
    {
        m_item = std::move(item);
        m_index = std::min(index, m_item->slides.empty() ? size_t(0) : m_item->slides.size() - 1);
        m_projecting = true;
    }

    std::optional<Item> song_item(int64_t id)
    {
        auto found = m_db->with_db([&](db::sqlite::Connection& conn) { return db::songs::get_song_by_id(conn, id); });
        // Two levels to check: the query can fail, or it can succeed and find no song. Both end as
        // "song_not_found" for the phone.
        if (!found || !*found)
            return std::nullopt;
        const auto& song = **found;
        return Item { "song", song.id, song.title, song.collection, slides_of(song.content) };
    }

    // Carries out a command that may change the projection. "busy" means the present state forbids
    // it, "stale" that the phone acted on an old slide, and "error" that the arguments or the name
    // are no good. The state is checked before the arguments.
    Json command(const std::string& name, const Json& args)
    {
        bool frozen = m_frozen;
        // The three commands that replace the projected item share one refusal, since a frozen
        // projection must keep its item.
        if (name == "projectSong" || name == "selectFromPlaylist" || name == "projectBible") {
            if (frozen)
                return status("busy");
            if (name == "projectSong") {
                const Json& song = args["song"];
                // is_object() comes first because looking up a key in a value such as null throws,
                // which would answer "command_failed" instead of "song_not_found".
                if (!song.is_object() || !song["content"].is_string() || song["content"].get<std::string>().empty())
                    return error("song_not_found");
                project(Item { "song", song["id"], song["title"], song["collection"], slides_of(song["content"]) }, 0);
                return ok();
            }
            if (name == "selectFromPlaylist") {
                // A negative number turns into a huge size_t and so fails the range check below as
                // well.
                auto position = args["position"].get<size_t>();
                if (position >= m_playlist.size())
                    return error("playlist_position");
                // The playlist entry keeps no text; the song is read from the database by id each
                // time it is projected.
                auto item = song_item(m_playlist[position]["id"].get<int64_t>());
                if (!item)
                    return error("song_not_found");
                project(std::move(*item), 0);
                return ok();
            }
            auto book = args["book"].get<std::string>();
            auto chapter = args["chapter"].get<int>();
            auto verses = verses_of(book, chapter);
            if (verses.empty())
                return error("bible_passage");
            Item item { "bible", nullptr, book + " " + std::to_string(chapter), "Bíblia", {} };
            // Each verse becomes a slide that starts with its number, as in "2 E a terra era sem
            // forma e vazia."
            for (const auto& verse : verses)
                item.slides.push_back(std::to_string(verse.first) + " " + verse.second);
            // Only the first requested verse matters: the whole chapter is loaded and verse 16
            // starts at index 15. Zero or less starts at the first slide, and project() clamps a
            // number past the end.
            auto first = args["verses"][0].get<int>();
            project(std::move(item), first > 0 ? size_t(first - 1) : 0);
            return ok();
        }
        if (name == "next" || name == "prev") {
            // m_projecting is set only in project(), after the item, so past this check m_item
            // holds a value.
            if (!m_projecting || frozen)
                return status("busy");
            // Guards against double taps and late commands. If two phones both send next while
            // seeing slide 2, the first moves to 3 and the second, still expecting 2, is answered
            // "stale" instead of skipping a slide.
            if (args["expectedIndex"].get<size_t>() != m_index)
                return status("stale");
            bool stopped = false;
            if (name == "next") {
                // next on the last slide ends the projection and leaves the index where it is:
                // with 4 slides, index 3 gives 4 >= 4. Adding to the index rather than subtracting
                // from the size keeps this right for an item with no slides.
                if (m_index + 1 >= m_item->slides.size()) {
                    m_projecting = false;
                    stopped = true;
                } else {
                    ++m_index;
                }
            } else if (m_index > 0) {
                --m_index;
            }
            return ok({ { "stopped", stopped } });
        }
        if (name == "goto") {
            if (!m_projecting || frozen)
                return status("busy");
            // The target is absolute, so a repeated or late goto lands on the same slide and no
            // expectedIndex is needed.
            auto index = args["index"].get<size_t>();
            if (index >= m_item->slides.size())
                return error("index");
            m_index = index;
            return ok();
        }
        if (name == "freeze") {
            // Freezing needs a projection, and next and clear are refused while frozen, so a
            // frozen console is always projecting too. Freezing twice answers ok.
            if (!m_projecting && !frozen)
                return status("busy");
            m_frozen = true;
            return ok();
        }
        if (name == "unfreeze") {
            m_frozen = false;
            return ok();
        }
        if (name == "clear") {
            if (frozen)
                return status("busy");
            // Only the flag changes; the item and its index stay and still appear in the snapshot.
            // Clearing twice answers ok.
            m_projecting = false;
            return ok();
        }
        return error("unknown_command");
    }

    // An unknown passage gives an empty list, which projectBible reports as an error and
    // bibleVerses as a chapter without verses.
    static std::vector<std::pair<int, std::string>> verses_of(const std::string& book, int chapter)
    {
        if (book == "João" && chapter == 3) {
            std::vector<std::pair<int, std::string>> out;
            for (int n = 1; n <= 18; ++n)
                out.emplace_back(n, "Verso " + std::to_string(n) + " de João 3.");
            // Index 15 is verse 16, since the list starts at verse 1.
            out[15].second = "Porque Deus amou o mundo de tal maneira que deu o seu Filho.";
            return out;
        }
        if (book == "Gênesis" && chapter == 1)
            return { { 1, "No princípio criou Deus os céus e a terra." }, { 2, "E a terra era sem forma e vazia." } };
        return {};
    }

    // Answers lookups without touching the projection, so a read is also served while the console
    // is frozen.
    Json read(const std::string& name, const Json& args)
    {
        if (name == "bibleBooks")
            return ok({ { "version", BIBLE_SLOT },
                { "books",
                    Json::array({ { { "name", "Gênesis" }, { "abbrev", "gn" }, { "chapters", 50 } },
                        { { "name", "João" }, { "abbrev", "jo" }, { "chapters", 21 } } }) } });
        if (name == "bibleVerses") {
            auto book = args["book"].get<std::string>();
            // Only an unknown book is an error. A known one without text for the chapter, such as
            // João 4, answers ok with an empty list.
            if (book != "João" && book != "Gênesis")
                return error("bible_book");
            Json verses = Json::array();
            for (const auto& [number, text] : verses_of(book, args["chapter"].get<int>()))
                verses.push_back({ { "number", number }, { "text", text } });
            return ok({ { "verses", verses } });
        }
        if (name == "bibleVersion")
            return ok({ { "version", BIBLE_SLOT } });
        return error("args");
    }

    std::shared_ptr<db::DbState> m_db;
    std::shared_ptr<remote::Core> m_core;
    // The last projected item; empty only until the first projection, as nothing resets it.
    std::optional<Item> m_item;
    size_t m_index { 0 };
    bool m_projecting { false };
    bool m_frozen { false };
    Json m_playlist;
    // Text of the last published snapshot, against which publish() detects changes.
    std::string m_last;
};

// Relays "remote-command" to the console stand-in on its own strand, as the
// event loop of the console's window would run it.
class StandInHost final : public remote::Host {
public:
    StandInHost(boost::asio::io_context& io, Console& console)
        : m_strand(boost::asio::make_strand(io))
        , m_console(console)
    {
    }

    bool emit_command(const Json& payload) override
    {
        // Posting returns at once, so the result reaches the phone through acks() and not through
        // this return value. The payload is copied because the handler runs later, and the host
        // and the console must outlive it.
        boost::asio::post(m_strand, [this, payload] { m_console.handle(payload); });
        return true;
    }
    void emit_devices(uint64_t) override { }
    void emit_code_rotated() override { }
    void emit_interface_lost() override { }
    void emit_info(const nlohmann::ordered_json&) override { }

    // Public so that main can post its own calls to the console here and never touch its state at
    // the same time as a command.
    boost::asio::strand<boost::asio::io_context::executor_type> m_strand;

private:
    Console& m_console;
};

// Blank lines separate the slides: the first song has four and the others two each. Its bracketed
// lines exercise the section markers.
const std::pair<const char*, const char*> SONGS[] = {
    { "Grande é o Senhor", "[Verso 1]\nGrande é o Senhor\nE mui digno de louvor\n\n[Refrão]\nNa cidade do nosso Deus\nSeu santo monte\n\nAlegria de toda a terra\n\nGrande é o Senhor\nEm quem nós temos a vitória" },
    { "Ação de graças", "Damos graças ao Senhor\nPorque ele é bom\n\nSua misericórdia\nDura para sempre" },
    { "Oceanos", "Tu me chamas sobre as águas\n\nOnde os meus pés podem falhar" },
};

}

int main(int argc, char** argv)
{
    std::filesystem::path pages;
    std::filesystem::path data = std::filesystem::temp_directory_path();
    std::optional<std::string> password;
    // Flags come in pairs with their values. A last flag without a value is ignored, and an
    // unknown flag is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--pages")
            pages = argv[i + 1];
        else if (flag == "--data")
            data = argv[i + 1];
        else if (flag == "--password")
            password = argv[i + 1];
    }
    if (pages.empty()) {
        std::cerr << "usage: remote_page_server --pages DIR [--data DIR] [--password PW]\n";
        return 2;
    }

    std::filesystem::create_directories(data);
    // Deletes the database left in the data folder, so each run starts with just the songs above.
    // Do not point --data at a folder whose ruzeze.db must be kept.
    std::filesystem::remove(data / "ruzeze.db");
    auto opened = db::open_connection_at(data / "ruzeze.db");
    // The migrations must succeed before the first add_song, which needs the tables they make.
    if (!opened || !db::migrations::run_migrations(*opened)) {
        std::cerr << "database: " << (opened ? "migrations failed" : opened.error()) << "\n";
        return 1;
    }
    auto db = std::make_shared<db::DbState>(std::move(*opened));
    // Declared before the server and the host, so it outlives both; the host keeps a reference to
    // it.
    Console console(db);
    for (const auto& [title, content] : SONGS) {
        auto added = db->with_db([&](db::sqlite::Connection& conn) { return db::songs::add_song(conn, title, content, "Avulsos", std::nullopt); });
        if (!added) {
            std::cerr << "song: " << added.error() << "\n";
            return 1;
        }
    }
    // Searches for the song to learn the id the database gave it. A failed search does not stop
    // the program; the playlist just stays empty.
    auto first = db->with_db([&](db::sqlite::Connection& conn) { return db::songs::search_songs(conn, "Oceanos", db::songs::ALL_CATEGORIES, 1, 0); });
    if (first && !first->songs.empty())
        console.add_to_playlist(first->songs[0].id, first->songs[0].title);

    test::RemoteTestServer server(data);
    auto host = std::make_shared<StandInHost>(server.io, console);
    auto options = server.options();
    options.host = host;
    options.assets = std::make_shared<DirAssets>(pages);
    options.library = std::make_shared<remote::DbLibrary>(db);
    remote::ServerFactory factory(options);
    remote::BuildRequest request;
    // Without --password the request carries none; with it, it carries a hash made here rather
    // than the text itself.
    if (password)
        request.password = remote::PasswordHash::create(*password);
    auto built = factory.build(request);
    if (!built) {
        std::cerr << "server: " << built.error() << "\n";
        return 1;
    }
    server.core = built->core;
    // attach must come before publish, which does nothing without a core. The strand runs its work
    // in order, so a client that waits for READY before sending a command finds the console
    // attached.
    boost::asio::post(host->m_strand, [&] {
        console.attach(server.core);
        console.publish();
    });
    // endl flushes, which a program reading this line through a pipe depends on to go on.
    std::cout << "READY " << server.core->info_value().dump() << std::endl;

    std::string line;
    int turn = 0;
    while (std::getline(std::cin, line)) {
        if (line == "large") {
            // Gives 150, 151, 150 and so on. It is counted here and captured by value because the
            // lambda runs later on the strand.
            size_t count = 150 + turn++ % 2;
            boost::asio::post(host->m_strand, [&console, count] {
                console.publish([count](Json& snapshot) {
                    // Fills up to count from what is there: an item of 4 slides gets 146 more.
                    // Only the snapshot grows, so goto to an added slide still answers the "index"
                    // error.
                    for (size_t i = snapshot["slides"].size(); i < count; ++i)
                        snapshot["slides"].push_back("Mais uma estrofe da música longa que o ministério canta no fim do culto<br>"
                                                     "com a sua segunda linha, que fala da graça e da misericórdia do Senhor<br>"
                                                     "e a terceira linha dela, que repete o que a primeira já tinha dito antes<br>"
                                                     "<span class=\"text-yellow-400 font-bold italic\">(Refrão " + std::to_string(i) + ")</span>");
                    // Positions start at 1 because the real entry from main holds 0.
                    for (size_t i = 0; i < 100; ++i)
                        snapshot["playlist"].push_back({ { "position", i + 1 }, { "id", 1000 + i }, { "title", "Louvor da lista " + std::to_string(i) },
                            { "collection", "Avulsos" } });
                });
            });
        } else if (line == "large-slide") {
            char filler = turn++ % 2 ? 'y' : 'x';
            boost::asio::post(host->m_strand, [&console, filler] {
                console.publish([filler](Json& snapshot) {
                    // With nothing projected the slide is null and stays so; the snapshot is then
                    // published without the filler.
                    if (snapshot["slide"].is_object())
                        snapshot["slide"]["content"] = snapshot["slide"]["content"].get<std::string>() + " " + std::string(64 * 1024, filler);
                });
            });
        } else if (line == "state") {
            // Blocks until the strand has answered, which keeps the captured promise alive and
            // makes the state include the commands queued before it.
            std::promise<std::string> state;
            boost::asio::post(host->m_strand, [&] { state.set_value(console.state().dump()); });
            std::cout << "STATE " << state.get_future().get() << std::endl;
        }
    }
    // Runs after the work already queued on the strand and drops the console's reference to the
    // core. The console is destroyed after the server, so without this it would keep the core
    // alive beyond the server's io context.
    std::promise<void> detached;
    boost::asio::post(host->m_strand, [&] {
        console.attach(nullptr);
        detached.set_value();
    });
    // The lambda uses locals of main by reference, so main must not return before it has run.
    detached.get_future().wait();
    return 0;
}
