// What happened to one adapter, made once where its work ends. The text
// lines, --json, the --report row, the station's JSON Lines, the page's
// JSON and the ledger row are all views of it; none is parsed back.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "ledger/Outcome.h"

namespace station {

// The ledger's, as a row carries it.
using ledger::Outcome;
using ledger::OutcomeName;
using ledger::Succeeded;
// The outcome of a run that writes: failed, else ok when something
// changed, else unchanged.
Outcome WriteOutcome(bool ok, const std::vector<std::string>& changes);

// What tells one USB adapter from another, where the system knows it.
struct PortIdentity {
    std::string vendorProduct;  // "10c4:ea60"
    std::string serial;
    std::string location;  // the USB bus-port path, "1-1.2"
};

// The proof over the air, when one ran to its end: how long it took, how
// long until the air carried data, and the bytes it compared both ways.
struct ProofFigures {
    double seconds = 0;
    double connectSeconds = 0;
    size_t bytes = 0;
};

struct AdapterRecord {
    std::string port;
    std::string slot;  // empty outside the station
    PortIdentity identity;
    std::string address;   // NNNN:UU:LLLLLL, empty while unknown
    std::string firmware;  // empty while unknown
    // What ran: station, retest, pair, write, default, restore, read, ...;
    // a dry run says so ("write --dry-run").
    std::string command;
    std::vector<std::string> profileFiles;  // every --from file, in order
    std::string profileSha256;              // of their text together; empty without
    std::optional<int64_t> seq;
    std::string name;          // rendered by the station, else as asked
    std::string unit;          // the unit's code scanned for it; empty without --scan
    std::string operatorName;  // who was at the station; empty when nobody said
    Outcome outcome = Outcome::Failed;
    std::vector<std::string> changes;  // setting names (or keys), in write order
    bool pinChanged = false;           // never the PIN itself
    std::string message;               // the reason of failed, the settings that differ for fail
    std::string backup;                // the old words' file, when one was saved
    std::string label;                 // the label file's path, when one was written
    std::string labelMessage;          // why the label or its command failed; empty when fine
    std::string hookMessage;           // why the --on-result command failed; empty when fine
    double seconds = 0;
    std::optional<ProofFigures> proof;
    std::string time;  // UTC, ISO 8601, when the work ended
    // What the ledger said of it.
    bool recorded = true;      // false when its ledger row could not be stored (message says why)
    size_t ledgerWaiting = 0;  // rows that wait in the spool for the ledger server, after this one
    size_t ledgerRefused = 0;  // rows the server refused for good, set aside in the spool
    // What its ledger calls took (its number, its name, its row); unset
    // without a ledger.
    std::optional<double> ledgerSeconds;
};

}  // namespace station
