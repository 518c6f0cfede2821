// The phone server under load over loopback: ten phones from distinct
// 127.0.0.x addresses, logged in with the pairing code, against a console that
// acknowledges every command at once. Prints the figures; checks nothing.
//
//   remote_bench                 load, saturation, snapshot fan-out, a slow phone
//   remote_bench --soak SECONDS  phones that connect, pair, command and leave, in a loop
//
// The figures go to the standard error stream; the server's own lines (two
// per command) to the standard output, which a run sends to /dev/null.
#include "support/phone_client.hpp"
#include "support/remote_server_fixture.hpp"
#include "support/temp_home.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr int PHONES = 10;

// The console: answers every relayed command at once, keeps nothing.
class AckingHost final : public remote::Host {
public:
    // Set by Bench once the server is built and cleared before it stops. It is a plain pointer
    // that owns nothing, and atomic because it is written on the benchmark's thread while commands
    // may be relayed on others.
    std::atomic<remote::Core*> core { nullptr };
    std::atomic<uint64_t> devices { 0 };

    bool emit_command(const remote::protocol::Json& payload) override
    {
        // Loaded once into a local, so the check and the use see the same pointer. With no core
        // set the command still counts as emitted, but nothing resolves it.
        if (auto* target = core.load())
            target->acks().resolve(payload["cmdId"].get<uint64_t>(), remote::protocol::Json { { "status", "ok" } });
        return true;
    }
    void emit_devices(uint64_t count) override { devices = count; }
    void emit_code_rotated() override { }
    void emit_interface_lost() override { }
    void emit_info(const nlohmann::ordered_json&) override { }
};

// One running server with its console. Member order matters: the server takes its path from data,
// so data is built first and, members being destroyed in reverse, outlives it.
struct Bench {
    test::TempDir data;
    test::RemoteTestServer server { data.path(), 2 };
    std::shared_ptr<AckingHost> host = std::make_shared<AckingHost>();
    std::shared_ptr<remote::Core> core;

    Bench()
    {
        auto options = server.options();
        options.host = host;
        // The soak's phones reconnect many times a second from each address,
        // far faster than any phone; the pace of new connections is not what
        // these figures measure, so an interval of zero leaves it unbounded.
        options.timing.connect_interval = std::chrono::milliseconds(0);
        remote::ServerFactory factory(options);
        auto built = factory.build({});
        if (!built) {
            std::fprintf(stderr, "build failed: %s\n", built.error().c_str());
            std::exit(1);
        }
        core = built->core;
        // Possible only now, since the host has to be in the options before the core exists.
        host->core = core.get();
    }
    ~Bench()
    {
        // Cleared before the stop, so that a command relayed from here on finds no core to resolve
        // against.
        host->core = nullptr;
        core->stop();
    }

    // Connects and logs in, returning only after the welcome has been read, so the caller's next
    // receive does not meet it. Any failure ends the whole process with status 1, because figures
    // from fewer phones would not be comparable. The caller owns the client and must let it go
    // before the Bench.
    std::unique_ptr<test::PhoneClient> phone(int index)
    {
        auto client = std::make_unique<test::PhoneClient>(core->port(), "127.0.0." + std::to_string(index + 1));
        auto welcome = client->hello({ { "code", core->sessions().code() } }, "phone-" + std::to_string(index));
        if (!welcome || (*welcome)["t"] != "welcome") {
            std::fprintf(stderr, "login failed: %s\n", welcome ? welcome->dump().c_str() : "no answer");
            std::exit(1);
        }
        return client;
    }
};

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Nearest rank on a sorted copy, so the caller's order is untouched. For 100 values p = 0.5 gives
// 49.5 + 0.5 = index 50, p = 0.99 gives 98.51, cut to index 98, and p = 1.0 gives the maximum at
// index 99. An empty set yields 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    auto index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Builds the frame by hand rather than through a JSON object, which keeps the client's own cost
// low inside the timed loops. command(3, 3) gives
// {"t":"cmd","id":3,"seq":3,"cmd":"next","args":{"expectedIndex":0}}.
std::string command(uint64_t id, uint64_t seq)
{
    return R"({"t":"cmd","id":)" + std::to_string(id) + R"(,"seq":)" + std::to_string(seq)
        + R"(,"cmd":"next","args":{"expectedIndex":0}})";
}

