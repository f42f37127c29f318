/*
 * Meet records a side's stage, wakes the other and blocks until that side reaches the stage or
 * finishes; Finish wakes any waiter.
 */
#include "cli/pair/PairMeeting.h"

namespace cli {

bool PairMeeting::Meet(size_t side, Stage stage) {
    std::unique_lock<std::mutex> lock(mutex_);
    reached_[side] = static_cast<int>(stage);
    changed_.notify_all();
    const size_t other = 1 - side;
    changed_.wait(lock,
                  [&] { return reached_[other] >= static_cast<int>(stage) || finished_[other]; });
    // A side that finished early lets this one pass only when it finished ok.
    return reached_[other] >= static_cast<int>(stage) || ok_[other];
}

void PairMeeting::Finish(size_t side, bool ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_[side] = true;
    ok_[side] = ok;
    changed_.notify_all();
}

}  // namespace cli
