#include "serial/SerialPort.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "serial/Termios.h"

namespace serial {

namespace {

bool SpeedFor(uint32_t baud, speed_t& speed) {
    static const struct {
        uint32_t baud;
        speed_t speed;
    } kSpeeds[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
        {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto& entry : kSpeeds) {
        if (entry.baud == baud) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

// A pseudo-terminal carries bytes, not bits: it takes every setting but the
// parity bit, and the C library then reports the whole change as refused.
bool OnlyParityRefused(int fd, const termios& wanted) {
    termios got{};
    if (tcgetattr(fd, &got) != 0) return false;
    return got.c_iflag == wanted.c_iflag && got.c_oflag == wanted.c_oflag &&
           got.c_lflag == wanted.c_lflag &&
           ((got.c_cflag ^ wanted.c_cflag) & ~(PARENB | PARODD)) == 0 &&
           cfgetispeed(&got) == cfgetispeed(&wanted) && cfgetospeed(&got) == cfgetospeed(&wanted);
}

bool SetLineFormat(int fd, uint32_t baud, Parity parity, unsigned stopBits = 1) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;  // not a terminal
    if (!MakeRaw8E1(tio, baud)) return false;
    if (parity == Parity::None) tio.c_cflag &= ~PARENB;
    if (parity == Parity::Odd) tio.c_cflag |= PARODD;
    if (stopBits == 2) tio.c_cflag |= CSTOPB;
    return tcsetattr(fd, TCSANOW, &tio) == 0 || OnlyParityRefused(fd, tio);
}

bool Configure(int fd, uint32_t baud, Parity parity) {
    if (!SetLineFormat(fd, baud, parity)) return false;
    // Stale input only: bytes written before, such as the pre-open command
    // that the adapter may not have read yet, must still go out.
    return tcflush(fd, TCIFLUSH) == 0;
}

}  // namespace

bool MakeRaw8E1(termios& tio, uint32_t baud) {
    speed_t speed;
    if (!SpeedFor(baud, speed)) return false;
    tio.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | PARENB | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return cfsetispeed(&tio, speed) == 0 && cfsetospeed(&tio, speed) == 0;
}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::Open(const std::string& name, uint32_t baud, Parity parity) {
    Close();
    if (name.empty()) return false;
    // Non-blocking, so neither the open nor a write waits on modem lines.
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (!Configure(fd, baud, parity)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool SerialPort::IsOpen() const {
    return fd_ >= 0;
}

bool SerialPort::Write(const uint8_t* data, size_t size) {
    if (fd_ < 0) return false;
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // Output queue full: wait for room, but not for ever.
        pollfd pfd{fd_, POLLOUT, 0};
        int ready = ::poll(&pfd, 1, 2000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
    return true;
}

long SerialPort::Read(uint8_t* buffer, size_t max, uint32_t timeoutMs) {
    if (fd_ < 0) return -1;
    if (max == 0) return 0;
    pollfd pfd{fd_, POLLIN, 0};
    int wait = timeoutMs > INT32_MAX ? INT32_MAX : static_cast<int>(timeoutMs);
    int ready;
    do {
        ready = ::poll(&pfd, 1, wait);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    if (pfd.revents & POLLNVAL) return -1;
    ssize_t n;
    do {
        n = ::read(fd_, buffer, max);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    // Hung up with nothing left to read: the other end is gone.
    if (n == 0) return (pfd.revents & POLLHUP) ? -1 : 0;
    return static_cast<long>(n);
}

bool SerialPort::Drain(uint32_t waitMs) {
    if (fd_ < 0) return false;
    // Polled, not tcdrain: a line that never empties must not hold us.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int queued = 0;
        // A driver that cannot tell is taken at its word that it took them.
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool SerialPort::SetFormat(uint32_t baud, Parity parity, unsigned stopBits) {
    return fd_ >= 0 && SetLineFormat(fd_, baud, parity, stopBits);
}

void SerialPort::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace serial
