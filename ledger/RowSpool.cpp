#include "ledger/RowSpool.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ledger/RowJson.h"
#include "ledger/Sqlite.h"

namespace ledger {
namespace {

constexpr int kSpoolVersion = 1;

bool MakeFolders(const std::string& path, std::string& error) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + folder + ": " + strerror(errno);
            return false;
        }
    }
    return true;
}

class RawStatement {
public:
    RawStatement(sqlite3* db, const char* sql) {
        sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    ~RawStatement() { sqlite3_finalize(statement_); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

std::unique_ptr<RowSpool> RowSpool::Open(const std::string& path, std::string& error) {
    if (!MakeFolders(path, error)) return nullptr;
    // Created 0600 before SQLite sees it; its journal files take the same mode.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open the spool " + path + ": " + strerror(errno);
        return nullptr;
    }
    close(fd);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        error = "cannot open the spool " + path + ": " + (db ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<RowSpool> spool(new RowSpool(db, path));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    std::string mode, reason;
    if (!SwitchToWriteAheadLog(db, mode, reason)) {
        error = "the spool " + path + ": " + reason;
        return nullptr;
    }
    if (!spool->Run("PRAGMA synchronous=FULL;", error)) return nullptr;
    int version = 0;
    {
        RawStatement read(db, "PRAGMA user_version");
        if (read.get() && sqlite3_step(read.get()) == SQLITE_ROW) {
            version = sqlite3_column_int(read.get(), 0);
        }
    }
    if (version > kSpoolVersion) {
        error = "the spool " + path + " is of a newer version (" + std::to_string(version) +
                ") than this program knows (" + std::to_string(kSpoolVersion) + ")";
        return nullptr;
    }
    if (version < kSpoolVersion &&
        !spool->Run("BEGIN IMMEDIATE;"
                    "CREATE TABLE IF NOT EXISTS spool ("
                    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                    " target TEXT NOT NULL, uid TEXT NOT NULL UNIQUE, row TEXT NOT NULL);"
                    "PRAGMA user_version=1;"
                    "COMMIT;",
                    error)) {
        spool->Rollback();
        return nullptr;
    }
    return spool;
}

RowSpool::~RowSpool() {
    sqlite3_close(db_);
}

bool RowSpool::Run(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = "the spool " + path_ + ": " + (message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return false;
}

bool RowSpool::Keep(const std::string& target, const std::string& uid, const Row& row,
                    std::string& error) {
    RawStatement insert(db_, "INSERT INTO spool(target, uid, row) VALUES (?, ?, ?)");
    const std::string text = RowToJson(row).dump();
    if (!insert.get() ||
        sqlite3_bind_text(insert.get(), 1, target.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_text(insert.get(), 2, uid.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_text(insert.get(), 3, text.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_step(insert.get()) != SQLITE_DONE) {
        error = "cannot keep the row in the spool " + path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

int64_t RowSpool::Count(const std::string& target, std::string& error) {
    RawStatement count(db_, "SELECT count(*) FROM spool WHERE target = ?");
    if (!count.get() ||
        sqlite3_bind_text(count.get(), 1, target.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_step(count.get()) != SQLITE_ROW) {
        error = "cannot read the spool " + path_ + ": " + sqlite3_errmsg(db_);
        return -1;
    }
    return sqlite3_column_int64(count.get(), 0);
}

bool RowSpool::Begin(std::string& error) {
    return Run("BEGIN IMMEDIATE", error);
}
bool RowSpool::Commit(std::string& error) {
    return Run("COMMIT", error);
}
void RowSpool::Rollback() {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool RowSpool::Rows(const std::string& target, std::vector<SpooledRow>& rows, std::string& error) {
    rows.clear();
    RawStatement select(db_, "SELECT id, uid, row FROM spool WHERE target = ? ORDER BY id");
    if (!select.get() ||
        sqlite3_bind_text(select.get(), 1, target.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK) {
        error = "cannot read the spool " + path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    int step;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        SpooledRow kept;
        kept.order = sqlite3_column_int64(select.get(), 0);
        const unsigned char* uid = sqlite3_column_text(select.get(), 1);
        const unsigned char* text = sqlite3_column_text(select.get(), 2);
        kept.uid = uid ? reinterpret_cast<const char*>(uid) : "";
        const nlohmann::json json =
            nlohmann::json::parse(text ? reinterpret_cast<const char*>(text) : "", nullptr, false);
        if (kept.uid.empty() || !RowFromJson(json, kept.row)) {
            error = "the spool " + path_ + " holds a damaged row (number " +
                    std::to_string(kept.order) + ")";
            return false;
        }
        rows.push_back(std::move(kept));
    }
    if (step != SQLITE_DONE) {
        error = "cannot read the spool " + path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

bool RowSpool::Remove(int64_t order, std::string& error) {
    RawStatement remove(db_, "DELETE FROM spool WHERE id = ?");
    if (!remove.get() || sqlite3_bind_int64(remove.get(), 1, order) != SQLITE_OK ||
        sqlite3_step(remove.get()) != SQLITE_DONE) {
        error = "cannot update the spool " + path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

}  // namespace ledger
