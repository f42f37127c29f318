/*
 * Reads standard input on a background thread, cuts it into lines for the callback, and turns off
 * echo while it runs if the input is a terminal. A pipe wakes the thread: the destructor writes
 * one byte to it, poll sees that byte alongside standard input, and the thread returns so the join
 * completes. The terminal settings saved in Start are put back by RestoreTerminal, which the
 * destructor also calls.
 */
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "cli/console/ScannerLines.h"

namespace cli {

struct ScannerLines::System {
    explicit System(LineTaken taken) : cutter(std::move(taken)) {}
    void Read();

    int fd = STDIN_FILENO;
    LineCutter cutter;
    int wake[2] = {-1, -1};
    bool echoOff = false;
    termios saved{};
    std::thread thread;
};

ScannerLines::ScannerLines(LineTaken taken) : system_(std::make_unique<System>(std::move(taken))) {}

ScannerLines::~ScannerLines() {
    if (system_->thread.joinable()) {
        char byte = 1;
        ssize_t written = ::write(system_->wake[1], &byte, 1);
        (void)written;
        system_->thread.join();
    }
    RestoreTerminal();
    if (system_->wake[0] >= 0) ::close(system_->wake[0]);
    if (system_->wake[1] >= 0) ::close(system_->wake[1]);
}

bool ScannerLines::Start(std::string& error) {
    System& s = *system_;
    // O_CLOEXEC keeps the pipe's ends from being inherited across exec.
    if (::pipe2(s.wake, O_CLOEXEC) != 0) {
        error = std::string("--scan: cannot watch standard input: ") + std::strerror(errno);
        return false;
    }
    if (::isatty(s.fd) && ::tcgetattr(s.fd, &s.saved) == 0) {
        termios quiet = s.saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        // echoOff records whether echo was actually turned off, so RestoreTerminal writes back
        // only settings it changed.
        s.echoOff = ::tcsetattr(s.fd, TCSANOW, &quiet) == 0;
    }
    s.thread = std::thread([&s] { s.Read(); });
    return true;
}

void ScannerLines::RestoreTerminal() {
    if (system_->echoOff) ::tcsetattr(system_->fd, TCSANOW, &system_->saved);
    system_->echoOff = false;
}

void ScannerLines::System::Read() {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is checked first, so a stop request wins even when input is ready at the
        // same time.
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Closed (or gone): no more codes from here; the page may still send them.
        if (n <= 0) break;
        cutter.Feed(buffer, static_cast<size_t>(n));
    }
    cutter.End();
}

}  // namespace cli
