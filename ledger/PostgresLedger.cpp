#include "ledger/PostgresLedger.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <utility>

#include <nlohmann/json.hpp>

#include "ledger/PasswordFile.h"
#include "ledger/ServerUri.h"

namespace ledger {
namespace {

// The number an address holds, drawn or looked up.
const char kHeldSequenceSql[] = "SELECT seq FROM sequences WHERE address = $1";

// Advisory locks of this program: its first key, and what the second guards.
constexpr int kLockSpace = 0x4b455354;
constexpr int kLockSchema = 1;
constexpr int kLockNumbers = 2;
// Rows sent per spool transaction, so that another process's Keep does not
// wait long for the file.
constexpr size_t kPushBatch = 100;
// Addresses whose numbers and names are known without asking the server.
constexpr size_t kHeldKept = 256;

const char* const kSchema[] = {
    "CREATE TABLE schema_version (version integer NOT NULL)",
    "CREATE TABLE sequences (address text PRIMARY KEY, seq bigint NOT NULL UNIQUE)",
    "CREATE TABLE names (name text PRIMARY KEY, address text NOT NULL)",
    "CREATE TABLE results ("
    " id bigserial PRIMARY KEY, uid uuid NOT NULL UNIQUE, time timestamptz NOT NULL,"
    " station text NOT NULL, slot text NOT NULL, port text NOT NULL, usb_id text NOT NULL,"
    " usb_serial text NOT NULL, usb_location text NOT NULL, address text NOT NULL,"
    " firmware text NOT NULL, command text NOT NULL, profile text NOT NULL,"
    " profile_sha256 text NOT NULL, seq bigint, name text NOT NULL, result text NOT NULL,"
    " changes jsonb NOT NULL, pin_changed boolean NOT NULL, message text NOT NULL,"
    " backup text NOT NULL, seconds double precision NOT NULL)",
    "CREATE INDEX results_by_address ON results (address, id)",
    "CREATE INDEX results_by_time ON results (time, id)",
};

// Version 2: the unit's code and the operator. A new database gets them the
// same way; rows from a station of version 1 still running get empty
// values.
const std::vector<std::string> kSchemaTo2 = {
    "ALTER TABLE results ADD COLUMN unit text NOT NULL DEFAULT ''",
    "ALTER TABLE results ADD COLUMN operator text NOT NULL DEFAULT ''",
    "CREATE INDEX results_by_unit ON results (unit, id)",
    "UPDATE schema_version SET version = 2",
};

// Version 3: the number and the name each in one statement. The numbering's
// lock is held inside the server only, never across a round trip to a
// station. A number is one above every number drawn; an address keeps its
// own; none is drawn above the highest given (held_seq is then null).
// A draw's commit does not wait for the disk, so that the lock is not held
// through a flush: the claim of the name that follows it (before anything
// is written to the adapter) always commits to the disk, and with it every
// draw before it. A draw a crash takes before that was never written to an
// adapter. The names an address holds come back with a number it held.
const std::vector<std::string> kSchemaTo3 = {
    "CREATE INDEX names_by_address ON names (address)",
    "CREATE FUNCTION kestrune_sequence_for(wanted text, highest bigint, OUT held_seq bigint,"
    " OUT held_names text) LANGUAGE plpgsql AS $body$"
    " BEGIN"
    " SELECT s.seq INTO held_seq FROM sequences s WHERE s.address = wanted;"
    " IF held_seq IS NULL THEN"
    " PERFORM pg_advisory_xact_lock(" +
        std::to_string(kLockSpace) + ", " + std::to_string(kLockNumbers) +
        ");"
        " SELECT s.seq INTO held_seq FROM sequences s WHERE s.address = wanted;"
        " END IF;"
        " IF held_seq IS NULL THEN"
        " SELECT coalesce(max(s.seq), 0) + 1 INTO held_seq FROM sequences s;"
        " IF held_seq > highest THEN"
        " held_seq := NULL;"
        " RETURN;"
        " END IF;"
        " PERFORM set_config('synchronous_commit', 'off', true);"
        " INSERT INTO sequences (address, seq) VALUES (wanted, held_seq);"
        " held_names := '[]';"
        " RETURN;"
        " END IF;"
        " SELECT coalesce(json_agg(n.name), '[]')::text INTO held_names"
        " FROM names n WHERE n.address = wanted;"
        " END"
        " $body$",
    // The address that holds the name once it is claimed: the claimant's,
    // or that of whoever took it first. Its commit goes to the disk even
    // when it changes nothing (the transaction id makes it), and with it
    // the draw before it.
    "CREATE FUNCTION kestrune_claim_name(wanted text, claimant text) RETURNS text"
    " LANGUAGE plpgsql AS $body$"
    " DECLARE"
    " holder text;"
    " BEGIN"
    " PERFORM txid_current();"
    " INSERT INTO names (name, address) VALUES (wanted, claimant)"
    " ON CONFLICT (name) DO NOTHING;"
    " SELECT n.address INTO holder FROM names n WHERE n.name = wanted;"
    " RETURN holder;"
    " END"
    " $body$",
    "UPDATE schema_version SET version = 3",
};

// Version 4: the proof over the air, null where none ran.
const std::vector<std::string> kSchemaTo4 = {
    "ALTER TABLE results ADD COLUMN proof_seconds double precision",
    "ALTER TABLE results ADD COLUMN proof_bytes bigint",
    "UPDATE schema_version SET version = 4",
};

// The statements that bring a ledger of each version to the next; a new
// database gets them all after version 1's tables.
const std::vector<std::string>* const kUpgrades[] = {&kSchemaTo2, &kSchemaTo3, &kSchemaTo4};
constexpr int64_t kFirstUpgraded = 2;
static_assert(kFirstUpgraded + std::size(kUpgrades) - 1 == PostgresLedger::kSchemaVersion,
              "every version has its upgrade");

// The upgrade from version `from` as its owner types it into psql.
std::string UpgradeScript(int64_t from) {
    std::string script = "BEGIN;";
    for (int64_t version = std::max(from + 1, kFirstUpgraded);
         version <= PostgresLedger::kSchemaVersion; ++version) {
        for (const std::string& statement : *kUpgrades[version - kFirstUpgraded]) {
            script += " " + statement + ";";
        }
    }
    return script + " COMMIT;";
}

std::string NewUid() {
    std::random_device random;
    unsigned char bytes[16];
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
    bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    char text[37];
    snprintf(text, sizeof text,
             "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
             bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
             bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::optional<std::string> Nonempty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// The row's columns after id, in one place: the insert and the select are
// built from this table, so a column cannot be left out of one of them.
struct Column {
    const char* name;
    const char* selected;     // the expression read; nullptr: the column itself
    const char* placeholder;  // the value written, with $ for its parameter
    std::string Row::*text;   // a text column; else value and read
    std::optional<std::string> (*value)(const Row& row);
    void (*read)(const std::string& text, bool null, Row& row);
};

const Column kRowColumns[] = {
    {"time", "to_char(time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')",
     "coalesce($::timestamptz, now())", nullptr, [](const Row& row) { return Nonempty(row.time); },
     [](const std::string& text, bool, Row& row) { row.time = text; }},
    {"station", nullptr, "$", &Row::station, nullptr, nullptr},
    {"slot", nullptr, "$", &Row::slot, nullptr, nullptr},
    {"port", nullptr, "$", &Row::port, nullptr, nullptr},
    {"usb_id", nullptr, "$", &Row::usbId, nullptr, nullptr},
    {"usb_serial", nullptr, "$", &Row::usbSerial, nullptr, nullptr},
    {"usb_location", nullptr, "$", &Row::usbLocation, nullptr, nullptr},
    {"address", nullptr, "$", &Row::address, nullptr, nullptr},
    {"firmware", nullptr, "$", &Row::firmware, nullptr, nullptr},
    {"command", nullptr, "$", &Row::command, nullptr, nullptr},
    {"profile", nullptr, "$", &Row::profile, nullptr, nullptr},
    {"profile_sha256", nullptr, "$", &Row::profileSha256, nullptr, nullptr},
    {"seq", nullptr, "$::bigint", nullptr,
     [](const Row& row) {
         return row.seq ? std::optional<std::string>(std::to_string(*row.seq)) : std::nullopt;
     },
     [](const std::string& text, bool null, Row& row) {
         if (!null) row.seq = strtoll(text.c_str(), nullptr, 10);
     }},
    {"name", nullptr, "$", &Row::name, nullptr, nullptr},
    {"unit", nullptr, "$", &Row::unit, nullptr, nullptr},
    {"operator", nullptr, "$", &Row::operatorName, nullptr, nullptr},
    {"result", nullptr, "$", nullptr,
     [](const Row& row) { return std::optional<std::string>(OutcomeName(row.result)); },
     [](const std::string& text, bool, Row& row) { row.result = StoredOutcome(text); }},
    {"changes", "changes::text", "$::jsonb", nullptr,
     [](const Row& row) { return std::optional<std::string>(nlohmann::json(row.changes).dump()); },
     [](const std::string& text, bool, Row& row) {
         const nlohmann::json changes = nlohmann::json::parse(text, nullptr, false);
         if (!changes.is_array()) return;
         for (const nlohmann::json& change : changes) {
             if (change.is_string()) row.changes.push_back(change.get<std::string>());
         }
     }},
    {"pin_changed", nullptr, "$::boolean", nullptr,
     [](const Row& row) { return std::optional<std::string>(row.pinChanged ? "t" : "f"); },
     [](const std::string& text, bool, Row& row) { row.pinChanged = text == "t"; }},
    {"message", nullptr, "$", &Row::message, nullptr, nullptr},
    {"backup", nullptr, "$", &Row::backup, nullptr, nullptr},
    {"seconds", nullptr, "$::double precision", nullptr,
     [](const Row& row) {
         char seconds[32];
         snprintf(seconds, sizeof seconds, "%.6f", row.seconds);
         return std::optional<std::string>(seconds);
     },
     [](const std::string& text, bool, Row& row) { row.seconds = strtod(text.c_str(), nullptr); }},
    {"proof_seconds", nullptr, "$::double precision", nullptr,
     [](const Row& row) {
         if (!row.proofSeconds) return std::optional<std::string>();
         char seconds[32];
         snprintf(seconds, sizeof seconds, "%.6f", *row.proofSeconds);
         return std::optional<std::string>(seconds);
     },
     [](const std::string& text, bool null, Row& row) {
         if (!null) row.proofSeconds = strtod(text.c_str(), nullptr);
     }},
    {"proof_bytes", nullptr, "$::bigint", nullptr,
     [](const Row& row) {
         return row.proofBytes ? std::optional<std::string>(std::to_string(*row.proofBytes))
                               : std::nullopt;
     },
     [](const std::string& text, bool null, Row& row) {
         if (!null) row.proofBytes = strtoll(text.c_str(), nullptr, 10);
     }},
};

// "id, to_char(time ...), station, ...": what a SELECT reads, id first.
std::string SelectedColumns() {
    std::string names = "id";
    for (const Column& column : kRowColumns) {
        names += std::string(", ") + (column.selected ? column.selected : column.name);
    }
    return names;
}

// The insert's column names and values, its parameters from $2 on ($1 is
// the uid).
std::string InsertSql() {
    std::string names = "uid", values = "$1::uuid";
    int parameter = 2;
    for (const Column& column : kRowColumns) {
        names += std::string(", ") + column.name;
        std::string value = column.placeholder;
        value.replace(value.find('$'), 1, "$" + std::to_string(parameter++));
        values += ", " + value;
    }
    return "INSERT INTO results (" + names + ") VALUES (" + values +
           ") ON CONFLICT (uid) DO NOTHING";
}

}  // namespace

bool RefusedForGood(const ServerFailure& failure) {
    if (failure.unreachable || failure.sqlState.size() != 5) return false;
    // 22 data exception, 23 integrity constraint, 42 access rule or
    // syntax (insufficient privilege, undefined table or column).
    const std::string sqlClass = failure.sqlState.substr(0, 2);
    return sqlClass == "22" || sqlClass == "23" || sqlClass == "42";
}

// One pooled connection for one call: the first idle one, waited for
// while every one is in use. While the server has lately refused another
// connection (one of fifty stations too many), only the open ones are
// taken.
class PostgresLedger::Lease {
public:
    explicit Lease(PostgresLedger& ledger) : ledger_(ledger) {
        std::unique_lock<std::mutex> lock(ledger_.poolMutex_);
        ledger_.poolFreed_.wait(lock, [&] { return Take(false); });
        // Those unused the longest wait at the front: one unused a while is
        // closed, and opened again when calls overlap again.
        const auto now = std::chrono::steady_clock::now();
        for (Idle& idle : ledger_.idle_) {
            if (now - idle.since > std::chrono::seconds(kIdleCloseSeconds)) {
                idle.link->Close();
                ledger_.open_[idle.link] = false;
            }
        }
    }
    ~Lease() {
        Give();
        // All: a waiter that takes open ones only may not take this one.
        ledger_.poolFreed_.notify_all();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ServerConnection& operator*() const { return *link_; }
    ServerConnection* operator->() const { return link_; }

    // This one could not be opened: an open one in its place, waited for
    // while in use. False when none is open.
    bool TakeOpenInstead() {
        std::unique_lock<std::mutex> lock(ledger_.poolMutex_);
        ledger_.fullUntil_ =
            std::chrono::steady_clock::now() + std::chrono::seconds(kIdleCloseSeconds);
        GiveLocked();
        ledger_.poolFreed_.notify_all();
        ledger_.poolFreed_.wait(lock, [&] { return Take(true); });
        // The open one may have lost its connection meanwhile.
        return link_->Connected();
    }

private:
    // With the pool's lock: takes an idle link that may be used now.
    bool Take(bool openOnly) {
        if (ledger_.idle_.empty()) return false;
        const bool anyOpen = std::any_of(ledger_.open_.begin(), ledger_.open_.end(),
                                         [](const auto& known) { return known.second; });
        if (!anyOpen) openOnly = false;
        if (std::chrono::steady_clock::now() < ledger_.fullUntil_ && anyOpen) openOnly = true;
        for (auto idle = ledger_.idle_.rbegin(); idle != ledger_.idle_.rend(); ++idle) {
            if (openOnly && !ledger_.open_[idle->link]) continue;
            link_ = idle->link;
            ledger_.idle_.erase(std::next(idle).base());
            return true;
        }
        return false;
    }
    void Give() {
        std::lock_guard<std::mutex> lock(ledger_.poolMutex_);
        GiveLocked();
    }
    void GiveLocked() {
        ledger_.open_[link_] = link_->Connected();
        ledger_.idle_.push_back({link_, std::chrono::steady_clock::now()});
        link_ = nullptr;
    }

    PostgresLedger& ledger_;
    ServerConnection* link_ = nullptr;
};

PostgresLedger::PostgresLedger(std::string uri, std::string shown, std::string spoolPath)
    : uri_(std::move(uri)), shown_(std::move(shown)), spoolPath_(std::move(spoolPath)) {
    for (size_t i = 0; i < kConnections; ++i) {
        connections_.push_back(std::make_unique<ServerConnection>());
        idle_.push_back({connections_.back().get(), std::chrono::steady_clock::now()});
    }
}

PostgresLedger::~PostgresLedger() = default;

std::unique_ptr<PostgresLedger> PostgresLedger::Open(const std::string& uri,
                                                     const std::string& spoolPath,
                                                     bool allowOffline, ServerFailure& failure) {
    failure = ServerFailure();
    const ServerTarget target = ParseServerUri(uri);
    if (!target.valid) {
        failure.message = "ledger: not a connection URI that libpq takes: " + target.reason;
        return nullptr;
    }
    if (target.hasPassword) {
        failure.message = std::string("ledger: the connection URI carries a password; put it in ") +
                          kPasswordFile + " or PGPASSWORD instead";
        return nullptr;
    }
    std::unique_ptr<PostgresLedger> ledger(new PostgresLedger(uri, target.shown, spoolPath));
    {
        Lease link(*ledger);
        if (!ledger->Connect(link, failure)) {
            if (!failure.unreachable || !allowOffline) {
                failure.message = ledger->Text(failure);
                return nullptr;
            }
            failure = ServerFailure();
        }
    }
    return ledger;
}

std::string PostgresLedger::Text(const ServerFailure& failure) const {
    // A password from the environment is never echoed by libpq; scrubbed
    // anyway, as these texts reach the board and the page.
    const char* password = getenv("PGPASSWORD");
    const std::string text = Scrubbed(failure.message, password ? password : "");
    return failure.unreachable ? "ledger unreachable (" + shown_ + "): " + text
                               : "ledger " + shown_ + ": " + text;
}

bool PostgresLedger::Connect(Lease& link, ServerFailure& failure) {
    if (link->Connected()) return true;
    if (link->Connect(uri_, failure) && CheckSchema(*link, failure)) return true;
    if (!failure.unreachable) link->Close();
    // A server out of connections for another one of this program still
    // serves its open one: the call waits for that.
    return link.TakeOpenInstead();
}

bool PostgresLedger::CheckSchema(ServerConnection& link, ServerFailure& failure) {
    const std::string space = std::to_string(kLockSpace);
    if (!link.Exec("BEGIN", {}, failure)) return false;
    // Two stations meeting an empty database (or one of an older version)
    // change it once: the second finds it done.
    if (!link.Exec("SELECT pg_advisory_xact_lock($1::integer, $2::integer)",
                   {space, std::to_string(kLockSchema)}, failure)) {
        link.Rollback();
        return false;
    }
    ServerResult exists =
        link.Exec("SELECT to_regclass('schema_version') IS NOT NULL", {}, failure);
    if (!exists) {
        link.Rollback();
        return false;
    }
    if (exists.Text(0, 0) == "t") {
        ServerResult version = link.Exec("SELECT max(version) FROM schema_version", {}, failure);
        if (!version) {
            link.Rollback();
            return false;
        }
        const int64_t known = version.Null(0, 0) ? 0 : version.Number(0, 0);
        if (known == kSchemaVersion) {
            link.Rollback();
            return true;
        }
        if (known >= 1 && known < kSchemaVersion) return Upgrade(link, known, failure);
        link.Rollback();
        if (known > kSchemaVersion) {
            failure = {false,
                       "the ledger's schema is version " + std::to_string(known) +
                           ", newer than this program knows (" + std::to_string(kSchemaVersion) +
                           "); it is left as it is: update kestrune",
                       ""};
            return false;
        }
        failure = {false,
                   "the ledger's schema has no version this program knows (" +
                       std::to_string(known) + "); it is left as it is",
                   ""};
        return false;
    }
    for (const char* statement : kSchema) {
        if (!link.Exec(statement, {}, failure)) {
            link.Rollback();
            if (!failure.unreachable) {
                failure.message =
                    "the ledger's tables are missing and cannot be created: " + failure.message;
            }
            return false;
        }
    }
    if (!link.Exec("INSERT INTO schema_version (version) VALUES (1)", {}, failure)) {
        link.Rollback();
        return false;
    }
    return Upgrade(link, 1, failure);
}

bool PostgresLedger::Upgrade(ServerConnection& link, int64_t from, ServerFailure& failure) {
    // Within CheckSchema's transaction, under its lock.
    for (int64_t version = from + 1; version <= kSchemaVersion; ++version) {
        for (const std::string& statement : *kUpgrades[version - kFirstUpgraded]) {
            if (link.Exec(statement.c_str(), {}, failure)) continue;
            link.Rollback();
            // 42501 insufficient privilege: ALTER TABLE needs the tables'
            // owner, CREATE FUNCTION the right to create in the schema.
            if (failure.sqlState == "42501") {
                failure.message = "the ledger's schema is version " + std::to_string(from) +
                                  " and this program needs " + std::to_string(kSchemaVersion) +
                                  "; this user may not upgrade it (" + failure.message +
                                  "). The database's owner runs once: " + UpgradeScript(from);
            } else if (!failure.unreachable) {
                failure.message = "cannot upgrade the ledger's schema to version " +
                                  std::to_string(kSchemaVersion) + ": " + failure.message;
            }
            return false;
        }
    }
    if (!link.Exec("COMMIT", {}, failure)) {
        link.Rollback();
        return false;
    }
    return true;
}

std::optional<int64_t> PostgresLedger::KnownSequence(const std::string& address) {
    std::lock_guard<std::mutex> lock(heldMutex_);
    const auto held = held_.find(address);
    if (held == held_.end() || !held->second.durable) return std::nullopt;
    return held->second.seq;
}

std::optional<int64_t> PostgresLedger::SequenceFor(const std::string& address, std::string& error) {
    if (std::optional<int64_t> known = KnownSequence(address)) return known;
    Lease link(*this);
    ServerFailure failure;
    if (!Connect(link, failure)) {
        error = Text(failure);
        return std::nullopt;
    }
    ServerResult drawn =
        link->Exec("SELECT held_seq, held_names FROM kestrune_sequence_for($1, $2::bigint)",
                   {address, std::to_string(kMaxSequence)}, failure);
    if (!drawn) {
        error = Text(failure);
        return std::nullopt;
    }
    if (drawn.Null(0, 0)) {
        error = "ledger " + shown_ + ": every sequence number up to " +
                std::to_string(kMaxSequence) + " is given out";
        return std::nullopt;
    }
    const nlohmann::json names = nlohmann::json::parse(drawn.Text(0, 1), nullptr, false);
    std::vector<std::string> held;
    if (names.is_array()) {
        for (const nlohmann::json& name : names) {
            if (name.is_string()) held.push_back(name.get<std::string>());
        }
    }
    const int64_t seq = drawn.Number(0, 0);
    {
        std::lock_guard<std::mutex> lock(heldMutex_);
        // A name held was claimed after the number, and its commit went to
        // the disk with the number's.
        const bool durable = !held.empty();
        if (held_.insert_or_assign(address, Held{seq, std::move(held), durable}).second) {
            heldOrder_.push_back(address);
        }
        // The slots' addresses of late are enough to know.
        if (heldOrder_.size() > kHeldKept) {
            held_.erase(heldOrder_.front());
            heldOrder_.pop_front();
        }
    }
    return seq;
}

bool PostgresLedger::HeldSequence(const std::string& address, std::optional<int64_t>& seq,
                                  std::string& error) {
    seq = KnownSequence(address);
    if (seq) return true;
    Lease link(*this);
    ServerFailure failure;
    if (!Connect(link, failure)) {
        error = Text(failure);
        return false;
    }
    ServerResult held = link->Exec(kHeldSequenceSql, {address}, failure);
    if (!held) {
        error = Text(failure);
        return false;
    }
    if (held.Rows() > 0) seq = held.Number(0, 0);
    return true;
}

std::optional<std::string> PostgresLedger::ClaimName(const std::string& name,
                                                     const std::string& address,
                                                     std::string& error) {
    {
        std::lock_guard<std::mutex> lock(heldMutex_);
        const auto held = held_.find(address);
        if (held != held_.end() && std::find(held->second.names.begin(), held->second.names.end(),
                                             name) != held->second.names.end()) {
            return std::string();
        }
    }
    Lease link(*this);
    ServerFailure failure;
    if (!Connect(link, failure)) {
        error = Text(failure);
        return std::nullopt;
    }
    ServerResult holder =
        link->Exec("SELECT kestrune_claim_name($1, $2)", {name, address}, failure);
    if (!holder || holder.Rows() == 0 || holder.Null(0, 0)) {
        error = holder ? "ledger " + shown_ + ": the name " + name + " vanished while claimed"
                       : Text(failure);
        return std::nullopt;
    }
    const std::string owner = holder.Text(0, 0);
    if (owner != address) return owner;
    std::lock_guard<std::mutex> lock(heldMutex_);
    if (const auto held = held_.find(address); held != held_.end()) {
        held->second.names.push_back(name);
        held->second.durable = true;  // this claim's commit flushed the draw
    }
    return std::string();
}

uint64_t PostgresLedger::RoundTrips() {
    std::lock_guard<std::mutex> lock(poolMutex_);
    uint64_t sent = 0;
    for (const std::unique_ptr<ServerConnection>& connection : connections_) {
        sent += connection->Sent();
    }
    return sent;
}

bool PostgresLedger::InsertRow(ServerConnection& link, const std::string& uid, const Row& row,
                               ServerFailure& failure) {
    static const std::string sql = InsertSql();
    std::vector<std::optional<std::string>> values = {uid};
    for (const Column& column : kRowColumns) {
        values.push_back(column.text ? std::optional<std::string>(row.*column.text)
                                     : column.value(row));
    }
    // The uid makes a second sending of the same row (after a crash between
    // the insert and the spool's update, or an answer that never came) a
    // no-op.
    return static_cast<bool>(link.Exec(sql.c_str(), values, failure));
}

RowSpool* PostgresLedger::Spool(bool create, std::string& error) {
    if (spool_) return spool_.get();
    struct stat status;
    if (!create && stat(spoolPath_.c_str(), &status) != 0) return nullptr;
    spool_ = RowSpool::Open(spoolPath_, error);
    return spool_.get();
}

bool PostgresLedger::Record(const Row& row, std::string& error) {
    std::lock_guard<std::mutex> lock(spoolMutex_);
    error.clear();
    const std::string uid = NewUid();
    size_t sent = 0;
    std::string pushError;
    // Rows that wait go first, so that the server holds them in order.
    const bool earlierSent = PushLocked(sent, pushError);
    ServerFailure failure;
    std::string refused;
    if (earlierSent) {
        Lease link(*this);
        if (Connect(link, failure) && InsertRow(*link, uid, row, failure)) return true;
        pushError = Text(failure);
        if (RefusedForGood(failure)) refused = pushError;
    }
    std::string spoolError;
    RowSpool* spool = Spool(true, spoolError);
    if (!spool || !spool->Keep(shown_, uid, row, spoolError, refused)) {
        error = pushError + "; the row is lost: " + spoolError;
        return false;
    }
    if (!refused.empty()) {
        const int64_t aside = spool->CountRefused(shown_, spoolError);
        error = pushError + "; the row is set aside in " + spool->Path() + " (" +
                std::to_string(aside) + " set aside: kestrune-cli ledger push --retry-refused)";
        return false;
    }
    const int64_t waiting = spool->Count(shown_, spoolError);
    error = pushError + "; the row waits in " + spool->Path() + " (" + std::to_string(waiting) +
            " waiting)";
    return true;
}

bool PostgresLedger::PushLocked(size_t& sent, std::string& error) {
    sent = 0;
    error.clear();
    RowSpool* spool = Spool(false, error);
    if (!spool) return error.empty();
    for (;;) {
        if (!spool->Begin(error)) return false;
        std::vector<SpooledRow> rows;
        if (!spool->Rows(shown_, rows, error)) {
            spool->Rollback();
            return false;
        }
        if (rows.empty()) {
            spool->Rollback();
            return true;
        }
        ServerFailure failure;
        Lease link(*this);
        bool allSent = Connect(link, failure);
        size_t batch = 0;
        size_t tried = 0;  // sent or set aside
        for (const SpooledRow& kept : rows) {
            if (!allSent || tried == kPushBatch) break;
            ++tried;
            allSent = InsertRow(*link, kept.uid, kept.row, failure);
            if (!allSent && RefusedForGood(failure)) {
                // It would block every row after it for ever.
                if (!spool->SetAside(kept.order, Text(failure), error)) {
                    spool->Rollback();
                    return false;
                }
                allSent = true;
                continue;
            }
            if (allSent && !spool->Remove(kept.order, error)) {
                spool->Rollback();
                return false;
            }
            if (allSent) ++batch;
        }
        if (!spool->Commit(error)) {
            spool->Rollback();
            return false;
        }
        sent += batch;
        if (!allSent) {
            error = Text(failure);
            return false;
        }
    }
}

bool PostgresLedger::Push(size_t& sent, std::string& error) {
    std::lock_guard<std::mutex> lock(spoolMutex_);
    return PushLocked(sent, error);
}

size_t PostgresLedger::Waiting() {
    std::lock_guard<std::mutex> lock(spoolMutex_);
    std::string error;
    RowSpool* spool = Spool(false, error);
    if (!spool) return 0;
    const int64_t count = spool->Count(shown_, error);
    return count > 0 ? static_cast<size_t>(count) : 0;
}

size_t PostgresLedger::Refused() {
    std::lock_guard<std::mutex> lock(spoolMutex_);
    std::string error;
    RowSpool* spool = Spool(false, error);
    if (!spool) return 0;
    const int64_t count = spool->CountRefused(shown_, error);
    return count > 0 ? static_cast<size_t>(count) : 0;
}

bool PostgresLedger::RefusedRows(std::vector<RefusedRow>& rows, std::string& error) {
    std::lock_guard<std::mutex> lock(spoolMutex_);
    rows.clear();
    error.clear();
    RowSpool* spool = Spool(false, error);
    if (!spool) return error.empty();
    std::vector<SpooledRow> kept;
    if (!spool->RefusedRows(shown_, kept, error)) return false;
    for (SpooledRow& one : kept) rows.push_back({std::move(one.row), std::move(one.refused)});
    return true;
}

bool PostgresLedger::PutBackRefused(size_t& count, std::string& error) {
    std::lock_guard<std::mutex> lock(spoolMutex_);
    count = 0;
    error.clear();
    RowSpool* spool = Spool(false, error);
    if (!spool) return error.empty();
    int64_t putBack = 0;
    if (!spool->PutBack(shown_, putBack, error)) return false;
    count = static_cast<size_t>(putBack);
    return true;
}

bool PostgresLedger::UnitHolder(const std::string& unit, std::optional<std::string>& address,
                                std::string& error) {
    address.reset();
    error.clear();
    if (unit.empty()) return true;
    {
        std::lock_guard<std::mutex> lock(spoolMutex_);
        RowSpool* spool = Spool(false, error);
        if (!spool && !error.empty()) return false;
        std::vector<SpooledRow> kept;
        if (spool && !spool->AllRows(shown_, kept, error)) return false;
        for (auto one = kept.rbegin(); one != kept.rend(); ++one) {
            if (one->row.unit == unit && HoldsUnit(one->row)) {
                address = one->row.address;
                return true;
            }
        }
    }
    return Ledger::UnitHolder(unit, address, error);
}

bool PostgresLedger::List(const Filter& filter, std::vector<Row>& rows, std::string& error) {
    Lease link(*this);
    rows.clear();
    ServerFailure failure;
    if (!Connect(link, failure)) {
        error = Text(failure);
        return false;
    }
    const std::string sql = "SELECT * FROM (SELECT " + SelectedColumns() +
                            " FROM results WHERE ($1::text IS NULL OR address = $1) AND "
                            "($2::timestamptz IS NULL OR time >= $2::timestamptz) AND "
                            "($4::text IS NULL OR unit = $4) AND "
                            "($5::text IS NULL OR station = $5) "
                            "ORDER BY id DESC LIMIT $3::bigint) newest ORDER BY id";
    ServerResult result = link->Exec(
        sql.c_str(),
        {Nonempty(filter.address), Nonempty(filter.since),
         filter.newest ? std::optional<std::string>(std::to_string(filter.newest)) : std::nullopt,
         Nonempty(filter.unit), Nonempty(filter.station)},
        failure);
    if (!result) {
        error = Text(failure);
        return false;
    }
    for (int i = 0; i < result.Rows(); ++i) {
        Row row;
        row.id = result.Number(i, 0);
        int index = 1;
        for (const Column& column : kRowColumns) {
            const std::string text = result.Text(i, index);
            if (column.text) {
                row.*column.text = text;
            } else {
                try {
                    column.read(text, result.Null(i, index), row);
                } catch (const UnknownOutcome& unknown) {
                    error = unknown.what();
                    return false;
                }
            }
            ++index;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

}  // namespace ledger
