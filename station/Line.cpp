/*
 * Runs the station's line around one loop thread in Run. Under mutex_, the loop hands the core
 * stop requests, the watch's port changes and messages posted by worker threads. It then prints
 * notes and tells listeners outside that lock, and sleeps until woken or until the core's next
 * deadline. Each slot has one worker thread at a time, running an adapter cycle or a proof and
 * posting its stages and end. Results are recorded through recorder_, then through hooks_ when a
 * hook is set, and come back to the loop as a Recorded message.
 */
#include "station/Line.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/JsonText.h"
#include "base/UtcTime.h"
#include "settings/MessageText.h"
#include "station/OperatorName.h"
#include "station/WatchedLedger.h"
#include "station/RecordRow.h"
#include "station/SlotCycleResult.h"

namespace station {

namespace {

// Uses the steady clock, so deadlines and durations are untouched by wall-clock changes.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

LineCoreOptions CoreOptions(const LineOptions& options) {
    LineCoreOptions core;
    core.station = options.station;
    core.profilePath = options.profilePath;
    core.shownSettings = options.shownSettings;
    core.count = options.count;
    // Spooling is on exactly when a ledger was given.
    core.spool = options.ledger != nullptr;
    core.unitScan = options.unitScan;
    core.retest = options.profile.retest;
    core.operatorName = options.operatorName;
    core.goldens = options.goldens;
#ifdef _WIN32
    core.goneGraceMs = kWindowsGoneGraceMs;
#endif
    return core;
}

}  // namespace

Line::Line(LineOptions options)
    : options_(std::move(options)), core_(CoreOptions(options_), *this, NowMs()) {}

Line::~Line() {
    // First: its jobs use the rest of the line, the hooks' thread too.
    recorder_.Finish();
    hooks_.Finish();
    // Worker threads are joined after both, so none is left running when the members go.
    for (auto& [name, worker] : workers_) {
        if (worker.thread.joinable()) worker.thread.join();
    }
}

bool Line::Start(std::string& error) {
    if (options_.ledger) {
        // The counts are read before the lock is taken; only the core's update holds it.
        const size_t waiting = options_.ledger->Waiting(), refused = options_.ledger->Refused();
        std::lock_guard<std::mutex> lock(mutex_);
        core_.SpoolAtStart(waiting, refused);
    }
    return watch_.Start(options_.ports, options_.watchDirs, options_.ownPort, error);
}

void Line::RequestStop() {
    // Each request is counted, and Run hands the core one StopRequested per count, so two quick
    // requests still reach it as two.
    stops_.fetch_add(1);
    watch_.Wake();
}

bool Line::Aborted() const {
    // Asked twice, even when the line had ended by itself just before the
    // second: the operator asked to leave at once.
    return stops_.load() >= 2;
}

void Line::Post(Message message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(message));
    }
    watch_.Wake();
}

void Line::StartWork(const std::string& name, const std::string& port, const std::string& unit) {
    // One Worker per slot name, made on first use and reused for each later cycle.
    Worker& worker = workers_[name];
    // Its cycle's end was told, so the thread is ending or gone.
    if (worker.thread.joinable()) worker.thread.join();
    // The port's identity is taken on the calling thread before the worker starts; Record later
    // attaches it to the result.
    worker.identity = options_.identify ? options_.identify(port) : PortIdentity{};
    // name, port and unit are copied into the thread, so the inner lambdas that capture by
    // reference use those copies for the thread's whole life.
    worker.thread = std::thread([this, name, port, unit] {
        auto stage = [&](Stage stage, size_t done, size_t total) {
            Message message;
            message.kind = Message::Kind::Stage;
            message.slot = name;
            message.stage = stage;
            message.done = done;
            message.total = total;
            Post(message);
        };
        auto backup = [&](const std::string& path) {
            Message message;
            message.kind = Message::Kind::Backup;
            message.slot = name;
            message.backup = path;
            Post(message);
        };
        // Asked at once, not through the loop: the work must not go on
        // with an address another slot works on.
        auto address = [&](const std::string& read) {
            std::lock_guard<std::mutex> lock(mutex_);
            return core_.AddressRead(name, read);
        };
        std::optional<WatchedLedger> watched;
        if (options_.ledger) {
            watched.emplace(*options_.ledger, [&](bool began) {
                Message message;
                message.kind = Message::Kind::LedgerCall;
                message.slot = name;
                message.began = began;
                Post(message);
            });
        }
        Message done;
        done.kind = Message::Kind::Done;
        done.slot = name;
        // need, which the cycle may fill, travels in the Done message, and Deliver keeps it on the
        // worker for StartProof.
        done.result = RunAdapterCycle(port, options_.profile, watched ? &*watched : nullptr, unit,
                                      stage, backup, address, &done.need);
        // Time spent in ledger calls during the work; Complete adds the recording time to it.
        if (watched) done.result.ledgerSeconds = watched->Seconds();
        Post(done);
    });
}

