#include "station/LineWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace station {

namespace {

// -p ports and missing watched directories are looked at this often;
// watched directories tell by themselves.
constexpr int kPortPollMs = 200;

}  // namespace

struct LineWatch::System {
    SlotWatch watch;
    int wake[2] = {-1, -1};
};

LineWatch::LineWatch() : system_(std::make_unique<System>()) {}

LineWatch::~LineWatch() {
    for (int fd : system_->wake) {
        if (fd >= 0) close(fd);
    }
}

bool LineWatch::Start(const std::vector<std::string>& ports, const std::vector<std::string>& dirs,
                      const OwnPortTest& /*ownPort: COM ports alone*/, std::string& error) {
    if (pipe2(system_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "cannot make the station's wake-up pipe";
        return false;
    }
    return system_->watch.Start(ports, dirs, error);
}

std::vector<SlotPresence> LineWatch::Changes() {
    return system_->watch.Changes();
}

std::vector<std::string> LineWatch::TakeNotes() {
    return system_->watch.TakeNotes();
}

void LineWatch::Wake() {
    char byte = 1;
    // A full pipe already wakes the loop; before Start there is none to wake.
    ssize_t written = write(system_->wake[1], &byte, 1);
    (void)written;
}

void LineWatch::Wait(int timeoutMs) {
    if (system_->watch.NeedsPolling()) {
        timeoutMs = timeoutMs < 0 ? kPortPollMs : std::min(timeoutMs, kPortPollMs);
    }
    pollfd fds[2] = {{system_->watch.Fd(), POLLIN, 0}, {system_->wake[0], POLLIN, 0}};
    poll(fds, 2, timeoutMs);
    if (fds[1].revents & POLLIN) {
        char buffer[64];
        while (read(system_->wake[0], buffer, sizeof buffer) > 0) {
        }
    }
}

}  // namespace station
