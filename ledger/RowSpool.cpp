/*
 * Keeps ledger rows in a local SQLite table, grouped by target. Each entry holds the row as JSON
 * text, its uid, and a reason when it was refused. Open creates the file with private rights,
 * switches it to write-ahead logging with full sync, and brings the schema to version 2 while
 * holding a write lock. Rows whose refused column is NULL wait and are read in id order; SetAside
 * sets that column and PutBack clears it for a whole target. Begin, Remove and Commit frame a
 * push, Rollback undoes an open transaction, and every error message names the spool's path.
 */
#include "ledger/RowSpool.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <string.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/JsonText.h"
#ifndef _WIN32
#include "base/PrivateFolders_posix.h"
#endif
#include "ledger/PrivateDatabaseFile.h"
#include "ledger/RowJson.h"
#include "ledger/Sqlite.h"

namespace ledger {
namespace {

// 2: rows set aside, with the server's reason.
constexpr int kSpoolVersion = 2;

#ifdef _WIN32
// For the user alone, with its folders (%LOCALAPPDATA%\Kestrune).
bool CreateSpoolFile(const std::string& path, std::string& error) {
    // The file, and any folders it lacks, are made private on Windows by
    // CreatePrivateDatabaseFile.
    std::string reason;
    if (CreatePrivateDatabaseFile(path, reason)) return true;
    error = "the spool: " + reason;
    return false;
}
#else
bool MakeFolders(const std::string& path, std::string& error) {
    std::string failed;
    // errno is read straight after the failed call, and failed names the folder that could not be
    // made.
    if (base::MakePrivateFoldersAbove(path, failed)) return true;
    error = "cannot create " + failed + ": " + strerror(errno);
    return false;
}

bool CreateSpoolFile(const std::string& path, std::string& error) {
    if (!MakeFolders(path, error)) return false;
    // Created 0600 before SQLite sees it; its journal files take the same mode.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open the spool " + path + ": " + strerror(errno);
        return false;
    }
    // The descriptor is closed at once, because the file only has to exist with its mode before
    // SQLite opens it.
    close(fd);
    return true;
}
#endif

}  // namespace

std::unique_ptr<RowSpool> RowSpool::Open(const std::string& path, std::string& error) {
    if (!CreateSpoolFile(path, error)) return nullptr;
    Database db;
    std::string reason;
    if (!db.Open(path, reason)) {
        error = "cannot open the spool " + path + ": " + reason;
        return nullptr;
    }
    // Lets this connection wait up to kBusyTimeoutMs for a lock held by another process before a
    // statement fails.
    db.SetBusyTimeout(kBusyTimeoutMs);
    std::unique_ptr<RowSpool> spool(new RowSpool(std::move(db), path));
    std::string mode;
    if (!SwitchToWriteAheadLog(spool->db_.Handle(), mode, reason)) {
        error = "the spool " + path + ": " + reason;
        return nullptr;
    }
    // Full sync makes a committed keep or removal survive a power loss before the call returns.
    if (!spool->Run("PRAGMA synchronous=FULL;", error)) return nullptr;
    auto version = [&] {
        Statement read(spool->db_, "PRAGMA user_version");
        // A new SQLite file reads 0 here, and 0 is the value that selects creating the table.
        return read.Next() == Statement::Step::Row ? read.Integer(0) : int64_t{0};
    };
    auto newer = [&](int64_t found) {
        error = "the spool " + path + " is of a newer version (" + std::to_string(found) +
                ") than this program knows (" + std::to_string(kSpoolVersion) + ")";
    };
    int64_t found = version();
    if (found > kSpoolVersion) {
        newer(found);
        return nullptr;
    }
    // A spool that is already current returns without taking the write lock.
    if (found == kSpoolVersion) return spool;
    // Read again under the write lock: another process opening it at the
    // same time may have brought it up to date meanwhile.
    if (!spool->Run("BEGIN IMMEDIATE", error)) return nullptr;
    found = version();
    const char* update = nullptr;
    // From version 0 the table is created; from version 1 the refused column is added, and
    // existing rows get NULL so they keep waiting. Either way user_version becomes 2 in the same
    // transaction.
    if (found == 0) {
        update =
            "CREATE TABLE IF NOT EXISTS spool ("
            " id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " target TEXT NOT NULL, uid TEXT NOT NULL UNIQUE, row TEXT NOT NULL,"
            " refused TEXT);"
            "PRAGMA user_version=2;";
    } else if (found == 1) {
        // A spool of an earlier version keeps its rows, all of them waiting.
        update =
            "ALTER TABLE spool ADD COLUMN refused TEXT;"
            "PRAGMA user_version=2;";
    } else if (found > kSpoolVersion) {
        spool->Rollback();
        newer(found);
        return nullptr;
    }
    // If another process raised the spool to 2 meanwhile, update stays null and only COMMIT runs.
    // A failed update or commit rolls back, so the version never changes without its schema.
    if ((update && !spool->Run(update, error)) || !spool->Run("COMMIT", error)) {
        spool->Rollback();
        return nullptr;
    }
    return spool;
}

bool RowSpool::Run(const char* sql, std::string& error) {
    std::string reason;
    if (db_.Execute(sql, reason)) return true;
    error = "the spool " + path_ + ": " + reason;
    return false;
}

