// The real server over loopback, driven by a real WebSocket client.
#include "remote/log.hpp"
#include "support/phone_client.hpp"
#include "support/remote_server_fixture.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <deque>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <future>
#include <latch>
#include <limits>
#include <set>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using test::PhoneClient;

// The server's log lines while it lives, to wait for one of them. The server
// appends to the file; the test reads it through a handle of its own.
class LogCapture {
public:
    LogCapture()
    {
        // mkstemp writes the final name over the six X characters in place, so the path is built
        // as a string that can change and is copied to m_path only afterwards.
        std::string path = (std::filesystem::temp_directory_path() / "remote-log-XXXXXX").string();
        int fd = ::mkstemp(path.data());
        m_path = path;
        // The FILE takes over the descriptor, so the one fclose in the destructor closes both.
        m_file = ::fdopen(fd, "a");
        // The log stream is one setting for the whole process, so a test makes its capture before
        // it starts the server, and two captures cannot be in use at once.
        remote::set_log_stream(m_file);
    }
    ~LogCapture()
    {
        // The fixture's server outlives the test body and may still log, so the stream is taken
        // away from the logger before it is closed.
        remote::set_log_stream(nullptr);
        std::fclose(m_file);
        std::filesystem::remove(m_path);
    }

    // Opens and reads the file afresh at each call, so it sees whatever has been written by then.
    std::string text() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Polls every 20 ms for the text anywhere in the log. It need not be a full line, so a test
    // can leave out an end that varies, such as the milliseconds. The text is looked for before
    // the clock is, so a time-out of 0 still gives one look.
    bool wait_for(const std::string& line, std::chrono::milliseconds timeout = 3s) const
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (text().find(line) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

private:
    std::filesystem::path m_path;
    std::FILE* m_file;
};

// Each test gets a new server over fake assets, a fake library and a fake host. SetUp only
// prepares it, so that a test can still change server->timing or the files before it calls start.
// The helpers phone, paired and wait_command need a server that has been started.
class RemoteServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<test::RemoteTestServer>(data.path());
        // The manifest lists two files for the remote page and one for the console's page.
        // main-C.js is among the assets too but does not belong to remote.html, and the 404
        // expected for it rests on that.
        server->assets->files["manifest.json"]
            = R"({"remote.html":{"file":"assets/remote-A.js","css":["assets/remote-B.css"]},"index.html":{"file":"assets/main-C.js"}})";
        server->assets->files["assets/remote-A.js"] = "console.log(1)";
        server->assets->files["assets/remote-B.css"] = "body{}";
        server->assets->files["assets/main-C.js"] = "console.log('console')";
        server->assets->files["backgrounds/bg-song.png"] = "PNGDATA";
    }

    // A failed start is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::shared_ptr<remote::Core> start(std::optional<std::string> password = std::nullopt)
    {
        auto core = server->start(password);
        EXPECT_TRUE(core) << server->last_error;
        return core;
    }

    std::unique_ptr<PhoneClient> phone(const std::string& source = "127.0.0.1")
    {
        return std::make_unique<PhoneClient>(server->port(), source);
    }

    // A logged-in phone and its token.
    std::pair<std::unique_ptr<PhoneClient>, std::string> paired(
        const std::string& source = "127.0.0.1", const std::string& client_id = "phone")
    {
        // Asks for the code at the moment of the login, so it also works after the code has
        // changed. If the login fails, the client is still returned, with an empty token.
        auto client = phone(source);
        auto welcome = client->hello({ { "code", server->core->sessions().code() } }, client_id);
        EXPECT_TRUE(welcome && (*welcome)["t"] == "welcome") << (welcome ? welcome->dump() : "nothing");
        return { std::move(client), welcome ? (*welcome)["token"].get<std::string>() : "" };
    }

    // Waits until count commands have been emitted since the server was made, cmds and reads
    // together, and returns the last of them; counting starts at 1. The payload goes through text
    // so that the result has sorted members and whole dumps can be compared. If the command does
    // not come, the result is null.
    Json wait_command(size_t count)
    {
        EXPECT_TRUE(server->host->wait_for("remote-command", count)) << "no remote-command " << count;
        auto events = server->host->events_named("remote-command");
        return events.size() >= count ? Json::parse(events[count - 1].payload.dump()) : Json();
    }

    // Declared before server and therefore destroyed after it, so the directory outlasts the
    // server that uses it.
    test::TempDir data;
    std::unique_ptr<test::RemoteTestServer> server;
};

TEST_F(RemoteServer, PairsByCodeOrKeyAndLogsInAgainByToken)
{
    auto core = start();
    auto first = phone();
    auto welcome = first->hello({ { "code", core->sessions().code() } });
    ASSERT_TRUE(welcome);
    EXPECT_EQ((*welcome)["t"], "welcome");
    EXPECT_EQ((*welcome)["protocol"], 1);
    // Nothing has been published yet, so there is no snapshot to hand over.
    EXPECT_TRUE((*welcome)["snapshot"].is_null());
    auto token = (*welcome)["token"].get<std::string>();
    EXPECT_EQ(token.size(), 64u);
    ASSERT_TRUE(server->host->wait_for("remote-devices", 1));
    EXPECT_EQ(server->host->events_named("remote-devices")[0].payload.dump(), R"({"count":1})");

    // The key is accepted in place of the code, and this login gets a token of its own.
    auto second = phone("127.0.0.2");
    auto by_key = second->hello({ { "key", core->sessions().key() } }, "other");
    ASSERT_TRUE(by_key);
    EXPECT_EQ((*by_key)["t"], "welcome");
    EXPECT_NE((*by_key)["token"], token);

    first->close();
    auto again = phone();
    // The token decides: the code beside it is made up, and the login still succeeds.
    auto reload = again->hello({ { "token", token }, { "code", "000000" } });
    ASSERT_TRUE(reload);
    EXPECT_EQ((*reload)["token"], token) << "a held token logs in as it is";

    auto devices = core->list_devices();
    // Four events: two logins, the close of the first phone and its return. Waiting for the fourth
    // makes sure that the close has been dealt with, so the count is 2 and not 3.
    ASSERT_TRUE(server->host->wait_for("remote-devices", 4));
    EXPECT_EQ(core->device_count(), 2u);
}

TEST_F(RemoteServer, RefusesBadHellos)
{
    start();
    struct Case {
        const char* name;
        std::string frame;
    };
    // The first frame is a valid cmd, but it comes before any login. The hello with protocol 2 is
    // one that parse_client reads without complaint; it is the server that refuses the version. A
    // client id of 65 characters is too long, and an empty one is refused as well.
    const Case cases[] = {
        { "a cmd first", R"({"t":"cmd","id":1,"seq":1,"cmd":"clear"})" },
        { "protocol 2", R"({"t":"hello","protocol":2,"clientId":"p","code":"1"})" },
        { "long client id", R"({"t":"hello","protocol":1,"clientId":")" + std::string(65, 'x') + R"("})" },
        { "empty client id", R"({"t":"hello","protocol":1,"clientId":""})" },
        { "not json", "hello" },
    };
    for (const auto& c : cases) {
        // A new connection for each case, since the server closes it after the first bad frame.
        auto client = phone();
        client->send(c.frame);
        auto answer = client->receive();
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->dump(), R"({"reason":"protocol","t":"error"})") << c.name;
        EXPECT_TRUE(client->closed_within(2s)) << c.name;
    }
}

