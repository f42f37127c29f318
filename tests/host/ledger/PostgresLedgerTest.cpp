/*
 * Integration tests that run PostgresLedger against a live PostgreSQL server, whose admin URI and
 * control command come from environment variables; when the URI is unset, every test is skipped.
 * The fixture gives each test its own database, named from a hash of the test's name, and its own
 * spool path under the temp directory. Its helpers run admin SQL through libpq, make throwaway
 * login roles, stop and start the server, and fork station processes that race on one ledger.
 * Tests drive SequenceFor, ClaimName, Record, Push, List and UnitHolder, then check the outcome
 * both through the ledger and through direct SQL or the SQLite spool. TearDown starts the server
 * again and undoes server-wide settings, so a test that stopped the server or changed its language
 * still leaves a running server behind.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <locale.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ledger/PostgresLedger.h"

namespace {

using ledger::PostgresLedger;
using ledger::Row;
using ledger::ServerFailure;

// An unset variable comes back as an empty string, so callers test for emptiness; an empty admin
// URI is what makes SetUp skip the test.
std::string Env(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

// A ledger as version 1 of this program made it.
const char kVersion1Schema[] =
    "CREATE TABLE schema_version (version integer NOT NULL);"
    "CREATE TABLE sequences (address text PRIMARY KEY, seq bigint NOT NULL UNIQUE);"
    "CREATE TABLE names (name text PRIMARY KEY, address text NOT NULL);"
    "CREATE TABLE results ("
    " id bigserial PRIMARY KEY, uid uuid NOT NULL UNIQUE, time timestamptz NOT NULL,"
    " station text NOT NULL, slot text NOT NULL, port text NOT NULL, usb_id text NOT NULL,"
    " usb_serial text NOT NULL, usb_location text NOT NULL, address text NOT NULL,"
    " firmware text NOT NULL, command text NOT NULL, profile text NOT NULL,"
    " profile_sha256 text NOT NULL, seq bigint, name text NOT NULL, result text NOT NULL,"
    " changes jsonb NOT NULL, pin_changed boolean NOT NULL, message text NOT NULL,"
    " backup text NOT NULL, seconds double precision NOT NULL);"
    "CREATE INDEX results_by_address ON results (address, id);"
    "CREATE INDEX results_by_time ON results (time, id);"
    "INSERT INTO schema_version VALUES (1);";

// Pastes each argument between single quotes of a version-1 INSERT, so the arguments must hold no
// quote of their own. The fixed values (seq 5, name KS-5, changes ["name"], pin_changed true) are
// what the upgrade test expects to read back after opening.
std::string Version1Row(const std::string& uid, const std::string& address,
                        const std::string& message) {
    return "INSERT INTO results (uid, time, station, slot, port, usb_id, usb_serial, "
           "usb_location, address, firmware, command, profile, profile_sha256, seq, name, "
           "result, changes, pin_changed, message, backup, seconds) VALUES ('" +
           uid + "', '2026-12-17T09:30:00Z', 'line-1', '1', '', '', '', '', '" + address +
           "', '1.07', 'station', '', '', 5, 'KS-5', 'ok', '[\"name\"]', true, '" + message +
           "', '', 1.5)";
}

// The server scripts/with-postgres.sh started; each test gets a database
// of its own and a spool folder of its own.
class PostgresLedgerTest : public ::testing::Test {
protected:
    void SetUp() override {
        admin_ = Env("KESTRUNE_TEST_PG_URI");
        if (admin_.empty()) GTEST_SKIP() << "no server: run under scripts/with-postgres.sh";
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The hash modulo 1000000 gives at most six digits, e.g. "ledger_123456"; dropping first
        // clears whatever an earlier run left under that name.
        database_ = "ledger_" + std::to_string(std::hash<std::string>()(test) % 1000000);
        Admin("postgres", "DROP DATABASE IF EXISTS " + database_);
        Admin("postgres", "CREATE DATABASE " + database_);
        uri_ = admin_.substr(0, admin_.rfind('/') + 1) + database_;
        // The process id in the folder's name keeps concurrent runs of this binary apart, and
        // removing the folder first means no leftover spool brings waiting rows into the test.
        folder_ = std::filesystem::temp_directory_path() /
                  ("kestrune-ledger-" + database_ + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        // Nothing here creates the two folders above the spool file; they exist only once a ledger
        // has been opened on this path.
        spool_ = (folder_ / "state" / "kestrune" / "ledger-spool.sqlite3").string();
    }
    void TearDown() override {
        if (admin_.empty()) return;
        // Started before any cleanup because a test may end with the server stopped or shutting
        // down, and every Admin call below needs it running.
        Server("start");
        // ALTER SYSTEM writes the setting to the server's configuration, where it outlives this
        // test unless reset, so it is undone only when ServerInGerman set it.
        if (german_) {
            Admin("postgres", "ALTER SYSTEM RESET lc_messages");
            Admin("postgres", "SELECT pg_reload_conf()");
        }
        // The database goes only when roles were made, because a role cannot be dropped while it
        // owns the database or holds grants in it; otherwise the next SetUp drops it anyway.
        if (!roles_.empty()) Admin("postgres", "DROP DATABASE IF EXISTS " + database_);
        for (const std::string& role : roles_) Admin("postgres", "DROP ROLE IF EXISTS " + role);
        std::filesystem::remove_all(folder_);
    }

    // One SQL text on the test's database (or another); its first value.
    std::string Admin(const std::string& database, const std::string& sql) {
        // Opens a fresh connection on every call, so each call is a new session and sees settings
        // that apply from the next session on.
        const std::string uri = admin_.substr(0, admin_.rfind('/') + 1) + database;
        PGconn* connection = PQconnectdb(uri.c_str());
        // EXPECT rather than ASSERT: a failed connection or statement marks the test failed but
        // lets it go on, and the helper then returns an empty string.
        EXPECT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
        // Silences the server's notices, such as those for IF EXISTS on a missing object.
        PQsetNoticeProcessor(
            connection, [](void*, const char*) {}, nullptr);
        // PQexec takes several statements separated by semicolons in one text, which is how whole
        // schema scripts go through here; only the last statement's result is returned.
        PGresult* result = PQexec(connection, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            << sql << ": " << PQerrorMessage(connection);
        std::string value;
        // Only the first column of the first row comes back; commands, and queries that return no
        // rows, both give an empty string.
        if (status == PGRES_TUPLES_OK && PQntuples(result) > 0) value = PQgetvalue(result, 0, 0);
        PQclear(result);
        PQfinish(connection);
        return value;
    }
    std::string Sql(const std::string& sql) { return Admin(database_, sql); }

    // A login of its own with the test server's password, dropped at the end.
    std::string Role(const std::string& name) {
        // Roles belong to the whole server, so the database's name in the suffix keeps one test's
        // role apart from another's.
        const std::string role = name + "_" + database_;
        std::string password = Env("PGPASSWORD");
        // Doubles each single quote so the password fits inside a SQL string literal; stepping by
        // 2 skips both the inserted quote and the original one, turning a'b into a''b.
        for (size_t at = 0; (at = password.find('\'', at)) != std::string::npos; at += 2) {
            password.insert(at, 1, '\'');
        }
        // Dropped first in case an aborted earlier run left a role with this name.
        Admin("postgres", "DROP ROLE IF EXISTS " + role);
        Admin("postgres", "CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'");
        // Recorded so that TearDown drops the role, and so that TearDown also drops the database
        // the role may own or hold grants in.
        roles_.push_back(role);
        return role;
    }
    std::string UriOf(const std::string& role) {
        std::string uri = uri_;
        uri.replace(uri.find("://") + 3, uri.find('@') - uri.find("://") - 3, role);
        return uri;
    }

    void Server(const char* action) {
        const std::string command = Env("KESTRUNE_TEST_PG_CTL") + " " + action;
        // A nonzero exit status fails the test, but ASSERT inside this helper returns only from
        // the helper, not from the test that called it.
        ASSERT_EQ(system(command.c_str()), 0) << command;
    }

    std::unique_ptr<PostgresLedger> Open(bool allowOffline = false) {
        ServerFailure failure;
        std::unique_ptr<PostgresLedger> opened =
            PostgresLedger::Open(uri_, spool_, allowOffline, failure);
        // A failed open is reported with the server's message, yet the pointer comes back null, so
        // callers that dereference it must check it first.
        EXPECT_TRUE(opened) << failure.message;
        return opened;
    }

    // A fixed row with no seq, name or unit; callers tell rows apart by message, and tests compare
    // the seconds value and the changes list when the row comes back.
    static Row RowFor(const std::string& address, const std::string& message) {
        Row row;
        row.time = "2026-12-17T09:30:00Z";
        row.station = "line-1";
        row.slot = "1";
        row.port = "/dev/ttyUSB0";
        row.address = address;
        row.command = "station";
        row.result = ledger::Outcome::Ok;
        row.changes = {"name", "baud"};
        row.message = message;
        row.seconds = 2.5;
        return row;
    }

    std::vector<std::string> Messages(PostgresLedger& ledger) {
        std::vector<Row> rows;
        std::string error;
        // An empty filter lists every row; tests compare the messages in List's order against the
        // order in which the rows were recorded.
        EXPECT_TRUE(ledger.List({}, rows, error)) << error;
        std::vector<std::string> messages;
        for (const Row& row : rows) messages.push_back(row.message);
        return messages;
    }

    // The server's own messages in German from the next session on; reset
    // at the end.
    void ServerInGerman() {
        // Set before anything can fail, so that TearDown resets the language even if the wait
        // below gives up.
        german_ = true;
        Admin("postgres", "ALTER SYSTEM SET lc_messages = 'de_DE.UTF-8'");
        Admin("postgres", "SELECT pg_reload_conf()");
        // The server takes the setting once it has read its files again.
        for (int tries = 0; tries < 10000; ++tries) {
            // Each Admin call is a new session, so polling SHOW sees the reload as soon as the
            // server has applied it.
            if (Admin("postgres", "SHOW lc_messages") == "de_DE.UTF-8") return;
            std::this_thread::yield();
        }
        FAIL() << "the server kept its language";
    }

    // Stations as processes of their own, each with its ledger and a thread
    // a slot, all at once; what every slot's work said, in no set order.
    std::string RaceStations(
        int stations, int slots,
        const std::function<std::string(PostgresLedger& ledger, int station, int slot)>& work) {
        // The ledger opened here is thrown away at once; only the schema it leaves behind matters
        // before the children race.
        Open();  // the schema, once, before the stations race
        int pipes[2];
        EXPECT_EQ(pipe(pipes), 0);
        std::vector<pid_t> children;
        for (int station = 0; station < stations; ++station) {
            // Every child opens its own ledger on the same uri_ and the same spool_ path, so the
            // stations share one spool file as well as the server.
            const pid_t pid = fork();
            EXPECT_GE(pid, 0);
            if (pid == 0) {
                close(pipes[0]);
                ServerFailure failure;
                auto ledger = PostgresLedger::Open(uri_, spool_, false, failure);
                // Exit code 3 marks a failed open; the parent checks below that every child exited
                // with code 0.
                if (!ledger) _exit(3);
                std::vector<std::thread> threads;
                for (int slot = 0; slot < slots; ++slot) {
                    threads.emplace_back([&, slot] {
                        // Each slot writes its lines with a single write; a pipe write of at most
                        // PIPE_BUF bytes is atomic, so lines from concurrent slots do not
                        // interleave.
                        const std::string lines = work(*ledger, station, slot);
                        (void)!write(pipes[1], lines.data(), lines.size());
                    });
                }
                for (std::thread& thread : threads) thread.join();
                // _exit skips destructors and atexit handlers, so the forked copy of the test
                // framework reports nothing and does not tear down shared state.
                _exit(0);
            }
            children.push_back(pid);
        }
        // The parent must close its write end, or read would never see end-of-file after the
        // children exit.
        close(pipes[1]);
        std::string output;
        char buffer[4096];
        for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
        close(pipes[0]);
        for (pid_t pid : children) {
            int status = 0;
            // Reaps every child; a child killed by a signal or exiting with 3 fails the EXPECT
            // below.
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        return output;
    }

    std::string admin_, database_, uri_, spool_;
    std::vector<std::string> roles_;
    bool german_ = false;
    std::filesystem::path folder_;
};

TEST_F(PostgresLedgerTest, TwoStationsOfFourSlotsDrawEightNumbersAndAnAddressKeepsItsOwn) {
    const std::string output =
        RaceStations(2, 4, [](PostgresLedger& ledger, int station, int slot) {
            // Station 1, slot 3 gives "0001:02:010003", and station 0, slot 0 gives
            // "0001:02:000000", the address the test checks again below; this makes eight distinct
            // addresses.
            const std::string address =
                "0001:02:0" + std::to_string(station) + "000" + std::to_string(slot);
            std::string error;
            const std::optional<int64_t> seq = ledger.SequenceFor(address, error);
            const std::optional<std::string> taken =
                ledger.ClaimName("KS-" + std::to_string(seq.value_or(0)), address, error);
            // A successful claim returns an empty string, so its token reads "claimed:" alone; a
            // holder's address would follow the colon, and an error text with spaces would break
            // the parsing below.
            return address + " " + std::to_string(seq.value_or(0)) + " " +
                   (taken ? "claimed:" + *taken : error) + "\n";
        });
    std::set<int64_t> numbers;
    std::map<std::string, int64_t> numberOf;
    std::istringstream lines(output);
    std::string address, claim;
    int64_t seq = 0;
    while (lines >> address >> seq >> claim) {
        EXPECT_EQ(claim, "claimed:") << address;
        numbers.insert(seq);
        numberOf[address] = seq;
    }
    // Eight addresses drawing at once must get exactly the numbers 1 to 8: none repeated and none
    // skipped.
    EXPECT_EQ(numbers, (std::set<int64_t>{1, 2, 3, 4, 5, 6, 7, 8})) << output;

    // The other station meets an adapter the first one numbered.
    auto other = Open();
    std::string error;
    const std::string first = "0001:02:000000";
    const std::optional<int64_t> again = other->SequenceFor(first, error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(*again, numberOf[first]);
    const std::string name = "KS-" + std::to_string(*again);
    // Claiming a name the address already holds returns an empty string, as a first claim would.
    EXPECT_EQ(other->ClaimName(name, first, error), std::string());
    // Claiming the name for another address returns the address that holds it.
    EXPECT_EQ(other->ClaimName(name, "0001:02:0999999", error), first);
    // Asking again for the same address added no ninth number.
    EXPECT_EQ(Sql("SELECT count(*) FROM sequences"), "8");
}

// Every column of the row's table, with text that would break a statement
// built by hand, goes in and comes back as it was; a missing seq stays
// missing.
TEST_F(PostgresLedgerTest, EveryColumnComesBackAsItWasStored) {
    auto ledger = Open();
    ASSERT_TRUE(ledger);
    Row full;
    full.time = "2026-12-17T09:30:00Z";
    full.station = "line-1";
    full.slot = "A1";
    full.port = "/dev/kestrune/A1";
    full.usbId = "0403:6001";
    full.usbSerial = "FT12 'x\"";
    full.usbLocation = "1-1.2";
    full.address = "0002:5B:000001";
    full.firmware = "1.07";
    full.command = "station";
    full.profile = "/p/base.toml /p/pump.toml";
    full.profileSha256 = std::string(64, 'a');
    full.seq = 7;
    full.name = "Unit-0007'; DROP TABLE results; --";
    full.result = ledger::Outcome::Ok;
    full.changes = {"name", "pin", "baud"};
    full.pinChanged = true;
    full.message = "line one\nline two, \"quoted\"";
    full.backup = "/b/0002:5B:000001-20261217T093000Z.psr";
    full.seconds = 2.25;
    full.proofSeconds = 1.25;
    full.proofBytes = 512;
    // The bare row has no seq, no changes and an empty message, so the test also checks how empty
    // and missing values survive storage.
    Row bare = RowFor("0002:5B:000002", "");
    bare.changes.clear();
    bare.station = "line-2";
    std::string error;
    for (const Row& row : {full, bare}) ASSERT_TRUE(ledger->Record(row, error)) << error;

    std::vector<Row> rows;
    ASSERT_TRUE(ledger->List({}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    // List returns the rows in recording order, so index i pairs each stored row with the row it
    // should match.
    const Row* stored[] = {&full, &bare};
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& back = rows[i];
        const Row& row = *stored[i];
        EXPECT_GT(back.id, 0);
        EXPECT_EQ(back.time, row.time);
        EXPECT_EQ(back.station, row.station);
        EXPECT_EQ(back.slot, row.slot);
        EXPECT_EQ(back.port, row.port);
        EXPECT_EQ(back.usbId, row.usbId);
        EXPECT_EQ(back.usbSerial, row.usbSerial);
        EXPECT_EQ(back.usbLocation, row.usbLocation);
        EXPECT_EQ(back.address, row.address);
        EXPECT_EQ(back.firmware, row.firmware);
        EXPECT_EQ(back.command, row.command);
        EXPECT_EQ(back.profile, row.profile);
        EXPECT_EQ(back.profileSha256, row.profileSha256);
        EXPECT_EQ(back.seq, row.seq);
        EXPECT_EQ(back.name, row.name);
        EXPECT_EQ(back.result, row.result);
        EXPECT_EQ(back.changes, row.changes);
        EXPECT_EQ(back.pinChanged, row.pinChanged);
        EXPECT_EQ(back.message, row.message);
        EXPECT_EQ(back.backup, row.backup);
        EXPECT_EQ(back.seconds, row.seconds);
        EXPECT_EQ(back.proofSeconds, row.proofSeconds);
        EXPECT_EQ(back.proofBytes, row.proofBytes);
    }
    ledger::Filter byStation;
    byStation.station = "line-2";
    ASSERT_TRUE(ledger->List(byStation, rows, error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].address, bare.address);
    // The name contains text that would drop the results table if it were spliced into a
    // statement; both rows still being counted shows that it was stored as plain data.
    EXPECT_EQ(Sql("SELECT count(*) FROM results"), "2");
}

TEST_F(PostgresLedgerTest, LookingUpANumberDrawsNoneAndNeedsTheServer) {
    auto ledger = Open();
    ASSERT_TRUE(ledger);
    std::string error;
    // Draws the first number so that one address is known before the read-only lookups.
    ASSERT_EQ(ledger->SequenceFor("0001:02:000001", error), 1) << error;
    const struct {
        std::string address;
        std::optional<int64_t> seq;
    } cases[] = {
        {"0001:02:000001", 1},
        {"0001:02:000002", std::nullopt},
        {"0001:02:000001' OR ''='", std::nullopt},
    };
    for (const auto& c : cases) {
        // Preset to 99 so the test shows that HeldSequence overwrites seq, also with nullopt for
        // an address holding no number.
        std::optional<int64_t> seq = 99;
        ASSERT_TRUE(ledger->HeldSequence(c.address, seq, error)) << error;
        EXPECT_EQ(seq, c.seq) << c.address;
    }
    // The lookups drew nothing: still one numbered address.
    EXPECT_EQ(Sql("SELECT count(*) FROM sequences"), "1");

    Server("stop");
    std::optional<int64_t> seq = 99;
    EXPECT_FALSE(ledger->HeldSequence("0001:02:000001", seq, error));
    // A failed lookup also clears seq, so the caller does not keep the 99.
    EXPECT_EQ(seq, std::nullopt);
    EXPECT_NE(error.find("ledger unreachable"), std::string::npos) << error;
    Server("start");
    // The same ledger object works again after the restart, with no new open.
    ASSERT_TRUE(ledger->HeldSequence("0001:02:000001", seq, error)) << error;
    EXPECT_EQ(seq, 1);
}

// Round trips per adapter: a new one its number, its name and its row; one
// this station has numbered before only its row; one numbered by another
// station its number (with the names it holds) and its row.
TEST_F(PostgresLedgerTest, AnAdapterTakesThreeRoundTripsNewAndOneKnownHere) {
    auto here = Open();
    ASSERT_TRUE(here);
    const std::string address = "0001:02:000001";
    auto adapter = [&address](PostgresLedger& ledger) {
        // RoundTrips is a running count, so the difference measures this call sequence alone.
        const uint64_t before = ledger.RoundTrips();
        std::string error;
        const std::optional<int64_t> seq = ledger.SequenceFor(address, error);
        EXPECT_EQ(seq, 1) << error;
        EXPECT_EQ(ledger.ClaimName("KS-1", address, error), "") << error;
        Row row = RowFor(address, "");
        row.seq = seq;
        row.name = "KS-1";
        EXPECT_TRUE(ledger.Record(row, error)) << error;
        EXPECT_EQ(error, "");
        return ledger.RoundTrips() - before;
    };
    // A new adapter costs three round trips: drawing its number, claiming its name, and storing
    // its row.
    EXPECT_EQ(adapter(*here), 3u);
    EXPECT_EQ(adapter(*here), 1u);
    // A spool in another folder makes a second station with no record of what the first one did.
    spool_ = (folder_ / "there" / "ledger-spool.sqlite3").string();
    auto there = Open();
    ASSERT_TRUE(there);
    EXPECT_EQ(adapter(*there), 2u);
    // Three rows, one per adapter run, all for seq 1 and name KS-1.
    EXPECT_EQ(Sql("SELECT count(*) FROM results WHERE seq = 1 AND name = 'KS-1'"), "3");

    // A number drawn but not yet followed by its name's claim may not be on
    // the server's disk: it is asked for again, never taken from memory.
    std::string error;
    // Drawn with no name claimed afterwards, so the next call must reach the server.
    ASSERT_EQ(here->SequenceFor("0001:02:000002", error), 2) << error;
    Server("stop");
    EXPECT_EQ(here->SequenceFor("0001:02:000002", error), std::nullopt);
    EXPECT_NE(error.find("ledger unreachable"), std::string::npos) << error;
    // The address whose name was claimed earlier is answered while the server is down.
    EXPECT_EQ(here->SequenceFor(address, error), 1) << "known for good";
}

TEST_F(PostgresLedgerTest, RowsWaitWhileTheServerIsDownAndGoOnceInOrder) {
    auto ledger = Open();
    std::string error;
    // Recorded while the server is up, so the row goes straight in and nothing waits.
    ASSERT_TRUE(ledger->Record(RowFor("0001:02:000001", "r1"), error)) << error;
    EXPECT_EQ(ledger->Waiting(), 0u);

    Server("stop");
    EXPECT_FALSE(ledger->SequenceFor("0001:02:000009", error));
    EXPECT_NE(error.find("ledger unreachable"), std::string::npos) << error;
    EXPECT_FALSE(ledger->ClaimName("KS-9", "0001:02:000009", error));
    for (const char* message : {"r2", "r3", "r4"}) {
        // Record still returns true while the server is down; the error text carries a notice that
        // the row waits.
        ASSERT_TRUE(ledger->Record(RowFor("0001:02:000002", message), error)) << error;
        EXPECT_NE(error.find("waits"), std::string::npos) << error;
    }
    EXPECT_EQ(ledger->Waiting(), 3u);
    struct stat status;
    ASSERT_EQ(stat(spool_.c_str(), &status), 0);
    // The spool file must be readable and writable by its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    size_t sent = 99;
    // sent is preset to 99 to show that a failed Push reports zero rows sent.
    EXPECT_FALSE(ledger->Push(sent, error));
    EXPECT_EQ(sent, 0u);
    EXPECT_NE(error.find("ledger unreachable"), std::string::npos) << error;

    Server("start");
    // The next row pushes those that wait before itself.
    ASSERT_TRUE(ledger->Record(RowFor("0001:02:000003", "r5"), error)) << error;
    EXPECT_EQ(ledger->Waiting(), 0u);
    EXPECT_EQ(Messages(*ledger), (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5"}));
    std::vector<Row> rows;
    // The filter's first field picks address 0001:02:000002, which selects the three rows that
    // waited in the spool.
    ASSERT_TRUE(ledger->List({"0001:02:000002", "", 0}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].changes, (std::vector<std::string>{"name", "baud"}));
    EXPECT_EQ(rows[0].time, "2026-12-17T09:30:00Z");
    EXPECT_DOUBLE_EQ(rows[0].seconds, 2.5);
    // The spooled rows keep their changes list, time and seconds, and their missing seq stays
    // missing.
    EXPECT_FALSE(rows[0].seq);
}

TEST_F(PostgresLedgerTest, AStationKilledWithRowsWaitingSendsThemWhenStartedAgain) {
    // Makes the schema while the server is still up, before the child starts offline.
    Open();
    Server("stop");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ServerFailure failure;
        // allowOffline lets the child open with the server stopped, so both rows can only land in
        // the spool.
        auto ledger = PostgresLedger::Open(uri_, spool_, true, failure);
        std::string error;
        if (!ledger || !ledger->Record(RowFor("0001:02:000001", "k1"), error) ||
            !ledger->Record(RowFor("0001:02:000001", "k2"), error)) {
            _exit(3);
        }
        // SIGKILL ends the child with no destructors or flushes, so only what the spool had
        // already written survives.
        kill(getpid(), SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit with code 3 from a failed step above would not count as signalled and fails here.
    ASSERT_TRUE(WIFSIGNALED(status));
    Server("start");

    // Opens the same spool path, just as a restarted station would find it.
    auto restarted = Open();
    EXPECT_EQ(restarted->Waiting(), 2u);
    size_t sent = 0;
    std::string error;
    ASSERT_TRUE(restarted->Push(sent, error)) << error;
    EXPECT_EQ(sent, 2u);
    EXPECT_EQ(restarted->Waiting(), 0u);
    EXPECT_EQ(Messages(*restarted), (std::vector<std::string>{"k1", "k2"}));
}

TEST_F(PostgresLedgerTest, ARowSentAgainAfterACrashIsStoredOnce) {
    auto ledger = Open();
    Server("stop");
    std::string error;
    ASSERT_TRUE(ledger->Record(RowFor("0001:02:000001", "once"), error)) << error;
    // As if the earlier run died after the server took the row and before
    // the spool forgot it.
    sqlite3* spool = nullptr;
    ASSERT_EQ(sqlite3_open(spool_.c_str(), &spool), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    // Reads the uid the spool gave the waiting row, so that the server can be handed a row with
    // that same uid.
    sqlite3_prepare_v2(spool, "SELECT uid FROM spool", -1, &select, nullptr);
    ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
    const std::string uid = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    sqlite3_finalize(select);
    sqlite3_close(spool);
    Server("start");
    // Inserts the row with the spooled uid directly on the server, as if an earlier push had
    // reached it.
    Sql("INSERT INTO results (uid, time, station, slot, port, usb_id, usb_serial, "
        "usb_location, address, firmware, command, profile, profile_sha256, name, result, "
        "changes, pin_changed, message, backup, seconds) VALUES ('" +
        uid +
        "', now(), 'line-1', '1', '', '', '', '', '0001:02:000001', '', 'station', '', '', '', "
        "'ok', '[]', false, 'once', '', 1)");

    size_t sent = 0;
    ASSERT_TRUE(ledger->Push(sent, error)) << error;
    // The duplicate still counts as sent and leaves the spool, yet List shows only one row.
    EXPECT_EQ(sent, 1u);
    EXPECT_EQ(ledger->Waiting(), 0u);
    EXPECT_EQ(Messages(*ledger), (std::vector<std::string>{"once"}));
}

TEST_F(PostgresLedgerTest, ANewerSchemaIsRefusedAndLeftAsItIs) {
    Open();
    // Version 7 stands for a schema newer than this ledger knows; the sequence row shows that
    // opening leaves data alone.
    Sql("UPDATE schema_version SET version = 7");
    Sql("INSERT INTO sequences VALUES ('0001:02:000001', 41)");
    ServerFailure failure;
    EXPECT_FALSE(PostgresLedger::Open(uri_, spool_, false, failure));
    // A newer schema is a refusal, not an unreachable server, so the station does not wait for it.
    EXPECT_FALSE(failure.unreachable);
    EXPECT_NE(failure.message.find("version 7, newer"), std::string::npos) << failure.message;
    // Refusing changed nothing: the version, the one sequence row and the empty results table are
    // as the test left them.
    EXPECT_EQ(Sql("SELECT version FROM schema_version"), "7");
    EXPECT_EQ(Sql("SELECT count(*) FROM sequences"), "1");
    EXPECT_EQ(Sql("SELECT count(*) FROM results"), "0");
}

// What version 2 of this program added to version 1's ledger.
const char kVersion2Upgrade[] =
    "ALTER TABLE results ADD COLUMN unit text NOT NULL DEFAULT '';"
    "ALTER TABLE results ADD COLUMN operator text NOT NULL DEFAULT '';"
    "CREATE INDEX results_by_unit ON results (unit, id);"
    "UPDATE schema_version SET version = 2;";

// Two stations meeting a ledger of an older version at once: one upgrades
// it, the other finds it done; the rows, numbers and names are kept.
TEST_F(PostgresLedgerTest, AnOlderLedgerIsUpgradedOnceWithItsRowsByAUserWhoMay) {
    // Runs once on a version-1 ledger and once on one that has the version-2 changes too, so the
    // upgrade starts from either version.
    for (const std::string& schema :
         {std::string(kVersion1Schema), std::string(kVersion1Schema) + kVersion2Upgrade}) {
        // Drops and recreates the public schema, so each pass starts with empty tables.
        Sql("DROP SCHEMA public CASCADE; CREATE SCHEMA public");
        Sql(schema);
        const std::string version = Sql("SELECT version FROM schema_version");
        Sql(Version1Row("00000000-0000-4000-8000-000000000001", "0001:02:000005", "kept"));
        Sql("INSERT INTO sequences VALUES ('0001:02:000005', 5);"
            "INSERT INTO names VALUES ('KS-5', '0001:02:000005')");
        std::string failures[2];
        std::unique_ptr<PostgresLedger> opened[2];
        {
            // Both stations open at once on the same spool path; both must succeed, whichever one
            // performs the upgrade.
            std::thread stations[2];
            for (int i = 0; i < 2; ++i) {
                stations[i] = std::thread([&, i] {
                    ServerFailure failure;
                    opened[i] = PostgresLedger::Open(uri_, spool_, false, failure);
                    failures[i] = failure.message;
                });
            }
            for (std::thread& station : stations) station.join();
        }
        // version names the starting schema, so a failure shows which pass it came from.
        ASSERT_TRUE(opened[0] && opened[1]) << version << ": " << failures[0] << failures[1];
        EXPECT_EQ(Sql("SELECT max(version) FROM schema_version"),
                  std::to_string(PostgresLedger::kSchemaVersion));

        std::vector<Row> rows;
        std::string error;
        ASSERT_TRUE(opened[0]->List({}, rows, error)) << error;
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].message, "kept");
        EXPECT_EQ(rows[0].seq, 5);
        EXPECT_EQ(rows[0].changes, (std::vector<std::string>{"name"}));
        EXPECT_TRUE(rows[0].pinChanged);
        // The columns added by the upgrade come back empty for a row recorded before them.
        EXPECT_EQ(rows[0].unit + rows[0].operatorName, "");
        EXPECT_EQ(opened[1]->SequenceFor("0001:02:000005", error), 5) << error;
        // The next number follows the highest number already held, here 5, so a new address gets
        // 6.
        EXPECT_EQ(opened[1]->SequenceFor("0001:02:000006", error), 6) << error;
        // The name still belongs to the address it was claimed for before the upgrade.
        EXPECT_EQ(opened[0]->ClaimName("KS-5", "0001:02:000006", error), "0001:02:000005");
        EXPECT_EQ(opened[0]->ClaimName("KS-5", "0001:02:000005", error), "");
    }
}

TEST_F(PostgresLedgerTest, AUserWhoMayNotUpgradeIsRefusedWithTheStatementsItsOwnerRuns) {
    Sql(kVersion1Schema);
    Sql(Version1Row("00000000-0000-4000-8000-000000000001", "0001:02:000005", "kept"));
    const std::string role = Role("station");
    // The role may read and add rows but does not own the tables, so it cannot change the schema.
    Sql("GRANT SELECT ON schema_version TO " + role);
    Sql("GRANT SELECT, INSERT ON sequences, names, results TO " + role);
    // Lets the role's inserts take ids from the results id sequence.
    Sql("GRANT USAGE ON SEQUENCE results_id_seq TO " + role);

    ServerFailure failure;
    // Opened with allowOffline set, yet still refused: offline mode does not excuse a refusal.
    EXPECT_FALSE(PostgresLedger::Open(UriOf(role), spool_, true, failure));
    EXPECT_FALSE(failure.unreachable);
    const std::string runs = "The database's owner runs once: ";
    const size_t script = failure.message.find(runs);
    ASSERT_NE(script, std::string::npos) << failure.message;
    EXPECT_NE(failure.message.find("schema is version 1"), std::string::npos) << failure.message;
    // The refusal left the schema at version 1, without the added columns.
    EXPECT_EQ(Sql("SELECT max(version) FROM schema_version"), "1");
    EXPECT_EQ(Sql("SELECT count(*) FROM information_schema.columns WHERE table_name = 'results' "
                  "AND column_name IN ('unit', 'operator')"),
              "0");

    // What the message says is what the owner runs.
    Sql(failure.message.substr(script + runs.size()));
    auto ledger = PostgresLedger::Open(UriOf(role), spool_, false, failure);
    ASSERT_TRUE(ledger) << failure.message;
    Row row = RowFor("0001:02:000006", "new");
    row.unit = "SN-6";
    row.operatorName = "Ann";
    std::string error;
    ASSERT_TRUE(ledger->Record(row, error)) << error;
    // The row from before the upgrade and the new one are both listed, in recording order.
    EXPECT_EQ(Messages(*ledger), (std::vector<std::string>{"kept", "new"}));
}

// The unit's code and the operator come back as stored; a unit belongs to
// its newest adapter that did not fail, the rows that wait in the spool
// included.
TEST_F(PostgresLedgerTest, AUnitIsFoundByItsCodeAlsoWhileItsRowWaits) {
    auto ledger = Open();
    ASSERT_TRUE(ledger);
    std::string error;
    const struct {
        const char* address;
        const char* unit;
        const char* result;
    } stored[] = {
        {"0001:02:000001", "SN-1", "ok"},
        {"0001:02:000002", "SN-1", "failed"},
        {"0001:02:000003", "SN-2'; --", "ok"},
    };
    for (const auto& one : stored) {
        // The unit code is also used as the message, so the quote in SN-2 is tested in two
        // columns.
        Row row = RowFor(one.address, one.unit);
        row.unit = one.unit;
        row.operatorName = std::string("Operator ") + one.address;
        // OutcomeOfName is dereferenced without a check; the three names used here all resolve.
        row.result = *ledger::OutcomeOfName(one.result);
        ASSERT_TRUE(ledger->Record(row, error)) << error;
    }
    std::vector<Row> rows;
    // The fourth filter field selects by unit; both SN-1 rows match, listed in recording order, so
    // rows[1] is the failed one.
    ASSERT_TRUE(ledger->List({"", "", 0, "SN-1"}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].unit, "SN-1");
    EXPECT_EQ(rows[1].operatorName, "Operator 0001:02:000002");
    ASSERT_TRUE(ledger->List({"", "", 0, "SN-2'; --"}, rows, error)) << error;
    EXPECT_EQ(rows.size(), 1u);
    std::optional<std::string> holder;
    ASSERT_TRUE(ledger->UnitHolder("SN-1", holder, error)) << error;
    // The failed row for 000002 is newer, but the holder is 000001, the newest row that did not
    // fail.
    EXPECT_EQ(holder, "0001:02:000001");
    ASSERT_TRUE(ledger->UnitHolder("sn-1", holder, error)) << error;
    // Unit codes are matched with case intact.
    EXPECT_EQ(holder, std::nullopt);

    Server("stop");
    Row waiting = RowFor("0001:02:000004", "waits");
    waiting.unit = "SN-1";
    // The server is down, so this row waits in the spool, yet it is the newest SN-1 row.
    ASSERT_TRUE(ledger->Record(waiting, error)) << error;
    ASSERT_EQ(ledger->Waiting(), 1u);
    ASSERT_TRUE(ledger->UnitHolder("SN-1", holder, error)) << error;
    EXPECT_EQ(holder, "0001:02:000004");
    // What the spool does not hold, only the server can say.
    EXPECT_FALSE(ledger->UnitHolder("SN-3", holder, error));
    EXPECT_NE(error.find("ledger unreachable"), std::string::npos) << error;
    Server("start");
    ASSERT_TRUE(ledger->UnitHolder("SN-3", holder, error)) << error;
    EXPECT_EQ(holder, std::nullopt);
}

TEST_F(PostgresLedgerTest, ConnectionFailuresSayLibpqsReasonAndNeverThePassword) {
    const std::string password = Env("PGPASSWORD");
    // base runs up to and including the '@' of the admin URI, and hostPort is the text between
    // that '@' and the last slash.
    const std::string base = admin_.substr(0, admin_.find('@') + 1);
    const std::string hostPort = admin_.substr(base.size(), admin_.rfind('/') - base.size());
    struct Case {
        std::string uri;
        std::string password;  // PGPASSWORD for this case
        bool unreachable;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"postgresql://kestrune@127.0.0.1:notaport/x", password, false, "invalid"},
        {"postgresql://kestrune:" + password + "@" + hostPort + "/" + database_, password, false,
         "carries a password"},
        {uri_, "wrong-" + password, false, "password authentication failed"},
        {base + hostPort + "/no_such_database", password, false, "does not exist"},
        {base + "127.0.0.1:1/" + database_, password, true, "Connection refused"},
    };
    for (const Case& c : cases) {
        setenv("PGPASSWORD", c.password.c_str(), 1);
        ServerFailure failure;
        EXPECT_FALSE(PostgresLedger::Open(c.uri, spool_, false, failure)) << c.reason;
        EXPECT_EQ(failure.unreachable, c.unreachable) << failure.message;
        EXPECT_NE(failure.message.find(c.reason), std::string::npos) << failure.message;
        // No message may contain the real password, whatever the failure.
        EXPECT_EQ(failure.message.find(password), std::string::npos) << failure.message;
    }
    // Restores PGPASSWORD for TearDown and for later tests in this process.
    setenv("PGPASSWORD", password.c_str(), 1);
}

// A server and a client that speak German: a server not there or taking no
// connections yet is unreachable (the station waits), one that refuses this
// login or database is a refusal, as in English.
TEST_F(PostgresLedgerTest, WhetherTheServerIsThereIsToldApartInAnyLanguage) {
    // The client's locale sets the language of libpq's own messages, and ServerInGerman sets the
    // server's.
    ASSERT_TRUE(setlocale(LC_MESSAGES, "de_DE.UTF-8"))
        << "the locale de_DE.UTF-8 is missing: scripts/setup.sh makes it";
    struct ClientLanguage {
        // Resets the client's language when the test ends, even through an ASSERT that returns
        // early.
        ~ClientLanguage() { setlocale(LC_MESSAGES, "C"); }
    } english;
    ServerInGerman();
    // Makes the schema while the server still accepts connections.
    Open();
    const std::string password = Env("PGPASSWORD");
    const std::string base = admin_.substr(0, admin_.find('@') + 1);
    const std::string hostPort = admin_.substr(base.size(), admin_.rfind('/') - base.size());
    struct Case {
        const char* state;  // what KESTRUNE_TEST_PG_CTL does first; nullptr: nothing
        std::string uri;
        std::string password;
        bool unreachable;
        std::string reason;  // the server's or libpq's words, in German
    };
    const std::vector<Case> cases = {
        {nullptr, uri_, "wrong-" + password, false, "Passwort-Authentifizierung"},
        {nullptr, base + hostPort + "/no_such_database", password, false, "existiert nicht"},
        {"smart-stop", uri_, password, true, "fährt herunter"},
        {"stop", uri_, password, true, "Verbindungsaufbau abgelehnt"},
    };
    // A session open while the server shuts down keeps it refusing new ones.
    PGconn* session = PQconnectdb(admin_.c_str());
    ASSERT_EQ(PQstatus(session), CONNECTION_OK);
    for (const Case& c : cases) {
        // The held session is closed before the full stop, and the pointer is cleared so the
        // PQfinish at the end of the test receives null.
        if (c.state && std::string(c.state) == "stop") PQfinish(std::exchange(session, nullptr));
        if (c.state) Server(c.state);
        setenv("PGPASSWORD", c.password.c_str(), 1);
        ServerFailure failure;
        EXPECT_FALSE(PostgresLedger::Open(c.uri, spool_, false, failure)) << c.reason;
        EXPECT_EQ(failure.unreachable, c.unreachable) << failure.message;
        EXPECT_NE(failure.message.find(c.reason), std::string::npos) << failure.message;
        // Only an unreachable server lets a station start offline; refusals stay refusals.
        if (c.unreachable) {
            // The station starts and waits for the server.
            EXPECT_TRUE(PostgresLedger::Open(c.uri, spool_, true, failure)) << failure.message;
        }
    }
    PQfinish(session);
    setenv("PGPASSWORD", password.c_str(), 1);
}

TEST_F(PostgresLedgerTest, AStationStartedWhileTheServerIsDownNumbersOnceItAnswers) {
    Open();
    Server("stop");
    // A station started while the server is down still opens, because allowOffline is set.
    auto ledger = Open(true);
    ASSERT_TRUE(ledger);
    std::string error;
    EXPECT_FALSE(ledger->SequenceFor("0001:02:000001", error));
    EXPECT_NE(error.find("ledger unreachable"), std::string::npos) << error;
    Server("start");
    // The same ledger numbers once the server answers, with no reopen.
    EXPECT_EQ(ledger->SequenceFor("0001:02:000001", error), 1) << error;
}

// Sixteen stations of four slots, each slot numbering and naming adapters
// of its own and some that every station meets: every address one number,
// no number or name twice, none skipped.
TEST_F(PostgresLedgerTest, SixteenStationsDrawingAtOnceGiveNoNumberOrNameTwice) {
    constexpr int kStations = 16, kSlots = 4, kOwn = 3, kShared = 4;
    const std::string output =
        RaceStations(kStations, kSlots, [](PostgresLedger& ledger, int station, int slot) {
            std::vector<std::string> addresses;
            for (int i = 0; i < kOwn; ++i) {
                char address[32];
                // Two digits each for station, slot and index: station 15, slot 3, index 2 gives
                // "0001:02:150302".
                snprintf(address, sizeof address, "0001:02:%02d%02d%02d", station, slot, i);
                addresses.push_back(address);
            }
            // With four slots, slot % 4 is the slot itself, so every station meets the same four
            // shared addresses.
            addresses.push_back("0001:03:00000" + std::to_string(slot % kShared));
            std::string lines;
            for (const std::string& address : addresses) {
                std::string error;
                const std::optional<int64_t> seq = ledger.SequenceFor(address, error);
                const std::string name = "KS-" + std::to_string(seq.value_or(0));
                const std::optional<std::string> taken =
                    seq ? ledger.ClaimName(name, address, error) : std::nullopt;
                lines += address + " " + std::to_string(seq.value_or(0)) + " " +
                         (taken && taken->empty() ? "claimed" : "failed:" + error) + "\n";
            }
            return lines;
        });
    std::map<std::string, int64_t> numberOf;
    std::map<int64_t, std::string> addressOf;
    std::istringstream lines(output);
    std::string address, claim;
    int64_t seq = 0;
    int answers = 0;
    while (lines >> address >> seq >> claim) {
        ++answers;
        EXPECT_EQ(claim, "claimed") << address;
        // emplace keeps the first number seen for an address, so a second, different number fails
        // the comparison.
        EXPECT_EQ(numberOf.emplace(address, seq).first->second, seq) << address;
        // A number seen before must belong to the same address, or two addresses were given one
        // number.
        EXPECT_TRUE(addressOf.emplace(seq, address).second || addressOf[seq] == address) << seq;
    }
    // 16 stations times 4 slots times 4 addresses gives 256 answers.
    EXPECT_EQ(answers, kStations * kSlots * (kOwn + 1));
    // 16 times 4 times 3 own addresses plus 4 shared ones gives 196 distinct addresses.
    const size_t addresses = kStations * kSlots * kOwn + kShared;
    ASSERT_EQ(addressOf.size(), addresses) << output;
    EXPECT_EQ(addressOf.begin()->first, 1);
    // With 196 distinct numbers running from 1 to 196, no number is skipped.
    EXPECT_EQ(addressOf.rbegin()->first, static_cast<int64_t>(addresses));
    EXPECT_EQ(Sql("SELECT count(*) FROM names"), std::to_string(addresses));
}

// Another session holds the numbering's lock past the station's time-out:
// a new adapter fails as with a server not there and nothing is drawn; a
// known one keeps its number meanwhile; once the lock is gone the new one
// goes in.
TEST_F(PostgresLedgerTest, ANumberingLockHeldPastTheTimeOutFailsTheDrawAsUnreachable) {
    auto ledger = Open();
    std::string error;
    ASSERT_EQ(ledger->SequenceFor("0001:02:000001", error), 1) << error;
    const std::string uri = admin_.substr(0, admin_.rfind('/') + 1) + database_;
    PGconn* holder = PQconnectdb(uri.c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    // A session-level advisory lock lasts until its session ends, so holder keeps it until
    // PQfinish.
    PQclear(PQexec(holder, "SELECT pg_advisory_lock(1262834516, 2)"));

    EXPECT_FALSE(ledger->SequenceFor("0001:02:000002", error));
    EXPECT_NE(error.find("ledger unreachable"), std::string::npos) << error;
    // The failed draw added no row.
    EXPECT_EQ(Sql("SELECT count(*) FROM sequences"), "1");
    // An address that already has its number needs no lock and answers meanwhile.
    EXPECT_EQ(ledger->SequenceFor("0001:02:000001", error), 1) << error;

    PQfinish(holder);
    EXPECT_EQ(ledger->SequenceFor("0001:02:000002", error), 2) << error;
}

// A server with no connection to spare for a station's second (fifty
// stations on a default server): calls that overlap take turns on the one
// that is open instead of failing.
TEST_F(PostgresLedgerTest, CallsTakeTurnsOnOneConnectionWhenTheServerHasNoOtherToGive) {
    const std::string role = Role("full");
    // Making the role owner of the database and schema lets its ledger create the tables on Open.
    Sql("ALTER DATABASE " + database_ + " OWNER TO " + role);
    Sql("ALTER SCHEMA public OWNER TO " + role);
    // One connection for the role: the ledger cannot open a second while the first is busy.
    Admin("postgres", "ALTER ROLE " + role + " CONNECTION LIMIT 1");
    uri_ = UriOf(role);
    auto ledger = Open();
    ASSERT_TRUE(ledger);
    std::string error;
    ASSERT_EQ(ledger->SequenceFor("0001:02:000001", error), 1) << error;

    // The first call waits on the numbering's lock, held elsewhere for a
    // while; the second comes meanwhile.
    PGconn* holder = PQconnectdb((admin_.substr(0, admin_.rfind('/') + 1) + database_).c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    PQclear(PQexec(holder, "SELECT pg_advisory_lock(1262834516, 2)"));
    std::optional<int64_t> drawn;
    std::string drawError;
    std::thread first([&] { drawn = ledger->SequenceFor("0001:02:000002", drawError); });
    // Waits until exactly one advisory lock request is pending, which means the first draw is
    // blocked on the server.
    while (Sql("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted") !=
           "1") {
        std::this_thread::yield();
    }
    std::thread release([holder] {
        // Released after 500 ms, which must fall within the station's time-out, or the draw would
        // fail as in the test above.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        PQfinish(holder);
    });
    std::string recordError;
    EXPECT_TRUE(ledger->Record(RowFor("0001:02:000001", "meanwhile"), recordError));
    EXPECT_EQ(recordError, "") << "stored at once, not spooled";
    first.join();
    release.join();
    // The blocked draw goes on once the lock is freed, and gets the next number.
    EXPECT_EQ(drawn, 2) << drawError;
    EXPECT_EQ(ledger->Waiting(), 0u);
    EXPECT_EQ(Messages(*ledger), (std::vector<std::string>{"meanwhile"}));
}

// A server that stops answering without closing the connection: the call
// fails as unreachable after its time-out, the row waits in the spool, and
// all goes on once it answers again.
TEST_F(PostgresLedgerTest, AServerThatStopsAnsweringIsUnreachableAfterTheTimeOut) {
    auto ledger = Open();
    std::string error;
    ASSERT_TRUE(ledger->Record(RowFor("0001:02:000001", "before"), error)) << error;
    // Finds the server process behind the ledger's session through the application name that
    // session carries.
    const pid_t backend = static_cast<pid_t>(std::stoll(
        Sql("SELECT pid FROM pg_stat_activity WHERE application_name = 'kestrune' AND datname = "
            "current_database() LIMIT 1")));
    // Exactly one such session, so SIGSTOP freezes the ledger's only connection.
    ASSERT_EQ(Sql("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'kestrune' "
                  "AND datname = current_database()"),
              "1");
    // SIGSTOP freezes the backend without closing its socket, so the ledger sees no error, only
    // silence, until its time-out.
    ASSERT_EQ(kill(backend, SIGSTOP), 0);
    // Record still succeeds, but the row goes to the spool with an unreachable notice.
    EXPECT_TRUE(ledger->Record(RowFor("0001:02:000001", "during"), error));
    EXPECT_NE(error.find("ledger unreachable"), std::string::npos) << error;
    EXPECT_EQ(ledger->Waiting(), 1u);
    kill(backend, SIGCONT);

    // After SIGCONT the next Record first sends the waiting row, which is how the spool ends up
    // empty and the order stays before, during, after.
    ASSERT_TRUE(ledger->Record(RowFor("0001:02:000001", "after"), error)) << error;
    EXPECT_EQ(ledger->Waiting(), 0u);
    EXPECT_EQ(Messages(*ledger), (std::vector<std::string>{"before", "during", "after"}));
}

}  // namespace
