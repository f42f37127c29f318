// The ledger on a PostgreSQL server, for several stations that share one
// numbering and one record. A row the server cannot take waits in a local
// spool and is sent, in order and once, when the server answers again.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ledger/Ledger.h"
#include "ledger/RowSpool.h"

typedef struct pg_conn PGconn;

namespace ledger {

struct ServerFailure {
    bool unreachable = false;  // the server did not answer (else it refused)
    std::string message;
    std::string sqlState;  // of a statement the server refused
};

// True for a statement the server will refuse again however often it is
// sent (a permission, a value it rejects), until someone mends the cause;
// false for an outage or a refusal that may pass (a lock, a full disk).
bool RefusedForGood(const ServerFailure& failure);

class PostgresLedger : public Ledger {
public:
    // 2: the unit and operator columns; a ledger of version 1 is upgraded
    // when its user may, else refused with the statements its owner runs.
    static constexpr int kSchemaVersion = 2;

    // uri: any libpq connection URI without a password (libpq finds it in
    // ~/.pgpass or PGPASSWORD). spoolPath: the local file for rows that
    // wait. With allowOffline, a server that cannot be reached now is
    // tried again at every call; a refusal (login, schema) always fails.
    static std::unique_ptr<PostgresLedger> Open(const std::string& uri,
                                                const std::string& spoolPath, bool allowOffline,
                                                ServerFailure& failure);
    ~PostgresLedger() override;
    PostgresLedger(const PostgresLedger&) = delete;
    PostgresLedger& operator=(const PostgresLedger&) = delete;

    std::optional<int64_t> SequenceFor(const std::string& address, std::string& error) override;
    bool HeldSequence(const std::string& address, std::optional<int64_t>& seq,
                      std::string& error) override;
    std::optional<std::string> ClaimName(const std::string& name, const std::string& address,
                                         std::string& error) override;
    // A row the server cannot take is kept in the spool: true, with error
    // saying so. One it refuses for good is set aside there: false (it is
    // not in the ledger), with error saying so.
    bool Record(const Row& row, std::string& error) override;
    bool List(const Filter& filter, std::vector<Row>& rows, std::string& error) override;
    // The rows in the spool are newer than the server's and count first.
    bool UnitHolder(const std::string& unit, std::optional<std::string>& address,
                    std::string& error) override;
    size_t Waiting() override;
    bool Push(size_t& sent, std::string& error) override;
    size_t Refused() override;
    bool RefusedRows(std::vector<RefusedRow>& rows, std::string& error) override;
    bool PutBackRefused(size_t& count, std::string& error) override;

    // user@host:port/database
    const std::string& Shown() const { return shown_; }

private:
    class Result;

    PostgresLedger(std::string uri, std::string shown, std::string spoolPath)
        : uri_(std::move(uri)), shown_(std::move(shown)), spoolPath_(std::move(spoolPath)) {}

    bool Connect(ServerFailure& failure);
    bool CheckSchema(ServerFailure& failure);
    bool UpgradeFrom1(ServerFailure& failure);
    Result Exec(const char* sql, const std::vector<std::optional<std::string>>& params,
                ServerFailure& failure);
    void Rollback();
    std::string Text(const ServerFailure& failure) const;
    bool InsertRow(const std::string& uid, const Row& row, ServerFailure& failure);
    RowSpool* Spool(bool create, std::string& error);
    bool PushLocked(size_t& sent, std::string& error);

    const std::string uri_;
    const std::string shown_;
    const std::string spoolPath_;
    std::mutex mutex_;  // one connection; the station's slots take turns
    PGconn* connection_ = nullptr;
    std::unique_ptr<RowSpool> spool_;
};

}  // namespace ledger
