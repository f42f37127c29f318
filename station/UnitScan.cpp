/*
 * Checks unit codes typed at the station and pairs them with slots waiting for one. Offer runs
 * Check (empty, not printable ASCII, too long, not matching the pattern, already bound or kept)
 * and refuses a code the ledger holds. It then gives the code to the slot queued longest in
 * waiting_, or else keeps it in kept_, up to kMaxKeptCodes. SlotWaits pairs from the slot's side,
 * taking the oldest kept code or queueing the slot. SlotGone drops a slot's place in the queue and
 * its binding.
 */
#include "station/UnitScan.h"

#include <algorithm>

#include "settings/MessageText.h"

namespace station {
namespace {

std::string Quoted(const std::string& code) {
    return settings::QuoteForMessage(code, kMaxUnitChars);
}

}  // namespace

std::optional<UnitScan> UnitScan::Make(const std::string& pattern, size_t maxChars,
                                       const std::string& roomReason, std::string& error) {
    UnitScan scan;
    // A maxChars above kMaxUnitChars is cut down to it, so no caller can raise the limit past that
    // constant.
    scan.maxChars_ = std::min(maxChars, kMaxUnitChars);
    scan.roomReason_ = roomReason;
    // With an empty pattern no regex is built, and every code passes the pattern step.
    if (!pattern.empty()) {
        try {
            // A bad pattern throws here and becomes a --scan-pattern error, so Make fails at start
            // rather than at the first scan.
            scan.pattern_.emplace(pattern, std::regex::ECMAScript);
        } catch (const std::regex_error& e) {
            error = "--scan-pattern " + settings::QuoteForMessage(pattern, 80) +
                    ": not a regular expression (" + e.what() + ")";
            return std::nullopt;
        }
        // The text is kept for messages, because std::regex cannot give back its source.
        scan.patternText_ = pattern;
    }
    return scan;
}

// Only space, tab, CR and LF are trimmed, so "  A1\r\n" becomes "A1". A code made only of blanks
// becomes empty, which Check refuses.
std::string UnitScan::Trimmed(const std::string& code) {
    const char* blanks = " \t\r\n";
    const size_t first = code.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return code.substr(first, code.find_last_not_of(blanks) - first + 1);
}

std::optional<std::string> UnitScan::Check(const std::string& code) const {
    if (code.empty()) return std::string("no unit code: the code is empty");
    for (char c : code) {
        // 0x20 to 0x7E is printable ASCII; tab, DEL and any byte above 0x7F refuse the code.
        // Because of this check, the byte count below equals the character count.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            return "unit " + Quoted(code) + " refused: a code holds printable ASCII only";
        }
    }
    // For example, a 25-character code with maxChars_ 20 gives "it has 25 characters, at most 20
    // fit", followed by roomReason_ in parentheses when it is set.
    if (code.size() > maxChars_) {
        return "unit " + Quoted(code) + " refused: it has " + std::to_string(code.size()) +
               " characters, at most " + std::to_string(maxChars_) + " fit" +
               (roomReason_.empty() ? "" : " (" + roomReason_ + ")");
    }
    if (pattern_) {
        bool matches = false;
        try {
            // regex_match must match the whole code, not just a part of it.
            matches = std::regex_match(code, *pattern_);
        } catch (const std::regex_error&) {
            matches = false;  // too complex to decide: not a code of this line
        }
        if (!matches) {
            return "unit " + Quoted(code) + " refused: it does not match --scan-pattern " +
                   settings::QuoteForMessage(patternText_, 80);
        }
    }
    for (const auto& [slot, bound] : bound_) {
        if (bound == code) {
            return "unit " + Quoted(code) + " refused: it was already scanned for slot " + slot;
        }
    }
    if (std::find(kept_.begin(), kept_.end(), code) != kept_.end()) {
        return "unit " + Quoted(code) + " refused: it was already scanned and waits for an adapter";
    }
    return std::nullopt;
}

ScanAnswer UnitScan::Offer(const std::string& code, const std::string& heldBy) {
    ScanAnswer answer;
    if (std::optional<std::string> reason = Check(code)) {
        answer.reason = *reason;
        return answer;
    }
    // This runs after Check, so a malformed code gets its own reason before the ledger's.
    if (!heldBy.empty()) {
        answer.reason = "unit " + Quoted(code) + " refused: the ledger already holds it for " +
                        settings::QuoteForMessage(heldBy, 40);
        return answer;
    }
    // waiting_ is first in, first out: the front is the slot that has waited longest.
    if (!waiting_.empty()) {
        answer.kind = ScanAnswer::Kind::Bound;
        answer.slot = waiting_.front();
        waiting_.pop_front();
        bound_[answer.slot] = code;
        return answer;
    }
    // When kept_ is full the code is refused and not stored, so it must be typed again later.
    if (kept_.size() >= kMaxKeptCodes) {
        answer.reason = "unit " + Quoted(code) + " refused: " + std::to_string(kMaxKeptCodes) +
                        " codes already wait for their adapters";
        return answer;
    }
    kept_.push_back(code);
    answer.kind = ScanAnswer::Kind::Kept;
    return answer;
}

std::optional<std::string> UnitScan::SlotWaits(const std::string& slot) {
    // SlotGone runs first, so a slot that asks twice is queued only once and loses any old code
    // before it is given a new one.
    SlotGone(slot);
    if (!kept_.empty()) {
        std::string code = kept_.front();
        kept_.pop_front();
        bound_[slot] = code;
        return code;
    }
    waiting_.push_back(slot);
    return std::nullopt;
}

void UnitScan::SlotGone(const std::string& slot) {
    // Erase-remove drops every occurrence of the slot, not just the first.
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), slot), waiting_.end());
    bound_.erase(slot);
}

}  // namespace station
