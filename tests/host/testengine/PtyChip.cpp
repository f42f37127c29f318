/*
 * Runs a ScriptedChip on the master end of a pseudo-terminal. The constructor opens the pair and
 * sets the slave side raw, and Start launches a thread whose Run loop polls the chip on the steady
 * clock. That loop writes the chip's output to the master and feeds the bytes it reads back into
 * the chip. Stop raises a flag and joins the thread.
 */
#include "PtyChip.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace testengine_test {

namespace {

// The steady clock never goes back; its epoch is arbitrary, and the chip only compares these times
// with each other.
link::TimeMs NowMs() {
    return static_cast<link::TimeMs>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
}

}  // namespace

PtyChip::PtyChip() : chip(NowMs()) {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        // Both descriptors set to -1 make Ok report false and leave the destructor nothing to
        // close.
        master_ = slave_ = -1;
        return;
    }
    // Raw until the library configures it: no echo of the chip's SYNCs.
    termios tio{};
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
    // A non-blocking master lets Run retry partial writes and keep checking stop_ instead of
    // hanging in write.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = name;
}

PtyChip::~PtyChip() {
    // The thread must stop before the descriptors close, since Run still reads and writes master_.
    Stop();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void PtyChip::Start() {
    // Clearing stop_ lets a Start after a Stop run the loop again.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void PtyChip::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void PtyChip::Run() {
    uint8_t buffer[512];
    while (!stop_) {
        link::TimeMs now = NowMs();
        chip.Poll(now);
        std::vector<uint8_t> out = chip.TakeOutput();
        size_t offset = 0;
        // Writes until all output is out. When write makes no progress the loop waits up to 20 ms
        // for room, and a raised stop_ abandons the rest.
        while (offset < out.size() && !stop_) {
            ssize_t n = write(master_, out.data() + offset, out.size() - offset);
            if (n > 0) {
                offset += static_cast<size_t>(n);
            } else {
                pollfd pfd{master_, POLLOUT, 0};
                poll(&pfd, 1, 20);
            }
        }
        link::TimeMs next = chip.NextDeadline();
        // Wake at least every 20 ms to notice Stop.
        int wait = next <= now ? 0 : static_cast<int>(std::min<link::TimeMs>(next - now, 20));
        pollfd pfd{master_, POLLIN, 0};
        if (poll(&pfd, 1, wait) > 0 && (pfd.revents & POLLIN)) {
            ssize_t n = read(master_, buffer, sizeof buffer);
            // The bytes are stamped with the time after the read, not the loop's earlier now,
            // since poll may have slept.
            if (n > 0) chip.Receive(buffer, static_cast<size_t>(n), NowMs());
        }
    }
}

}  // namespace testengine_test
