// A thin owner of SQLite's handles. Values reach SQL only as bound
// parameters: no statement is ever put together from data.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace ledger {

// How long a statement waits for another process's lock before it fails.
constexpr int kBusyTimeoutMs = 5000;

// PRAGMA journal_mode = WAL, with the mode it ended in. Two connections
// switching a new file at once may find each other's lock, and SQLite then
// fails at once instead of waiting: this tries again for as long as the
// busy time-out would have waited.
bool SwitchToWriteAheadLog(sqlite3* db, std::string& mode, std::string& error);

class Database {
public:
    Database() = default;
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // SQLITE_OPEN_READWRITE, without creating: the caller makes the file
    // with the rights it wants. False with the reason in error.
    bool Open(const std::string& path, std::string& error);
    // Statements without parameters and without rows (schema, BEGIN, COMMIT).
    bool Execute(const char* sql, std::string& error);
    void SetBusyTimeout(int milliseconds);
    sqlite3* Handle() const { return db_; }
    std::string LastError() const;

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(const Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Prepared() const { return stmt_ != nullptr; }
    // Parameters count from 1, as in SQL's ?1.
    Statement& Bind(int index, const std::string& text);
    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, double value);
    Statement& Bind(int index, const std::optional<int64_t>& value);
    Statement& Bind(int index, const std::optional<double>& value);

    enum class Step { Row, Done, Error };
    Step Next();
    // Runs a statement that gives no rows; false with the reason in error.
    bool Run(std::string& error);
    std::string Error() const;

    std::string Text(int column) const;
    int64_t Integer(int column) const;
    double Real(int column) const;
    bool IsNull(int column) const;

private:
    const Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool bound_ = true;
};

// Copies every page of source's main database into copy's, as one
// snapshot: what source's connection sees, its write-ahead log included.
// False with the reason in error.
bool CopyDatabase(const Database& source, const Database& copy, std::string& error);

// BEGIN IMMEDIATE on creation, so the write lock is held from the first
// read; rolled back unless Commit() succeeds.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool Begun(std::string& error) const;
    bool Commit(std::string& error);

private:
    Database& db_;
    bool begun_ = false;
    bool done_ = false;
    std::string error_;
};

}  // namespace ledger