void Line::StartProof(const std::string& name, const std::string& port, size_t golden,
                      const std::string& goldenPort) {
    Worker& worker = workers_[name];
    // The work's end was delivered, so its thread is gone.
    if (worker.thread.joinable()) worker.thread.join();
    // A cycle that left no need cannot be proved, so a unit-side failure is queued as the proof's
    // verdict at once.
    if (!worker.need) {
        Message message;
        message.kind = Message::Kind::Proven;
        message.slot = name;
        message.golden = golden;
        message.verdict.unitPortFailed = "nothing known to prove it by";
        // The core holds the lock: the loop takes it on its next turn.
        queue_.push_back(std::move(message));
        watch_.Wake();
        return;
    }
    // The need is copied into the thread, so a later Done replacing the worker's copy does not
    // touch it.
    worker.thread = std::thread([this, name, port, golden, goldenPort, need = *worker.need] {
        Message message;
        message.kind = Message::Kind::Proven;
        message.slot = name;
        message.golden = golden;
        message.verdict = ProveUnit(need, port, goldenPort, options_.profile.link);
        Post(std::move(message));
    });
}

void Line::Record(RecordJob job) {
    Finished finished;
    finished.slot = job.slot;
    finished.port = job.port;
    // The identity asked when this cycle's work started: the next cycle of
    // the slot starts only once the core has handed this result.
    finished.identity = workers_[job.slot].identity;
    finished.result = std::move(job.result);
    const uint64_t id = job.id;
    // Recording runs through recorder_, not on the loop. With a hook set, the finished result
    // moves on to hooks_; either way it returns to the loop as a Recorded message carrying id.
    recorder_.Hand([this, id, finished = std::move(finished)]() mutable {
        Complete(finished);
        if (options_.hook) {
            hooks_.Hand([this, id, finished = std::move(finished)]() mutable {
                RunHook(id, std::move(finished));
            });
            return;
        }
        PostRecorded(id, std::move(finished));
    });
}

void Line::RunHook(uint64_t id, Finished finished) {
    Event event;
    event.kind = Event::Kind::Result;
    event.time = base::UtcNow().iso;
    event.slot = finished.slot;
    // The event carries the result as recorded, before the hook's own message is added.
    event.result = finished.result;
    // Its failure is noted on the result; what the result is stays.
    finished.result.hookMessage = options_.hook->Run(base::JsonText(EventJson(event)));
    PostRecorded(id, std::move(finished));
}

void Line::PostRecorded(uint64_t id, Finished finished) {
    Message message;
    message.kind = Message::Kind::Recorded;
    message.slot = finished.slot;
    message.record = id;
    message.result = std::move(finished.result);
    Post(std::move(message));
}

void Line::PushSpool() {
    recorder_.Hand([this] { PushWaiting(); });
}

void Line::Complete(Finished& finished) {
    AdapterRecord& result = finished.result;
    // What the line knows of the adapter beyond its work.
    result.slot = finished.slot;
    result.identity = finished.identity;
    result.profileFiles = options_.profileFiles;
    result.profileSha256 = options_.profileSha256;
    // The label is made before the ledger row is built from the result.
    if (options_.label && GetsLabel(result)) options_.label(result);
    if (!options_.ledger) return;
    const ledger::Row row = LedgerRow(result, options_.station);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const bool stored = options_.ledger->Record(row, error);
    // Adds to what the work spent in ledger calls: 0.4 s there and 0.1 s here give 0.5.
    result.ledgerSeconds =
        result.ledgerSeconds.value_or(0) +
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    NoteLedgerAnswer(result, stored, error);
    result.ledgerWaiting = options_.ledger->Waiting();
    result.ledgerRefused = options_.ledger->Refused();
}

