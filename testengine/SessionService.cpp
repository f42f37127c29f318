/*
 * Runs session service turns on a thread that holds the mutex except while it waits, so calls made
 * through Call land only between turns. Stop sets the stop flag under that mutex, wakes the thread
 * and joins it; the destructor calls Stop.
 */
#include "testengine/SessionService.h"

#include <algorithm>
#include <chrono>

namespace testengine {

// thread_ is declared last, so the session reference, mutex and flags exist before Run starts.
SessionService::SessionService(Session& session) : session_(session), thread_([this] { Run(); }) {}

SessionService::~SessionService() {
    Stop();
}

void SessionService::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SessionService::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    try {
        while (!stop_) {
            const link::TimeMs due = session_.Service();
            // The wait is the sooner of the session's due time and the poll: due 200 waits 50 ms,
            // due 10 waits 10 ms.
            const auto wait = std::chrono::milliseconds(std::min<link::TimeMs>(due, kInputPollMs));
            wake_.wait_for(lock, wait, [this] { return stop_ || callEnded_; });
            callEnded_ = false;
        }
    } catch (...) {
        // Nothing may escape the thread; the calls still run the link.
    }
}

}  // namespace testengine
