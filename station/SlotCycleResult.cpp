/*
 * Decides which results get a label, and adds the ledger's answer to a result's message.
 */
#include "station/SlotCycleResult.h"

namespace station {
namespace {

void Note(AdapterRecord& result, const std::string& text) {
    // "; " goes in only after earlier text: "timeout" and "x" give "timeout; x", while an empty
    // message gives just "x".
    result.message += (result.message.empty() ? "" : "; ") + text;
}

}  // namespace

bool GetsLabel(const AdapterRecord& result) {
    return result.outcome == Outcome::Ok || result.outcome == Outcome::Unchanged;
}

void NoteLedgerAnswer(AdapterRecord& result, bool stored, const std::string& error) {
    if (!stored) {
        result.recorded = false;
        Note(result, "not recorded in the ledger: " + error);
    } else if (!error.empty()) {
        Note(result, error);
    }
}

}  // namespace station
