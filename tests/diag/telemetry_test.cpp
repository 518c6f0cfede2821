/*
 * Checks the telemetry sender from both ends: the requests a fake HTTP server recorded, and the
 * sent column of telemetry_events in the SQLite database. A test fills the table with insert(),
 * scripts the answer at HOOK with hooks.set(), calls flush() and compares the two. The server's
 * answer has to be set before the flush, because it decides whether the batch is marked. The last
 * two tests reach the same sender through scheduled_pass and start_telemetry_scheduler, where pass
 * numbers and timers matter too.
 */
#include "diag/telemetry.hpp"
#include "diag_fixture.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using test::FakeResponse;
using test::Misbehaviour;
using json = nlohmann::ordered_json;

constexpr const char* HOOK = "/webhook/telemetry";

struct TelemetryTest : test::DiagFixture {
    void insert(int n, const char* type = "app_opened")
    {
        // All n rows share one transaction. Odd indexes carry a payload and even ones none, so any
        // two neighbours cover both forms: i = 0 stores null, i = 1 stores {"i":1}.
        auto done = db->with_db([&](db::sqlite::Connection& conn) -> VoidResult {
            auto transaction = TRY(db::sqlite::Transaction::begin(conn));
            for (int i = 0; i < n; ++i) {
                auto payload = i % 2 ? std::optional<std::string>(R"({"i":)" + std::to_string(i) + "}") : std::nullopt;
                TRY_VOID(db::telemetry::insert_event(conn, type, payload));
            }
            return transaction.commit();
        });
        // A fatal assertion in a helper leaves only the helper: the failure is recorded, but the
        // calling test runs on.
        ASSERT_TRUE(done) << done.error();
    }

    // One call sends at most one batch, so a test with a longer backlog has to call it repeatedly.
    VoidResult flush() { return diag::telemetry::flush_with_db(db, { hooks.base_url() }); }
};

TEST_F(TelemetryTest, ABacklogGoesOutInBatchesOfAHundredOldestFirst)
{
    hooks.set(HOOK, FakeResponse { 204, "", "text/plain" });
    insert(150);
    ASSERT_TRUE(flush());
    ASSERT_TRUE(flush());
    ASSERT_TRUE(flush()); // nothing left: no request
    auto sent = bodies(HOOK);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["events"].size(), 100u);
    EXPECT_EQ(sent[1]["events"].size(), 50u);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM telemetry_events WHERE sent = 0"), 0);

    // The first batch holds the oldest rows, in insertion order.
    std::vector<std::string> expected_first;
    (void)db->with_db([&](db::sqlite::Connection& conn) -> VoidResult {
        auto st = TRY(db::sqlite::Statement::prepare(conn, "SELECT event_id FROM telemetry_events ORDER BY id LIMIT 100"));
        while (TRY(st.step()))
            expected_first.push_back(st.text(0));
        return {};
    });
    ASSERT_EQ(expected_first.size(), 100u);
    for (size_t i = 0; i < 100; ++i)
        EXPECT_EQ(sent[0]["events"][i]["event_id"], expected_first[i]) << i;

    // The body's shape: members in order, the payload as a JSON string or null.
    const json& body = sent[0];
    // ordered_json iterates in insertion order instead of sorting by key, which is what makes the
    // order of members comparable here.
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "installation_id", "app_version", "build_timestamp", "platform", "events" }));
    EXPECT_EQ(body["installation_id"], setting("installation_id").value_or("?"));
    EXPECT_EQ(body["app_version"], "0.6.0");
    EXPECT_TRUE(body["build_timestamp"].is_number_unsigned());
    EXPECT_EQ(body["platform"], "linux");
    // Events 0 and 1 come from indexes 0 and 1 of insert(), hence one null and one payload, the
    // latter still text and not a nested object.
    EXPECT_TRUE(body["events"][0]["payload"].is_null());
    EXPECT_EQ(body["events"][1]["payload"], R"({"i":1})");
    std::vector<std::string> event_keys;
    for (auto it = body["events"][0].begin(); it != body["events"][0].end(); ++it)
        event_keys.push_back(it.key());
    EXPECT_EQ(event_keys, (std::vector<std::string> { "event_id", "event_type", "payload", "created_at" }));
    auto request = hooks.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The payloads written by insert() hold no blanks after a colon or comma, so a match could
    // only come from the serialiser's own spacing.
    EXPECT_EQ(request.body.find("\": "), std::string::npos) << "compact JSON";
    EXPECT_EQ(request.body.find(", \""), std::string::npos) << "compact JSON";
}

