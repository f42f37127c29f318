#include "station/SlotWatch.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace station {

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
    return true;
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
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The folder went (or moved away): watched again by its path
                // once it is back.
                for (Dir& dir : dirs_) {
                    if (dir.watch != event->wd) continue;
                    if (!(event->mask & IN_IGNORED)) inotify_rm_watch(fd_, dir.watch);
                    dir.watch = -1;
                }
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void SlotWatch::ScanDir(const std::string& dir, std::map<std::string, SlotPresence>& now) const {
    DIR* handle = opendir(dir.c_str());
    if (!handle) return;
    while (dirent* entry = readdir(handle)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
        now[name] = {name, path, true};
    }
    closedir(handle);
}

std::vector<SlotPresence> SlotWatch::Changes() {
    // The events only say that something changed; the directories' own
    // listing says what is there.
    ReadEvents();
    std::map<std::string, SlotPresence> now;
    for (Dir& dir : dirs_) {
        // Watched before it is listed, so no entry made in between is missed.
        std::string error;
        if (!AddWatch(dir, error)) continue;  // there but no folder (any more): no entries
        if (dir.watch >= 0) ScanDir(dir.path, now);
    }
    for (const std::string& port : ports_) {
        struct stat info;
        now[port] = {port, port, stat(port.c_str(), &info) == 0};
    }
    std::vector<SlotPresence> changes;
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

}  // namespace station
