/*
 * Keeps the ledger's result rows, sequence numbers and name claims in one SQLite file. Open checks
 * the file's header, switches it to write-ahead logging, and then creates or upgrades the schema
 * inside a write transaction; before an upgrade it keeps a copy of the file. The row's columns are
 * described once in kRowColumns, and the INSERT, the SELECT list and the bind and read code are
 * all built from that array. After Open, every public method takes mutex_ before it touches the
 * one connection. The methods that write do so inside a Transaction, which rolls back on any early
 * return.
 */
#include "ledger/SqliteLedger.h"

#include <algorithm>

#include "base/Join.h"
#include "ledger/PrivateDatabaseFile.h"

namespace ledger {
namespace {

// "KsLg": tells our files from other SQLite databases.
// The number an address holds, drawn or looked up.
const char kHeldSequenceSql[] = "SELECT seq FROM sequences WHERE address = ?1";

constexpr int64_t kApplicationId = 0x4B734C67;

// Version 1. In sequences both address and seq are unique, so an address holds one number and no
// number goes to two addresses. names maps each name to the one address that claimed it.
const char kSchema[] = R"sql(
CREATE TABLE results (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    time TEXT NOT NULL,
    station TEXT NOT NULL,
    slot TEXT NOT NULL,
    port TEXT NOT NULL,
    usb_id TEXT NOT NULL,
    usb_serial TEXT NOT NULL,
    usb_location TEXT NOT NULL,
    address TEXT NOT NULL,
    firmware TEXT NOT NULL,
    command TEXT NOT NULL,
    profile TEXT NOT NULL,
    profile_sha256 TEXT NOT NULL,
    seq INTEGER,
    name TEXT NOT NULL,
    result TEXT NOT NULL,
    changes TEXT NOT NULL,
    pin_changed INTEGER NOT NULL,
    message TEXT NOT NULL,
    backup TEXT NOT NULL,
    seconds REAL NOT NULL
);
CREATE INDEX results_by_address ON results (address, id);
CREATE INDEX results_by_time ON results (time, id);
CREATE TABLE sequences (
    address TEXT PRIMARY KEY,
    seq INTEGER NOT NULL UNIQUE
);
CREATE TABLE names (
    name TEXT PRIMARY KEY,
    address TEXT NOT NULL
);
)sql";

// Version 2: the unit's code and the operator. A new file gets them the
// same way, so new and upgraded files are alike; a station of version 1
// still running stores empty values in them.
const char kSchemaTo2[] = R"sql(
ALTER TABLE results ADD COLUMN unit TEXT NOT NULL DEFAULT '';
ALTER TABLE results ADD COLUMN operator TEXT NOT NULL DEFAULT '';
CREATE INDEX results_by_unit ON results (unit, id);
)sql";

// Version 3: the proof over the air, empty (NULL) where none ran.
const char kSchemaTo3[] = R"sql(
ALTER TABLE results ADD COLUMN proof_seconds REAL;
ALTER TABLE results ADD COLUMN proof_bytes INTEGER;
)sql";

std::string SetVersion(int version) {
    return "PRAGMA user_version = " + std::to_string(version) + ";";
}

// Reads column 0 of the first row. A query that returns no row is an error, with whatever message
// the connection holds.
bool QueryInteger(const Database& db, const char* sql, int64_t& value, std::string& error) {
    Statement statement(db, sql);
    if (statement.Next() != Statement::Step::Row) {
        error = statement.Error();
        return false;
    }
    value = statement.Integer(0);
    return true;
}

// Splits on single spaces and drops empty pieces: "a  b " gives {"a", "b"}, and an empty text
// gives no words.
std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The row's columns after id, in one place: every statement is built from
// this table, so a column cannot be left out of one of them.
struct Column {
    const char* name;
    // When set, the column is a plain text member, and bind and read are null; when null, both
    // function pointers are used instead.
    std::string Row::*text;  // a text column; else bind and read
    void (*bind)(Statement& statement, int index, const Row& row);
    void (*read)(const Statement& statement, int index, Row& row);

    void Bind(Statement& statement, int index, const Row& row) const {
        // The cast to void lets both branches of the conditional share one type.
        text ? (void)statement.Bind(index, row.*text) : bind(statement, index, row);
    }
    void Read(const Statement& statement, int index, Row& row) const {
        text ? (void)(row.*text = statement.Text(index)) : read(statement, index, row);
    }
};

