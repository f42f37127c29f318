#pragma once

#include <cstdint>
#include <string>

namespace adapter {

// The adapter's end of a pseudo-terminal. It keeps the host's end (the
// slave) open as well, so that the terminal lives on while hosts open and
// close it, as Wine does for every COM port access.
class Pty {
public:
    Pty() = default;
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Open(std::string& error);
    int MasterFd() const { return master_; }
    const std::string& Path() const { return path_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// The output speed in bit/s that the host has set on the terminal (read
// through either side), or 0 when it cannot be read or is not a number.
uint32_t HostLineSpeed(int fd);

// A symbolic link at a stable path to the terminal. An existing symbolic
// link is replaced; any other file there is refused.
bool PlaceLink(const std::string& linkPath, const std::string& target, std::string& error);
// Removes the link if it still points at target.
void RemoveLink(const std::string& linkPath, const std::string& target);

}  // namespace adapter
