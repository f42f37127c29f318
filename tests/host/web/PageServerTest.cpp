// The page server over real HTTP on loopback, driving a station stand-in
// that records what it was asked.
#include <gtest/gtest.h>
#include "TestHttpClient.h"

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "ledger/OpenLedger.h"
#include "ledger/Outcome.h"
#include "tests/host/common/TempDir.h"
#include "web/PageServer.h"

namespace {

// Answers the server with a fixed station named "line-1" and records what it is asked: the retried
// slots, the scanned codes, the operator's name and the paused flag. The tests read these
// afterwards to prove whether a request reached the station. Listen keeps every listener, and Emit
// calls each of them in turn on the caller's thread, so a listener that blocks would hold up Emit.
class StationStandIn : public station::StationControl {
public:
    void Listen(Listener listener) override {
        std::lock_guard<std::mutex> lock(mutex);
        listeners.push_back(std::move(listener));
    }
    // Every call builds the same three slots: A1 stopped at Unplug, A2 left at its default stage,
    // and a third copied from A1 but named by a device path. Only the paused flag changes between
    // calls.
    station::Snapshot State() const override {
        station::Snapshot snapshot;
        snapshot.station = "line-1";
        snapshot.settings = {{"name", "Unit {seq}"}, {"pin", "set"}};
        station::SlotView failed;
        failed.slot = "A1";
        failed.stage = station::Stage::Unplug;
        station::SlotView idle;
        idle.slot = "A2";
        // A -p slot, named by its path.
        station::SlotView port = failed;
        // Copied from A1, so it shares A1's Unplug stage and differs only in its name, which lets
        // the retry test reach a slot whose name holds slashes.
        port.slot = "/dev/ttyUSB0";
        snapshot.slots = {failed, idle, port};
        snapshot.paused = paused;
        return snapshot;
    }
    void Pause() override { paused = true; }
    void Resume() override { paused = false; }
    // Records every slot it is asked for, known or not, and accepts only A1 and the device-path
    // slot. A2 exists but is refused, and B9 is in none of State's slots.
    bool Retry(const std::string& slot) override {
        retried.push_back(slot);
        return slot == "A1" || slot == "/dev/ttyUSB0";
    }
    station::ScanAnswer Scan(const std::string& code) override {
        std::lock_guard<std::mutex> lock(mutex);
        scanned.push_back(code);
        station::ScanAnswer answer;
        // SN-1 binds to A2, SN-2 is kept with no slot, and any other code gets a refusal reason.
        // The recorded list shows which codes got past the server's own checks.
        if (code == "SN-1") {
            answer.kind = station::ScanAnswer::Kind::Bound;
            answer.slot = "A2";
        } else if (code == "SN-2") {
            answer.kind = station::ScanAnswer::Kind::Kept;
        } else {
            answer.reason = "unit '" + code + "' refused: it does not match --scan-pattern";
        }
        return answer;
    }
    bool SetOperator(const std::string& name, std::string& reason) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (name.find('\x1b') != std::string::npos) {
            reason = "the operator's name holds a control character";
            return false;
        }
        operatorName = name;
        return true;
    }
    // The mutex is held while each listener runs, so Emit returns only after every listener has
    // returned.
    void Emit(const station::Event& event) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& listener : listeners) listener(event);
    }

    std::mutex mutex;
    std::vector<Listener> listeners;
    // Atomic because it is flipped while requests are handled and read by the test thread.
    std::atomic<bool> paused{false};
    std::vector<std::string> retried;
    std::vector<std::string> scanned;
    std::string operatorName = "nobody";
};

// Answers every write with success and every lookup with sequence 1. Only List matters here: it
// records the filter it was given and returns one row carrying a backup path, so the tests can see
// that the path never reaches a page.
class LedgerStandIn : public ledger::Ledger {
public:
    std::optional<int64_t> SequenceFor(const std::string&, std::string&) override { return 1; }
    bool HeldSequence(const std::string&, std::optional<int64_t>& seq, std::string&) override {
        seq = 1;
        return true;
    }
    std::optional<std::string> ClaimName(const std::string&, const std::string&,
                                         std::string&) override {
        return std::string();
    }
    bool Record(const ledger::Row&, std::string&) override { return true; }
    bool List(const ledger::Filter& filter, std::vector<ledger::Row>& rows, std::string&) override {
        asked = filter.newest;
        askedStation = filter.station;
        ledger::Row row;
        row.slot = "A1";
        row.result = ledger::Outcome::Ok;
        row.backup = "/state/backups/secret-path.psr";
        rows = {row};
        return true;
    }
    // The newest count and the station of the last List call; zero and empty until one comes.
    size_t asked = 0;
    std::string askedStation;
};

