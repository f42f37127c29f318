#include "adapter/EventLoop.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "adapter/Pty.h"

namespace adapter {
namespace {

link::TimeMs ToMs(TimeUs us) {
    return us / 1000;
}

// How often the host's line speed is looked at while bytes are judged by
// it: a host sets its speed and writes, and may have set another one by the
// time the bytes are read.
constexpr TimeUs kHostSpeedLookUs = 20000;

}  // namespace

TimeUs EventLoop::Now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<TimeUs>(now.tv_sec) * 1000000u + static_cast<TimeUs>(now.tv_nsec) / 1000u;
}

bool EventLoop::Prepare(std::string& error) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    if (::sigprocmask(SIG_BLOCK, &stops, nullptr) != 0) {
        error = std::string("cannot block the stop signals: ") + std::strerror(errno);
        return false;
    }
    signalFd_ = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) {
        error = std::string("cannot watch the stop signals: ") + std::strerror(errno);
        return false;
    }
    // A trace read through a pipe that closes must not kill the adapter.
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

EventLoop::~EventLoop() {
    if (signalFd_ >= 0) ::close(signalFd_);
}

int EventLoop::Run(int lineFd, AdapterMachine& machine, std::string& error) {
    lineFd_ = lineFd;
    start_ = Now();
    hostSpeedSeen_ = HostLineSpeed(lineFd_);
    for (;;) {
        TimeUs now = Now() - start_;
        machine.Poll(ToMs(now));
        if (air_) air_->Step(machine, *stores_, ToMs(now));
        if (!Transmit(machine, now, error)) return 1;

        TimeUs wakeUp = UINT64_MAX;
        link::TimeMs deadline = machine.NextDeadline();
        if (air_) deadline = std::min(deadline, air_->NextDeadline());
        if (deadline != link::kNever) wakeUp = deadline * 1000;
        if (lineSent_ < line_.size()) wakeUp = std::min(wakeUp, pacer_.NextDue());
        wakeUp = std::min(wakeUp, bridge_.NextDue());
        now = Now() - start_;
        if (machine.WatchesHostLineSpeed()) wakeUp = std::min(wakeUp, now + kHostSpeedLookUs);
        timespec timeout{};
        timespec* wait = nullptr;
        if (wakeUp != UINT64_MAX) {
            const TimeUs delay = wakeUp > now ? wakeUp - now : 0;
            timeout.tv_sec = static_cast<time_t>(delay / 1000000u);
            timeout.tv_nsec = static_cast<long>(delay % 1000000u) * 1000;
            wait = &timeout;
        }
        std::vector<pollfd> fds = {{lineFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}};
        if (air_) air_->AddPollFds(fds);
        if (::ppoll(fds.data(), fds.size(), wait, nullptr) < 0) {
            if (errno == EINTR) continue;
            error = std::string("waiting for the line failed: ") + std::strerror(errno);
            return 1;
        }
        if (fds[1].revents != 0) {
            signalfd_siginfo info{};
            if (::read(signalFd_, &info, sizeof info) == sizeof info) {
                trace_.Note(ToMs(Now() - start_),
                            std::string("stopped by signal ") + std::to_string(info.ssi_signo));
                return 0;
            }
        }
        // The speed is looked at before every read, a read on every wake-up
        // (the line does not block): bytes a read finds came after the last
        // read, so after the speed seen before it.
        const uint32_t speedBefore = hostSpeedSeen_;
        hostSpeedSeen_ = HostLineSpeed(lineFd_);
        {
            uint8_t buffer[4096];
            const ssize_t n = ::read(lineFd_, buffer, sizeof buffer);
            if (n > 0) {
                machine.SetHostLineSpeeds(speedBefore, HostLineSpeed(lineFd_));
                machine.Receive(buffer, static_cast<size_t>(n), ToMs(Now() - start_));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                error = std::string("reading the line failed: ") +
                        (n == 0 ? "end of file" : std::strerror(errno));
                return 1;
            }
        }
        if (air_) air_->Serve(fds, 2, machine, ToMs(Now() - start_));
    }
}

bool EventLoop::Transmit(AdapterMachine& machine, TimeUs now, std::string& error) {
    for (;;) {
        if (lineSent_ == line_.size()) {
            uint32_t bitsPerByte = kLinkModeBitsPerByte;
            uint32_t bitsPerSecond = kLineBitRate;
            line_ = machine.TakeOutput(bitsPerByte, bitsPerSecond);
            lineSent_ = 0;
            if (line_.empty()) {
                pacer_.Idle(now);
                break;
            }
            pacer_.SetFormat(bitsPerSecond, bitsPerByte);
            // The bytes were handed over no earlier than now: the wait for
            // them earns the line no credit.
            pacer_.Idle(now);
        }
        const size_t pending = line_.size() - lineSent_;
        const size_t due = pace_ ? pacer_.Due(now, pending) : pending;
        if (due == 0) break;
        bridge_.Put(line_.data() + lineSent_, due, now);
        pacer_.Sent(due);
        lineSent_ += due;
    }
    return Deliver(now, error);
}

bool EventLoop::Deliver(TimeUs now, std::string& error) {
    const std::vector<uint8_t> out = bridge_.Take(now);
    size_t written = 0;
    while (written < out.size()) {
        const ssize_t n = ::write(lineFd_, out.data() + written, out.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            error = std::string("writing the line failed: ") + std::strerror(errno);
            return false;
        }
        if (n <= 0) {
            // The host's side is full: nobody reads it. A UART would send
            // regardless; the bytes are lost on the far end.
            trace_.Note(ToMs(now),
                        "line full, nobody reading: " +
                            std::to_string(out.size() - written + line_.size() - lineSent_) +
                            " bytes discarded");
            line_.clear();
            lineSent_ = 0;
            break;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace adapter
