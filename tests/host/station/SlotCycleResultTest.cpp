/*
 * Checks two helpers on an AdapterRecord. GetsLabel is true for Ok and Unchanged and false for the
 * other outcomes. NoteLedgerAnswer joins the ledger's answer onto the message with "; ": a stored
 * answer's error is appended as it is, and a failed store adds "not recorded in the ledger: " with
 * the error and sets recorded to false.
 */
#include "station/SlotCycleResult.h"

#include <gtest/gtest.h>

namespace station {
namespace {

TEST(SlotCycleResultTest, OnlyAnAdapterConfiguredGetsALabel) {
    const std::pair<Outcome, bool> cases[] = {{Outcome::Ok, true},
                                              {Outcome::Unchanged, true},
                                              {Outcome::Failed, false},
                                              {Outcome::Pass, false},
                                              {Outcome::Fail, false}};
    for (const auto& [outcome, labelled] : cases) {
        AdapterRecord result;
        result.outcome = outcome;
        EXPECT_EQ(GetsLabel(result), labelled) << OutcomeName(outcome);
    }
}

TEST(SlotCycleResultTest, TheLedgerAnswerJoinsTheMessage) {
    struct Case {
        const char* message;
        bool stored;
        const char* error;
        const char* joined;
        bool recorded;
    };
    // Empty parts add no separator; when stored, a non-empty error such as the spool note is still
    // appended while recorded stays true.
    const Case cases[] = {
        {"", true, "", "", true},
        {"written", true, "", "written", true},
        {"written", true, "kept in the spool", "written; kept in the spool", true},
        {"", false, "disk full", "not recorded in the ledger: disk full", false},
        {"label printed", false, "disk full",
         "label printed; not recorded in the ledger: disk full", false},
    };
    for (const Case& c : cases) {
        AdapterRecord result;
        result.message = c.message;
        NoteLedgerAnswer(result, c.stored, c.error);
        EXPECT_EQ(result.message, c.joined);
        EXPECT_EQ(result.recorded, c.recorded) << c.joined;
    }
}

}  // namespace
}  // namespace station
