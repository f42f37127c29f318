/*
 * LineCore makes the station's decisions for every slot. It keeps slots by name, each with a
 * SlotCycle that turns events into SlotActions; the events are a device appearing or going, work
 * stages, ledger calls, results and time passing. Act carries those actions out: it calls the
 * runner to start work, start a proof, record a result or push the spool, and it queues events and
 * notes in show_, which the driver collects with TakeShow. A result waits in pending_ under its
 * record id until Recorded says it is stored, and only then is it counted and told. Proofs draw on
 * a pool of golden adapters through proofQueue_, AssignGoldens and ProofDone.
 */
#include "station/LineCore.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace station {

namespace {

// Turns the caller's millisecond count into a ResultRate time point from the clock's epoch, so the
// rate is measured on the same times the core is handed.
ResultRate::Clock::time_point At(int64_t nowMs) {
    return ResultRate::Clock::time_point(std::chrono::milliseconds(nowMs));
}

}  // namespace

LineCore::LineCore(LineCoreOptions options, LineRunner& runner, int64_t nowMs)
    : options_(std::move(options)), runner_(runner), rate_(At(nowMs)), pool_(options_.goldens) {}

// Finds or creates a slot. A new one is told at once whether the station is taking, so it cannot
// start work while paused or stopped. The port is overwritten on every call, so a slot follows its
// device to whichever port it is on now.
LineCore::Slot& LineCore::SlotNamed(const std::string& name, const std::string& port) {
    auto found = slots_.find(name);
    if (found == slots_.end()) {
        Slot slot;
        slot.name = name;
        slot.cycle =
            SlotCycle(options_.settleMs, options_.unitScan.has_value(), options_.goneGraceMs);
        slot.cycle.SetTaking(Taking());
        found = slots_.emplace(name, std::move(slot)).first;
    }
    found->second.port = port;
    return found->second;
}

LineCore::Slot* LineCore::Find(const std::string& name) {
    auto found = slots_.find(name);
    return found == slots_.end() ? nullptr : &found->second;
}

// Example: with count 5 and started_ 5 this is false even when nothing else holds it back; count 0
// never limits.
bool LineCore::Taking() const {
    // With no golden left nothing is written: a unit could not be proven.
    return !paused_ && !pool_.Empty() && stops_ == 0 &&
           (options_.count == 0 || started_ < options_.count);
}

// Every slot gets the same flag; called wherever a part of Taking may have changed: pause, resume,
// a stop, a start of work, or the pool emptying.
void LineCore::UpdateTaking() {
    const bool taking = Taking();
    for (auto& [name, slot] : slots_) slot.cycle.SetTaking(taking);
}

bool LineCore::Working() const {
    return std::any_of(slots_.begin(), slots_.end(),
                       [](const auto& entry) { return entry.second.cycle.Working(); });
}

Event LineCore::StateEvent(const Slot& slot) const {
    Event event;
    event.kind = Event::Kind::State;
    event.slot = slot.name;
    event.stage = slot.cycle.CurrentStage();
    event.done = slot.cycle.Done();
    event.total = slot.cycle.Total();
    event.unit = slot.cycle.Unit();
    event.ledgerWait = slot.cycle.LedgerWait();
    return event;
}

