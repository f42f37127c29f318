// Rows a database server could not take yet, kept in a local SQLite file
// (mode 0600) until it answers. Each row keeps the id it was given when it
// was first offered, so that the server can tell a second sending apart.
// A row the server refused for good is set aside with its reason: the rows
// after it go on, and it waits until it is put back in line.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "ledger/Ledger.h"
#include "ledger/Sqlite.h"

namespace ledger {

struct SpooledRow {
    int64_t order = 0;  // ascending in the order rows were kept
    std::string uid;
    Row row;
    std::string refused;  // the server's reason for a row set aside; empty while it waits
};

class RowSpool {
public:
    // Opens or creates the file (and its folder, mode 0700). Nothing, with
    // error, when it cannot.
    static std::unique_ptr<RowSpool> Open(const std::string& path, std::string& error);
    RowSpool(const RowSpool&) = delete;
    RowSpool& operator=(const RowSpool&) = delete;

    const std::string& Path() const { return path_; }

    // refused: the server's reason when the row is set aside at once.
    bool Keep(const std::string& target, const std::string& uid, const Row& row, std::string& error,
              const std::string& refused = "");
    // The rows that wait (not those set aside); -1, with error, when the
    // file cannot be read.
    int64_t Count(const std::string& target, std::string& error);
    // The rows set aside; -1, with error, when the file cannot be read.
    int64_t CountRefused(const std::string& target, std::string& error);
    bool RefusedRows(const std::string& target, std::vector<SpooledRow>& rows, std::string& error);
    // Every row of target, waiting or set aside, oldest first.
    bool AllRows(const std::string& target, std::vector<SpooledRow>& rows, std::string& error);
    bool SetAside(int64_t order, const std::string& reason, std::string& error);
    // Every row set aside waits again, in its old place; count says how many.
    bool PutBack(const std::string& target, int64_t& count, std::string& error);

    // A push holds the file against other processes' pushes from Begin to
    // Commit; rows removed in between are gone only once Commit succeeds.
    bool Begin(std::string& error);
    // The rows that wait, oldest first.
    bool Rows(const std::string& target, std::vector<SpooledRow>& rows, std::string& error);
    bool Remove(int64_t order, std::string& error);
    bool Commit(std::string& error);
    void Rollback();

private:
    RowSpool(Database db, std::string path) : db_(std::move(db)), path_(std::move(path)) {}
    bool Run(const char* sql, std::string& error);
    int64_t CountWhere(const char* sql, const std::string& target, std::string& error);
    bool Select(const char* sql, const std::string& target, std::vector<SpooledRow>& rows,
                std::string& error);

    Database db_;
    std::string path_;
};

}  // namespace ledger
