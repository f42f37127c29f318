#include "cli/console/ScannerLines.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace cli {
namespace {

// A scanner's line is a few dozen characters; a line that never ends is
// handed on in pieces of this size, to be refused as too long.
constexpr size_t kMaxLine = 1024;

}  // namespace

ScannerLines::ScannerLines(int fd, LineTaken taken) : fd_(fd), taken_(std::move(taken)) {}

ScannerLines::~ScannerLines() {
    if (thread_.joinable()) {
        char byte = 1;
        ssize_t written = ::write(wake_[1], &byte, 1);
        (void)written;
        thread_.join();
    }
    RestoreTerminal();
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
}

bool ScannerLines::Start(std::string& error) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        error = std::string("--scan: cannot watch standard input: ") + std::strerror(errno);
        return false;
    }
    if (::isatty(fd_) && ::tcgetattr(fd_, &saved_) == 0) {
        termios quiet = saved_;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        echoOff_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
    }
    thread_ = std::thread([this] { Read(); });
    return true;
}

void ScannerLines::RestoreTerminal() {
    if (echoOff_) ::tcsetattr(fd_, TCSANOW, &saved_);
    echoOff_ = false;
}

void ScannerLines::Read() {
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        char buffer[512];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Closed (or gone): no more codes from here; the page may still send them.
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos || pending.size() >= kMaxLine) {
            const size_t take = end == std::string::npos ? kMaxLine : end;
            std::string line = pending.substr(0, take);
            pending.erase(0, end == std::string::npos ? take : take + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Enter alone is no code.
            if (line.find_first_not_of(" \t") != std::string::npos) taken_(line);
        }
    }
    if (pending.find_first_not_of(" \t\r") != std::string::npos) taken_(pending);
}

}  // namespace cli