// Carries out a cycle's actions in their given order. When ShowResult came earlier in the same
// list, a later ShowState is parked in pending_ rather than shown, so the listeners see the result
// first.
void LineCore::Act(Slot& slot, const std::vector<SlotAction>& actions, int64_t nowMs) {
    std::optional<uint64_t> told;  // the job of a result handed in this answer
    for (SlotAction action : actions) {
        switch (action) {
            case SlotAction::ShowState:
                // After a result, the state waits for it: the result is told first.
                if (told) {
                    pending_[*told].stateAfter = StateEvent(slot);
                } else {
                    show_.events.push_back(StateEvent(slot));
                }
                break;
            case SlotAction::StartWork:
                StartWork(slot, nowMs);
                break;
            case SlotAction::ShowResult: {
                RecordJob job;
                // Ids only rise, so each result has its own pending_ key and the slot remembers
                // its newest through lastRecord.
                job.id = nextRecord_++;
                job.slot = slot.name;
                job.port = slot.port;
                job.result = *slot.cycle.Last();
                // A result without its own backup path takes the one BackupSaved stored during the
                // work. The slot's path is then cleared so the next cycle starts without one.
                // Example for seconds: started at 10000 ms, ended at 52500 ms, settleMs 3000 gives
                // 42.5 + 3 = 45.5.
                if (job.result.backup.empty()) job.result.backup = slot.backup;
                // The slot's cycle from the device's appearance to the work's
                // end, settling included: a failure's grace is not its cycle.
                job.result.seconds = static_cast<double>(slot.endedMs - slot.startedMs) / 1000.0 +
                                     static_cast<double>(options_.settleMs) / 1000.0;
                job.result.operatorName = options_.operatorName;
                slot.backup.clear();
                slot.lastRecord = job.id;
                pending_[job.id] = Pending{slot.name, std::nullopt};
                told = job.id;
                runner_.Record(std::move(job));
                break;
            }
            case SlotAction::AwaitUnit:
                // Without --scan nothing is awaited. A code already scanned for this slot is
                // applied at once, and the actions UnitCame returns are carried out by a nested
                // Act on the same slot.
                if (!options_.unitScan) break;
                if (std::optional<std::string> code = options_.unitScan->SlotWaits(slot.name)) {
                    // Scanned before the adapter came.
                    Act(slot, slot.cycle.UnitCame(*code, nowMs), nowMs);
                }
                break;
            case SlotAction::ReleaseUnit:
                if (options_.unitScan) options_.unitScan->SlotGone(slot.name);
                break;
            case SlotAction::AskProof:
                // The slot joins the end of the proof queue; a free golden may take it in this
                // same call.
                proofQueue_.push_back(slot.name);
                AssignGoldens(nowMs);
                break;
        }
    }
}

void LineCore::SetOperator(const std::string& name) {
    if (name == options_.operatorName) return;
    options_.operatorName = name;
    show_.operatorChanged = true;
}

// A reason means the code is refused; nothing means it may be offered.
std::optional<std::string> LineCore::UnitRefusal(const std::string& code) const {
    if (!options_.unitScan) {
        return std::string("the station takes no unit codes: start it with --scan");
    }
    return options_.unitScan->Check(code);
}

ScanAnswer LineCore::Scan(const std::string& code, const std::string& heldBy, int64_t nowMs) {
    ScanAnswer answer;
    if (std::optional<std::string> reason = UnitRefusal(code)) {
        answer.reason = *reason;
        return answer;
    }
    // The ledger holder is passed on only when LedgerHolderRefuses says so, otherwise an empty
    // name. A Bound answer tells that slot's cycle the unit came, which may start its work here.
    answer = options_.unitScan->Offer(code, LedgerHolderRefuses() ? heldBy : std::string());
    if (answer.kind == ScanAnswer::Kind::Bound) {
        if (Slot* slot = Find(answer.slot)) Act(*slot, slot->cycle.UnitCame(code, nowMs), nowMs);
    }
    return answer;
}

// Clears what the previous cycle left: the backup path, the kept result, the goldens tried, those
// that failed the unit, the failure text and the figures. This keeps the new result from carrying
// any of them. started_ is what counts toward --count.
void LineCore::StartWork(Slot& slot, int64_t nowMs) {
    slot.backup.clear();
    slot.proving.reset();
    slot.tried.clear();
    slot.failedBy.clear();
    slot.proofFailure.clear();
    slot.proofFigures.reset();
    slot.startedMs = nowMs;
    ++started_;
    // At once, so the slots that settle in this same turn wait.
    UpdateTaking();
    runner_.StartWork(slot.name, slot.port, slot.cycle.Unit());
}

void LineCore::SlotPresent(const std::string& name, const std::string& port, int64_t nowMs) {
    Slot& slot = SlotNamed(name, port);
    Act(slot, slot.cycle.DeviceAppeared(nowMs), nowMs);
}

// waitedForGolden is read before DeviceGone changes the cycle. A unit queued for a golden ends
// here. One whose proof is running ends when ProofDone arrives, which checks Present.
void LineCore::SlotGone(const std::string& name, const std::string& port, int64_t nowMs) {
    // A named port that is not there yet is listed all the same, as waiting.
    Slot& slot = SlotNamed(name, port);
    const bool waitedForGolden = slot.proving && !slot.proofRunning;
    Act(slot, slot.cycle.DeviceGone(), nowMs);
    // No golden will prove a unit that went: its result says where it went.
    if (waitedForGolden) EndProof(slot, "", nowMs);
}

