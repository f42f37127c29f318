// The station's golden adapters and what the line decides about them, fed
// with each proof's verdict and doing no I/O: which golden proves the next
// unit, which one leaves the pool. A golden that cannot be reached leaves at
// once; one that fails two proofs in a row of units another golden then
// proved is taken to be at fault itself and leaves too.
#pragma once

#include <stddef.h>

#include <optional>
#include <string>
#include <vector>

namespace station {

// A golden's failed proofs in a row, each of a unit that another golden
// then proved, that take it out of the pool.
constexpr int kGoldenStrikes = 2;

struct GoldenView {
    std::string port;
    bool busy = false;  // proving a unit now
    bool inPool = true;
    std::string message;  // why it left; empty while in the pool
};

class GoldenPool {
public:
    explicit GoldenPool(std::vector<std::string> ports);

    bool Any() const { return !goldens_.empty(); }  // --prove was given
    bool Empty() const;  // golden adapters were given, and none is left in the pool
    // A free golden of the pool not among tried, the first given first;
    // it is busy from now on.
    std::optional<size_t> Take(const std::vector<size_t>& tried);
    // Whether a golden of the pool, free or busy, is not among tried.
    bool Untried(const std::vector<size_t>& tried) const;
    const std::string& Port(size_t golden) const { return goldens_[golden].view.port; }

    // A proof's end, the golden free again. Each returns true when the
    // golden left the pool with it.
    bool Unreachable(size_t golden, const std::string& why);
    void Proved(size_t golden);
    // The golden's proof failed for a reason on the unit's side; whether it
    // was the golden's fault is known once another golden tried the unit.
    void Failed(size_t golden);
    // Another golden proved a unit that this one failed.
    bool OtherProved(size_t golden);

    // Every golden back in the pool, to be tried again (the operator
    // resumed a station that had none left).
    void Restore();
    std::vector<GoldenView> Views() const;

private:
    struct Golden {
        GoldenView view;
        int strikes = 0;
    };
    bool Leave(Golden& golden, const std::string& why);

    std::vector<Golden> goldens_;
};

}  // namespace station
