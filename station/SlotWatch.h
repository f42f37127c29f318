// Where devices appear and go: every entry of the watched directories
// (inotify) and every -p port (looked at on each poll). Each device is one
// slot, whatever number of paths lead to it, and slot names are unique.
// No slot logic.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace station {

struct SlotPresence {
    // The entry's name (with its folder when another watched folder holds
    // the same name: "hub-a/A1"), or the -p port itself.
    std::string slot;
    std::string port;  // the path to open
    bool present = false;
};

class SlotWatch {
public:
    SlotWatch() = default;
    ~SlotWatch();
    SlotWatch(const SlotWatch&) = delete;
    SlotWatch& operator=(const SlotWatch&) = delete;

    // False with the reason when a directory cannot be watched, or when a
    // port is a device that a watched folder holds. One that does not exist
    // yet is waited for: udev makes /dev/serial/by-path with the first USB
    // serial device and removes it with the last.
    bool Start(const std::vector<std::string>& ports, const std::vector<std::string>& dirs,
               std::string& error);
    // For poll(): readable when a watched directory changed.
    int Fd() const { return fd_; }
    // True while something can change unseen by Fd(): a -p port, or a
    // directory that is missing. Changes() is then to be called this often;
    // a -p port made or removed in its own folder still wakes Fd().
    bool NeedsPolling() const;
    // Every slot whose presence differs from what was last told (all of
    // them, the first time).
    std::vector<SlotPresence> Changes();
    // "PATH leads to the device of slot SLOT ..." for each path left out
    // as a second way to a slot's device, once per path and slot; cleared.
    std::vector<std::string> TakeNotes();

private:
    struct Dir {
        std::string path;
        int watch = -1;  // -1: missing, or its watch is gone
    };
    // Watches what is missing; false with the reason for a path that is
    // there but cannot be watched (not a folder, no permission).
    bool AddWatch(Dir& dir, std::string& error) const;
    // What a path leads to: the device number of a character device, else
    // the file's own; empty when it leads nowhere.
    struct Device {
        uint64_t volume = 0;
        uint64_t node = 0;
        bool operator<(const Device& other) const {
            return volume != other.volume ? volume < other.volume : node < other.node;
        }
        bool operator==(const Device& other) const {
            return volume == other.volume && node == other.node;
        }
    };
    static std::optional<Device> DeviceOf(const std::string& path);
    struct Entry {
        std::string dir;  // the folder as watched
        std::string name;
        std::string path;
    };
    void ReadEvents();
    void WatchPortDirs();
    void ScanDir(const std::string& dir, std::vector<Entry>& entries) const;
    std::string FolderLabel(const std::string& dir) const;

    int fd_ = -1;
    std::vector<std::string> ports_;
    std::vector<Dir> dirs_;
    // The folders that hold the -p ports: a port made or removed there wakes
    // the poll at once. Still looked at as often as NeedsPolling says, as a
    // link's target may come and go in a folder of its own.
    std::vector<Dir> portDirs_;
    std::map<std::string, SlotPresence> known_;
    // Entry names met in two watched folders: named with their folder from
    // then on, so a name never changes while its slot is there.
    std::set<std::string> shared_;
    // Paths whose entries the events say were removed since the last look:
    // an entry removed and made again in between is a device unplugged and
    // another plugged, though both looks list it.
    std::set<std::string> removed_;
    std::set<std::pair<std::string, std::string>> noted_;  // path, slot
    std::vector<std::string> notes_;
};

}  // namespace station
