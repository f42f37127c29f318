/*
 * Creates a pseudo-terminal for the library and carries bytes between it and the adapter's
 * terminal on one thread. Bytes from the library wait in a queue, each with its due time, so they
 * reach the adapter at the configured line rate. Bytes from the adapter pass back at once. Run
 * polls both terminals and a wake pipe, and hands data to Forward, FromLibrary and FromAdapter.
 * The queue, frame tallies, marks and round-trip figures are shared with the callers' Counts,
 * Drain, Mark and RoundTripsSoFar under mutex_, while the two byte totals are atomics.
 */
#include "bench/LineProxy.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace bench {

namespace {
bool MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

void CloseIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}
}  // namespace

LineProxy::LineProxy(uint32_t bitsPerSecond, uint32_t bitsPerByte)
    : byteTime_(std::chrono::nanoseconds(1000000000ull * bitsPerByte / bitsPerSecond)) {}

LineProxy::~LineProxy() {
    // stop_ is set before the wake byte, so the thread sees it on its next loop check once poll
    // returns.
    stop_ = true;
    if (wakePipe_[1] >= 0) {
        char wake = 0;
        (void)!write(wakePipe_[1], &wake, 1);
    }
    // The thread uses every descriptor, so it is joined before any is closed.
    if (thread_.joinable()) thread_.join();
    CloseIfOpen(master_);
    CloseIfOpen(slave_);
    CloseIfOpen(adapter_);
    CloseIfOpen(wakePipe_[0]);
    CloseIfOpen(wakePipe_[1]);
}

bool LineProxy::Start(const std::string& adapterPort, std::string* error) {
    // Non-blocking, so the thread's reads and writes on the adapter never stall it.
    adapter_ = open(adapterPort.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Descriptors opened before a failure stay open until the destructor closes them.
    if (adapter_ < 0 || !MakeRaw(adapter_)) {
        *error = "cannot open the adapter's terminal " + adapterPort + ": " + strerror(errno);
        return false;
    }
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        *error = std::string("cannot create a terminal: ") + strerror(errno);
        return false;
    }
    // This is the path the library opens through Path().
    path_ = ptsname(master_);
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0 || !MakeRaw(slave_) || pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = "cannot prepare " + path_ + ": " + strerror(errno);
        return false;
    }
    // Writes toward the library then give EAGAIN instead of blocking, and Run retries them.
    fcntl(master_, F_SETFL, O_NONBLOCK);
    // The thread starts only after every descriptor has opened.
    thread_ = std::thread([this] { Run(); });
    return true;
}

ByteCounts LineProxy::Counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const FrameCounts out = toAdapterFrames_.Counts();
    const FrameCounts in = fromAdapterFrames_.Counts();
    return {toAdapter_.load(), fromAdapter_.load(), out.ackOnly + in.ackOnly,
            out.retransmissions + in.retransmissions};
}

RoundTrips LineProxy::RoundTripsSoFar() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return roundTrips_;
}

void LineProxy::Drain() {
    for (;;) {
        // Bytes still in our terminal count too: a program's last ack,
        // written as it exits, belongs to its own figure.
        int unread = 0;
        // Bytes the library wrote but Run has not read yet; a failed ioctl counts as none.
        if (::ioctl(master_, FIONREAD, &unread) != 0) unread = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Returns only once both the queue and the terminal are empty, checking every
            // millisecond.
            if (pending_.empty() && unread == 0) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LineProxy::Mark() {
    std::lock_guard<std::mutex> lock(mutex_);
    marks_ = {};
}

LineMarks LineProxy::Marks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return marks_;
}

// Sends every byte whose slot on the line has come.
void LineProxy::Forward(Clock::time_point now) {
    // Due bytes are copied under the lock and written outside it, so callers never wait on a
    // write.
    std::vector<uint8_t> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!pending_.empty() && pending_.front().first <= now) {
            due.push_back(pending_.front().second);
            pending_.pop_front();
        }
    }
    size_t sent = 0;
    while (sent < due.size()) {
        ssize_t n = write(adapter_, due.data() + sent, due.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // On a hard write error the bytes are dropped uncounted.
            return;
        }
    }
    toAdapter_ += due.size();
    if (due.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // A zero time point means nothing has crossed since the last Mark.
    if (marks_.firstToAdapter == Clock::time_point{}) marks_.firstToAdapter = now;
    marks_.last = std::max(marks_.last, now);
}

