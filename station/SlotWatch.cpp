#include "station/SlotWatch.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace station {
namespace {

std::string EntryPath(const std::string& dir, const std::string& name) {
    return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
}

}  // namespace

SlotWatch::~SlotWatch() {
    if (fd_ >= 0) close(fd_);
}

bool SlotWatch::Start(const std::vector<std::string>& ports, const std::vector<std::string>& dirs,
                      std::string& error) {
    ports_ = ports;
    dirs_.clear();
    for (const std::string& path : dirs) dirs_.push_back({path, -1});
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        error = std::string("cannot watch for devices: ") + strerror(errno);
        return false;
    }
    for (Dir& dir : dirs_) {
        if (!AddWatch(dir, error)) return false;
    }
    portDirs_.clear();
    for (const std::string& port : ports_) {
        const size_t slash = port.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : port.substr(0, slash);
        auto same = [&dir](const Dir& known) { return known.path == dir; };
        if (std::none_of(portDirs_.begin(), portDirs_.end(), same)) portDirs_.push_back({dir, -1});
    }
    WatchPortDirs();
    // Two slots on one serial port would run two cycles on it at once.
    for (const std::string& port : ports_) {
        const std::optional<Device> device = DeviceOf(port);
        if (!device) continue;
        for (const Dir& dir : dirs_) {
            std::vector<Entry> entries;
            ScanDir(dir.path, entries);
            for (const Entry& entry : entries) {
                if (DeviceOf(entry.path) == device) {
                    error = "port " + port + " is the device that " + entry.path +
                            " leads to, and the watched folder " + dir.path +
                            " makes that a slot already";
                    return false;
                }
            }
        }
    }
    return true;
}

std::optional<SlotWatch::Device> SlotWatch::DeviceOf(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    if (S_ISCHR(info.st_mode)) return Device{0, static_cast<uint64_t>(info.st_rdev)};
    // Plain files stand for devices in tests and odd setups: told apart by
    // their inode, never confused with a device number.
    return Device{static_cast<uint64_t>(info.st_dev) + 1, static_cast<uint64_t>(info.st_ino)};
}

std::string SlotWatch::FolderLabel(const std::string& dir) const {
    auto trimmed = [](std::string path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    };
    auto base = [&trimmed](const std::string& path) {
        const std::string whole = trimmed(path);
        const size_t slash = whole.find_last_of('/');
        return slash == std::string::npos ? whole : whole.substr(slash + 1);
    };
    for (const Dir& other : dirs_) {
        // Two folders of one base name (/a/hub, /b/hub): their whole paths.
        if (trimmed(other.path) != trimmed(dir) && base(other.path) == base(dir)) {
            return trimmed(dir);
        }
    }
    return base(dir);
}

bool SlotWatch::AddWatch(Dir& dir, std::string& error) const {
    if (dir.watch >= 0) return true;
    uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    dir.watch = inotify_add_watch(fd_, dir.path.c_str(), mask);
    if (dir.watch >= 0) return true;
    const int reason = errno;
    struct stat info;
    if (reason == ENOENT || (stat(dir.path.c_str(), &info) != 0 && errno == ENOENT)) {
        return true;  // waited for
    }
    if (reason == ENOTDIR) {
        error = "cannot watch " + dir.path + ": not a folder";
    } else {
        error = "cannot watch " + dir.path + ": " + strerror(reason);
    }
    return false;
}

// A port's folder that cannot be watched only leaves that port to the poll.
void SlotWatch::WatchPortDirs() {
    std::string ignored;
    for (Dir& dir : portDirs_) AddWatch(dir, ignored);
}

bool SlotWatch::NeedsPolling() const {
    if (!ports_.empty()) return true;
    for (const Dir& dir : dirs_) {
        if (dir.watch < 0) return true;
    }
    return false;
}