void Line::PushWaiting() {
    size_t sent = 0;
    std::string error;
    // A failure only means the rows wait on: the next try or result says more.
    options_.ledger->Push(sent, error);
    // Pushed is posted whatever Push returned, carrying the counts as they now stand.
    Message message;
    message.kind = Message::Kind::Pushed;
    message.waiting = options_.ledger->Waiting();
    message.refused = options_.ledger->Refused();
    Post(std::move(message));
}

void Line::Deliver(Message& message, int64_t nowMs) {
    switch (message.kind) {
        case Message::Kind::Stage:
            core_.WorkStage(message.slot, message.stage, message.done, message.total, nowMs);
            break;
        case Message::Kind::LedgerCall:
            core_.LedgerCall(message.slot, message.began, nowMs);
            break;
        case Message::Kind::Backup:
            core_.BackupSaved(message.slot, message.backup);
            break;
        case Message::Kind::Done: {
            auto worker = workers_.find(message.slot);
            // The thread posted Done as its last act, so this join waits at most for its return.
            if (worker != workers_.end() && worker->second.thread.joinable()) {
                worker->second.thread.join();
            }
            // The core learns whether a proof follows from the need's presence, which is read
            // before the need is moved onto the worker.
            const bool prove = message.need.has_value();
            if (worker != workers_.end()) worker->second.need = std::move(message.need);
            core_.WorkDone(message.slot, std::move(message.result), nowMs, prove);
            break;
        }
        case Message::Kind::Proven: {
            auto worker = workers_.find(message.slot);
            if (worker != workers_.end() && worker->second.thread.joinable()) {
                worker->second.thread.join();
            }
            core_.ProofDone(message.slot, message.golden, message.verdict, nowMs);
            break;
        }
        case Message::Kind::Recorded:
            core_.Recorded(message.record, std::move(message.result), nowMs);
            break;
        case Message::Kind::Pushed:
            core_.Pushed(message.waiting, message.refused);
            break;
    }
}

void Line::Tell(LineShow show) {
    // With nothing to tell, the listener lock is not even taken.
    if (show.events.empty() && !show.spoolChanged && !show.operatorChanged) return;
    std::lock_guard<std::mutex> lock(listenMutex_);
    for (Event& event : show.events) {
        // Each event is stamped with the time it is told, not when the core made it.
        event.time = base::UtcNow().iso;
        for (const Listener& listener : listeners_) listener(event);
    }
    if (show.spoolChanged || show.operatorChanged) {
        // Ledger listeners are called once per show, however many changes it holds.
        for (const auto& changed : ledgerListeners_) changed();
    }
}

bool Line::IsGolden(const SlotPresence& presence) {
    for (const std::string& golden : options_.goldens) {
        std::error_code failed;
        // Equal paths match at once. Otherwise the filesystem decides whether both name one file,
        // and a path it cannot compare, such as one already gone, counts as no match.
        if (presence.port != golden &&
            !std::filesystem::equivalent(presence.port, golden, failed)) {
            continue;
        }
        // A golden in a watched folder is never written as a unit.
        if (presence.present) {
            // Noted only on arrival; the golden's departure is dropped without a note.
            goldenNotes_.push_back(presence.port + " is left out: it is the golden adapter " +
                                   golden);
        }
        return true;
    }
    return false;
}

bool Line::Named(SlotPresence& presence) {
    std::optional<std::string> entry;
    // Only a present port asks slotName; a departing one passes no entry to EntrySlot.
    if (presence.present) entry = options_.slotName(presence.port);
    std::optional<std::string> slot =
        core_.EntrySlot(presence.slot, presence.port, presence.present, entry);
    // With no slot, the change is dropped.
    if (!slot) return false;
    presence.slot = *slot;
    return true;
}

