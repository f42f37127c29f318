#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "testengine/Session.h"

namespace testengine {

// A session's link between calls: while the caller makes no call, a thread
// takes in what the chip sends and lets owed acks and retransmissions go
// out, so the chip never waits for a next call to learn that its answer
// arrived. Calls and service turns take turns on one mutex; every use of
// the session goes through Call.
class SessionService {
public:
    // What the chip sends is looked at this often at least.
    static constexpr uint32_t kInputPollMs = 50;

    explicit SessionService(Session& session);
    ~SessionService();
    SessionService(const SessionService&) = delete;
    SessionService& operator=(const SessionService&) = delete;

    // Runs op(session) between service turns and returns its status.
    template <class Op>
    int32_t Call(Op op) {
        int32_t status;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            status = op(session_);
            callEnded_ = true;
        }
        // The call may owe an ack that is due before the next poll.
        wake_.notify_one();
        return status;
    }

    // Ends the thread; the session is the caller's alone afterwards.
    void Stop();

private:
    void Run();

    Session& session_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool callEnded_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace testengine