// Used both as the bearer token and as the text of the token files; the near misses in the tests
// are built from it.
const std::string kToken = "0123456789abcdefXYZ";

class PageServerTest : public ::testing::Test {
protected:
    // An empty token starts the server with no token at all, which lets the tests reach the routes
    // without Authorization headers.
    void Start(const std::string& token) {
        web::HttpOptions options;
        options.token = token;
        std::string error;
        server = web::StartPageServer(station, &ledger, options, error);
        ASSERT_TRUE(server) << error;
    }
    // A fresh client per call, with five-second time-outs, so a server that never answers fails
    // the test instead of hanging it.
    testhttp::Client Client() {
        testhttp::Client client("127.0.0.1", server->Port());
        client.set_read_timeout(5, 0);
        return client;
    }
    // Builds the header from whatever token is passed, so a wrong token is sent the same way as
    // the right one.
    testhttp::Headers Bearer(const std::string& token = kToken) {
        return {{"Authorization", "Bearer " + token}};
    }

    StationStandIn station;
    LedgerStandIn ledger;
    std::unique_ptr<web::PageServer> server;
};

TEST_F(PageServerTest, WithATokenEveryApiRequestNeedsIt) {
    Start(kToken);
    auto client = Client();
    // /api/nothing is not a route, yet it must still answer 401: the token is checked before the
    // path is looked up.
    const std::vector<std::pair<std::string, std::string>> endpoints = {
        {"GET", "/api/state"},   {"GET", "/api/events"},  {"GET", "/api/ledger?limit=5"},
        {"POST", "/api/pause"},  {"POST", "/api/resume"}, {"POST", "/api/slots/A1/retry"},
        {"GET", "/api/nothing"}, {"POST", "/api/scan"},   {"POST", "/api/operator"},
        {"GET", "/api/summary"},
    };
    for (const auto& [method, path] : endpoints) {
        // Four failures per endpoint: no header, a token differing only in the case of its last
        // letter, the right token with one character more, and the right token without the Bearer
        // scheme.
        for (const testhttp::Headers& headers :
             {testhttp::Headers{}, Bearer("0123456789abcdefXYz"), Bearer(kToken + "x"),
              testhttp::Headers{{"Authorization", kToken}}}) {
            auto answer = method == "GET" ? client.Get(path.c_str(), headers)
                                          : client.Post(path.c_str(), headers, "", "text/plain");
            ASSERT_TRUE(answer) << path;
            EXPECT_EQ(answer->status, 401) << method << " " << path;
            EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain; charset=utf-8");
        }
    }
    // None of the forty refused requests may have reached the station.
    EXPECT_FALSE(station.paused);
    EXPECT_TRUE(station.retried.empty());
    EXPECT_TRUE(station.scanned.empty());
    // The page itself holds no data: a browser loads it before it can send the token.
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<script src=\"page.js\""), std::string::npos);
    // The same client, now with the right token, shows that the refusals came from the token
    // alone.
    auto state = client.Get("/api/state", Bearer());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    EXPECT_NE(state->body.find("line-1"), std::string::npos);
}

TEST_F(PageServerTest, PostsFromAnotherSiteAreRefused) {
    Start(kToken);
    auto client = Client();
    const std::string own = "http://127.0.0.1:" + std::to_string(server->Port());
    // Each origin differs from the page's own in one way: another host, the literal "null" a
    // browser sends for an opaque origin, the page's own origin as the prefix of a longer name,
    // and the https scheme on the same host and port.
    for (const std::string& origin :
         std::vector<std::string>{"http://evil.example", "null", own + ".evil.example",
                                  "https://127.0.0.1:" + std::to_string(server->Port())}) {
        testhttp::Headers headers = Bearer();
        headers.emplace("Origin", origin);
        auto answer = client.Post("/api/pause", headers, "", "text/plain");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 403) << origin;
    }
    // The token was right each time, so the 403s came from the Origin check alone.
    EXPECT_FALSE(station.paused);
    testhttp::Headers headers = Bearer();
    headers.emplace("Origin", own);
    // Only an exact match with the server's own scheme, host and port lets the pause through.
    auto answer = client.Post("/api/pause", headers, "", "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 204);
    EXPECT_TRUE(station.paused);
}