void Line::Run() {
    int stopsTold = 0;
    for (;;) {
        LineShow show;
        std::vector<std::string> notes;
        bool ended = false;
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const int64_t now = NowMs();
            // stopsTold counts the requests already handed, so each new one reaches the core
            // exactly once.
            for (const int stops = stops_.load(); stopsTold < stops; ++stopsTold) {
                core_.StopRequested();
            }
            for (SlotPresence& presence : watch_.Changes()) {
                // Golden ports, and ports Named finds no slot for, are skipped.
                if (IsGolden(presence)) continue;
                if (options_.slotName && !Named(presence)) continue;
                if (presence.present) {
                    core_.SlotPresent(presence.slot, presence.port, now);
                } else {
                    core_.SlotGone(presence.slot, presence.port, now);
                }
            }
            notes = watch_.TakeNotes();
            notes.insert(notes.end(), goldenNotes_.begin(), goldenNotes_.end());
            goldenNotes_.clear();
            std::vector<Message> queue;
            queue.swap(queue_);
            // Messages are taken in one swap, so posts arriving during delivery wait for the next
            // turn.
            for (Message& message : queue) Deliver(message, now);
            core_.TimePassed(now);
            show = core_.TakeShow();
            ended = core_.Ended();
            if (std::optional<int64_t> deadline = core_.NextDeadline()) {
                // A deadline 250 ms ahead waits 250 ms, one already past waits 0, and one beyond a
                // minute waits 60000. Without a deadline the wait stays -1, until woken.
                timeout = static_cast<int>(std::clamp<int64_t>(*deadline - now, 0, 60000));
            }
        }
        // Notes go out in order: the watch's, then the golden ones, then the core's.
        notes.insert(notes.end(), show.notes.begin(), show.notes.end());
        // Notes and listeners are served outside mutex_, so slow output does not hold up workers
        // posting.
        if (options_.note) {
            for (const std::string& note : notes) options_.note(note);
        }
        Tell(std::move(show));
        // The last show is told before the loop returns.
        if (ended) return;
        watch_.Wait(timeout);
    }
}

std::vector<std::string> Line::Unfinished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_.Unfinished();
}

void Line::OnLedgerWaiting(std::function<void()> changed) {
    std::lock_guard<std::mutex> lock(listenMutex_);
    ledgerListeners_.push_back(std::move(changed));
}

void Line::Listen(Listener listener) {
    std::lock_guard<std::mutex> lock(listenMutex_);
    listeners_.push_back(std::move(listener));
}

Snapshot Line::State() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_.State(NowMs());
}

void Line::Pause() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Pause and Resume change the core under the lock, then wake the loop to show it.
        core_.Pause();
    }
    watch_.Wake();
}

void Line::Resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        core_.Resume();
    }
    watch_.Wake();
}

bool Line::Retry(const std::string& name) {
    bool retried = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retried = core_.Retry(name, NowMs());
    }
    // What it shows goes out from the loop.
    if (retried) watch_.Wake();
    return retried;
}

ScanAnswer Line::Scan(const std::string& typed) {
    const std::string code = UnitScan::Trimmed(typed);
    bool askLedger = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A unit the core refuses is answered without asking the ledger.
        if (std::optional<std::string> reason = core_.UnitRefusal(code)) {
            ScanAnswer refused;
            refused.reason = *reason;
            return refused;
        }
        // The ledger is asked only when one is set and core_.LedgerHolderRefuses() is true.
        askLedger = options_.ledger && core_.LedgerHolderRefuses();
    }
    // The ledger is asked without the line's lock: a slow server holds up
    // the one who typed, not the slots.
    std::string heldBy;
    if (askLedger) {
        std::optional<std::string> holder;
        std::string error;
        if (!options_.ledger->UnitHolder(code, holder, error)) {
            ScanAnswer refused;
            refused.reason = "unit " + settings::QuoteForMessage(code, kMaxUnitChars) +
                             " refused: the ledger cannot tell whether it is taken (" + error + ")";
            return refused;
        }
        // With no holder, heldBy stays empty, and that is what the core's Scan gets for a free
        // unit.
        if (holder) heldBy = *holder;
    }
    ScanAnswer answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answer = core_.Scan(code, heldBy, NowMs());
    }
    // The state it changed goes out from the loop.
    if (answer.kind == ScanAnswer::Kind::Bound) watch_.Wake();
    return answer;
}

bool Line::SetOperator(const std::string& typed, std::string& reason) {
    const std::string name = UnitScan::Trimmed(typed);
    // The name is checked before the lock; a refused name leaves the core untouched.
    if (std::optional<std::string> problem = OperatorNameProblem(name)) {
        reason = *problem;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        core_.SetOperator(name);
    }
    watch_.Wake();
    return true;
}

}  // namespace station
