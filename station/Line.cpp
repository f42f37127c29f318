#include "station/Line.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "jobs/BackupSaving.h"
#include "station/RecordRow.h"

namespace station {

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// -p ports and missing watched directories are looked at this often;
// watched directories tell by themselves.
constexpr int kPortPollMs = 200;
// While rows wait in the spool, the ledger server is tried again this often.
constexpr int64_t kPushRetryMs = 5000;

}  // namespace

Line::Line(LineOptions options)
    : options_(std::move(options)), rate_(std::chrono::steady_clock::now()) {}

Line::~Line() {
    // First: its jobs use the rest of the line.
    recorder_.Finish();
    for (auto& [name, slot] : slots_) {
        if (slot.worker.joinable()) slot.worker.join();
    }
    if (wake_[0] >= 0) close(wake_[0]);
    if (wake_[1] >= 0) close(wake_[1]);
}

bool Line::Start(std::string& error) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "cannot make the station's wake-up pipe";
        return false;
    }
    if (options_.ledger) {
        ledgerWaiting_ = options_.ledger->Waiting();
        ledgerRefused_ = options_.ledger->Refused();
    }
    return watch_.Start(options_.ports, options_.watchDirs, error);
}

void Line::RequestStop() {
    stops_.fetch_add(1);
    Wake();
}

void Line::Wake() {
    char byte = 1;
    // A full pipe already wakes the loop.
    ssize_t written = write(wake_[1], &byte, 1);
    (void)written;
}

void Line::Post(Message message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(message));
    }
    Wake();
}

bool Line::Taking() const {
    return !paused_ && stops_.load() == 0 && (options_.count == 0 || started_ < options_.count);
}

void Line::UpdateTaking() {
    bool taking = Taking();
    for (auto& [name, slot] : slots_) slot.cycle.SetTaking(taking);
}

Event Line::StateEvent(const Slot& slot) const {
    Event event;
    event.kind = Event::Kind::State;
    event.time = jobs::UtcNow().iso;
    event.slot = slot.name;
    event.stage = slot.cycle.CurrentStage();
    event.done = slot.cycle.Done();
    event.total = slot.cycle.Total();
    return event;
}

void Line::Act(Slot& slot, const std::vector<SlotAction>& actions, std::vector<Event>& events) {
    bool resultTold = false;
    for (SlotAction action : actions) {
        switch (action) {
            case SlotAction::ShowState:
                if (resultTold) {
                    finished_.back().stateAfter = StateEvent(slot);
                } else {
                    events.push_back(StateEvent(slot));
                }
                break;
            case SlotAction::StartWork:
                StartWork(slot);
                // At once, so the slots settled in this same turn wait.
                UpdateTaking();
                break;
            case SlotAction::ShowResult: {
                Finished finished;
                finished.slot = slot.name;
                finished.port = slot.port;
                finished.identity = slot.identity;
                finished.result = *slot.cycle.Last();
                Result& result = finished.result;
                if (result.backup.empty()) result.backup = slot.backup;
                // The slot's cycle from the device's appearance on, settling included.
                result.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - slot.started)
                        .count() +
                    kSettleByOpeningMs / 1000.0;
                slot.backup.clear();
                ++results_;
                finished_.push_back(std::move(finished));
                resultTold = true;
                break;
            }
        }
    }
}

void Line::StartWork(Slot& slot) {
    if (slot.worker.joinable()) slot.worker.join();
    slot.backup.clear();
    slot.identity = options_.identify ? options_.identify(slot.port) : PortIdentity{};
    slot.started = std::chrono::steady_clock::now();
    ++started_;
    std::string name = slot.name;
    std::string port = slot.port;
    slot.worker = std::thread([this, name, port] {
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
        Message done;
        done.kind = Message::Kind::Done;
        done.slot = name;
        done.result = RunAdapterCycle(port, options_.profile, options_.ledger, stage, backup);
        Post(done);
    });
}

void Line::Record(Finished finished) {
    Complete(finished);
    Message message;
    message.kind = Message::Kind::Recorded;
    message.slot = finished.slot;
    message.finished = std::move(finished);
    Post(std::move(message));
}

