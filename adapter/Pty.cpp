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

std::string Failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

Pty::~Pty() {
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
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        error = Failure("cannot unlock the pseudo-terminal");
        return false;
    }
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = Failure("cannot open the pseudo-terminal's host side");
        return false;
    }
    // Raw bytes both ways: no echo, no line editing, no CR/LF translation.
    termios settings{};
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
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = Failure("cannot make the pseudo-terminal non-blocking");
        return false;
    }
    return true;
}

bool PlaceLink(const std::string& linkPath, const std::string& target, std::string& error) {
    struct stat info {};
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
    if (::symlink(target.c_str(), fresh.c_str()) != 0 ||
        ::rename(fresh.c_str(), linkPath.c_str()) != 0) {
        error = "cannot replace the link " + linkPath + ": " + std::strerror(errno);
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

void RemoveLink(const std::string& linkPath, const std::string& target) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(linkPath.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return;
    // Another adapter may have taken the path over since.
    if (std::string(buffer, static_cast<size_t>(n)) == target) ::unlink(linkPath.c_str());
}

}  // namespace adapter
