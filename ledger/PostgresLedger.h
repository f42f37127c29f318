// The ledger on a PostgreSQL server, for several stations that share one
// numbering and one record. A row the server cannot take waits in a local
// spool and is sent, in order and once, when the server answers again.
#pragma once

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ledger/Ledger.h"
#include "ledger/RowSpool.h"
#include "ledger/ServerConnection.h"

namespace ledger {

// True for a statement the server will refuse again however often it is
// sent (a permission, a value it rejects), until someone mends the cause;
// false for an outage or a refusal that may pass (a lock, a full disk).
bool RefusedForGood(const ServerFailure& failure);

class PostgresLedger : public Ledger {
public:
    // 2: the unit and operator columns; 3: the number and the name each
    // drawn by one function of the schema; 4: the proof's seconds and
    // bytes. A ledger of an older version is
    // upgraded when its user may, else refused with the statements its
    // owner runs.
    static constexpr int kSchemaVersion = 4;
    // The connections a ledger opens at most: the second when calls first
    // overlap, so that a row is not stored behind another slot's draw (nor
    // the page's reads behind either); closed again once unused a while,
    // as fifty stations share one server's connections.
    static constexpr size_t kConnections = 2;
    static constexpr int kIdleCloseSeconds = 30;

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
    // Statements sent to the server so far, on every connection.
    uint64_t RoundTrips();

private:
    class Lease;

    PostgresLedger(std::string uri, std::string shown, std::string spoolPath);

    // Connects the leased link, or swaps it for one of the pool that is
    // open; failure says why when neither can be had.
    bool Connect(Lease& link, ServerFailure& failure);
    bool CheckSchema(ServerConnection& link, ServerFailure& failure);
    bool Upgrade(ServerConnection& link, int64_t from, ServerFailure& failure);
    std::string Text(const ServerFailure& failure) const;
    bool InsertRow(ServerConnection& link, const std::string& uid, const Row& row,
                   ServerFailure& failure);
    // With spoolMutex_ held.
    RowSpool* Spool(bool create, std::string& error);
    bool PushLocked(size_t& sent, std::string& error);

    const std::string uri_;
    const std::string shown_;
    const std::string spoolPath_;
    std::mutex poolMutex_;
    std::condition_variable poolFreed_;
    std::vector<std::unique_ptr<ServerConnection>> connections_;
    struct Idle {
        ServerConnection* link;
        std::chrono::steady_clock::time_point since;
    };
    std::vector<Idle> idle_;                        // the last one given back is taken first
    std::map<const ServerConnection*, bool> open_;  // as each was last given back
    // Until then only open connections are taken: the server refused
    // another one.
    std::chrono::steady_clock::time_point fullUntil_{};
    // Rows go out in order: one Record or Push at a time, over a pooled
    // connection of its own.
    std::mutex spoolMutex_;
    std::unique_ptr<RowSpool> spool_;
    // The numbers and names addresses were found holding: an address keeps
    // its number for good and names never leave their address, so asking
    // for either again needs no server.
    struct Held {
        int64_t seq = 0;
        std::vector<std::string> names;
        // Known to be on the server's disk: a draw's commit is not until a
        // claim's commit follows it, and a number a crash takes back may
        // go to another address.
        bool durable = false;
    };
    std::optional<int64_t> KnownSequence(const std::string& address);
    std::mutex heldMutex_;
    std::map<std::string, Held> held_;
    std::deque<std::string> heldOrder_;  // oldest first, to be forgotten first
};

}  // namespace ledger