// The page's scan and operator fields: a small JSON body, read only once the
// token and the Origin passed, answered with what became of it.
TEST_F(PageServerTest, ScansAndTheOperatorsNameComeAsSmallJsonBodies) {
    Start(kToken);
    const std::string own = "http://127.0.0.1:" + std::to_string(server->Port());
    // Each call uses its own client and sends the page's own origin unless another is given. A
    // failed connection yields an empty Response with status 0, so the status check below fails
    // instead of the test crashing.
    auto post = [&](const std::string& path, const std::string& body,
                    const std::string& origin = "", const std::string& type = "application/json") {
        testhttp::Headers headers = Bearer();
        headers.emplace("Origin", origin.empty() ? own : origin);
        auto answer = Client().Post(path.c_str(), headers, body, type.c_str());
        EXPECT_TRUE(answer) << path << " " << body;
        return answer ? *answer : testhttp::Response{};
    };
    // An empty expected answer matches any body, since finding an empty string always succeeds at
    // position 0.
    struct Case {
        std::string path, body;
        int status;
        std::string answer;  // a part of it
    } cases[] = {
        {"/api/scan", R"({"code": "SN-1"})", 200, R"({"unit":"bound","slot":"A2"})"},
        {"/api/scan", R"({"code": "SN-2"})", 200, R"({"unit":"kept","slot":null})"},
        {"/api/scan", R"({"code": "x"})", 422, "unit 'x' refused: it does not match"},
        {"/api/scan", R"({"code": 7})", 400, "{\"code\": \"...\"}"},
        {"/api/scan", R"(["SN-1"])", 400, ""},
        {"/api/scan", R"({"code": "SN-1")", 400, ""},
        {"/api/scan", "", 400, ""},
        {"/api/scan", R"({"code": ")" + std::string(1100, 'x') + "\"}", 413, "at most 1024"},
        {"/api/operator", R"({"name": "Ana Silva"})", 204, ""},
        {"/api/operator", R"({"name": "\u001b[2J"})", 422, "control character"},
        {"/api/pause", R"({"code": "SN-1"})", 413, "no request here takes a body"},
    };
    // The cases run in order, so the name set by the first operator case is still in place when
    // the control-character case is refused.
    for (const Case& c : cases) {
        const testhttp::Response answer = post(c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << c.path << " " << c.body << ": " << answer.body;
        EXPECT_NE(answer.body.find(c.answer), std::string::npos) << answer.body;
    }
    // Only the three codes sent as well-formed JSON objects with a string code reached Scan; the
    // malformed, empty and oversized bodies were turned away before it, and "x" was refused by the
    // station itself.
    EXPECT_EQ(station.scanned, (std::vector<std::string>{"SN-1", "SN-2", "x"}));
    EXPECT_EQ(station.operatorName, "Ana Silva");

    // Another site, or a simple form's type: refused, nothing scanned.
    EXPECT_EQ(post("/api/scan", R"({"code": "SN-1"})", "http://evil.example").status, 403);
    // The type is refused with 415 even though the origin and the token are right.
    EXPECT_EQ(post("/api/scan", R"({"code": "SN-1"})", "", "text/plain").status, 415);
    EXPECT_EQ(post("/api/operator", R"({"name": "Eve"})", "http://evil.example").status, 403);
    // Still three: neither refused scan reached the station.
    EXPECT_EQ(station.scanned.size(), 3u);
    EXPECT_EQ(station.operatorName, "Ana Silva");

    // A body without its length is not read.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server->Port()) + "\r\n";
    // The chunk header announces 0x40000 bytes, but none follow. The server must answer 413 from
    // the headers alone, or the read below would wait out its time-out.
    auto chunked =
        Client().Raw("POST /api/scan HTTP/1.1\r\n" + host + "Authorization: Bearer " + kToken +
                     "\r\nOrigin: " + own + "\r\nContent-Type: application/json\r\n" +
                     "Transfer-Encoding: chunked\r\n\r\n40000\r\n");
    ASSERT_TRUE(chunked);
    // Offset 9 skips "HTTP/1.1 " to reach the three status digits.
    EXPECT_EQ(chunked->substr(9, 3), "413") << *chunked;
}

TEST_F(PageServerTest, WithoutATokenOnlyLoopbackNamesAreServed) {
    // With no token, the Host header is the only thing standing between the routes and a page from
    // another site.
    Start("");
    auto client = Client();
    auto fine = client.Get("/api/state");
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->status, 200);
    // A foreign site whose name was rebound to 127.0.0.1.
    auto rebound =
        client.Get("/api/state", {{"Host", "evil.example:" + std::to_string(server->Port())}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
}

TEST_F(PageServerTest, RetryAnswersByWhatTheSlotHolds) {
    Start("");
    auto client = Client();
    // 204 where Retry accepted, 409 where the slot exists but Retry refused, and 404 where the
    // name matches no slot in State.
    const std::vector<std::pair<std::string, int>> cases = {
        {"/api/slots/A1/retry", 204},
        {"/api/slots/A2/retry", 409},
        {"/api/slots/B9/retry", 404},
        // As the page sends a path: encoded, slashes and all.
        {"/api/slots/%2Fdev%2FttyUSB0/retry", 204},
        {"/api/slots/%2Fdev%2FttyS9/retry", 404}};
    for (const auto& [path, status] : cases) {
        auto answer = client.Post(path.c_str(), "", "text/plain");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, status) << path << ": " << answer->body;
    }
    // Retry is called even for B9 and the unknown port, and it returns false for A2 and B9 alike,
    // so what tells 409 from 404 is not Retry's answer. The encoded slashes arrive decoded.
    EXPECT_EQ(station.retried,
              (std::vector<std::string>{"A1", "A2", "B9", "/dev/ttyUSB0", "/dev/ttyS9"}));
}

TEST_F(PageServerTest, LedgerRowsAreBoundedAndCarryNoBackupPath) {
    Start("");
    auto client = Client();
    // 0 and 1001 sit just past the bounds the test expects, 1 to 1000; the rest are not plain
    // decimal numbers.
    for (const std::string bad : {"0", "1001", "abc", "-1", "5x", ""}) {
        auto answer = client.Get(("/api/ledger?limit=" + bad).c_str());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << bad;
    }
    auto answer = client.Get("/api/ledger?limit=7");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The limit reaches the ledger unchanged, as the newest count.
    EXPECT_EQ(ledger.asked, 7u);
    EXPECT_NE(answer->body.find("\"A1\""), std::string::npos);
    // The row carried a backup path, so its absence shows that the server drops that field.
    EXPECT_EQ(answer->body.find("secret-path"), std::string::npos);
    client.Get("/api/ledger");
    // With no limit, the ledger is asked for 20 rows.
    EXPECT_EQ(ledger.asked, 20u);
    // However long the line has run, the summary reads a bounded share of its station.
    ledger.asked = 0;
    client.Get("/api/summary");
    EXPECT_GT(ledger.asked, 0u);
    EXPECT_EQ(ledger.askedStation, "line-1");
}

// A real ledger file shared with another station: the page counts its own
// station's rows alone, per profile, from a bounded read.
TEST(PageSummary, CountsThisStationsRowsPerProfile) {
    testfiles::TempDir dir;
    std::string error;
    std::unique_ptr<ledger::Ledger> file = ledger::OpenLedger(dir.File("ledger.db"), error);
    ASSERT_TRUE(file) << error;
    struct Given {
        const char *station, *profile, *time, *address, *result, *message;
    };
    // The line-2 row must be left out. For line-1 and a.toml, unit 000001 passes at once, 000002
    // fails and then passes, and 000003 only fails. That gives 3 units, 2 ok and 2 failed rows, 1
    // first pass, a yield of 1/3, and "no link" twice. b.toml has a single unchanged row.
    const Given rows[] = {
        {"line-1", "/p/a.toml", "2026-12-17T08:00:00Z", "0001:02:000001", "ok", ""},
        {"line-1", "/p/a.toml", "2026-12-17T08:10:00Z", "0001:02:000002", "failed", "no link"},
        {"line-2", "/p/a.toml", "2026-12-17T08:11:00Z", "0001:02:000009", "failed", "other"},
        {"line-1", "/p/a.toml", "2026-12-17T08:20:00Z", "0001:02:000002", "ok", ""},
        {"line-1", "/p/a.toml", "2026-12-17T08:30:00Z", "0001:02:000003", "failed", "no link"},
        {"line-1", "/p/b.toml", "2026-12-17T09:00:00Z", "0001:02:000004", "unchanged", ""},
    };
    for (const Given& given : rows) {
        ledger::Row row;
        row.station = given.station;
        row.profile = given.profile;
        row.time = given.time;
        row.address = given.address;
        row.result = ledger::OutcomeOfName(given.result).value();
        row.message = given.message;
        ASSERT_TRUE(file->Record(row, error)) << error;
    }
    StationStandIn station;
    std::unique_ptr<web::PageServer> server =
        web::StartPageServer(station, file.get(), web::HttpOptions(), error);
    ASSERT_TRUE(server) << error;
    testhttp::Client client("127.0.0.1", server->Port());
    client.set_read_timeout(5, 0);
    auto answer = client.Get("/api/summary");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
    const nlohmann::json json = nlohmann::json::parse(answer->body);
    // Five rows: the six written, less the one from line-2.
    EXPECT_EQ(json["rows"], 5);
    EXPECT_EQ(json["complete"], true);
    const nlohmann::json& groups = json["groups"];
    // The test relies on the groups coming a.toml first, then b.toml.
    ASSERT_EQ(groups.size(), 2u) << answer->body;
    const nlohmann::json& a = groups[0];
    EXPECT_EQ(a["station"], "line-1");
    EXPECT_EQ(a["profile"], "/p/a.toml");
    EXPECT_EQ((std::vector<int>{a["units"], a["ok"], a["unchanged"], a["failed"], a["first-pass"]}),
              (std::vector<int>{3, 2, 0, 2, 1}));
    EXPECT_DOUBLE_EQ(a["first-pass-yield"].get<double>(), 1 / 3.0);
    EXPECT_DOUBLE_EQ(a["per-hour"].get<double>(), 6.0);  // 3 units in 30 minutes
    EXPECT_EQ(a["failures"], nlohmann::json::parse(R"([{"message": "no link", "count": 2}])"));
    const nlohmann::json& b = groups[1];
    EXPECT_EQ(b["profile"], "/p/b.toml");
    EXPECT_EQ(b["unchanged"], 1);
    // b's single row gives it no rate, and the page sends null rather than a number.
    EXPECT_TRUE(b["per-hour"].is_null());
}

// A Writing event with done as given, out of a total of 9. Its time is the same for every call, so
// any two events share a timestamp.
station::Event StateEvent(const std::string& slot, size_t done) {
    station::Event event;
    event.slot = slot;
    event.time = "2026-12-17T05:30:00.000Z";
    event.stage = station::Stage::Writing;
    event.done = done;
    event.total = 9;
    return event;
}

TEST_F(PageServerTest, EventsReachAnOpenStream) {
    Start("");
    testhttp::Client client("127.0.0.1", server->Port());
    std::string received;
    bool emitted = false;
    // The receiver sees the stream piece by piece. It emits an event only once the server's
    // opening comment line has arrived, so the event is sent while this stream is open, and it
    // keeps reading until a data line closed by a blank line is there.
    client.Get("/api/events", [&](const char* data, size_t size) {
        received.append(data, size);
        if (!emitted && received.find(": kestrune") != std::string::npos) {
            emitted = true;
            station.Emit(StateEvent("A1", 3));
        }
        size_t event = received.find("data: ");
        // Returning false once a whole event has arrived makes the client stop and return;
        // otherwise Get would wait on a stream that never ends until the time-out.
        return event == std::string::npos || received.find("\n\n", event) == std::string::npos;
    });
    // The event arrives as JSON carrying schema 1.
    EXPECT_NE(received.find("data: {\"schema\":1"), std::string::npos) << received;
    EXPECT_NE(received.find("\"slot\":\"A1\""), std::string::npos) << received;
}

// A page that stops reading must neither hold up the station's thread nor
// keep the server from stopping.
TEST_F(PageServerTest, AStalledStreamNeverHoldsTheStation) {
    Start("");
    testhttp::Client stalled("127.0.0.1", server->Port());
    std::atomic<bool> opened{false};
    std::thread reader([&] {
        // The first piece starts a 300 ms sleep during which nothing more is read; then the client
        // stops and closes the connection.
        stalled.Get("/api/events", [&](const char*, size_t) {
            opened = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return false;
        });
    });
    while (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Twenty thousand events, emitted from the test thread as the station's thread would emit
    // them, must all return while the reader sleeps; if Emit blocked on the stream, the test would
    // hang here.
    for (size_t i = 0; i < 20000; ++i) station.Emit(StateEvent("A1", i % 10));
    // Stopping the server with the stream still open must return. Then the reader's Get ends and
    // the reader can be joined.
    server.reset();
    reader.join();
}

TEST_F(PageServerTest, TheLongPollAnswersWithTheEventsAfterTheGivenId) {
    Start("");
    auto client = Client();
    // Told within the same millisecond: each still gets an id of its own.
    station.Emit(StateEvent("A1", 1));
    station.Emit(StateEvent("A2", 2));
    // after=0 asks for every event so far; both must be there, in the order they were told.
    auto both = client.Get("/api/events?after=0");
    ASSERT_TRUE(both);
    ASSERT_EQ(both->status, 200) << both->body;
    EXPECT_EQ(both->get_header_value("Content-Type"), "application/json");
    const auto events = nlohmann::json::parse(both->body);
    ASSERT_EQ(events.size(), 2u) << both->body;
    EXPECT_EQ(events[0]["slot"], "A1");
    EXPECT_EQ(events[0]["schema"], 1);
    EXPECT_LT(events[0]["id"].get<int64_t>(), events[1]["id"].get<int64_t>());
    const int64_t last = events[1]["id"];
    // One below the last id returns only the last event, so only ids strictly greater than the
    // given one come back.
    auto second = client.Get(("/api/events?after=" + std::to_string(last - 1)).c_str());
    ASSERT_TRUE(second);
    EXPECT_EQ(nlohmann::json::parse(second->body).size(), 1u) << second->body;

    // Nothing newer yet: the answer waits for the next event.
    std::optional<testhttp::Response> waited;
    // This poll asks for events after the newest one, so the server holds the answer until the
    // next Emit. The thread lets the test emit while the request waits.
    std::thread poll([&] {
        auto waiting = Client();
        waited = waiting.Get(("/api/events?after=" + std::to_string(last)).c_str());
    });
    // The pause gives the request time to be waiting before the event comes. An earlier event
    // would answer it just as well, since its id is still greater than last, so the sleep decides
    // only whether the waiting is exercised.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    station.Emit(StateEvent("A1", 3));
    poll.join();
    ASSERT_TRUE(waited);
    const auto third = nlohmann::json::parse(waited->body);
    ASSERT_EQ(third.size(), 1u) << waited->body;
    EXPECT_EQ(third[0]["done"], 3);

    // A negative number, a non-number and an empty value are each refused with 400.
    for (const std::string bad : {"-1", "x", ""}) {
        auto answer = client.Get(("/api/events?after=" + bad).c_str());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << bad;
    }
}

// What a client sends past the bounds gets a short refusal or a closed
// connection; the token is checked before a body is looked at.
TEST_F(PageServerTest, RequestsPastTheBoundsAreRefusedShortly) {
    Start(kToken);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server->Port()) + "\r\n";
    const std::string bearer = "Authorization: Bearer " + kToken + "\r\n";
    // Two hundred lines of about a thousand bytes each, some 200 KB of headers in all.
    std::string flood;
    for (int i = 0; i < 200; ++i)
        flood += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
    struct Case {
        std::string what;
        std::string request;
        std::string status;  // empty: a closed connection will do too
    };
    // The first two carry the token, so their 413 comes from the body. The third announces a large
    // chunk with no data and no token, and must be answered 401 at once. Two Authorization lines
    // are refused as a malformed request.
    const std::vector<Case> cases = {
        {"a body",
         "POST /api/pause HTTP/1.1\r\n" + host + bearer + "Content-Length: 5\r\n\r\nhello", "413"},
        {"a chunked body",
         "POST /api/pause HTTP/1.1\r\n" + host + bearer +
             "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "413"},
        {"a body without the token",
         "POST /api/pause HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n40000\r\n",
         "401"},
        {"a long address",
         "GET /api/state?x=" + std::string(3000, 'x') + " HTTP/1.1\r\n" + host + bearer + "\r\n",
         "414"},
        {"two tokens",
         "GET /api/state HTTP/1.1\r\n" + host + bearer + "Authorization: Bearer x\r\n\r\n", "400"},
        {"a flood of header lines", "GET /api/state HTTP/1.1\r\n" + host + bearer + flood + "\r\n",
         ""},
        {"a huge address", "GET /" + std::string(200000, 'u') + " HTTP/1.1\r\n" + host + "\r\n",
         ""},
    };
    for (const Case& c : cases) {
        auto answer = Client().Raw(c.request);
        ASSERT_TRUE(answer) << c.what;
        // An empty answer means the server closed without replying, which only the cases with no
        // status may do; any reply must still be a 4xx.
        if (!c.status.empty() || !answer->empty()) {
            EXPECT_EQ(answer->substr(0, 9), "HTTP/1.1 ") << c.what << ": " << *answer;
            if (!c.status.empty())
                EXPECT_EQ(answer->substr(9, 3), c.status) << c.what << ": " << *answer;
            else
                EXPECT_EQ(answer->substr(9, 1), "4") << c.what << ": " << *answer;
        }
        // Every reply, or the lack of one, must stay under 1 KB.
        EXPECT_LT(answer->size(), 1024u) << c.what;
    }
    // None of the pause requests reached the station.
    EXPECT_FALSE(station.paused);
}

// Writes into gtest's temporary directory and sets the mode afterwards, so the file ends up with
// exactly the mode given, whatever the umask.
std::string WriteFile(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
}

TEST(HttpOptions, AddressesAndTokens) {
    const std::string good = WriteFile("good-token", kToken + "\n", 0600);
    const std::string readable = WriteFile("readable-token", kToken + "\n", 0644);
    const std::string shortToken = WriteFile("short-token", "0123456789abcde\n", 0600);
    const std::string spaced = WriteFile("spaced-token", "0123456789 abcdefgh\n", 0400);
    struct Case {
        std::string address;
        std::string tokenFile;
        bool accepted;
        std::string host;
        int port;
    };
    // Without a token only loopback hosts pass, and a bare port or localhost means 127.0.0.1. A
    // wildcard host passes only with a good token file. The other token files each differ from the
    // good one in one thing: a mode others can read, fewer characters, a space inside, a missing
    // file, or a directory.
    const std::vector<Case> cases = {
        {"8080", "", true, "127.0.0.1", 8080},
        {":0", "", true, "127.0.0.1", 0},
        {"localhost:81", "", true, "127.0.0.1", 81},
        {"127.0.0.2:81", "", true, "127.0.0.2", 81},
        {"[::1]:82", "", true, "::1", 82},
        {"0.0.0.0:8080", "", false, "", 0},
        {"192.168.1.5:8080", "", false, "", 0},
        {"[::]:8080", "", false, "", 0},
        {"0.0.0.0:8080", good, true, "0.0.0.0", 8080},
        {"0.0.0.0:8080", readable, false, "", 0},
        {"0.0.0.0:8080", shortToken, false, "", 0},
        {"0.0.0.0:8080", spaced, false, "", 0},
        {"0.0.0.0:8080", ::testing::TempDir() + "missing-token", false, "", 0},
        {"0.0.0.0:8080", ::testing::TempDir(), false, "", 0},
        {"line.example:8080", good, false, "", 0},
        {"127.0.0.1:65536", "", false, "", 0},
        {"127.0.0.1:", "", false, "", 0},
        {"::1:80", "", false, "", 0},
    };
    // The last three cases are refused whatever the token: a port just past 65535, an empty port,
    // and an IPv6 address without brackets.
    for (const Case& c : cases) {
        web::HttpOptions options;
        std::string error;
        bool accepted = web::ResolveHttpOptions(c.address, c.tokenFile, options, error);
        EXPECT_EQ(accepted, c.accepted) << c.address << " " << c.tokenFile << ": " << error;
        if (accepted) {
            EXPECT_EQ(options.host, c.host) << c.address;
            EXPECT_EQ(options.port, c.port) << c.address;
            // A token is read exactly when a token file was named.
            EXPECT_EQ(options.token.empty(), c.tokenFile.empty());
        } else {
            EXPECT_FALSE(error.empty());
            // No error may echo the token's text, even when the file itself was refused.
            EXPECT_EQ(error.find(kToken), std::string::npos);
        }
    }
}

TEST(HttpOptions, APortTakenIsAClearError) {
    StationStandIn station;
    web::HttpOptions options;
    std::string error;
    // A null ledger is accepted; the second server then asks for the very port the first one got.
    auto first = web::StartPageServer(station, nullptr, options, error);
    ASSERT_TRUE(first) << error;
    options.port = first->Port();
    auto second = web::StartPageServer(station, nullptr, options, error);
    EXPECT_FALSE(second);
    // The error text must name the failure to listen.
    EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
}

}  // namespace
