// The slow part of each result (its label command, its ledger row, a push
// of rows that wait for the ledger's server) on a thread of its own, in the
// order handed, so that no slot waits for a printer or a ledger.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace station {

class ResultRecorder {
public:
    ResultRecorder();
    // Finish() if not done yet.
    ~ResultRecorder();
    ResultRecorder(const ResultRecorder&) = delete;
    ResultRecorder& operator=(const ResultRecorder&) = delete;

    void Hand(std::function<void()> job);
    // Runs what was handed, then ends the thread.
    void Finish();

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool finishing_ = false;
    std::thread thread_;  // last: started once the rest is made
};

}  // namespace station