void Line::Complete(Finished& finished) {
    Result& result = finished.result;
    // What the line knows of the adapter beyond its work.
    result.slot = finished.slot;
    result.identity = finished.identity;
    result.profileFiles = options_.profileFiles;
    result.profileSha256 = options_.profileSha256;
    if ((result.outcome == Outcome::Ok || result.outcome == Outcome::Unchanged) && options_.label) {
        options_.label(result);
    }
    if (!options_.ledger) return;
    const ledger::Row row = LedgerRow(result, options_.station);
    std::string error;
    auto note = [&result](const std::string& text) {
        result.message += (result.message.empty() ? "" : "; ") + text;
    };
    if (!options_.ledger->Record(row, error)) {
        result.recorded = false;
        note("not recorded in the ledger: " + error);
    } else if (!error.empty()) {
        // Stored, with a word on where: the row waits in the spool.
        note(error);
    }
    result.ledgerWaiting = options_.ledger->Waiting();
    ledgerWaiting_ = result.ledgerWaiting;
    result.ledgerRefused = options_.ledger->Refused();
    ledgerRefused_ = result.ledgerRefused;
}

void Line::Count(const Result& result) {
    switch (result.outcome) {
        case Outcome::Ok:
            ++counters_.ok;
            break;
        case Outcome::Unchanged:
            ++counters_.unchanged;
            break;
        case Outcome::Failed:
            ++counters_.failed;
            break;
        case Outcome::Pass:
            ++counters_.pass;
            break;
        case Outcome::Fail:
            ++counters_.fail;
            break;
    }
}

void Line::Emit(const std::vector<Event>& events) {
    if (events.empty()) return;
    std::lock_guard<std::mutex> lock(listenMutex_);
    for (const Event& event : events) {
        for (const Listener& listener : listeners_) listener(event);
    }
}

void Line::PushWaiting() {
    const size_t before = ledgerWaiting_, refusedBefore = ledgerRefused_;
    size_t sent = 0;
    std::string error;
    // A failure only means the rows wait on: the next try or result says more.
    options_.ledger->Push(sent, error);
    ledgerWaiting_ = options_.ledger->Waiting();
    ledgerRefused_ = options_.ledger->Refused();
    pushing_ = false;
    if (ledgerWaiting_ == before && ledgerRefused_ == refusedBefore) return;
    std::lock_guard<std::mutex> lock(listenMutex_);
    for (const auto& changed : ledgerListeners_) changed();
}

