// The production line: slots where adapters are plugged in, each one's
// cycle (connect, read, write what differs, verify, record, label), and
// the events that tell the line what happens. No terminal and no HTTP
// here: the command line and the operator's page both listen to the same
// events and drive the same station.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "station/AdapterRecord.h"
#include "station/GoldenPool.h"

namespace station {

// A slot's cycle, in order.
enum class Stage {
    Waiting,     // no device
    Scan,        // with --scan: the device appeared; until its unit's code comes
    Settling,    // the device appeared; until its port opens, at most 500 ms
    Connecting,  // pre-open command, then the link
    Reading,
    Writing,  // done of total keys
    Verifying,
    Resetting,  // with --reset, or into data mode for the proof
    Proving,    // with --prove: data over the air to a golden adapter
    Unplug,     // a result is in; waits until the device is gone
};
const char* StageName(Stage stage);  // "waiting", "settling", ...
// "waiting for the ledger (N s)": a slot's work whose ledger call waits.
std::string LedgerWaitText(int64_t seconds);

// One event: what --json prints as a line and the page receives.
struct Event {
    enum class Kind { State, Result };
    Kind kind = Kind::State;
    std::string time;  // UTC, ISO 8601
    std::string slot;
    Stage stage = Stage::Waiting;  // State
    size_t done = 0;               // State: keys done of total (0 total: unknown)
    size_t total = 0;
    std::string unit;        // State: the code bound to the slot's adapter, with --scan
    int64_t ledgerWait = 0;  // State: seconds the work's ledger call waits, when shown
    AdapterRecord result;    // Result
};
// {"schema": 1, "time", "slot", "event": "state", "state", "done", "total"}
// (and "unit" once a code is bound to the slot's adapter, "ledger-wait" and
// "note" while its ledger call waits) or {"schema": 1,
// "time", "slot", "event": "result"} and the fields of RecordJson.
nlohmann::ordered_json EventJson(const Event& event);

struct SlotView {
    std::string slot;
    std::string port;
    Stage stage = Stage::Waiting;
    size_t done = 0;
    size_t total = 0;
    std::optional<AdapterRecord> last;  // the latest result of this slot
    std::string unit;                   // the code bound to the adapter in it; empty while none
    int64_t ledgerWait = 0;             // seconds its work's ledger call waits, when shown
};

struct Counters {
    size_t ok = 0;
    size_t unchanged = 0;
    size_t failed = 0;
    size_t pass = 0;
    size_t fail = 0;
    // Results an hour over the last 15 minutes; nothing before three are in.
    std::optional<double> perHour;
    size_t ledgerWaiting = 0;  // rows that wait in the spool for the ledger server
    size_t ledgerRefused = 0;  // rows the server refused for good, set aside in the spool
    // The results whose ledger calls were timed, and those calls' time.
    size_t ledgerTimed = 0;
    double ledgerSeconds = 0;
};

struct Snapshot {
    std::string station;
    std::string profile;  // the profile file's path
    // Setting name and value as shown, in display order; the PIN as "set".
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<SlotView> slots;
    Counters counters;
    bool paused = false;
    bool stopping = false;
    std::string operatorName;  // empty while nobody said
    bool scanning = false;     // --scan: adapters wait for their unit's code
    size_t codesKept = 0;      // codes scanned that wait for an adapter
    // --prove: the golden adapters, in the order given. With none left in
    // the pool the station is paused.
    std::vector<GoldenView> goldens;
};
// {"schema": 1, "station", "profile", "settings": {...}, "slots": [...],
// "counters": {...}, "paused", "stopping", "operator", "scan", "codes-kept",
// and with --prove "goldens": [{"port", "state": free|proving|out, "message"}]};
// never a PIN.
nlohmann::ordered_json SnapshotJson(const Snapshot& snapshot);

// What became of a unit's code.
struct ScanAnswer {
    enum class Kind { Bound, Kept, Refused };
    Kind kind = Kind::Refused;
    std::string slot;    // Bound: the slot it went to
    std::string reason;  // Refused: why, fit for the one who typed it
};

// What the command line and the page drive. Listeners are called one at a
// time (never two at once), from the station's own threads.
class StationControl {
public:
    virtual ~StationControl() = default;
    using Listener = std::function<void(const Event& event)>;
    virtual void Listen(Listener listener) = 0;
    virtual Snapshot State() const = 0;
    // No new adapter is taken while paused; those in their cycle go on.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Runs a failed slot's cycle again without replugging. False when the
    // slot does not exist or holds no failed (or fail) result.
    virtual bool Retry(const std::string& slot) = 0;
    // A unit's code typed on the page: bound to the slot that waited
    // longest for one, or kept for the next adapter. Refused, with the
    // reason, when it does not fit or is taken; the station without
    // --scan refuses every code.
    virtual ScanAnswer Scan(const std::string& code) = 0;
    // Recorded on every row from now on; empty: nobody. False, with the
    // reason, for a name no row should carry (a control character, say).
    virtual bool SetOperator(const std::string& name, std::string& reason) = 0;
};

}  // namespace station