TEST_F(TelemetryTest, ARefusedOrUnsentBatchMarksNothing)
{
    insert(3);
    hooks.set(HOOK, FakeResponse { 500, "erro", "text/plain" });
    // A 500 answer is no error to the caller: flush() succeeds and the rows stay at sent = 0.
    EXPECT_TRUE(flush());
    EXPECT_EQ(bodies(HOOK).size(), 1u);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM telemetry_events WHERE sent = 0"), 3);

    auto nobody = diag::telemetry::flush_with_db(db, { closed_address() });
    EXPECT_TRUE(nobody) << nobody.error();
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM telemetry_events WHERE sent = 0"), 3);
}

TEST_F(TelemetryTest, RowsRecordedDuringASendStayUnsent)
{
    insert(2);
    hooks.set(HOOK, FakeResponse { 200, "{}", "application/json", {}, Misbehaviour::StallBeforeHead });
    auto flushing = test::in_background([&] { return flush(); });
    // The request must be under way before the late row is inserted; otherwise that row could be
    // read into the same batch and be marked with it.
    hooks.wait_for_stalled(1);
    insert(1, "late");
    hooks.release_stalls();
    ASSERT_TRUE(flushing.get());
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM telemetry_events WHERE sent = 1"), 2);
    EXPECT_EQ(query_int("SELECT sent FROM telemetry_events WHERE event_type = 'late'"), 0);
}

TEST_F(TelemetryTest, AnEmptyBufferSendsNothingAndCreatesNoIdentifier)
{
    hooks.set(HOOK, FakeResponse { 204, "", "text/plain" });
    EXPECT_TRUE(flush());
    EXPECT_EQ(hooks.request_count(), 0u);
    // The identifier is created only once there is something to send, so an idle flush leaves the
    // setting absent.
    EXPECT_FALSE(setting("installation_id"));
}

TEST_F(TelemetryTest, APoisonedDatabaseIsTheFlushsError)
{
    insert(1);
    // Comes after insert(), which needs a working database itself. Unlike a refused request, this
    // failure is returned to the caller.
    db->poison_for_tests();
    auto failed = flush();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Erro ao acessar banco: poisoned lock: another task failed inside");
    EXPECT_EQ(hooks.request_count(), 0u);
}

// The first pass only flushes; every later one also deletes old sent rows.
TEST_F(TelemetryTest, LaterPassesCleanUp)
{
    hooks.set(HOOK, FakeResponse { 204, "", "text/plain" });
    // Already marked as sent, so neither pass sends it; only the clean-up can make the count drop.
    exec("INSERT INTO telemetry_events (event_id, event_type, sent, created_at) VALUES ('velho', 'a', 1, datetime('now', '-8 days'))");
    diag::telemetry::scheduled_pass(db, { hooks.base_url() }, 0);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM telemetry_events"), 1);
    diag::telemetry::scheduled_pass(db, { hooks.base_url() }, 1);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM telemetry_events"), 0);
}

// The scheduler runs on an io_context and a blocking pool as the program's
// runtime gives them: a first pass after the first delay, then one per period.
TEST_F(TelemetryTest, TheSchedulerSendsFromTheRuntime)
{
    hooks.set(HOOK, FakeResponse { 204, "", "text/plain" });
    insert(1);
    boost::asio::io_context io;
    // Keeps io.run() from returning whenever no timer or handler is pending.
    auto guard = boost::asio::make_work_guard(io);
    std::thread io_thread([&] { io.run(); });
    std::vector<std::thread> workers;
    std::mutex workers_mutex;
    diag::TaskRunner runner { io, [&](std::function<void()> fn) {
                                 // Jobs may arrive from the io thread while the test thread owns
                                 // the vector, so both sides take the mutex.
                                 std::lock_guard lock(workers_mutex);
                                 workers.emplace_back(std::move(fn));
                             } };
    diag::telemetry::start_telemetry_scheduler(runner, db, { hooks.base_url() }, diag::Schedule { 100ms, 100ms });
    // Polls for at most about 200 × 20 ms = 4 s and leaves as soon as the row is marked.
    for (int i = 0; i < 200 && query_int("SELECT COUNT(*) FROM telemetry_events WHERE sent = 1") == 0; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM telemetry_events WHERE sent = 1"), 1);
    // The guard would keep run() going for ever, so the context is stopped first. Joining its
    // thread next means no new worker can be added while the workers are joined.
    io.stop();
    io_thread.join();
    std::lock_guard lock(workers_mutex);
    for (auto& worker : workers)
        worker.join();
}

}
