/*
 * Wraps SQLite's C handles in owning types. Database owns one connection and closes it when
 * destroyed or moved over. Statement holds a reference to its Database, so that Database must
 * outlive it; a failed bind is recorded, and Next() then refuses to step. Transaction issues BEGIN
 * IMMEDIATE when constructed and rolls back in its destructor unless Commit() succeeded.
 * SwitchToWriteAheadLog and CopyDatabase act on whole connections and are used when a file is set
 * up or upgraded.
 */
#include "ledger/Sqlite.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>
#include <utility>

namespace ledger {

bool SwitchToWriteAheadLog(sqlite3* db, std::string& mode, std::string& error) {
    constexpr int kRetryMs = 10;
    // Retries every 10 ms and counts only the time slept, so with kBusyTimeoutMs at 5000 it gives
    // up after 500 sleeps; time spent in prepare and step is not counted.
    for (int waited = 0;; waited += kRetryMs) {
        sqlite3_stmt* wal = nullptr;
        int status = sqlite3_prepare_v2(db, "PRAGMA journal_mode = WAL", -1, &wal, nullptr);
        if (status == SQLITE_OK) status = sqlite3_step(wal);
        if (status == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(wal, 0);
            // The row holds the journal mode now in force, which may not be the one asked for, so
            // the caller has to check it.
            mode = text ? reinterpret_cast<const char*>(text) : "";
            sqlite3_finalize(wal);
            return true;
        }
        error = sqlite3_errmsg(db);
        sqlite3_finalize(wal);
        // Masking to the low byte maps extended busy codes back to SQLITE_BUSY; any other failure
        // returns at once.
        if ((status & 0xFF) != SQLITE_BUSY || waited >= kBusyTimeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    }
}

Database::~Database() {
    if (db_) sqlite3_close_v2(db_);
}

// The moved-from object keeps a null handle, so its destructor closes nothing.
Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
    // Without this check, self-assignment would close the handle and then keep it.
    if (this != &other) {
        if (db_) sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

bool Database::Open(const std::string& path, std::string& error) {
    sqlite3* db = nullptr;
    const int status =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (status != SQLITE_OK) {
        // The open can hand back a handle even when it fails; its message is more precise than the
        // status text, and the handle still has to be closed.
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(status);
        sqlite3_close_v2(db);
        return false;
    }
    // Extended codes make statuses and messages finer; SwitchToWriteAheadLog masks them back for
    // its busy test.
    sqlite3_extended_result_codes(db, 1);
    *this = Database();
    // The move-assignment from an empty Database just above closes any earlier connection before
    // the new handle is taken.
    db_ = db;
    return true;
}

bool Database::Execute(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    // sqlite3_exec's own message comes first; SQLite allocates it, so it is released with
    // sqlite3_free, which accepts null.
    error = message ? message : LastError();
    sqlite3_free(message);
    return false;
}

void Database::SetBusyTimeout(int milliseconds) {
    // Applies to every later statement on this connection.
    sqlite3_busy_timeout(db_, milliseconds);
}

std::string Database::LastError() const {
    return db_ ? sqlite3_errmsg(db_) : "no database";
}

Statement::Statement(const Database& db, const char* sql) : db_(db) {
    // A failed prepare leaves stmt_ null: Prepared() reports it, Bind does nothing and Next()
    // returns Error.
    if (sqlite3_prepare_v2(db.Handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so text may be destroyed before the step; the
    // explicit length keeps embedded NUL bytes.
    if (stmt_ && sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT) != SQLITE_OK) {
        // The failure is remembered rather than returned, so binds can be chained; bound_ is never
        // reset.
        bound_ = false;
    }
    return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
    if (stmt_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) bound_ = false;
    return *this;
}

Statement& Statement::Bind(int index, double value) {
    if (stmt_ && sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) bound_ = false;
    return *this;
}

Statement& Statement::Bind(int index, const std::optional<int64_t>& value) {
    // A present value goes through the plain overload; an empty one binds SQL NULL.
    if (value) return Bind(index, *value);
    if (stmt_ && sqlite3_bind_null(stmt_, index) != SQLITE_OK) bound_ = false;
    return *this;
}

Statement& Statement::Bind(int index, const std::optional<double>& value) {
    if (value) return Bind(index, *value);
    if (stmt_ && sqlite3_bind_null(stmt_, index) != SQLITE_OK) bound_ = false;
    return *this;
}

Statement::Step Statement::Next() {
    // An unprepared statement, or one with a failed bind, never reaches sqlite3_step.
    if (!stmt_ || !bound_) return Step::Error;
    switch (sqlite3_step(stmt_)) {
        case SQLITE_ROW:
            return Step::Row;
        case SQLITE_DONE:
            return Step::Done;
        default:
            return Step::Error;
    }
}

bool Statement::Run(std::string& error) {
    // A row counts as failure here, because Run is only for statements that give none.
    if (Next() == Step::Done) return true;
    error = Error();
    return false;
}

std::string Statement::Error() const {
    if (stmt_ && !bound_) return "a value could not be bound: " + db_.LastError();
    return db_.LastError();
}

std::string Statement::Text(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    // NULL reads as an empty string. The length is asked after the text, so it is the byte count
    // of that UTF-8 text.
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

int64_t Statement::Integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::Real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

bool CopyDatabase(const Database& source, const Database& copy, std::string& error) {
    // Copies from source's main database into copy's main database.
    sqlite3_backup* backup = sqlite3_backup_init(copy.Handle(), "main", source.Handle(), "main");
    if (!backup) {
        error = copy.LastError();
        return false;
    }
    // All pages in one step: one read transaction on the source, so the
    // copy is one moment of it.
    const int stepped = sqlite3_backup_step(backup, -1);
    // finish runs whatever the step returned: it frees the backup object, and its status carries
    // errors from the destination.
    const int finished = sqlite3_backup_finish(backup);
    if (stepped == SQLITE_DONE && finished == SQLITE_OK) return true;
    // A step failure is reported first; otherwise the destination connection explains why finish
    // failed.
    error = stepped != SQLITE_DONE ? sqlite3_errstr(stepped) : copy.LastError();
    return false;
}

Transaction::Transaction(Database& db) : db_(db) {
    // A failed BEGIN is not thrown: its message is kept for Begun() and Commit() to report.
    begun_ = db_.Execute("BEGIN IMMEDIATE", error_);
}

Transaction::~Transaction() {
    // Rolls back only what began and was not committed. A failed ROLLBACK cannot be reported from
    // a destructor.
    if (begun_ && !done_) {
        std::string ignored;
        db_.Execute("ROLLBACK", ignored);
    }
}

bool Transaction::Begun(std::string& error) const {
    if (!begun_) error = error_;
    return begun_;
}

bool Transaction::Commit(std::string& error) {
    if (!begun_) {
        error = error_;
        return false;
    }
    // A failed COMMIT leaves done_ false, so the destructor still rolls back.
    if (!db_.Execute("COMMIT", error)) return false;
    done_ = true;
    return true;
}

}  // namespace ledger
