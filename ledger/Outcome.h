// What came of one adapter's work. Every view shows it by its word, and the
// ledger stores that word.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace ledger {

enum class Outcome { Ok, Unchanged, Failed, Pass, Fail };
const char* OutcomeName(Outcome outcome);  // "ok", "unchanged", "failed", "pass", "fail"
// The outcome a stored word names; nothing for any other word.
std::optional<Outcome> OutcomeOfName(const std::string& name);
// Ok, unchanged and pass: the adapter is as it should be.
bool Succeeded(Outcome outcome);

// A stored row whose result is a word of no outcome: thrown while a row is
// read, so the listing fails with what the word was instead of showing a
// result the row does not hold.
class UnknownOutcome : public std::runtime_error {
public:
    explicit UnknownOutcome(const std::string& word);
};
// OutcomeOfName, or UnknownOutcome.
Outcome StoredOutcome(const std::string& word);

}  // namespace ledger
