/*
 * Keeps one slot's state and turns each event into the actions the caller carries out, in the
 * order returned. A device that appears goes through Scan (awaiting a unit code) or straight to
 * Settling. TimePassed starts the work once settling ends and taking is on, while WorkStage and
 * LedgerCall follow the work as it runs. WorkDone goes on to Proving, holds a failure for its
 * grace, or tells the result through Tell. Tell leaves the slot in Unplug while the device stays
 * and in Waiting once it is gone.
 */
#include "station/SlotCycle.h"

#include <algorithm>
#include <utility>

namespace station {

bool SlotCycle::Working() const {
    switch (stage_) {
        case Stage::Connecting:
        case Stage::Reading:
        case Stage::Writing:
        case Stage::Verifying:
        case Stage::Resetting:
        case Stage::Proving:
            return true;
        case Stage::Waiting:
        case Stage::Scan:
        case Stage::Settling:
        case Stage::Unplug:
            return false;
    }
    // Reached only for a value outside the enum.
    return false;
}

std::optional<int64_t> SlotCycle::Deadline() const {
    // A held failure's grace comes first, then a ledger wait, then settling: a ledger call since
    // 10000 with ledgerWait_ 3 is next shown at 10000 + max(2000, 4000) = 14000.
    if (held_) return heldUntil_;
    if (ledgerSince_) {
        return *ledgerSince_ + std::max(kLedgerWaitShownMs, (ledgerWait_ + 1) * 1000);
    }
    if (stage_ != Stage::Settling) return std::nullopt;
    return settleUntil_;
}

std::vector<SlotAction> SlotCycle::DeviceAppeared(int64_t nowMs) {
    present_ = true;
    // An appearance while the slot is busy or in Unplug only marks the device present.
    if (stage_ != Stage::Waiting) return {};
    done_ = total_ = 0;
    // Settling counts from the appearance even when a unit code is awaited first, so a code that
    // comes late may start the work at once.
    settleUntil_ = nowMs + settleMs_;
    if (scan_) {
        stage_ = Stage::Scan;
        unit_.clear();
        return {SlotAction::ShowState, SlotAction::AwaitUnit};
    }
    stage_ = Stage::Settling;
    return {SlotAction::ShowState};
}

std::vector<SlotAction> SlotCycle::UnitCame(const std::string& code, int64_t nowMs) {
    if (stage_ != Stage::Scan) return {};
    unit_ = code;
    stage_ = Stage::Settling;
    // Goes through TimePassed so the settle and taking checks live in one place; while settling is
    // not over, only the state is shown.
    std::vector<SlotAction> started = TimePassed(nowMs);
    if (!started.empty()) return started;
    return {SlotAction::ShowState};
}

std::vector<SlotAction> SlotCycle::DeviceGone() {
    present_ = false;
    if (Working()) {
        // The work fails on its own once the port is gone; its result
        // then says where the device went.
        if (!goneDuring_) goneDuring_ = stage_;
        // Without a held failure the slot stays in its stage until the work's own WorkDone comes.
        if (!held_) return {};
        // Its failure was the device going.
        AdapterRecord result = std::move(*held_);
        held_.reset();
        // Tell turns the held failure into an unplugged one, since goneDuring_ is set by now.
        return Tell(std::move(result));
    }
    // Leaving Unplug, Scan or Settling goes back to Waiting; with scan, the unit's code is also
    // cleared and released.
    if (stage_ == Stage::Waiting) return {};
    stage_ = Stage::Waiting;
    done_ = total_ = 0;
    if (!scan_) return {SlotAction::ShowState};
    unit_.clear();
    return {SlotAction::ShowState, SlotAction::ReleaseUnit};
}

std::vector<SlotAction> SlotCycle::TimePassed(int64_t nowMs) {
    // During a ledger call only the wait is shown, and only when its whole seconds change: 2500 ms
    // waited shows 2, 2900 shows nothing, 3000 shows 3.
    if (ledgerSince_ && !held_) {
        const int64_t waited = nowMs - *ledgerSince_;
        if (waited < kLedgerWaitShownMs || waited / 1000 == ledgerWait_) return {};
        ledgerWait_ = waited / 1000;
        return {SlotAction::ShowState};
    }
    if (held_) {
        if (nowMs < heldUntil_) return {};
        AdapterRecord result = std::move(*held_);
        held_.reset();
        return Tell(std::move(result));
    }
    // Settling ends only once its time is up and taking is on; otherwise the device waits, and the
    // next call checks again.
    if (stage_ != Stage::Settling || nowMs < settleUntil_ || !taking_) return {};
    stage_ = Stage::Connecting;
    // A fresh cycle forgets where an earlier device went and the address it read.
    goneDuring_.reset();
    address_.clear();
    return {SlotAction::ShowState, SlotAction::StartWork};
}

std::vector<SlotAction> SlotCycle::WorkStage(Stage stage, size_t done, size_t total) {
    // Ignored once a failure is held, so the slot stays in the stage it failed in.
    if (!Working() || held_) return {};
    switch (stage) {
        case Stage::Connecting:
        case Stage::Reading:
        case Stage::Writing:
        case Stage::Verifying:
        case Stage::Resetting:
            break;
        case Stage::Proving:  // the line's, not the work's
        case Stage::Waiting:
        case Stage::Scan:
        case Stage::Settling:
        case Stage::Unplug:
            return {};
    }
    // A repeated report of the same stage and counts shows nothing.
    if (stage == stage_ && done == done_ && total == total_) return {};
    stage_ = stage;
    done_ = done;
    total_ = total;
    return {SlotAction::ShowState};
}

void SlotCycle::AddressRead(const std::string& address) {
    if (Working() && !held_) address_ = address;
}

std::vector<SlotAction> SlotCycle::LedgerCall(bool began, int64_t nowMs) {
    // A start only stamps the time, and TimePassed shows the wait; an end shows the state only
    // when a wait was on display.
    if (!Working() || held_) return {};
    if (began) {
        ledgerSince_ = nowMs;
        return {};
    }
    ledgerSince_.reset();
    if (ledgerWait_ == 0) return {};
    ledgerWait_ = 0;
    return {SlotAction::ShowState};
}

std::vector<SlotAction> SlotCycle::WorkDone(AdapterRecord result, int64_t nowMs, bool prove) {
    if (!Working() || held_) return {};
    ledgerSince_.reset();
    ledgerWait_ = 0;
    // A success goes on to Proving only once; the proof's own WorkDone comes while stage_ is
    // Proving, so it is not sent to prove again.
    if (prove && stage_ != Stage::Proving && Succeeded(result.outcome) && !goneDuring_) {
        stage_ = Stage::Proving;
        done_ = total_ = 0;
        return {SlotAction::ShowState, SlotAction::AskProof};
    }
    // A failure while the device is still there is held for goneGraceMs_, and nothing is shown
    // until TimePassed or DeviceGone ends the hold.
    if (result.outcome == Outcome::Failed && present_ && !goneDuring_ && goneGraceMs_ > 0) {
        held_ = std::move(result);
        heldUntil_ = nowMs + goneGraceMs_;
        return {};
    }
    return Tell(std::move(result));
}

std::vector<SlotAction> SlotCycle::Tell(AdapterRecord result) {
    // Whatever the work reported, a device gone during it makes the result a failure that names
    // the stage.
    if (goneDuring_) {
        result.outcome = Outcome::Failed;
        result.message = std::string("unplugged during ") + StageName(*goneDuring_);
        goneDuring_.reset();
    }
    if (scan_) result.unit = unit_;
    last_ = std::move(result);
    address_.clear();
    // Unplug while the device stays, so the same adapter is not worked again until it goes or
    // Retry runs.
    stage_ = present_ ? Stage::Unplug : Stage::Waiting;
    done_ = total_ = 0;
    // The unit's code stays bound while the device is present, and is released only when the
    // result is told after the device went.
    if (present_ || !scan_) return {SlotAction::ShowResult, SlotAction::ShowState};
    unit_.clear();
    return {SlotAction::ShowResult, SlotAction::ShowState, SlotAction::ReleaseUnit};
}

bool SlotCycle::Retry(std::vector<SlotAction>& actions) {
    // Only a told Failed or Fail result, with the device still there in Unplug, runs again; the
    // unit's code stays bound.
    if (stage_ != Stage::Unplug || !present_ || !last_) return false;
    if (last_->outcome != Outcome::Failed && last_->outcome != Outcome::Fail) return false;
    stage_ = Stage::Connecting;
    done_ = total_ = 0;
    goneDuring_.reset();
    address_.clear();
    actions = {SlotAction::ShowState, SlotAction::StartWork};
    return true;
}

}  // namespace station
