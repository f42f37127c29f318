/*
 * Keeps each golden adapter's port, busy and in-pool flags and strike count in the order given,
 * and changes them only through the proof loop's calls. Take marks a golden busy, and Unreachable,
 * Proved and Failed free it again. Unreachable and OtherProved can take it out of the pool, and
 * Restore puts every golden back with its strikes and message cleared.
 */
#include "station/GoldenPool.h"

#include <algorithm>

namespace station {

GoldenPool::GoldenPool(std::vector<std::string> ports) {
    for (std::string& port : ports) {
        Golden golden;
        golden.view.port = std::move(port);
        goldens_.push_back(std::move(golden));
    }
}

// False when there is no golden at all, so a station run without --prove never counts as having
// run out of them.
bool GoldenPool::Empty() const {
    return Any() && std::none_of(goldens_.begin(), goldens_.end(),
                                 [](const Golden& golden) { return golden.view.inPool; });
}

namespace {

bool Among(const std::vector<size_t>& tried, size_t golden) {
    return std::find(tried.begin(), tried.end(), golden) != tried.end();
}

}  // namespace

std::optional<size_t> GoldenPool::Take(const std::vector<size_t>& tried) {
    for (size_t i = 0; i < goldens_.size(); ++i) {
        GoldenView& view = goldens_[i].view;
        if (!view.inPool || view.busy || Among(tried, i)) continue;
        view.busy = true;
        return i;
    }
    return std::nullopt;
}

// Busy goldens count too, so true can mean the unit has only to wait for a golden that is proving
// another unit now.
bool GoldenPool::Untried(const std::vector<size_t>& tried) const {
    for (size_t i = 0; i < goldens_.size(); ++i) {
        if (goldens_[i].view.inPool && !Among(tried, i)) return true;
    }
    return false;
}

bool GoldenPool::Leave(Golden& golden, const std::string& why) {
    // Only the first leaving is reported; a golden already out keeps its first reason and gives
    // false.
    if (!golden.view.inPool) return false;
    golden.view.inPool = false;
    golden.view.message = why;
    return true;
}

bool GoldenPool::Unreachable(size_t golden, const std::string& why) {
    goldens_[golden].view.busy = false;
    return Leave(goldens_[golden], "cannot be reached: " + why);
}

void GoldenPool::Proved(size_t golden) {
    goldens_[golden].view.busy = false;
    // A proof it passed breaks its run of strikes; Failed, by contrast, leaves the count as it
    // was.
    goldens_[golden].strikes = 0;
}

void GoldenPool::Failed(size_t golden) {
    goldens_[golden].view.busy = false;
}

bool GoldenPool::OtherProved(size_t golden) {
    Golden& at = goldens_[golden];
    // With kGoldenStrikes at 2, the first strike leaves the count at 1 and returns false. The
    // second makes it 2, and the golden leaves with a message naming 2 proofs.
    if (++at.strikes < kGoldenStrikes) return false;
    return Leave(at, "failed " + std::to_string(at.strikes) +
                         " proofs in a row of units that another golden adapter proved");
}

void GoldenPool::Restore() {
    for (Golden& golden : goldens_) {
        golden.view.inPool = true;
        golden.view.message.clear();
        golden.strikes = 0;
    }
}

std::vector<GoldenView> GoldenPool::Views() const {
    std::vector<GoldenView> views;
    for (const Golden& golden : goldens_) views.push_back(golden.view);
    return views;
}

}  // namespace station
