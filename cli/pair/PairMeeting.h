// Where the two runs of a pair wait for each other: both identified, both
// backed up before the first write, both verified before the resets.
#pragma once

#include <stddef.h>

#include <array>
#include <condition_variable>
#include <mutex>

namespace cli {

class PairMeeting {
public:
    enum class Stage { Identified = 1, Written = 2, Reset = 3 };

    // This side has reached stage; waits until the other has too, or has
    // finished. False when the other finished failed.
    bool Meet(size_t side, Stage stage);
    // This side is done; ok: it did all it was asked.
    void Finish(size_t side, bool ok);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<int, 2> reached_{0, 0};
    std::array<bool, 2> finished_{false, false};
    std::array<bool, 2> ok_{false, false};
};

}  // namespace cli
