// The station itself: the slots the watch finds, each one's cycle, the
// threads that do the work, the ledger row and the label of every result.
// The decisions are LineCore's; this driver runs what it asks on threads,
// feeds it what the watch, the workers and the recorder tell, and tells
// the listeners what it shows.
#pragma once

#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ledger/Ledger.h"
#include "programs/ResultHook.h"
#include "station/AdapterCycle.h"
#include "station/LineCore.h"
#include "station/LineRunner.h"
#include "station/LineWatch.h"
#include "station/ResultRecorder.h"
#include "station/Station.h"
#include "station/UnitScan.h"

namespace station {

struct LineOptions {
    std::string station;                    // recorded with every row
    std::string profilePath;                // the last --from file, as the page shows it
    std::vector<std::string> profileFiles;  // every --from file, in order
    std::string profileSha256;              // of their text together
    std::vector<std::pair<std::string, std::string>> shownSettings;  // PIN as "set"
    std::vector<std::string> ports;
    // Folders whose entries are slots: Linux alone. On Windows neither
    // ports nor folders means every COM port the registry lists but the
    // PC's own.
    std::vector<std::string> watchDirs;
    // Windows: whether a listed COM port is one of the PC's own. Empty: by
    // the kernel's name of its device.
    OwnPortTest ownPort;
    CycleProfile profile;
    size_t count = 0;  // 0: until stopped
    ledger::Ledger* ledger = nullptr;
    // Writes the label of an ok or unchanged result: sets label or
    // labelMessage. Empty: no labels.
    std::function<void(AdapterRecord& result)> label;
    // The USB identity of a slot's device, asked when its work starts (it
    // may be gone by the result). Empty: not known.
    std::function<PortIdentity(const std::string& port)> identify;
    // Told what the watch left out (a second path to a slot's device), once
    // each. Empty: not told.
    std::function<void(const std::string& text)> note;
    // --scan: adapters wait for their unit's code. Nothing: none does.
    std::optional<UnitScan> unitScan;
    std::string operatorName;  // --operator, until the page names another
    // --on-result: run with each result's JSON once its row is stored.
    std::optional<programs::ResultHook> hook;
    // --slots: the name of the slot of a device that appeared, or nothing to
    // leave the device out. Empty: the watch's names.
    std::function<std::optional<std::string>(const std::string& port)> slotName;
    // --prove: the golden adapters' ports, reached as profile.link says.
    std::vector<std::string> goldens;
};

class Line : public StationControl, private LineRunner {
public:
    explicit Line(LineOptions options);
    // Waits for the work in flight: call it only once Run returned and not
    // Aborted (an aborted station leaves with its process).
    ~Line() override;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Opens the watch; false with the reason.
    bool Start(std::string& error);
    // Until --count results are in, or a stop was asked and the work in
    // flight is done, or at once on a second stop.
    void Run();
    // Safe in a signal handler: the first stops taking adapters, the second
    // ends Run at once.
    void RequestStop();
    bool Aborted() const;
    // "SLOT: PATH" of each adapter still in its cycle (or that nothing was
    // saved yet).
    std::vector<std::string> Unfinished() const;

    // Told, one at a time with the listeners, when the rows that wait for
    // the ledger (or are set aside) changed with no result (they were sent),
    // or the operator changed: what the counters' line shows.
    void OnLedgerWaiting(std::function<void()> changed);

    void Listen(Listener listener) override;
    Snapshot State() const override;
    void Pause() override;
    void Resume() override;
    bool Retry(const std::string& slot) override;
    // From any thread: the terminal's reader and the page.
    ScanAnswer Scan(const std::string& code) override;
    bool SetOperator(const std::string& name, std::string& reason) override;

private:
    struct Worker {
        std::thread thread;
        PortIdentity identity;          // of the cycle in flight
        std::optional<ProofNeed> need;  // what its golden needs, while proving
    };
    // A result whose label and ledger row are still to be done: by the
    // recorder, so a slow print command or ledger holds up no other slot.
    struct Finished {
        std::string slot;
        std::string port;
        PortIdentity identity;
        AdapterRecord result;
    };
    // What a worker or the recorder hands the loop.
    struct Message {
        enum class Kind {
            Stage,
            LedgerCall,
            Backup,
            Done,
            Proven,
            Recorded,
            Pushed
        } kind = Kind::Stage;
        std::string slot;
        Stage stage = Stage::Waiting;
        size_t done = 0;
        size_t total = 0;
        std::string backup;
        AdapterRecord result;           // Done, Recorded
        uint64_t record = 0;            // Recorded
        size_t waiting = 0;             // Pushed
        size_t refused = 0;             // Pushed
        bool began = false;             // LedgerCall
        std::optional<ProofNeed> need;  // Done: the unit waits for its proof
        size_t golden = 0;              // Proven
        ProofVerdict verdict;           // Proven
    };

    // The runner, called by the core with mutex_ held.
    void StartWork(const std::string& slot, const std::string& port,
                   const std::string& unit) override;
    void StartProof(const std::string& slot, const std::string& port, size_t golden,
                    const std::string& goldenPort) override;
    void Record(RecordJob job) override;
    void PushSpool() override;

    // Holding mutex_: gives a device's presence its --slots name; false to
    // leave it out.
    bool Named(SlotPresence& presence);
    // Holding mutex_: whether a device is one of the golden adapters (told
    // once as it appears), which is never a slot.
    bool IsGolden(const SlotPresence& presence);
    void Post(Message message);
    void Deliver(Message& message, int64_t nowMs);
    void Tell(LineShow show);
    // On the recorder: the result's label and row.
    void Complete(Finished& finished);
    // On the recorder: sends what waits in the ledger's spool.
    void PushWaiting();
    // On the hook's thread: the result's command, then the result back to
    // the loop.
    void RunHook(uint64_t id, Finished finished);
    // Tells the loop that record id is stored (and its hook has run).
    void PostRecorded(uint64_t id, Finished finished);

    LineOptions options_;
    LineWatch watch_;
    std::atomic<int> stops_{0};

    mutable std::mutex mutex_;
    LineCore core_;
    std::map<std::string, Worker> workers_;
    std::vector<Message> queue_;
    std::vector<std::string> goldenNotes_;  // golden adapters seen in a watched folder, to be told

    std::mutex listenMutex_;
    std::vector<Listener> listeners_;
    std::vector<std::function<void()>> ledgerListeners_;

    // The result hook's own thread, in result order: a hook that hangs
    // holds up neither a slot nor the next result's label and row.
    ResultRecorder hooks_;
    ResultRecorder recorder_;  // last: its jobs use the rest, the hooks' thread too
};

}  // namespace station