TEST_F(RemoteServer, APhoneThatSendsNoHelloIsToldWhyBeforeTheClose)
{
    start();
    auto client = phone();
    // Read after the connection is open, when the server's clock may already be running. The
    // measured wait can therefore fall a little short of the server's limit, and the 9500 ms below
    // leave room for that.
    auto opened = std::chrono::steady_clock::now();
    // Must be longer than the server's own wait, or the client would give up first.
    auto answer = client->receive(13s);
    auto waited = std::chrono::steady_clock::now() - opened;
    ASSERT_TRUE(answer) << "the time-out must send the reason, or the phone reconnects for ever";
    EXPECT_EQ(answer->dump(), R"({"reason":"protocol","t":"error"})");
    EXPECT_GE(waited, 9500ms);
    EXPECT_TRUE(client->closed_within(3s));
}

TEST_F(RemoteServer, WrongCodesAreThrottledPerAddress)
{
    auto core = start();
    // Five failures use up the attempts of this address, but each of them is still answered with
    // bad_credentials.
    for (int i = 0; i < 5; ++i) {
        auto client = phone("127.0.0.2");
        auto answer = client->hello({ { "code", "wrong!" } });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->dump(), R"({"reason":"bad_credentials","t":"error"})") << i;
    }
    // The right code this time: once the address is throttled, good credentials do not help it.
    auto blocked = phone("127.0.0.2");
    auto refused = blocked->hello({ { "code", core->sessions().code() } });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->dump(), R"({"reason":"throttled","t":"error"})");
    auto other = paired("127.0.0.3");
    EXPECT_FALSE(other.second.empty()) << "another address still logs in";
}

TEST_F(RemoteServer, PairingAttacksFromThreeAddressesRotateTheCode)
{
    auto core = start();
    auto code = core->sessions().code();
    for (int i = 0; i < 10; ++i) {
        auto client = phone("127.0.1." + std::to_string(1 + i % 3));
        // Avoids a right guess when the real code happens to be 000000.
        auto answer = client->hello({ { "code", code == "000000" ? "000001" : "000000" } });
        ASSERT_TRUE(answer);
    }
    // Waiting for the event keeps the comparison below from running before the code has changed.
    ASSERT_TRUE(server->host->wait_for("remote-code-rotated", 1));
    EXPECT_NE(core->sessions().code(), code);
}

TEST_F(RemoteServer, TheEleventhPhoneIsTurnedAway)
{
    auto core = start();
    // The clients are kept here so that their connections stay open and go on taking up places.
    std::vector<std::unique_ptr<PhoneClient>> phones;
    std::vector<std::string> tokens;
    // One address per phone keeps the limits per address out of the way, so that only the limit of
    // ten devices is tested.
    for (int i = 0; i < 10; ++i) {
        auto [client, token] = paired("127.0.2." + std::to_string(i + 1), "p" + std::to_string(i));
        phones.push_back(std::move(client));
        tokens.push_back(token);
    }
    auto extra = phone("127.0.2.50");
    auto answer = extra->hello({ { "code", core->sessions().code() } });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), R"({"reason":"too_many_devices","t":"error"})");
    EXPECT_TRUE(extra->closed_within(2s));

    // The token belongs to a phone that is still connected. A second connection with it would be
    // an eleventh device and is refused like any other.
    auto by_token = phone("127.0.2.51");
    auto token_answer = by_token->hello({ { "token", tokens[3] } });
    ASSERT_TRUE(token_answer);
    EXPECT_EQ((*token_answer)["reason"], "too_many_devices");
    EXPECT_TRUE(core->sessions().has_token(tokens[3])) << "a presented token stays valid";
    EXPECT_EQ(core->device_count(), 10u);
    EXPECT_EQ(core->list_devices().size(), 10u);
}

TEST_F(RemoteServer, OfTwoPhonesLoggingInBesideNineOnlyOneGetsIn)
{
    auto core = start();
    std::vector<std::unique_ptr<PhoneClient>> phones;
    for (int i = 0; i < 9; ++i)
        phones.push_back(paired("127.0.3." + std::to_string(i + 1), "p" + std::to_string(i)).first);
    // Both sockets are open before the race, so the two phones compete only with their hellos for
    // the tenth place.
    auto first = phone("127.0.3.50");
    auto second = phone("127.0.3.51");
    auto code = core->sessions().code();
    std::optional<Json> answers[2];
    // Holds each thread until the other one has arrived, so that the hellos go out as close
    // together as possible.
    std::latch ready(2);
    // Each thread writes its own element of answers, and the test reads them only after the joins.
    auto log_in = [&](int which, PhoneClient& client) {
        ready.arrive_and_wait();
        answers[which] = client.hello({ { "code", code } }, "late" + std::to_string(which));
    };
    // std::thread copies its arguments; std::ref passes the client itself.
    std::thread a(log_in, 0, std::ref(*first));
    std::thread b(log_in, 1, std::ref(*second));
    a.join();
    b.join();
    ASSERT_TRUE(answers[0] && answers[1]);
    // Either thread may win, so the two kinds are compared without regard to order.
    std::multiset<std::string> kinds { (*answers[0])["t"].get<std::string>(), (*answers[1])["t"].get<std::string>() };
    EXPECT_EQ(kinds, (std::multiset<std::string> { "error", "welcome" })) << answers[0]->dump() << answers[1]->dump();
    auto& refused = (*answers[0])["t"] == "error" ? *answers[0] : *answers[1];
    EXPECT_EQ(refused.dump(), R"({"reason":"too_many_devices","t":"error"})");
    // A place taken by the refused login and not given back would show here.
    EXPECT_EQ(core->device_count(), 10u);
    EXPECT_EQ(core->list_devices().size(), 10u);
}

TEST_F(RemoteServer, ALoginOverlappingKickAllIsRefused)
{
    auto core = start();
    // Upgraded before the kick, logging in after it: the kick must hold for it too.
    auto before = phone("127.0.0.2");
    core->kick_all();
    // The code is read after the kick and is therefore the current one. The refusal comes from the
    // connection being older than the kick, not from a wrong code.
    auto answer = before->hello({ { "code", core->sessions().code() } });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), R"({"reason":"bad_credentials","t":"error"})");
    EXPECT_TRUE(before->closed_within(2s));
    EXPECT_EQ(core->device_count(), 0u);
    EXPECT_TRUE(core->list_devices().empty());

    auto after = phone("127.0.0.3");
    auto welcome = after->hello({ { "code", core->sessions().code() } });
    ASSERT_TRUE(welcome);
    EXPECT_EQ((*welcome)["t"], "welcome") << "a connection opened after the kick logs in";
}

TEST_F(RemoteServer, APhoneThatLetsItsRepliesPileUpIsDropped)
{
    // Made before the server starts, so that no line is missed.
    LogCapture log;
    auto core = start();
    // The frames below leave out q, so each gets an "invalid search" reply without the library
    // being asked. The loop looks at the log before each frame and ends once the phone is dropped;
    // 20000 is only the bound for the case that this does not happen.
    auto [client, token] = paired();
    // Each frame is answered at once; the phone reads none of the answers.
    for (int i = 1; i <= 20000 && !log.wait_for("dropping client", 0ms); ++i)
        client->send(R"({"t":"search","id":)" + std::to_string(i) + "}");
    EXPECT_TRUE(log.wait_for("[remote] outbound queue unavailable (no available capacity); dropping client")) << log.text();
    EXPECT_TRUE(client->closed_within(3s));
    // The login is the first event and the drop the second. A dropped phone must leave the list
    // just like one that closes by itself.
    ASSERT_TRUE(server->host->wait_for("remote-devices", 2));
    EXPECT_EQ(server->host->events_named("remote-devices").back().payload.dump(), R"({"count":0})");
    EXPECT_EQ(core->device_count(), 0u);
    EXPECT_TRUE(core->list_devices().empty());
}

