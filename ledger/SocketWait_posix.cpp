/*
 * Waits on one socket with poll(), recomputing the time left from a steady-clock deadline on each
 * pass, so an interrupted wait resumes with only what remains.
 */
#include "ledger/SocketWait.h"

#include <errno.h>
#include <poll.h>

#include <chrono>

namespace ledger {

int WaitReadable(int socket, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // A zero or negative timeoutMs also ends here, without polling at all.
        if (left <= 0) return 0;
        pollfd wanted = {socket, POLLIN, 0};
        const int ready = poll(&wanted, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
    }
}

}  // namespace ledger