// The array order fixes the parameter numbers of the INSERT (time is ?1) and the column indexes of
// a SELECT (time is 1, after id).
const Column kRowColumns[] = {
    {"time", &Row::time, nullptr, nullptr},
    {"station", &Row::station, nullptr, nullptr},
    {"slot", &Row::slot, nullptr, nullptr},
    {"port", &Row::port, nullptr, nullptr},
    {"usb_id", &Row::usbId, nullptr, nullptr},
    {"usb_serial", &Row::usbSerial, nullptr, nullptr},
    {"usb_location", &Row::usbLocation, nullptr, nullptr},
    {"address", &Row::address, nullptr, nullptr},
    {"firmware", &Row::firmware, nullptr, nullptr},
    {"command", &Row::command, nullptr, nullptr},
    {"profile", &Row::profile, nullptr, nullptr},
    {"profile_sha256", &Row::profileSha256, nullptr, nullptr},
    {"seq", nullptr, [](Statement& s, int i, const Row& row) { s.Bind(i, row.seq); },
     [](const Statement& s, int i, Row& row) {
         // A NULL seq leaves row.seq as it was in the fresh Row that ReadRow starts from; the
         // proof columns below do the same.
         if (!s.IsNull(i)) row.seq = s.Integer(i);
     }},
    {"name", &Row::name, nullptr, nullptr},
    {"unit", &Row::unit, nullptr, nullptr},
    {"operator", &Row::operatorName, nullptr, nullptr},
    {"result", nullptr,
     [](Statement& s, int i, const Row& row) { s.Bind(i, std::string(OutcomeName(row.result))); },
     [](const Statement& s, int i, Row& row) { row.result = StoredOutcome(s.Text(i)); }},
    {"changes", nullptr,
     [](Statement& s, int i, const Row& row) { s.Bind(i, base::Join(row.changes, " ")); },
     [](const Statement& s, int i, Row& row) { row.changes = SplitWords(s.Text(i)); }},
    {"pin_changed", nullptr,
     [](Statement& s, int i, const Row& row) { s.Bind(i, int64_t{row.pinChanged ? 1 : 0}); },
     [](const Statement& s, int i, Row& row) { row.pinChanged = s.Integer(i) != 0; }},
    {"message", &Row::message, nullptr, nullptr},
    {"backup", &Row::backup, nullptr, nullptr},
    {"seconds", nullptr, [](Statement& s, int i, const Row& row) { s.Bind(i, row.seconds); },
     [](const Statement& s, int i, Row& row) { row.seconds = s.Real(i); }},
    {"proof_seconds", nullptr,
     [](Statement& s, int i, const Row& row) { s.Bind(i, row.proofSeconds); },
     [](const Statement& s, int i, Row& row) {
         if (!s.IsNull(i)) row.proofSeconds = s.Real(i);
     }},
    {"proof_bytes", nullptr, [](Statement& s, int i, const Row& row) { s.Bind(i, row.proofBytes); },
     [](const Statement& s, int i, Row& row) {
         if (!s.IsNull(i)) row.proofBytes = s.Integer(i);
     }},
};

// "id, time, station, ...": what a SELECT reads, id first.
std::string SelectedColumns() {
    // id comes first, then the array's names in order, which is the index layout that ReadRow
    // expects.
    std::string names = "id";
    for (const Column& column : kRowColumns) names += std::string(", ") + column.name;
    return names;
}

// "INSERT INTO results (time, ...) VALUES (?1, ...)".
std::string InsertSql() {
    std::string names, values;
    int index = 0;
    for (const Column& column : kRowColumns) {
        names += (index ? ", " : "") + std::string(column.name);
        // Parameters run from ?1 upward in array order, matching the index at which Insert binds
        // each column.
        values += (index ? ", ?" : "?") + std::to_string(index + 1);
        ++index;
    }
    return "INSERT INTO results (" + names + ") VALUES (" + values + ")";
}

Row ReadRow(const Statement& s) {
    Row row;
    // id is column 0, so the array's columns start at index 1.
    row.id = s.Integer(0);
    int index = 1;
    // An UnknownOutcome thrown while the result column is read passes out of ReadRow; List reports
    // it.
    for (const Column& column : kRowColumns) column.Read(s, index++, row);
    return row;
}

}  // namespace