TEST_F(RemoteServer, StoppingCancelsTheCommandsStillWaiting)
{
    LogCapture log;
    auto core = start();
    auto [client, token] = paired();
    client->send(R"({"t":"cmd","id":3,"seq":1,"cmd":"clear"})");
    // The command must already be waiting for its acknowledgement, or there would be nothing to
    // cancel.
    wait_command(1);
    // What the stop does to the waiting acknowledgements, while the phone still listens.
    core->acks().clear();
    auto reply = client->receive(2s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"id":3,"message":"cancelled","status":"error","t":"reply"})");
    // cmd_id is the server's own number for the command, 1 here, and not the id 3 that the phone
    // chose. The text ends at ms= because the time varies.
    EXPECT_TRUE(log.wait_for("[remote] ack clear cmd_id=1 status=Error ms="));

    client->send(R"({"t":"cmd","id":4,"seq":2,"cmd":"freeze"})");
    wait_command(2);
    // Now the whole server stops. The connection may close before a reply gets through, so this
    // time the cancelled command is checked in the log.
    core->stop();
    EXPECT_TRUE(log.wait_for("[remote] ack freeze cmd_id=2 status=Error ms=")) << log.text();
    EXPECT_TRUE(client->closed_within(2s));
    EXPECT_EQ(core->acks().pending(), 0u);
    EXPECT_FALSE(core->acks().resolve(2, Json { { "status", "ok" } })) << "a late ack finds nothing";
}

TEST_F(RemoteServer, RelaysCommandsAndCarriesTheAcknowledgementBack)
{
    auto core = start();
    auto [client, token] = paired();
    client->send(R"({"t":"cmd","id":41,"seq":1,"cmd":"next","args":{"expectedIndex":0}})");
    auto command = wait_command(1);
    // The console sees the server's number, cmdId 1, and not the phone's id 41. resolve takes the
    // cmdId, and the reply comes back to the phone under 41.
    EXPECT_EQ(command.dump(), R"({"args":{"expectedIndex":0},"clientId":"phone","cmdId":1,"kind":"cmd","name":"next"})");
    EXPECT_TRUE(core->acks().resolve(1, Json::parse(R"({"status":"ok","data":{"stopped":false}})")));
    auto reply = client->receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"data":{"stopped":false},"id":41,"status":"ok","t":"reply"})");

    // Reads draw their numbers from the same counter as cmds, so this one becomes cmdId 2.
    client->send(R"({"t":"read","id":42,"what":"bibleVersion"})");
    auto read = wait_command(2);
    EXPECT_EQ(read["kind"], "read");
    EXPECT_EQ(read["cmdId"], 2);
    // A status that a console may not send, so the phone is told of an invalid ack instead.
    core->acks().resolve(2, Json::parse(R"({"status":"desktop_unresponsive"})"));
    reply = client->receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"id":42,"message":"invalid ack","status":"error","t":"reply"})");

    // The parser refuses null args, so the phone gets its error without any answer from the
    // console, and the session goes on.
    client->send(R"({"t":"cmd","id":43,"seq":2,"cmd":"clear","args":null})");
    reply = client->receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"id":43,"message":"invalid cmd or args","status":"error","t":"reply"})");
}

TEST_F(RemoteServer, UnansweredCommandsReportAnUnresponsiveDesktop)
{
    auto core = start();
    auto [client, token] = paired();
    // Read before the command is sent, so the measured time cannot come out shorter than the
    // server's wait.
    auto sent = std::chrono::steady_clock::now();
    client->send(R"({"t":"cmd","id":7,"seq":1,"cmd":"freeze"})");
    auto reply = client->receive(5s);
    auto waited = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"id":7,"status":"desktop_unresponsive","t":"reply"})");
    EXPECT_GE(waited, 1900ms);
    EXPECT_FALSE(core->acks().resolve(1, Json::parse(R"({"status":"ok"})"))) << "a late ack finds nothing";
    EXPECT_EQ(core->acks().pending(), 0u);

    // The reply gets 1 s below, less than the wait of about 2 s measured above. A reply in that
    // time cannot come from the time-out, so the failed event must have been noticed by itself.
    server->host->fail_emit = true;
    client->send(R"({"t":"cmd","id":8,"seq":2,"cmd":"freeze"})");
    reply = client->receive(1s);
    ASSERT_TRUE(reply) << "an event that cannot be emitted answers at once";
    EXPECT_EQ(reply->dump(), R"({"id":8,"message":"emit_failed","status":"error","t":"reply"})");
}

TEST_F(RemoteServer, RepeatedSequenceNumbersAreDuplicatesAcrossReconnections)
{
    auto core = start();
    // Plays a console that answers ok to each command as it comes, so the test can look at the
    // replies alone.
    server->host->on_command = [&](const Json& payload) {
        core->acks().resolve(payload["cmdId"].get<uint64_t>(), Json { { "status", "ok" } });
    };
    auto [client, token] = paired();
    client->send(R"({"t":"cmd","id":1,"seq":5,"cmd":"clear"})");
    ASSERT_TRUE(client->receive());
    client->close();

    // Sequence numbers belong to the token and not to the connection, so 5 is still known after
    // the reconnection.
    auto again = phone();
    ASSERT_TRUE(again->hello({ { "token", token } }));
    // A phone that loses its connection cannot know whether its last command was carried out. It
    // can send the command again with the same seq and gets an ok marked as duplicate instead of a
    // second run.
    again->send(R"({"t":"cmd","id":2,"seq":5,"cmd":"clear"})");
    auto reply = again->receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"data":{"duplicate":true},"id":2,"status":"ok","t":"reply"})");
    // Seq 4 has not been used, but it lies below the accepted 5 and so counts as a repeat too.
    again->send(R"({"t":"cmd","id":3,"seq":4,"cmd":"clear"})");
    EXPECT_EQ((*again->receive())["data"]["duplicate"], true);
    EXPECT_EQ(server->host->events_named("remote-command").size(), 1u);

    // 6 is above 5 and is relayed like any new command, so the reply has no duplicate mark.
    again->send(R"({"t":"cmd","id":4,"seq":6,"cmd":"clear"})");
    reply = again->receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"id":4,"status":"ok","t":"reply"})");

    auto [other, other_token] = paired("127.0.0.2", "other");
    other->send(R"({"t":"cmd","id":5,"seq":5,"cmd":"clear"})");
    EXPECT_EQ(other->receive()->dump(), R"({"id":5,"status":"ok","t":"reply"})") << "another token has its own numbers";
}

TEST_F(RemoteServer, TheSeventeenthRequestInFlightIsBusy)
{
    start();
    auto [client, token] = paired();
    // Nobody answers these reads, so each of the first 16 stays in flight. The 17th is refused at
    // once, and its reply is the first to arrive because the others wait about 2 s for the
    // console, longer than the 1 s allowed below.
    for (int i = 1; i <= 17; ++i)
        client->send(R"({"t":"read","id":)" + std::to_string(i) + R"(,"what":"bibleBooks"})");
    auto reply = client->receive(1s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"id":17,"status":"busy","t":"reply"})");
    // Waiting for 16 events and then finding exactly 16 shows that the refused read was not
    // relayed.
    EXPECT_TRUE(server->host->wait_for("remote-command", 16));
    EXPECT_EQ(server->host->events_named("remote-command").size(), 16u);
}

