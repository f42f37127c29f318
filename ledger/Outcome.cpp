/*
 * Converts outcomes to and from the words the ledger stores, and tells which outcomes count as
 * success. StoredOutcome does the reading, and an unknown word throws UnknownOutcome instead of
 * yielding a guessed result.
 */
#include "ledger/Outcome.h"

namespace ledger {

namespace {

// OutcomeOfName searches only these, so a new outcome must be listed here to be read back.
constexpr Outcome kOutcomes[] = {Outcome::Ok, Outcome::Unchanged, Outcome::Failed, Outcome::Pass,
                                 Outcome::Fail};

}  // namespace

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Ok:
            return "ok";
        case Outcome::Unchanged:
            return "unchanged";
        case Outcome::Failed:
            return "failed";
        case Outcome::Pass:
            return "pass";
        case Outcome::Fail:
            return "fail";
    }
    // Only a value outside the enum gets here, and OutcomeOfName matches no listed outcome to it.
    return "?";
}

std::optional<Outcome> OutcomeOfName(const std::string& name) {
    for (Outcome outcome : kOutcomes) {
        if (name == OutcomeName(outcome)) return outcome;
    }
    return std::nullopt;
}

bool Succeeded(Outcome outcome) {
    // Failed and Fail are the only failures.
    return outcome == Outcome::Ok || outcome == Outcome::Unchanged || outcome == Outcome::Pass;
}

UnknownOutcome::UnknownOutcome(const std::string& word)
    : std::runtime_error("a row's result is '" + word + "', which this program does not know") {}

Outcome StoredOutcome(const std::string& word) {
    const std::optional<Outcome> outcome = OutcomeOfName(word);
    if (!outcome) throw UnknownOutcome(word);
    return *outcome;
}

}  // namespace ledger