std::unique_ptr<SqliteLedger> SqliteLedger::Open(const std::string& path, bool create,
                                                 std::string& error) {
    // The file is made first with its own rights, because Database::Open never creates one.
    if (create && !CreatePrivateDatabaseFile(path, error)) return nullptr;
    Database db;
    std::string reason;
    if (!db.Open(path, reason)) {
        error = "cannot open the ledger " + path + ": " + reason;
        return nullptr;
    }
    db.SetBusyTimeout(kBusyTimeoutMs);
    // The ledger exists before the checks so that Fail can put the path in front of each error.
    std::unique_ptr<SqliteLedger> ledger(new SqliteLedger(std::move(db), path));

    // Read before anything is written, so a file we must not touch stays
    // exactly as it is.
    // One statement, one snapshot: read apart, another station's schema
    // could commit between the version and the tables and look foreign.
    int64_t version = 0, application = 0, tables = 0;
    {
        Statement header(ledger->db_,
                         "SELECT (SELECT user_version FROM pragma_user_version), "
                         "(SELECT application_id FROM pragma_application_id), "
                         "(SELECT count(*) FROM sqlite_master)");
        // The three values come from a single statement, so they describe one committed state.
        if (header.Next() != Statement::Step::Row) {
            ledger->Fail(header.Error(), error);
            return nullptr;
        }
        version = header.Integer(0);
        application = header.Integer(1);
        tables = header.Integer(2);
    }
    // A nonzero id has to be this one. With id 0, the file counts as a ledger only while it has no
    // schema objects at all: id 0 with 3 tables is some other database and is refused.
    if ((application != 0 && application != kApplicationId) || (application == 0 && tables > 0)) {
        ledger->Fail("this is an SQLite database but not a ledger; it is left as it is", error);
        return nullptr;
    }
    // Refused before the switch to write-ahead logging, which changes the file, so a newer ledger
    // stays untouched.
    if (version > kSqliteSchemaVersion) {
        ledger->Fail("the ledger's schema version is " + std::to_string(version) +
                         ", newer than this program's (" + std::to_string(kSqliteSchemaVersion) +
                         "); it is left as it is: use a newer kestrune-cli",
                     error);
        return nullptr;
    }
    // Stations on one machine share the file: readers never wait for a writer.
    std::string mode;
    if (!SwitchToWriteAheadLog(ledger->db_.Handle(), mode, reason)) {
        ledger->Fail(reason, error);
        return nullptr;
    }
    // Any mode other than wal is refused instead of running without it.
    if (mode != "wal") {
        ledger->Fail("its folder cannot hold a write-ahead log (journal mode " + mode + ")", error);
        return nullptr;
    }
    // Already current: no write transaction is taken.
    if (version == kSqliteSchemaVersion) return ledger;

    // The version is read again under the write lock, because the value read above came from
    // before it.
    Transaction transaction(ledger->db_);
    if (!transaction.Begun(reason) ||
        !QueryInteger(ledger->db_, "PRAGMA user_version", version, reason)) {
        ledger->Fail(reason, error);
        return nullptr;
    }
    // Another process may have made or upgraded the schema meanwhile.
    std::string copy;
    bool changed = true;
    // A new file gets version 1's schema and both upgrade scripts in one Execute, then the id and
    // the version. It ends with the same columns and indexes as an upgraded file.
    if (version == 0) {
        const std::string setup = std::string(kSchema) + kSchemaTo2 + kSchemaTo3 +
                                  "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                  ";" + SetVersion(kSqliteSchemaVersion);
        changed = ledger->db_.Execute(setup.c_str(), reason);
    } else if (version < kSqliteSchemaVersion) {
        changed = ledger->UpgradeFrom(version, copy, reason);
    } else if (version > kSqliteSchemaVersion) {
        ledger->Fail("the ledger's schema version is " + std::to_string(version) +
                         ", newer than this program's (" + std::to_string(kSqliteSchemaVersion) +
                         "); it is left as it is: use a newer kestrune-cli",
                     error);
        return nullptr;
    }
    // Any failure returns, and the Transaction's destructor then rolls back, so the schema changes
    // happen entirely or not at all.
    if (!changed || !transaction.Commit(reason)) {
        // The file is as it was: the copy of it is not needed.
        if (!copy.empty()) RemoveDatabaseFile(copy);
        ledger->Fail(reason, error);
        return nullptr;
    }
    return ledger;
}