TEST_F(RemoteServer, AttachesTheSongToProjectSong)
{
    auto core = start();
    server->library->songs[12] = Json { { "id", 12 }, { "title", "Aleluia" } };
    auto [client, token] = paired();
    client->send(R"({"t":"cmd","id":1,"seq":1,"cmd":"projectSong","args":{"songId":12}})");
    auto command = wait_command(1);
    // The server looks the song up and adds it to the args, so the console gets the song together
    // with its id.
    EXPECT_EQ(command["args"].dump(), R"({"song":{"id":12,"title":"Aleluia"},"songId":12})");
    core->acks().resolve(1, Json { { "status", "ok" } });
    EXPECT_EQ((*client->receive())["id"], 1);

    // There is no song 99. The failure must not use up seq 2, or a phone that tries again would be
    // told of a duplicate; the next two commands use the same number to show this.
    client->send(R"({"t":"cmd","id":2,"seq":2,"cmd":"projectSong","args":{"songId":99}})");
    auto reply = client->receive(3s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"id":2,"message":"song_not_found","status":"error","t":"reply"})");

    // The id sent next fits the protocol's unsigned 64 bits but is above 9223372036854775807, the
    // largest signed value. The count of calls is kept to show that the library is not asked about
    // it.
    int calls = server->library->song_calls;
    client->send(R"({"t":"cmd","id":3,"seq":2,"cmd":"projectSong","args":{"songId":18446744073709551615}})");
    reply = client->receive(1s);
    ASSERT_TRUE(reply) << "the same seq is accepted again after a missing song";
    EXPECT_EQ(reply->dump(), R"({"id":3,"message":"song_not_found","status":"error","t":"reply"})");
    EXPECT_EQ(server->library->song_calls, calls) << "an id above the signed range never reaches the database";

    // A lookup that fails gets its own message, so it can be told apart from a song that does not
    // exist.
    server->library->fail = true;
    client->send(R"({"t":"cmd","id":4,"seq":2,"cmd":"projectSong","args":{"songId":12}})");
    reply = client->receive(1s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"id":4,"message":"song_lookup_failed","status":"error","t":"reply"})");
    // Of the four commands only the first reached the console.
    EXPECT_EQ(server->host->events_named("remote-command").size(), 1u);
}

TEST_F(RemoteServer, AnswersSearchesFromTheLibrary)
{
    start();
    auto [client, token] = paired();
    // The fake library gives back a song titled like the query, so the reply also shows that the
    // letter outside ASCII came through in both directions.
    client->send(R"({"t":"search","id":9,"q":"graça"})");
    auto reply = client->receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(),
        R"({"data":{"songs":[{"collection":"Avulsos","id":1,"number":null,"title":"graça"}]},"id":9,"status":"ok","t":"reply"})");
    server->library->fail = true;
    client->send(R"({"t":"search","id":10,"q":"x"})");
    reply = client->receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"id":10,"message":"search_failed","status":"error","t":"reply"})");
    // Searches are answered by the server alone, without the console.
    EXPECT_TRUE(server->host->events_named("remote-command").empty());
}

TEST_F(RemoteServer, FramesWithAndWithoutIdsAndTheSizeLimit)
{
    start();
    auto [client, token] = paired();
    // A bad frame whose id is readable can be answered, so the session goes on.
    client->send(R"({"t":"search","id":4})");
    EXPECT_EQ(client->receive()->dump(), R"({"id":4,"message":"invalid search","status":"error","t":"reply"})");

    std::string exact = R"({"t":"search","id":5,"q":")";
    // The part already there is 26 bytes and the closing quote and brace are 2, which leaves 16356
    // letters for a frame of exactly 16384 bytes.
    exact += std::string(16384 - exact.size() - 2, 'a') + "\"}";
    ASSERT_EQ(exact.size(), 16384u);
    client->send(exact);
    auto reply = client->receive();
    ASSERT_TRUE(reply) << "16384 bytes are read";
    EXPECT_EQ((*reply)["id"], 5);

    // Position 30 lies inside the run of letters, so the frame grows by one byte and stays good
    // JSON: only its size can be the reason for the close.
    client->send(exact.substr(0, 30) + "a" + exact.substr(30));
    EXPECT_TRUE(client->closed_within(3s)) << "16385 bytes end the session";

    // The previous session has ended, and so will this one, hence a new login for each case.
    auto [second, second_token] = paired();
    second->send("{}");
    EXPECT_TRUE(second->closed_within(3s)) << "a frame without id that cannot be read";
    auto [third, third_token] = paired();
    third->send(R"({"t":"hello","protocol":1,"clientId":"x"})");
    EXPECT_TRUE(third->closed_within(3s)) << "a second hello";
}

TEST_F(RemoteServer, CoalescesSnapshotsAndHandsTheLatestToNewPhones)
{
    auto core = start();
    auto [client, token] = paired();
    // Read before the first publish, so the measured time includes the whole delay before the
    // frame goes out.
    auto published = std::chrono::steady_clock::now();
    // Each publish gets its own version, 1 to 10, although the phone is sent only the last one.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(core->publish(Json { { "n", i } }), static_cast<uint64_t>(i + 1));
    auto frame = client->receive(2s);
    auto arrived = std::chrono::steady_clock::now() - published;
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->dump(), R"({"data":{"n":9},"t":"snapshot","version":10})");
    EXPECT_GE(arrived, 40ms);
    // This read runs out of time, which leaves the client's stream failed, so the test goes on
    // with another phone.
    EXPECT_FALSE(client->receive(300ms)) << "one frame for the burst";

    auto again = phone("127.0.0.3");
    auto welcome = again->hello({ { "code", core->sessions().code() } });
    ASSERT_TRUE(welcome);
    EXPECT_EQ((*welcome)["snapshot"].dump(), R"({"data":{"n":9},"version":10})");

    // As JSON the string gains two quotes, so SNAPSHOT_LIMIT - 2 letters give exactly the limit.
    // One letter more is refused and uses up no version, which is why the publish after it gets
    // 12.
    std::string big(remote::Core::SNAPSHOT_LIMIT - 2, 'x');
    EXPECT_EQ(core->publish(Json(big)), 11u) << "524288 bytes exactly";
    EXPECT_EQ(core->publish(Json(big + "y")).error(), "snapshot too large");
    EXPECT_EQ(core->publish(Json(1)), 12u);
}

