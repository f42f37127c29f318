// The station itself: the slots the watch finds, each one's cycle, the
// threads that do the work, the ledger row and the label of every result.
// It drives the slot machines and tells its listeners; what they show is
// theirs.
#pragma once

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
#include "station/AdapterCycle.h"
#include "station/ResultRate.h"
#include "station/ResultRecorder.h"
#include "station/SlotCycle.h"
#include "station/SlotWatch.h"
#include "station/Station.h"

namespace station {

struct LineOptions {
    std::string station;                    // recorded with every row
    std::string profilePath;                // the last --from file, as the page shows it
    std::vector<std::string> profileFiles;  // every --from file, in order
    std::string profileSha256;              // of their text together
    std::vector<std::pair<std::string, std::string>> shownSettings;  // PIN as "set"
    std::vector<std::string> ports;
    std::vector<std::string> watchDirs;
    CycleProfile profile;
    size_t count = 0;  // 0: until stopped
    ledger::Ledger* ledger = nullptr;
    // Writes the label of an ok or unchanged result: sets label or
    // labelMessage. Empty: no labels.
    std::function<void(Result& result)> label;
    // The USB identity of a slot's device, asked when its work starts (it
    // may be gone by the result). Empty: not known.
    std::function<PortIdentity(const std::string& port)> identify;
    // Told what the watch left out (a second path to a slot's device), once
    // each. Empty: not told.
    std::function<void(const std::string& text)> note;
};

class Line : public StationControl {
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
    bool Aborted() const { return stops_.load() >= 2; }
    // "SLOT: PATH" of each adapter still in its cycle (or that nothing was
    // saved yet).
    std::vector<std::string> Unfinished() const;

    // Told, one at a time with the listeners, when the rows that wait for
    // the ledger (or are set aside) changed with no result (they were sent).
    void OnLedgerWaiting(std::function<void()> changed);

    void Listen(Listener listener) override;
    Snapshot State() const override;
    void Pause() override;
    void Resume() override;
    bool Retry(const std::string& slot) override;

private:
    struct Slot {
        std::string name;
        std::string port;
        SlotCycle cycle{kSettleByOpeningMs};
        std::thread worker;
        std::string backup;     // of the cycle in flight
        PortIdentity identity;  // of the cycle in flight
        std::chrono::steady_clock::time_point started;
    };
    // A result whose label and ledger row are still to be done: by the
    // recorder, so a slow print command or ledger holds up no other slot.
    struct Finished {
        std::string slot;
        std::string port;
        PortIdentity identity;
        Result result;
        std::optional<Event> stateAfter;  // the slot's state once the result is told
    };
    // What a worker or another thread hands the loop.
    struct Message {
        enum class Kind { Stage, Backup, Done, Start, Recorded } kind = Kind::Stage;
        std::string slot;
        Stage stage = Stage::Waiting;
        size_t done = 0;
        size_t total = 0;
        std::string backup;
        Result result;      // Done
        Finished finished;  // Recorded
    };

    void Post(Message message);
    void Wake();
    // Holding mutex_: carries out a machine's answer, queuing events.
    void Act(Slot& slot, const std::vector<SlotAction>& actions, std::vector<Event>& events);
    void StartWork(Slot& slot);
    void Complete(Finished& finished);
    void Count(const Result& result);
    Event StateEvent(const Slot& slot) const;
    void Emit(const std::vector<Event>& events);
    void UpdateTaking();
    bool Taking() const;
    // On the recorder: the result's label and row, then back to the loop.
    void Record(Finished finished);
    // On the recorder: sends what waits in the ledger's spool.
    void PushWaiting();

    LineOptions options_;
    SlotWatch watch_;
    int wake_[2] = {-1, -1};
    std::atomic<int> stops_{0};

    mutable std::mutex mutex_;
    std::map<std::string, Slot> slots_;
    std::vector<Message> queue_;
    std::vector<Finished> finished_;  // of this turn of the loop
    size_t recording_ = 0;            // results handed to the recorder, not back yet
    std::atomic<bool> pushing_{false};
    Counters counters_;
    ResultRate rate_;
    size_t results_ = 0;
    // Cycles begun: each one ends in a result, so --count stops taking here.
    size_t started_ = 0;
    // Rows the ledger keeps in its spool, as of the last row stored.
    std::atomic<size_t> ledgerWaiting_{0};
    // Rows the ledger's server refused for good, set aside in the spool.
    std::atomic<size_t> ledgerRefused_{0};
    bool paused_ = false;

    std::mutex listenMutex_;
    std::vector<Listener> listeners_;
    std::vector<std::function<void()>> ledgerListeners_;

    ResultRecorder recorder_;
};

}  // namespace station