// A file at version 1 named ledger.db is copied to ledger.db.v1 and then gets the version 2 and
// version 3 scripts; at version 2 only the version 3 script runs.
bool SqliteLedger::UpgradeFrom(int64_t version, std::string& copyPath, std::string& error) {
    // Kept beside the file before anything changes, from another
    // connection: it reads the last commit, write-ahead log included, and
    // nobody else can commit while this one holds the write lock.
    const std::string copy = path_ + ".v" + std::to_string(version);
    std::string reason;
    // If the copy's file cannot be made, the upgrade stops before anything has changed.
    if (!CreateNewPrivateFile(copy, reason)) {
        error = "before the upgrade to schema version " + std::to_string(kSqliteSchemaVersion) +
                " a copy of the ledger is kept at " + copy + ", and it cannot be made (" + reason +
                "); the ledger is left as it is";
        return false;
    }
    // Set only once the file exists, so Open removes only a copy that this call made.
    copyPath = copy;
    {
        // Both connections close at the end of this block, before the schema changes.
        Database source, target;
        if (!source.Open(path_, reason) || !target.Open(copy, reason)) {
            error = "cannot copy the ledger to " + copy + ": " + reason;
            return false;
        }
        // Without the timeout, the source would fail at once on any lock it meets.
        source.SetBusyTimeout(kBusyTimeoutMs);
        if (!CopyDatabase(source, target, reason)) {
            error = "cannot copy the ledger to " + copy + ": " + reason;
            return false;
        }
    }
    const std::string upgrade =
        std::string(version < 2 ? kSchemaTo2 : "") + kSchemaTo3 + SetVersion(kSqliteSchemaVersion);
    // Runs on db_ inside the caller's open transaction, so Open's commit or rollback decides its
    // fate.
    if (!db_.Execute(upgrade.c_str(), reason)) {
        error = "cannot upgrade the schema to version " + std::to_string(kSqliteSchemaVersion) +
                ": " + reason;
        return false;
    }
    return true;
}

bool SqliteLedger::Fail(const std::string& what, std::string& error) const {
    // Always returns false, so callers can write return Fail(...).
    error = "ledger " + path_ + ": " + what;
    return false;
}

// Returns the number address already holds; otherwise it gives one above the largest number handed
// out, starting at 1 on an empty table. With 4 and 7 held, a new address gets 8.
std::optional<int64_t> SqliteLedger::SequenceFor(const std::string& address, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string reason;
    Transaction transaction(db_);
    if (!transaction.Begun(reason)) {
        Fail(reason, error);
        return std::nullopt;
    }
    int64_t seq = 0;
    {
        Statement held(db_, kHeldSequenceSql);
        held.Bind(1, address);
        switch (held.Next()) {
            case Statement::Step::Row:
                return held.Integer(0);  // nothing written: the rollback ends the read
            case Statement::Step::Done:
                break;
            case Statement::Step::Error:
                Fail(held.Error(), error);
                return std::nullopt;
        }
    }
    if (!QueryInteger(db_, "SELECT coalesce(max(seq), 0) + 1 FROM sequences", seq, reason)) {
        Fail(reason, error);
        return std::nullopt;
    }
    // Nothing is written once the next number would exceed kMaxSequence.
    if (seq > kMaxSequence) {
        Fail("every sequence number up to " + std::to_string(kMaxSequence) + " is given out",
             error);
        return std::nullopt;
    }
    Statement insert(db_, "INSERT INTO sequences (address, seq) VALUES (?1, ?2)");
    insert.Bind(1, address).Bind(2, seq);
    // The max was read and the row is inserted under the write lock taken at BEGIN IMMEDIATE, so
    // two processes cannot draw the same number.
    if (!insert.Run(reason) || !transaction.Commit(reason)) {
        Fail(reason, error);
        return std::nullopt;
    }
    return seq;
}

bool SqliteLedger::HeldSequence(const std::string& address, std::optional<int64_t>& seq,
                                std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared first, so seq is empty after Done and after an error.
    seq.reset();
    // Read only: no transaction, and a single statement is one snapshot.
    Statement held(db_, kHeldSequenceSql);
    held.Bind(1, address);
    switch (held.Next()) {
        case Statement::Step::Row:
            seq = held.Integer(0);
            return true;
        case Statement::Step::Done:
            return true;
        case Statement::Step::Error:
            break;
    }
    return Fail(held.Error(), error);
}