TEST_F(RemoteServer, KicksOneDeviceOrAll)
{
    auto core = start();
    // first and twin give the same client id but log in separately and hold different tokens,
    // while twin_again shares the token of first. This sets apart the two things a kick could go
    // by.
    auto [first, first_token] = paired("127.0.0.2", "a");
    auto [twin, twin_token] = paired("127.0.0.3", "a");
    auto twin_again = phone("127.0.0.4");
    ASSERT_TRUE(twin_again->hello({ { "token", first_token } }));
    auto [other, other_token] = paired("127.0.0.5", "b");
    auto devices = core->list_devices();
    ASSERT_EQ(devices.size(), 4u);
    // The phone that logged in first heads the list, and the kick below relies on that.
    EXPECT_EQ(devices[0].ip, "127.0.0.2");

    EXPECT_FALSE(core->kick_device(999));
    auto key = core->sessions().key();
    EXPECT_TRUE(core->kick_device(devices[0].id));
    EXPECT_TRUE(first->closed_within(2s));
    EXPECT_TRUE(twin_again->closed_within(2s)) << "every connection with the same token";
    EXPECT_FALSE(core->sessions().has_token(first_token));
    EXPECT_EQ(core->sessions().key(), key) << "the key stays";
    // This wait has to run out: a phone with another token keeps its connection.
    EXPECT_FALSE(other->closed_within(200ms));

    // Unlike the kick of one device, this one also replaces the key.
    core->kick_all();
    EXPECT_TRUE(other->closed_within(2s));
    EXPECT_TRUE(twin->closed_within(2s));
    ASSERT_TRUE(server->host->wait_for("remote-info", 1));
    EXPECT_NE(core->sessions().key(), key);
    EXPECT_FALSE(core->sessions().has_token(other_token));
}

TEST_F(RemoteServer, StopEndsEverythingAndFreesThePort)
{
    auto core = start();
    auto [client, token] = paired();
    // Leaves a command without an answer, so the stop has to deal with an open acknowledgement as
    // well as with a connected phone.
    client->send(R"({"t":"cmd","id":3,"seq":1,"cmd":"clear"})");
    wait_command(1);
    auto port = core->port();
    core->stop();
    EXPECT_TRUE(client->closed_within(2s));
    // Gives the listening socket a moment to close.
    std::this_thread::sleep_for(100ms);
    // PhoneClient connects in its constructor, so a refused connection shows as an exception.
    EXPECT_THROW(PhoneClient late(port), std::exception) << "the port no longer accepts";
}

TEST_F(RemoteServer, ServesThePageItsFilesAndBackgrounds)
{
    auto core = start();
    auto port = core->port();
    // Connection: close makes the server end the connection after its answer. Lines passed in
    // extra need their own line ends, because the empty line that finishes the head is added right
    // after them.
    auto get = [&](const std::string& target, const std::string& method = "GET", const std::string& extra = "") {
        return test::raw_http(
            port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n");
    };
    auto page = get("/");
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page;
    // The headers are looked for as one run of text, so their order counts as well as their
    // values.
    EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                        "X-Content-Type-Options: nosniff\r\nContent-Security-Policy: default-src 'self'; "
                        "connect-src 'self' ws:; img-src 'self' data:; media-src 'self' data: blob:; style-src "
                        "'self' 'unsafe-inline'\r\nX-Frame-Options: DENY\r\n"),
        std::string::npos)
        << page;
    EXPECT_TRUE(page.ends_with("<!doctype html><title>remote</title>"));
    // Compares the whole answer, status line and headers included.
    EXPECT_EQ(get("/remote.html"), page);

    auto script = get("/assets/remote-A.js");
    EXPECT_NE(script.find("Content-Type: text/javascript; charset=utf-8"), std::string::npos) << script;
    // main-C.js exists but belongs to the console's page. The escaped dots would lead out of the
    // assets directory once decoded. The last two targets stop short of a file name.
    for (const char* missing : { "/assets/main-C.js", "/assets/%2e%2e/remote.html", "/favicon.png", "/bg/builtin",
             "/assets/" })
        EXPECT_TRUE(get(missing).starts_with("HTTP/1.1 404")) << missing;
    // The byte FF cannot occur in UTF-8, so this target is malformed and not just missing: 400
    // instead of 404.
    EXPECT_TRUE(get("/assets/%FF").starts_with("HTTP/1.1 400"));
    EXPECT_TRUE(get("/", "POST", "Content-Length: 0\r\n").starts_with("HTTP/1.1 405"));
    // HEAD has to announce the length of the page it does not send: 15 bytes for the doctype and
    // 21 for the title element make 36.
    auto head = get("/", "HEAD");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
    EXPECT_NE(head.find("Content-Length: 36"), std::string::npos) << head;
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << "no body";

    // A background needs the token of a logged-in phone. It goes in the query as t, since an image
    // address in a page cannot carry headers of its own.
    EXPECT_TRUE(get("/bg/builtin/bg-song.png").starts_with("HTTP/1.1 401"));
    auto [client, token] = paired();
    auto background = get("/bg/builtin/bg-song.png?x=1&t=" + token);
    EXPECT_TRUE(background.starts_with("HTTP/1.1 200")) << background;
    EXPECT_NE(background.find("Content-Type: image/png\r\nCache-Control: private, max-age=3600"), std::string::npos);
    // With t given twice, a good token in second place does not help.
    EXPECT_TRUE(get("/bg/builtin/bg-song.png?t=bad&t=" + token).starts_with("HTTP/1.1 401"));
    // File names are matched with their case.
    EXPECT_TRUE(get("/bg/builtin/BG-SONG.PNG?t=" + token).starts_with("HTTP/1.1 404"));
    EXPECT_TRUE(get("/bg/other/x?t=" + token).starts_with("HTTP/1.1 404"));

    {
        // The inner scope closes the file, so its bytes are written out before the server is asked
        // for them.
        std::ofstream file(data / "fundo.jpg", std::ios::binary);
        file << "JPEGDATA";
    }
    // Publishing a slide with a local background gives the snapshot an address under /bg/file/,
    // through which a phone can fetch the file.
    auto snapshot_id = core->publish(Json { { "slide", { { "background", (data / "fundo.jpg").string() } } } });
    ASSERT_TRUE(snapshot_id);
    auto address = core->snapshot()->data_text;
    auto start_at = address.find("/bg/file/");
    ASSERT_NE(start_at, std::string::npos) << address;
    // The address is 25 characters long: the 9 of /bg/file/ and the 16 that follow.
    auto file_answer = get(address.substr(start_at, 25) + "?t=" + token);
    EXPECT_TRUE(file_answer.starts_with("HTTP/1.1 200")) << file_answer;
    EXPECT_NE(file_answer.find("Content-Type: image/jpeg"), std::string::npos);
    EXPECT_TRUE(file_answer.ends_with("JPEGDATA"));
    // The address is still the same, but without the file behind it the answer turns into a 404.
    std::filesystem::remove(data / "fundo.jpg");
    EXPECT_TRUE(get(address.substr(start_at, 25) + "?t=" + token).starts_with("HTTP/1.1 404"));
}

