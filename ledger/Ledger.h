// The station's record: one row per result, the sequence numbers that stay
// with an address, and the names that templates gave out. SQL stays behind
// this interface, so a database server can implement it beside the SQLite
// file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ledger/Outcome.h"

namespace ledger {

// The largest sequence number the ledger gives out.
constexpr int64_t kMaxSequence = 999999;

// One result. Never the PIN: only whether it changed.
struct Row {
    int64_t id = 0;       // set by the ledger; ascending in the order rows were stored
    std::string time;     // UTC, ISO 8601: 2026-12-17T09:30:00Z
    std::string station;  // --station, default the host name
    std::string slot;     // empty outside the station
    std::string port;
    std::string usbId;  // vendor:product, where known
    std::string usbSerial;
    std::string usbLocation;
    std::string address;  // NNNN:UU:LLLLLL, empty while unknown
    std::string firmware;
    std::string command;        // station, retest, pair, write, default, restore
    std::string profile;        // the profile file's path
    std::string profileSha256;  // of its text, lower-case hexadecimal
    std::optional<int64_t> seq;
    std::string name;
    std::string unit;                  // the unit's scanned code, empty when none was scanned
    std::string operatorName;          // who was at the station; empty when none was given
    Outcome result = Outcome::Failed;  // stored as its word
    std::vector<std::string> changes;  // setting names, in write order
    bool pinChanged = false;
    std::string message;
    std::string backup;  // the backup file's path
    double seconds = 0;
    // The proof over the air, when one ran: its seconds and the bytes it
    // compared both ways.
    std::optional<double> proofSeconds;
    std::optional<int64_t> proofBytes;
};

// The profile column: every profile file of the run, in order, separated
// by a space, as the digest covers them all.
inline std::string ProfileColumn(const std::vector<std::string>& files) {
    std::string column;
    for (const std::string& file : files) column += (column.empty() ? "" : " ") + file;
    return column;
}

// A row the ledger's server refused for good (a permission, a value it
// rejects), kept aside with the server's reason.
struct RefusedRow {
    Row row;
    std::string reason;
};

struct Filter {
    Filter() = default;
    // {address, since, newest} as callers write it, the unit left out.
    Filter(std::string address, std::string since, size_t newest = 0, std::string unit = "")
        : address(std::move(address)),
          since(std::move(since)),
          newest(newest),
          unit(std::move(unit)) {}

    std::string address;  // empty: every address
    std::string since;    // UTC, ISO 8601; empty: from the first row
    size_t newest = 0;    // 0: every row; else the newest N (still listed oldest first)
    std::string unit;     // empty: every unit; else the rows of this unit's code, matched exactly
    std::string station;  // empty: every station; else this station's rows
};

// Whether a row binds its unit to its address: one of an adapter whose
// address is known and whose work did not fail. A failed adapter is taken
// out of its unit, so the unit's code may go to the next one.
inline bool HoldsUnit(const Row& row) {
    return !row.unit.empty() && !row.address.empty() && Succeeded(row.result);
}

// Every call may come from any thread: a ledger takes one call at a time
// itself, so the station's slots, its recorder and the page share one
// without a lock of their own.
class Ledger {
public:
    virtual ~Ledger() = default;

    // The address's sequence number, drawn now (one above every number
    // ever drawn) when it has none. Numbers are never given twice, also
    // between processes sharing the ledger. Nothing, with error, when the
    // ledger cannot be reached or written. A number just drawn is kept for
    // good, on a server, once a name is claimed after it: the station
    // claims one before it writes an adapter.
    virtual std::optional<int64_t> SequenceFor(const std::string& address, std::string& error) = 0;

    // The number the address already holds, looked up only: nothing is
    // drawn, and seq is nothing when the address holds none. False, with
    // error, when the ledger cannot be reached or read.
    virtual bool HeldSequence(const std::string& address, std::optional<int64_t>& seq,
                              std::string& error) = 0;

    // Claims a rendered name for address. Returns the address that already
    // holds it when that is another one (the name is taken: nothing
    // claimed), empty when the name is now (or already was) address's.
    // Nothing, with error, when the ledger fails.
    virtual std::optional<std::string> ClaimName(const std::string& name,
                                                 const std::string& address,
                                                 std::string& error) = 0;

    // The address that the unit code belongs to: that of the newest row
    // that holds it (HoldsUnit), nothing when none does. False, with error,
    // when the ledger cannot be reached or read.
    virtual bool UnitHolder(const std::string& unit, std::optional<std::string>& address,
                            std::string& error);

    // Stores one row in one transaction: afterwards it is whole, or absent.
    virtual bool Record(const Row& row, std::string& error) = 0;

    // Rows oldest first.
    virtual bool List(const Filter& filter, std::vector<Row>& rows, std::string& error) = 0;

    // Rows kept locally because the ledger could not store them yet (a
    // server's spool); a file ledger has none.
    virtual size_t Waiting() { return 0; }

    // Sends what waits, in order; sent counts the rows that went. A row the
    // server refuses for good is set aside, and the rows after it go on.
    // False, with error, when some still wait.
    virtual bool Push(size_t& sent, std::string& error) {
        sent = 0;
        error.clear();
        return true;
    }

    // Rows set aside because the server refused them; a file ledger has none.
    virtual size_t Refused() { return 0; }
    virtual bool RefusedRows(std::vector<RefusedRow>& rows, std::string& error) {
        rows.clear();
        error.clear();
        return true;
    }
    // Every row set aside waits again, in its old place, for the next Push
    // (once the cause is mended); count says how many.
    virtual bool PutBackRefused(size_t& count, std::string& error) {
        count = 0;
        error.clear();
        return true;
    }
};

}  // namespace ledger