// Returns an empty string when the name is now, or already, held by address; returns the other
// address when someone else holds it, writing nothing; returns nothing on error.
std::optional<std::string> SqliteLedger::ClaimName(const std::string& name,
                                                   const std::string& address, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string reason;
    Transaction transaction(db_);
    if (!transaction.Begun(reason)) {
        Fail(reason, error);
        return std::nullopt;
    }
    {
        Statement holder(db_, "SELECT address FROM names WHERE name = ?1");
        holder.Bind(1, name);
        switch (holder.Next()) {
            case Statement::Step::Row: {
                const std::string owner = holder.Text(0);
                // Returns without a commit; the rollback ends the read.
                return owner == address ? std::string() : owner;
            }
            case Statement::Step::Done:
                break;
            case Statement::Step::Error:
                Fail(holder.Error(), error);
                return std::nullopt;
        }
    }
    Statement insert(db_, "INSERT INTO names (name, address) VALUES (?1, ?2)");
    insert.Bind(1, name).Bind(2, address);
    if (!insert.Run(reason) || !transaction.Commit(reason)) {
        Fail(reason, error);
        return std::nullopt;
    }
    return std::string();
}

bool SqliteLedger::Insert(const Row& row, std::string& error) {
    // Built once, on first use. Insert runs only under RecordAll's lock and transaction.
    static const std::string sql = InsertSql();
    Statement insert(db_, sql.c_str());
    int index = 1;
    for (const Column& column : kRowColumns) column.Bind(insert, index++, row);
    return insert.Run(error);
}

bool SqliteLedger::Record(const Row& row, std::string& error) {
    return RecordAll({row}, error);
}

bool SqliteLedger::RecordAll(const std::vector<Row>& rows, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string reason;
    Transaction transaction(db_);
    // Fail returns false, so each failure both sets error and ends the call.
    if (!transaction.Begun(reason)) return Fail(reason, error);
    for (const Row& row : rows) {
        // The first row that fails stops the loop, and the Transaction's destructor rolls back the
        // rows already inserted.
        if (!Insert(row, reason)) return Fail("cannot store a row: " + reason, error);
    }
    if (!transaction.Commit(reason)) return Fail(reason, error);
    return true;
}

bool SqliteLedger::List(const Filter& filter, std::vector<Row>& rows, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Newest first with a limit (-1: none), turned back to oldest first
    // below. By address or unit, the index on (address, id) or (unit, id)
    // answers it.
    const std::string sql = "SELECT " + SelectedColumns() + " FROM results WHERE " +
                            (filter.address.empty() ? "?1 = ''" : "address = ?1") + " AND " +
                            (filter.unit.empty() ? "?4 = ''" : "unit = ?4") + " AND " +
                            (filter.station.empty() ? "?5 = ''" : "station = ?5") +
                            " AND time >= ?2 ORDER BY id DESC LIMIT ?3";
    // An empty filter still names its parameter, as "?1 = ''", so the parameter numbers stay fixed
    // whatever filters are set. Only column names from this code enter the text; the values are
    // bound.
    Statement select(db_, sql.c_str());
    // A newest of 0 binds LIMIT -1, which SQLite reads as no limit. A newest of 10 takes the 10
    // highest ids.
    select.Bind(1, filter.address)
        .Bind(2, filter.since)
        .Bind(3, filter.newest == 0 ? int64_t{-1} : static_cast<int64_t>(filter.newest))
        .Bind(4, filter.unit)
        .Bind(5, filter.station);
    std::vector<Row> found;
    for (;;) {
        switch (select.Next()) {
            case Statement::Step::Row:
                try {
                    found.push_back(ReadRow(select));
                } catch (const UnknownOutcome& unknown) {
                    return Fail(unknown.what(), error);
                }
                continue;
            case Statement::Step::Done:
                // rows is replaced only on success, with the newest-first rows reversed to oldest
                // first.
                rows.assign(found.rbegin(), found.rend());
                return true;
            case Statement::Step::Error:
                return Fail(select.Error(), error);
        }
    }
}

}  // namespace ledger