bool RowSpool::Keep(const std::string& target, const std::string& uid, const Row& row,
                    std::string& error, const std::string& refused) {
    // nullif turns an empty refused into NULL, so a row kept with no reason waits and a row kept
    // with a reason is set aside at once. Because uid is UNIQUE, a second Keep with the same uid
    // fails and returns an error.
    Statement insert(db_,
                     "INSERT INTO spool(target, uid, row, refused) VALUES (?1, ?2, ?3, "
                     "nullif(?4, ''))");
    insert.Bind(1, target).Bind(2, uid).Bind(3, base::JsonText(RowToJson(row))).Bind(4, refused);
    std::string reason;
    if (!insert.Run(reason)) {
        error = "cannot keep the row in the spool " + path_ + ": " + reason;
        return false;
    }
    return true;
}

// Returns -1 with error when the count cannot be read, so 0 always means no such rows.
int64_t RowSpool::CountWhere(const char* sql, const std::string& target, std::string& error) {
    Statement count(db_, sql);
    count.Bind(1, target);
    if (count.Next() != Statement::Step::Row) {
        error = "cannot read the spool " + path_ + ": " + count.Error();
        return -1;
    }
    return count.Integer(0);
}

int64_t RowSpool::Count(const std::string& target, std::string& error) {
    return CountWhere("SELECT count(*) FROM spool WHERE target = ?1 AND refused IS NULL", target,
                      error);
}

int64_t RowSpool::CountRefused(const std::string& target, std::string& error) {
    return CountWhere("SELECT count(*) FROM spool WHERE target = ?1 AND refused IS NOT NULL",
                      target, error);
}

bool RowSpool::Begin(std::string& error) {
    return Run("BEGIN IMMEDIATE", error);
}
bool RowSpool::Commit(std::string& error) {
    return Run("COMMIT", error);
}
void RowSpool::Rollback() {
    // Autocommit is on when no transaction is open, so Rollback after Commit, or with no Begin,
    // does nothing; the error from ROLLBACK is dropped.
    if (!sqlite3_get_autocommit(db_.Handle())) {
        std::string ignored;
        db_.Execute("ROLLBACK", ignored);
    }
}

bool RowSpool::Rows(const std::string& target, std::vector<SpooledRow>& rows, std::string& error) {
    // The constant '' makes refused empty for each waiting row, which SpooledRow uses to mean a
    // row that waits.
    return Select(
        "SELECT id, uid, row, '' FROM spool WHERE target = ?1 AND refused IS NULL ORDER BY id",
        target, rows, error);
}

bool RowSpool::RefusedRows(const std::string& target, std::vector<SpooledRow>& rows,
                           std::string& error) {
    return Select(
        "SELECT id, uid, row, refused FROM spool WHERE target = ?1 AND refused IS NOT NULL "
        "ORDER BY id",
        target, rows, error);
}

bool RowSpool::AllRows(const std::string& target, std::vector<SpooledRow>& rows,
                       std::string& error) {
    return Select(
        "SELECT id, uid, row, coalesce(refused, '') FROM spool WHERE target = ?1 ORDER BY id",
        target, rows, error);
}

bool RowSpool::Select(const char* sql, const std::string& target, std::vector<SpooledRow>& rows,
                      std::string& error) {
    // rows is cleared first; on a failure it may hold the rows read before the failure.
    rows.clear();
    Statement select(db_, sql);
    select.Bind(1, target);
    Statement::Step step;
    while ((step = select.Next()) == Statement::Step::Row) {
        SpooledRow kept;
        kept.order = select.Integer(0);
        kept.uid = select.Text(1);
        kept.refused = select.Text(3);
        // Parsing does not throw here, and bad text becomes a discarded value that RowFromJson
        // turns down.
        const nlohmann::json json = nlohmann::json::parse(select.Text(2), nullptr, false);
        // A single damaged entry fails the whole read and gives its id, so no row is passed over
        // without notice.
        if (kept.uid.empty() || !RowFromJson(json, kept.row)) {
            error = "the spool " + path_ + " holds a damaged row (number " +
                    std::to_string(kept.order) + ")";
            return false;
        }
        rows.push_back(std::move(kept));
    }
    // Any step result other than Done after the rows is a read error.
    if (step != Statement::Step::Done) {
        error = "cannot read the spool " + path_ + ": " + select.Error();
        return false;
    }
    return true;
}

bool RowSpool::SetAside(int64_t order, const std::string& reason, std::string& error) {
    Statement update(db_, "UPDATE spool SET refused = ?2 WHERE id = ?1");
    // An empty reason is stored as "refused", so a row set aside never reads back with an empty
    // refused, which would look like a waiting row. An id that matches no row changes nothing and
    // is not an error.
    update.Bind(1, order).Bind(2, reason.empty() ? std::string("refused") : reason);
    std::string failure;
    if (!update.Run(failure)) {
        error = "cannot update the spool " + path_ + ": " + failure;
        return false;
    }
    return true;
}

bool RowSpool::PutBack(const std::string& target, int64_t& count, std::string& error) {
    // The count is taken before the update, so it reports how many rows were set aside just before
    // they were put back.
    count = CountRefused(target, error);
    if (count < 0) return false;
    // Rows keep their id, so each one returns to its old place in id order.
    Statement update(db_, "UPDATE spool SET refused = NULL WHERE target = ?1");
    update.Bind(1, target);
    std::string failure;
    if (!update.Run(failure)) {
        error = "cannot update the spool " + path_ + ": " + failure;
        return false;
    }
    return true;
}

bool RowSpool::Remove(int64_t order, std::string& error) {
    // Deleting an id that is already gone succeeds and changes nothing.
    Statement remove(db_, "DELETE FROM spool WHERE id = ?1");
    remove.Bind(1, order);
    std::string reason;
    if (!remove.Run(reason)) {
        error = "cannot update the spool " + path_ + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace ledger
