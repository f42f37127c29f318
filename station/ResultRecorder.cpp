/*
 * Runs handed jobs one at a time, in the order handed, on one thread started by the constructor.
 * Hand queues a job under the mutex and wakes the thread. Finish sets the flag, wakes the thread
 * and joins it.
 */
#include "station/ResultRecorder.h"

#include <utility>

namespace station {

ResultRecorder::ResultRecorder() : thread_([this] { Work(); }) {}

ResultRecorder::~ResultRecorder() {
    Finish();
}

void ResultRecorder::Hand(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ResultRecorder::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_one();
    // The joinable check keeps a second Finish, such as the destructor's after an explicit one,
    // from joining twice.
    if (thread_.joinable()) thread_.join();
}

void ResultRecorder::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
            // The thread returns only once the queue is empty, so jobs handed before Finish still
            // run; each job runs outside the lock, so Hand never waits for it.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace station
