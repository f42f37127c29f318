// Where devices appear and go: every entry of the watched directories
// (inotify) and every -p port (looked at on each poll). No slot logic.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace station {

struct SlotPresence {
    std::string slot;  // the entry's name, or the -p port itself
    std::string port;  // the path to open
    bool present = false;
};

class SlotWatch {
public:
    SlotWatch() = default;
    ~SlotWatch();
    SlotWatch(const SlotWatch&) = delete;
    SlotWatch& operator=(const SlotWatch&) = delete;

    // False with the reason when a directory cannot be watched. One that
    // does not exist yet is waited for: udev makes /dev/serial/by-path with
    // the first USB serial device and removes it with the last.
    bool Start(const std::vector<std::string>& ports, const std::vector<std::string>& dirs,
               std::string& error);
    // For poll(): readable when a watched directory changed.
    int Fd() const { return fd_; }
    // True while something can change unseen by Fd(): a -p port, or a
    // directory that is missing. Changes() is then to be called this often.
    bool NeedsPolling() const;
    // Every slot whose presence differs from what was last told (all of
    // them, the first time).
    std::vector<SlotPresence> Changes();

private:
    struct Dir {
        std::string path;
        int watch = -1;  // -1: missing, or its watch is gone
    };
    // Watches what is missing; false with the reason for a path that is
    // there but cannot be watched (not a folder, no permission).
    bool AddWatch(Dir& dir, std::string& error) const;
    void ReadEvents();
    void ScanDir(const std::string& dir, std::map<std::string, SlotPresence>& now) const;

    int fd_ = -1;
    std::vector<std::string> ports_;
    std::vector<Dir> dirs_;
    std::map<std::string, SlotPresence> known_;
};

}  // namespace station