// One command per phone every 50 ms: the round trip of each.
void service_load(Bench& bench, std::chrono::seconds length)
{
    std::vector<std::unique_ptr<test::PhoneClient>> phones;
    for (int i = 0; i < PHONES; ++i)
        phones.push_back(bench.phone(i));
    std::mutex mutex;
    std::vector<double> rtts;
    std::atomic<int> errors { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < PHONES; ++i)
        threads.emplace_back([&, i] {
            auto& phone = *phones[i];
            // Staggers the phones by 5 ms, so ten of them spread evenly over the 50 ms period (the
            // last starts at 45 ms) instead of sending in one burst.
            auto next = Clock::now() + std::chrono::milliseconds(5 * i);
            auto end = Clock::now() + length;
            uint64_t seq = 0;
            std::vector<double> mine;
            while (Clock::now() < end) {
                std::this_thread::sleep_until(next);
                // Advances the schedule, not the current time, so a slow reply does not shift
                // later sends: a phone that has fallen behind sends at once until it catches up.
                // Over 10 s this comes to about 200 commands per phone.
                next += 50ms;
                ++seq;
                auto sent = Clock::now();
                phone.send(command(seq, seq));
                auto reply = phone.receive(2s);
                // A missing or refused reply counts as an error and adds no round trip, so the
                // percentiles cover successful commands only.
                if (!reply || (*reply)["status"] != "ok")
                    ++errors;
                else
                    mine.push_back(ms(Clock::now() - sent));
            }
            // Each thread collects into its own vector and merges once at the end, which keeps
            // lock contention out of the measured round trips.
            std::lock_guard lock(mutex);
            rtts.insert(rtts.end(), mine.begin(), mine.end());
        });
    for (auto& thread : threads)
        thread.join();
    std::fprintf(stderr, "service load (10 phones, 1 command / 50 ms each, %lld s): %zu commands, round trip p50 %.3f ms, "
                "p99 %.3f ms, max %.3f ms, errors %d\n",
        static_cast<long long>(length.count()), rtts.size(), percentile(rtts, 0.5), percentile(rtts, 0.99),
        percentile(rtts, 1.0), errors.load());
}