void LineCore::WorkStage(const std::string& name, Stage stage, size_t done, size_t total,
                         int64_t nowMs) {
    if (Slot* slot = Find(name)) Act(*slot, slot->cycle.WorkStage(stage, done, total), nowMs);
}

void LineCore::LedgerCall(const std::string& name, bool began, int64_t nowMs) {
    if (Slot* slot = Find(name)) Act(*slot, slot->cycle.LedgerCall(began, nowMs), nowMs);
}

void LineCore::BackupSaved(const std::string& name, const std::string& path) {
    if (Slot* slot = Find(name)) slot->backup = path;
}

// Refuses an address another working slot already read: that slot's name is returned and nothing
// is stored. Example: slot A is working with address X and slot B reads X, so "A" comes back. An
// unknown or idle slot, or an empty address, gives nothing and stores nothing.
std::optional<std::string> LineCore::AddressRead(const std::string& name,
                                                 const std::string& address) {
    Slot* slot = Find(name);
    if (!slot || !slot->cycle.Working() || address.empty()) return std::nullopt;
    for (const auto& [other, held] : slots_) {
        if (other != name && held.cycle.Working() && held.cycle.Address() == address) return other;
    }
    slot->cycle.AddressRead(address);
    return std::nullopt;
}

// endedMs moves only while the cycle works, so a late report does not stretch the timed cycle. A
// proof is asked only when the caller wants one, the pool's Any holds, and the slot is not already
// proving, so a proof's own result never asks again. The result is copied before the cycle takes
// it, and kept as proving only if the cycle really moved to Proving.
void LineCore::WorkDone(const std::string& name, AdapterRecord result, int64_t nowMs, bool prove) {
    Slot* slot = Find(name);
    if (!slot) return;
    if (slot->cycle.Working()) slot->endedMs = nowMs;
    prove = prove && pool_.Any() && slot->cycle.CurrentStage() != Stage::Proving;
    AdapterRecord kept = prove ? result : AdapterRecord{};
    const std::vector<SlotAction> actions = slot->cycle.WorkDone(std::move(result), nowMs, prove);
    if (prove && slot->cycle.CurrentStage() == Stage::Proving) slot->proving = std::move(kept);
    Act(*slot, actions, nowMs);
}