void Line::Run() {
    constexpr int64_t kNoPush = -1;
    int64_t nextPush = kNoPush;  // when the spool is tried next
    for (;;) {
        std::vector<Event> events;
        std::vector<Finished> finished;
        std::vector<std::string> notes;
        bool ending = false;
        int timeout = -1;
        auto waitAtMost = [&timeout](int64_t ms) {
            int wait = static_cast<int>(std::max<int64_t>(ms, 0));
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        };
        {
            std::lock_guard<std::mutex> lock(mutex_);
            UpdateTaking();
            int64_t now = NowMs();
            for (const SlotPresence& presence : watch_.Changes()) {
                auto found = slots_.find(presence.slot);
                if (found == slots_.end()) {
                    found = slots_.emplace(presence.slot, Slot{}).first;
                    found->second.name = presence.slot;
                    found->second.cycle.SetTaking(Taking());
                }
                Slot& slot = found->second;
                slot.port = presence.port;
                Act(slot,
                    presence.present ? slot.cycle.DeviceAppeared(now) : slot.cycle.DeviceGone(),
                    events);
            }
            notes = watch_.TakeNotes();
            std::vector<Message> queue;
            queue.swap(queue_);
            for (Message& message : queue) {
                auto found = slots_.find(message.slot);
                if (message.kind == Message::Kind::Recorded) {
                    // Told even when the slot's folder went meanwhile.
                    Finished& done = message.finished;
                    --recording_;
                    Count(done.result);
                    rate_.Add(std::chrono::steady_clock::now());
                    if (found != slots_.end()) found->second.cycle.AmendLast(done.result);
                    Event event;
                    event.kind = Event::Kind::Result;
                    event.time = jobs::UtcNow().iso;
                    event.slot = done.slot;
                    event.result = done.result;
                    events.push_back(event);
                    // The slot may have moved on while the result was recorded.
                    if (done.stateAfter) {
                        events.push_back(found != slots_.end() ? StateEvent(found->second)
                                                               : *done.stateAfter);
                    }
                    continue;
                }
                if (found == slots_.end()) continue;
                Slot& slot = found->second;
                switch (message.kind) {
                    case Message::Kind::Stage:
                        Act(slot, slot.cycle.WorkStage(message.stage, message.done, message.total),
                            events);
                        break;
                    case Message::Kind::Backup:
                        slot.backup = message.backup;
                        break;
                    case Message::Kind::Done:
                        if (slot.worker.joinable()) slot.worker.join();
                        Act(slot, slot.cycle.WorkDone(message.result), events);
                        break;
                    case Message::Kind::Start:
                        events.push_back(StateEvent(slot));
                        StartWork(slot);
                        UpdateTaking();
                        break;
                    case Message::Kind::Recorded:
                        break;  // above
                }
            }
            bool working = false;
            for (auto& [name, slot] : slots_) {
                Act(slot, slot.cycle.TimePassed(now), events);
                working = working || slot.cycle.Working();
                if (std::optional<int64_t> deadline = slot.cycle.Deadline()) {
                    if (slot.cycle.Working() || Taking()) waitAtMost(*deadline - now);
                }
            }
            if (watch_.NeedsPolling()) waitAtMost(kPortPollMs);
            bool enough = options_.count > 0 && started_ >= options_.count;
            finished.swap(finished_);
            recording_ += finished.size();
            ending = (stops_.load() >= 1 || enough) && !working && recording_ == 0;
        }
        for (Finished& done : finished) {
            recorder_.Hand([this, done = std::move(done)]() mutable { Record(std::move(done)); });
        }
        if (options_.note) {
            for (const std::string& note : notes) options_.note(note);
        }
        Emit(events);
        if (ending || Aborted()) return;
        if (options_.ledger && ledgerWaiting_ > 0) {
            if (nextPush == kNoPush) {
                nextPush = NowMs() + kPushRetryMs;
            } else if (NowMs() >= nextPush) {
                if (!pushing_.exchange(true)) recorder_.Hand([this] { PushWaiting(); });
                nextPush = NowMs() + kPushRetryMs;
            }
        }
        if (ledgerWaiting_ == 0) nextPush = kNoPush;
        if (nextPush != kNoPush) waitAtMost(nextPush - NowMs());

        pollfd fds[2] = {{watch_.Fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        poll(fds, 2, timeout);
        if (fds[1].revents & POLLIN) {
            char buffer[64];
            while (read(wake_[0], buffer, sizeof buffer) > 0) {
            }
        }
    }
}

std::vector<std::string> Line::Unfinished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& [name, slot] : slots_) {
        if (!slot.cycle.Working()) continue;
        lines.push_back(name + ": " +
                        (slot.backup.empty() ? std::string("nothing written yet") : slot.backup));
    }
    return lines;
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
    Snapshot snapshot;
    snapshot.station = options_.station;
    snapshot.profile = options_.profilePath;
    snapshot.settings = options_.shownSettings;
    for (const auto& [name, slot] : slots_) {
        SlotView view;
        view.slot = name;
        view.port = slot.port;
        view.stage = slot.cycle.CurrentStage();
        view.done = slot.cycle.Done();
        view.total = slot.cycle.Total();
        view.last = slot.cycle.Last();
        snapshot.slots.push_back(view);
    }
    snapshot.counters = counters_;
    snapshot.counters.perHour = rate_.PerHour(std::chrono::steady_clock::now());
    snapshot.counters.ledgerWaiting = ledgerWaiting_;
    snapshot.counters.ledgerRefused = ledgerRefused_;
    snapshot.paused = paused_;
    snapshot.stopping = stops_.load() >= 1;
    return snapshot;
}

void Line::Pause() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = true;
    }
    Wake();
}

void Line::Resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = false;
    }
    Wake();
}

bool Line::Retry(const std::string& name) {
    std::vector<SlotAction> actions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = slots_.find(name);
        if (found == slots_.end() || !found->second.cycle.Retry(actions)) return false;
        // The cycle's state event and its start go out from the loop.
        Message message;
        message.kind = Message::Kind::Start;
        message.slot = name;
        queue_.push_back(message);
    }
    Wake();
    return true;
}

}  // namespace station