// Queues the library's bytes at the line's rate; byte by byte, so that a
// request's end is known to the byte.
void LineProxy::FromLibrary(const uint8_t* data, size_t size, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (answered_) {
        // This is the time from the answer's arrival to the library's next bytes, added once per
        // answer.
        roundTrips_.turnaroundUs += static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(now - answeredAt_).count());
        answered_ = false;
    }
    for (size_t i = 0; i < size; ++i) {
        // Each byte takes the line after the one before it.
        lineFree_ = std::max(lineFree_, now) + byteTime_;
        pending_.emplace_back(lineFree_, data[i]);
        // A nonzero Feed at this byte starts a round trip from this byte's due time.
        if (toAdapterFrames_.Feed(data + i, 1) > 0) {
            requestOut_ = true;
            requestEnd_ = lineFree_;
            answerBytes_ = 0;
        }
    }
}

void LineProxy::FromAdapter(const uint8_t* data, size_t size, Clock::time_point now) {
    fromAdapter_ += size;
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < size; ++i) {
        ++answerBytes_;
        if (fromAdapterFrames_.Feed(data + i, 1) == 0) continue;
        if (requestOut_) {
            // For example, 10 answer bytes arriving 20 ms after requestEnd_ give 20 − 11.458 =
            // 8.542 ms, truncated to 8541 µs. A negative result is clamped to 0.
            const auto took = now - requestEnd_ - static_cast<int64_t>(answerBytes_) * byteTime_;
            const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
            roundTrips_.heldUs += static_cast<uint64_t>(std::max<int64_t>(0, us));
            ++roundTrips_.answers;
            requestOut_ = false;
            answered_ = true;
            answeredAt_ = now;
        }
        // This resets after every frame Feed reports, even with no request out.
        answerBytes_ = 0;
    }
    if (marks_.firstFromAdapter == Clock::time_point{}) marks_.firstFromAdapter = now;
    marks_.last = std::max(marks_.last, now);
}

void LineProxy::Run() {
    uint8_t buffer[4096];
    while (!stop_) {
        Clock::time_point now = Clock::now();
        Forward(now);
        // The 100 ms wait applies when nothing is queued. Otherwise the wait is rounded up to the
        // next due time: 1500 µs becomes 2 ms, and anything overdue becomes 0.
        int timeoutMs = 100;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!pending_.empty()) {
                auto wait = std::chrono::duration_cast<std::chrono::microseconds>(
                    pending_.front().first - now);
                timeoutMs = static_cast<int>(std::max<int64_t>(0, (wait.count() + 999) / 1000));
            }
        }
        pollfd fds[3] = {{master_, POLLIN, 0}, {adapter_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (poll(fds, 3, timeoutMs) < 0 && errno != EINTR) return;
        // The adapter went away: nothing more to carry.
        if ((fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & POLLIN)) return;
        // Read again after poll, so arrivals are stamped with their own time.
        now = Clock::now();
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) FromLibrary(buffer, static_cast<size_t>(n), now);
        }
        if (fds[1].revents & POLLIN) {
            ssize_t n = read(adapter_, buffer, sizeof buffer);
            for (ssize_t sent = 0; n > 0 && sent < n;) {
                // The adapter's bytes go to the library unpaced, before being counted.
                ssize_t w = write(master_, buffer + sent, static_cast<size_t>(n - sent));
                if (w > 0) {
                    sent += w;
                } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    break;
                }
            }
            if (n > 0) FromAdapter(buffer, static_cast<size_t>(n), now);
        }
    }
}

}  // namespace bench
