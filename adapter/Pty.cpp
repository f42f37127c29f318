/*
 * Creates a raw 9600-baud pseudo-terminal whose host side stays open for the life of the object.
 * It can also read back the speed a host set on the terminal and keep a symbolic link to its path.
 * Open must succeed before MasterFd and Path mean anything. If Open fails partway, the descriptors
 * it already opened stay held until the destructor closes them. PlaceLink and RemoveLink form a
 * pair: the link is replaced in one step and removed only while it still names this terminal.
 */
#include "adapter/Pty.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace adapter {
namespace {

// Reads errno at once, so it must be called before any other call can change errno.
std::string Failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

Pty::~Pty() {
    // Either descriptor may still be -1 after a failed or skipped Open.
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

bool Pty::Open(std::string& error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        error = Failure("cannot create a pseudo-terminal");
        return false;
    }
    char name[PATH_MAX];
    // grantpt and unlockpt must both succeed before the host-side name can be opened.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        error = Failure("cannot unlock the pseudo-terminal");
        return false;
    }
    path_ = name;
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = Failure("cannot open the pseudo-terminal's host side");
        return false;
    }
    // Raw bytes both ways: no echo, no line editing, no CR/LF translation.
    termios settings{};
    // The settings are applied through the host side, whose line discipline the hosts see.
    if (::tcgetattr(slave_, &settings) != 0) {
        error = Failure("cannot read the terminal settings");
        return false;
    }
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    if (::tcsetattr(slave_, TCSANOW, &settings) != 0) {
        error = Failure("cannot set the terminal settings");
        return false;
    }
    const int flags = ::fcntl(master_, F_GETFL);
    // Only the master becomes non-blocking, so reads and writes on it return at once instead of
    // waiting for the host.
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = Failure("cannot make the pseudo-terminal non-blocking");
        return false;
    }
    return true;
}

uint32_t HostLineSpeed(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return 0;
    static const struct {
        speed_t code;
        uint32_t bitsPerSecond;
    } kSpeeds[] = {
        {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
        {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
        {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
        {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
        {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
        {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
        {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
        {B3500000, 3500000}, {B4000000, 4000000}};
    // The B constants are codes, not bit rates, so the table maps them back; a code that is not
    // listed yields 0.
    const speed_t code = ::cfgetospeed(&settings);
    for (const auto& speed : kSpeeds) {
        if (speed.code == code) return speed.bitsPerSecond;
    }
    return 0;
}

bool PlaceLink(const std::string& linkPath, const std::string& target, std::string& error) {
    struct stat info {};
    // The link is created directly only when the path is missing. Any other lstat error skips
    // symlink and is reported with its errno.
    if (::lstat(linkPath.c_str(), &info) != 0) {
        if (errno != ENOENT || ::symlink(target.c_str(), linkPath.c_str()) != 0) {
            error = "cannot create the link " + linkPath + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (!S_ISLNK(info.st_mode)) {
        error = "refusing to replace " + linkPath + ": it exists and is not a symbolic link";
        return false;
    }
    // Swap in a new link in one step, so the path never dangles.
    const std::string fresh = linkPath + ".new." + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    // The temporary name carries the process id so that concurrent adapters do not collide, and a
    // leftover from an earlier run was unlinked first. rename then swaps the new link over the old
    // one.
    if (::symlink(target.c_str(), fresh.c_str()) != 0 ||
        ::rename(fresh.c_str(), linkPath.c_str()) != 0) {
        // errno is read before the cleanup unlink can overwrite it.
        error = "cannot replace the link " + linkPath + ": " + std::strerror(errno);
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

void RemoveLink(const std::string& linkPath, const std::string& target) {
    char buffer[PATH_MAX];
    // readlink does not terminate the buffer, so the string is built from n. A target longer than
    // the buffer is cut short, fails the comparison, and the link is left in place.
    const ssize_t n = ::readlink(linkPath.c_str(), buffer, sizeof buffer - 1);
    // There is no link here, or the path is not a symbolic link, so there is nothing to remove.
    if (n < 0) return;
    // Another adapter may have taken the path over since.
    if (std::string(buffer, static_cast<size_t>(n)) == target) ::unlink(linkPath.c_str());
}

}  // namespace adapter
