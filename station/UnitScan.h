// Which adapter a scanned unit code goes to, with --scan: codes come in
// (from the terminal or the page), adapters start and stop waiting for
// one, and this answers what is bound to what and what is refused. No
// threads, no ledger: the caller asks the ledger who holds a code and says
// so with the code.
#pragma once

#include <stddef.h>

#include <deque>
#include <map>
#include <optional>
#include <regex>
#include <string>

#include "station/Station.h"

namespace station {

// A code longer than this is no unit's serial but a scanner gone astray.
constexpr size_t kMaxUnitChars = 64;
// Codes scanned ahead of their adapters; past this the next is refused, so
// a page that posts codes in a loop cannot fill the station's memory.
constexpr size_t kMaxKeptCodes = 64;

class UnitScan {
public:
    // pattern: an ECMAScript regular expression that a whole code must
    // match; empty for any. maxChars: the longest code (at most
    // kMaxUnitChars), with why in roomReason when something else (a name
    // template) makes it shorter. Nothing, with the reason, for a pattern
    // that does not compile.
    static std::optional<UnitScan> Make(const std::string& pattern, size_t maxChars,
                                        const std::string& roomReason, std::string& error);

    // The code as it is checked and bound: blanks and line ends around it
    // dropped.
    static std::string Trimmed(const std::string& code);
    // Why a (trimmed) code is refused before any ledger is asked: empty,
    // too long, not printable, not matching the pattern, or already
    // scanned. Nothing when it may go on.
    std::optional<std::string> Check(const std::string& code) const;

    // A code typed; heldBy: the address the ledger already holds it for,
    // empty when none. Bound to the slot that waited longest, else kept
    // for the next adapter, else refused with the reason.
    ScanAnswer Offer(const std::string& code, const std::string& heldBy);

    // The slot's adapter waits for its code from now on: the code kept
    // longest when there is one (now bound to it), else nothing.
    std::optional<std::string> SlotWaits(const std::string& slot);
    // The slot's adapter went (or its cycle is over): it waits no more and
    // its code is free again.
    void SlotGone(const std::string& slot);

    size_t Kept() const { return kept_.size(); }

private:
    UnitScan() = default;

    std::optional<std::regex> pattern_;
    std::string patternText_;
    size_t maxChars_ = kMaxUnitChars;
    std::string roomReason_;
    std::deque<std::string> waiting_;           // slots, longest waiting first
    std::deque<std::string> kept_;              // codes, scanned first first
    std::map<std::string, std::string> bound_;  // slot -> code
};

}  // namespace station
