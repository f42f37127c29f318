// The ledger as one SQLite file: WAL, so several stations on one machine
// share it; every change in a BEGIN IMMEDIATE transaction, so two
// processes never draw the same number.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ledger/Ledger.h"
#include "ledger/Sqlite.h"

namespace ledger {

// The schema this program writes, kept in PRAGMA user_version.
// 2: the unit and operator columns; 3: the proof's seconds and bytes. A
// file of an older version is upgraded in place, after a copy of it is kept
// beside it (its name and ".vN", N its version).
constexpr int kSqliteSchemaVersion = 3;

class SqliteLedger : public Ledger {
public:
    // Opens path, creating it (mode 0600, and owner-only parent
    // directories where new) when create is set. A file of an older
    // version is upgraded. A file of a newer schema, or one that is not a ledger, is
    // refused and left as it is. Nothing, with the reason in error,
    // otherwise.
    static std::unique_ptr<SqliteLedger> Open(const std::string& path, bool create,
                                              std::string& error);

    std::optional<int64_t> SequenceFor(const std::string& address, std::string& error) override;
    bool HeldSequence(const std::string& address, std::optional<int64_t>& seq,
                      std::string& error) override;
    std::optional<std::string> ClaimName(const std::string& name, const std::string& address,
                                         std::string& error) override;
    bool Record(const Row& row, std::string& error) override;
    bool List(const Filter& filter, std::vector<Row>& rows, std::string& error) override;

    // Many rows in one transaction: all stored, or none (imports, the
    // benchmark's ledger).
    bool RecordAll(const std::vector<Row>& rows, std::string& error);

private:
    SqliteLedger(Database db, std::string path) : db_(std::move(db)), path_(std::move(path)) {}
    bool Insert(const Row& row, std::string& error);
    // Within the open write transaction; copyPath is set once the copy
    // exists.
    bool UpgradeFrom(int64_t version, std::string& copyPath, std::string& error);
    // error with the file's path in front.
    bool Fail(const std::string& what, std::string& error) const;

    Database db_;
    std::string path_;
    std::mutex mutex_;  // one connection: callers on several threads take turns
};

}  // namespace ledger