// The index advances only past a slot whose untried goldens are all busy; every other branch
// erases the entry. A slot that went, or no longer proves, is dropped. A slot with no golden left
// untried ends as failed, giving its last unit failure as the reason when there is one.
void LineCore::AssignGoldens(int64_t nowMs) {
    for (size_t i = 0; i < proofQueue_.size();) {
        Slot* slot = Find(proofQueue_[i]);
        if (!slot || !slot->proving) {
            proofQueue_.erase(proofQueue_.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        if (!pool_.Untried(slot->tried)) {
            proofQueue_.erase(proofQueue_.begin() + static_cast<ptrdiff_t>(i));
            EndProof(*slot,
                     slot->proofFailure.empty()
                         ? std::string("no golden adapter left in the pool to prove it")
                         : slot->proofFailure,
                     nowMs);
            continue;
        }
        std::optional<size_t> golden = pool_.Take(slot->tried);
        if (!golden) {
            ++i;
            continue;
        }
        proofQueue_.erase(proofQueue_.begin() + static_cast<ptrdiff_t>(i));
        // Marking the golden tried keeps a second opinion from going back to the same golden.
        slot->tried.push_back(*golden);
        slot->proofRunning = true;
        runner_.StartProof(slot->name, slot->port, *golden, pool_.Port(*golden));
    }
}

// Needs slot.proving to hold the kept result. An empty failure keeps the result's own outcome, and
// a non-empty one makes it Failed. The result returns through the cycle's WorkDone with no proof
// asked.
void LineCore::EndProof(Slot& slot, const std::string& failure, int64_t nowMs) {
    AdapterRecord result = std::move(*slot.proving);
    slot.proving.reset();
    slot.proofRunning = false;
    result.proof = slot.proofFigures;
    if (!failure.empty()) {
        result.outcome = Outcome::Failed;
        result.message = failure;
    }
    // A unit that went while it waited for a golden ended its cycle then,
    // which the slot's watch does not time.
    if (slot.cycle.Working() && nowMs > slot.endedMs) slot.endedMs = nowMs;
    Act(slot, slot.cycle.WorkDone(std::move(result), nowMs), nowMs);
}

// Once the pool is empty, Taking turns false; Resume restores the pool.
void LineCore::GoldenLeft(size_t golden) {
    const GoldenView view = pool_.Views()[golden];
    show_.notes.push_back("golden adapter " + view.port + " left the pool: " + view.message);
    if (pool_.Empty()) {
        show_.notes.push_back(
            "no golden adapter left in the pool: the station takes no new adapter (resume tries "
            "them again)");
        UpdateTaking();
    }
}

// The golden is judged first, even when its slot went. When the golden failed by itself,
// Unreachable may take it out of the pool. Otherwise a proven unit counts for the golden and an
// unproven one against it. The slot is touched only while its proof is still running.
void LineCore::ProofDone(const std::string& name, size_t golden, const ProofVerdict& verdict,
                         int64_t nowMs) {
    Slot* slot = Find(name);
    if (!verdict.goldenFailed.empty()) {
        if (pool_.Unreachable(golden, verdict.goldenFailed)) GoldenLeft(golden);
    } else if (verdict.proven) {
        pool_.Proved(golden);
    } else {
        pool_.Failed(golden);
    }
    if (slot && slot->proving && slot->proofRunning) {
        slot->proofRunning = false;
        if (verdict.figures) slot->proofFigures = verdict.figures;
        if (verdict.proven) {
            // Those that failed this unit were wrong about it.
            for (size_t other : slot->failedBy) {
                if (pool_.OtherProved(other)) GoldenLeft(other);
            }
            EndProof(*slot, "", nowMs);
        } else if (!verdict.unitPortFailed.empty()) {
            EndProof(*slot, "proof over the air: " + verdict.unitPortFailed, nowMs);
        } else if (!slot->cycle.Present()) {
            EndProof(*slot, "", nowMs);
        } else {
            // The unit is still present and its port did not fail, so it goes back in the queue
            // for another golden; AssignGoldens below ends it once none is left untried.
            if (!verdict.unitFailed.empty()) {
                // A second opinion: another golden tries the unit.
                slot->failedBy.push_back(golden);
                slot->proofFailure = verdict.unitFailed;
            }
            proofQueue_.push_back(slot->name);
        }
    }
    AssignGoldens(nowMs);
}

// An id not in pending_ is ignored, so a result is counted once. The spool figures come from what
// the recorder saw when it stored this row.
void LineCore::Recorded(uint64_t id, AdapterRecord result, int64_t nowMs) {
    auto found = pending_.find(id);
    if (found == pending_.end()) return;
    Pending pending = std::move(found->second);
    pending_.erase(found);
    Count(result);
    rate_.Add(At(nowMs));
    spoolWaiting_ = result.ledgerWaiting;
    spoolRefused_ = result.ledgerRefused;
    // Told even when the slot went meanwhile.
    Slot* slot = Find(pending.slot);
    // A slot that moved on to a newer result keeps that one as its last.
    if (slot && slot->lastRecord == id) slot->cycle.AmendLast(result);
    Event event;
    event.kind = Event::Kind::Result;
    event.slot = pending.slot;
    event.result = std::move(result);
    show_.events.push_back(std::move(event));
    // The slot may have moved on while the result was recorded.
    if (pending.stateAfter) show_.events.push_back(slot ? StateEvent(*slot) : *pending.stateAfter);
}

void LineCore::Count(const AdapterRecord& result) {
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
    if (result.ledgerSeconds) {
        ++counters_.ledgerTimed;
        counters_.ledgerSeconds += *result.ledgerSeconds;
    }
}

// The spool figures found when the station starts, before any result reports them.
void LineCore::SpoolAtStart(size_t waiting, size_t refused) {
    spoolWaiting_ = waiting;
    spoolRefused_ = refused;
}

// Clears pushing_, so the next push may go; listeners are told only when a figure actually
// changed.
void LineCore::Pushed(size_t waiting, size_t refused) {
    pushing_ = false;
    if (waiting == spoolWaiting_ && refused == spoolRefused_) return;
    spoolWaiting_ = waiting;
    spoolRefused_ = refused;
    show_.spoolChanged = true;
}

void LineCore::Pause() {
    paused_ = true;
    UpdateTaking();
}

// Resuming also refills an emptied pool, so every golden is tried again.
void LineCore::Resume() {
    paused_ = false;
    if (pool_.Empty()) {
        pool_.Restore();
        show_.notes.push_back("golden adapters back in the pool, to be tried again");
    }
    UpdateTaking();
}

// False for an unknown slot or one whose cycle refuses the retry; nothing happens then.
bool LineCore::Retry(const std::string& name, int64_t nowMs) {
    Slot* slot = Find(name);
    std::vector<SlotAction> actions;
    if (!slot || !slot->cycle.Retry(actions)) return false;
    Act(*slot, actions, nowMs);
    return true;
}

// The first stop ends the taking of new work, and Ended may come once stops_ reaches 1.
void LineCore::StopRequested() {
    ++stops_;
    UpdateTaking();
}

// With no spool or nothing waiting, no push is planned. The first call only sets a deadline
// kPushRetryMs ahead. A push is asked on a later call at or past it, and the deadline then moves
// on again.
void LineCore::SchedulePush(int64_t nowMs) {
    if (!options_.spool || spoolWaiting_ == 0) {
        nextPush_.reset();
        return;
    }
    if (!nextPush_) {
        nextPush_ = nowMs + kPushRetryMs;
    } else if (nowMs >= *nextPush_) {
        // One push at a time: a slow server is not asked twice at once.
        if (!pushing_) {
            pushing_ = true;
            runner_.PushSpool();
        }
        nextPush_ = nowMs + kPushRetryMs;
    }
}

// Taking is worked out again first, so each slot's timers run with the current flag; the spool is
// not pushed once the line ended.
void LineCore::TimePassed(int64_t nowMs) {
    UpdateTaking();
    for (auto& [name, slot] : slots_) Act(slot, slot.cycle.TimePassed(nowMs), nowMs);
    if (!Ended()) SchedulePush(nowMs);
}

// Hands over what gathered since the last call and starts an empty one.
LineShow LineCore::TakeShow() {
    LineShow show = std::move(show_);
    show_ = LineShow{};
    return show;
}

// The earliest of the push deadline and the slot deadlines. A slot's deadline counts only while
// taking or working, so a settle timer does not wake the loop while paused.
std::optional<int64_t> LineCore::NextDeadline() const {
    std::optional<int64_t> next = nextPush_;
    const bool taking = Taking();
    for (const auto& [name, slot] : slots_) {
        std::optional<int64_t> deadline = slot.cycle.Deadline();
        if (!deadline || !(taking || slot.cycle.Working())) continue;
        if (!next || *deadline < *next) next = deadline;
    }
    return next;
}

// Ends at once when aborted. Otherwise it ends after a stop or a reached --count, once no slot
// works and no result waits in pending_.
bool LineCore::Ended() const {
    if (Aborted()) return true;
    const bool enough = options_.count > 0 && started_ >= options_.count;
    return (stops_ >= 1 || enough) && !Working() && pending_.empty();
}

Snapshot LineCore::State(int64_t nowMs) const {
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
        view.unit = slot.cycle.Unit();
        view.ledgerWait = slot.cycle.LedgerWait();
        snapshot.slots.push_back(view);
    }
    snapshot.counters = counters_;
    snapshot.counters.perHour = rate_.PerHour(At(nowMs));
    snapshot.counters.ledgerWaiting = spoolWaiting_;
    snapshot.counters.ledgerRefused = spoolRefused_;
    // The page shows paused also when no golden is left, since nothing is taken then.
    snapshot.paused = paused_ || pool_.Empty();
    snapshot.goldens = pool_.Views();
    snapshot.stopping = stops_ >= 1;
    snapshot.operatorName = options_.operatorName;
    snapshot.scanning = options_.unitScan.has_value();
    snapshot.codesKept = options_.unitScan ? options_.unitScan->Kept() : 0;
    return snapshot;
}

// One line per working slot, giving its backup path or saying nothing was written yet.
std::vector<std::string> LineCore::Unfinished() const {
    std::vector<std::string> lines;
    for (const auto& [name, slot] : slots_) {
        if (!slot.cycle.Working()) continue;
        lines.push_back(name + ": " +
                        (slot.backup.empty() ? std::string("nothing written yet") : slot.backup));
    }
    return lines;
}

}  // namespace station