// 8 MiB through a phone that takes them at about 160 KB/s (a slow Wi-Fi) for
// 31 s, longer than any sensible limit on a whole answer but far above the
// 16 KiB per 20 s window an answer must move; then it takes the rest at once,
// so the test ends soon after.
TEST_F(RemoteServer, ALargeBackgroundReachesASlowPhoneWhole)
{
    namespace asio = boost::asio;
    // 8388608 bytes. At 8192 bytes per 50 ms the slow part takes at most about 5 million of them
    // in 31 s, so over 3 million are left for the fast end.
    constexpr size_t SIZE = 8 * 1024 * 1024;
    auto core = start();
    auto [client, token] = paired();
    {
        std::ofstream file(data / "grande.png", std::ios::binary);
        file << std::string(SIZE, 'p');
    }
    ASSERT_TRUE(core->publish(Json { { "slide", { { "background", (data / "grande.png").string() } } } }));
    auto text = core->snapshot()->data_text;
    auto at = text.find("/bg/file/");
    ASSERT_NE(at, std::string::npos) << text;

    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    // Opened separately because the buffer size has to be set before connect, where the scale of
    // the window is agreed.
    socket.open(asio::ip::tcp::v4());
    // A small window keeps the bytes in flight few, so the server writes at
    // the reader's pace.
    socket.set_option(asio::socket_base::receive_buffer_size(16 * 1024));
    socket.connect({ asio::ip::make_address("127.0.0.1"), core->port() });
    asio::write(socket,
        asio::buffer("GET " + text.substr(at, 25) + "?t=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    std::string answer;
    std::array<char, 8192> chunk {};
    auto began = std::chrono::steady_clock::now();
    while (true) {
        boost::system::error_code ec;
        // The bytes are added before the error is looked at. A failed read gives 0 bytes, so the
        // last pass, which finds the connection closed, appends nothing.
        size_t got = socket.read_some(asio::buffer(chunk), ec);
        answer.append(chunk.data(), got);
        if (ec)
            break;
        if (std::chrono::steady_clock::now() - began < 31s)
            std::this_thread::sleep_for(50ms);
    }
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 200);
    // The empty line that ends the head takes four bytes, which are not counted as body below. An
    // answer that was cut off comes out shorter than SIZE.
    auto body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(answer.size() - body - 4, SIZE)
        << "cut after " << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s";
}

// A client that keeps a connection by taking its answer a little at a time.
// Its receive buffer is made as small as the kernel allows before it connects,
// so the kernel takes little of the answer off the server's hands, and its
// segments are those of a home network: with loopback's 64 KiB segments the
// server's kernel would take 1.6 MB of the answer at once and wake the server
// only after hundreds of KiB were read, so a trickle would never move it.
class TrickleReader {
public:
    TrickleReader(uint16_t port, const std::string& source, const std::string& target)
        : m_socket(m_io)
    {
        namespace asio = boost::asio;
        m_socket.open(asio::ip::tcp::v4());
        // The kernel raises this 1 to its own minimum. Buffer and segment size must both be set
        // before connect, since they shape the handshake.
        m_socket.set_option(asio::socket_base::receive_buffer_size(1));
        int segment = 1448;
        ::setsockopt(m_socket.native_handle(), IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        // Port 0 lets the kernel choose a port; only the address matters here.
        m_socket.bind({ asio::ip::make_address(source), 0 });
        m_socket.connect({ asio::ip::make_address("127.0.0.1"), port });
        asio::write(m_socket, asio::buffer("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }

    // What is there, up to `bytes`; the kernel keeps the rest of the answer
    // coming after the server gives up, so a read never waits long.
    std::string take(size_t bytes)
    {
        // Returns what a single read gives, which may be less than asked for. After an error the
        // read gives 0 bytes and the result is an empty string.
        std::string out(bytes, '\0');
        boost::system::error_code ec;
        out.resize(m_socket.read_some(boost::asio::buffer(out), ec));
        return out;
    }

private:
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::socket m_socket;
};

// Reading a little now and then once kept a connection slot for as long as
// the client liked: every step of the answer that moved restarted the
// server's 20 s limit. A write must now move 16 KiB (or the rest) per window,
// here made 1 s short.
TEST_F(RemoteServer, AClientThatBarelyReadsLosesItsSlot)
{
    constexpr auto WINDOW = 1s;
    // The limits go in before the server starts. With one place per address, a second request from
    // the same address shows directly whether the slot is still held.
    server->timing.write_window = WINDOW;
    server->timing.max_per_ip = 1;
    // Far more than the kernel takes off the server's hands at once, so the server has to wait for
    // the reader.
    server->assets->files["assets/remote-A.js"] = std::string(8 * 1024 * 1024, 'j');
    auto core = start();
    struct Case {
        const char* name;
        size_t bytes;
        std::chrono::milliseconds every;
    };
    // Both far below 16 KiB a second; the second wakes the server's writer
    // every few seconds, which restarted the old limit each time.
    const Case cases[] = {
        { "1 byte a second", 1, 1000ms },
        { "1 KiB every 500 ms", 1024, 500ms },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto source = "127.0.0." + std::to_string(30 + i);
        TrickleReader reader(core->port(), source, "/assets/remote-A.js");
        // These twelve bytes are the start of the status line. Once they are here, the server is
        // writing its answer.
        EXPECT_EQ(reader.take(12), "HTTP/1.1 200") << c.name;
        EXPECT_EQ(test::raw_http(core->port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n", source, 1s), "")
            << c.name << ": the address's one slot is taken";
        // Eight windows: the slot goes after two or three.
        auto deadline = std::chrono::steady_clock::now() + 8 * WINDOW;
        // The reader has to keep reading at its own pace while the test waits: one that stopped
        // altogether would not show whether small steps extend the limit.
        while (core->limiter().in_use() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(c.every);
            reader.take(c.bytes);
        }
        EXPECT_EQ(core->limiter().in_use(), 0u) << c.name << ": the server still writes to it";
        // The same address is served again, so its only place has really been given back.
        auto page = test::raw_http(core->port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", source);
        EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << c.name << ": " << page;
    }
}

TEST_F(RemoteServer, ChecksTheWebSocketUpgrade)
{
    auto core = start();
    auto port = core->port();
    auto authority = "127.0.0.1:" + std::to_string(port);
    // Sends the upgrade as raw text, so that origin, host and method can each be wrong on their
    // own. An empty origin leaves the header out.
    auto upgrade = [&](const std::string& origin, const std::string& host, const std::string& method = "GET") {
        std::string request = method + " /ws HTTP/1.1\r\nHost: " + host
            + "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
        if (!origin.empty())
            request += "Origin: " + origin + "\r\n";
        return test::raw_http(port, request + "\r\n", "127.0.0.1", 1s);
    };
    // The one accepted form: http and an authority that is the server's own and equal to Host.
    auto accepted = upgrade("http://" + authority, authority);
    EXPECT_TRUE(accepted.starts_with("HTTP/1.1 101")) << accepted;
    // The answer must not name the library behind the server.
    EXPECT_EQ(accepted.find("Beast"), std::string::npos) << accepted;
    EXPECT_EQ(accepted.find("Boost"), std::string::npos) << accepted;
    // Each of these four requests differs from the accepted one in a single point: the host, the
    // scheme, a slash at the end, no origin at all. The slash shows that the origin has to match
    // to the letter.
    EXPECT_TRUE(upgrade("http://" + authority, "127.0.0.1:1").starts_with("HTTP/1.1 403"));
    EXPECT_TRUE(upgrade("https://" + authority, authority).starts_with("HTTP/1.1 403"));
    EXPECT_TRUE(upgrade("http://" + authority + "/", authority).starts_with("HTTP/1.1 403"));
    EXPECT_TRUE(upgrade("", authority).starts_with("HTTP/1.1 403"));
    EXPECT_TRUE(upgrade("http://" + authority, authority, "POST").starts_with("HTTP/1.1 405"));
    // Without the upgrade headers this is an ordinary request, and /ws has no page to give.
    auto plain = test::raw_http(port, "GET /ws HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(plain.starts_with("HTTP/1.1 400")) << plain;
}

TEST_F(RemoteServer, LimitsConnectionsUntilTheirLoginEnds)
{
    auto core = start();
    // Eight upgraded sockets from one address that never log in still count.
    std::vector<std::unique_ptr<PhoneClient>> silent;
    // Eight is the limit for one address, as the refused ninth shows. The vector keeps the clients
    // alive and their connections open.
    for (int i = 0; i < 8; ++i)
        silent.push_back(phone("127.0.0.9"));
    EXPECT_THROW(PhoneClient ninth(core->port(), "127.0.0.9"), std::exception);
    auto elsewhere = phone("127.0.0.10");
    EXPECT_TRUE(elsewhere->hello({ { "code", core->sessions().code() } }));

    // A login that ends gives its place back.
    ASSERT_TRUE(silent[0]->hello({ { "code", core->sessions().code() } }));
    // The welcome may arrive a moment before the server has released the place.
    std::this_thread::sleep_for(100ms);
    EXPECT_NO_THROW(PhoneClient admitted(core->port(), "127.0.0.9"));
}

// A kept-alive connection that asked for the page; it reads only to see
// whether the server has closed it.
class IdleConnection {
public:
    IdleConnection(uint16_t port, const std::string& source)
        : m_socket(m_io)
    {
        namespace asio = boost::asio;
        m_socket.open(asio::ip::tcp::v4());
        m_socket.bind({ asio::ip::make_address(source), 0 });
        m_socket.connect({ asio::ip::make_address("127.0.0.1"), port });
        asio::write(m_socket, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
    }

    // True when the server closes it within the time-out (its answer is
    // skipped).
    bool closed_within(std::chrono::milliseconds timeout)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            // Worked out anew on each pass, so the bytes of the answer do not prolong the wait.
            auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready { m_socket.native_handle(), POLLIN, 0 };
            // The time left is checked first because poll takes a negative time-out as no limit.
            // poll returns 0 when the time runs out.
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return false;
            std::array<char, 4096> chunk {};
            boost::system::error_code ec;
            m_socket.read_some(boost::asio::buffer(chunk), ec);
            // The end of the stream and a reset both count as closed.
            if (ec)
                return true;
        }
    }

private:
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::socket m_socket;
};

// A full server used to turn every newcomer away until some connection ended
// by itself. Now a newcomer from an address holding fewer places closes the
// oldest connection of the address holding the most at once (long before its
// 5 s time-out), an upgraded socket that has not logged in included, while a
// logged-in phone of that address is left alone.
TEST_F(RemoteServer, ANewcomerToAFullServerClosesTheOldestConnectionOfTheBiggestAddress)
{
    // The limit per address is as high as the limit for all, so one address could fill the server
    // by itself.
    server->timing.max_connections = 3;
    server->timing.max_per_ip = 3;
    auto core = start();
    auto port = core->port();
    // This phone is logged in and no longer takes up one of the three places. The three
    // connections after it fill them, and the order in which they are made decides which one is
    // oldest.
    auto [logged_in, token] = paired("127.0.0.50");
    auto not_logged_in = phone("127.0.0.50");
    IdleConnection older(port, "127.0.0.50");
    IdleConnection other(port, "127.0.0.51");
    // Lets the server accept all of them before they are counted.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(core->limiter().in_use(), 3u);

    IdleConnection newcomer(port, "127.0.0.52");
    EXPECT_TRUE(not_logged_in->closed_within(1s)) << "the oldest of the address holding two places";
    EXPECT_EQ(core->limiter().in_use_by(boost::asio::ip::make_address("127.0.0.52")), 1u);

    // Three addresses with one place each: the next newcomer takes the oldest.
    auto page = test::raw_http(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "127.0.0.53");
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page;
    // older was opened before other and newcomer, so with one place each it is the one to go.
    EXPECT_TRUE(older.closed_within(1s));
    EXPECT_FALSE(other.closed_within(100ms));
    EXPECT_FALSE(newcomer.closed_within(100ms));

    // A snapshot that arrives now shows that the logged-in phone came through both rounds.
    auto version = core->publish(Json { { "n", 1 } });
    ASSERT_TRUE(version);
    auto frame = logged_in->receive(2s);
    ASSERT_TRUE(frame) << "the logged-in phone lost its session";
    EXPECT_EQ((*frame)["version"], *version);
}

// One address of a connection flood: a new connection every 50 ms that asks
// for a file of the page and never reads the answer. The flooder closes its
// end after 6 s; the server has given the place up by then (the header
// time-out of the kept-alive connection, 5 s), or taken it for a newcomer.
class Flooder {
public:
    // std::jthread passes its stop token to the function, and on destruction it requests the stop
    // and joins. Destroying a Flooder therefore ends its part of the flood. The source is moved
    // into the thread's own copy.
    Flooder(uint16_t port, std::string source)
        : m_thread([port, source = std::move(source)](std::stop_token stop) { run(stop, port, source); })
    {
    }

private:
    static void run(std::stop_token stop, uint16_t port, const std::string& source)
    {
        namespace asio = boost::asio;
        using tcp = asio::ip::tcp;
        using Clock = std::chrono::steady_clock;
        // Declared before the sockets and so destroyed after them, as they refer to it.
        asio::io_context io;
        // In the order of opening, so the oldest connection is at the front.
        std::deque<std::pair<Clock::time_point, tcp::socket>> open;
        const std::string request = "GET /assets/remote-A.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        while (!stop.stop_requested()) {
            tcp::socket socket(io);
            boost::system::error_code ec;
            // Errors go into ec and do not end the loop, so the flood goes on when the server
            // turns a connection away.
            socket.open(tcp::v4(), ec);
            socket.bind({ asio::ip::make_address(source), 0 }, ec);
            socket.connect({ asio::ip::make_address("127.0.0.1"), port }, ec);
            if (!ec)
                asio::write(socket, asio::buffer(request), ec);
            auto now = Clock::now();
            open.emplace_back(now, std::move(socket));
            // Dropping an entry closes its socket. With a new one every 50 ms, an address has
            // about 120 of them once 6 s have passed.
            while (!open.empty() && now - open.front().first > 6s)
                open.pop_front();
            std::this_thread::sleep_for(50ms);
        }
    }

    std::jthread m_thread;
};

// Eight addresses flooding as above held all 64 places without pause: each
// place went only at its time-out, and whoever connected first got it, which
// was nearly always a flooder, so a phone from elsewhere was turned away. Now
// a newcomer from an address with fewer places takes the oldest place of the
// address holding the most. A phone from a ninth address loads the whole page
// (the page, its two files in parallel, the WebSocket's hello and login) every
// 500 ms through the flood, and a phone logged in before it keeps its session
// and its live updates.
TEST_F(RemoteServer, PhonesAreServedThroughAConnectionFlood)
{
    auto core = start();
    auto port = core->port();
    // SetUp does not write this page; it comes with the test server. The copy is what each loaded
    // page is compared with.
    const std::string page_body = server->assets->files["remote.html"];
    auto [watcher, watcher_token] = paired("127.0.0.41", "watcher");
    // Version 1 is published and read before the flood, which is why the reader below starts with
    // seen at 1.
    ASSERT_TRUE(core->publish(Json { { "n", 0 } }));
    ASSERT_TRUE(watcher->receive(2s));

    std::vector<std::unique_ptr<Flooder>> flood;
    for (int i = 0; i < 8; ++i)
        flood.push_back(std::make_unique<Flooder>(port, "127.0.0." + std::to_string(20 + i)));
    // In 1.5 s each of the eight addresses opens about 30 connections, some 240 in all for 64
    // places.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(core->limiter().in_use(), 64u) << "the flood holds every place";

    // The logged-in phone reads its snapshots while a console publishes one
    // every 250 ms. A read that runs out of time leaves the client's stream
    // failed, so the reader waits long and stops only after a snapshot.
    using Clock = std::chrono::steady_clock;
    // These three link the threads: publishing keeps the console going, published holds the
    // version it got last, and read_until is the version at which the reader may stop, out of
    // reach until the test sets it.
    std::atomic<bool> publishing { true };
    std::atomic<uint64_t> published { 1 };
    std::atomic<uint64_t> read_until { std::numeric_limits<uint64_t>::max() };
    std::thread console([&] {
        for (int n = 1; publishing; ++n) {
            if (auto version = core->publish(Json { { "n", n } }))
                published = *version;
            std::this_thread::sleep_for(250ms);
        }
    });
    // Written only by the reader thread and looked at after it has been joined, so these two need
    // no atomics.
    bool lost = false;
    Clock::duration longest_wait {};
    std::thread reader([&] {
        auto last = Clock::now();
        uint64_t seen = 1;
        while (seen < read_until) {
            auto frame = watcher->receive(5s);
            auto now = Clock::now();
            longest_wait = std::max(longest_wait, now - last);
            if (!frame) {
                lost = true;
                return;
            }
            // The wait is measured from one snapshot to the next; frames of another kind do not
            // restart it.
            if ((*frame)["t"] == "snapshot") {
                seen = (*frame)["version"].get<uint64_t>();
                last = now;
            }
        }
    });

    auto get = [&](const std::string& target) {
        return test::raw_http(
            port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "127.0.0.40", 3s);
    };
    std::optional<std::string> token;
    // One visit, in the order a browser makes it. Returns an empty string when everything came,
    // otherwise the step that failed and what was received, for the message at the end.
    auto load = [&]() -> std::string {
        auto page = get("/");
        if (!page.starts_with("HTTP/1.1 200") || !page.ends_with(page_body))
            return "page: " + page;
        // std::launch::async gives each request a thread of its own. Left to the default policy,
        // they might run only when their results are asked for, one after the other.
        auto script = std::async(std::launch::async, get, "/assets/remote-A.js");
        auto style = std::async(std::launch::async, get, "/assets/remote-B.css");
        auto script_answer = script.get();
        auto style_answer = style.get();
        if (!script_answer.ends_with("console.log(1)") || !style_answer.ends_with("body{}"))
            return "files: " + script_answer + " | " + style_answer;
        try {
            // The constructor throws when the server turns the connection away; the catch below
            // makes an ordinary failed load of it.
            PhoneClient socket(port, "127.0.0.40");
            // The code is used until a login succeeds and the token from then on, so repeated
            // visits do not pair again.
            auto credentials = token ? Json { { "token", *token } } : Json { { "code", core->sessions().code() } };
            auto welcome = socket.hello(credentials, "loader");
            if (!welcome || (*welcome)["t"] != "welcome")
                return "login: " + (welcome ? welcome->dump() : std::string("nothing"));
            token = (*welcome)["token"].get<std::string>();
        } catch (const std::exception& e) {
            return std::string("socket: ") + e.what();
        }
        return "";
    };
    int loads = 0;
    int served = 0;
    std::string first_failure;
    auto until = Clock::now() + 15s;
    // With 500 ms between visits there are at most about 30 loads.
    while (Clock::now() < until) {
        auto failure = load();
        ++loads;
        if (failure.empty())
            ++served;
        else if (first_failure.empty())
            first_failure = failure;
        std::this_thread::sleep_for(500ms);
    }
    // The order matters. The reader is released while the console still publishes, so a snapshot
    // of this version or a later one ends its loop. If the console stopped first, the reader could
    // sit in a last read until that ran out, and count as lost.
    read_until = published.load();
    reader.join();
    publishing = false;
    console.join();
    flood.clear();

    RecordProperty("served", std::to_string(served) + " of " + std::to_string(loads));
    // Compares whole numbers instead of a fraction. Of 30 loads, 29 are enough (2900 against 2850)
    // and 28 are not (2800).
    EXPECT_GE(served * 100, loads * 95) << "served " << served << " of " << loads << " loads; first failure: "
                                        << first_failure;
    EXPECT_FALSE(lost) << "the logged-in phone's updates stopped";
    // A snapshot is published about every 250 ms, so 2 s without one means that several in a row
    // were late.
    EXPECT_LT(longest_wait, 2s) << "the logged-in phone went without updates";
    // Snapshots from the console may still be on their way, so the loop below reads past them to
    // this version. A read that runs out of time ends the loop as well and leaves frame empty.
    auto last = core->publish(Json { { "n", "end" } });
    ASSERT_TRUE(last);
    std::optional<Json> frame;
    while ((frame = watcher->receive(2s)) && (*frame)["version"] != *last) {
    }
    EXPECT_TRUE(frame) << "the logged-in phone lost its session";
}

// The header time-out bounds the whole request head, not the wait for each
// byte: a client that sends a byte every 50 ms never gets a 300 ms pause but
// still loses its slot.
TEST_F(RemoteServer, ARequestHeadSentByteByByteIsCutAtTheHeaderTimeout)
{
    namespace asio = boost::asio;
    server->timing.header_timeout = 300ms;
    auto core = start();
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({ asio::ip::make_address("127.0.0.1"), core->port() });
    // The last header has no line end, so the head stays unfinished however many letters follow.
    asio::write(socket, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")));
    std::string answer;
    bool closed = false;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        boost::system::error_code ec;
        // A failed write does not fail the test: it is one of the two signs that the server has
        // closed the connection.
        asio::write(socket, asio::buffer(std::string("a")), ec);
        pollfd ready { socket.native_handle(), POLLIN, 0 };
        // poll also sets the pace, waiting up to 50 ms for something to read before the next byte
        // goes out.
        if (ec || ::poll(&ready, 1, 50) > 0) {
            std::array<char, 256> chunk {};
            // The read sets ec anew, so closed depends on what the read finds and not on the write
            // before it.
            size_t got = socket.read_some(asio::buffer(chunk), ec);
            answer.append(chunk.data(), got);
            closed = ec.failed();
        }
    }
    EXPECT_TRUE(closed) << "still open after 5 s of trickling";
    EXPECT_EQ(answer, "") << "dropped without an answer";
    // The server may release the place shortly after the close, so this waits up to 1 s for it.
    for (int i = 0; i < 100 && core->limiter().in_use() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(core->limiter().in_use(), 0u) << "the slot is given back";
}

TEST_F(RemoteServer, DropsSilentConnections)
{
    server->timing.header_timeout = 300ms;
    server->timing.ping_interval = 200ms;
    // Longer than two ping intervals, so a phone that answers its pings is heard from in time.
    server->timing.idle_timeout = 500ms;
    auto core = start();
    // The empty line that ends a request head is missing, so the server goes on waiting until its
    // 300 ms are over.
    auto idle = test::raw_http(core->port(), "GET / HTTP/1.1\r\nHost: x\r\n", "127.0.0.1", 3s);
    EXPECT_EQ(idle, "") << "an unfinished request head is dropped without an answer";

    auto [client, token] = paired();
    // The client answers pings only while it reads; a phone that reads nothing
    // at all is silent and goes after the idle limit.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(client->closed_within(2s));
    // The first event is the login and the second the drop.
    ASSERT_TRUE(server->host->wait_for("remote-devices", 2));
    EXPECT_EQ(server->host->events_named("remote-devices").back().payload.dump(), R"({"count":0})");
}

}
