// A slot's view of the station's ledger: every call its work makes is told
// when it begins and when it ends, so that a call that waits long is shown
// on the board and the page while it waits, and what the calls took in all.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ledger/Ledger.h"

namespace station {

class WatchedLedger : public ledger::Ledger {
public:
    // began: true as a call begins, false as it ends.
    WatchedLedger(ledger::Ledger& ledger, std::function<void(bool began)> told)
        : ledger_(ledger), told_(std::move(told)) {}

    std::optional<int64_t> SequenceFor(const std::string& address, std::string& error) override {
        Call call(*this);
        return ledger_.SequenceFor(address, error);
    }
    bool HeldSequence(const std::string& address, std::optional<int64_t>& seq,
                      std::string& error) override {
        Call call(*this);
        return ledger_.HeldSequence(address, seq, error);
    }
    std::optional<std::string> ClaimName(const std::string& name, const std::string& address,
                                         std::string& error) override {
        Call call(*this);
        return ledger_.ClaimName(name, address, error);
    }
    bool UnitHolder(const std::string& unit, std::optional<std::string>& address,
                    std::string& error) override {
        Call call(*this);
        return ledger_.UnitHolder(unit, address, error);
    }
    bool Record(const ledger::Row& row, std::string& error) override {
        Call call(*this);
        return ledger_.Record(row, error);
    }
    bool List(const ledger::Filter& filter, std::vector<ledger::Row>& rows,
              std::string& error) override {
        Call call(*this);
        return ledger_.List(filter, rows, error);
    }
    size_t Waiting() override { return ledger_.Waiting(); }
    bool Push(size_t& sent, std::string& error) override { return ledger_.Push(sent, error); }
    size_t Refused() override { return ledger_.Refused(); }
    bool RefusedRows(std::vector<ledger::RefusedRow>& rows, std::string& error) override {
        return ledger_.RefusedRows(rows, error);
    }
    bool PutBackRefused(size_t& count, std::string& error) override {
        return ledger_.PutBackRefused(count, error);
    }

    // The time of every call so far.
    double Seconds() const { return std::chrono::duration<double>(spent_).count(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Call {
        explicit Call(WatchedLedger& watched) : watched_(watched), start_(Clock::now()) {
            watched_.told_(true);
        }
        ~Call() {
            watched_.spent_ += Clock::now() - start_;
            watched_.told_(false);
        }
        WatchedLedger& watched_;
        const Clock::time_point start_;
    };

    ledger::Ledger& ledger_;
    std::function<void(bool)> told_;
    Clock::duration spent_{};
};

}  // namespace station