void SlotWatch::ReadEvents() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t got = fd_ >= 0 ? read(fd_, buffer, sizeof buffer) : -1;
        if (got <= 0) return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) && event->len > 0) {
                const std::string name = event->name;
                for (const Dir& dir : dirs_) {
                    if (dir.watch == event->wd) removed_.insert(EntryPath(dir.path, name));
                }
                // A -p port as it was given, with or without its folder.
                for (const Dir& dir : portDirs_) {
                    if (dir.watch != event->wd) continue;
                    removed_.insert(EntryPath(dir.path, name));
                    if (dir.path == ".") removed_.insert(name);
                }
            }
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The folder went (or moved away): watched again by its path
                // once it is back.
                for (std::vector<Dir>* list : {&dirs_, &portDirs_}) {
                    for (Dir& dir : *list) {
                        if (dir.watch != event->wd) continue;
                        if (!(event->mask & IN_IGNORED)) inotify_rm_watch(fd_, dir.watch);
                        dir.watch = -1;
                    }
                }
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void SlotWatch::ScanDir(const std::string& dir, std::vector<Entry>& entries) const {
    DIR* handle = opendir(dir.c_str());
    if (!handle) return;
    const size_t first = entries.size();
    while (dirent* entry = readdir(handle)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({dir, name, EntryPath(dir, name)});
    }
    closedir(handle);
    // In name order, so that the first of two paths to a device is always the same.
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

std::vector<SlotPresence> SlotWatch::Changes() {
    // The events only say that something changed; the directories' own
    // listing says what is there.
    ReadEvents();
    WatchPortDirs();
    std::vector<Entry> entries;
    for (Dir& dir : dirs_) {
        // Watched before it is listed, so no entry made in between is missed.
        std::string error;
        if (!AddWatch(dir, error)) continue;  // there but no folder (any more): no entries
        if (dir.watch >= 0) ScanDir(dir.path, entries);
    }
    std::map<std::string, std::set<std::string>> folders;  // entry name: folders holding it
    for (const Entry& entry : entries) folders[entry.name].insert(entry.dir);
    for (const auto& [name, holders] : folders) {
        if (holders.size() > 1) shared_.insert(name);
    }
    auto isKnown = [this](const std::string& slot, const std::string& port) {
        auto known = known_.find(slot);
        return known != known_.end() && known->second.present && known->second.port == port;
    };
    // -p ports first, then the folders in the order given: the first path
    // to a device names its slot.
    std::vector<SlotPresence> candidates;
    for (const std::string& port : ports_) {
        struct stat info;
        candidates.push_back({port, port, stat(port.c_str(), &info) == 0});
    }
    for (const Entry& entry : entries) {
        std::string slot = entry.name;
        if (shared_.count(entry.name) && !isKnown(entry.name, entry.path)) {
            slot = FolderLabel(entry.dir) + "/" + entry.name;
        }
        candidates.push_back({slot, entry.path, true});
    }
    std::map<std::string, SlotPresence> now;
    std::map<Device, std::string> holders;  // device: the slot it is
    auto take = [&](const SlotPresence& candidate) {
        if (!candidate.present) {
            now[candidate.slot] = candidate;
            return;
        }
        const std::optional<Device> device = DeviceOf(candidate.port);
        if (device) {
            auto held = holders.find(*device);
            if (held != holders.end() && held->second != candidate.slot) {
                if (noted_.insert({candidate.port, held->second}).second) {
                    notes_.push_back(candidate.port + " leads to the device of slot " +
                                     held->second + ": left to that slot");
                }
                return;
            }
            holders[*device] = candidate.slot;
        }
        now[candidate.slot] = candidate;
    };
    // A slot that is there keeps its device against a path that came later.
    for (const SlotPresence& candidate : candidates) {
        if (candidate.present && isKnown(candidate.slot, candidate.port)) take(candidate);
    }
    for (const SlotPresence& candidate : candidates) {
        if (!candidate.present || !isKnown(candidate.slot, candidate.port)) take(candidate);
    }
    std::vector<SlotPresence> changes;
    for (auto& [slot, presence] : known_) {
        if (presence.present && removed_.count(presence.port)) {
            // Gone first: a device there now is told as one that came.
            presence.present = false;
            changes.push_back(presence);
        }
    }
    removed_.clear();
    for (auto& [slot, presence] : known_) {
        if (presence.present && !now.count(slot)) {
            presence.present = false;
            changes.push_back(presence);
        }
    }
    for (const auto& [slot, presence] : now) {
        auto known = known_.find(slot);
        if (known == known_.end() || known->second.present != presence.present) {
            known_[slot] = presence;
            changes.push_back(presence);
        }
    }
    return changes;
}

std::vector<std::string> SlotWatch::TakeNotes() {
    std::vector<std::string> notes;
    notes.swap(notes_);
    return notes;
}

}  // namespace station
