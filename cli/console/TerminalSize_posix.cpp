/*
 * Reads standard output's column count with TIOCGWINSZ and reports changes by reading SIGWINCH
 * from a signalfd on a thread of its own. HeldResizeSignal blocks SIGWINCH in the calling thread's
 * mask, which threads started later inherit, so the signal stays pending for the signalfd to read
 * instead of interrupting their calls. ResizeWatch's thread polls the signalfd together with an
 * eventfd; the destructor writes the eventfd to end the loop, joins the thread, then closes both
 * descriptors.
 */
#include <poll.h>
#include <stdint.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "cli/console/TerminalSize.h"

namespace cli {

size_t TerminalColumns() {
    winsize size = {};
    // Fails when standard output is a file or pipe rather than a terminal, giving 0 as the header
    // promises.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

struct HeldResizeSignal::System {
    sigset_t previous{};
    bool held = false;
};

HeldResizeSignal::HeldResizeSignal() : system_(std::make_unique<System>()) {
    sigset_t resize;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    // held records whether the block took effect, so the destructor puts back the previous mask
    // only then.
    system_->held = ::pthread_sigmask(SIG_BLOCK, &resize, &system_->previous) == 0;
}

HeldResizeSignal::~HeldResizeSignal() {
    if (system_->held) ::pthread_sigmask(SIG_SETMASK, &system_->previous, nullptr);
}

struct ResizeWatch::System {
    void Watch();

    std::function<void(size_t)> resized;
    int signals = -1;
    int stop = -1;
    std::thread thread;
};

void ResizeWatch::System::Watch() {
    // A change since the caller last looked; the same width is told again
    // and left alone by the one told.
    resized(TerminalColumns());
    for (;;) {
        pollfd fds[2] = {{signals, POLLIN, 0}, {stop, POLLIN, 0}};
        // EINTR retries; any other poll error ends the watch, and the last width told stays in
        // force.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Stop is checked before the signal, so once the destructor writes it the loop ends even
        // with a resize pending.
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        signalfd_siginfo info;
        // Reading takes the pending SIGWINCH so poll blocks again; several resizes before the read
        // can come as one, which is enough because only the current width is told.
        if (::read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        resized(TerminalColumns());
    }
}

ResizeWatch::ResizeWatch(std::function<void(size_t columns)> resized)
    : system_(std::make_unique<System>()) {
    System& s = *system_;
    s.resized = std::move(resized);
    sigset_t resize;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    s.signals = ::signalfd(-1, &resize, SFD_CLOEXEC);
    s.stop = ::eventfd(0, EFD_CLOEXEC);
    // Without them the board keeps the width it began with.
    if (s.signals < 0 || s.stop < 0) return;
    // The lambda holds s by reference; System stays in system_ until the destructor has joined the
    // thread, so the reference outlives every use.
    s.thread = std::thread([&s] { s.Watch(); });
}

ResizeWatch::~ResizeWatch() {
    System& s = *system_;
    if (s.thread.joinable()) {
        const uint64_t one = 1;
        // Writing 1 makes the eventfd's counter nonzero, so poll reports POLLIN on stop and Watch
        // returns.
        ssize_t written = ::write(s.stop, &one, sizeof one);
        (void)written;
        s.thread.join();
    }
    if (s.signals >= 0) ::close(s.signals);
    if (s.stop >= 0) ::close(s.stop);
}

}  // namespace cli