// 16 commands in flight on each of the 10 phones.
void saturation(Bench& bench, std::chrono::seconds length)
{
    std::vector<std::unique_ptr<test::PhoneClient>> phones;
    for (int i = 0; i < PHONES; ++i)
        phones.push_back(bench.phone(i));
    std::atomic<uint64_t> done { 0 };
    std::atomic<int> errors { 0 };
    std::vector<std::thread> threads;
    // Taken after every phone has logged in, so pairing is not part of the throughput.
    auto start = Clock::now();
    auto end = start + length;
    for (int i = 0; i < PHONES; ++i)
        threads.emplace_back([&, i] {
            auto& phone = *phones[i];
            // Fresh sequence numbers after the load phase's.
            uint64_t seq = 1000000;
            for (int k = 0; k < 16; ++k, ++seq)
                phone.send(command(seq, seq));
            // Each reply taken is replaced by one new command until the end time, which holds the
            // window at 16. After that nothing is sent and the loop drains what is left, ending at
            // zero. A receive that times out abandons the rest of that phone's window and counts
            // one error.
            int in_flight = 16;
            while (in_flight > 0) {
                auto reply = phone.receive(2s);
                --in_flight;
                if (!reply || (*reply)["status"] != "ok") {
                    ++errors;
                    if (!reply)
                        break;
                } else {
                    ++done;
                }
                if (Clock::now() < end) {
                    phone.send(command(seq, seq));
                    ++seq;
                    ++in_flight;
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Measured after the join, so commands answered during the final drain are divided by a time
    // that includes the drain.
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fprintf(stderr, "saturation (10 phones x 16 in flight, 2 server threads): %.0f commands/s, errors %d\n",
        static_cast<double>(done.load()) / seconds, errors.load());
}

// A 64 KiB snapshot, published while every phone reads: from the publish to
// the frame on the last phone.
void fan_out(Bench& bench, int rounds)
{
    std::vector<std::unique_ptr<test::PhoneClient>> phones;
    for (int i = 0; i < PHONES; ++i)
        phones.push_back(bench.phone(i));
    std::vector<double> last_arrivals;
    std::vector<double> publish_costs;
    for (int round = 0; round < rounds; ++round) {
        // The 64 bytes taken off leave room for the JSON around the text, keeping the whole near
        // 64 KiB. The letter changes with the round, so consecutive snapshots differ.
        Json snapshot { { "slide", { { "text", std::string(64 * 1024 - 64, 'a' + round % 26) } } }, { "round", round } };
        std::vector<double> arrivals(PHONES, 0);
        std::atomic<int> ready { 0 };
        std::atomic<bool> go { false };
        Clock::time_point published;
        std::vector<std::thread> readers;
        for (int i = 0; i < PHONES; ++i)
            readers.emplace_back([&, i] {
                ++ready;
                auto frame = phones[i]->receive_text(2s);
                // Holds the reader until published has been written; the atomic flag is what makes
                // that plain variable readable from this thread.
                while (!go.load())
                    std::this_thread::yield();
                // A frame that never came is recorded as 1e9 ms, so it stands out in the maximum
                // instead of vanishing. Each thread writes only its own element, so no lock is
                // needed.
                arrivals[i] = frame ? ms(Clock::now() - published) : 1e9;
            });
        while (ready.load() < PHONES)
            std::this_thread::sleep_for(1ms);
        // A reader raises ready just before it starts to receive; the pause gives the last of them
        // time to be waiting in that call.
        std::this_thread::sleep_for(5ms);
        published = Clock::now();
        go = true;
        auto version = bench.core->publish(snapshot);
        publish_costs.push_back(ms(Clock::now() - published));
        if (!version)
            std::fprintf(stderr, "publish failed: %s\n", version.error().c_str());
        for (auto& reader : readers)
            reader.join();
        last_arrivals.push_back(*std::max_element(arrivals.begin(), arrivals.end()));
        // Longer than the 50 ms of coalescing named in the message below, so one round's publish
        // is not merged with the next.
        std::this_thread::sleep_for(100ms);
    }
    std::fprintf(stderr, "snapshot fan-out (64 KiB to 10 phones, %d publishes): last phone p50 %.1f ms, max %.1f ms after the "
                "publish (50 ms of it coalescing); publish call p50 %.2f ms (serialised once)\n",
        rounds, percentile(last_arrivals, 0.5), percentile(last_arrivals, 1.0), percentile(publish_costs, 0.5));
}

// One phone stops reading while snapshots keep coming and the others go on.
void slow_phone(Bench& bench)
{
    std::vector<std::unique_ptr<test::PhoneClient>> phones;
    for (int i = 0; i < PHONES; ++i)
        phones.push_back(bench.phone(i));
    std::atomic<bool> stop { false };
    std::mutex mutex;
    std::vector<double> rtts;
    std::vector<std::thread> threads;
    // Starts at 1: phone 0 stays connected but has no thread, so nothing ever reads its frames.
    for (int i = 1; i < PHONES; ++i)
        threads.emplace_back([&, i] {
            auto& phone = *phones[i];
            uint64_t seq = 2000000;
            std::vector<double> mine;
            while (!stop.load()) {
                ++seq;
                auto sent = Clock::now();
                phone.send(command(seq, seq));
                // Snapshot frames arrive in between; skip them.
                while (auto reply = phone.receive(2s)) {
                    if ((*reply)["t"] == "reply") {
                        mine.push_back(ms(Clock::now() - sent));
                        break;
                    }
                }
                std::this_thread::sleep_for(50ms);
            }
            std::lock_guard lock(mutex);
            rtts.insert(rtts.end(), mine.begin(), mine.end());
        });
    auto before = bench.core->device_count();
    auto start = Clock::now();
    std::optional<double> dropped_after;
    int round = 0;
    while (Clock::now() - start < 30s) {
        // Braced elements are evaluated left to right, so the text uses round before the increment
        // and both fields describe the same round.
        Json snapshot { { "slide", { { "text", std::string(64 * 1024 - 64, 'a' + round % 26) } } }, { "round", round++ } };
        (void)bench.core->publish(snapshot);
        std::this_thread::sleep_for(60ms);
        // The drop shows only as a lower device count, looked at once per publish, so the time is
        // accurate to roughly the 60 ms pause.
        if (bench.core->device_count() < before) {
            dropped_after = ms(Clock::now() - start);
            break;
        }
    }
    std::this_thread::sleep_for(1s);
    stop = true;
    for (auto& thread : threads)
        thread.join();
    if (dropped_after)
        std::fprintf(stderr, "slow phone: stopped reading, dropped %.1f s later (%d snapshots of 64 KiB published meanwhile); "
                    "the other 9 meanwhile: round trip p50 %.3f ms, p99 %.3f ms\n",
            *dropped_after / 1000, round, percentile(rtts, 0.5), percentile(rtts, 0.99));
    else
        std::fprintf(stderr, "slow phone: NOT dropped within 30 s\n");
}

// The count includes the "." and ".." entries and the descriptor opendir itself holds. That
// surplus is the same on each call, so differences between two counts are still exact.
size_t open_descriptors()
{
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// Skips the six characters of "VmRSS:"; strtoul then passes over the blanks and stops at the unit.
// Returns 0 if the line is not found.
size_t resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtoul(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Phones that pair, command, read and leave, over and over.
void soak(Bench& bench, std::chrono::seconds length)
{
    auto start = Clock::now();
    size_t cycles = 0;
    size_t fds_at_start = 0, rss_at_start = 0;
    auto report = [&](const char* when) {
        std::fprintf(stderr, "soak %s: %zu cycles, %zu descriptors, %zu KiB resident, %zu devices\n", when, cycles,
            open_descriptors(), resident_kib(), static_cast<size_t>(bench.core->device_count()));
        
    };
    int minute = 0;
    while (Clock::now() - start < length) {
        std::vector<std::thread> threads;
        for (int i = 0; i < PHONES; ++i)
            threads.emplace_back([&, i] {
                // Owned by the thread's function, so the phone disconnects when it returns, before
                // the join below completes.
                auto phone = bench.phone(i);
                for (uint64_t k = 1; k <= 5; ++k) {
                    // Sequence numbers keep rising across reconnects, because the same phones
                    // return to the same server: cycle 0 sends 1 to 5, cycle 3 sends 31 to 35.
                    // Reading cycles here needs no lock, since it changes only after all threads
                    // have joined.
                    phone->send(command(k, cycles * 10 + k));
                    (void)phone->receive(2s);
                }
                phone->send(R"({"t":"search","id":99,"q":"x"})");
                (void)phone->receive(2s);
            });
        for (auto& thread : threads)
            thread.join();
        (void)bench.core->publish(Json { { "cycle", cycles } });
        ++cycles;
        // The baseline waits for 20 cycles, so first-use allocations are not mistaken for growth,
        // and for 200 ms so that departing phones can be cleaned up. A soak that ends sooner
        // reports its starting values as 0.
        if (cycles == 20) {
            std::this_thread::sleep_for(200ms);
            fds_at_start = open_descriptors();
            rss_at_start = resident_kib();
            report("warm");
        }
        // Checked once per cycle, so a report comes with the first cycle that ends past each full
        // minute.
        if (Clock::now() - start > std::chrono::minutes(minute + 1)) {
            ++minute;
            report("minute");
        }
    }
    std::this_thread::sleep_for(500ms);
    report("end");
    std::fprintf(stderr, "soak: descriptors %zu → %zu, resident %zu → %zu KiB\n", fds_at_start, open_descriptors(), rss_at_start,
        resident_kib());
}

}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--soak") == 0) {
        Bench bench;
        soak(bench, std::chrono::seconds(std::atoi(argv[2])));
        return 0;
    }
    {
        // Each measurement has its own block, so one server is stopped and its data gone before
        // the next starts, and no phones or snapshots carry over.
        Bench bench;
        service_load(bench, 10s);
    }
    {
        Bench bench;
        saturation(bench, 5s);
    }
    {
        Bench bench;
        fan_out(bench, 20);
    }
    {
        Bench bench;
        slow_phone(bench);
    }
    return 0;
}
