/*
 * Host tests for the ledger: an SQLite file that hands each address one sequence number, lets
 * names and units be claimed, and stores result rows, plus the spool that holds rows for a server
 * target. The helpers RawSql and RawValue go straight to the file through the SQLite C API, so a
 * test can build a version 1 or version 2 schema, drop a table or write an unknown result word
 * behind an open ledger, and then read back what the file really holds. Several tests fork child
 * processes that open one file at the same moment and report over pipes. These check that numbers
 * are never shared and that every process finishes creating or upgrading the file. Other tests
 * check list filters, file and directory modes, refusal of foreign or newer files, default paths,
 * and that a password in a URI never reaches an error message.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <map>
#include <set>
#include <sstream>

#include <sqlite3.h>

#include "ledger/LedgerLocation.h"
#include "ledger/OpenLedger.h"
#include "ledger/RowJson.h"
#include "ledger/RowSpool.h"
#include "ledger/SqliteLedger.h"
#include "tests/host/common/TempDir.h"

namespace ledger {
namespace {

using testfiles::ReadText;
using testfiles::TempDir;

// Runs SQL on the file with SQLite itself, outside the ledger's code.
void RawSql(const std::string& path, const std::string& sql) {
    // Opened read-write, so a test can create a file, alter a schema or drop a table behind an
    // open ledger. Because ASSERT inside a void function only returns from the function, a failed
    // open ends this helper but the calling test keeps running.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    // sqlite3_exec runs each statement in the string in turn, so one call can carry a whole schema
    // followed by its inserts. The message SQLite allocates is shown on failure and freed
    // afterwards.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// Wraps the two-argument OpenLedger and reports its error through a non-fatal EXPECT. The caller
// still gets the null pointer and must ASSERT on it before using it.
std::unique_ptr<Ledger> Open(const std::string& path) {
    std::string error;
    std::unique_ptr<Ledger> ledger = OpenLedger(path, error);
    EXPECT_TRUE(ledger) << error;
    return ledger;
}

std::string Address(int n) {
    char text[32];
    // Six upper-case hex digits after a fixed prefix: n = 1 gives 0002:5B:000001 and n = 0xFFFFFF
    // gives 0002:5B:FFFFFF. A larger n widens the field instead of being cut.
    snprintf(text, sizeof text, "0002:5B:%06X", n);
    return text;
}

// A ledger file as version 1 of this program made it, in its WAL mode.
const char kVersion1File[] = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE results (
    id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL, station TEXT NOT NULL,
    slot TEXT NOT NULL, port TEXT NOT NULL, usb_id TEXT NOT NULL, usb_serial TEXT NOT NULL,
    usb_location TEXT NOT NULL, address TEXT NOT NULL, firmware TEXT NOT NULL,
    command TEXT NOT NULL, profile TEXT NOT NULL, profile_sha256 TEXT NOT NULL, seq INTEGER,
    name TEXT NOT NULL, result TEXT NOT NULL, changes TEXT NOT NULL,
    pin_changed INTEGER NOT NULL, message TEXT NOT NULL, backup TEXT NOT NULL,
    seconds REAL NOT NULL);
CREATE INDEX results_by_address ON results (address, id);
CREATE INDEX results_by_time ON results (time, id);
CREATE TABLE sequences (address TEXT PRIMARY KEY, seq INTEGER NOT NULL UNIQUE);
CREATE TABLE names (name TEXT PRIMARY KEY, address TEXT NOT NULL);
PRAGMA application_id = 1265847399;
PRAGMA user_version = 1;
)sql";

// One INSERT into the version 1 table. Every column is fixed except the address, the seq and name
// (both taken from the address number) and the message. For address 3 the row has seq 3 and name
// KS-3, and its changes text 'name baud' later reads back as the list {name, baud}. The message is
// spliced in as it is, so callers pass text without quotes.
std::string Version1Row(int address, const std::string& message) {
    return "INSERT INTO results (time, station, slot, port, usb_id, usb_serial, usb_location, "
           "address, firmware, command, profile, profile_sha256, seq, name, result, changes, "
           "pin_changed, message, backup, seconds) VALUES ('2026-12-17T09:30:00Z', 'line-1', "
           "'A1', '/dev/ttyUSB0', '', '', '', '" +
           Address(address) + "', '1.07', 'station', '', '', " + std::to_string(address) +
           ", 'KS-" + std::to_string(address) + "', 'ok', 'name baud', 1, '" + message +
           "', '', 2.5);";
}

// One value of a query on the file, read by SQLite itself.
std::string RawValue(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // Marker strings stand in for failure, so a mismatch shows which step went wrong: "(cannot
    // open)" if the file does not open, "(no value)" if the query does not prepare or yields no
    // row.
    std::string value = "(cannot open)";
    // Opening read-only without the create flag does not make a missing file, so looking at a path
    // that was never written gives "(cannot open)" rather than an empty database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        value = "(no value)";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            // Only the first column of the first row is read; a NULL there becomes an empty
            // string.
            value = text ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(statement);
    }
    // Called even when opening failed, because SQLite can hand back a handle that still has to be
    // released.
    sqlite3_close(db);
    return value;
}

// New addresses draw 1, 2, 3 and so on, and an address asked for again keeps its number. After
// reopening, the same numbers come back, and a new address draws 6, the number after the five
// already given.
TEST(SqliteLedger, NumbersAreUniqueAndStayWithTheirAddressAcrossReopening) {
    TempDir dir;
    // The nested directories do not exist yet; opening has to create them.
    const std::string path = dir.File("state/kestrune/ledger.sqlite3");
    std::map<std::string, int64_t> given;
    {
        std::unique_ptr<Ledger> ledger = Open(path);
        ASSERT_TRUE(ledger);
        std::string error;
        for (int i = 0; i < 5; ++i) {
            std::optional<int64_t> seq = ledger->SequenceFor(Address(i), error);
            ASSERT_TRUE(seq) << error;
            EXPECT_EQ(*seq, i + 1);
            given[Address(i)] = *seq;
        }
        // Asking for address 2 again returns its own 3 and draws nothing new.
        EXPECT_EQ(ledger->SequenceFor(Address(2), error), 3);
    }
    std::unique_ptr<Ledger> ledger = Open(path);
    ASSERT_TRUE(ledger);
    std::string error;
    for (const auto& [address, seq] : given) EXPECT_EQ(ledger->SequenceFor(address, error), seq);
    // Address 99 is new, so it takes the next free number, 6.
    EXPECT_EQ(ledger->SequenceFor(Address(99), error), 6);
}

// A sequence row written directly at 999999 leaves no number above it to give out. The address
// that holds 999999 still gets it back, but a new address gets nullopt and an error.
TEST(SqliteLedger, NoNumberPastTheLastOne) {
    TempDir dir;
    const std::string path = dir.File("ledger.sqlite3");
    // Makes the schema so the raw insert has a table to go into. The temporary ledger is closed
    // when this statement ends.
    ASSERT_TRUE(Open(path));
    RawSql(path, "INSERT INTO sequences (address, seq) VALUES ('0002:5B:000001', 999999)");
    std::unique_ptr<Ledger> ledger = Open(path);
    ASSERT_TRUE(ledger);
    std::string error;
    EXPECT_EQ(ledger->SequenceFor(Address(1), error), 999999);  // its own still
    EXPECT_EQ(ledger->SequenceFor(Address(2), error), std::nullopt);
    EXPECT_NE(error.find("every sequence number up to 999999 is given out"), std::string::npos)
        << error;
}

// A retest looks numbers up: an address without one stays without one,
// and the next drawn number is the one it would have been.
TEST(SqliteLedger, LookingUpANumberDrawsNone) {
    TempDir dir;
    const std::string path = dir.File("ledger.sqlite3");
    std::unique_ptr<Ledger> ledger = Open(path);
    ASSERT_TRUE(ledger);
    std::string error;
    ASSERT_EQ(ledger->SequenceFor(Address(1), error), 1) << error;
    ASSERT_EQ(ledger->SequenceFor(Address(2), error), 2) << error;
    // The cases include an address carrying a quote and an OR clause, and the empty string. Both
    // must find nothing rather than match a held row.
    const struct {
        std::string address;
        std::optional<int64_t> seq;
    } cases[] = {
        {Address(2), 2},
        {Address(1), 1},
        {Address(3), std::nullopt},
        {Address(3), std::nullopt},  // still none after a look
        {Address(1) + "' OR '1'='1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // seq starts at 99, so each case proves that HeldSequence overwrites it, with nullopt when
        // no number is held.
        std::optional<int64_t> seq = 99;
        ASSERT_TRUE(ledger->HeldSequence(c.address, seq, error)) << error;
        EXPECT_EQ(seq, c.seq) << c.address;
    }
    // Addresses 1 and 2 hold 1 and 2 and looking up address 3 reserved nothing, so the next draw
    // gives address 4 the number 3.
    EXPECT_EQ(ledger->SequenceFor(Address(4), error), 3) << "a look spent no number";

    // Dropping the table behind the open ledger makes the lookup fail. HeldSequence must then
    // return false, still clear seq, and name both the file and SQLite's message in the error.
    RawSql(path, "DROP TABLE sequences");
    std::optional<int64_t> seq = 99;
    EXPECT_FALSE(ledger->HeldSequence(Address(1), seq, error));
    EXPECT_EQ(seq, std::nullopt);
    EXPECT_NE(error.find("ledger " + path + ": no such table: sequences"), std::string::npos)
        << error;
}

// Two forked children each draw kEach = 60 numbers and write "address number" lines to their own
// pipe. The parent checks that the 119 distinct addresses got 119 distinct numbers running from 1
// to 119.
TEST(SqliteLedger, TwoProcessesDrawingAtOnceNeverShareANumber) {
    TempDir dir;
    const std::string path = dir.File("ledger.sqlite3");
    ASSERT_TRUE(Open(path));
    constexpr int kEach = 60;
    int pipes[2][2];
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        // The pipe is made before fork so both sides share it. The parent then closes its write
        // end, so its reads reach end of file once the child exits.
        ASSERT_EQ(::pipe(pipes[child]), 0);
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            // Addresses of their own, and one shared by both.
            std::string error;
            // Each child opens its own ledger, so the draws race through separate connections to
            // the same file.
            std::unique_ptr<Ledger> ledger = OpenLedger(path, error);
            std::string out;
            // If the ledger did not open, the loop writes nothing, and the parent's count check of
            // 60 lines fails.
            for (int i = 0; ledger && i < kEach; ++i) {
                const std::string address =
                    i == kEach / 2 ? Address(0xFFFFFF) : Address(child * 1000 + i);
                std::optional<int64_t> seq = ledger->SequenceFor(address, error);
                out += address + " " + (seq ? std::to_string(*seq) : "error:" + error) + "\n";
            }
            (void)!::write(pipes[child][1], out.data(), out.size());
            ::_exit(0);
        }
        ::close(pipes[child][1]);
    }
    std::map<std::string, int64_t> byAddress;
    std::multiset<int64_t> numbers;
    for (int child = 0; child < 2; ++child) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipes[child][0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, n);
        ::close(pipes[child][0]);
        int status = 0;
        ASSERT_EQ(::waitpid(children[child], &status, 0), children[child]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::istringstream lines(text);
        std::string address, seq;
        int count = 0;
        while (lines >> address >> seq) {
            ++count;
            ASSERT_EQ(seq.find("error"), std::string::npos) << seq;
            // emplace keeps the first number seen for an address. A second sighting, which only
            // the shared address has, must carry the same number and is not added to numbers
            // again.
            auto [it, inserted] = byAddress.emplace(address, std::stoll(seq));
            if (inserted) {
                numbers.insert(it->second);
            } else {
                EXPECT_EQ(it->second, std::stoll(seq)) << "the shared address got two numbers";
            }
        }
        EXPECT_EQ(count, kEach);
    }
    // 60 addresses from each child, with one shared between them, make 119 keys.
    ASSERT_EQ(byAddress.size(), 2u * kEach - 1);
    // A set no smaller than the multiset means no number was given to two addresses.
    EXPECT_EQ(std::set<int64_t>(numbers.begin(), numbers.end()).size(), numbers.size());
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), 2 * kEach - 1);  // none skipped, none twice
}

// Stations started together on a line's first day: each finds either no
// ledger or a whole one, never one half made by the other.
TEST(SqliteLedger, ProcessesCreatingOneLedgerAtOnceAllOpenIt) {
    // Each of the 60 rounds starts three processes in a fresh directory, so the file never exists
    // at the start and every round is a new race on creating it.
    constexpr int kRounds = 60, kProcesses = 3;
    for (int round = 0; round < kRounds; ++round) {
        TempDir dir;
        const std::string path = dir.File("ledger.sqlite3");
        int start[2], results[2];
        // start is a release gate: children block reading it until the parent closes its write
        // end, which makes every child's read return end of file at once.
        ASSERT_EQ(::pipe(start), 0);
        ASSERT_EQ(::pipe(results), 0);
        pid_t children[kProcesses];
        for (pid_t& child : children) {
            child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(start[1]);
                // The child closes its own copy of start's write end first. Otherwise this read
                // could never see end of file, because a write end would still be open.
                char go;
                (void)!::read(start[0], &go, 1);  // all wait for the closed pipe
                std::string error;
                // Each child reports "ok" or OpenLedger's error on one line. A write this short to
                // a pipe goes in whole, so reports from different children do not interleave.
                std::string line = OpenLedger(path, error) ? "ok" : error;
                line += '\n';
                (void)!::write(results[1], line.data(), line.size());
                ::_exit(0);
            }
        }
        ::close(start[0]);
        ::close(start[1]);
        ::close(results[1]);
        std::string text;
        char buffer[4096];
        // The parent has closed its copy of the results write end, so this loop ends once every
        // child has written and exited.
        for (ssize_t n; (n = ::read(results[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, n);
        ::close(results[0]);
        for (pid_t child : children) ::waitpid(child, nullptr, 0);
        std::string expected;
        for (int i = 0; i < kProcesses; ++i) expected += "ok\n";
        // Any error line, or a missing line, makes the text differ from three "ok" lines.
        ASSERT_EQ(text, expected) << "round " << round;
    }
}

// ClaimName returns an empty string when the name is free or already held by the same address, and
// otherwise the address that holds it.
TEST(SqliteLedger, ANameBelongsToTheFirstAddressThatClaimsIt) {
    TempDir dir;
    std::unique_ptr<Ledger> ledger = Open(dir.File("ledger.sqlite3"));
    ASSERT_TRUE(ledger);
    std::string error;
    // An empty result means the claim succeeded; a non-empty one names the address already holding
    // it.
    EXPECT_EQ(ledger->ClaimName("Unit-A1B2", Address(1), error), "");
    EXPECT_EQ(ledger->ClaimName("Unit-A1B2", Address(1), error), "");  // its own again
    EXPECT_EQ(ledger->ClaimName("Unit-A1B2", Address(2), error), Address(1));
    // The name differs only in case, so it is a different name and address 2 may take it.
    EXPECT_EQ(ledger->ClaimName("unit-a1b2", Address(2), error), "");  // names are exact
    EXPECT_EQ(ledger->ClaimName("Unit-0002", Address(1), error), "");  // an address may hold two
}

TEST(SqliteLedger, ARowIsStoredWholeAndListedByItsFilters) {
    TempDir dir;
    std::unique_ptr<Ledger> ledger = Open(dir.File("ledger.sqlite3"));
    ASSERT_TRUE(ledger);
    Row row;
    row.time = "2026-12-17T09:30:00Z";
    row.station = "line-1";
    row.slot = "A1";
    row.port = "/dev/kestrune/A1";
    row.usbId = "0403:6001";
    // Quotes, a newline and an SQL fragment in the fields check that every value comes back byte
    // for byte and leaves the table intact.
    row.usbSerial = "FT12 'x\"";
    row.usbLocation = "1-1.2";
    row.address = Address(1);
    row.firmware = "1.07";
    row.command = "station";
    row.profile = "/p/pump.toml";
    row.profileSha256 = std::string(64, 'a');
    row.seq = 7;
    row.name = "Unit-0007'; DROP TABLE results; --";
    row.result = Outcome::Ok;
    row.changes = {"name", "pin", "baud"};
    row.pinChanged = true;
    row.message = "line one\nline two, \"quoted\"";
    row.backup = "/b/0002:5B:000001-20261217T093000Z.psr";
    row.seconds = 2.25;
    std::string error;
    ASSERT_TRUE(ledger->Record(row, error)) << error;
    Row other = row;
    other.time = "2026-12-17T10:00:00Z";
    other.address = Address(2);
    // With no sequence and no changes, this row reads back with seq as nullopt and an empty
    // changes list.
    other.seq.reset();
    other.changes.clear();
    other.result = Outcome::Unchanged;
    other.pinChanged = false;
    ASSERT_TRUE(ledger->Record(other, error)) << error;
    Row later = row;
    later.time = "2026-12-18T08:00:00Z";
    later.station = "line-2";
    ASSERT_TRUE(ledger->Record(later, error)) << error;

    std::vector<Row> rows;
    // An empty filter lists every row, lowest id first.
    ASSERT_TRUE(ledger->List({}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 3u);
    const Row& back = rows[0];
    EXPECT_GT(back.id, 0);
    EXPECT_LT(rows[0].id, rows[1].id);
    EXPECT_LT(rows[1].id, rows[2].id);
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
    EXPECT_EQ(back.pinChanged, true);
    EXPECT_EQ(back.message, row.message);
    EXPECT_EQ(back.backup, row.backup);
    EXPECT_EQ(back.seconds, row.seconds);
    EXPECT_EQ(rows[1].seq, std::nullopt);
    EXPECT_TRUE(rows[1].changes.empty());

    // The filter fields here are address, since and limit. A since equal to a row's time keeps
    // that row, so the bound is inclusive. A limit takes the newest rows but still returns them
    // oldest first.
    const struct {
        Filter filter;
        std::vector<std::string> times;
    } cases[] = {
        {{Address(1), "", 0}, {row.time, later.time}},
        {{"", "2026-12-17T10:00:00Z", 0}, {other.time, later.time}},
        {{Address(1), "2026-12-17T09:30:01Z", 0}, {later.time}},
        {{"", "", 2}, {other.time, later.time}},  // the newest, still oldest first
        {{Address(3), "", 0}, {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ledger->List(c.filter, rows, error)) << error;
        std::vector<std::string> times;
        for (const Row& r : rows) times.push_back(r.time);
        EXPECT_EQ(times, c.times) << c.filter.address << " " << c.filter.since;
    }
    // One station's newest: the bound counts that station's rows alone.
    Filter byStation({"", "", 1});
    byStation.station = "line-1";
    ASSERT_TRUE(ledger->List(byStation, rows, error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].time, other.time);
}

TEST(SqliteLedger, IsPrivateAndWriteAheadLoggedFromTheStart) {
    TempDir dir;
    const std::string path = dir.File("new/dir/ledger.sqlite3");
    // With the umask at 0, the modes checked below must come from the ledger itself and not from
    // the process default.
    const mode_t old = ::umask(0);  // the file's own mode must not rely on the umask
    std::unique_ptr<Ledger> ledger = Open(path);
    ::umask(old);
    ASSERT_TRUE(ledger);
    std::string error;
    // Drawing a number makes a write, so the -wal and -shm files exist beside the database before
    // their modes are checked.
    ASSERT_TRUE(ledger->SequenceFor(Address(1), error)) << error;
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        struct stat info;
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
    struct stat info;
    // The first directory the ledger had to create must be private to its owner.
    ASSERT_EQ(::stat(dir.File("new").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SqliteLedger, RefusesNewerSchemasAndOtherDatabasesAndLeavesThemAlone) {
    TempDir dir;
    const std::string newer = dir.File("newer.sqlite3");
    ASSERT_TRUE(Open(newer));
    // One above the program's own schema version, so the file claims to be newer.
    const std::string next = std::to_string(kSqliteSchemaVersion + 1);
    // Leaving WAL mode means no -wal file remains beside this file. The later check that none
    // exists then shows that the refused open created nothing.
    RawSql(newer, "PRAGMA journal_mode = DELETE; PRAGMA user_version = " + next + ";");
    const std::string other = dir.File("other.sqlite3");
    RawSql(other, "CREATE TABLE accounts (id INTEGER); INSERT INTO accounts VALUES (1);");
    const std::string text = dir.File("notes.txt");
    // Text long enough to fill a database header, yet not a database.
    std::ofstream(text) << "not a database, but long enough to look like a header...........\n";

    const std::pair<std::string, std::string> cases[] = {
        {newer, "the ledger's schema version is " + next + ", newer than this program's (" +
                    std::to_string(kSqliteSchemaVersion) + ")"},
        {other, "an SQLite database but not a ledger"},
        {text, "not a database"},
    };
    for (const auto& [path, message] : cases) {
        // The bytes before and after must match and no -wal may appear, so each refusal happens
        // before anything is written.
        const std::string before = ReadText(path);
        std::string error;
        EXPECT_FALSE(OpenLedger(path, error)) << path;
        EXPECT_NE(error.find(message), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(ReadText(path), before) << path;
        EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << path;
    }
}

// A file of version 1 is upgraded in place with every row, after a whole
// copy of it is kept beside it: also the rows that another station's
// connection still holds in the write-ahead log.
TEST(SqliteLedger, AVersionOneFileIsUpgradedInPlaceAfterACopyIsKeptBesideIt) {
    TempDir dir;
    const std::string path = dir.File("ledger.sqlite3");
    const std::string copy = path + ".v1";
    RawSql(path, std::string(kVersion1File) + Version1Row(1, "first") + Version1Row(2, "second"));
    // A second connection, opened by SQLite itself, keeps writing with the version 1 schema. With
    // automatic checkpoints off, its insert of row 3 stays only in the -wal file.
    sqlite3* station = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &station), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(station,
                     ("PRAGMA wal_autocheckpoint = 0;" + Version1Row(3, "in the log")).c_str(),
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    ASSERT_GT(std::filesystem::file_size(path + "-wal"), 0u);

    // Where the copy cannot be made, nothing is changed.
    std::ofstream(copy) << "someone's file";
    std::string error;
    // A file already at the copy's path blocks the upgrade. The open fails, the file keeps its
    // content, and the ledger stays at version 1.
    EXPECT_FALSE(OpenLedger(path, error));
    EXPECT_NE(error.find("a copy of the ledger is kept at " + copy), std::string::npos) << error;
    EXPECT_EQ(ReadText(copy), "someone's file");
    EXPECT_EQ(RawValue(path, "PRAGMA user_version"), "1");
    std::filesystem::remove(copy);

    std::unique_ptr<Ledger> ledger = Open(path);
    ASSERT_TRUE(ledger);
    // A version 1 file opens at version 3, which the version 2 test below also reaches.
    EXPECT_EQ(RawValue(path, "PRAGMA user_version"), "3");
    struct stat info;
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The copy is a separate database of version 1 holding all three messages, including the row
    // that existed only in the log.
    EXPECT_EQ(RawValue(copy, "PRAGMA user_version"), "1");
    EXPECT_EQ(RawValue(copy, "SELECT group_concat(message, ',') FROM results"),
              "first,second,in the log");

    std::vector<Row> rows;
    ASSERT_TRUE(ledger->List({}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].message, "in the log");
    EXPECT_EQ(rows[2].address, Address(3));
    EXPECT_EQ(rows[2].seq, 3);
    // The old space-separated changes text 'name baud' reads as a two-element list, and the
    // columns added later read as empty.
    EXPECT_EQ(rows[2].changes, (std::vector<std::string>{"name", "baud"}));
    EXPECT_EQ(rows[2].unit, "");
    EXPECT_EQ(rows[2].operatorName, "");

    // The station of version 1 still has it open: its rows get empty values.
    ASSERT_EQ(
        sqlite3_exec(station, Version1Row(4, "old station").c_str(), nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(station);
    // A copy of the first row, with unit and operator set, is recorded. Filtering by that unit
    // then finds only the new row, with its operator.
    Row row = rows[0];
    row.unit = "SN-77";
    row.operatorName = "Ann";
    ASSERT_TRUE(ledger->Record(row, error)) << error;
    ASSERT_TRUE(ledger->List({"", "", 0, "SN-77"}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].operatorName, "Ann");
    ASSERT_TRUE(ledger->List({}, rows, error)) << error;
    // Five rows: the three upgraded, the one inserted by the old connection after the upgrade, and
    // the one just recorded.
    EXPECT_EQ(rows.size(), 5u);

    // Opened again: already the newest version, the copy stays as it was.
    const std::string copied = ReadText(copy);
    // The ledger is released before reopening. An already-current file makes no new copy, so the
    // copy's bytes stay the same.
    ledger.reset();
    EXPECT_TRUE(Open(path));
    EXPECT_EQ(ReadText(copy), copied);
}

// A file of version 2 is upgraded to 3 the same way: its rows whole, the
// copy beside it as it was, the proof's columns empty on the old rows and
// kept on new ones.
TEST(SqliteLedger, AVersionTwoFileIsUpgradedToThreeWithItsRowsIntact) {
    TempDir dir;
    const std::string path = dir.File("ledger.sqlite3");
    const std::string copy = path + ".v2";
    // A version 2 file built by hand: the version 1 schema plus the unit and operator columns and
    // their index, and two rows, the second with unit SN-2 and operator Ann.
    RawSql(path, std::string(kVersion1File) +
                     "ALTER TABLE results ADD COLUMN unit TEXT NOT NULL DEFAULT '';"
                     "ALTER TABLE results ADD COLUMN operator TEXT NOT NULL DEFAULT '';"
                     "CREATE INDEX results_by_unit ON results (unit, id);" +
                     Version1Row(1, "first") + Version1Row(2, "second") +
                     "UPDATE results SET unit = 'SN-2', operator = 'Ann' WHERE id = 2;"
                     "PRAGMA user_version = 2;");
    std::unique_ptr<Ledger> ledger = Open(path);
    ASSERT_TRUE(ledger);
    EXPECT_EQ(RawValue(path, "PRAGMA user_version"), "3");
    EXPECT_EQ(RawValue(copy, "PRAGMA user_version"), "2");
    // message || unit joins the values within each row, so "secondSN-2" shows that row 2 kept its
    // unit in the copy.
    EXPECT_EQ(RawValue(copy, "SELECT group_concat(message || unit, ',') FROM results"),
              "first,secondSN-2");

    std::string error;
    std::vector<Row> rows;
    ASSERT_TRUE(ledger->List({}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].message, "second");
    EXPECT_EQ(rows[1].address, Address(2));
    EXPECT_EQ(rows[1].seq, 2);
    EXPECT_EQ(rows[1].unit, "SN-2");
    EXPECT_EQ(rows[1].operatorName, "Ann");
    EXPECT_EQ(rows[1].seconds, 2.5);
    // Rows from before version 3 have no proof values, so both optionals are empty.
    EXPECT_FALSE(rows[1].proofSeconds);
    EXPECT_FALSE(rows[1].proofBytes);

    // A copy of an old row, recorded with proof values, reads back with them.
    Row proven = rows[0];
    proven.proofSeconds = 1.25;
    proven.proofBytes = 512;
    ASSERT_TRUE(ledger->Record(proven, error)) << error;
    ASSERT_TRUE(ledger->List({}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].proofSeconds, 1.25);
    EXPECT_EQ(rows[2].proofBytes, 512);
}

// Each of count processes, released together, runs open and says what it
// gave: one line each, in the order they ended.
std::string OpenedAtOnce(int count, const std::function<std::string()>& open) {
    // The same release gate as above: every child blocks on start until the parent closes both
    // ends, then each writes one line to results.
    int start[2], results[2];
    // Returns "no pipe" instead of any report when a pipe cannot be made, which the caller's
    // expected text then fails to match.
    if (::pipe(start) != 0 || ::pipe(results) != 0) return "no pipe";
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        // A failed fork stops starting children. Fewer children give fewer lines, which the
        // caller's comparison exposes.
        if (child < 0) break;
        if (child == 0) {
            ::close(start[1]);
            char go;
            (void)!::read(start[0], &go, 1);
            // Runs open in the child, which has its own copy of whatever the lambda captured.
            const std::string line = open() + "\n";
            (void)!::write(results[1], line.data(), line.size());
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    ::close(results[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(results[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(results[0]);
    // Each started child is reaped before returning, so no process outlives the round.
    for (pid_t child : children) ::waitpid(child, nullptr, 0);
    return text;
}

// Stations started together on a ledger of version 1: one upgrades it,
// the others find it done.
TEST(SqliteLedger, ProcessesUpgradingOneFileAtOnceAllOpenIt) {
    constexpr int kRounds = 20, kProcesses = 3;
    for (int round = 0; round < kRounds; ++round) {
        TempDir dir;
        const std::string path = dir.File("ledger.sqlite3");
        RawSql(path, std::string(kVersion1File) + Version1Row(1, "kept"));
        // Each of the three processes opens the same version 1 file. Only one of them may upgrade
        // it, and all three must report ok.
        const std::string text = OpenedAtOnce(kProcesses, [&path] {
            std::string error;
            return OpenLedger(path, error) ? std::string("ok") : error;
        });
        ASSERT_EQ(text, "ok\nok\nok\n") << "round " << round;
        EXPECT_EQ(RawValue(path, "PRAGMA user_version"), "3");
        // message || unit || operator equal to "kept" shows the single row survived, with empty
        // unit and operator.
        EXPECT_EQ(RawValue(path, "SELECT message || unit || operator FROM results"), "kept");
        // Exactly one copy was kept, holding the one row.
        EXPECT_EQ(RawValue(path + ".v1", "SELECT count(*) FROM results"), "1");
    }
}

// The unit's code and the operator come back as stored; a unit belongs to
// the newest row of it whose adapter did not fail, matched exactly.
// The row carries an outcome; the file keeps the word it always held, and
// a word of no outcome fails the listing instead of showing another result.
TEST(SqliteLedger, AResultIsStoredAsItsWordAndAnUnknownWordIsRefused) {
    TempDir dir;
    const std::string path = dir.File("ledger.sqlite3");
    std::string error;
    {
        std::unique_ptr<Ledger> ledger = Open(path);
        ASSERT_TRUE(ledger);
        // After each outcome is recorded, the newest row's raw result column must equal
        // OutcomeName of that outcome, so the file keeps the word and not a number.
        for (Outcome outcome :
             {Outcome::Ok, Outcome::Unchanged, Outcome::Failed, Outcome::Pass, Outcome::Fail}) {
            Row row;
            row.time = "2026-12-17T09:30:00Z";
            row.address = Address(1);
            row.result = outcome;
            ASSERT_TRUE(ledger->Record(row, error)) << error;
            EXPECT_EQ(RawValue(path, "SELECT result FROM results ORDER BY id DESC LIMIT 1"),
                      OutcomeName(outcome));
        }
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Writes into row 2, behind the ledger, a word that no outcome has.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE results SET result = 'great' WHERE id = 2", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::unique_ptr<Ledger> ledger = Open(path);
    ASSERT_TRUE(ledger);
    std::vector<Row> rows;
    // Listing fails on that row, and the error quotes the word.
    EXPECT_FALSE(ledger->List({}, rows, error));
    EXPECT_NE(error.find("'great'"), std::string::npos) << error;
}

TEST(SqliteLedger, AUnitIsFoundByItsCodeAndBelongsToItsNewestAdapterThatDidNotFail) {
    TempDir dir;
    std::unique_ptr<Ledger> ledger = Open(dir.File("ledger.sqlite3"));
    ASSERT_TRUE(ledger);
    const struct {
        int address;
        const char* unit;
        const char* result;
    } stored[] = {
        {1, "SN-1", "ok"},   {2, "SN-2", "failed"}, {3, "SN-2", "ok"},
        {4, "SN-3", "fail"}, {5, "", "ok"},         {6, "SN-1' OR '1'='1", "ok"},
    };
    std::string error;
    for (const auto& one : stored) {
        Row row;
        row.time = "2026-12-17T09:30:00Z";
        row.address = Address(one.address);
        row.unit = one.unit;
        row.operatorName = "Operator \"" + std::to_string(one.address) + "\"";
        // Dereferenced without a check, so each result word in the table must name an outcome.
        row.result = *OutcomeOfName(one.result);
        ASSERT_TRUE(ledger->Record(row, error)) << error;
    }
    std::vector<Row> rows;
    // Filtering by unit lists every row with that exact unit whatever its result: both SN-2 rows,
    // oldest first.
    ASSERT_TRUE(ledger->List({"", "", 0, "SN-2"}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].address, Address(2));
    EXPECT_EQ(rows[1].unit, "SN-2");
    EXPECT_EQ(rows[1].operatorName, "Operator \"3\"");

    const std::pair<std::string, std::optional<std::string>> holders[] = {
        {"SN-1", Address(1)},   {"SN-2", Address(3)},   {"SN-3", std::nullopt},
        {"sn-1", std::nullopt}, {"SN-9", std::nullopt}, {"SN-1' OR '1'='1", Address(6)},
    };
    for (const auto& [unit, holder] : holders) {
        // Starting at "stale" shows that UnitHolder overwrites address, with nullopt when no row
        // qualifies.
        std::optional<std::string> address = "stale";
        EXPECT_TRUE(ledger->UnitHolder(unit, address, error)) << error;
        EXPECT_EQ(address, holder) << unit;
        ASSERT_TRUE(ledger->List({"", "", 0, unit}, rows, error)) << error;
        // The listing is empty only for units with no row at all. SN-3 still lists its failed row
        // even though no address holds it.
        EXPECT_EQ(rows.empty(), unit == "sn-1" || unit == "SN-9") << unit;
    }
}

TEST(OpenLedger, FindsItsPlaceAndRefusesWhatItCannotOpen) {
    // Builds a base::Environment that looks names up in a fixed map and returns nullopt for any
    // name not in it.
    auto environment = [](std::map<std::string, std::string> values) -> base::Environment {
        return [values](const char* name) -> std::optional<std::string> {
            auto it = values.find(name);
            if (it == values.end()) return std::nullopt;
            return it->second;
        };
    };
    EXPECT_EQ(DefaultLedgerPath(environment({{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}})),
              "/s/kestrune/ledger.sqlite3");
    // A relative XDG_STATE_HOME is not used, so the path falls back to HOME/.local/state.
    EXPECT_EQ(DefaultLedgerPath(environment({{"XDG_STATE_HOME", "s"}, {"HOME", "/h"}})),
              "/h/.local/state/kestrune/ledger.sqlite3");
    // With neither variable set, there is no default path.
    EXPECT_EQ(DefaultLedgerPath(environment({})), std::nullopt);

    TempDir dir;
    std::string error;
    // The three-argument form with false does not create a missing file. The error says no ledger
    // is there, and the file stays absent.
    EXPECT_FALSE(OpenLedger(dir.File("missing.sqlite3"), false, error));
    EXPECT_EQ(error,
              "no ledger at " + dir.File("missing.sqlite3") + " (nothing is recorded there yet)");
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.sqlite3")));
    // A URI of a kind the ledger does not know is refused, and its scheme is named in the error.
    EXPECT_FALSE(OpenLedger("mysql://line@db/ledger", error));
    EXPECT_NE(error.find("no ledger of the kind mysql"), std::string::npos) << error;
    // An empty path is refused too.
    EXPECT_FALSE(OpenLedger("", error));
}

// Refused before any connection; whatever the reason, the password stays out.
TEST(OpenLedger, AMistypedOrMalformedUriNeverShowsItsPassword) {
    // A misspelled scheme, a bad percent escape in the query or in the user part, and a query
    // parameter with no '='. Each must be refused with an error that leaves the password out.
    const char* const uris[] = {
        "postgress://line:s3cretpw@db/ledger",
        "postgresql://line@db/ledger?password=s3cretpw%zz",
        "postgresql://line:s3cretpw%zz@db/ledger",
        "postgresql://line@db/ledger?sslmode=require&password=s3cretpw&bad",
    };
    for (const char* uri : uris) {
        std::string error;
        EXPECT_FALSE(OpenLedger(uri, error)) << uri;
        EXPECT_FALSE(error.empty()) << uri;
        EXPECT_EQ(error.find("s3cretpw"), std::string::npos) << error;
    }
}

// The spool of a server ledger: a row set aside no longer holds up those
// after it, and goes back to its old place in line; an older spool file
// keeps its rows, all waiting.
TEST(RowSpool, RowsSetAsideStandApartAndGoBackInOrder) {
    TempDir temp;
    const std::string path = temp.File("spool.sqlite3");
    // A version 1 spool table made by hand, without any column for refusals. Open must bring it up
    // to date before Keep can record a refused row.
    RawSql(path,
           "CREATE TABLE spool (id INTEGER PRIMARY KEY AUTOINCREMENT, target TEXT NOT NULL,"
           " uid TEXT NOT NULL UNIQUE, row TEXT NOT NULL);"
           "PRAGMA user_version=1;");
    std::string error;
    std::unique_ptr<RowSpool> spool = RowSpool::Open(path, error);
    ASSERT_TRUE(spool) << error;
    // Keeps one row for the target "server". A non-empty refused reason keeps the row apart from
    // those waiting.
    auto keep = [&](const std::string& uid, int address, const std::string& refused) {
        Row row;
        row.address = Address(address);
        row.result = Outcome::Ok;
        EXPECT_TRUE(spool->Keep("server", uid, row, error, refused)) << error;
    };
    keep("u1", 1, "");
    keep("u2", 2, "permission denied");
    keep("u3", 3, "");
    auto addresses = [&](bool refused) {
        std::vector<SpooledRow> rows;
        EXPECT_TRUE(refused ? spool->RefusedRows("server", rows, error)
                            : spool->Rows("server", rows, error))
            << error;
        std::vector<std::string> listed;
        // Appending the reason to the address shows both in one string; waiting rows add nothing.
        for (const SpooledRow& kept : rows) listed.push_back(kept.row.address + kept.refused);
        return listed;
    };
    // Rows lists only waiting rows, in the order they were kept, and skips the refused row for
    // address 2.
    EXPECT_EQ(addresses(false), (std::vector<std::string>{Address(1), Address(3)}));
    EXPECT_EQ(addresses(true), (std::vector<std::string>{Address(2) + "permission denied"}));
    EXPECT_EQ(spool->Count("server", error), 2);
    EXPECT_EQ(spool->CountRefused("server", error), 1);

    std::vector<SpooledRow> rows;
    ASSERT_TRUE(spool->Rows("server", rows, error));
    // SetAside takes the row's order and a reason, so address 1 leaves the waiting list and only
    // address 3 remains.
    ASSERT_TRUE(spool->SetAside(rows[0].order, "value too long", error)) << error;
    EXPECT_EQ(addresses(false), (std::vector<std::string>{Address(3)}));
    int64_t putBack = 0;
    // PutBack returns every refused row of the target to waiting and reports how many. Address 2
    // and the newly set-aside address 1 make 2, and the list is back in its original order.
    ASSERT_TRUE(spool->PutBack("server", putBack, error)) << error;
    EXPECT_EQ(putBack, 2);
    EXPECT_EQ(addresses(false), (std::vector<std::string>{Address(1), Address(2), Address(3)}));
    EXPECT_EQ(spool->CountRefused("server", error), 0);
}

// Stations started together on an older spool: one brings it up to date,
// the others find it done, and none is left without its spool.
TEST(RowSpool, ProcessesOpeningAnOlderSpoolAtOnceAllOpenIt) {
    constexpr int kRounds = 20, kProcesses = 3;
    for (int round = 0; round < kRounds; ++round) {
        TempDir temp;
        const std::string path = temp.File("spool.sqlite3");
        // A version 1 spool in WAL mode, which each process must find either not yet upgraded or
        // fully upgraded.
        RawSql(path,
               "PRAGMA journal_mode = WAL;"
               "CREATE TABLE spool (id INTEGER PRIMARY KEY AUTOINCREMENT, target TEXT NOT NULL,"
               " uid TEXT NOT NULL UNIQUE, row TEXT NOT NULL);"
               "PRAGMA user_version=1;");
        const std::string text = OpenedAtOnce(kProcesses, [&path] {
            std::string error;
            return RowSpool::Open(path, error) ? std::string("ok") : error;
        });
        ASSERT_EQ(text, "ok\nok\nok\n") << "round " << round;
        // The spool ends at version 2 whichever process upgraded it.
        EXPECT_EQ(RawValue(path, "PRAGMA user_version"), "2");
    }
}

// Rows kept by an older program carry neither unit nor operator: they are
// read with empty ones, and new rows keep theirs.
TEST(RowSpool, RowsKeptBeforeUnitsAndOperatorsAreReadWithoutThem) {
    TempDir temp;
    const std::string path = temp.File("spool.sqlite3");
    std::string error;
    std::unique_ptr<RowSpool> spool = RowSpool::Open(path, error);
    ASSERT_TRUE(spool) << error;
    Row row;
    row.address = Address(1);
    row.result = Outcome::Ok;
    // A row in the JSON form RowToJson makes, with the unit and operator keys removed, matching
    // what an older program kept.
    nlohmann::json old = RowToJson(row);
    old.erase("unit");
    old.erase("operator");
    // Inserted directly, so the spool's own Keep never sees this row.
    RawSql(path,
           "INSERT INTO spool (target, uid, row) VALUES ('server', 'u1', '" + old.dump() + "')");
    row.unit = "SN-1";
    row.operatorName = "Ann";
    ASSERT_TRUE(spool->Keep("server", "u2", row, error)) << error;
    std::vector<SpooledRow> rows;
    ASSERT_TRUE(spool->Rows("server", rows, error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].row.address, Address(1));
    // The missing keys read as empty strings, so the joined result is empty.
    EXPECT_EQ(rows[0].row.unit + rows[0].row.operatorName, "");
    // The row kept through Keep keeps its unit and operator.
    EXPECT_EQ(rows[1].row.unit, "SN-1");
    EXPECT_EQ(rows[1].row.operatorName, "Ann");
}

}  // namespace
}  // namespace ledger
